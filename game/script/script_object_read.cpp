/*
 * Ignores both arguments and reads no memory, so any values, 0 included, give 0.
 */
#include "game/script/script_object_read.h"


namespace tarn::script {

uint32_t ScriptObjectRead(uint32_t, uint32_t) { return 0; }

}  // namespace tarn::script
