/*
 * Both steps record their call under their own name and then share one ending, which follows the
 * record's alias key to a game object and clears a flag bit there. The world argument goes no
 * further than the call record.
 */
#include "game/characters/link_record_steps.h"

#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/objects/game_object.h"

namespace tarn::characters {

namespace {

// A zero alias key names no object, so the step then ends without touching any flags.
void LinkStepDone(uint32_t record) {
  const uint32_t object = core::GuestRef<app::ControllerAliasEntry>(record).alias_key;
  if (object == 0) return;
  objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  o.flags8 = uint8_t(o.flags8 & ~objects::ObjectFlagBits::kLinkStepPending);
}

}  // namespace

void LinkRecordResolve(uint32_t record, uint32_t world) {
  core::LeastFormCallRecord("LinkRecordResolve", record, world);
  LinkStepDone(record);
}

void LinkRecordApply(uint32_t record, uint32_t world) {
  core::LeastFormCallRecord("LinkRecordApply", record, world);
  LinkStepDone(record);
}

}  // namespace tarn::characters
