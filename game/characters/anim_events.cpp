#include "game/characters/anim_events.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

void AnimEventsDispatch(uint32_t record) { core::LeastFormCallRecord("AnimEventsDispatch", record); }
TARN_GUEST_FUNCTION(AnimEventsDispatch);

}  // namespace tarn::characters
