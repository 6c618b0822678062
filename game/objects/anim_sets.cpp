/*
 * Creates, loads, extends, marks and releases animation sets, which hold counted references to
 * sequences, which in turn hold parts with their resources. Loading creates a set, reads its
 * header from the stream and has the registry fill the slots. Release and garbage-collector
 * marking both walk down the same levels, from set to sequence to part to resource. A counted slot
 * may be 0, so each walk tests a slot before it follows it.
 */
#include "game/objects/anim_sets.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/anim_part_services.h"
#include "game/characters/playback/anim_segment_gc.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/link_record.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

// RegistryAcquireById: one more reference on the acquired object.
constexpr uint32_t kAcquireAddReference = 2;

AnimSet& Set(uint32_t set) { return GuestRef<AnimSet>(set); }
be<uint32_t>& Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

// The address of slot i, not its content; slots are 4 bytes apart, so slot 3 lies 12 bytes past
// the first.
uint32_t SetSlot(uint32_t set, uint32_t i) {
  return set + uint32_t(offsetof(AnimSet, sequences)) + 4 * i;
}

// The slots a set's count names, never past the sixteen it has.
uint32_t UsedSlots(uint32_t set) { return std::min<uint32_t>(Set(set).sequence_count, kAnimSetSlots); }

// A part whose last reference went: unregistered, its resources released, freed.
void AnimPartEnd(uint32_t part) {
  // The order matters: the part leaves the directory first, its entries are read while its memory
  // is still valid, and the free comes last.
  core::RegistryReleaseById(*core::g_object_directory, part);
  for (uint32_t j = 0; j < GuestRef<AnimSequencePart>(part).entry_count; ++j) {
    const uint32_t resource = GuestRef<AnimPartEntry>(AnimPartEntryAt(part, j)).resource;
    if (resource != 0) characters::RefCounted16ReleaseM(resource);
  }
  core::HeapFreeLocked(part);
}

void GcMarkAnimPart(uint32_t part) {
  // A false answer ends the walk here, so the entries are not gone through.
  if (!core::GcVisitObject(part)) return;
  for (uint32_t j = 0; j < GuestRef<AnimSequencePart>(part).entry_count; ++j) {
    be<uint32_t>& resource = GuestRef<AnimPartEntry>(AnimPartEntryAt(part, j)).resource;
    // Values below the limit, 0 among them, are plain numbers and not addresses. The field is
    // relocated first, and the mark goes to the address that gives.
    if (resource >= core::kGcPlainNumberLimit) characters::AnimSegmentGcMark(core::GcRelocateField(resource));
  }
}

}  // namespace

uint32_t AnimSetCreate() {
  const uint32_t set = core::NewLockedZeroed(sizeof(AnimSet));
  if (set == 0) return 0;
  // The block comes zeroed, which already means no sequences and empty slots; only this field has
  // an empty value that must be written.
  Set(set).value = kAnimSetNoValue;
  return set;
}

uint32_t AnimSetLoad(uint32_t node, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    // The fetch serves as a test that the element has a block; its length is not used, and the
    // stream is opened from the directory afterwards.
    if (core::RegistryBlockFetch(dir, node, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "AnimSetLoad: element {} has no block", node);
      return 0;
    }
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint32_t set = AnimSetRead(s);
  s.Commit();
  return set;
}
TARN_GUEST_FUNCTION(AnimSetLoad);

// The layout is a count byte, a 16-bit value, one skipped byte and then as many ids as the count
// says.
uint32_t AnimSetRead(core::LoadStream& s) {
  const uint8_t n = s.U8();
  const uint16_t value = s.U16();
  s.Skip(1);
  const uint32_t set = AnimSetCreate();
  if (set == 0) return 0;
  const uint32_t kept = std::min<uint32_t>(n, kAnimSetSlots);
  if (n > kAnimSetSlots) {
    ORVIX_LOG_WARN(core::CoreLog(), "AnimSetRead: {} sequences listed; the {} past {} are skipped", n,
                   n - kAnimSetSlots, kAnimSetSlots);
  }
  Set(set).value = value;
  Set(set).sequence_count = uint8_t(kept);
  // Runs to n and not to kept, so that surplus ids are still taken from the stream and what
  // follows is read from the right place. With 18 listed, ids 16 and 17 are read and dropped. An
  // empty id leaves its slot 0 but still counted.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = s.Id();
    if (i >= kept || id == kAnimEmptyId) continue;
    core::RegistryAcquireByIdOfKind(id, kAnimSequenceType, kAcquireAddReference, set, SetSlot(set, i));
  }
  return set;
}

