// The direction word of a 32-byte quantised vertex (its normal at +24): three signed bit fields,
// x from bit 0, y from bit 11 (11 bits each), z from bit 22 (10 bits). The mesh merge repacks it,
// the vertex declaration reads it as a signed normalised 10-11-11 element, the sample meshes write it.
#pragma once

#include <cstdint>

namespace tarn::scene {

struct PackedDirectionField {
  uint8_t shift;
  uint8_t width;
};
inline constexpr PackedDirectionField kPackedDirectionFields[3] = {{0, 11}, {11, 11}, {22, 10}};

}  // namespace tarn::scene
