// The physics side's readers of a game object's blocks at the object directory's cursors that
// object creation calls. Least forms, each recording its call: the shape parameters read nothing;
// the tube mesh reads its u16 and u8 and builds no mesh (0).
#pragma once

#include <cstdint>

namespace tarn::physics {

void ShapeParamsRead(uint32_t record, uint32_t kind_data);
uint32_t TubeMeshReadForObject(uint32_t creation_argument, uint32_t object);

}  // namespace tarn::physics
