#include "game/ui/element_range.h"

#include <algorithm>
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::ui {

using core::GuestRef;

void ElementRangeSetPosition(uint32_t range, int32_t value) {
  core::LeastFormCallRecord("ElementRangeSetPosition", range, uint32_t(value));
  GuestRef<ElementRange>(range).position = float(value);
}

void ElementRangeReset(uint32_t range, int32_t start, int32_t end) {
  core::LeastFormCallRecord("ElementRangeReset", range, uint32_t(start), uint32_t(end));
  ElementRange& r = GuestRef<ElementRange>(range);
  r.start = start;
  r.end = std::max(start, end);
  r.position = std::clamp(float(r.position), float(r.start.get()), float(r.end.get()));
}

uint32_t ElementRangeClientCount(uint32_t range) {
  const ElementPtrVector& v = GuestRef<ElementRange>(range).clients.v;
  return v.begin != 0u && v.end >= v.begin ? (v.end - v.begin) / 4 : 0;
}

void ElementRangeClientRemove(uint32_t range, uint32_t client) {
  ElementPtrVector& v = GuestRef<ElementRange>(range).clients.v;
  uint32_t kept = v.begin;
  for (uint32_t i = 0, n = ElementRangeClientCount(range); i < n; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(v.begin + 4 * i);
    if (entry == client) continue;
    GuestRef<be<uint32_t>>(kept) = entry;
    kept += 4;
  }
  if (v.begin != 0u) v.end = kept;
}

}  // namespace tarn::ui
