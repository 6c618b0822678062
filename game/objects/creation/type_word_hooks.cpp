/*
 * Keeps bits of an object's type word in agreement with what its extension holds. One hook is
 * handed a new link and changes both the bit and the extension; the other only reads the extension
 * and adjusts the bit to match.
 */
#include "game/objects/creation/type_word_hooks.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"

namespace tarn::objects {

using core::GuestRef;

namespace {
constexpr uint32_t kMirroredFlagOffset = 3;
constexpr uint8_t kMirroredFlag = 0x01;
}  // namespace

void LinkSetWithTypeBit(uint32_t object, uint32_t link) {
  const uint32_t type = GuestRef<GameObject>(object).type;
  if (link == 0) {
    if ((type & ObjectTypeBits::kContactsEnabled) != 0) {
      GameObjectApplyTypeWord(object, type & ~ObjectTypeBits::kContactsEnabled);
    }
    return;
  }
  // The type word must change before the extension is looked up, since a pointer read earlier
  // could still be null.
  if ((type & ObjectTypeBits::kContactsEnabled) == 0) GameObjectApplyTypeWord(object, type | ObjectTypeBits::kContactsEnabled);
  // The extension comes with the bit; an object that still has none has nowhere to keep the link.
  if (ObjectExtension* ext = core::GuestRecordOrNull<ObjectExtension>(GuestRef<GameObject>(object).ext)) {
    ext->contacts = link;
  }
}
TARN_GUEST_FUNCTION(LinkSetWithTypeBit);

void LinkFlagSyncTypeBit(uint32_t object) {
  const uint32_t type = GuestRef<GameObject>(object).type;
  const ObjectExtension* ext = core::GuestRecordOrNull<ObjectExtension>(GuestRef<GameObject>(object).ext);
  const uint32_t record = ext != nullptr ? uint32_t(ext->physics_side) : 0;
  if (record == 0) {
    GameObjectApplyTypeWord(object, type & ~ObjectTypeBits::kCarriedBit20);
  } else if ((GuestRef<uint8_t>(record + kMirroredFlagOffset) & kMirroredFlag) != 0) {
    // Only bit 0 counts: a flag byte of 0x03 sets the type bit, while 0x02 leaves the type word
    // untouched.
    GameObjectApplyTypeWord(object, type | ObjectTypeBits::kCarriedBit20);
  }
}
TARN_GUEST_FUNCTION(LinkFlagSyncTypeBit);

}  // namespace tarn::objects
