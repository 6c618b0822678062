// The loader of the registry entries of kind 0x0C6D: registered by the triple list's start-up;
// its entries are not built yet.
#pragma once

#include <cstdint>

namespace tarn::physics {

inline constexpr uint16_t kEntry0C6DKind = 0x0C6D;

// Least form: records the call, logs once and builds nothing (0).
uint32_t EntryLoad0C6D(uint32_t node, uint32_t acquire_argument);

}  // namespace tarn::physics
