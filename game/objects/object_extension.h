// The type word's groups for the object's extension (ObjectExtension, type bit kExtension) and the
// parts hung on it, and the 216-byte touch record that one of those parts is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

// ObjectRecord216 (kRecord216): byte +0 says the object touches another, word +124 names it.
// The bytes that no field names keep what the allocation gave them.
struct ObjectRecord216 {
  uint8_t touching;
  uint8_t bytes1[3];
  orvix::be<float> vector4[3];
  orvix::be<float> unit16;
  orvix::be<uint16_t> words20[5];
  uint8_t byte30;
  uint8_t byte31;
  orvix::be<float> defaults32[4];
  orvix::be<float> vector48[3];
  orvix::be<float> units60[3];
  orvix::be<float> floats72[6];
  uint8_t byte96;
  uint8_t unset97[27];  // the scripts' byte list
  orvix::be<uint32_t> touched;
  orvix::be<float> floats128[19];
  uint8_t unset204[12];  // a vector that only the scripts read and write
};
static_assert(offsetof(ObjectRecord216, vector4) == 4 && offsetof(ObjectRecord216, unit16) == 16);
static_assert(offsetof(ObjectRecord216, words20) == 20 && offsetof(ObjectRecord216, byte30) == 30);
static_assert(offsetof(ObjectRecord216, defaults32) == 32 && offsetof(ObjectRecord216, vector48) == 48);
static_assert(offsetof(ObjectRecord216, units60) == 60 && offsetof(ObjectRecord216, floats72) == 72);
static_assert(offsetof(ObjectRecord216, byte96) == 96 && offsetof(ObjectRecord216, touched) == 124);
static_assert(offsetof(ObjectRecord216, floats128) == 128 && sizeof(ObjectRecord216) == 216);
// The scripts read a point of three floats at +8, across the last two floats of vector4 and unit16.
inline constexpr uint32_t kRecord216PointA = 8;
static_assert(offsetof(ObjectRecord216, vector4) + sizeof(float) == kRecord216PointA &&
              offsetof(ObjectRecord216, words20) == kRecord216PointA + 3 * sizeof(float));

// The four constants a fresh touch record holds at +32: a rotation with no turn (x, y, z, w).
inline constexpr float kRecord216Defaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The type bits that an extension may carry: without any of the extension's own bits (and for a
// kind other than kCountedEntry) the word keeps only these.
inline constexpr uint32_t kBitsWithoutExtension = 0x651006BF;

// Whether an object of kind needs an extension for word.
bool ExtensionNeeded(uint32_t word, uint8_t kind);

// The extension groups of GameObjectApplyTypeWord, after the groups of the object's own slots:
// makes the extension when word needs one, makes or tears down each part whose bit differs from
// the stored type word, frees the extension when nothing needs it, stores word as the type word,
// and with the loaded-record or animation bit drops state bit kListReset. A part the heap (or the
// instance table) cannot give leaves its bit clear in word, logged; without an extension every bit
// that needs one is dropped.
void GameObjectApplyExtensionBits(uint32_t object, uint32_t& word);

}  // namespace tarn::objects
