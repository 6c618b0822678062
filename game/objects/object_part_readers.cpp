#include "game/objects/object_part_readers.h"


namespace tarn::objects {

void ObjectBindingsRead(uint32_t, uint32_t, uint32_t, uint32_t) {}

}  // namespace tarn::objects
