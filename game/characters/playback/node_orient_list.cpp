/*
 * Sets the directions and positions of a list of nodes in one call and rewrites the character's
 * skinning matrices at once. NodeOrientApplyList loads the whole skeleton into the set's chain,
 * indexed by node number, runs the request's callback on each accepted node, and then turns the
 * chain back into skinning matrices. With subtree set, unlisted nodes keep their place relative to
 * their parents, which needs their local matrices taken before the first node is changed. The
 * chain is the same scratch array that NodeOrientChainAppend fills, so the two uses must not
 * overlap.
 */
#include "game/characters/playback/node_orient_list.h"
#include "game/characters/playback/node_orient.h"

#include <cmath>
#include <cstring>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/anim_binding.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/objects/game_object.h"
#include "game/render/node_table.h"
#include "orvix/log.h"

namespace tarn::characters {
namespace {

using math::Matrix44;

// A row whose length is within this of 1 is left as it is.
constexpr float kNormaliseTolerance = 1.0e-4f;
// Only nodes of this kind take a listed direction and position.
constexpr uint8_t kOrientableNodeKind = 8;
// Index of the kind within a node record's node_bytes.
constexpr uint32_t kNodeKindByte = 1;

const render::NodeRecord& Node(uint32_t table, uint8_t i) {
  return core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(table, i));
}
// The byte may be kNoNode for a root, and callers also check it against the node count before they
// index the chain with it.
uint8_t Parent(uint32_t table, uint8_t i) { return Node(table, i).node_bytes[render::kNodeParentByte]; }

Matrix44 Transposed(const Matrix44& m) {
  Matrix44 t;
  math::Matrix44Transpose(&t, &m);
  return t;
}

// The node's current object-space matrix with unit rotation rows, their lengths in the scales.
void LoadNormalised(NodeOrientElement& e, const render::NodeRecord& node, const Matrix44& skinning) {
  // The palette stores inverse_bind × object, transposed, as the last loop of NodeOrientApplyList
  // writes it. Transposing back and multiplying by the bind matrix leaves the object matrix.
  const Matrix44 current = Transposed(skinning);
  math::Matrix44Multiply(&e.object, &node.bind_matrix, &current);
  for (int r = 0; r < 3; ++r) {
    const float x = e.object.m[r][0], y = e.object.m[r][1], z = e.object.m[r][2];
    const float length = std::sqrt(x * x + y * y + z * z);
    // A row of length 2 is halved here and its 2 kept, so Rescale can restore the size after the
    // callback has worked on unit rows.
    e.scales[r] = length;
    if (std::fabs(length - 1.0f) > kNormaliseTolerance) {
      const float k = 1.0f / length;
      for (int c = 0; c < 3; ++c) e.object.m[r][c] = float(e.object.m[r][c]) * k;
    }
  }
}

void Rescale(NodeOrientElement& e) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) e.object.m[r][c] = float(e.object.m[r][c]) * float(e.scales[r]);
}

bool Finite(const math::Vec3& v) {
  return std::isfinite(float(v.x)) && std::isfinite(float(v.y)) && std::isfinite(float(v.z));
}
// The callback would leave the rotation but the position would already have moved.
bool UsableDirection(const math::Vec3& v) {
  return Finite(v) && (float(v.x) != 0.0f || float(v.y) != 0.0f || float(v.z) != 0.0f);
}

void TransformPoint(math::Vec3& v, const Matrix44& m) {
  // The copy keeps input and output apart, since v is both.
  const math::Vec3 p = v;
  math::TransformPoint(&v, &m, &p);
}

}  // namespace

