/*
 * Loads animation sequence parts, and the sequences that refer to them, from the object
 * directory's stream, and holds a part's clips only while the part's section mask meets the loaded
 * world. Loading makes the first decision; AnimSequenceRefresh later compares the world with the
 * part's active flag and acquires or releases the clips on a change. Each activation of a part
 * with steps also posts AnimSequenceComplete, which has the part's length totalled. A sequence
 * passes a refresh on to its parts, and ObjectLinkRead binds a holder to a set or a sequence.
 */
#include "game/objects/creation/anim_sequences.h"

#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_switch.h"
#include "game/characters/anim_part_services.h"
#include "game/characters/playback/clip_records.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/objects/anim_sets.h"
#include "game/objects/creation/track_set.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kAcquireAddReference = 2;
// Marks an absent id in the stream, and stands in for the node when a refresh posts its
// completion.
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kPartHeaderGap = 6;
// The clip id is not part of these four bytes; it comes from the stream's separate ids, which are
// checked on their own.
constexpr uint32_t kStepDataBytes = 4;  // repeat, step byte, next index, one skipped

// The animation holder that a game object's word at +32 points to.
struct AnimHolder {
  be<uint32_t> sequence;  // type 0x462
  be<uint32_t> set;       // type 0x44C
  uint8_t bytes8[68];
  uint8_t state[3];  // cleared when the holder is bound
};
static_assert(offsetof(AnimHolder, set) == 4 && offsetof(AnimHolder, state) == 76);

AnimSequencePart& Part(uint32_t part) { return GuestRef<AnimSequencePart>(part); }
AnimPartEntry& Step(uint32_t part, uint32_t i) { return GuestRef<AnimPartEntry>(AnimPartEntryAt(part, i)); }
// Gives the address of the step's clip word, not its value, because the registry is handed the
// place to put the clip.
uint32_t ClipSlot(uint32_t part, uint32_t i) {
  return AnimPartEntryAt(part, i) + uint32_t(offsetof(AnimPartEntry, resource));
}

// Whether a section of the part's mask is loaded.
bool PartMeetsWorld(uint32_t part) {
  // WorldSlotMaskCompute writes through a guest address, so the two result words have to live in a
  // guest stack frame.
  bridge::GuestStackFrame frame;
  auto loaded = frame.Local<std::array<be<uint32_t>, 2>>();
  app::WorldSlotMaskCompute(loaded.address(), 0);
  const std::array<be<uint32_t>, 2>& words = *loaded;
  // One common bit in either word is enough: a mask of {0x5, 0} meets loaded words {0x4, 0}. A
  // mask of zeros never meets, so such a part stays inactive.
  return ((Part(part).section_mask[0] & words[0]) | (Part(part).section_mask[1] & words[1])) != 0;
}

void AcquireClip(uint32_t part, uint32_t i, uint32_t context) {
  core::RegistryAcquireByIdOfKind(Step(part, i).clip_id, kTrackSetKind, kAcquireAddReference, context,
                                  ClipSlot(part, i));
}

// Opens node's block at the directory's cursors; false (logged) when it has none.
bool OpenNode(uint32_t node, const char* routine) {
  bridge::GuestStackFrame frame;
  // The fetch needs somewhere to write the length, but only its success matters here; the reads go
  // through the directory's stream.
  auto length = frame.Local<be<uint32_t>>();
  if (core::RegistryBlockFetch(*core::g_object_directory, node, length.address()) != 0) return true;
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: element {} has no block", routine, node);
  return false;
}

// Reads a 16-byte header (two bytes, the gap of 6, two mask words) and then 4 bytes per step, so 3
// steps take 28 bytes in all. Returns 0 on short data or a full heap.
uint32_t AnimSequencePartRead(core::LoadStream& s, uint32_t node, uint32_t context) {
  const uint8_t n = s.U8();
  const uint8_t header_byte = s.U8();
  s.Skip(kPartHeaderGap);
  const uint32_t mask0 = s.U32();
  const uint32_t mask1 = s.U32();
  // Both the step bytes and the ids are checked before anything is allocated, so the failures here
  // have no block to give back.
  if (!s.ok() || !s.Holds(n, kStepDataBytes, "a sequence part's steps")) return 0;
  if (s.ids_left() < n) {
    s.End("a sequence part with fewer clip ids than steps");
    return 0;
  }
  // The steps sit directly behind the part in one block. Zeroing matters for an inactive part: its
  // clip slots stay 0, which the release loop in AnimSequenceRefresh takes as nothing held.
  const uint32_t part = core::NewLockedZeroed(uint32_t(sizeof(AnimSequencePart)) + n * uint32_t(sizeof(AnimPartEntry)));
  if (part == 0) return 0;
  AnimSequencePart& p = Part(part);
  p.entry_count = n;
  p.next = header_byte;
  p.section_mask[0] = mask0;
  p.section_mask[1] = mask1;
  const bool active = PartMeetsWorld(part);
  if (active) {
    p.flags = kAnimPartActive;
    // Posted ahead of the loop that acquires the clips, with n equal to the number of acquisitions
    // that loop makes. The two must stay in step; a part without steps posts nothing.
    if (n > 0) core::DeferredCallPostFor(kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceComplete), n, part, node, 0, 0);
  }
  for (uint32_t i = 0; i < n; ++i) {
    AnimPartEntry& step = Step(part, i);
    step.clip_id = s.Id();
    step.repeat = s.U8();
    step.frames_per_second = s.U8();
    step.next_step = s.U8();
    s.Skip(1);
    // Only the acquisition depends on the world. Ids and bytes are read either way, so an inactive
    // part already knows its clip ids when a refresh activates it.
    if (active) AcquireClip(part, i, context);
  }
  return part;
}

}  // namespace

