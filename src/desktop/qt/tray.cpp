#include "desktop/qt/tray.h"

#include "desktop/qt/rgba_image.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

#include <set>

namespace korvane::desktop {
namespace {

// A quick second click on the icon arrives as a press, which opens the menu, and then a double
// click, which goes to the menu now open. Outside the menu it is that second click still, not a
// click away from the menu: the menu stays.
//
// Hiding the focused window leaves the program without focus, which Qt acts on a moment later by
// closing the open menus. A click on the icon within that moment opens the menu, and that late
// loss of focus would close it at once. The menu is the user's to close, by a choice, Escape or a
// click outside it: the close that the program's change to inactive brings leaves it open. That
// close comes once the state is inactive and before the change is announced.
class TrayMenu : public QMenu {
 public:
  TrayMenu() {
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { announced_state_ = state; });
  }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint())) QMenu::mouseDoubleClickEvent(event);
  }

  void closeEvent(QCloseEvent* event) override {
    if (announced_state_ == Qt::ApplicationActive && QGuiApplication::applicationState() != Qt::ApplicationActive) {
      event->ignore();
      return;
    }
    QMenu::closeEvent(event);
  }

 private:
  Qt::ApplicationState announced_state_ = QGuiApplication::applicationState();
};

}  // namespace

OpResult<std::unique_ptr<Tray>> Tray::build(TrayOptions options) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return op_error("no system tray is available on this desktop");
  auto icon = to_icon(options.image);
  if (!icon) return op_error(icon.error());
  std::set<std::string> ids;
  for (const MenuItem& item : options.menu) {
    if (item.id.empty() || !ids.insert(item.id).second)
      return op_error("menu item ids must be unique and not empty: \"" + item.id + "\"");
  }

  std::unique_ptr<Tray> tray(new Tray);
  tray->menu_ = new TrayMenu;
  for (const MenuItem& item : options.menu) {
    QAction* action = tray->menu_->addAction(QString::fromStdString(item.label));
    action->setEnabled(item.enabled);
    connect(action, &QAction::triggered, tray.get(), [handler = options.on_menu_event, id = item.id] {
      if (handler) handler(id);
    });
  }
  tray->icon_ = new QSystemTrayIcon(*icon, tray.get());
  tray->icon_->setToolTip(QString::fromStdString(options.tooltip));
  tray->icon_->setContextMenu(tray->menu_);
  if (options.menu_on_left_click) {
    connect(tray->icon_, &QSystemTrayIcon::activated, tray.get(),
            [menu = tray->menu_](QSystemTrayIcon::ActivationReason reason) {
              // A second click soon after the first, when no menu is open, arrives as a double click.
              if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                menu->popup(QCursor::pos());
            });
  }
  tray->icon_->show();
  return tray;
}

Tray::~Tray() {
  delete icon_;
  delete menu_;
}

OpResult<void> Tray::set_icon(const RgbaImage& image) {
  auto icon = to_icon(image);
  if (!icon) return op_error(icon.error());
  icon_->setIcon(*icon);
  return {};
}

}  // namespace korvane::desktop
