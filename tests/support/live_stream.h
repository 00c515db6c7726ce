// One standard stream of this process, read while it is written: a test waits for the line that
// a task running elsewhere prints, the event itself rather than a guess at its time. What is read
// is passed on to the stream's old target, so the test's log still shows it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

class LiveStream {
 public:
  explicit LiveStream(int fd);  // 1 or 2
  ~LiveStream();
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  // Returns once the line has been printed.
  void wait_for(const std::string& line);
  // Gives the stream back and returns every line printed meanwhile.
  std::vector<std::string> finish();

 private:
  void read_lines();

  int fd_;
  int saved_ = -1;
  int pipe_read_ = -1;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace korvane::testing
