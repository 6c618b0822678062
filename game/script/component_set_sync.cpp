/*
 * Has an empty body, so a call changes neither set.
 */
#include "game/script/component_set_sync.h"


namespace tarn::script {

void ComponentSetSync(uint32_t, uint32_t) {}

}  // namespace tarn::script
