// The one place where the SDL 3 calls that the system was written against meet SDL 2.26:
// - a close request of a window is SDL_WINDOWEVENT with SDL_WINDOWEVENT_CLOSE, the quit request
//   SDL_QUIT;
// - event filters are SDL_SetEventFilter with an int-returning callback, 0 dropping the event.
// Code of the runtime and of its users includes SDL through this header and uses these helpers
// where the two versions differ.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace orvix::ui::sdl {

inline bool IsWindowCloseRequest(const SDL_Event& event) {
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE;
}
inline bool IsQuitRequest(const SDL_Event& event) { return event.type == SDL_QUIT; }
// The SDL window id an event belongs to, or 0 when it belongs to none.
uint32_t EventWindowId(const SDL_Event& event);

// Returns true to keep the event, false to drop it.
using EventFilter = bool (*)(void* user_data, const SDL_Event& event);
// Installs filter as the process's one event filter (SDL has a single slot), null to remove it.
void SetEventFilter(EventFilter filter, void* user_data);

}  // namespace orvix::ui::sdl
