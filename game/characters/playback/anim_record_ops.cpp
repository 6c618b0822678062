/*
 * Creates, copies and resets whole animation records and sets their two counted references, the
 * bank and the bank set. Creation writes the start values into a new block. Copy goes through the
 * setters so that the reference counts stay right, then replaces the node links with blocks of its
 * own. Reset keeps both banks, because it picks the clip to restart from them. All three share the
 * clearing of the request fields, and the order of the setter calls decides whether a bank
 * survives.
 */
#include "game/characters/playback/anim_record_ops.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/character_ids.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/clip_start.h"
#include "game/characters/playback/node_links.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/byte_array.h"
#include "game/natives/compact_array.h"
#include "game/natives/range_table_lookup.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// Taking a counted reference: the first field's 16-bit count, wrapping.
void AddReference(uint32_t counted) {
  orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(counted);
  count = uint16_t(count + 1);
}

constexpr uint32_t kElement24 = 24;
constexpr uint32_t kElement32 = 32;
// Creation clears the root blend mode, the copied setting and the state bit.
constexpr uint8_t kCreationKeptFlags = 0x27;
constexpr uint8_t kCopiedFromSource = kAnimRootBlendMode | kAnimCopiedSetting;

void ClearPose(AnimRecord& r) {
  r.measure = kAnimK0;
  for (math::Vec3* v : {&r.position, &r.row1, &r.row2, &r.root_velocity, &r.root_rotation_rate}) {
    v->x = kAnimK0;
    v->y = kAnimK0;
    v->z = kAnimK0;
  }
}

// The fields that creation, copy and reset all set alike.
void ClearRequests(AnimRecord& r) {
  r.orientation_head = kAnimNoIndex;
  r.orientation_tail = kAnimNoIndex;
  r.first_queued_event = kAnimNoIndex;
  r.last_queued_event = kAnimNoIndex;
  r.update_period = kAnimRecordDefaultA;
  r.update_rate = kAnimRecordDefaultB;
  r.update_clock = kAnimK0;
}

// Writes over the lists and the snapshot without releasing anything, so it suits a newly allocated
// record; a record already in use goes through AnimPlaybackClear instead. With capacity 0 the
// lists start without storage.
void PlaybackRecordInit(uint32_t record) {
  AnimPlaybackRecord& p = GuestRef<AnimRecord>(record).playback;
  p.entry_slot = kNoEntrySlot;
  const uint32_t base = AnimRecordPlayback(record);
  CompactArrayInit24(base + uint32_t(offsetof(AnimPlaybackRecord, node_states)), 0);
  core::ByteArrayInit(base + uint32_t(offsetof(AnimPlaybackRecord, link_params)), 0);
  CompactArrayInit32(base + uint32_t(offsetof(AnimPlaybackRecord, leaf_states)), 0);
  p.pose_snapshot = 0;
  natives::CompactArrayInit16(base + uint32_t(offsetof(AnimPlaybackRecord, items)), 0);
}

void CopyNodeLinks(uint32_t destination, uint32_t source) {
  const AnimRecord& s = GuestRef<AnimRecord>(source);
  // With no table in the source, the destination stays as the caller's AnimNodeLinksFree left it.
  if (s.override_flags == 0) return;
  const uint32_t block = core::NewLocked(uint32_t(sizeof(AnimNodeLinks)));
  if (block == 0) return;  // logged by the heap; the destination keeps no links
  AnimRecord& d = GuestRef<AnimRecord>(destination);
  d.override_targets = block + uint32_t(offsetof(AnimNodeLinks, targets));
  d.override_flags = block + uint32_t(offsetof(AnimNodeLinks, table));
  d.override_modes = block + uint32_t(offsetof(AnimNodeLinks, modes));
  AnimNodeLinks& to = GuestRef<AnimNodeLinks>(block);
  // The source's three references point into one block, found through its targets.
  const AnimNodeLinks& from = GuestRef<AnimNodeLinks>(s.override_targets);
  for (uint32_t k = 0; k < kNodeLinkSlots; ++k) {
    uint32_t target = 0;
    // The matrix is duplicated, so the two records do not share targets. An empty source slot or a
    // failed allocation leaves 0 in the slot, while its mode is still copied.
    if (from.targets[k] != 0) {
      {
        core::HeapLockScope lock;
        target = core::HeapNew(kNodeLinkTargetSize);
      }
      if (target != 0) GuestRef<math::Matrix44>(target) = GuestRef<math::Matrix44>(from.targets[k]);
    }
    to.targets[k] = target;
    to.modes[k] = from.modes[k];
  }
  std::copy(std::begin(from.table), std::end(from.table), std::begin(to.table));
}

