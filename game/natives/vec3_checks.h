// The vector checks of the natives that hand vectors on to the physics side.
#pragma once

#include <cstdint>

namespace tarn::natives {

// 1 when x, y and z (a Vec3 address) are all finite, tested in that order.
uint8_t Vec3IsFinite(uint32_t v);
// 1 when any component is a NaN.
uint8_t Vec3HasNan(uint32_t v);

}  // namespace tarn::natives
