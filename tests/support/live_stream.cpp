/*
 * Diverts a descriptor into a pipe and reads that pipe on a thread. The constructor saves a copy
 * of the descriptor and points it at the pipe's writer. read_lines forwards each chunk to the
 * saved copy and splits it into lines_. finish restores the descriptor, which closes the writer
 * and ends the reader. wait_for sleeps on changed_ until the line appears or the stream has ended.
 */
#include "live_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace korvane::testing {

LiveStream::LiveStream(int fd) : fd_(fd) {
  // Flushes stdio buffers so text written before the switch goes to the old target, not into the
  // pipe.
  std::fflush(nullptr);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the stream");
  saved_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  ::dup2(ends[1], fd_);
  ::close(ends[1]);  // the stream's own descriptor is now the pipe's only writer
  pipe_read_ = ends[0];
  reader_ = std::thread([this] { read_lines(); });
}

LiveStream::~LiveStream() { finish(); }

void LiveStream::read_lines() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(pipe_read_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    (void)!::write(saved_, buffer, static_cast<size_t>(count));
    pending.append(buffer, static_cast<size_t>(count));
    std::lock_guard guard(lock_);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard guard(lock_);
  if (!pending.empty()) lines_.push_back(pending);
  ended_ = true;
  changed_.notify_all();
}

void LiveStream::wait_for(const std::string& line) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return ended_ || std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
}

std::vector<std::string> LiveStream::finish() {
  if (reader_.joinable()) {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);  // closes the pipe's writer: the reader meets its end
    reader_.join();
    ::close(pipe_read_);
    ::close(saved_);
  }
  std::lock_guard guard(lock_);
  return lines_;
}

}  // namespace korvane::testing
