/*
 * Moves the words gathered in the acting object's locked vector into the script's result lists,
 * then empties the vector and takes off the marks that announced them.
 */
#include "game/natives/locked_vector_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/thread_arguments.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_services.h"

namespace tarn::natives {

using objects::ObjectFlagBits;
using objects::ObjectTypeBits;

uint32_t NativeDrainLockedVector() {
  const uint32_t object = ActingObject();
  if (object == 0) return 0;
  const objects::GameObject& o = Object(object);
  if ((o.flags8 & ObjectFlagBits::kContactsPending) == 0 || (o.type & ObjectTypeBits::kContactsEnabled) == 0 ||
      o.ext == 0) {
    return 0;
  }
  const uint32_t list = core::GuestRef<objects::ObjectExtension>(o.ext).contacts;
  if (list == 0) return 0;
  {
    objects::ObjectLockScope lock;
    const uint16_t n = objects::LockedVectorCount(list);
    // An empty vector leaves through here with both marks still set.
    if (n == 0) return 0;
    ResultListStore(ResultList::kWords, 0, n);
    for (uint16_t i = 0; i < n; ++i) {
      const uint32_t word = objects::LockedVectorItem(list, i);
      // The clear below empties the whole vector, while list 0 tells the full count: with n at
      // 100, words 0 to 63 are listed and the other 36 are dropped.
      if (i < kDrainListedWords) ResultListStore(ResultList::kObjects, i, word);
    }
    objects::LockedVectorClear(list);
  }
  if (objects::LockedVectorIsIdle(list)) {
    objects::GameObjectApplyTypeWord(object, Object(object).type & ~ObjectTypeBits::kContactsEnabled);
  }
  // flags8 is read again after the type change, so that whatever that call did to it is kept.
  objects::GameObject& after = Object(object);
  after.flags8 = uint8_t(after.flags8 & ~ObjectFlagBits::kContactsPending);
  return 1;
}
TARN_GUEST_FUNCTION(NativeDrainLockedVector);

}  // namespace tarn::natives
