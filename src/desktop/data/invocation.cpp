/*
 * An Invocation is a handle to shared state holding the call's data and its responder. Copies,
 * including those made by granted(), share that state, so whichever copy answers first is the one
 * sent, and later answers are dropped. If every copy goes away unanswered, the state's destructor
 * rejects the call so the page is not left waiting.
 */
#include "desktop/data/invocation.h"

#include <atomic>

namespace korvane::desktop {

struct Invocation::State {
  App& app;
  std::string command;
  Json args;
  std::string window_label;
  std::string document;
  Responder respond;
  std::atomic<bool> answered = false;

  State(App& app, std::string command, Json args, std::string window_label, std::string document, Responder respond)
      : app(app),
        command(std::move(command)),
        args(std::move(args)),
        window_label(std::move(window_label)),
        document(std::move(document)),
        respond(std::move(respond)) {}

  void answer(OpResult<Json> result) {
    // exchange lets only the first answer through, even when copies answer from different threads.
    if (answered.exchange(true)) return;
    respond(std::move(result));
  }

  // Runs when the last copy is gone; after an earlier answer it does nothing.
  ~State() { answer(op_error("Command " + command + " ended without an answer")); }
};

Invocation::Invocation(App& app, std::string command, Json args, std::string window_label, std::string document,
                       Responder respond)
    : state_(std::make_shared<State>(app, std::move(command), std::move(args), std::move(window_label),
                                     std::move(document), std::move(respond))) {}

const std::string& Invocation::command() const { return state_->command; }
const Json& Invocation::args() const { return state_->args; }
const std::string& Invocation::window_label() const { return state_->window_label; }
const std::string& Invocation::document() const { return state_->document; }
App& Invocation::app() const { return state_->app; }

Invocation Invocation::granted(const UrlScope* scope) const {
  Invocation call = *this;
  // Only the returned copy carries the scope; the original keeps its own, while both still answer
  // through the same state.
  call.scope_ = scope;
  return call;
}

void Invocation::answer(OpResult<Json> result) const { state_->answer(std::move(result)); }

}  // namespace korvane::desktop
