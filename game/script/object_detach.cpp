#include "game/script/object_detach.h"

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"

namespace tarn::script {

void ObjectScriptDetach(uint32_t object) {
  const uint32_t set = objects::GameObjectComponentSet(object);
  if (set == 0) return;
  if (const uint16_t pending = core::GuestRef<ComponentSet>(set).reset_word; pending != 0) {
    EventsRemoveForSet(set, pending);
  }
  ChannelLinksDropSet(set);
  if (const uint32_t vm = *kGameSingleton; vm != 0) ObjectSetFlagAndEmit(vm, object, kDetachEmitFlag);
}

namespace {

using State = objects::ObjectStateBits;

// Leaving the world drops the dormant, hidden and 0x2000 bits, unless 0x0080 asks the object to
// rest dormant and hidden; the other state bits stay.
constexpr uint16_t kRestsOutOfView = 0x0080;
constexpr uint16_t kDroppedOnRemoval = 0x2000 | State::kDormant | State::kHidden;

uint16_t StateAfterRemoval(uint16_t state) {
  const uint16_t kept = uint16_t(state & ~kDroppedOnRemoval);
  return (state & kRestsOutOfView) ? uint16_t(kept | State::kDormant | State::kHidden)
                                   : uint16_t(kept & ~kRestsOutOfView);
}

}  // namespace

void GameObjectRemoveFromWorld(uint32_t object, uint8_t keep) {
  if (const uint32_t set = objects::GameObjectComponentSet(object); set != 0) ComponentSetReset(set, keep);
  objects::SetObjectFlags(object, StateAfterRemoval(core::GuestRef<objects::GameObject>(object).state));
}

}  // namespace tarn::script
