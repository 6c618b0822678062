/*
 * Creates, loads and releases key arrays in the game heap while keeping a running total of the key
 * bytes they own. Init and load each take a heap block and add its size to the total; release
 * subtracts the same size and frees the block. A loaded array that matches the default pair byte
 * for byte gives its block back and points at the shared pair, which is neither counted nor freed.
 * Heap calls are made under HeapLockScope, but the total is updated outside it.
 */
#include "game/scene/particles/key_array.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/memory_routines.h"

namespace tarn::scene {
namespace {

inline constexpr uint32_t kKeyBytes = sizeof(TrackKey);
inline constexpr uint32_t kStreamHeaderBytes = 12;  // count, kind, components
// Counts with bit 15 set are negative to the key loop, which would read no key of them.
inline constexpr uint32_t kMaxStreamKeys = 0x7FFF;

// Kind 3 gives index 2 and so 2 components. Kind 0 wraps to a huge index and gets 3, as does a
// kind above 5.
uint16_t ComponentsOfKind(uint32_t kind) {
  static constexpr uint16_t kComponents[5] = {3, 3, 2, 1, 1};  // kinds 1 to 5
  const uint32_t index = kind - 1;
  return index < 5 ? kComponents[index] : 3;
}

// Reading byte by byte makes the result independent of the host's byte order and of the address's
// alignment.
uint32_t LittleWord(uint32_t address) {
  const uint8_t* p = &core::GuestRef<uint8_t>(address);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Empty(KeyArray& a) {
  a.keys = 0;
  a.count = 0;
  a.capacity = 0;
}

// A negative delta subtracts, because the unsigned sum wraps modulo 2^32: 56 plus the pattern of
// -56 gives 0.
void AddKeyBytes(int32_t delta) {
  orvix::be<uint32_t>& total = *kKeyDataBytes;
  total = uint32_t(total) + uint32_t(delta);
}

// This compares bytes, not float values, so a key holding -0.0 does not match a default holding
// 0.0.
bool EqualsDefaultPair(uint32_t keys) {
  const uint8_t* a = &core::GuestRef<uint8_t>(keys);
  const uint8_t* b = &core::GuestRef<uint8_t>(kDefaultKeyPair.address());
  return std::equal(a, a + sizeof(DefaultKeyPairRecord), b);
}

}  // namespace

// The old header is overwritten unread, so an array that already owns keys must go through
// KeyArrayRelease first.
void KeyArrayInit(uint32_t array, uint32_t kind) {
  KeyArray& a = core::GuestRef<KeyArray>(array);
  constexpr uint16_t kCapacity = 2;
  uint32_t keys;
  {
    core::HeapLockScope lock;
    keys = core::HeapNew(kCapacity * kKeyBytes);
  }
  a.kind = uint16_t(kind);
  a.components = ComponentsOfKind(kind);
  a.next = 0;
  if (keys == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "KeyArrayInit: no room for the keys of a kind {} array", kind);
    Empty(a);
    return;
  }
  orvix::console::GuestMemset(keys, 0, kCapacity * kKeyBytes);
  a.keys = keys;
  a.capacity = kCapacity;
  a.count = 0;
  AddKeyBytes(kCapacity * kKeyBytes);
}

// Kind, components and next survive a release, and an array linked through next is not released
// with this one.
void KeyArrayRelease(uint32_t array) {
  KeyArray& a = core::GuestRef<KeyArray>(array);
  const uint32_t keys = a.keys;
  if (keys != 0 && keys != kDefaultKeyPair.address()) {
    // Capacity, not count, gives the size of the block: a fresh array has count 0 but capacity 2,
    // so 56 bytes come off the total.
    AddKeyBytes(-int32_t(int16_t(uint16_t(a.capacity))) * int32_t(kKeyBytes));
    core::HeapLockScope lock;
    core::HeapFree(keys);
  }
  Empty(a);
}

uint32_t KeyArrayLoad(uint32_t array, uint32_t base, uint32_t cursor, uint32_t length) {
  KeyArrayRelease(array);
  KeyArray& a = core::GuestRef<KeyArray>(array);
  orvix::be<uint32_t>& offset = core::GuestRef<orvix::be<uint32_t>>(cursor);
  const uint32_t o = offset;
  // Testing o > length first keeps length - o from wrapping to a huge value.
  if (o > length || length - o < kStreamHeaderBytes) {
    ORVIX_LOG_ERROR(core::CoreLog(), "KeyArrayLoad: no array header at offset {} of a {}-byte block", o, length);
    return 0;
  }
  const uint32_t count = LittleWord(base + o) & 0xFFFF;
  const uint32_t kind = LittleWord(base + o + 4) & 0xFFFF;
  const uint32_t components = LittleWord(base + o + 8) & 0xFFFF;
  const uint32_t first_key = o + kStreamHeaderBytes;
  // Dividing the room left avoids overflow in the check. With a 100-byte block and offset 0, 88
  // bytes follow the header, so at most 3 keys fit.
  if (count > kMaxStreamKeys || count > (length - first_key) / kKeyBytes) {
    ORVIX_LOG_ERROR(core::CoreLog(), "KeyArrayLoad: {} keys at offset {} do not fit in a {}-byte block", count,
                    first_key, length);
    return 0;
  }
  a.kind = uint16_t(kind);
  a.components = uint16_t(components);
  uint32_t keys;
  {
    core::HeapLockScope lock;
    keys = core::HeapNew(count * kKeyBytes);
  }
  if (keys == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "KeyArrayLoad: no room for {} keys; the array stays empty", count);
    return 0;
  }
  // The offset moves only after the last failure exit, which is what leaves it unchanged when the
  // load returns 0.
  offset = first_key + count * kKeyBytes;
  a.keys = keys;
  a.count = uint16_t(count);
  a.capacity = uint16_t(count);
  orvix::console::GuestMemset(keys, 0, count * kKeyBytes);
  AddKeyBytes(int32_t(count * kKeyBytes));
  orvix::be<uint32_t>* words = &core::GuestRef<orvix::be<uint32_t>>(keys);
  // Each key is seven 32-bit words, floats included, so swapping whole words from little-endian to
  // big-endian converts them all.
  for (uint32_t w = 0; w < count * (kKeyBytes / 4); ++w) words[w] = LittleWord(base + first_key + 4 * w);
  // The comparison needs the keys already converted, since the default pair is stored in guest
  // byte order. Count and capacity stay 2 after the switch, and KeyArrayRelease recognises the
  // shared address and skips the free.
  if (count == kDefaultKeyPairKeys && EqualsDefaultPair(keys)) {
    AddKeyBytes(-int32_t(count * kKeyBytes));
    {
      core::HeapLockScope lock;
      core::HeapFree(keys);
    }
    a.keys = kDefaultKeyPair.address();
  }
  return 1;
}

}  // namespace tarn::scene
