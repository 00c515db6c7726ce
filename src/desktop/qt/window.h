// A top-level window showing one web page of the application, and the operations on it.
#pragma once

#include "desktop/qt/bridge.h"
#include "op_result.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace korvane::desktop {

// What the manifest fixes of a window when it is created.
struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;  // full address of the first page
  int width = 800;  // logical pixels
  int height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool center = false;
  bool zoom_hotkeys_enabled = false;  // Ctrl + wheel and pinch may scale the page
};

class Window : public QWidget {
  Q_OBJECT

 public:
  Window(const WindowOptions& options, QWebEngineProfile& profile, Bridge* bridge);
  ~Window() override;

  const std::string& label() const { return label_; }
  QWebEnginePage& page() const;
  Bridge* bridge() const { return bridge_; }

  OpResult<void> show_window();
  OpResult<void> hide_window();
  OpResult<void> unminimize();
  OpResult<void> set_focus();
  OpResult<void> set_always_on_top(bool on);
  OpResult<void> minimize();
  OpResult<void> close_window();
  OpResult<void> set_size(int logical_width, int logical_height);
  OpResult<void> center();
  OpResult<void> set_title(const std::string& title);
  OpResult<void> start_dragging();
  OpResult<void> toggle_maximize();

  bool is_resizable() const { return resizable_; }
  bool is_maximizable() const { return maximizable_; }
  bool is_always_on_top() const;

 Q_SIGNALS:
  // The window has accepted to close; it is deleted right after.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string label_;
  bool resizable_;
  bool maximizable_;
  QWebEngineView* view_;
  QPointer<Bridge> bridge_;
};

}  // namespace korvane::desktop