// The clip that a reset restarts: the bank's default, else the bank set's, else none.
uint16_t DefaultClipId(const AnimRecord& r) {
  if (r.bank != 0) {
    const objects::AnimSequence& b = GuestRef<objects::AnimSequence>(r.bank);
    // The bank's default is an offset from its first clip id: base_index 100 and default_part 3
    // give clip 103. The bank wins when both references are set.
    return uint16_t(b.base_index + b.default_part);
  }
  if (r.bank_set != 0) return GuestRef<objects::AnimSet>(r.bank_set).value;
  return kNoClipId;
}

bool ClipStartable(uint32_t clip) {
  if (clip == 0) return false;
  const AnimChain& c = GuestRef<AnimChain>(clip);
  // Only the first entry is tested, since playback begins there; a later entry without a clip does
  // not prevent the start.
  return c.entry_count != 0 && GuestRef<AnimChainEntry>(AnimChainEntryAt(clip, 0)).resource != 0;
}

}  // namespace

void CompactArrayInit24(uint32_t list, uint8_t capacity) { natives::CompactArrayInitSized(list, capacity, kElement24); }
void CompactArrayInit32(uint32_t list, uint8_t capacity) { natives::CompactArrayInitSized(list, capacity, kElement32); }

uint32_t AnimRecordCreate() {
  uint32_t record = 0;
  {
    core::HeapLockScope lock;
    record = core::HeapNew(uint32_t(sizeof(AnimRecord)));
  }
  if (record == 0) return 0;
  AnimRecord& r = GuestRef<AnimRecord>(record);
  // The setters release any non-zero reference they find, so both fields must be 0 before the
  // first bank or set is assigned.
  r.bank = 0;
  r.bank_set = 0;
  r.override_flags = 0;
  r.override_targets = 0;
  r.override_modes = 0;
  r.id = 0;
  r.state_flags = 0;
  r.motion_mode = 0;
  r.event_flags = 0;
  r.state79 = 0;
  r.state80 = 0;
  r.unknown81 = 0;
  r.last_update_tick = 0;
  r.rate = kAnimK1;
  ClearPose(r);
  r.pending_time = kAnimK0;
  ClearRequests(r);
  r.update_distance = kAnimK1;
  r.skeleton_flags = uint8_t(r.skeleton_flags & kCreationKeptFlags);
  PlaybackRecordInit(record);
  return record;
}

void AnimRecordSetBank(uint32_t record, uint32_t bank) {
  AnimRecord& r = GuestRef<AnimRecord>(record);
  // Without this test, setting the bank that is already held would release it before taking it
  // again, and a count of 1 would drop to 0 in between.
  if (r.bank == bank) return;
  if (r.bank != 0) objects::RefCounted16ReleaseF(r.bank);
  r.bank = bank;
  if (bank != 0) AddReference(bank);
}

void AnimRecordSetBankSet(uint32_t record, uint32_t set) {
  AnimRecord& r = GuestRef<AnimRecord>(record);
  // Only a changed set drops the bank: the copy sets the bank first, and a source without a set
  // would otherwise never hand its bank on.
  if (r.bank_set == set) return;
  if (r.bank_set != 0) objects::RefCounted16ReleaseN(r.bank_set);
  r.bank_set = set;
  if (set != 0) AddReference(set);
  // Changing the set to 0 also drops the bank. A caller that wants a record to hold both has to
  // assign the set first and the bank after it.
  if (r.bank != 0) {
    objects::RefCounted16ReleaseF(r.bank);
    r.bank = 0;
  }
}

