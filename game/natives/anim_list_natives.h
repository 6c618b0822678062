// The natives that give the current object's animation record more clip banks, through a fresh
// bank set, and make and fill its control items (the playback record's items list).
#pragma once

#include <cstdint>

namespace tarn::natives {

// Puts the bank registered under id (-1: none) at position (low byte) of a new bank set that
// carries the record's bank or bank set over, and gives the set to the record. An object without
// an animation record gets one first.
void NativeAnimHolderAddChainTable(uint32_t id, uint32_t position);
// The items list made anew with room for n items, each with no targets; the old items and their
// targets are freed first.
void NativeAnimItemListsCreate(uint32_t n);
// Item i's targets made anew with room for (and counting) c zeroed targets; value kAnimK0, fill 0.
void NativeAnimItemListInit(uint32_t i, uint32_t capacity);
// Writes the next target of item i: the value and a code (kind 0 drives a link, 1 a node's float;
// mode 0, 1, 2 passes the value as is, complemented or negated). Refused (logged) past the items
// or past the targets' room.
void NativeAnimItemListAdd(uint32_t i, uint32_t kind, uint32_t value, uint32_t mode);
float NativeAnimItemListGetValue(uint32_t i);

}  // namespace tarn::natives
