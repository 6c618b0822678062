/*
 * Builds cue records and cue sets from stored registry entries and manages the references that
 * sets hold. A creation handler fetches the entry's block, allocates a zeroed record and passes it
 * to its reader, which consumes the fields strictly in stored order. A cue asks for its references
 * while it is read, whereas a set's members are counted later by the deferred SoundCueSetAddRefs.
 * ChannelSetRelease gives those references back, and GcMarkChannelSet keeps a set's links current
 * for the collector.
 */
#include "game/sound/cues/sound_cues.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/characters/sound_events.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/ref_counted16.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/sound_records.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// RegistryAcquireById's flags: the cue takes a reference, a set's member does not (the set's
// deferred call adds them).
constexpr uint32_t kCueAcquireReference = 2;
constexpr uint32_t kCueAcquireNoReference = 0;
constexpr core::RecordKinds kCueKinds{characters::kSoundEventKind, kSoundCueScriptKind, kSoundCueObjectKind};

// The heap lock covers just the allocation; logging and clearing happen outside it. The clearing
// matters because a link whose id is absent is never written by the readers and has to read as 0.
template <typename Record>
uint32_t ZeroedRecord(const char* handler, uint32_t entry) {
  uint32_t record = 0;
  {
    core::HeapLockScope lock;
    record = core::HeapNew(sizeof(Record));
  }
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: no room for the record of entry {}", handler, entry);
    return 0;
  }
  GuestRef<Record>(record) = Record{};
  return record;
}

// The registry is given the slot's guest address to fill. For kSoundCueNoId the slot keeps what it
// had, which is 0 in a new record.
void AcquireInto(uint32_t id, core::RecordKinds kinds, uint32_t flags, uint32_t slot) {
  if (id == kSoundCueNoId) return;
  core::RegistryAcquireByIdOfKind(id, kinds, flags, 0, slot);
}

void HeaderRead(SoundCueRecord& h, core::LoadStream& s) {
  h.one_shot = s.U8();
  h.cue_kind = s.U8();
  h.event = s.U8();
}

}  // namespace

uint32_t SoundCueScriptCreate(uint32_t entry, uint32_t) {
  // Fetching comes first: the reader works on the fetched block, and an entry without data then
  // costs no allocation.
  if (!characters::EntryBlockFetch(entry, "SoundCueScriptCreate")) return 0;
  const uint32_t cue = ZeroedRecord<SoundCueScript>("SoundCueScriptCreate", entry);
  if (cue == 0) return 0;
  SoundCueScript& c = GuestRef<SoundCueScript>(cue);
  c.header.cue_kind = kSoundCueKindScript;
  c.values[0] = kSoundCueZero;
  c.values[1] = kSoundCueZero;
  c.values[2] = kSoundCueDefaultValue;
  SoundCueScriptRead(cue);
  return cue;
}
TARN_GUEST_FUNCTION(SoundCueScriptCreate);

void SoundCueScriptRead(uint32_t cue) {
  // One stream over the whole read: an acquisition may read other blocks, never these cursors.
  core::LoadStream s = core::LoadStream::Open();
  HeaderRead(GuestRef<SoundCueScript>(cue).header, s);
  // The kind byte decides how the record is released: a stored kind other than the script cue's
  // would have the release read this cue's fields as another record's links.
  if (SoundCueRecord& h = GuestRef<SoundCueScript>(cue).header; h.cue_kind != kSoundCueKindScript) {
    ORVIX_LOG_WARN(core::CoreLog(), "SoundCueScriptRead: stored kind {} read as the script cue's {}", h.cue_kind,
                   kSoundCueKindScript);
    h.cue_kind = kSoundCueKindScript;
  }
  // The id is taken from the stream even when it is kSoundCueNoId, since the two request bytes
  // follow it.
  AcquireInto(s.Id(), objects::kSoundLevelSetKind, kCueAcquireReference, cue + uint32_t(offsetof(SoundCueScript, request)));
  SoundCueScript& c = GuestRef<SoundCueScript>(cue);
  c.request_a = s.U8();
  c.request_b = s.U8();
  for (be<float>& v : c.values) v = s.F32Be();
  s.Commit();
}
TARN_GUEST_FUNCTION(SoundCueScriptRead);

