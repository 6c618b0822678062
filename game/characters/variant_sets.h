// The loader of the variant sets (kind 0x0DF4), registered by the triple list's start-up; the
// variant sets are not built yet.
#pragma once

#include <cstdint>

namespace tarn::characters {

inline constexpr uint16_t kVariantSetKind = 0x0DF4;

// Least form: records the call, logs once and builds nothing (0).
uint32_t VariantSetLoad(uint32_t node, uint32_t acquire_argument);

}  // namespace tarn::characters
