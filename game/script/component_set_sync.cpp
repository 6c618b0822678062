#include "game/script/component_set_sync.h"

#include "game/core/least_form_calls.h"

namespace tarn::script {

void ComponentSetSync(uint32_t target, uint32_t source) { core::LeastFormCallRecord("ComponentSetSync", target, source); }

}  // namespace tarn::script
