/*
 * Applies queued orientation requests to a character whose pose is already in its skinning
 * matrices. Requests of all characters share one pool and are chained by index, starting at the
 * animation record's orientation_head. For each one, the pass rebuilds the node's object matrix,
 * lets the request's callback change a working copy, and writes the result to the node's link
 * target and skinning matrix, carrying descendants along if asked. Later requests therefore see
 * what earlier ones wrote. The element chain lives in the set and is reused per request, so two
 * passes must not run on one set at once.
 */
#include "game/characters/playback/node_orient.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/frame_job_hooks.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/node_links.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/natives/node_orient_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_placement.h"
#include "game/objects/object_services.h"
#include "game/render/node_table.h"

namespace tarn::characters {

using core::GuestRef;
using math::Matrix44;

bridge::PlacedGuestGlobal<be<uint32_t>> g_node_orient_set{"characters.node_orient_set"};

namespace {

constexpr uint32_t kMatrixBytes = sizeof(Matrix44);
constexpr uint8_t kNoParent = 0xFF;
constexpr uint8_t kNoLinkMode = 2;  // a link without a slot target exports relative to its parent
constexpr uint8_t kViewModeDropsHidden = 1;
constexpr uint8_t kCharacterShown = objects::ObjectFlags11Bits::kInWorld;

// Guest addresses of a character's node records and skinning matrices, not owned. The accessors do
// no range check, so an index must be tested against the node count first.
struct Skeleton {
  uint32_t nodes = 0;     // first render::NodeRecord
  uint32_t skinning = 0;  // one transposed Matrix44 per node
  uint8_t node_count = 0;

  render::NodeRecord& Node(uint32_t i) const {
    return GuestRef<render::NodeRecord>(nodes + uint32_t(sizeof(render::NodeRecord)) * i);
  }
  Matrix44& Skin(uint32_t i) const { return GuestRef<Matrix44>(skinning + kMatrixBytes * i); }
};

// The node's current object-space matrix: bind × transpose(skinning).
void CurrentObjectMatrix(Matrix44* out, const render::NodeRecord& node, const Matrix44& skin) {
  // The skinning matrix holds the transpose of inverse bind × object. Undoing the transpose and
  // multiplying by the bind matrix cancels the inverse bind and leaves the object matrix;
  // SkinningWrite goes the other way.
  math::Matrix44Transpose(out, &skin);
  math::Matrix44Multiply(out, &node.bind_matrix, out);
}

// skinning = transpose(inverse bind × object).
void SkinningWrite(Matrix44* skin, const render::NodeRecord& node, const Matrix44& object) {
  math::Matrix44Multiply(skin, &node.inverse_bind, &object);
  math::Matrix44Transpose(skin, skin);
}

// Copies a node's new matrix into its link target, if it has one. The matrix comes both as a
// reference and as its guest address, because the parent-space routine takes the address.
void LinkExport(uint32_t binding, const AnimRecord& record, uint8_t node, const Matrix44& object,
                uint32_t object_address) {
  // A record without flags, or a node past the link table, reads as unlinked.
  const uint8_t b = record.override_flags != 0 && node < kNodeLinkNodes
                        ? GuestRef<uint8_t>(record.override_flags + node)
                        : kNodeLinkAxes;
  if ((b & kNodeLinkAxes) == kNodeLinkAxes) return;
  // The slot is not masked here, so a byte of 0x20 or above gives 4 or more, fails the test below
  // and exports nothing.
  const uint32_t slot = b >> kNodeLinkSlotShift;
  uint32_t target = 0;
  uint8_t mode = kNoLinkMode;
  if (slot < kNodeLinkSlots && record.override_targets != 0 && record.override_modes != 0) {
    target = GuestRef<be<uint32_t>>(record.override_targets + 4 * slot);
    mode = GuestRef<uint8_t>(record.override_modes + slot);
  }
  if (target == 0) return;
  // Modes 0 and 1 store the object-space matrix as it is, mode 2 converts it to the parent's
  // space, and other modes write nothing.
  if (mode == 0 || mode == 1) {
    GuestRef<Matrix44>(target) = object;
  } else if (mode == 2) {
    natives::NodeMatrixToParentSpace(binding, target, node, object_address);
  }
}

uint32_t SetChainElementAddress(uint32_t set, uint32_t i) {
  return set + uint32_t(offsetof(NodeOrientSet, chain)) + uint32_t(sizeof(NodeOrientElement)) * i;
}

// One request of a character whose pose is complete (nodes, skinning matrices): the chain, the
// callback on the working matrix, the write-back into the node, its link and the skinning matrices.
void RequestRun(uint32_t set, uint32_t binding, uint32_t character, const AnimRecord& record,
                const Skeleton& s, uint32_t request_address) {
  NodeOrientSet& os = GuestRef<NodeOrientSet>(set);
  NodeOrientRequest& request = GuestRef<NodeOrientRequest>(request_address);
  const uint8_t node = request.node;
  if (node >= s.node_count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NodeOrientPass: node {} of character {:08X} is past its {} nodes", node,
                             character, s.node_count);
    return;
  }
  // These matrices need guest addresses, since the callback and the chain routine receive them as
  // such.
  bridge::GuestStackFrame frame;
  auto scratch_a = frame.Local<Matrix44>();
  auto scratch_b = frame.Local<Matrix44>();
  auto world_inverse = frame.Local<Matrix44>();
  auto working = frame.Local<Matrix44>();

