/*
 * Keeps a flat copy of a pose frame in heap memory so that a later frame can be filled from it.
 * Ensure makes the record on first use and publishes it in the playback record only after Init has
 * sized and cleared its arrays, so store and load expect a snapshot that Init has accepted. Both
 * copies go through one count check, which holds them inside the pose frame's fixed arrays
 * whatever the guest memory says. An absent array is a null address and is skipped by the copy and
 * clear helpers alike.
 */
#include "game/characters/playback/pose_snapshot.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// AnimPoseSnapshot::arrays and counts, in this order; the further array is never made.
enum SnapshotArray : uint32_t { kBones, kFurther, kWeightGroups, kAttachments, kParts };

// Room of each array in a pose frame: counts of guest memory are never believed past it.
inline constexpr uint32_t kFrameRoom[kPoseSnapshotArrays] = {kPoseBoneCount, 0, kPoseWeightGroupCount,
                                                             kPoseAttachmentCount, kPosePartCount};
// Same order as SnapshotArray. ArrayNew sizes the allocation from this table while the copies use
// sizeof of the frame's element type, so the two must agree or a copy would run past its array.
inline constexpr uint32_t kElementSize[kPoseSnapshotArrays] = {sizeof(BoneSample), sizeof(PartSample),
                                                               sizeof(WeightGroupSample), sizeof(AttachmentSample),
                                                               sizeof(PartSample)};

// Elements of array a that a store or load copies: the snapshot's count taken as a signed number,
// within the frame's room, none without the array.
uint32_t CopiedCount(const AnimPoseSnapshot& s, uint32_t a) {
  if (s.arrays[a] == 0) return 0;
  // A count of 0xFFFFFFFF reads as -1 and copies nothing, where an unsigned reading would have
  // been cut to the full room and copied that many elements.
  const int32_t n = int32_t(uint32_t(s.counts[a]));
  return n <= 0 ? 0u : std::min<uint32_t>(uint32_t(n), kFrameRoom[a]);
}

// Spans the raw count without the room check of CopiedCount; that holds because ArrayClear runs
// right after Init has limited the count and allocated exactly that many elements.
template <typename T>
std::span<T> Elements(const AnimPoseSnapshot& s, uint32_t a) {
  if (s.arrays[a] == 0) return {};
  return std::span<T>(&GuestRef<T>(s.arrays[a]), s.counts[a]);
}

// The element records of the frame and of the snapshot are the same, copied whole.
template <typename T>
void StoreElements(const AnimPoseSnapshot& s, uint32_t a, const T* from) {
  const uint32_t n = CopiedCount(s, a);
  if (n != 0) std::memcpy(static_cast<void*>(&GuestRef<T>(s.arrays[a])), from, size_t(n) * sizeof(T));
}
template <typename T>
void LoadElements(const AnimPoseSnapshot& s, uint32_t a, T* to) {
  const uint32_t n = CopiedCount(s, a);
  if (n != 0) std::memcpy(static_cast<void*>(to), &GuestRef<T>(s.arrays[a]), size_t(n) * sizeof(T));
}

// Init passes a count above 0 and already within the frame's room, so the product stays small. A
// result of 0 means the heap had no room.
uint32_t ArrayNew(uint32_t a, uint32_t count) {
  const uint32_t bytes = count * kElementSize[a];
  if (a == kBones) return core::NewLocked(bytes);
  core::HeapLockScope lock;
  return core::HeapNew(bytes);
}

// Expects each address to be either 0 or a live allocation. Zeroing address and count together
// lets a second call, or a copy after a failed Init, find nothing to do.
void ArraysFree(AnimPoseSnapshot& s) {
  core::HeapLockScope lock;
  for (uint32_t a = 0; a < kPoseSnapshotArrays; ++a) {
    if (s.arrays[a] != 0) core::HeapFree(s.arrays[a]);
    s.arrays[a] = 0;
    s.counts[a] = 0;
  }
}

