/*
 * Computes node matrices in object space from the bind and skinning matrices, and uses them to
 * complete orientation requests, to convert a matrix into parent space and to answer lookups. An
 * install first checks the request against the set, the animation record and the skeleton, then
 * fills in its reference, and last links it into the character's list. The record keeps the head
 * and tail of that list, while the set keeps the characters that have one. The orientation pass
 * over the current object can also be started from here at once.
 */
#include "game/natives/node_orient_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/node_links.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback_records.h"
#include "game/core/game_clock.h"
#include "game/natives/current_object.h"
#include "game/app/world_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/render/node_table.h"

namespace tarn::natives {

using characters::AnimBinding;
using characters::AnimRecord;
using characters::NodeOrientRequest;
using characters::NodeOrientSet;
using core::GuestRef;
using math::Matrix44;

namespace {

constexpr uint32_t kMatrixBytes = sizeof(Matrix44);
// This is also the highest mode that LinkApply accepts: it compares with >, so 3 and up become the
// identity.
constexpr uint8_t kLinkModeParent = 2;

// A node_count of 0 stands for a missing skeleton, so testing a node against the count also keeps
// the two 0 addresses from being used.
struct BoundSkeleton {
  uint32_t nodes = 0;
  uint32_t skinning = 0;
  uint8_t node_count = 0;
};

BoundSkeleton SkeletonOf(const AnimBinding& b) {
  if (b.skeleton == 0 || b.bone_table == 0 || b.skin_palette == 0) return {};
  return {b.bone_table, b.skin_palette, GuestRef<render::NodeTable>(b.skeleton).node_count};
}

const render::NodeRecord& NodeOf(const BoundSkeleton& s, uint32_t i) {
  return GuestRef<render::NodeRecord>(s.nodes + uint32_t(sizeof(render::NodeRecord)) * i);
}

// bind × transpose(skinning): the node's current object-space matrix.
void CurrentObjectMatrix(Matrix44* out, const BoundSkeleton& s, uint32_t node) {
  // node must already be below node_count. out holds the transpose first and then serves as both
  // right factor and result, so these two steps cannot be swapped.
  math::Matrix44Transpose(out, &GuestRef<Matrix44>(s.skinning + kMatrixBytes * node));
  math::Matrix44Multiply(out, &NodeOf(s, node).bind_matrix, out);
}

// Gives the raw byte. For a node without a parent it is at or past node_count, so callers compare
// it before using it as an index.
uint8_t ParentOf(const BoundSkeleton& s, uint32_t node) {
  return NodeOf(s, node).node_bytes[render::kNodeParentByte];
}

math::Vec3 RowLengths(const Matrix44& m) {
  float l[3];
  for (int row = 0; row < 3; ++row) {
    const float x = m.m[row][0], y = m.m[row][1], z = m.m[row][2];
    l[row] = std::sqrt(x * x + y * y + z * z);
  }
  return math::Vec3{l[0], l[1], l[2]};
}

void RotationRowsCopy(Matrix44* to, const Matrix44& from) {
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) to->m[row][c] = float(from.m[row][c]);
  }
}

// The node's matrix with its link applied: the link's position where bit 0 is clear, its 3×3
// block where bits 1 and 2 are; otherwise bit 1 takes the link's rotation at the node's own row
// lengths and bit 2 then gives the rows the link's lengths, so that both together take the whole
// block.
void LinkApply(Matrix44* m, const AnimRecord& r, const BoundSkeleton& s, uint8_t node) {
  if (r.override_flags == 0 || node >= characters::kNodeLinkNodes) return;
  const uint8_t b = GuestRef<uint8_t>(r.override_flags + node);
  // The byte packs the axis bits low and the slot number above them. All three axis bits set means
  // that this node takes nothing from a link.
  if ((b & characters::kNodeLinkAxes) == characters::kNodeLinkAxes) return;
  const uint32_t slot = b >> characters::kNodeLinkSlotShift;
  if (slot >= characters::kNodeLinkSlots || r.override_targets == 0 || r.override_modes == 0) return;
  const uint32_t target = GuestRef<orvix::be<uint32_t>>(r.override_targets + 4 * slot);
  if (target == 0) return;
  const uint8_t mode = GuestRef<uint8_t>(r.override_modes + slot);
  // A mode the link kinds do not have links to the identity.
  Matrix44 link;
  if (mode > kLinkModeParent) {
    math::Store(link, math::kIdentity);
  } else {
    link = GuestRef<Matrix44>(target);
  }
  // A parent link's matrix is relative to the parent, so the parent's current matrix carries it
  // into object space. For a node without a parent it is used as it is.
  if (mode == kLinkModeParent) {
    if (const uint8_t parent = ParentOf(s, node); parent < s.node_count) {
      Matrix44 p;
      CurrentObjectMatrix(&p, s, parent);
      math::Matrix44Multiply(&link, &link, &p);
    }
  }
  if ((b & characters::kNodeLinkAxisX) == 0) {
    for (int c = 0; c < 3; ++c) m->m[3][c] = float(link.m[3][c]);
  }
  const bool own_lengths = (b & characters::kNodeLinkAxisY) != 0;
  const bool link_lengths = (b & characters::kNodeLinkAxisZ) != 0;
  if (!own_lengths && !link_lengths) {
    RotationRowsCopy(m, link);
    return;
  }
  // The node's lengths are read before the copy overwrites its rows. If a row of the node has
  // length 2 and the link's has 3, bit 1 alone gives the link's direction at length 2, and bit 2
  // alone the node's direction at length 3.
  if (own_lengths) {
    const math::Vec3 lengths = RowLengths(*m);
    RotationRowsCopy(m, link);
    math::Matrix44NormalizeRows(m);
    math::Matrix44ScaleRows(m, &lengths);
  }
  if (link_lengths) {
    const math::Vec3 lengths = RowLengths(link);
    math::Matrix44NormalizeRows(m);
    math::Matrix44ScaleRows(m, &lengths);
  }
}

