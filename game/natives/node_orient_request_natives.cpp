// The request natives, apart from the install: they name the callbacks, which the install and the
// pass only call through the request.
#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/node_orient_callbacks.h"
#include "game/characters/playback/node_orient_list.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/node_orient_natives.h"
#include "game/objects/game_object.h"

namespace tarn::natives {

using characters::NodeOrientRequest;
using characters::NodeOrientVariant;

namespace {

constexpr uint32_t kSpaceBits = 0x03;
// The two-axis aims pack the space and this bit into one flags word, while the one-vector natives
// take the space as its own argument and the subtree choice from bit 0. For example, flags 0x82 on
// a two-axis aim mean space 2 with the subtree.
constexpr uint32_t kAimSubtreeBit = 0x80;
constexpr uint32_t kSubtreeBit = 0x01;

// The natives fill this by position, so the order of the fields is part of their contract: a field
// moved or inserted here shifts the arguments of every RequestMake call.
struct RequestArgs {
  uint8_t variant;
  uint32_t node;
  uint32_t space;
  bool subtree;
  uint32_t v1;
  uint32_t v2;  // 0: not used
  uint32_t code;
  float speed;
};

// A script's vector address of 0 stands for the zero vector; one outside memory is refused (null).
const math::Vec3* VectorOrZero(uint32_t address) {
  // Static, because the caller keeps the pointer after this function returns.
  static const math::Vec3 kZeroVector{0.0f, 0.0f, 0.0f};
  return address == 0 ? &kZeroVector : core::GuestRecordOrNull<const math::Vec3>(address);
}

// Checks everything the script passed before the request is built, so a bad call changes nothing.
// Without a current object it returns silently; a bad vector or node is logged.
void RequestMake(const RequestArgs& a) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const bool needs_v2 = a.variant == NodeOrientVariant::kAimTwoAxes || a.variant == NodeOrientVariant::kAimTwoAxesOrtho;
  const math::Vec3* v1 = VectorOrZero(a.v1);
  // Null means two things for v2: not wanted by this variant, or outside memory. The check below
  // therefore looks at it only together with needs_v2, and the copy further down can rely on
  // non-null alone.
  const math::Vec3* v2 = needs_v2 ? VectorOrZero(a.v2) : nullptr;
  if (v1 == nullptr || (needs_v2 && v2 == nullptr)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "node orientation native: a vector of object {:08X} is outside memory", object);
    return;
  }
  // This must come before the narrowing to a byte below, or node 256 would quietly become node 0.
  if (a.node > 0xFF) {
    ORVIX_LOG_ERROR(core::CoreLog(), "node orientation native: node {} of object {:08X} is no node", a.node, object);
    return;
  }
  // The request is built in guest memory because NodeOrientInstall takes it by guest address. Its
  // fields are then written through the typed local.
  bridge::GuestStackFrame frame;
  auto r = frame.Local<NodeOrientRequest>();
  r->variant = a.variant;
  r->node = uint8_t(a.node);
  r->space = uint8_t(a.space);
  r->flags = a.subtree ? characters::kNodeOrientSubtree : 0;
  // The variant also picks the callback, so the two fields have to be set from the same value.
  r->callback = characters::NodeOrientCallbackAddress(a.variant);
  r->vector1 = *v1;
  // Written for the two-axis variants only; the others carry a single vector.
  if (v2 != nullptr) r->vector2 = *v2;
  r->axis_code = uint16_t(a.code);
  const uint32_t anim = core::GuestRef<objects::GameObject>(object).anim;
  // The weight or speed travels beside the request as an argument here, unlike in NodeListSolve,
  // which stores it in the request.
  NodeOrientInstall(anim, object, r.address(), a.speed);
}

constexpr uint32_t kListKeepNormalisedBit = 0x40;
constexpr uint32_t kListSubtreeBit = 0x80;

// The list natives' arrays are read without checks further on: the count byte and every array
// must lie in readable memory for all the nodes it names.
bool ListReadable(uint32_t nodes, uint32_t codes, uint32_t directions, uint32_t positions, uint8_t* count) {
  // The count byte has to be proven readable before it is read, as the sizes of all the other
  // checks come from it. The node numbers follow it directly: with a count of 3, the list takes 4
  // bytes and the codes take 6.
  if (!GuestReadable(nodes, 1)) return false;
  const uint32_t n = core::GuestRef<uint8_t>(nodes);
  *count = uint8_t(n);
  // An empty list passes whatever the other three addresses are, since no element of them is
  // named.
  if (n == 0) return true;
  // The count comes from one byte, so it is at most 255 and none of these products can overflow.
  const uint32_t vectors = n * uint32_t(sizeof(math::Vec3));
  return GuestReadable(nodes + 1, n) && GuestReadable(codes, 2 * n) && GuestReadable(directions, vectors) &&
         GuestReadable(positions, vectors);
}