void AnimSetRefresh(uint32_t set) {
  const uint32_t n = UsedSlots(set);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t seq = Word(SetSlot(set, i));
    if (seq != 0) AnimSequenceSetRefresh(seq, set);
  }
}
TARN_GUEST_FUNCTION(AnimSetRefresh);

// Answers 1 only when the sequence was added. The duplicate test comes before the full test, so a
// sequence already in a full set gives 0 without an error in the log.
uint32_t AnimSetAddSequence(uint32_t set, uint32_t seq) {
  const uint32_t n = UsedSlots(set);
  for (uint32_t i = 0; i < n; ++i) {
    if (Word(SetSlot(set, i)) == seq) return 0;
  }
  if (n == kAnimSetSlots) {
    ORVIX_LOG_ERROR(core::CoreLog(), "AnimSetAddSequence: set {:#x} holds {} sequences; {:#x} is not added", set,
                    kAnimSetSlots, seq);
    return 0;
  }
  Word(SetSlot(set, n)) = seq;
  // The slot owns this reference; RefCounted16ReleaseN gives it back when the set ends.
  core::RefCounted16Add(seq);
  Set(set).sequence_count = uint8_t(n + 1);
  return 1;
}

void GcMarkAnimSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  for (uint32_t i = 0; i < UsedSlots(set); ++i) {
    be<uint32_t>& slot = Word(SetSlot(set, i));
    if (slot >= core::kGcPlainNumberLimit) GcMarkAnimSequence(core::GcRelocateField(slot));
  }
}

// Only the drop of the last reference goes on to release the sequences, and the set itself ends
// after its slots have been read.
void RefCounted16ReleaseN(uint32_t set) {
  if (!core::RefCounted16Drop(set)) return;
  for (uint32_t i = 0; i < UsedSlots(set); ++i) {
    const uint32_t seq = Word(SetSlot(set, i));
    if (seq != 0) RefCounted16ReleaseF(seq);
  }
  core::RefCounted16End(set);
}

void RefCounted16ReleaseF(uint32_t seq) {
  if (!core::RefCounted16Drop(seq)) {
    // Others still hold the sequence, so it is refreshed with no set instead of being taken apart.
    AnimSequenceSetRefresh(seq, 0);
    return;
  }
  for (uint32_t i = 0; i < GuestRef<AnimSequence>(seq).part_count; ++i) {
    const uint32_t part = Word(AnimSequencePartSlot(seq, i));
    // Parts carry their own counts: one that is still referenced elsewhere outlives this sequence.
    if (part != 0 && core::RefCounted16Drop(part)) AnimPartEnd(part);
  }
  core::RefCounted16End(seq);
}

// Adds the reference for the object named in a loaded link record; a record that names none is
// left alone.
void AnimSequenceAddRefOnLoad(uint32_t rec) {
  const uint32_t named = GuestRef<StreamLinkRecord>(rec).fourth;
  if (named != 0) core::RefCounted16Add(named);
}
TARN_GUEST_FUNCTION(AnimSequenceAddRefOnLoad);

void GcMarkAnimSequence(uint32_t seq) {
  if (!core::GcVisitObject(seq)) return;
  for (uint32_t i = 0; i < GuestRef<AnimSequence>(seq).part_count; ++i) {
    be<uint32_t>& slot = Word(AnimSequencePartSlot(seq, i));
    // The slot is updated in place before the part is marked, so the sequence and the walk below
    // use the same address.
    if (slot >= core::kGcPlainNumberLimit) GcMarkAnimPart(core::GcRelocateField(slot));
  }
}

}  // namespace tarn::objects
