// Pops up a plain Qt menu with the labels given as arguments, so that a test can compare the
// tray's menu on screen with the picture of the menu it should be. Prints "painted" once the
// first picture of the menu has reached the display, so that the test does not take the picture
// of a window that is mapped but not yet drawn.
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPoint>
#include <QTimer>

#include <cstdio>

namespace {

class FirstPaintSignal : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // The painted picture is sent to the display after the paint event; sync once it has been.
      QTimer::singleShot(0, [] {
        QGuiApplication::sync();
        std::puts("painted");
        std::fflush(stdout);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMenu menu;
  FirstPaintSignal signal;
  menu.installEventFilter(&signal);
  for (const QString& label : QApplication::arguments().mid(1)) menu.addAction(label);
  menu.popup(QPoint(100, 100));
  return app.exec();
}
