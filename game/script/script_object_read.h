// The script-side object of a game object, read at the object directory's cursors by object
// creation. Not built yet: a caller may rely on 0
// (no object) and on the cursors being left where they are.
#pragma once

#include <cstdint>

namespace tarn::script {

uint32_t ScriptObjectRead(uint32_t creation_argument, uint32_t object);

}  // namespace tarn::script
