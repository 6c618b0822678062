// A weak stand-in of the routine declared in game/app/pending_world_routines.h, until its own
// definition is part of the program: it records its call and does nothing else.
#include "game/app/pending_world_routines.h"

#include "game/core/least_form_calls.h"

namespace tarn::app {

[[gnu::weak]] void EngineStartup() { core::LeastFormCallRecord("EngineStartup", 0); }

}  // namespace tarn::app
