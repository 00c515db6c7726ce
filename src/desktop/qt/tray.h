// A tray icon with a tooltip and a menu whose items carry ids; the menu opens on a left click as
// well as on a right click when asked to.
#pragma once

#include "desktop/formats/ico_decoder.h"
#include "op_result.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace korvane::desktop {

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

struct TrayOptions {
  RgbaImage image;
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& id)> on_menu_event;  // main thread
};

class Tray : public QObject {
  Q_OBJECT

 public:
  // Main thread. Fails when the desktop has no system tray or the image is unusable.
  static OpResult<std::unique_ptr<Tray>> build(TrayOptions options);
  ~Tray() override;

  OpResult<void> set_icon(const RgbaImage& image);

 private:
  Tray() = default;

  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace korvane::desktop
