#include "game/objects/object_part_readers.h"

#include "game/core/least_form_calls.h"

namespace tarn::objects {

void ObjectBindingsRead(uint32_t word, uint32_t creation_argument, uint32_t, uint32_t kind_data) {
  core::LeastFormCallRecord("ObjectBindingsRead", word, creation_argument, kind_data);
}

}  // namespace tarn::objects
