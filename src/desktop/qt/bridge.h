// The native end of the command bridge of one window: receives the page's invocations over the
// web channel, hands them to the application, and carries answers and events back to the page.
#pragma once

#include "desktop/data/invocation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWebEnginePage;

namespace korvane::desktop {

class Bridge : public QObject {
  Q_OBJECT

 public:
  // Called on the main thread for every invocation; `from_app_origin` tells whether the page
  // that sent it is one of the application's own.
  using Dispatch = std::function<void(const Invocation&, bool from_app_origin)>;

  Bridge(App& app, std::string window_label, std::string app_origin, Dispatch dispatch);

  void attach(QWebEnginePage& page);

  // Delivers an event to the page's dispatcher. Main thread.
  void emit_event(const std::string& event, const Json& payload);

 public Q_SLOTS:
  void invoke(const QString& id, const QString& command, const QString& args_json);

 Q_SIGNALS:
  void answered(const QString& id, bool ok, const QString& payload);
  void emitted(const QString& event, const QString& payload);

 private:
  bool page_is_app_origin() const;

  App& app_;
  std::string window_label_;
  std::string app_origin_;
  Dispatch dispatch_;
  QPointer<QWebEnginePage> page_;
};

}  // namespace korvane::desktop
