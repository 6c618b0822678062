// Key arrays: the headers of the animated properties of a batch source (twenty in the source and
// two in each child emitter), each a list of 28-byte keys in the game heap, in the shared default
// pair, or none. KeyDataBytes counts the bytes of key storage the arrays own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kTrackKeyValues = 5;

struct TrackKey {
  orvix::be<float> value[kTrackKeyValues];
  orvix::be<float> time;
  orvix::be<uint32_t> word;
};
static_assert(sizeof(TrackKey) == 28 && offsetof(TrackKey, time) == 20 && offsetof(TrackKey, word) == 24);

struct KeyArray {
  orvix::be<uint32_t> keys;  // TrackKey[capacity] in the game heap, DefaultKeyPair, or 0
  orvix::be<uint16_t> count;
  orvix::be<uint16_t> capacity;
  orvix::be<uint16_t> kind;
  orvix::be<uint16_t> components;
  orvix::be<uint32_t> next;  // a further KeyArray in a block of its own, or 0
};
static_assert(sizeof(KeyArray) == 16);
static_assert(offsetof(KeyArray, count) == 4 && offsetof(KeyArray, capacity) == 6 &&
              offsetof(KeyArray, kind) == 8 && offsetof(KeyArray, components) == 10 &&
              offsetof(KeyArray, next) == 12);

inline constexpr uint32_t kDefaultKeyPairKeys = 2;
struct DefaultKeyPairRecord {
  TrackKey keys[kDefaultKeyPairKeys];
};
static_assert(sizeof(DefaultKeyPairRecord) == 56);

inline constexpr bridge::GuestGlobal<DefaultKeyPairRecord> kDefaultKeyPair{0x825FEE80};  // DefaultKeyPair
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kKeyDataBytes{0x828F139C};      // KeyDataBytes

// A fresh array of two zeroed keys (count 0); kind's low 16 bits are stored and pick the component
// count. A heap that has no room leaves the array empty.
void KeyArrayInit(uint32_t array, uint32_t kind);
// Reads an array from the little-endian block of length bytes at base, at the offset in the
// big-endian word at cursor, and advances that offset past it. Returns 1; 0 when the array does not
// fit in the block or the heap has no room: the array is then empty and the offset unchanged.
uint32_t KeyArrayLoad(uint32_t array, uint32_t base, uint32_t cursor, uint32_t length);
// Gives the array's storage back (the default pair is shared and never freed); the array is empty.
void KeyArrayRelease(uint32_t array);

}  // namespace tarn::scene
