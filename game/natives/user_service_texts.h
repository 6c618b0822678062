// What the natives of the console's user services share: the game data's second empty wide text,
// and wide texts copied into new string cells or bounded local buffers.
#pragma once

#include <cstdint>
#include <optional>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The second constant empty wide text (the first is WideFallbackText()), outside the pool.
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_second_empty_text;
uint32_t SecondEmptyWideText();

// The units before the terminator of the wide text at address, within the pool's longest wide
// run and inside guest memory; nothing otherwise.
std::optional<uint32_t> WideTextLength(uint32_t address);
// A new temporary run holding the wide text at address with its terminator; 0 when it is no text
// or no run is free.
uint32_t WideTextToCells(uint32_t address);
// Copies at most units - 1 units of the wide text at source and a terminator to destination (units
// writable units); a source that is no text copies as empty.
void WideTextCopyBounded(uint32_t destination, uint32_t source, uint32_t units);

}  // namespace tarn::natives
