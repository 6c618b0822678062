// Node-orientation requests: scripts and the physics commands override single skeleton nodes of a
// character for one frame (aim, turn, move). Requests are appended to the character's list in the
// one NodeOrientSet; once per frame NodeOrientPass runs them, writes each node back into the
// skinning matrices and its link slot, and empties the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/characters/playback/node_orient_list.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint16_t kNodeOrientCharacterCapacity = 512;
inline constexpr uint16_t kNodeOrientRequestCapacity = 2048;
inline constexpr uint16_t kNodeOrientChainCapacity = 128;
inline constexpr uint16_t kNodeOrientEnd = 0xFFFF;  // ends a request list; an empty list's head

// Request variants: 1 to 5 the aim callbacks, 16 and 17 the position callbacks. Variants 1 to 6
// work on the node's rotation rows through the axis code; the others move the translation only.
struct NodeOrientVariant {
  static constexpr uint8_t kAimTwoAxes = 1;
  static constexpr uint8_t kAimKeepZ = 2;
  static constexpr uint8_t kAimLevel = 3;
  static constexpr uint8_t kTurnAboutZ = 4;
  static constexpr uint8_t kAimTwoAxesOrtho = 5;
  static constexpr uint8_t kLastRotating = 6;
  static constexpr uint8_t kMoveToPoint = 16;
  static constexpr uint8_t kMoveByOffset = 17;
};
inline bool NodeOrientVariantRotates(uint8_t variant) {
  return variant >= NodeOrientVariant::kAimTwoAxes && variant <= NodeOrientVariant::kLastRotating;
}

// The request's space byte: NodeOrientSpace (node_orient_list.h); other values have no space matrix.
inline constexpr uint8_t kNodeOrientSubtree = 0x80;  // flags: the node's descendants follow it

struct NodeOrientRequest {
  uint8_t variant;
  uint8_t node;
  uint8_t space;  // NodeOrientSpace, any byte from the natives
  uint8_t flags;  // kNodeOrientSubtree
  be<uint32_t> callback;  // guest code address of the variant's NodeOrientCallback
  math::Vec3 vector1;     // target point, direction or offset, in the request's space
  math::Vec3 vector2;     // second direction (variants 1 and 5)
  be<float> speed;        // largest turn or move per unit of time step; not positive = no limit
  // Written at install when the speed is positive: translation row = the node's object-space
  // position then; rotation rows (variants 1 to 6) = its rotation rows through the axis code.
  math::Matrix44 reference;
  be<uint16_t> next;       // pool index of the character's next request, kNodeOrientEnd ends
  be<uint16_t> axis_code;  // see MatrixAxisSelect
};
static_assert(offsetof(NodeOrientRequest, callback) == 4 && offsetof(NodeOrientRequest, vector1) == 8);
static_assert(offsetof(NodeOrientRequest, vector2) == 20 && offsetof(NodeOrientRequest, speed) == 32);
static_assert(offsetof(NodeOrientRequest, reference) == 36 && offsetof(NodeOrientRequest, next) == 100);
static_assert(offsetof(NodeOrientRequest, axis_code) == 102 && sizeof(NodeOrientRequest) == 104);

// One element of the orientation chain: scratch for one request (or one list application, which
// indexes the chain by node number and fills the inverse and the scales).
struct NodeOrientElement {
  uint8_t node;
  uint8_t parent_element;  // chain index of the skeleton parent's element; unset for element 0
  uint8_t inverse_valid;   // 1 when inverse holds the rigid inverse of object
  uint8_t padding3;
  be<float> scales[3];  // lengths of object's rotation rows before they were normalised
  math::Matrix44 object;   // the node's object-space matrix
  math::Matrix44 inverse;  // rigid inverse of object
  math::Matrix44 local;    // object relative to the parent element's object
};
static_assert(offsetof(NodeOrientElement, scales) == 4 && offsetof(NodeOrientElement, object) == 16);
static_assert(offsetof(NodeOrientElement, inverse) == 80 && offsetof(NodeOrientElement, local) == 144);
static_assert(sizeof(NodeOrientElement) == 208);

struct NodeOrientSet {
  be<uint16_t> character_capacity;  // kNodeOrientCharacterCapacity
  be<uint16_t> character_count;     // characters that got a non-empty list since the last tick
  be<uint32_t> characters;          // array of character_capacity GameObject references
  be<uint16_t> request_capacity;    // kNodeOrientRequestCapacity
  be<uint16_t> request_count;       // the pool's bump index
  be<uint32_t> requests;            // array of request_capacity NodeOrientRequest records
  be<uint16_t> chain_count;
  uint8_t padding18[2];
  NodeOrientElement chain[kNodeOrientChainCapacity];
};
static_assert(offsetof(NodeOrientSet, characters) == 4 && offsetof(NodeOrientSet, request_capacity) == 8);
static_assert(offsetof(NodeOrientSet, request_count) == 10 && offsetof(NodeOrientSet, requests) == 12);
static_assert(offsetof(NodeOrientSet, chain_count) == 16 && offsetof(NodeOrientSet, chain) == 20);
static_assert(sizeof(NodeOrientSet) == 20 + 208 * kNodeOrientChainCapacity);

// The one set (a NodeOrientSet), 0 before start-up and after shut-down; a collector root.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_node_orient_set;

// Allocates the set with its character list and request pool, counts 0; 0 when the heap has no
// room (nothing is kept).
uint32_t NodeOrientSetCreate();
// Frees the set and its arrays; 0 is passed over.
void NodeOrientSetFree(uint32_t set);
// Its collector routine is NodeOrientSetGcRelocate (anim_manager_gc.h).

// The request's callback: request = the pool record (its vectors may be rewritten), working = the
// node's frame (translation row always, rotation rows for variants 1 to 6), reference = the
// request's reference block, space = the space matrix or 0.
using NodeOrientCallbackFn = void (*)(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);

// Copies request (a NodeOrientRequest address) into the pool slot at the request count, links it
// after tail (unless tail is kNodeOrientEnd), ends it with kNodeOrientEnd and counts it. The new
// pool index, or kNodeOrientEnd with nothing changed when the pool is full.
uint16_t NodeOrientRequestAppend(uint32_t set, uint32_t request, uint16_t tail);
// Whether the axis code uses only its three fields without their unused bit.
bool NodeOrientAxisCodeValid(uint16_t code);

// Runs and empties the character's pending requests; mode is the world's view mode byte.
void NodeOrientPass(uint32_t set, uint32_t character, uint8_t mode);

// Appends one chain element for node: its current object-space matrix, orthonormalised; for a
// root of a parent-space request scratch_a = the parent's object-space matrix; for a non-root
// (parent = chain index of the parent element) its matrix local to that element.
void NodeOrientChainAppend(uint32_t set, uint8_t node, uint8_t root, uint8_t parent, uint32_t node_records,
                           uint32_t request, uint32_t character, uint32_t skinning, uint32_t scratch_a,
                           uint32_t scratch_b);

// The orientation tick is the frame job app::AnimationPlaybackJob: the time step into
// g_playback_step, NodeOrientPass for every live character of the world, then both counts 0. It
// waits for the second character pass half, so that it reads and overwrites the finished pose.

}  // namespace tarn::characters