  if (request.callback == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NodeOrientPass: a request of character {:08X} has no callback",
                             character);
    return;
  }
  // Drops the previous request's chain; element 0 is the root from here on.
  os.chain_count = 0;
  // A parent index past the skeleton is no parent: its record is not in the table.
  uint8_t parent = s.Node(node).node_bytes[render::kNodeParentByte];
  if (parent >= s.node_count) parent = kNoParent;
  // For the root, the parent argument is a skeleton node index; for the descendants below it is an
  // index into the chain.
  NodeOrientChainAppend(set, node, 1, parent, s.nodes, request_address, character, s.skinning, scratch_a.address(),
                        scratch_b.address());
  if (request.flags & kNodeOrientSubtree) {
    // One upward scan is enough as long as parents are stored before their children. From node 4,
    // with parents 4, 5 and 2 for nodes 5, 6 and 7, the chain becomes 4, 5, 6, and node 7 stays
    // out.
    for (uint32_t n = node + 1u; n < s.node_count; ++n) {
      const uint8_t p = s.Node(n).node_bytes[render::kNodeParentByte];
      for (uint32_t i = 0; i < os.chain_count; ++i) {
        if (os.chain[i].node != p) continue;
        if (os.chain_count >= kNodeOrientChainCapacity) {
          ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NodeOrientPass: the chain of node {} is full at {} elements", node,
                                   kNodeOrientChainCapacity);
          // Nothing has been written to the pose yet, so a subtree too large for the chain drops
          // the whole request instead of moving part of it.
          return;
        }
        NodeOrientChainAppend(set, uint8_t(n), 0, uint8_t(i), s.nodes, request_address, character, s.skinning,
                              scratch_a.address(), scratch_b.address());
        break;
      }
    }
  }

  uint32_t space = 0;
  // Picks the matrix that takes the callback's values into object space. It stays 0 for other
  // spaces and for a parent-space request on a node without a parent.
  if (request.space == NodeOrientSpace::kWorld) {
    // The chain is complete by now, so scratch_b, which held the inverses of parent elements, is
    // free for reuse.
    objects::ObjectMatrixGet(character, scratch_b.address());
    math::Matrix44InverseRigid(world_inverse.get(), scratch_b.get());
    space = world_inverse.address();
  } else if (request.space == NodeOrientSpace::kParent && parent != kNoParent) {
    // Filled with the parent's object matrix when the root was appended.
    space = scratch_a.address();
  }

  NodeOrientElement& root = os.chain[0];
  const bool rotates = NodeOrientVariantRotates(request.variant);
  // Row 3 is the translation. A variant that does not rotate has just this row loaded and taken
  // back, so the root's axes stay as they were.
  for (int c = 0; c < 3; ++c) working->m[3][c] = root.object.m[3][c];
  if (rotates) math::MatrixAxisSelect(working.get(), &root.object, request.axis_code);
  bridge::GuestInvoke<void>(request.callback, request_address, working.address(),
                            request_address + uint32_t(offsetof(NodeOrientRequest, reference)), space);
  for (int c = 0; c < 3; ++c) root.object.m[3][c] = working->m[3][c];
  // Uses the same axis code as the selection, so the axes return to the rows they came from.
  if (rotates) math::MatrixAxisScatter(&root.object, working.get(), request.axis_code);

  const uint32_t root_object = SetChainElementAddress(set, 0) + uint32_t(offsetof(NodeOrientElement, object));
  LinkExport(binding, record, node, root.object, root_object);
  SkinningWrite(&s.Skin(node), s.Node(node), root.object);
  // A parent element comes before its children in the chain, so its object matrix is already
  // updated when a child multiplies by it.
  for (uint32_t i = 1; i < os.chain_count; ++i) {
    NodeOrientElement& e = os.chain[i];
    math::Matrix44Multiply(&e.object, &e.local, &os.chain[e.parent_element].object);
    SkinningWrite(&s.Skin(e.node), s.Node(e.node), e.object);
  }
}

}  // namespace

