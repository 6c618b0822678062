// The request natives, apart from the install: they name the callbacks, which the install and the
// pass only call through the request.
#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/node_orient_callbacks.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/node_orient_natives.h"
#include "game/objects/game_object.h"

namespace tarn::natives {

using characters::NodeOrientRequest;
using characters::NodeOrientVariant;

namespace {

constexpr uint32_t kSpaceBits = 0x03;
constexpr uint32_t kAimSubtreeBit = 0x80;
constexpr uint32_t kSubtreeBit = 0x01;
// The aims and the turn name their speed in a seventh position, past the six the VM's native call
// fills; it is taken as 0 (immediate) rather than from whatever f1 held before the call.
constexpr float kSevenPositionSpeed = 0.0f;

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

void RequestMake(const RequestArgs& a) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const math::Vec3* v1 = core::GuestRecordOrNull<math::Vec3>(a.v1);
  const math::Vec3* v2 = a.v2 != 0 ? core::GuestRecordOrNull<math::Vec3>(a.v2) : nullptr;
  const bool needs_v2 = a.variant == NodeOrientVariant::kAimTwoAxes || a.variant == NodeOrientVariant::kAimTwoAxesOrtho;
  if (v1 == nullptr || (needs_v2 && v2 == nullptr)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "node orientation native: a vector of object {:08X} is outside memory", object);
    return;
  }
  if (a.node > 0xFF) {
    ORVIX_LOG_ERROR(core::CoreLog(), "node orientation native: node {} of object {:08X} is no node", a.node, object);
    return;
  }
  bridge::GuestStackFrame frame;
  auto r = frame.Local<NodeOrientRequest>();
  r->variant = a.variant;
  r->node = uint8_t(a.node);
  r->space = uint8_t(a.space);
  r->flags = a.subtree ? characters::kNodeOrientSubtree : 0;
  r->callback = characters::NodeOrientCallbackAddress(a.variant);
  r->vector1 = *v1;
  if (v2 != nullptr) r->vector2 = *v2;
  r->axis_code = uint16_t(a.code);
  const uint32_t anim = core::GuestRef<objects::GameObject>(object).anim;
  NodeOrientInstall(anim, object, r.address(), a.speed);
}

}  // namespace

void NativeNodeAimTwoAxes(uint32_t node, uint32_t code, uint32_t v1, uint32_t v2, uint32_t, uint32_t flags) {
  RequestMake({NodeOrientVariant::kAimTwoAxes, node, flags & kSpaceBits, (flags & kAimSubtreeBit) != 0, v1, v2,
               code, kSevenPositionSpeed});
}
TARN_GUEST_FUNCTION(NativeNodeAimTwoAxes);

void NativeNodeAimKeepZ(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space, uint32_t flags) {
  RequestMake({NodeOrientVariant::kAimKeepZ, node, space, (flags & kSubtreeBit) != 0, v1, 0, code, kSevenPositionSpeed});
}
TARN_GUEST_FUNCTION(NativeNodeAimKeepZ);

void NativeNodeAimLevel(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space, uint32_t flags) {
  RequestMake({NodeOrientVariant::kAimLevel, node, space, (flags & kSubtreeBit) != 0, v1, 0, code, kSevenPositionSpeed});
}
TARN_GUEST_FUNCTION(NativeNodeAimLevel);

void NativeNodeTurnAboutZ(uint32_t node, uint32_t code, uint32_t v1, uint32_t, uint32_t space, uint32_t flags) {
  RequestMake({NodeOrientVariant::kTurnAboutZ, node, space, (flags & kSubtreeBit) != 0, v1, 0, code, kSevenPositionSpeed});
}
TARN_GUEST_FUNCTION(NativeNodeTurnAboutZ);

void NativeNodeAimTwoAxesOrtho(uint32_t node, uint32_t code, uint32_t v1, uint32_t v2, uint32_t, uint32_t flags) {
  RequestMake({NodeOrientVariant::kAimTwoAxesOrtho, node, flags & kSpaceBits, (flags & kAimSubtreeBit) != 0, v1, v2,
               code, kSevenPositionSpeed});
}
TARN_GUEST_FUNCTION(NativeNodeAimTwoAxesOrtho);

void NativeNodeMoveToPoint(uint32_t node, uint32_t v1, uint32_t, uint32_t space, uint32_t flags, float speed) {
  RequestMake({NodeOrientVariant::kMoveToPoint, node, space, (flags & kSubtreeBit) != 0, v1, 0, 0, speed});
}
TARN_GUEST_FUNCTION(NativeNodeMoveToPoint);

void NativeNodeMoveByOffset(uint32_t node, uint32_t v1, uint32_t, uint32_t space, uint32_t flags, float speed) {
  RequestMake({NodeOrientVariant::kMoveByOffset, node, space, (flags & kSubtreeBit) != 0, v1, 0, 0, speed});
}
TARN_GUEST_FUNCTION(NativeNodeMoveByOffset);

}  // namespace tarn::natives
