// One call of a command by a page: its name, JSON arguments, the calling window and document, the
// scope its permission grants, and the means to answer it exactly once, from any thread.
#pragma once

#include "desktop/data/app_context.h"
#include "op_result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace korvane::desktop {

using Json = nlohmann::json;

class App;

class Invocation {
 public:
  // Receives the answer: a JSON result, or an error text that rejects the page's promise.
  using Responder = std::function<void(OpResult<Json>)>;

  Invocation(App& app, std::string command, Json args, std::string window_label, std::string document,
             Responder respond);

  const std::string& command() const;
  const Json& args() const;
  const std::string& window_label() const;
  // The calling document: a new one for every page the window loads, reloads included.
  const std::string& document() const;
  App& app() const;

  // The URL scope that the permission check granted the call; null when none was granted.
  const UrlScope* scope() const { return scope_; }
  // The same call, with the scope its permission grants.
  Invocation granted(const UrlScope* scope) const;

  // The first answer counts; later ones are ignored. Copies share the answer, and when the last
  // copy goes away unanswered the page's promise is rejected rather than left pending.
  void answer(OpResult<Json> result) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  const UrlScope* scope_ = nullptr;
};

}  // namespace korvane::desktop
