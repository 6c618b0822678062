// The script-side object of a game object, read at the object directory's cursors by object
// creation. Least form: records its call, reads nothing and gives no object (0).
#pragma once

#include <cstdint>

namespace tarn::script {

uint32_t ScriptObjectRead(uint32_t creation_argument, uint32_t object);

}  // namespace tarn::script
