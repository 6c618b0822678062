/*
 * Turns a stored block into a shape list in two passes over the stream. The first pass checks each
 * slot's marker and size on a copy, so the second can read without further bounds tests and a
 * damaged block is refused before anything is allocated. Each path that opened the stream ends by
 * committing it, failures included.
 */
#include "game/physics/entry_load_0c6d.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/physics/physics_log.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"

namespace tarn::physics {

namespace {

using core::GuestRef;

constexpr uint8_t kSlotEmpty = 0, kSlotEntry = 1;
// The 4 bytes taken off are the word that is not stored, and the last term is the second volume
// copy, which the reader fills itself. An entry takes 2 + 4 + 4 + 16 + 76 = 102 bytes.
static_assert(kStoredShapeEntryBytes == sizeof(ShapeEntry) - offsetof(ShapeEntry, flags) - 4 - 4 * kShapeVolumeWords,
              "the stored entry is the record from its flags to its volume, without the word");

// Whether the block holds the n slots it counts, read on a copy of the stream; a marker other
// than 0 or 1 is damage, not an entry.
bool SlotsFit(core::LoadStream m, uint32_t n) {
  // The stream is taken by value, so skipping here leaves the caller's position at the first slot.
  // Slots of entry, empty, entry need 103 + 1 + 103 = 207 bytes after the two header bytes.
  for (uint32_t i = 0; i < n; ++i) {
    if (!m.Holds(1, 1, "a shape list's slot")) return false;
    const uint8_t marker = m.U8();
    if (marker == kSlotEmpty) continue;
    if (marker != kSlotEntry) {
      ORVIX_LOG_ERROR(PhysicsLog(), "EntryLoad0C6D: slot {} has the marker {}", i, marker);
      return false;
    }
    if (!m.Holds(1, kStoredShapeEntryBytes, "a shape list's entry")) return false;
    m.Skip(kStoredShapeEntryBytes);
  }
  return m.ok();
}

// One stored entry into a new record counted once by its list; 0 when the heap gives up.
uint32_t EntryRead(core::LoadStream& s) {
  const uint32_t entry = ShapeEntryCreateDefault();
  if (entry == 0) return 0;
  ShapeEntry& e = GuestRef<ShapeEntry>(entry);
  e.reference_count = 1;
  // The reads must keep the stored order, as each one advances the stream.
  e.flags = s.U16();
  e.kind = s.U8();
  e.variant = s.U8();
  e.node = s.U8();
  e.node2 = s.U8();
  e.mass = s.U16();
  e.density = s.U16();
  for (auto& id : e.ids) id = s.U16();
  for (uint32_t w = 0; w < kShapeVolumeWords; ++w) {
    const uint32_t bits = s.U32();
    e.geometry[w] = bits;
    e.geometry[kShapeVolumeWords + w] = bits;
  }
  return entry;
}

}  // namespace

uint32_t EntryLoad0C6D(uint32_t element, uint32_t) {
  if (!characters::EntryBlockFetch(element, "EntryLoad0C6D")) return 0;
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  const uint8_t packed = s.U8();
  if (!s.ok() || !SlotsFit(s, n)) {
    s.End("a shape list whose slots run past its data");
    s.Commit();
    return 0;
  }
  const uint32_t list = PhysicsSideRecordCreate(n);
  if (list == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "EntryLoad0C6D: no room for a list of {} slots", n);
    s.End("a shape list without room");
    s.Commit();
    return 0;
  }
  GuestRef<ShapeList>(list).entry_count = n;
  GuestRef<ShapeList>(list).packed_count = packed;
  for (uint32_t i = 0; i < n; ++i) {
    // An empty slot is one marker byte and gets no entry, but it still uses up its index, so later
    // entries keep their places.
    if (s.U8() == kSlotEmpty) continue;
    const uint32_t entry = EntryRead(s);
    if (entry == 0) {
      ORVIX_LOG_ERROR(PhysicsLog(), "EntryLoad0C6D: no room for entry {} of {}", i, n);
      // The entries read so far go with the list.
      GuestRef<ShapeList>(list).reference_count = 1;
      // The count was set to 1 so that this release is the last one and takes the list down.
      ShapeListRelease(list);
      s.End("a shape list without room");
      s.Commit();
      return 0;
    }
    GuestRef<be<uint32_t>>(GuestRef<ShapeList>(list).entries + 4 * i) = entry;
  }
  s.Commit();
  return list;
}
TARN_GUEST_FUNCTION(EntryLoad0C6D);

}  // namespace tarn::physics
