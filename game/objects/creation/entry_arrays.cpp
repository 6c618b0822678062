/*
 * Loads a body definition: an array of variants, each with its own actor, shape and joint
 * descriptors. A copy of the stream is walked first to prove that the counts fit the data; then
 * the array is created and each variant is read into it. The item readers fill guest memory field
 * run by field run, in the order the data is stored.
 */
#include "game/objects/creation/entry_arrays.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/physics/body_definitions.h"

namespace tarn::objects {

using core::GuestRef;
using orvix::be;
using physics::ActorDescriptor;
using physics::BodyDefinition;
using physics::BodyVariant;
using physics::JointDescriptor;
using physics::ShapeDescriptorEntry;

namespace {

constexpr uint32_t kEntryHeadBytes = 4;  // the three counts and the flag byte
constexpr uint8_t kEntryFlagKept = 0x01;

void ReadBytes(core::LoadStream& s, uint32_t at, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) GuestRef<uint8_t>(at + i) = s.U8();
}
void ReadHalves(core::LoadStream& s, uint32_t at, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) GuestRef<be<uint16_t>>(at + 2 * i) = s.U16();
}
// 32-bit fields, integers or floats alike, moved as their bits.
void ReadWords(core::LoadStream& s, uint32_t at, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) GuestRef<be<uint32_t>>(at + 4 * i) = s.U32();
}

// Whether the block holds the E entries it counts, read on a copy of the stream.
bool EntryArrayFits(core::LoadStream m, uint32_t entries) {
  for (uint32_t i = 0; i < entries && m.ok(); ++i) {
    if (!m.Holds(1, kEntryHeadBytes, "an entry array's entry")) return false;
    const uint32_t a = m.U8();
    const uint32_t b = m.U8();
    const uint32_t c = m.U8();
    m.Skip(1);
    // Serialized items must be as long as their structs: the same sizes serve as skip lengths in
    // Entry20Read, and a reader taking fewer bytes would shift everything after it.
    const uint64_t items = uint64_t(a) * sizeof(ActorDescriptor) + uint64_t(b) * sizeof(ShapeDescriptorEntry) +
                           uint64_t(c) * sizeof(JointDescriptor);
    if (!m.Holds(items, 1, "an entry array's items")) return false;
    m.Skip(uint32_t(items));
  }
  return m.ok();
}

}  // namespace

void Item16Read(uint32_t item, core::LoadStream& s) {
  ReadBytes(s, item, offsetof(ActorDescriptor, setting6));
  ReadHalves(s, item + offsetof(ActorDescriptor, setting6), 5);
}

void Item12Read(uint32_t item, core::LoadStream& s) {
  ReadBytes(s, item, offsetof(ShapeDescriptorEntry, reference));
  ReadWords(s, item + offsetof(ShapeDescriptorEntry, reference), 2);
}

// Each run is read at the width of its fields because byte order is converted per value; two
// halves read as one word would change places.
void Item100Read(uint32_t item, core::LoadStream& s) {
  ReadBytes(s, item, offsetof(JointDescriptor, vector_a));
  ReadHalves(s, item + offsetof(JointDescriptor, vector_a), 6);
  ReadWords(s, item + offsetof(JointDescriptor, frame), 15);  // frame, anchor and block
  ReadHalves(s, item + offsetof(JointDescriptor, gated_a), 2);
  ReadWords(s, item + offsetof(JointDescriptor, vector_set_a), 3);
  ReadHalves(s, item + offsetof(JointDescriptor, gated_c), 4);
}

void Entry20Read(uint32_t entry, core::LoadStream& s) {
  const uint8_t a = s.U8();
  const uint8_t b = s.U8();
  const uint8_t c = s.U8();
  const uint8_t flags = s.U8();
  physics::VariantRecordInit(entry, a, b, c);
  BodyVariant& v = GuestRef<BodyVariant>(entry);
  // Only bit 0 comes from the data: flags of 0x06 after the init and a data byte of 0xFF give
  // 0x07.
  v.flags = uint8_t((v.flags & ~kEntryFlagKept) | (flags & kEntryFlagKept));
  // A list the heap could not hold has its count at 0: its items are passed over.
  for (uint32_t i = 0; i < a; ++i) {
    if (i < v.actor_count) Item16Read(v.actor_entries + i * uint32_t(sizeof(ActorDescriptor)), s);
    else s.Skip(sizeof(ActorDescriptor));
  }
  for (uint32_t i = 0; i < b; ++i) {
    if (i < v.shape_count) Item12Read(v.shape_entries + i * uint32_t(sizeof(ShapeDescriptorEntry)), s);
    else s.Skip(sizeof(ShapeDescriptorEntry));
  }
  for (uint32_t i = 0; i < c; ++i) {
    if (i < v.joint_count) Item100Read(v.joint_entries + i * uint32_t(sizeof(JointDescriptor)), s);
    else s.Skip(sizeof(JointDescriptor));
  }
}

uint32_t EntryArrayLoad(uint32_t element, uint32_t) {
  if (!characters::EntryBlockFetch(element, "EntryArrayLoad")) return 0;
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t entries = s.U8();
  // The check works on its own copy, so s still stands at the first entry when the real reading
  // starts.
  if (!s.ok() || !EntryArrayFits(s, entries)) {
    s.End("an entry array whose counts run past its data");
    s.Commit();
    return 0;
  }
  const uint32_t header = physics::Entry20ArrayCreate(entries);
  // The count is compared too, since the loop below writes one variant per counted entry and would
  // run past a shorter array.
  if (header == 0 || GuestRef<BodyDefinition>(header).variant_count != entries) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EntryArrayLoad: no room for {} entries", entries);
    physics::BodyDefinitionReleaseIfUnused(header);
    s.End("an entry array without room");
    s.Commit();
    return 0;
  }
  const uint32_t variants = GuestRef<BodyDefinition>(header).variants;
  for (uint32_t i = 0; i < entries; ++i) Entry20Read(variants + i * uint32_t(sizeof(BodyVariant)), s);
  s.Commit();
  return header;
}
TARN_GUEST_FUNCTION(EntryArrayLoad);

}  // namespace tarn::objects