// Elements as the cleared pose frame has them: no flags, part weights the unit.
void ArrayClear(AnimPoseSnapshot& s, uint32_t a) {
  switch (a) {
    case kBones:
      // Just the flags are written; the sample values behind them keep whatever the heap memory
      // held, so a reader must test the flag first.
      for (BoneSample& e : Elements<BoneSample>(s, a)) e.has_translation = e.has_rotation = e.has_scale = e.unused3 = 0;
      break;
    case kWeightGroups:
      for (WeightGroupSample& e : Elements<WeightGroupSample>(s, a)) e.count = 0;
      break;
    case kAttachments:
      for (AttachmentSample& e : Elements<AttachmentSample>(s, a)) e.switched_on = e.has_translation = e.has_rotation = e.has_scale = 0;
      break;
    case kParts:
      for (PartSample& e : Elements<PartSample>(s, a)) {
        e.weight = kPoseUnit;
        e.transform_sampled = e.has_translation = e.has_rotation = e.has_scale = 0;
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool AnimPoseSnapshotInit(uint32_t snapshot, uint32_t work) {
  AnimPoseSnapshot& s = GuestRef<AnimPoseSnapshot>(snapshot);
  const AnimPassWork& w = GuestRef<AnimPassWork>(work);
  s.valid = 0;
  std::memset(s.header, 0, sizeof(s.header));
  s.root.has_translation = 0;
  s.root.has_rotation = 0;
  std::memset(s.cleared40, 0, sizeof(s.cleared40));
  const uint32_t counts[kPoseSnapshotArrays] = {w.layout_counts[kLayoutNodeCount], 0, w.layout_counts[kLayoutModelCount2],
                                                w.layout_counts[kLayoutAttachmentCount], w.layout_counts[kLayoutModelCount3]};
  // All addresses are zeroed before the first allocation: if a later one fails, ArraysFree walks
  // the whole table and would otherwise free leftover heap contents as addresses.
  for (uint32_t a = 0; a < kPoseSnapshotArrays; ++a) {
    s.arrays[a] = 0;
    s.counts[a] = std::min(counts[a], kFrameRoom[a]);
  }
  for (uint32_t a = 0; a < kPoseSnapshotArrays; ++a) {
    if (s.counts[a] == 0) continue;
    s.arrays[a] = ArrayNew(a, s.counts[a]);
    if (s.arrays[a] == 0) {
      ArraysFree(s);
      return false;
    }
    ArrayClear(s, a);
  }
  return true;
}
TARN_GUEST_FUNCTION(AnimPoseSnapshotInit);

uint32_t AnimPoseSnapshotEnsure(uint32_t playback_record, uint32_t work) {
  AnimPlaybackRecord& p = GuestRef<AnimPlaybackRecord>(playback_record);
  // An existing snapshot is returned as it is. Its arrays are not resized, even if the work
  // record's layout counts now differ.
  if (p.pose_snapshot != 0) return p.pose_snapshot;
  uint32_t snapshot;
  {
    core::HeapLockScope lock;
    snapshot = core::HeapNew(uint32_t(sizeof(AnimPoseSnapshot)));
  }
  if (snapshot == 0) return 0;
  if (!AnimPoseSnapshotInit(snapshot, work)) {
    core::HeapLockScope lock;
    core::HeapFree(snapshot);
    return 0;
  }
  // Set last, so a failed attempt leaves the field 0 and the next call tries again.
  p.pose_snapshot = snapshot;
  return snapshot;
}
TARN_GUEST_FUNCTION(AnimPoseSnapshotEnsure);

void AnimPoseSnapshotStore(uint32_t snapshot, uint32_t frame) {
  AnimPoseSnapshot& s = GuestRef<AnimPoseSnapshot>(snapshot);
  const PoseFrame& f = GuestRef<PoseFrame>(frame);
  s.header[0] = f.clip_byte;
  s.header[1] = f.part_transform;
  s.header[2] = f.part_weight;
  s.header[3] = f.weight_group;
  s.root = f.root;
  // The frame may hold more elements than the snapshot has room for; those beyond the count are
  // dropped. The valid field is touched by neither store nor load.
  StoreElements(s, kBones, f.bones);
  StoreElements(s, kWeightGroups, f.weight_groups);
  StoreElements(s, kAttachments, f.attachments);
  StoreElements(s, kParts, f.parts);
}
TARN_GUEST_FUNCTION(AnimPoseSnapshotStore);

void AnimPoseSnapshotLoad(uint32_t snapshot, uint32_t frame) {
  const AnimPoseSnapshot& s = GuestRef<AnimPoseSnapshot>(snapshot);
  PoseFrame& f = GuestRef<PoseFrame>(frame);
  f.clip_byte = s.header[0];
  f.part_transform = s.header[1];
  f.part_weight = s.header[2];
  f.weight_group = s.header[3];
  f.root = s.root;
  LoadElements(s, kBones, f.bones);
  LoadElements(s, kWeightGroups, f.weight_groups);
  LoadElements(s, kAttachments, f.attachments);
  LoadElements(s, kParts, f.parts);
  // The store saves no events, so any still counted in this frame belong to its earlier contents
  // and must not pass as the loaded pose's.
  f.event_count = 0;
}
TARN_GUEST_FUNCTION(AnimPoseSnapshotLoad);

}  // namespace tarn::characters
