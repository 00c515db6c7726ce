/*
 * Carries out the proxy service's effects on Windows: starting the core as a child process and
 * awaiting it, ending it through taskkill, and writing the current user's proxy values under the
 * internet settings registry key. Registry access goes through InternetSettingsKey, which must be
 * opened before set or remove and closes the key when it goes out of scope. Registry steps run one
 * after another and stop at the first failure, leaving earlier writes in place; only a fully
 * successful sequence is followed by the settings notice.
 */
#include "proxy/system_win.h"

#include "platform/command_process.h"
#include "platform/internet_options.h"
#include "platform/registry.h"
#include "platform/task_kill.h"
#include "runtime/console.h"

namespace korvane::proxy {
namespace {

// Written as ProxyOverride; hosts matching these semicolon-separated patterns are reached without
// the proxy.
constexpr std::string_view PROXY_BYPASS = "localhost;127.0.0.1;10.*;172.*;192.*";

// The key of the current user's internet settings, open for writing until destroyed.
class InternetSettingsKey {
 public:
  OpResult<> open() {
    if (const auto status =
            platform::reg_open_current_user_key(platform::INTERNET_SETTINGS_SUBKEY, platform::KEY_WRITE_ACCESS, key_);
        status != platform::STATUS_OK) {
      return op_error("Failed to open internet settings subkey: " + platform::win32_error_text(status));
    }
    return {};
  }
  ~InternetSettingsKey() {
    // A key that never opened stays null and is not closed.
    if (key_ != nullptr) platform::reg_close_key(key_);
  }

  OpResult<> set(std::string_view name, const platform::RegValue& value) {
    return checked(platform::reg_set_value(key_, name, value), "Failed to set " + std::string(name) + " value: ");
  }
  OpResult<> remove(std::string_view name) {
    return checked(platform::reg_delete_value(key_, name), "Failed to delete " + std::string(name) + " value: ");
  }

 private:
  // Turns a registry status into an OpResult, putting the value's name before the system's
  // message, e.g. "Failed to set ProxyEnable value: " followed by that text.
  static OpResult<> checked(platform::Win32Status status, std::string prefix) {
    if (status == platform::STATUS_OK) return {};
    return op_error(prefix + platform::win32_error_text(status));
  }

  platform::RegKey key_ = nullptr;
};

void notify_settings_changed() {
  // Both notices go out with a null handle and no data, and their results are not checked.
  platform::internet_set_option(nullptr, platform::OPTION_SETTINGS_CHANGED, nullptr, 0);
  platform::internet_set_option(nullptr, platform::OPTION_REFRESH, nullptr, 0);
}

}  // namespace

asio::awaitable<OpResult<>> run_core_command(std::string core_path, std::string config_path,
                                             std::chrono::steady_clock::duration wait_limit) {
  // Shown quoted, so that a home folder with a blank in its path still reads as one program. The
  // core itself is started without an interpreter: each path reaches it as it is.
  const std::string command_line = "\"" + core_path + "\" -f \"" + config_path + "\"";
  console::out_line(command_line);
  console::out_line("----------启动代理服务");
  // Arguments go as a list, so spaces in either path need no quoting here.
  auto process = platform::start_command(core_path, {"-f", config_path});
  if (!process) {
    const std::string failure = "Failed to start the command: " + process.error();
    console::err_line(failure);
    co_return op_error(failure);
  }
  console::out_line("----------启动代理服务成功");
  const platform::ProcessWait wait = co_await platform::wait_for_process(*process, wait_limit);
  // An ended core counts as success whatever its exit state; only a failed wait or the time limit
  // produce an error.
  switch (wait.outcome) {
    case platform::WaitOutcome::timed_out: co_return op_error("Process timed out");
    case platform::WaitOutcome::failed: co_return op_error("Process exited with error: " + wait.error);
    case platform::WaitOutcome::ended: break;
  }
  console::out_line("----------代理服务");
  co_return OpResult<>{};
}

OpResult<> kill_core() {
  const auto killed = platform::taskkill_image("kvn.exe");
  if (killed) return {};
  const std::string failure = "Failed to execute command: " + killed.error();
  console::err_line(failure);
  return op_error(failure);
}

OpResult<> set_system_proxy(const std::string& host, uint16_t port) {
  InternetSettingsKey key;
  OpResult<> step = key.open();
  if (step) step = key.set("ProxyServer", platform::RegSz{host + ":" + std::to_string(port)});
  if (step) step = key.set("ProxyEnable", platform::RegDword{1});
  if (step) step = key.set("ProxyOverride", platform::RegSz{std::string(PROXY_BYPASS)});
  if (!step) return step;
  notify_settings_changed();
  console::out_line("设置 Windows 代理成功");
  return {};
}

OpResult<> clear_system_proxy() {
  InternetSettingsKey key;
  OpResult<> step = key.open();
  // ProxyServer is removed before ProxyEnable is set to 0, so when ProxyServer is missing the
  // clear stops with ProxyEnable left as it was.
  if (step) step = key.remove("ProxyServer");
  if (step) step = key.set("ProxyEnable", platform::RegDword{0});
  if (!step) return step;
  notify_settings_changed();
  return {};
}

}  // namespace korvane::proxy
