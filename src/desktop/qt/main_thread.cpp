/*
 * Both functions go through the Qt application object: work is queued on it, and its thread counts
 * as the main one.
 */
#include "desktop/qt/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace korvane::desktop {

void post_to_main(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool on_main_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace korvane::desktop
