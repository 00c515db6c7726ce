// One running instance per user: a later start hands its argument list and working folder to the
// running one over a local socket and ends.
#pragma once

#include "op_result.h"

#include <QLocalServer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::desktop {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // Some other process was running and has been handed this start.
  struct HandedOver {};

  // Becomes the running instance, or hands this start to the one already running. `name` is
  // unique per user and application.
  static OpResult<std::variant<std::unique_ptr<SingleInstance>, HandedOver>> claim(const QString& name);

  // Main thread; called for every later start.
  void on_second_start(Callback callback) { callback_ = std::move(callback); }

 private:
  SingleInstance() = default;
  void accept();

  QLocalServer server_;
  Callback callback_;
};

// The name of the local socket of an application for the current user.
QString single_instance_name(const std::string& identifier);

}  // namespace korvane::desktop
