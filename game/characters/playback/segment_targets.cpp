/*
 * Resolves the ids stored in a segment's tracks to indices in the tables of one object.
 * AnimSegmentBindTargets collects those tables once through TargetsOf, then BindTrack chooses a
 * search by the track's kind for each track that has a cursor. TargetIndex turns misses and
 * indices too large for the pose frame into kTrackNotBound. For the two weight kinds the channels
 * inside the track receive targets as well.
 */
#include "game/characters/playback/segment_targets.h"

#include "bridge/guest_function.h"
#include <algorithm>

#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/mesh_part_index.h"
#include "game/objects/game_object.h"
#include "game/render/effects/parts_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/types/vertex_stream_set.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

using Bits = objects::ObjectTypeBits;

// The 8-bit result of a search that finds nothing.
constexpr uint32_t kSearchMiss = 0xFF;

// What the object offers the binding; 0 for each table it lacks.
struct Targets {
  uint32_t render = 0;
  // Reached through render, as node_table is reached through mesh_set. A nonzero node_table
  // therefore implies that the other two are nonzero.
  uint32_t mesh_set = 0;
  uint32_t node_table = 0;
  uint32_t parts_object = 0;
};

Targets TargetsOf(uint32_t object) {
  Targets t;
  if (object == 0) return t;
  // The two type bits are tested separately, so an object can offer the render chain, a parts
  // object, both or neither. Each reference is checked before it is followed, and the rest of the
  // chain stays 0 where it breaks off.
  if (render::FlagsTest(object, Bits::kRenderObject) != 0) {
    t.render = GuestRef<objects::GameObject>(object).render;
    if (t.render != 0) t.mesh_set = GuestRef<render::RenderObject>(t.render).mesh_set;
    if (t.mesh_set != 0) t.node_table = GuestRef<render::MeshSet>(t.mesh_set).node_table;
  }
  if (render::FlagsTest(object, Bits::kPartsObject) != 0) {
    const uint32_t ext = GuestRef<objects::GameObject>(object).ext;
    if (ext != 0) t.parts_object = GuestRef<objects::ObjectExtension>(ext).parts;
  }
  return t;
}

// A found index becomes the target unless it lies past the frame's array of its kind.
uint8_t TargetIndex(uint32_t found, uint32_t miss, uint32_t frame_entries) {
  // The range test works on the 32-bit value, before it is narrowed to a byte. With 10 frame
  // entries, index 9 is kept and index 10 becomes kTrackNotBound.
  return found == miss || found >= frame_entries ? kTrackNotBound : uint8_t(found);
}

uint32_t NodeRecordSearch(uint32_t node_table, uint32_t id) {
  const render::NodeTable& t = GuestRef<render::NodeTable>(node_table);
  if (t.items == 0) return kNodeRecordNotFound;
  // The miss value is also a possible index, so the search does not stop there: a match in item 9
  // returns 9.
  for (uint32_t i = 0; i < t.item_count; ++i) {
    if (GuestRef<render::NodeItem>(t.items + uint32_t(sizeof(render::NodeItem)) * i).id == id) return i;
  }
  return kNodeRecordNotFound;
}

// Returns the first part with the id, so of two parts sharing an id the later one is never bound.
uint32_t ObjectPartSearch(uint32_t parts_object, uint32_t id) {
  const uint32_t count = GuestRef<render::PartsObject>(parts_object).part_count;
  for (uint32_t i = 0; i < count; ++i) {
    if (GuestRef<render::PartRecord>(render::PartsObjectPart(parts_object, i)).id == id) return i;
  }
  return kSearchMiss;
}

// The position of id in the parameter list of the mesh part (its resource's tagged streams).
uint32_t PartParameterSearch(uint32_t mesh_set, uint32_t part, uint32_t id) {
  // The caller must pass a part index that was really found, because it goes into the address
  // calculation without a check here.
  const uint32_t resource = GuestRef<render::MeshPart>(render::MeshPartAddress(mesh_set, part)).resource;
  if (resource == 0) return kSearchMiss;
  const uint32_t streams = GuestRef<scene::MeshResource>(resource).stream_set;
  if (streams == 0) return kSearchMiss;
  const types::VertexStreamSet& s = GuestRef<types::VertexStreamSet>(streams);
  // At most 255 streams are searched, so a found position is at most 254 and cannot equal
  // kSearchMiss.
  const uint32_t count = std::min<uint32_t>(s.stream_count, kSearchMiss);
  for (uint32_t i = 0; i < count; ++i) {
    // The streams follow the set's header directly, so stream i lies at the header size plus i
    // stream sizes from the start of the set.
    if (GuestRef<types::VertexStream>(streams + types::kVertexStreamSetHeader +
                                      uint32_t(sizeof(types::VertexStream)) * i)
            .tag == id) {
      return i;
    }
  }
  return kSearchMiss;
}

