// Assignment, append and concatenation of script strings over the string cell pool, narrow
// (8-bit) and wide (16-bit). A string value is the guest address of a zero-terminated string; a
// string variable is a 32-bit reference variable holding one. A variable that owns a run reuses
// or resizes it, a temporary handed in is adopted or consumed, and a string outside the pool is
// referenced without a copy unless it is to be modified. The address 0 reads as the empty string.
//
// Every operation works on the global pool; deferred is 1 when the destination variable lives in
// the VM operand stack.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::script {

// What a concatenation without room returns, and what a variable holds after a growing
// assignment failed for lack of cells: the empty string of each width.
extern bridge::PlacedGuestGlobal<uint8_t> g_empty_string;        // the narrow fallback string
extern bridge::PlacedGuestGlobal<uint16_t> g_empty_wide_string;  // the wide fallback string

void StringAssign(uint32_t ref, uint32_t source, uint8_t deferred);
void WideStringAssign(uint32_t ref, uint32_t source, uint8_t deferred);
void StringAppend(uint32_t ref, uint32_t source, uint8_t deferred);
void WideStringAppend(uint32_t ref, uint32_t source, uint8_t deferred);
// The joined string: left itself when it is a temporary with room, else a new temporary, or the
// fallback string (both inputs kept) when the pool has no room.
uint32_t StringConcat(uint32_t left, uint32_t right);
uint32_t WideStringConcat(uint32_t left, uint32_t right);
// The run the variable at ref owns becomes a temporary, still allocated and still held by it.
void StringDisown(uint32_t ref);

}  // namespace tarn::script