// Runs a whole list of nodes at once through NodeOrientApplyList, where RequestMake installs one
// node. The variant matters only for the callback it selects.
void NodeListSolve(uint8_t variant, uint32_t nodes, uint32_t codes, uint32_t directions, uint32_t positions,
                   uint32_t flags) {
  const uint32_t object = CurrentObject();
  const uint32_t set = *characters::g_node_orient_set;
  // A missing object or an orientation set not yet in place ends the call without a log line; only
  // unreadable lists are reported.
  if (object == 0 || set == 0) return;
  uint8_t count = 0;
  if (!ListReadable(nodes, codes, directions, positions, &count)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "node list native: a list of object {:08X} is outside memory", object);
    return;
  }
  bridge::GuestStackFrame frame;
  auto r = frame.Local<NodeOrientRequest>();
  // Only the callback and the speed are filled in here. Nodes, codes, vectors, space and subtree
  // go to NodeOrientApplyList as arguments.
  r->callback = characters::NodeOrientCallbackAddress(variant);
  r->speed = 0.0f;
  // Passes nodes + 1 to step over the count byte. The flags split into three parts: 0xC1, for
  // example, means space 1, subtree on and keep normalised on.
  characters::NodeOrientApplyList(set, object, count, nodes + 1, codes, directions, positions,
                                  uint8_t(flags & kSpaceBits), (flags & kListSubtreeBit) != 0,
                                  (flags & kListKeepNormalisedBit) != 0, r.address());
}

}  // namespace

void NativeNodeAimTwoAxes(uint32_t node, uint32_t code, uint32_t v1, uint32_t v2, uint32_t,
                          uint32_t flags, float weight) {
  // The unnamed fifth argument is ignored, because the space comes from the low two bits of flags.
  // The braces follow the field order of RequestArgs.
  RequestMake({NodeOrientVariant::kAimTwoAxes, node, flags & kSpaceBits, (flags & kAimSubtreeBit) != 0, v1, v2,
               code, weight});
}
TARN_GUEST_FUNCTION(NativeNodeAimTwoAxes, 82101B20);

void NativeNodeAimKeepZ(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space,
                        uint32_t flags, float weight) {
  // The space is passed on unmasked and cut to its low byte in RequestMake. The second vector is
  // given as 0, which RequestMake does not look at for this variant.
  RequestMake({NodeOrientVariant::kAimKeepZ, node, space, (flags & kSubtreeBit) != 0, v1, 0, code, weight});
}
TARN_GUEST_FUNCTION(NativeNodeAimKeepZ, 82101BD0);

void NativeNodeAimLevel(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space,
                        uint32_t flags, float weight) {
  RequestMake({NodeOrientVariant::kAimLevel, node, space, (flags & kSubtreeBit) != 0, v1, 0, code, weight});
}
TARN_GUEST_FUNCTION(NativeNodeAimLevel, 82101C50);

void NativeNodeTurnAboutZ(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space,
                          uint32_t flags, float weight) {
  RequestMake({NodeOrientVariant::kTurnAboutZ, node, space, (flags & kSubtreeBit) != 0, v1, 0, code, weight});
}
TARN_GUEST_FUNCTION(NativeNodeTurnAboutZ, 82101CD0);

void NativeNodeAimTwoAxesOrtho(uint32_t node, uint32_t code, uint32_t v1, uint32_t v2, uint32_t,
                               uint32_t flags, float weight) {
  RequestMake({NodeOrientVariant::kAimTwoAxesOrtho, node, flags & kSpaceBits, (flags & kAimSubtreeBit) != 0, v1, v2,
               code, weight});
}
TARN_GUEST_FUNCTION(NativeNodeAimTwoAxesOrtho, 82101D50);

// The moves have no axis code, so the vector comes second in the argument list and the request
// gets code 0. Mixing this order up with that of the aim natives would read an address as a code.
void NativeNodeMoveToPoint(uint32_t node, uint32_t v1, uint32_t, uint32_t space, uint32_t flags, float speed) {
  RequestMake({NodeOrientVariant::kMoveToPoint, node, space, (flags & kSubtreeBit) != 0, v1, 0, 0, speed});
}
TARN_GUEST_FUNCTION(NativeNodeMoveToPoint, 82101E08);

void NativeNodeMoveByOffset(uint32_t node, uint32_t v1, uint32_t, uint32_t space, uint32_t flags, float speed) {
  RequestMake({NodeOrientVariant::kMoveByOffset, node, space, (flags & kSubtreeBit) != 0, v1, 0, 0, speed});
}
TARN_GUEST_FUNCTION(NativeNodeMoveByOffset, 82101E88);

void NativeSolveNodeChainA(uint32_t nodes, uint32_t codes, uint32_t directions, uint32_t positions, uint32_t,
                           uint32_t flags) {
  // Uses the same callback as NativeNodeTurnAboutZ, applied to each list rather than to one node.
  NodeListSolve(NodeOrientVariant::kTurnAboutZ, nodes, codes, directions, positions, flags);
}
TARN_GUEST_FUNCTION(NativeSolveNodeChainA, 821020F8);

void NativeSolveNodeChainB(uint32_t nodes, uint32_t codes, uint32_t directions, uint32_t positions, uint32_t,
                           uint32_t flags) {
  // Differs from NativeSolveNodeChainA only in the variant, and so shares its list checks and flag
  // layout.
  NodeListSolve(NodeOrientVariant::kAimKeepZ, nodes, codes, directions, positions, flags);
}
TARN_GUEST_FUNCTION(NativeSolveNodeChainB, 821021B8);

}  // namespace tarn::natives
