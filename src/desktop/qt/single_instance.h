// One running instance per user: a later start hands its argument list and working folder to the
// running one over a local socket and ends. Which process is the instance is settled by a lock
// file that the instance holds for its whole life, so that simultaneous starts elect one.
#pragma once

#include "op_result.h"
#include "platform/file_lock.h"

#include <QLocalServer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace korvane::desktop {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // Some other process was running and has been handed this start.
  struct HandedOver {};

  // Becomes the running instance, or hands this start to the one already running. `name` is
  // unique per user and application; the lock files live in `folder`, created when missing.
  static OpResult<std::variant<std::unique_ptr<SingleInstance>, HandedOver>> claim(const QString& name,
                                                                                   const std::filesystem::path& folder);

  // Main thread; called for every later start.
  void on_second_start(Callback callback) { callback_ = std::move(callback); }

 private:
  explicit SingleInstance(platform::FileLock running) : running_(std::move(running)) {}
  void accept();

  platform::FileLock running_;
  QLocalServer server_;
  Callback callback_;
};

// The name of the local socket of an application for the current user.
QString single_instance_name(const std::string& identifier);

}  // namespace korvane::desktop
