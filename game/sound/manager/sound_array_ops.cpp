/*
 * Works on arrays and tree positions in guest memory, taking and returning guest addresses rather
 * than host pointers. Growth goes through SoundArrayMakeGapSized, which may replace the storage
 * but leaves the count to its caller; the new elements are written next and the count last. An
 * element address taken before a growth may therefore be stale after it. Shrinking changes the
 * count and keeps the storage.
 */
#include "game/sound/manager/sound_array_ops.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_tree_map.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kWord = 4;
constexpr uint32_t kRecord16 = 16;

}  // namespace

// Does not stop the caller, whatever the name suggests: it logs at debug level and returns, so the
// code after a call has to handle the bad case itself.
void SoundAssertFailed236(const char* message) { ORVIX_LOG_DEBUG(orvix::log::core(), "{}", message); }

uint32_t SoundArrayAtSized(uint32_t array, uint32_t index, uint32_t element_size) {
  const SoundDynArray& a = GuestRef<SoundDynArray>(array);
  // The data test covers an array with a count but no storage, where the sum below would give a
  // small, meaningless address. Callers have to test for the 0.
  if (a.count == 0 || index >= a.count || a.data == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound array {:08X}: index {} of {} elements refused", array, index,
                    uint32_t(a.count));
    return 0;
  }
  return a.data + index * element_size;
}

uint32_t SoundArrayAt4(uint32_t array, uint32_t index) { return SoundArrayAtSized(array, index, kWord); }
uint32_t SoundArrayAt16(uint32_t array, uint32_t index) { return SoundArrayAtSized(array, index, kRecord16); }
uint32_t SoundArrayAt32(uint32_t array, uint32_t index) { return SoundArrayAtSized(array, index, 32); }

bool SoundArrayMakeGapSized(uint32_t array, uint32_t new_count, uint32_t position, uint8_t exact,
                            uint32_t element_size, SoundCapacityRule rule) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  const uint32_t capacity = a.capacity;
  const uint32_t count = a.count;
  const uint32_t old_data = a.data;
  // A new_count below count would make the gap size, new_count - count, wrap around in unsigned
  // arithmetic.
  if (position > count || new_count < count) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound array {:08X}: a gap to {} at {} of {} elements is refused", array,
                    new_count, position, count);
    return false;
  }
  // With room enough and no tail to shift there is nothing to do. This exit comes before the
  // capacity rule, so kRecordWanted records nothing here.
  if (capacity >= new_count && count == position) return true;
  uint32_t new_data = old_data;
  uint32_t places = capacity;
  if (capacity < new_count) {
    // Without exact, capacity 8 and new_count 9 give max(9, 12) = 12 places. Small arrays need the
    // max: 1 + 1 / 2 is still 1.
    places = exact != 0 ? new_count : std::max(new_count, capacity + capacity / 2);
    new_data = SoundArrayNewCounted(places, element_size);
    if (new_data == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound array {:08X}: no room for {} elements; it keeps its {}", array,
                      places, count);
      return false;
    }
  }
  if (old_data != 0) {
    if (new_data != old_data && position > 0) {
      orvix::console::GuestMemmove(new_data, old_data, position * element_size);
    }
    // With 4 elements, position 1 and new_count 6, the 3 elements from index 1 go to index 1 + 6 -
    // 4 = 3, which opens places 1 and 2. Inside one block the two ranges may overlap, hence a
    // memmove.
    if (position != count) {
      orvix::console::GuestMemmove(new_data + (position + new_count - count) * element_size,
                                   old_data + position * element_size, (count - position) * element_size);
    }
    // Freed after both copies have read from it; the block starts one word ahead of the data.
    if (new_data != old_data) SoundHeapFree(old_data - kWord);
  }
  a.data = new_data;
  if (new_data != old_data || old_data == 0) {
    a.capacity = places;
  } else if (rule == SoundCapacityRule::kRecordWanted) {
    a.capacity = new_count;
  }
  return true;
}

bool SoundArrayMakeGap16(uint32_t array, uint32_t new_count, uint32_t position, uint8_t exact) {
  return SoundArrayMakeGapSized(array, new_count, position, exact, kRecord16);
}

bool SoundArrayMakeGap4(uint32_t array, uint32_t new_count, uint32_t position, uint8_t exact) {
  return SoundArrayMakeGapSized(array, new_count, position, exact, kWord);
}

bool SoundEntryArrayAppend(uint32_t array, uint32_t element) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  const uint32_t count = a.count;
  if (!SoundArrayMakeGap16(array, count + 1, count, 0)) return false;
  // a.data is read after the gap call, which may have moved the storage.
  orvix::console::GuestMemmove(a.data + count * kRecord16, element, kRecord16);
  a.count = count + 1;
  return true;
}

bool SoundWordArrayResize(uint32_t array, uint32_t new_count, uint32_t word) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  const uint32_t count = a.count;
  if (new_count > count) {
    if (!SoundArrayMakeGap4(array, new_count, count, 1)) return false;
    for (uint32_t i = count; i < new_count; ++i) GuestRef<be<uint32_t>>(a.data + i * kWord) = word;
  } else {
    // With first equal to new_count no word moves; the lower count alone cuts the tail off.
    SoundWordArrayCloseGap(array, new_count, new_count);
  }
  a.count = new_count;
  return true;
}

void SoundWordArrayCloseGap(uint32_t array, uint32_t new_count, uint32_t first) {
  const SoundDynArray& a = GuestRef<SoundDynArray>(array);
  const uint32_t count = a.count;
  if (count <= new_count || first > new_count || a.data == 0) return;
  const uint32_t removed = count - new_count;
  // From 5 words to 3 with first 1, words 3 and 4 land in places 1 and 2. Going upward reads each
  // source word before it is overwritten.
  for (uint32_t i = first; i < new_count; ++i) {
    GuestRef<be<uint32_t>>(a.data + i * kWord) = uint32_t(GuestRef<be<uint32_t>>(a.data + (i + removed) * kWord));
  }
}

uint32_t SoundWordFindAt(uint32_t first, uint32_t last, uint32_t value) {
  for (uint32_t at = first; at < last; at += kWord) {
    if (GuestRef<be<uint32_t>>(at) == value) return at;
  }
  return last;
}

uint32_t SoundWordFind(uint32_t result, uint32_t first, uint32_t last, uint32_t value) {
  GuestRef<be<uint32_t>>(result) = SoundWordFindAt(first, last, value);
  return result;
}

uint32_t SoundTreeIterValue(uint32_t position) {
  const uint32_t node = GuestRef<be<uint32_t>>(position);
  // Only a null node is caught; the end position holds the header, so callers compare with end
  // before they use the result.
  if (node == 0) {
    SoundAssertFailed236("sound tree: a position without a node");
    return 0;
  }
  return node + kSoundTreeElementOffset;
}

}  // namespace tarn::sound
