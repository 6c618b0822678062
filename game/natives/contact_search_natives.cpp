/*
 * Runs a three-level loop that stops at a touching pair and can be picked up again: candidates
 * outside, own shapes in the middle, the candidate's shapes inside. The cursor carries the loop
 * state and nothing is kept here between calls, so a caller passes the returned cursor back with
 * the same object and mask. A start cursor is first seeded with the first enabled own shape.
 * Changes to the shape lists or the candidate array between calls shift what the cursor's indices
 * mean.
 */
#include "game/natives/contact_search_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/shape_pair_overlap.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"

namespace tarn::natives {

namespace {

using Bits = objects::ObjectTypeBits;

inline constexpr uint16_t kContactShape = 0x0020;
inline constexpr uint8_t kNone = physics::kShapeListNoEntry;
inline constexpr uint32_t kSearchEnabled = 0x01;  // of the flag byte
inline constexpr uint32_t kKeptOnStart = 0xF40000FF;
inline constexpr uint32_t kKeptPerCandidate = 0xFFF000FF;
inline constexpr uint32_t kIndexMask = 63;
inline constexpr uint32_t kCandidateShift = 8, kOwnShift = 14, kFirstShift = 20;

uint32_t ShapesOf(uint32_t object) { return object != 0 ? physics::ObjectShapeList(object) : 0; }

// The first slot after `after` (255: from slot 0) within the cursor's reach that holds a shape.
uint8_t Next(uint32_t list, uint8_t after, uint32_t* entry) {
  *entry = 0;
  if (list == 0) return kNone;
  const uint8_t k = physics::ShapeListNextEntry(list, entry, after);
  // A slot of 64 or more would not fit the cursor's 6-bit fields and would spill into the next
  // one, so it counts as the end of the list.
  if (k == kNone || k >= kContactShapeSlots) {
    *entry = 0;
    return kNone;
  }
  return k;
}

bool Enabled(uint32_t entry) { return (core::GuestRef<physics::ShapeEntry>(entry).flags & kContactShape) != 0; }

// A type mask asks for all of its bits: mask 3 refuses type word 1. Mask 0 filters nothing beyond
// the kPhysicsSide test.
bool Qualifies(uint32_t candidate, uint32_t mask) {
  if (candidate == 0) return false;
  const uint32_t type = Object(candidate).type;
  return (type & Bits::kPhysicsSide) != 0 && (mask == kContactAnyType || (type & mask) == mask);
}

uint32_t Ended(uint32_t s, uint32_t n) { return ((s & 0xFFFFFF00u) | (n & 0xFF) | kContactEnd) & ~kContactFound; }

}  // namespace

uint32_t ContactSearchNext(uint32_t c, uint32_t self, uint32_t mask) {
  if (c & kContactEnd) return c;
  const uint32_t own = ShapesOf(self);
  if (c & kContactStart) {
    uint32_t e = 0;
    uint8_t k = Next(own, kNone, &e);
    while (k != kNone && !Enabled(e)) k = Next(own, k, &e);
    if (k == kNone) return c | kContactEnd;
    // With first enabled own slot 2, kContactFirstCall (0x0C000000) becomes 0x24208000: start is
    // dropped, found stays so that candidate 0 is not skipped, and 2 goes in as both current and
    // first own shape. A hit on shape 3 of candidate 0 then returns 0x04208300.
    c = (c & kKeptOnStart) | uint32_t(k) << kOwnShift | uint32_t(k) << kFirstShift | kContactRestart;
  }
  if (self == 0 || !(Object(self).flags8 & kSearchEnabled)) return Ended(c, 0);
  // A found cursor stays on its candidate, which may have further touching shapes; otherwise the
  // byte names a candidate already dealt with.
  uint32_t n = (c & kContactFound) ? (c & 0xFF) : (c & 0xFF) + 1;
  const uint32_t holder = Object(self).ext;
  uint32_t s = c;
  // The candidate array and its count are read afresh for every candidate: the pair test reads
  // only, but the records may be rebuilt between calls.
  for (; holder != 0; ++n) {
    const objects::ObjectExtension& x = core::GuestRef<objects::ObjectExtension>(holder);
    if (n >= x.object_count || x.object_array == 0) break;
    const uint32_t candidate = core::GuestRef<orvix::be<uint32_t>>(x.object_array + 4 * (n & 0xFF));
    if (!Qualifies(candidate, mask)) continue;
    uint32_t base = s & kKeptPerCandidate;
    uint8_t i = uint8_t((s >> kOwnShift) & kIndexMask);
    const uint8_t j = uint8_t((s >> kCandidateShift) & kIndexMask);
    const uint32_t theirs = ShapesOf(candidate);
    uint32_t b = 0;
    uint8_t jb;
    bool walk = true;
    if (s & kContactRestart) {
      base &= ~kContactRestart;
      jb = Next(theirs, kNone, &b);
    } else {
      jb = Next(theirs, j, &b);
      walk = jb != kNone;  // past the candidate's last shape: on to the next candidate
    }
    uint32_t a = walk && own != 0 ? physics::ShapeListEntry(own, i) : 0;
    while (a != 0) {
      if (Enabled(a)) {
        for (; jb != kNone; jb = Next(theirs, jb, &b)) {
          if (Enabled(b) && ShapePairOverlap(a, self, b, candidate)) {
            // The candidate byte is replaced, not merged with the one the walk resumed from.
            return (base & ~0xFFu) | uint32_t(i) << kOwnShift | uint32_t(jb) << kCandidateShift | (n & 0xFF) |
                   kContactFound;
          }
        }
        // The next own shape has to meet the candidate's shapes from the first again, not from
        // where this pass ended.
        jb = Next(theirs, kNone, &b);
      }
      i = Next(own, i, &a);
    }
    // For the next candidate the own index goes back to the first enabled one; base has both index
    // fields cleared, so OR-ing is enough.
    s = base | ((base >> kFirstShift) & kIndexMask) << kOwnShift | kContactRestart;
  }
  return Ended(s, n);
}

uint32_t NativeFindNextContact(uint32_t cursor) { return ContactSearchNext(cursor, CurrentObject(), kContactAnyType); }
TARN_GUEST_FUNCTION(NativeFindNextContact, 820F7048);

uint32_t NativeFindNextContactOfType(uint32_t cursor, uint32_t mask) {
  return ContactSearchNext(cursor, CurrentObject(), mask);
}
TARN_GUEST_FUNCTION(NativeFindNextContactOfType, 820F7068);

}  // namespace tarn::natives
