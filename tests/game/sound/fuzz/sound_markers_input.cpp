/*
 * Lays out a marker list, name text and five objects in guest memory, works out which marker flags
 * the callback should set, then calls it and compares. The expectation comes from the same guest
 * list that the callback receives, through a separate prefix test. Copies of the list, text and
 * objects taken before the call show whether it wrote to them.
 */
#include "tests/game/sound/fuzz/sound_markers_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/sound_emitter_callbacks.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using objects::ObjectTypeBits;

constexpr uint32_t kObjects = 5;
constexpr uint32_t kPairBytes = sizeof(sound::SoundMarker);
constexpr uint32_t kRawName = 0x80000000;

struct Objects {
  std::array<uint32_t, kObjects> object{};
  std::array<uint32_t, kObjects> component{};  // 0 where the object has none
};

// Returns 0 when the allocation fails; callers test for it before writing.
uint32_t Zeroed(uint32_t n) {
  const uint32_t a = orvix::console::GuestMalloc(n);
  if (a != 0) orvix::console::GuestMemset(a, 0, n);
  return a;
}

// usable, unusable by flag bit 3, by flag bit 4, no sound component, an empty component slot.
bool ObjectsMake(Objects& s) {
  // Objects 0 to 2 have a component, with flags 0, 0x08 and 0x10. Object 3 stays all zero, without
  // type bits or extension; object 4 has an extension whose emitter field stays 0.
  for (uint32_t k = 0; k < kObjects; ++k) {
    const uint32_t o = Zeroed(sizeof(objects::GameObject));
    if (o == 0) return false;
    s.object[k] = o;
    if (k == 3) continue;
    const uint32_t ext = Zeroed(sizeof(objects::ObjectExtension));
    if (ext == 0) return false;
    objects::GameObject& g = GuestRef<objects::GameObject>(o);
    g.type = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension;
    g.ext = ext;
    g.flags8 = k == 1 ? 0x08 : k == 2 ? 0x10 : 0;
    if (k == 4) continue;
    const uint32_t c = Zeroed(sizeof(objects::SoundEmitter));
    if (c == 0) return false;
    GuestRef<objects::ObjectExtension>(ext).sound_emitter = c;
    s.component[k] = c;
  }
  return true;
}

// The skip value is tested first, as the remainder would turn it into something else. Other words
// are taken modulo 6: 12 gives 0 and 8 gives object 1.
uint32_t Value(uint32_t word, const Objects& s) {
  if (word == sound::kSoundMarkerSkipped) return word;
  const uint32_t pick = word % (kObjects + 1);
  return pick == 0 ? 0 : s.object[pick - 1];
}

// The name's first n characters against text, folded to lower case; both may end sooner, together.
// A name byte that cannot be read matches nothing.
bool Starts(uint32_t name, const char* text, uint32_t n) {
  // Readability is tested byte by byte up to the first mismatch, so memory behind that byte does
  // not matter. The sum check stops an address near the top from wrapping to 0.
  for (uint32_t i = 0; i < n; ++i) {
    if (name + i < name || !natives::GuestReadable(name + i, 1)) return false;
    const uint8_t c = GuestRef<uint8_t>(name + i);
    if (std::tolower(c) != std::tolower(uint8_t(text[i]))) return false;
    if (c == 0) return true;
  }
  return true;
}

std::vector<uint8_t> Snapshot(uint32_t at, uint32_t n) {
  std::vector<uint8_t> v(n);
  if (n != 0) std::memcpy(v.data(), &GuestRef<uint8_t>(at), n);
  return v;
}

}  // namespace

