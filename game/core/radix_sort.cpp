#include "game/core/radix_sort.h"

#include <array>
#include <utility>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/memory.h"

namespace tarn::core {
namespace {

constexpr uint32_t kDigitCount = 256;
constexpr uint32_t kDigitMask = 0xFF;

constexpr uint32_t kKeyBits = 32;

uint32_t DigitOf(uint32_t key, uint32_t shift) { return shift >= kKeyBits ? 0 : (key >> shift) & kDigitMask; }

// One stable counting-sort pass; the key is asked twice per record. A record is placed by the
// digit that sized its slots, so that a key that answers differently the second time cannot send
// a record past the destination (changed is told once per pass).
template <typename Key, typename Changed>
void CountingSortPassOf(uint32_t shift, uint32_t count, uint32_t size, uint32_t source, uint32_t destination,
                        Key key, Changed changed) {
  std::array<uint32_t, kDigitCount> counters{};
  std::vector<uint8_t> counted(count);
  for (uint32_t i = 0; i < count; ++i) {
    counted[i] = uint8_t(DigitOf(key(source + i * size), shift));
    ++counters[counted[i]];
  }
  uint32_t sum = 0;
  for (uint32_t& c : counters) {
    const uint32_t n = c;
    c = sum;
    sum += n;
  }
  bool told = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = source + i * size;
    uint32_t d = DigitOf(key(record), shift);
    if (d != counted[i]) {
      if (!told) changed(record);
      told = true;
      d = counted[i];
    }
    orvix::console::GuestMemcpy(destination + counters[d] * size, record, size);
    ++counters[d];
  }
}

// The temporary buffer of one sort, or 0 when the records cannot be sorted.
uint32_t SortBuffer(uint32_t data, uint32_t size, uint32_t count) {
  const uint64_t bytes = uint64_t(count) * size;
  if (bytes > 0xFFFFFFFFu) {
    ORVIX_LOG_WARN(CoreLog(), "sort of {} records of {} bytes refused: beyond 4 GiB", count, size);
    return 0;
  }
  // The records came from outside (a script's array): writable, and inside one heap block there.
  if (!GuestWritable(data, uint32_t(bytes))) {
    ORVIX_LOG_WARN(CoreLog(), "sort of {} records of {} bytes at {:#010x} refused: not writable guest memory", count,
                   size, data);
    return 0;
  }
  const uint32_t buffer = orvix::console::GuestMalloc(uint32_t(bytes));
  if (buffer == 0) ORVIX_LOG_WARN(CoreLog(), "sort of {} records of {} bytes: no temporary buffer", count, size);
  return buffer;
}

// Passes of shifts 0, 8, ... alternating data -> buffer -> data. An odd number of passes ends with
// the records copied back.
void RadixSort(uint32_t data, uint32_t size, uint32_t count, uint32_t key, uint32_t passes) {
  if (count == 0 || size == 0) return;
  const uint32_t buffer = SortBuffer(data, size, count);
  if (buffer == 0) return;
  uint32_t from = data, to = buffer;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    CountingSortPass(pass * 8, count, size, from, to, key);
    std::swap(from, to);
  }
  if (from != data) orvix::console::GuestMemcpy(data, from, count * size);
  orvix::console::GuestFree(buffer);
}

}  // namespace

void CountingSortPassBy(uint32_t shift, uint32_t count, uint32_t size, uint32_t source, uint32_t destination,
                        HostSortKey key) {
  CountingSortPassOf(shift, count, size, source, destination, key, [&](uint32_t record) {
    ORVIX_LOG_WARN(CoreLog(), "sort key of the record at {:#010x} changed during the pass", record);
  });
}

void CountingSortPass(uint32_t shift, uint32_t count, uint32_t size, uint32_t source, uint32_t destination,
                      uint32_t key) {
  CountingSortPassOf(
      shift, count, size, source, destination, [key](uint32_t record) { return bridge::GuestInvoke<uint32_t>(key, record); },
      [key](uint32_t record) {
        ORVIX_LOG_WARN(CoreLog(), "sort key routine {:#010x} changed its answer for the record at {:#010x}", key,
                       record);
      });
}

void ArraySortCopy(uint32_t data, uint32_t size, uint32_t count, uint32_t key) { RadixSort(data, size, count, key, 4); }
void ArraySortCopy16(uint32_t data, uint32_t size, uint32_t count, uint32_t key) {
  RadixSort(data, size, count, key, 2);
}
void ArraySortCopy8(uint32_t data, uint32_t size, uint32_t count, uint32_t key) {
  RadixSort(data, size, count, key, 1);
}

}  // namespace tarn::core
