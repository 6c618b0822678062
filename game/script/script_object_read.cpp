#include "game/script/script_object_read.h"

#include "game/core/least_form_calls.h"

namespace tarn::script {

uint32_t ScriptObjectRead(uint32_t creation_argument, uint32_t object) {
  core::LeastFormCallRecord("ScriptObjectRead", creation_argument, object);
  return 0;
}

}  // namespace tarn::script
