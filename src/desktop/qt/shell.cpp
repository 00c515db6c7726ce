#include "desktop/qt/shell.h"

#include <QDesktopServices>
#include <QThread>
#include <QUrl>

#include <array>
#include <atomic>
#include <cstdio>

namespace korvane::desktop {
namespace {

// An address may carry a login token, so no text of this facility names it: neither its errors
// nor Qt's own warnings, which quote the whole address when the system cannot open it. Those
// are held back while the system's handler is asked, on the asking thread only.
class AddressWarningsHeldBack {
 public:
  AddressWarningsHeldBack() : thread_(QThread::currentThread()) {
    holder_ = this;
    previous_ = qInstallMessageHandler(pass_others_on);
  }
  ~AddressWarningsHeldBack() {
    qInstallMessageHandler(previous_);
    holder_ = nullptr;
  }
  AddressWarningsHeldBack(const AddressWarningsHeldBack&) = delete;
  AddressWarningsHeldBack& operator=(const AddressWarningsHeldBack&) = delete;

 private:
  static void pass_others_on(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const AddressWarningsHeldBack* holder = holder_;
    if (holder && QThread::currentThread() == holder->thread_) return;
    if (previous_) return previous_(type, context, text);
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
  }

  QThread* thread_;
  static inline std::atomic<const AddressWarningsHeldBack*> holder_ = nullptr;
  static inline QtMessageHandler previous_ = nullptr;
};

}  // namespace

bool opens_externally(std::string_view address) {
  static constexpr std::array<std::string_view, 4> PREFIXES{"http://", "https://", "mailto:", "tel:"};
  for (std::string_view prefix : PREFIXES) {
    if (address.starts_with(prefix) && address.size() > prefix.size()) return true;
  }
  return false;
}

OpResult<void> open_externally(std::string_view address) {
  if (!opens_externally(address)) return op_error("only web, mail and telephone addresses are opened");
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
  if (!url.isValid()) return op_error("not a valid address");
  const AddressWarningsHeldBack held_back;
  if (!QDesktopServices::openUrl(url)) return op_error("the system could not open the address");
  return {};
}

}  // namespace korvane::desktop
