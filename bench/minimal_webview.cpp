// The memory benchmark's reference: the least a Qt WebEngine program can be, one view showing an
// empty page at the size of the main layout.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWebEngineView view;
  view.resize(900, 506);
  view.setHtml("<!doctype html><title>empty</title>");
  view.show();
  return application.exec();
}