uint32_t AnimSequenceLoad(uint32_t node, uint32_t context) {
  if (!OpenNode(node, "AnimSequenceLoad")) return 0;
  core::LoadStream s = core::LoadStream::Open(*core::g_object_directory);
  const uint32_t part = AnimSequencePartRead(s, node, context);
  s.Commit();
  return part;
}
TARN_GUEST_FUNCTION(AnimSequenceLoad);

void AnimSequenceRefresh(uint32_t part, uint32_t context) {
  AnimSequencePart& p = Part(part);
  const bool active = PartMeetsWorld(part);
  // Without a change there is nothing to do, so repeated refreshes neither take second references
  // nor release clips still in use.
  if (active == ((p.flags & kAnimPartActive) != 0)) return;
  const uint32_t n = p.entry_count;
  if (active) {
    // The earlier length belonged to the clips of the last activation and is dropped before new
    // ones are requested.
    p.length = 0;
    if (n > 0) core::DeferredCallPostFor(kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceComplete), n, part, kNoId, 0, 0);
    for (uint32_t i = 0; i < n; ++i) {
      Step(part, i).resource = 0;
      AcquireClip(part, i, context);
    }
    p.flags = uint8_t(p.flags | kAnimPartActive);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // A reference to the slot, so that clearing it below changes the step itself. A slot left set
    // would be released again by a later deactivation.
    be<uint32_t>& clip = Step(part, i).resource;
    if (clip == 0) continue;
    characters::RefCounted16ReleaseM(clip);
    clip = 0;
  }
  p.flags = uint8_t(p.flags & ~kAnimPartActive);
}
TARN_GUEST_FUNCTION(AnimSequenceRefresh);

// The deferred call passes four words, of which only the part is needed.
void AnimSequenceComplete(uint32_t part, uint32_t, uint32_t, uint32_t) { characters::AnimChainTotalLength(part); }
TARN_GUEST_FUNCTION(AnimSequenceComplete);

uint32_t AnimSequenceSetLoad(uint32_t node, uint32_t) {
  if (!OpenNode(node, "AnimSequenceSetLoad")) return 0;
  core::LoadStream s = core::LoadStream::Open(*core::g_object_directory);
  const uint8_t n = s.U8();
  const uint8_t header_byte = s.U8();
  const uint16_t value = s.U16();
  if (!s.ok() || s.ids_left() < n) {
    if (s.ok()) s.End("a sequence with fewer part ids than parts");
    s.Commit();
    return 0;
  }
  // One 4-byte part slot per id follows the sequence, so 3 parts add 12 bytes. The slots start at
  // 0, and an absent id leaves its slot that way.
  const uint32_t seq = core::NewLockedZeroed(uint32_t(sizeof(AnimSequence)) + 4 * n);
  if (seq == 0) return 0;
  AnimSequence& q = GuestRef<AnimSequence>(seq);
  q.base_index = value;
  q.part_count = n;
  q.default_part = header_byte;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = s.Id();
    // An absent id still uses up its position: ids {A, none, B} fill slots 0 and 2, so later parts
    // keep their index.
    if (id == kNoId) continue;
    core::RegistryAcquireByIdOfKind(id, kAnimSequencePartType, kAcquireAddReference, seq, AnimSequencePartSlot(seq, i));
  }
  s.Commit();
  return seq;
}
TARN_GUEST_FUNCTION(AnimSequenceSetLoad);

void AnimSequenceSetRefresh(uint32_t seq, uint32_t) {
  for (uint32_t i = 0; i < GuestRef<AnimSequence>(seq).part_count; ++i) {
    const uint32_t part = GuestRef<be<uint32_t>>(AnimSequencePartSlot(seq, i));
    // The sequence is passed as the context, as it was when its parts were acquired. Empty slots
    // are skipped, since AnimSequenceRefresh reads the part without a check.
    if (part != 0) AnimSequenceRefresh(part, seq);
  }
}
TARN_GUEST_FUNCTION(AnimSequenceSetRefresh);

void ObjectLinkRead(uint32_t holder, uint32_t) {
  core::LoadStream s = core::LoadStream::Open(*core::g_object_directory);
  const uint32_t id = s.Id();
  s.Commit();
  AnimHolder& h = GuestRef<AnimHolder>(holder);
  if (id != kNoId) {
    const uint32_t dir = *core::g_object_directory;
    const int32_t element = core::DirectoryFindId(dir, id);
    const core::IdRegistryEntry* entry = element < 0 ? nullptr : core::DirectoryEntry(dir, uint32_t(element));
    // An id the directory does not know gets type 0, which matches neither kind below, so nothing
    // is acquired for it.
    const uint16_t type = entry == nullptr ? 0 : uint16_t(entry->type);
    const uint32_t registry = *core::g_resource_registry;
    const uint32_t field = type == kAnimSetType        ? holder + uint32_t(offsetof(AnimHolder, set))
                           : type == kAnimSequenceType ? holder + uint32_t(offsetof(AnimHolder, sequence))
                                                       : 0;
    // The element's type decides which of the holder's two words is filled; the other is left as
    // it was.
    if (field != 0) core::RegistryAcquireById(registry, id, kAcquireAddReference, 0, field);
  }
  // Cleared whether or not a link was found, so a holder without an id also starts from zero
  // state.
  h.state[0] = h.state[1] = h.state[2] = 0;
}

}  // namespace tarn::objects