// Allocates the set and its two pools, all zeroed. If any allocation fails, those already made are
// freed and 0 is returned, so a caller gets a complete set or none.
uint32_t NodeOrientSetCreate() {
  const uint32_t set = core::NewLockedZeroed(sizeof(NodeOrientSet));
  if (set == 0) return 0;
  const uint32_t characters = core::NewLockedZeroed(uint32_t(sizeof(be<uint32_t>)) * kNodeOrientCharacterCapacity);
  const uint32_t requests = core::NewLockedZeroed(uint32_t(sizeof(NodeOrientRequest)) * kNodeOrientRequestCapacity);
  if (characters == 0 || requests == 0) {
    if (characters != 0) core::HeapFreeLocked(characters);
    if (requests != 0) core::HeapFreeLocked(requests);
    core::HeapFreeLocked(set);
    return 0;
  }
  NodeOrientSet& s = GuestRef<NodeOrientSet>(set);
  s.character_capacity = kNodeOrientCharacterCapacity;
  s.characters = characters;
  s.request_capacity = kNodeOrientRequestCapacity;
  s.requests = requests;
  return set;
}

void NodeOrientSetFree(uint32_t set) {
  if (set == 0) return;
  const NodeOrientSet& s = GuestRef<NodeOrientSet>(set);
  // The pools go before the set, which holds their addresses.
  if (s.characters != 0) core::HeapFreeLocked(s.characters);
  if (s.requests != 0) core::HeapFreeLocked(s.requests);
  core::HeapFreeLocked(set);
}

bool NodeOrientAxisCodeValid(uint16_t code) {
  // Bits 12 to 15 and bit 3 of each field carry nothing; a code that sets them is not one.
  constexpr uint16_t kUnused = 0xF888;
  // 0x0210 passes, while 0x0810 sets bit 11, the unused top bit of the third field, and is
  // refused.
  return (code & kUnused) == 0;
}

// Copies the request into the pool, links it behind tail and returns its index, or kNodeOrientEnd
// when the pool is full. The caller's request can go away afterwards.
uint16_t NodeOrientRequestAppend(uint32_t set, uint32_t request, uint16_t tail) {
  NodeOrientSet& s = GuestRef<NodeOrientSet>(set);
  const uint16_t index = s.request_count;
  if (index >= s.request_capacity || index >= kNodeOrientRequestCapacity) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NodeOrientRequestAppend: the pool of {} requests is full",
                             uint32_t(index));
    return kNodeOrientEnd;
  }
  const uint32_t slot = s.requests + uint32_t(sizeof(NodeOrientRequest)) * index;
  NodeOrientRequest& r = GuestRef<NodeOrientRequest>(slot);
  r = GuestRef<NodeOrientRequest>(request);
  // Must follow the copy, which brings in the caller's next.
  r.next = kNodeOrientEnd;
  // With 5 requests in the pool and tail 2, the new request gets index 5 and request 2 points to
  // it. A tail of kNodeOrientEnd starts a new list.
  if (tail != kNodeOrientEnd && tail < index) {
    GuestRef<NodeOrientRequest>(s.requests + uint32_t(sizeof(NodeOrientRequest)) * tail).next = index;
  }
  s.request_count = uint16_t(index + 1);
  return index;
}

