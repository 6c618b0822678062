// The natives that build body layouts (physics::BodyLayoutTable, the driven bodies' kind table in
// physics::g_element_kind_table): claim one of the four layouts, select it as the one the entry
// natives write, and fill its entries (the kind's joint entries: values = the element ids and the
// joint kind, position = the axis, params = values 1 to 4, vector = the second axis).
//
// Without a table, with no layout selected (or an index past the four), with an entry index of
// 16 or more or a vector that cannot be read, the entry natives change nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The lowest free layout's index, its count set to value; physics::kNoBodyLayout when all four are
// in use (the value then goes to the table's overflow byte) or there is no table.
uint32_t NativeClaimBodyLayout(uint32_t value);
void NativeSelectBodyLayout(uint32_t index);
void NativeDeselectBodyLayout();
// values = b, c, a; the position; the entry's bit of the layout's mask.
void NativeSetLayoutEntry(uint32_t entry, uint32_t a, uint32_t b, uint32_t c, uint32_t position);
void NativeSetLayoutEntryParams(uint32_t entry, float p0, float p1, float p2);
// The vector; params = f1 to param 1, f0 to param 0, then f2 and f3.
void NativeSetLayoutEntryFull(uint32_t entry, uint32_t vector, float f0, float f1, float f2, float f3);

}  // namespace tarn::natives
