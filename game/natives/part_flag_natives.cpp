/*
 * Lets scripts read and change small flag fields on the object that CurrentObject returns, on its
 * component record, and on the render and parts records it leads to. Each native asks for the
 * current object anew; when there is none, getters return 0 and setters do nothing. Both setters
 * for byte 56 share one routine, which saves the bytes, applies the type word and writes them
 * back.
 */
#include "game/natives/part_flag_natives.h"

#include "bridge/guest_function.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"
#include "game/scene/ptr_array_object_reset.h"

namespace tarn::natives {

namespace {

using Bits = objects::ObjectTypeBits;

inline constexpr uint32_t kComponentTypeBit = 0x80000000;
inline constexpr uint8_t kByte56Flag = 0x80;
inline constexpr uint8_t kByte56Value = 0x7F;

// The object must not be 0. The pointer holds only until the object's extension is replaced, so
// fetch it again after a call that may do that.
objects::ObjectExtension* Extension(uint32_t object) {
  const uint32_t ext = Object(object).ext;
  return ext != 0 ? &core::GuestRef<objects::ObjectExtension>(ext) : nullptr;
}

void ApplyComponentBitKeepingBytes(bool flag) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const objects::ObjectExtension* before = Extension(object);
  // Bit 7 is dropped because flag decides it: 0x85 is saved as 0x05 and written back as 0x85 or
  // 0x05. With no record yet, both bytes count as 0.
  const uint8_t v = before != nullptr ? uint8_t(before->byte56 & kByte56Value) : 0;
  const uint8_t w = before != nullptr ? before->byte57 : 0;
  objects::GameObjectApplyTypeWord(object, Object(object).type | kComponentTypeBit);
  // The services may have replaced the component record.
  objects::ObjectExtension* after = Extension(object);
  if (after == nullptr) return;
  after->byte56 = flag ? uint8_t(v | kByte56Flag) : v;
  after->byte57 = w;
}

}  // namespace

void NativeObjectSetFlagByte11(uint8_t set, uint8_t clear) {
  const uint32_t object = CurrentObject();
  if (object != 0) math::ObjectSetFlagByteMasked(object, set, clear);
}
TARN_GUEST_FUNCTION(NativeObjectSetFlagByte11);

uint32_t NativeObjectTestFlagByte11(uint8_t mask) {
  const uint32_t object = CurrentObject();
  return object != 0 && (Object(object).flags11 & mask) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeObjectTestFlagByte11);

void NativeObjectSetPartFlags(uint16_t set, uint16_t clear) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const objects::GameObject& o = Object(object);
  if ((o.type & Bits::kRenderObject) && o.render != 0) {
    render::RenderObject& level = core::GuestRef<render::RenderObject>(o.render);
    const uint16_t old = level.level_shown;
    // Bits outside both masks survive: 0x0006 with clear 0x0002 and set 0x0001 becomes 0x0005.
    const uint16_t now = uint16_t((old & ~clear) | set);
    level.level_shown = now;
    if (level.pointer_array != 0 && now != old) scene::PtrArrayObjectReset(level.pointer_array);
  }
  // Independent of the test above, so an object with both type bits gets both words changed.
  if (o.type & Bits::kPartsObject) {
    const objects::ObjectExtension* ext = Extension(object);
    const uint32_t parts = ext != nullptr ? uint32_t(ext->parts) : 0;
    if (parts != 0) {
      objects::PartsObjectHead& p = core::GuestRef<objects::PartsObjectHead>(parts);
      p.part_flags = uint16_t((p.part_flags & ~clear) | set);
    }
  }
}
TARN_GUEST_FUNCTION(NativeObjectSetPartFlags);

uint32_t NativeComponentGetByte56Low() {
  const uint32_t object = CurrentObject();
  const objects::ObjectExtension* ext = object != 0 ? Extension(object) : nullptr;
  return ext != nullptr ? uint32_t(ext->byte56 & kByte56Value) : 0;
}
TARN_GUEST_FUNCTION(NativeComponentGetByte56Low);

uint32_t NativeComponentGetByte57() {
  const uint32_t object = CurrentObject();
  const objects::ObjectExtension* ext = object != 0 ? Extension(object) : nullptr;
  return ext != nullptr ? uint32_t(ext->byte57) : 0;
}
TARN_GUEST_FUNCTION(NativeComponentGetByte57);

void NativeComponentSetByte56Flag() { ApplyComponentBitKeepingBytes(true); }
TARN_GUEST_FUNCTION(NativeComponentSetByte56Flag);

void NativeComponentClearByte56Flag() { ApplyComponentBitKeepingBytes(false); }
TARN_GUEST_FUNCTION(NativeComponentClearByte56Flag);

}  // namespace tarn::natives
