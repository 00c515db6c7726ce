/*
 * A top-level widget holding one QWebEngineView whose page, in the given profile, loads
 * options.url. When a Bridge is given, the window takes it as a child, attaches it to the page and
 * publishes it on the page's web channel as "korvane", the object the bridge script looks up. The
 * OpResult methods are the window's commands; most forward to QWidget and return success. The
 * window deletes itself on close and emits closed only for a close that was accepted.
 */
#include "desktop/qt/window.h"

#include "desktop/qt/bridge.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

namespace korvane::desktop {
namespace {

Qt::WindowFlags window_flags(const WindowOptions& options) {
  Qt::WindowFlags flags = Qt::Window;
  if (!options.decorations) flags |= Qt::FramelessWindowHint;
  if (options.skip_taskbar) flags |= Qt::Tool;
  if (options.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// Keeps a page at its own scale: the engine zooms on Ctrl + wheel and on a pinch, which would
// crop a fixed-size page in its window. The engine draws into a child widget of the view, made
// when the first page is shown, so the filter goes onto every child the view gets.
class ZoomBlocker : public QObject {
 public:
  // The blocker is the view's child, so it goes with the view.
  explicit ZoomBlocker(QWidget* view) : QObject(view) {
    view->installEventFilter(this);
    for (QWidget* child : view->findChildren<QWidget*>()) child->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded:
        // Widgets created later, such as the engine's drawing widget, get the filter as soon as
        // they are added.
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
          child->installEventFilter(this);
        }
        return false;
      // Returning true swallows Ctrl + wheel, while a plain wheel still scrolls.
      case QEvent::Wheel: return static_cast<QWheelEvent*>(event)->modifiers().testFlag(Qt::ControlModifier);
      case QEvent::NativeGesture: {
        const Qt::NativeGestureType type = static_cast<QNativeGestureEvent*>(event)->gestureType();
        // Only the pinch-zoom gestures are swallowed; other gestures pass.
        return type == Qt::ZoomNativeGesture || type == Qt::SmartZoomNativeGesture;
      }
      default: return false;
    }
  }
};

}  // namespace

Window::Window(const WindowOptions& options, QWebEngineProfile& profile, Bridge* bridge)
    : QWidget(nullptr, window_flags(options)),
      label_(options.label),
      resizable_(options.resizable),
      maximizable_(options.maximizable),
      view_(new QWebEngineView(this)),
      bridge_(bridge) {
  // A closed window is deleted, so no caller may keep using it after close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(options.title));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  // The page is the view's child, so deleting view_ in the destructor also deletes the page.
  auto* page = new QWebEnginePage(&profile, view_);
  if (bridge_) {
    // From here the window owns the bridge, so the bridge lives no longer than its page.
    bridge_->setParent(this);
    bridge_->attach(*page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("korvane"), bridge_);
    page->setWebChannel(channel);
  }
  if (!options.zoom_hotkeys_enabled) new ZoomBlocker(view_);
  view_->setPage(page);
  connect(page, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);

  // A non-positive size is refused here, and the window keeps Qt's default size.
  set_size(options.width, options.height);
  if (options.center) center();
  page->load(QUrl(QString::fromStdString(options.url)));
  if (options.visible) {
    if (!options.focus) setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    // The attribute is cleared again so that later show calls activate the window.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
}

// The page goes before the profile it uses, whatever order Qt would pick.
Window::~Window() { delete view_; }

void Window::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A close that was ignored leaves the window open and sends no closed signal.
  if (event->isAccepted()) Q_EMIT closed();
}

QWebEnginePage& Window::page() const { return *view_->page(); }

OpResult<void> Window::show_window() {
  show();
  return {};
}

OpResult<void> Window::hide_window() {
  hide();
  return {};
}

OpResult<void> Window::unminimize() {
  // Only the minimized bit is cleared, so a maximized window comes back maximized.
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  return {};
}

OpResult<void> Window::set_focus() {
  if (!isVisible()) return op_error("the window is not visible and cannot take the focus");
  raise();
  activateWindow();
  return {};
}

bool Window::is_always_on_top() const {
  // The native window's flags are read first, because set_always_on_top changes only those.
  return (windowHandle() ? windowHandle()->flags() : windowFlags()) & Qt::WindowStaysOnTopHint;
}

OpResult<void> Window::set_always_on_top(bool on) {
  // Through the native window: changing the widget's flags would recreate and hide it.
  winId();
  QWindow* native = windowHandle();
  if (!native) return op_error("the window has no native window");
  native->setFlag(Qt::WindowStaysOnTopHint, on);
  if (on) raise();
  return {};
}

OpResult<void> Window::minimize() {
  showMinimized();
  return {};
}

OpResult<void> Window::close_window() {
  if (!close()) return op_error("the window refused to close");
  return {};
}

OpResult<void> Window::set_size(int logical_width, int logical_height) {
  if (logical_width <= 0 || logical_height <= 0) return op_error("window size must be positive");
  if (resizable_) {
    resize(logical_width, logical_height);
  } else {
    // A fixed size stops the user from resizing the window.
    setFixedSize(logical_width, logical_height);
  }
  return {};
}

OpResult<void> Window::center() {
  // A window not yet placed on a screen is centred on the primary screen.
  QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!target) return op_error("no screen to centre the window on");
  // The frame includes the decorations, so the whole window ends up centred in the screen's
  // available area.
  QRect frame = frameGeometry();
  frame.moveCenter(target->availableGeometry().center());
  move(frame.topLeft());
  return {};
}

OpResult<void> Window::set_title(const std::string& title) {
  setWindowTitle(QString::fromStdString(title));
  return {};
}

OpResult<void> Window::start_dragging() {
  winId();
  QWindow* native = windowHandle();
  // startSystemMove returns false when the window system cannot start a move.
  if (!native || !native->startSystemMove()) return op_error("the window system did not start dragging the window");
  return {};
}

OpResult<void> Window::toggle_maximize() {
  if (isMaximized()) {
    showNormal();
  } else {
    showMaximized();
  }
  return {};
}

}  // namespace korvane::desktop
