// Pops up a plain Qt menu with the labels given as arguments, so that a test can compare the
// tray's menu on screen with the picture of the menu it should be.
#include <QApplication>
#include <QMenu>
#include <QPoint>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMenu menu;
  for (const QString& label : QApplication::arguments().mid(1)) menu.addAction(label);
  menu.popup(QPoint(100, 100));
  return app.exec();
}