// The request at request_address is a template: its callback must already be filled in, and its
// vector1 is overwritten for each node. The four arrays run in parallel, with count entries each.
// A refused entry is skipped and the others still apply.
void NodeOrientApplyList(uint32_t set_address, uint32_t character, uint8_t count, uint32_t nodes,
                         uint32_t axis_codes, uint32_t directions, uint32_t positions, uint8_t space,
                         bool subtree, bool keep_normalised, uint32_t request_address) {
  NodeOrientSet& set = core::GuestRef<NodeOrientSet>(set_address);
  bridge::GuestStackFrame frame;
  auto binding = frame.Local<AnimBinding>();
  // Any field that AnimBindingFill leaves alone stays 0 and is caught by the test below.
  std::memset(binding.get(), 0, sizeof(AnimBinding));
  AnimBindingFill(binding.address(), character, 1);
  const uint32_t table = binding->skeleton, palette = binding->skin_palette;
  if (binding->render_object == 0 || table == 0 || palette == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "NodeOrientApplyList: character {:08X} has no skeleton to set", character);
    return;
  }
  const uint8_t node_count = core::GuestRef<render::NodeTable>(table).node_count;
  // The chain is indexed by node number, so the whole skeleton has to fit, however few nodes are
  // listed.
  if (node_count > kNodeOrientChainCapacity) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NodeOrientApplyList: {} nodes, the chain holds {}", node_count,
                             kNodeOrientChainCapacity);
    return;
  }
  auto skinning = [&](uint8_t i) -> Matrix44& {
    return core::GuestRef<Matrix44>(palette + uint32_t(i) * uint32_t(sizeof(Matrix44)));
  };
  NodeOrientElement* chain = set.chain;
  // One slot for each possible byte, so even a node number past the skeleton marks an entry inside
  // the array.
  bool listed[256] = {};

  if (subtree) {
    // The elements still hold data from earlier uses of the chain, so an old inverse must not pass
    // for a current one.
    for (uint32_t i = 0; i < node_count; ++i) chain[i].inverse_valid = 0;
    for (uint32_t j = 0; j < count; ++j) listed[core::GuestRef<uint8_t>(nodes + j)] = true;
  }
  for (uint8_t i = 0; i < node_count; ++i) LoadNormalised(chain[i], Node(table, i), skinning(i));
  if (subtree) {
    for (uint8_t i = 0; i < node_count; ++i) {
      const uint8_t p = Parent(table, i);
      // A listed node gets its matrix from the callback and a root has no parent to follow;
      // neither needs a local matrix.
      if (listed[i] || p == render::kNoNode || p >= node_count) continue;
      // The inverse is cached in the parent's element: a parent with three unlisted children is
      // inverted once.
      if (!chain[p].inverse_valid) {
        math::Matrix44InverseRigid(&chain[p].inverse, &chain[p].object);
        chain[p].inverse_valid = 1;
      }
      math::Matrix44Multiply(&chain[i].local, &chain[i].object, &chain[p].inverse);
    }
  }

  // World-space input is brought into object space with the inverse of the object's transform. An
  // object without a full transform gets the identity, so its world and object space coincide.
  Matrix44 world_inverse;
  const Matrix44* space_matrix = nullptr;
  if (space == NodeOrientSpace::kWorld) {
    const objects::GameObject& o = core::GuestRef<objects::GameObject>(character);
    if ((o.type & objects::ObjectTypeBits::kFullTransform) && o.transform != 0) {
      math::Matrix44Inverse(&world_inverse, &core::GuestRef<Matrix44>(o.transform));
    } else {
      math::Store(world_inverse, math::kIdentity);
    }
    space_matrix = &world_inverse;
  }

  bridge::GuestStackFrame call_frame;
  auto working = call_frame.Local<Matrix44>();
  auto space_local = call_frame.Local<Matrix44>();
  // The callback takes guest addresses, so the matrix needs a copy in the guest stack frame.
  if (space_matrix != nullptr) *space_local = *space_matrix;
  math::Store(*working, math::kIdentity);
  NodeOrientRequest& request = core::GuestRef<NodeOrientRequest>(request_address);
  for (uint32_t j = 0; j < count; ++j) {
    const uint8_t node = core::GuestRef<uint8_t>(nodes + j);
    if (node >= node_count) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "NodeOrientApplyList: node {} past the skeleton's {} refused", node,
                              node_count);
      continue;
    }
    // Skipped without a log line. With subtree set the node still counts as listed, so it keeps
    // its loaded matrix and does not follow its parent; the same holds for the refusals below.
    if (Node(table, node).node_bytes[kNodeKindByte] != kOrientableNodeKind) continue;
    NodeOrientElement& e = chain[node];
    const uint16_t code = core::GuestRef<be<uint16_t>>(axis_codes + 2 * j);
    if (!NodeOrientAxisCodeValid(code)) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "NodeOrientApplyList: node {} axis code {:04X} refused", node, code);
      continue;
    }
    math::Vec3 position = core::GuestRef<math::Vec3>(positions + j * uint32_t(sizeof(math::Vec3)));
    const math::Vec3 direction = core::GuestRef<math::Vec3>(directions + j * uint32_t(sizeof(math::Vec3)));
    if (!UsableDirection(direction) || !Finite(position)) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                              "NodeOrientApplyList: node {} refused: zero or non-finite direction or position", node);
      continue;
    }
    math::MatrixAxisSelect(working.get(), &e.object, code);
    // The rotating callbacks transform only the direction and leave the translation row alone, so
    // the position is converted here.
    if (space_matrix != nullptr) TransformPoint(position, *space_matrix);
    working->m[3][0] = position.x;
    working->m[3][1] = position.y;
    working->m[3][2] = position.z;
    // Set again for each node because the callback transforms it in place; the caller's array is
    // untouched.
    request.vector1 = direction;
    // No reference block is passed, so the request's speed should not be positive: a limited turn
    // would log an error and apply the full target.
    bridge::GuestInvoke(uint32_t(request.callback), request_address, working.address(), 0u,
                              space_matrix != nullptr ? space_local.address() : 0u);
    for (int c = 0; c < 3; ++c) e.object.m[3][c] = working->m[3][c];
    // The same axis code must be used as in the select above, so that the rows return to the axes
    // they came from.
    math::MatrixAxisScatter(&e.object, working.get(), code);
    const uint8_t p = Parent(table, node);
    // The result is relative to the parent and is now taken into object space. The parent's matrix
    // is used as it stands: a parent earlier in the list already has its new one, a later parent
    // still its old one.
    if (space == NodeOrientSpace::kParent && p != render::kNoNode && p < node_count) {
      const Matrix44 own = e.object;
      math::Matrix44Multiply(&e.object, &own, &chain[p].object);
    }
  }

  if (subtree) {
    // Walks up the node numbers, so a parent must have a lower number than its children; only then
    // is chain[p].object final when a child reads it, and a change reaches grandchildren too.
    for (uint8_t i = 0; i < node_count; ++i) {
      const uint8_t p = Parent(table, i);
      if (listed[i] || p == render::kNoNode || p >= node_count) continue;
      math::Matrix44Multiply(&chain[i].object, &chain[i].local, &chain[p].object);
    }
  }
  // Every node is written back, listed or not. With keep_normalised the whole skeleton therefore
  // loses its scale, not just the listed nodes.
  for (uint8_t i = 0; i < node_count; ++i) {
    // Comes after the subtree pass, which works on unit rows: each node regains its own scale and
    // none is inherited from a parent.
    if (!keep_normalised) Rescale(chain[i]);
    Matrix44 posed;
    math::Matrix44Multiply(&posed, &Node(table, i).inverse_bind, &chain[i].object);
    math::Matrix44Transpose(&skinning(i), &posed);
  }
}

}  // namespace tarn::characters
