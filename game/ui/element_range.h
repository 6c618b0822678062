// The range element's target (a scroll bar or slider) as the list box uses it, in its least form:
// its client vector and its position. The position and bounds are recorded as they are set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/ui/element_list_box.h"

namespace tarn::ui {

struct ElementRange {
  be<uint32_t> class_table;
  uint8_t bytes4[112];
  ElementStdVector clients;  // the list boxes' second bases ("listeners")
  uint8_t bytes132[8];
  be<float> position;
  be<int32_t> start;
  be<int32_t> end;
};
static_assert(offsetof(ElementRange, clients) == 116 && offsetof(ElementRange, position) == 140);
static_assert(sizeof(ElementRange) == 152);

// Makes value the position.
void ElementRangeSetPosition(uint32_t range, int32_t value);
// Takes the bounds [start, end] and re-applies the position inside them.
void ElementRangeReset(uint32_t range, int32_t start, int32_t end);
// The client vector's client count, and its removal of one client (every entry of it).
uint32_t ElementRangeClientCount(uint32_t range);
void ElementRangeClientRemove(uint32_t range, uint32_t client);

}  // namespace tarn::ui
