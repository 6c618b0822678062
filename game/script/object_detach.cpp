/*
 * Takes a game object out of the script layer in a fixed order: queued events, then channel links,
 * then the emit through the VM, so that the emit comes after both removals.
 */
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
  // A zero word skips only the event removal.
  if (const uint16_t pending = core::GuestRef<ComponentSet>(set).reset_word; pending != 0) {
    EventsRemoveForSet(set, pending);
  }
  ChannelLinksDropSet(set);
  if (const uint32_t vm = *kGameSingleton; vm != 0) ObjectSetFlagAndEmit(vm, object, kDetachEmitFlag);
}

}  // namespace tarn::script