bool Refuse(const char* why, uint32_t character) {
  ORVIX_LOG_ERROR(core::CoreLog(), "NodeOrientInstall: request for character {:08X} refused: {}", character, why);
  return false;
}

bool RequestCheck(const NodeOrientSet* set, const AnimBinding& b, const NodeOrientRequest& request,
                  uint32_t character) {
  if (set == nullptr) return Refuse("there is no orientation set", character);
  if (b.character_record == 0) return Refuse("it has no animation record", character);
  if (request.node >= SkeletonOf(b).node_count) return Refuse("the node is past its skeleton", character);
  if (GuestRef<AnimRecord>(b.character_record).override_flags != 0 && request.node >= characters::kNodeLinkNodes) {
    return Refuse("the node is past the link table", character);
  }
  if (request.callback == 0) return Refuse("it has no callback", character);
  if (characters::NodeOrientVariantRotates(request.variant) && !characters::NodeOrientAxisCodeValid(request.axis_code)) {
    return Refuse("the axis code sets unused bits", character);
  }
  if (set->request_count >= set->request_capacity) return Refuse("the request pool is full", character);
  const AnimRecord& r = GuestRef<AnimRecord>(b.character_record);
  // The character list needs room only for a character's first request; later ones join a list
  // that is already registered.
  if (r.orientation_head == characters::kNodeOrientEnd && set->character_count >= set->character_capacity) {
    return Refuse("the character list is full", character);
  }
  return true;
}

}  // namespace

void NodeOrientInstall(uint32_t /*anim_record*/, uint32_t character, uint32_t request, float speed) {
  const uint32_t set_address = *characters::g_node_orient_set;
  bridge::GuestStackFrame frame;
  auto binding = frame.Local<AnimBinding>();
  characters::AnimBindingFill(binding.address(), character, 1);
  NodeOrientRequest& q = GuestRef<NodeOrientRequest>(request);
  NodeOrientSet* set = core::GuestRecordOrNull<NodeOrientSet>(set_address);
  // The checks come before the first write to the request or the record, and the writes to the
  // character list below depend on the room found here.
  if (!RequestCheck(set, *binding, q, character)) return;
  AnimRecord& r = GuestRef<AnimRecord>(binding->character_record);
  q.speed = speed;
  // With a speed of 0, below 0 or NaN the reference block stays as the caller filled it.
  if (speed > 0.0f) {
    const BoundSkeleton s = SkeletonOf(*binding);
    Matrix44 m;
    CurrentObjectMatrix(&m, s, q.node);
    LinkApply(&m, r, s, q.node);
    for (int c = 0; c < 3; ++c) q.reference.m[3][c] = m.m[3][c];
    if (characters::NodeOrientVariantRotates(q.variant)) math::MatrixAxisSelect(&q.reference, &m, q.axis_code);
  }
  const bool empty = r.orientation_head == characters::kNodeOrientEnd;
  const uint16_t index = characters::NodeOrientRequestAppend(set_address, request, empty ? characters::kNodeOrientEnd
                                                                                         : uint16_t(r.orientation_tail));
  // Leaves before head, tail or the character list change, so a failed append does not put the end
  // mark into the record as its tail.
  if (index == characters::kNodeOrientEnd) return;
  if (empty) {
    GuestRef<orvix::be<uint32_t>>(set->characters + 4 * uint32_t(set->character_count)) = character;
    set->character_count = uint16_t(set->character_count + 1);
    r.orientation_head = index;
  }
  r.orientation_tail = index;
}

void NodeMatrixToParentSpace(uint32_t binding, uint32_t target, uint8_t node, uint32_t matrix) {
  const BoundSkeleton s = SkeletonOf(GuestRef<AnimBinding>(binding));
  if (node >= s.node_count || target == 0) return;
  // Copied first, so matrix and target may be the same address.
  const Matrix44 in = GuestRef<Matrix44>(matrix);
  Matrix44& out = GuestRef<Matrix44>(target);
  const uint8_t parent = ParentOf(s, node);
  if (parent >= s.node_count) {
    out = in;
    return;
  }
  Matrix44 p, inverse;
  CurrentObjectMatrix(&p, s, parent);
  math::Matrix44InverseRigid(&inverse, &p);
  // An object-space matrix is the local one times the parent's, so the parent's inverse on the
  // right leaves the local part.
  math::Matrix44Multiply(&out, &in, &inverse);
}

bool NodeCurrentMatrix(Matrix44* out, uint32_t binding, uint8_t node) {
  const BoundSkeleton s = SkeletonOf(GuestRef<AnimBinding>(binding));
  if (node >= s.node_count) return false;
  CurrentObjectMatrix(out, s, node);
  return true;
}

// Overwrites the shared playback step with the clamped frame step before the pass starts. Without
// a current world the mode handed to the pass is 0.
void NodeOrientApplyNow() {
  *characters::g_playback_step = float(core::ClampedFrameStep());
  const uint32_t world = *app::kCurrentWorld;
  const uint8_t mode = world != 0 ? uint8_t(GuestRef<app::WorldRecord>(world).step_hold) : 0;
  characters::NodeOrientPass(*characters::g_node_orient_set, CurrentObject(), mode);
}
TARN_GUEST_FUNCTION(NodeOrientApplyNow, 82101F08);

}  // namespace tarn::natives
