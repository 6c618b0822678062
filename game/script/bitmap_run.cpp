#include "game/script/bitmap_run.h"

#include "game/core/guest_ref.h"

namespace tarn::script {
namespace {

// The first index of count clear use bits lying wholly in [from, to), or -1.
int32_t FindClearRun(const BitmapRunSet& set, int32_t from, int32_t to, int32_t count) {
  int32_t run = 0;
  for (int32_t i = from; i < to; ++i) {
    run = BitTest(set.alloc_bits, i) ? 0 : run + 1;
    if (run == count) return i - count + 1;
  }
  return -1;
}

// BitmapRunMark
void MarkRun(BitmapRunSet& set, int32_t first, int32_t count) {
  BitSet(set.alloc_bits, first);
  for (int32_t i = first + 1; i < first + count; ++i) {
    BitSet(set.alloc_bits, i);
    BitSet(set.cont_bits, i);
  }
}

// BitmapCursorAdvance: the lowest clear use bit at or after the cursor, else the lowest below it;
// the cursor stays when every bit is set.
void AdvanceCursor(BitmapRunSet& set, int32_t cursor) {
  for (int32_t i = cursor; i < kBitmapRunBits; ++i) {
    if (!BitTest(set.alloc_bits, i)) {
      set.cursor = i;
      return;
    }
  }
  for (int32_t i = 0; i < cursor; ++i) {
    if (!BitTest(set.alloc_bits, i)) {
      set.cursor = i;
      return;
    }
  }
}

}  // namespace

int32_t BitmapRunClaim(uint32_t set_address, int32_t count) {
  if (count <= 0 || count > kBitmapRunBits) return -1;
  BitmapRunSet& set = core::GuestRef<BitmapRunSet>(set_address);
  int32_t cursor = set.cursor;
  if (cursor < 0 || cursor >= kBitmapRunBits) cursor = 0;
  int32_t first = FindClearRun(set, cursor, kBitmapRunBits, count);
  if (first < 0 && cursor > 0) first = FindClearRun(set, 0, cursor, count);
  if (first < 0) return -1;
  MarkRun(set, first, count);
  AdvanceCursor(set, cursor);
  return first;
}

}  // namespace tarn::script
