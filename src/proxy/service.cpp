#include "proxy/service.h"

#include "platform/home.h"
#include "ports/port_text.h"
#include "ports/ports.h"
#include "proxy/config.h"
#include "runtime/async_lock.h"
#include "runtime/console.h"
#include "runtime/side_by_side.h"
#include "runtime/utf8.h"

namespace korvane::proxy {
namespace {

// Held by a sequence over what must not interleave with another one: the configuration edits,
// the stop, the start of the core process and the registry writes; never over a core's wait.
runtime::AsyncLock& sequence_lock() {
  static runtime::AsyncLock lock;
  return lock;
}

// The system-proxy step runs once the core start waits for the core (or ended), so the lock is
// let go with the step's end: a disconnect arriving during the wait runs at once and ends that core.
asio::awaitable<OpResult<>> then_release(asio::awaitable<OpResult<>> step, runtime::AsyncLock::Guard held) {
  auto result = co_await std::move(step);
  held.release();
  co_return result;
}

// The disconnect sequence itself; its callers hold the sequence lock.
OpResult<> stop_sequence(ProxyMode mode) {
  console::out_line("1.关闭服务器");
  if (auto killed = kill_core(); !killed) return killed;
  if (mode != ProxyMode::SystemProxy) {
    console::out_line("2.关闭系统代理");
    if (auto cleared = clear_system_proxy(); !cleared) console::err_line("关闭系统代理失败: " + cleared.error());
  }
  console::out_line("3.关闭服务器成功");
  return {};
}

// Each edit's text is printed only once it went through.
OpResult<> prepare_config(const YamlManager& manager, const ProxyRequest& request) {
  if (auto done = manager.update_port(); !done) return done;
  console::out_line("2.更新端口");
  if (auto done = manager.update_tun(request.mode); !done) return done;
  console::out_line("3.更新tun网卡");
  if (auto done = manager.update_proxies(request.ip, request.port, request.uname, request.passwd, request.mode,
                                         request.dialtype);
      !done) {
    return done;
  }
  console::out_line("4.更新proxies");
  if (auto done = manager.update_rules(); !done) return done;
  console::out_line("5.更新路由");
  return {};
}

}  // namespace

asio::awaitable<OpResult<>> start_service(ProxyRequest request, std::chrono::steady_clock::duration core_wait_limit) {
  auto held = co_await sequence_lock().lock();
  console::out_line("ip: " + request.ip + ", port: " + request.port + ", uname: " + request.uname +
                    ", mode: " + to_string(request.mode) + ", dial_type: " + request.dialtype);
  auto manager = YamlManager::create();
  if (!manager) {
    console::out_line("YamlManager::new() 执行失败: " + manager.error());
    co_return op_error(manager.error());
  }
  console::out_line("1.检查配置文件");
  if (auto prepared = prepare_config(*manager, request); !prepared) co_return prepared;
  if (auto stopped = stop_sequence(request.mode); !stopped) co_return stopped;
  console::out_line("1.停止服务器");
  // Named first: g++ 12 mishandles temporaries inside a co_await expression. Neither result is
  // looked at: a core that keeps running is the ordinary time-out.
  auto core_start = start_core(request.mode, core_wait_limit);
  auto system_proxy_step = then_release(apply_system_proxy(request.ip, request.port, request.mode), std::move(held));
  co_await join_core_and_system_proxy(std::move(core_start), std::move(system_proxy_step));
  co_return OpResult<>{};
}

asio::awaitable<OpResult<>> stop_service(ProxyMode mode) {
  auto held = co_await sequence_lock().lock();
  co_return stop_sequence(mode);
}

asio::awaitable<StepResults> join_core_and_system_proxy(asio::awaitable<OpResult<>> core_start,
                                                        asio::awaitable<OpResult<>> system_proxy_step) {
  co_return co_await runtime::side_by_side(std::move(core_start), std::move(system_proxy_step));
}

asio::awaitable<OpResult<>> start_core(ProxyMode mode, std::chrono::steady_clock::duration wait_limit) {
  console::out_line("2.启动服务器");
  if (mode == ProxyMode::DirectProxy) co_return OpResult<>{};
  const auto home = platform::home_dir();
  if (!home) co_return op_error("无法获取用户主目录");
  const auto core_path = utf8::path_utf8(*home / ".kvn" / "kvn.exe");
  if (!core_path) co_return op_error("无法转换命令路径为字符串");
  const auto config_path = utf8::path_utf8(*home / ".kvn" / "config.yaml");
  if (!config_path) co_return op_error("无法转换配置路径为字符串");
  console::out_line("Executing command: " + *core_path + " -f " + *config_path);
  co_return co_await run_core_command(*core_path, *config_path, wait_limit);
}

asio::awaitable<OpResult<>> apply_system_proxy(std::string ip, std::string port, ProxyMode mode) {
  if (mode == ProxyMode::SystemProxy) {
    console::out_line("系统代理");
    co_return set_system_proxy("127.0.0.1", static_cast<uint16_t>(MIXED_PORT.get()));
  }
  if (mode == ProxyMode::DirectProxy) {
    console::out_line("直连代理");
    const auto number = parse_port(port);
    if (!number) co_return op_error("Invalid port: \"" + port + "\"");
    co_return set_system_proxy(ip, *number);
  }
  co_return clear_system_proxy();
}

}  // namespace korvane::proxy
