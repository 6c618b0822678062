/*
 * Connects SDL's event filter to one with the program's own signature, and finds the window an
 * event belongs to.
 */
#include "orvix/ui/sdl_compat.h"

#include <mutex>

namespace orvix::ui::sdl {
namespace {

// SDL calls the filter from whichever thread pushes an event.
std::mutex filter_mutex;
EventFilter installed_filter = nullptr;
void* installed_user_data = nullptr;

// Returning 1 lets SDL keep the event and 0 drops it; without a filter events pass. The filter
// runs under a non-recursive mutex, so it must not push events or call SetEventFilter itself.
int FilterTrampoline(void*, SDL_Event* event) {
  std::lock_guard lock(filter_mutex);
  return installed_filter && !installed_filter(installed_user_data, *event) ? 0 : 1;
}

}  // namespace

uint32_t EventWindowId(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return event.drop.windowID;
    default:
      // SDL never gives a window the id 0, so it stands for no window.
      return 0;
  }
}

void SetEventFilter(EventFilter filter, void* user_data) {
  {
    std::lock_guard lock(filter_mutex);
    installed_filter = filter;
    installed_user_data = user_data;
  }
  // Called after filter_mutex is released, so this thread does not hold it while waiting for SDL.
  SDL_SetEventFilter(filter ? FilterTrampoline : nullptr, nullptr);
}

}  // namespace orvix::ui::sdl
