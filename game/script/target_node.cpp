// The with-target node: evaluates its inner node with another object, another class of the
// target's set, or both as the call target, and puts the old target back afterwards.
#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/expression_nodes.h"
#include "game/script/script_arithmetic.h"

namespace tarn::script {
namespace {

using core::GuestRef;

constexpr uint8_t kClassWordPresent = 0x01;      // byte 1
constexpr uint8_t kObjectOperandPresent = 0x02;  // byte 1

// The set of a game object that carries one; 0 for anything else.
uint32_t ObjectSet(uint32_t vm, uint32_t object) {
  if (object == 0) return 0;
  if ((VmGuestRef<const objects::GameObject>(vm, object).type & objects::ObjectTypeBits::kComponentSet) == 0) return 0;
  return VmObjectComponentSet(vm, object);
}

}  // namespace

uint32_t VmObjectComponentSet(uint32_t vm, uint32_t object) {
  if (object == 0) return 0;
  const uint32_t ext = VmGuestRef<const objects::GameObject>(vm, object).ext;
  if (ext == 0) return 0;
  const uint32_t set = VmGuestRef<const objects::ObjectExtension>(vm, ext).component_set;
  return set != 0 && VmGuestRange(vm, set, sizeof(ComponentSet), false) ? set : 0;
}

uint32_t VmOpWithTarget(uint32_t vm, uint32_t node) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  const uint8_t present = OperandByte1(GuestRef<ScriptNode>(node));
  uint32_t p = node + kNodeHeaderBytes;
  uint32_t cls = 0;
  if (present & kClassWordPresent) {
    cls = VmGuestRef<const orvix::be<uint32_t>>(vm, p);
    p += 4;
  }
  const uint32_t saved_object = v.target_object, saved_set = v.target_set;
  if (present & kObjectOperandPresent) {
    p = VmDispatch(vm, p);
    const uint32_t o = VmPop(vm);
    v.target_object = o;
    v.target_set = ObjectSet(vm, o);
  }
  const uint32_t saved_descriptor = v.target_descriptor;
  const uint8_t saved_component = v.target_component_index;
  if (present & kClassWordPresent) {
    const uint32_t set = v.target_set;
    const uint8_t c = set != 0 ? ByteListIndexOf(set, cls) : kNoComponent;
    if (c < kMaxComponents) {
      v.target_component_index = c;
      v.target_descriptor = uint32_t(GuestRef<ComponentSet>(set).descriptors[c]);
    } else {
      // No component of that class: the inner node still sees the class, with the component of
      // the running thread entry.
      ORVIX_LOG_WARN(ScriptLog(), "with-target node at {:08X}: set {:08X} has no component of class {:08X}", node,
                     set, cls);
      v.target_component_index = kComponentOfThreadEntry;
      v.target_descriptor = cls;
    }
  }
  const uint32_t r = VmDispatch(vm, p);
  if (present & kClassWordPresent) {
    v.target_descriptor = saved_descriptor;
    v.target_component_index = saved_component;
  }
  if (present & kObjectOperandPresent) {
    v.target_object = saved_object;
    v.target_set = saved_set;
  }
  return r;
}
TARN_GUEST_FUNCTION(VmOpWithTarget);

}  // namespace tarn::script
