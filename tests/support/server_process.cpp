/*
 * Spawns a program found on PATH with its standard output and error sent to /dev/null. Before the
 * constructor returns, it polls the port with accepts_connections every 10 ms, up to 200 times.
 * The destructor kills the program and reaps it.
 */
#include "server_process.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvane::testing {

bool accepts_connections(uint16_t port) {
  asio::io_context context;
  asio::ip::tcp::socket socket(context);
  asio::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), port}, error);
  return !error;
}

ServerProcess::ServerProcess(std::vector<std::string> args, uint16_t port) {
  std::vector<char*> argv;
  // args must outlive the posix_spawnp call, since argv points into its strings.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error(args[0] + " could not be started");
  // After about two seconds the constructor returns even if nothing accepts yet, without an error.
  for (int attempt = 0; attempt < 200 && !accepts_connections(port); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServerProcess::~ServerProcess() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace korvane::testing
