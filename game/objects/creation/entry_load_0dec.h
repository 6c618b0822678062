// The loader of the registry entries of kind 0x0DEC: registered by the triple list's start-up;
// its entries are not built yet.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr uint16_t kEntry0DECKind = 0x0DEC;

// Loads nothing and answers 0: the node is left as it is.
uint32_t EntryLoad0DEC(uint32_t node, uint32_t acquire_argument);

}  // namespace tarn::objects