std::string SoundMarkersInputRun(const uint8_t* data, size_t size) {
  GuestProgram program("sound_markers_fuzz");
  orvix::console::RtlInitializeCriticalSection(sound::g_sound_lock.address());
  const uint8_t flags = size > 0 ? data[0] : 0;
  const uint32_t declared = size > 1 ? data[1] : 0;
  const size_t head = std::min<size_t>(size, 2);
  // The declared number is capped by the bytes there are. With 8-byte pairs, 20 bytes declaring 5
  // markers give 2 pairs and 2 bytes of text.
  const uint32_t pairs = std::min<uint32_t>(declared, uint32_t((size - head) / kPairBytes));
  const uint8_t* text_bytes = data + head + pairs * kPairBytes;
  const uint32_t text_size = uint32_t(size - head - pairs * kPairBytes);

  Objects s;
  // At least one byte is asked for, so an empty list still has an address of its own.
  const uint32_t list = Zeroed(std::max<uint32_t>(pairs * kPairBytes, 1));
  const uint32_t text = Zeroed(std::max<uint32_t>(text_size, 1));
  if (list == 0 || text == 0 || !ObjectsMake(s)) program.Fail("no room for the markers");
  if (text_size != 0) std::memcpy(&GuestRef<uint8_t>(text), text_bytes, text_size);
  for (uint32_t i = 0; i < pairs; ++i) {
    const uint8_t* p = data + head + i * kPairBytes;
    const uint32_t name = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    const uint32_t value = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    sound::SoundMarker& m = GuestRef<sound::SoundMarker>(list + i * kPairBytes);
    // With 10 bytes of text, name word 23 points at offset 3; the maximum avoids a division by
    // zero when there is no text.
    m.name = (name & kRawName) != 0 ? name : text + name % std::max<uint32_t>(text_size, 1);
    m.value = Value(value, s);
  }
  // The oversized count is 1 to 256 past the limit while the list keeps its real length, so the
  // callback must refuse it before walking the list.
  const uint32_t count = (flags & 1) != 0 ? sound::kSoundMarkerLimit + 1 + declared : pairs;
  const uint32_t address = (flags & 2) != 0 ? 0 : list;

  // What the callback must do, worked out before it runs.
  std::array<uint8_t, kObjects> want_a{}, want_b{};
  // Within the limit the count equals the pairs written, so the loop stays inside the list.
  if (count <= sound::kSoundMarkerLimit && (count == 0 || address != 0)) {
    for (uint32_t i = 0; i < count; ++i) {
      const sound::SoundMarker& m = GuestRef<sound::SoundMarker>(list + i * kPairBytes);
      if (m.value == sound::kSoundMarkerSkipped || m.value == 0) continue;
      // The value is neither 0 nor the skip value here, so it is one of the five object addresses
      // and the search succeeds.
      const uint32_t k = uint32_t(std::find(s.object.begin(), s.object.end(), uint32_t(m.value)) - s.object.begin());
      if (Starts(m.name, sound::kSoundMarkerNameA, sizeof sound::kSoundMarkerNameA - 1)) {
        // Name A needs an object with flag bits 3 and 4 both clear; name B below asks just for a
        // component.
        if (s.component[k] != 0 && (GuestRef<objects::GameObject>(s.object[k]).flags8 & 0x18) == 0) want_a[k] = 1;
      } else if (Starts(m.name, sound::kSoundMarkerNameB, sizeof sound::kSoundMarkerNameB - 1)) {
        if (s.component[k] != 0) want_b[k] = 1;
      }
    }
  }
  const std::vector<uint8_t> list_before = Snapshot(list, pairs * kPairBytes);
  const std::vector<uint8_t> text_before = Snapshot(text, text_size);
  std::array<std::vector<uint8_t>, kObjects> objects_before;
  for (uint32_t k = 0; k < kObjects; ++k) objects_before[k] = Snapshot(s.object[k], sizeof(objects::GameObject));

  sound::SoundMarkersApply(count, address);

  std::string failure;
  if (Snapshot(list, pairs * kPairBytes) != list_before) failure = "the marker list was written";
  if (Snapshot(text, text_size) != text_before) failure = "a marker name was written";
  for (uint32_t k = 0; k < kObjects && failure.empty(); ++k) {
    if (Snapshot(s.object[k], sizeof(objects::GameObject)) != objects_before[k]) {
      failure = "object " + std::to_string(k) + " was written";
      break;
    }
    if (s.component[k] == 0) continue;
    const objects::SoundEmitter& c = GuestRef<objects::SoundEmitter>(s.component[k]);
    // Flags that should stay 0 are compared as well, so a marker set without cause also fails.
    if (c.byte48 != want_a[k] || c.byte49 != want_b[k]) {
      failure = "object " + std::to_string(k) + ": marker flags " + std::to_string(c.byte48) + "/" +
                std::to_string(c.byte49) + ", wanted " + std::to_string(want_a[k]) + "/" + std::to_string(want_b[k]);
    }
  }
  return failure;
}

}  // namespace tarn::test