// The version and kind set here are more than defaults: SoundCueObjectRead relies on the version
// when the stored data carries none.
uint32_t SoundCueObjectAlloc() {
  const uint32_t cue = ZeroedRecord<SoundCueObject>("SoundCueObjectAlloc", 0);
  if (cue == 0) return 0;
  SoundCueObject& c = GuestRef<SoundCueObject>(cue);
  c.header.cue_kind = kSoundCueKindObject;
  c.version = kSoundCueObjectVersion;
  for (be<float>& v : c.overrides) v = kSoundCueZero;
  c.start_value = kSoundCueZero;
  return cue;
}

uint32_t SoundCueObjectCreate(uint32_t entry, uint32_t) {
  if (!characters::EntryBlockFetch(entry, "SoundCueObjectCreate")) return 0;
  const uint32_t cue = SoundCueObjectAlloc();
  if (cue == 0) return 0;
  SoundCueObjectRead(cue);
  return cue;
}
TARN_GUEST_FUNCTION(SoundCueObjectCreate);

void SoundCueObjectRead(uint32_t cue) {
  core::LoadStream s = core::LoadStream::Open();
  HeaderRead(GuestRef<SoundCueObject>(cue).header, s);
  AcquireInto(s.Id(), objects::kGameObjectLoadKind, kCueAcquireReference, cue + uint32_t(offsetof(SoundCueObject, object)));
  SoundCueObject& c = GuestRef<SoundCueObject>(cue);
  // The seven overrides are not stored together: 0 to 2 come before the mask byte, 3 to 5 after
  // it, and 6 after the version.
  for (uint32_t i = 0; i < 3; ++i) c.overrides[i] = s.F32Be();
  c.override_mask = s.U8();
  // Only kind 5 stores a parameters id and a version. The other cases leave the version already in
  // the record, and SoundCueObjectAlloc has set that to 2.
  switch (c.header.cue_kind) {
    case kSoundCueKindObjectOld:
      c.header.cue_kind = kSoundCueKindObject;
      for (uint32_t i = 3; i < 6; ++i) c.overrides[i] = s.F32Be();
      c.parameters = 0;
      break;
    case kSoundCueKindObject: {
      for (uint32_t i = 3; i < 6; ++i) c.overrides[i] = s.F32Be();
      AcquireInto(s.Id(), objects::kStreamRecord264Kind, kCueAcquireReference,
                  cue + uint32_t(offsetof(SoundCueObject, parameters)));
      SoundCueObject& again = GuestRef<SoundCueObject>(cue);
      again.version = s.U32Be();
      break;
    }
    // For other kinds nothing is read here; overrides 3 to 5 become zero and the stream stays just
    // after the mask byte.
    default:
      c.header.cue_kind = kSoundCueKindObject;
      for (uint32_t i = 3; i < 6; ++i) c.overrides[i] = kSoundCueZero;
      break;
  }
  SoundCueObject& r = GuestRef<SoundCueObject>(cue);
  // Version 0 has nothing more to read, version 1 adds overrides[6], and version 2 adds
  // start_value and start_byte as well. Fields that are not stored keep the values from the
  // allocation.
  if (r.version != 0) r.overrides[6] = s.F32Be();
  if (r.version >= 2) {
    r.start_value = s.F32Be();
    r.start_byte = s.U8();
  }
  // Whatever was stored, the record in memory now has the current layout, so it is stamped with
  // the current version.
  r.version = kSoundCueObjectVersion;
  s.Commit();
}
TARN_GUEST_FUNCTION(SoundCueObjectRead);

uint32_t SoundCueSetCreate(uint32_t entry, uint32_t) {
  if (!characters::EntryBlockFetch(entry, "SoundCueSetCreate")) return 0;
  const uint32_t set = ZeroedRecord<SoundCueSet>("SoundCueSetCreate", entry);
  if (set == 0) return 0;
  SoundCueSetRead(set);
  return set;
}
TARN_GUEST_FUNCTION(SoundCueSetCreate);