void AnimRecordCopy(uint32_t destination, uint32_t source) {
  {
    const AnimRecord& s = GuestRef<AnimRecord>(source);
    const uint32_t bank = s.bank;
    const uint32_t set = s.bank_set;
    // The bank first: a changed bank set then drops it, so a source with a bank and no bank set
    // leaves a destination that had a bank set with neither.
    AnimRecordSetBank(destination, bank);
    AnimRecordSetBankSet(destination, set);
  }
  AnimRecord& d = GuestRef<AnimRecord>(destination);
  const AnimRecord& s = GuestRef<AnimRecord>(source);
  d.state_flags = s.state_flags;
  d.motion_mode = s.motion_mode;
  // Bits 0xD0 come from the source, bit 0x08 is cleared and the rest stay: destination 0x2F and
  // source 0x58 give 0x27 | 0x50 = 0x77.
  d.skeleton_flags = uint8_t((d.skeleton_flags & ~(kCopiedFromSource | kAnimStateBit)) |
                             (s.skeleton_flags & kCopiedFromSource));
  d.event_flags = 0;
  d.state79 = 0;
  d.state80 = 0;
  // The old links go first, because CopyNodeLinks overwrites the three references without freeing
  // what they point to. Source and destination must be different records, or the links would be
  // gone before they are read.
  AnimNodeLinksFree(destination);
  CopyNodeLinks(destination, source);
  ClearRequests(GuestRef<AnimRecord>(destination));
}

void AnimRecordReset(uint32_t record, uint32_t object) {
  {
    AnimRecord& r = GuestRef<AnimRecord>(record);
    r.state_flags = 0;
    r.motion_mode = 0;
    r.rate = kAnimK1;
    ClearPose(r);
  }
  AnimNodeLinksFree(record);
  {
    AnimRecord& r = GuestRef<AnimRecord>(record);
    r.event_flags = 0;
    r.state80 = 0;
    ClearRequests(r);
  }
  // The old playback is cleared before the default clip starts; in the other order the clearing
  // would wipe out the new clip.
  AnimPlaybackClear(AnimRecordPlayback(record));
  // The binding lives in this guest stack frame, so its address is good only until the function
  // returns.
  bridge::GuestStackFrame frame;
  const uint32_t binding = frame.Local<AnimBinding>().address();
  AnimBindingFill(binding, object, 1);
  const uint16_t clip_id = DefaultClipId(GuestRef<AnimRecord>(record));
  // A record with neither bank nor set passes kNoClipId to the lookup. A lookup result of 0 or a
  // clip without a first resource starts nothing, and the rest of the reset still runs.
  if (ClipStartable(natives::RangeTableLookup(record, clip_id))) AnimPlayClip(record, clip_id, kAnimK0);
  AnimBindPoseReset(binding);
  AnimModelNodesReset(binding);
  ObjectIdListUnregister(record);
  AnimRecord& r = GuestRef<AnimRecord>(record);
  // Set after the clip start, so nothing stored there by the calls above survives. Steps collected
  // by the throttle are dropped, and its next check counts from tick 0: at tick 40 it sees 40
  // elapsed ticks.
  r.pending_time = kAnimK0;
  r.last_update_tick = 0;
  r.skeleton_flags = uint8_t(r.skeleton_flags & ~kAnimStateBit);
}

TARN_GUEST_FUNCTION(AnimRecordCreate);
TARN_GUEST_FUNCTION(AnimRecordCopy);
TARN_GUEST_FUNCTION(AnimRecordReset);
TARN_GUEST_FUNCTION(AnimRecordSetBank);
TARN_GUEST_FUNCTION(AnimRecordSetBankSet);
TARN_GUEST_FUNCTION(CompactArrayInit24);
TARN_GUEST_FUNCTION(CompactArrayInit32);

}  // namespace tarn::characters