void BindTrack(uint32_t track, AnimTrackCursor& sub_block, const Targets& t) {
  AnimTrack& s = GuestRef<AnimTrack>(track);
  const uint32_t id = s.node_id;
  switch (s.kind) {
    // The root needs no table, so it is bound even when there is no object.
    case AnimTrackKind::kRoot: sub_block.target = 0; return;
    case AnimTrackKind::kBone:
      sub_block.target =
          t.node_table != 0 ? TargetIndex(render::FindRecord208(t.node_table, id), render::kNoNode, kPoseBoneCount)
                            : kTrackNotBound;
      return;
    case AnimTrackKind::kNodeRecord:
      // These records have no pose frame entry: only the miss result is unbound.
      sub_block.target = t.node_table != 0
                             ? TargetIndex(NodeRecordSearch(t.node_table, id), kNodeRecordNotFound, kTrackNotBound)
                             : kTrackNotBound;
      return;
    case AnimTrackKind::kWeightGroup: {
      const uint32_t part = t.render != 0 ? natives::MeshPartIndexById(t.render, id) : kSearchMiss;
      sub_block.target = TargetIndex(part, kSearchMiss, kPoseWeightGroupCount);
      // Without a usable part there is no parameter list to search, and the channel targets keep
      // their earlier values.
      if (sub_block.target == kTrackNotBound) return;
      for (uint32_t j = 0; j < s.channel_count; ++j) {
        s.channels[j].target = PartParameterSearch(t.mesh_set, part, s.channels[j].id);
      }
      return;
    }
    case AnimTrackKind::kPartWeight:
      if (t.render == 0) {
        sub_block.target = kTrackNotBound;
        return;
      }
      // Each channel names its own mesh part here, so the search runs per channel and its result
      // is stored as returned, misses included.
      for (uint32_t j = 0; j < s.channel_count; ++j) {
        s.channels[j].target = natives::MeshPartIndexById(t.render, s.channels[j].id);
      }
      return;
    case AnimTrackKind::kAttachment:
      sub_block.target = t.parts_object != 0
                             ? TargetIndex(ObjectPartSearch(t.parts_object, id), kSearchMiss, kPoseAttachmentCount)
                             : kTrackNotBound;
      return;
    case AnimTrackKind::kPart:
      sub_block.target = t.render != 0
                             ? TargetIndex(natives::MeshPartIndexById(t.render, id), kSearchMiss, kPosePartCount)
                             : kTrackNotBound;
      return;
    default: sub_block.target = kTrackNotBound; return;  // kind 4 and unknown kinds bind nothing
  }
}

}  // namespace

void AnimSegmentBindTargets(uint32_t segment, uint32_t object, uint32_t sub_blocks) {
  const AnimSegment& s = GuestRef<AnimSegment>(segment);
  if ((s.flags & kAnimSegmentBindsNothing) != 0) return;
  // An object of 0 does not end the binding. All tables are then 0, so the root still gets 0 and
  // the other kinds get kTrackNotBound, replacing what an earlier object left.
  const Targets targets = TargetsOf(object);
  for (uint32_t i = 0; i < s.track_count; ++i) {
    // Reference i belongs to track i, so a zero on either side skips that pair without shifting
    // the rest. Track 3 has its reference at byte 12.
    const uint32_t sub_block = GuestRef<be<uint32_t>>(sub_blocks + 4 * i);
    const uint32_t track = s.tracks[i];
    if (sub_block == 0 || track == 0) continue;
    BindTrack(track, GuestRef<AnimTrackCursor>(sub_block), targets);
  }
}
TARN_GUEST_FUNCTION(AnimSegmentBindTargets);

}  // namespace tarn::characters
