// Runs the SDL windowed app's message loop until SDL's queue is empty.
#pragma once

#include <chrono>
#include <functional>

#include <SDL.h>

#include "orvix/ui/windowed_app_context.h"

namespace orvix::test {

// Every event and queued function so far (and those they queue) is dispatched, then the loop
// returns.
inline void PumpUIThread(ui::SDLWindowedAppContext& context) {
  std::function<void()> check = [&context, &check] {
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      context.CallInUIThreadAfter(std::chrono::milliseconds(0), check);
    } else {
      context.QuitFromUIThread();
    }
  };
  context.CallInUIThreadAfter(std::chrono::milliseconds(0), check);
  context.RunMainMessageLoop();
}

}  // namespace orvix::test