void SoundCueSetRead(uint32_t set) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t stored = s.U8();
  const uint32_t n = std::min(stored, kSoundCueSetMemberCount);
  if (stored > n) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundCueSetRead: {} members stored, {} kept", stored, n);
  }
  GuestRef<SoundCueSet>(set).member_count = uint8_t(n);
  // The member slots are still empty when this is posted. SoundCueSetAddRefs looks at them when it
  // runs, so it has to run after they are filled. An empty set posts nothing.
  if (n != 0) core::DeferredCallPostFor(kSoundCueSetKind, TARN_GUEST_ADDRESS(SoundCueSetAddRefs), n, set, 0, 0, 0);
  for (uint32_t i = 0; i < n; ++i) {
    // Member 3 lies at 12 + 4 * 3 = 24 bytes into the set.
    const uint32_t slot = set + uint32_t(offsetof(SoundCueSet, members)) + 4 * i;
    core::RegistryAcquireByIdOfKind(s.Id(), kCueKinds, kCueAcquireNoReference, 0, slot);
  }
  // With 13 stored and 10 kept, this reads ids 10 to 12 so that the stream ends past the whole
  // member list.
  for (uint32_t i = n; i < stored; ++i) s.Id();
  s.Commit();
}
TARN_GUEST_FUNCTION(SoundCueSetRead);

// Counts per slot, not per cue: a cue that stands in two slots gets two references, matching the
// one release per slot in ChannelSetRelease.
void SoundCueSetAddRefs(uint32_t set) {
  SoundCueSet& c = GuestRef<SoundCueSet>(set);
  for (uint32_t i = 0; i < std::min<uint32_t>(c.member_count, kSoundCueSetMemberCount); ++i) {
    if (const uint32_t member = c.members[i]; member != 0) {
      SoundCueRecord& m = GuestRef<SoundCueRecord>(member);
      m.count = uint16_t(m.count + 1);
    }
  }
}
TARN_GUEST_FUNCTION(SoundCueSetAddRefs);

void ChannelSetRelease(uint32_t set) {
  if (set == 0 || !core::RefCounted16Drop(set)) return;
  // The members and the attached block are read out of the set, so they are released before
  // RefCounted16End disposes of it.
  for (be<uint32_t>& member : GuestRef<SoundCueSet>(set).members) {
    if (member != 0) objects::RefCounted16ReleaseL(member);
    member = 0;
  }
  if (const uint32_t block = GuestRef<SoundCueSet>(set).attached_block; block != 0) core::HeapFreeLocked(block);
  core::RefCounted16End(set);
}
TARN_GUEST_FUNCTION(ChannelSetRelease);

void GcMarkChannelSet(uint32_t set) {
  // A set reached by several paths is handled on the first visit; relocating its fields a second
  // time would start from addresses already updated.
  if (!core::GcVisitObject(set)) return;
  SoundCueSet& c = GuestRef<SoundCueSet>(set);
  core::GcRelocateField(c.attached_block);
  for (be<uint32_t>& member : c.members) {
    // Values below the limit, such as the 0 of an empty slot, are not addresses and are neither
    // relocated nor marked.
    if (member < core::kGcPlainNumberLimit) continue;
    // The field is relocated first, and the mark then gets the address that this returns.
    objects::GcMarkLinkedRecord(core::GcRelocateField(member));
  }
}
TARN_GUEST_FUNCTION(GcMarkChannelSet);

void SoundCueHandlersRegister(uint32_t load_handlers) {
  core::ResourceHandlerRegister(load_handlers, kSoundCueScriptKind, TARN_GUEST_ADDRESS(SoundCueScriptCreate));
  core::ResourceHandlerRegister(load_handlers, kSoundCueObjectKind, TARN_GUEST_ADDRESS(SoundCueObjectCreate));
  core::ResourceHandlerRegister(load_handlers, kSoundCueSetKind, TARN_GUEST_ADDRESS(SoundCueSetCreate));
}

}  // namespace tarn::sound
