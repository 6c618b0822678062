// The display's gamma ramp: one gamma value turned into the three equal channel tables of the
// device record, handed to the graphics library inside the device critical section.
#pragma once

#include <cstdint>

namespace tarn::render {

// Read-only factors of the ramp: from the entry index to the base of the power, and from the
// power to the 16-bit entry.
inline constexpr float kGammaInputScale = 1.0f / 255.0f;
inline constexpr float kGammaOutputScale = 65535.0f;
inline constexpr uint32_t kGammaRampFlags = 2;

// Stores gamma in the record, rebuilds its ramp (entry i = (i x input scale) ^ (1 / gamma) x
// output scale, truncated, the low 16 bits kept) and gives the ramp to the record's device.
void DeviceSetGamma(uint32_t record, float gamma);

}  // namespace tarn::render
