// Hands work to the thread that runs the Qt event loop, from any thread.
#pragma once

#include <functional>

namespace korvane::desktop {

// Queues work for the event loop; it runs after the calls already queued. Dropped when the
// application has already ended.
void post_to_main(std::function<void()> work);

bool on_main_thread();

}  // namespace korvane::desktop
