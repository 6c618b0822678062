#include "game/natives/deactivate_natives.h"

#include "bridge/guest_function.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"
#include "game/objects/object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/physics/physics_posting.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "game/sound/sound_front_end.h"

namespace tarn::natives {

namespace {

using objects::ObjectFlagBits;
using Bits = objects::ObjectTypeBits;

// An object with a parts object also has its script set's queued events and links dropped.
constexpr uint32_t kScriptQueueBit = Bits::kPartsObject;
// The kind byte of an object whose playing sound is freed when it leaves play.
constexpr uint8_t kSoundFreeKind = 4;

uint32_t ScriptSet(uint32_t object) {
  const uint32_t ext = Object(object).ext;
  return ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).component_set) : 0;
}

void DropQueuedScriptWork(uint32_t set) {
  script::ComponentSet& s = core::GuestRef<script::ComponentSet>(set);
  if (const uint16_t queued = s.reset_word; queued != 0) {
    script::EventsRemoveForSet(set, queued);
    s.reset_word = 0;
  }
  s.active_mask = 0;
  script::ChannelLinksDropSet(set);
}

void ReleaseSounds(uint32_t object) {
  sound::SoundLockScope lock;
  const uint32_t manager = *sound::g_sound_manager;
  if (Object(object).kind == kSoundFreeKind) {
    // Both sound bits and an emitter, or 0.
    if (const uint32_t emitter = math::ObjectSoundRecord(object); emitter != 0) {
      // The emitter's reference to its playing binding goes; the slot is cleared with it so
      // that the emitter's own release does not give it back a second time.
      objects::SoundEmitter& e = core::GuestRef<objects::SoundEmitter>(emitter);
      const uint32_t record = e.record_b;
      if (record != 0 && core::GuestRef<objects::StreamRecord264>(record).started != 0) {
        e.record_b = 0;
        objects::RefCounted16ReleaseD(record);
      }
    }
  }
  if (manager != 0) sound::SoundUpdateAll(manager, object, 0, 0, sound::kSoundStopFadeTime);
}

}  // namespace

void NativeObjectDeactivate() {
  const uint32_t object = CurrentObject();
  if (object == 0 || (Object(object).flags8 & ObjectFlagBits::kMarked)) return;
  // Marked first: the states emitted below may deactivate the object again.
  Object(object).flags8 = uint8_t(Object(object).flags8 | ObjectFlagBits::kMarked | ObjectFlagBits::kMarkedToo);

  if (Object(object).type & Bits::kComponentSet) {
    const uint32_t set = ScriptSet(object);
    if (set != 0 && core::GuestRef<script::ComponentSet>(set).post_count != 0) {
      script::ObjectSetFlagAndEmit(*script::kGameSingleton, object, 1);
    }
  }
  if (Object(object).type & Bits::kPhysicsRep) {
    if (const uint32_t linked = objects::GetLinkedObjectIfIdle(object); linked != 0) physics::PhysicsObjectRest(linked);
  }
  if (Object(object).type & kScriptQueueBit) {
    if (const uint32_t set = ScriptSet(object); set != 0) DropQueuedScriptWork(set);
  }
  if (Object(object).type & Bits::kSoundRecord) ReleaseSounds(object);
}
TARN_GUEST_FUNCTION(NativeObjectDeactivate);

}  // namespace tarn::natives