void NodeOrientChainAppend(uint32_t set, uint8_t node, uint8_t root, uint8_t parent, uint32_t node_records,
                           uint32_t request, uint32_t /*character*/, uint32_t skinning, uint32_t scratch_a,
                           uint32_t scratch_b) {
  NodeOrientSet& s = GuestRef<NodeOrientSet>(set);
  if (s.chain_count >= kNodeOrientChainCapacity) return;
  // The node count is left at 0 because the accessors do not read it; node and parent must already
  // be in range.
  const Skeleton k{node_records, skinning, 0};
  NodeOrientElement& e = s.chain[s.chain_count];
  e.node = node;
  CurrentObjectMatrix(&e.object, k.Node(node), k.Skin(node));
  // The rigid inverse taken from this matrix for its children holds just for orthonormal axes.
  math::Matrix44Orthonormalize(&e.object);
  if (root != 0) {
    if (GuestRef<NodeOrientRequest>(request).space == NodeOrientSpace::kParent && parent != kNoParent) {
      CurrentObjectMatrix(&GuestRef<Matrix44>(scratch_a), k.Node(parent), k.Skin(parent));
    }
  } else {
    Matrix44& inverse = GuestRef<Matrix44>(scratch_b);
    math::Matrix44InverseRigid(&inverse, &s.chain[parent].object);
    // The child's pose relative to its parent, taken before the callback changes anything. Without
    // rotation, a child at x 5 under a parent at 3 gets 2, and lands at 6 once the parent moves to
    // 4.
    math::Matrix44Multiply(&e.local, &e.object, &inverse);
    math::Matrix44Orthonormalize(&e.local);
    e.parent_element = parent;
  }
  s.chain_count = uint16_t(s.chain_count + 1);
}

// Runs and then empties the character's request list. The pose must be complete, because the
// matrices are read back from the skinning palette.
void NodeOrientPass(uint32_t set, uint32_t character, uint8_t mode) {
  if (set == 0) return;
  if (const uint32_t linked = objects::GetLinkedObjectIfIdle(character); linked != 0) {
    // Set before the checks below, so it also happens for a character without requests.
    GuestRef<objects::LinkedRecordHead>(linked).moved = 1;
  }
  bridge::GuestStackFrame frame;
  auto binding = frame.Local<AnimBinding>();
  AnimBindingFill(binding.address(), character, 1);
  if (binding->character_record == 0) return;
  AnimRecord& record = GuestRef<AnimRecord>(binding->character_record);
  if (record.orientation_head == kNodeOrientEnd) return;
  const objects::GameObject& o = GuestRef<objects::GameObject>(character);
  // In this mode a character that is not shown loses its requests without running them.
  if (mode == kViewModeDropsHidden && (o.flags11 & kCharacterShown) == 0) {
    record.orientation_head = kNodeOrientEnd;
    record.orientation_tail = kNodeOrientEnd;
    return;
  }
  if (binding->render_object == 0 || binding->skeleton == 0 || binding->skin_palette == 0 ||
      binding->bone_table == 0) {
    // The tick reuses the pool: a list kept past it would name other characters' requests.
    record.orientation_head = kNodeOrientEnd;
    record.orientation_tail = kNodeOrientEnd;
    return;
  }
  const Skeleton s{binding->bone_table, binding->skin_palette,
                   GuestRef<render::NodeTable>(binding->skeleton).node_count};
  const NodeOrientSet& os = GuestRef<NodeOrientSet>(set);
  // Every request was counted in once; a damaged link cannot walk longer than the pool.
  uint32_t index = record.orientation_head;
  // With 3 requests in the pool and links running 0, 1, 0, 1, the walk ends after three runs.
  for (uint32_t walked = 0; index != kNodeOrientEnd && walked < os.request_count; ++walked) {
    if (index >= os.request_count) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NodeOrientPass: request {} of character {:08X} is past the pool",
                               index, character);
      break;
    }
    const uint32_t request = os.requests + uint32_t(sizeof(NodeOrientRequest)) * index;
    RequestRun(set, binding.address(), character, record, s, request);
    index = GuestRef<NodeOrientRequest>(request).next;
  }
  record.orientation_head = kNodeOrientEnd;
  record.orientation_tail = kNodeOrientEnd;
}

namespace {
// The constant exists for its initialiser, which registers the pass with the frame jobs during
// static initialisation.
[[maybe_unused]] const bool kOrientPassBound = [] {
  app::g_frame_job_hooks.node_orient_pass = NodeOrientPass;
  return true;
}();
}  // namespace

}  // namespace tarn::characters
