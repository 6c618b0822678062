/*
 * Builds two static records on demand and hands out their addresses. Each getter tests bit 0 of
 * its record's guard word; while it is clear, the getter sets it, fills the record and registers
 * an exit routine, and later calls return the address alone. The test and the set are not atomic,
 * so the first call of each getter must not race another thread.
 */
#include "game/sound/output/sound_output_shared.h"

#include "bridge/guest_function.h"
#include "game/sound/manager/sound_key_index.h"
#include "orvix/console/xstart.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundOutThreadSlotsGlobal> g_sound_out_thread_slots{"sound.output_shared"};
bridge::PlacedGuestGlobal<SoundOutIdRegistryGlobal> g_sound_out_id_registry{"sound.output_id_registry"};

namespace {

uint32_t IdRegistry() {
  return g_sound_out_id_registry.address() + uint32_t(offsetof(SoundOutIdRegistryGlobal, registry));
}

}  // namespace

// The registrations themselves are withdrawn by the output stop; at exit only the storage goes.
void SoundOutIdRegistryExit() { SoundRecordArrayDelete(IdRegistry(), 0); }
TARN_GUEST_FUNCTION(SoundOutIdRegistryExit);

uint32_t SoundOutputSharedGet() {
  SoundOutThreadSlotsGlobal& g = *g_sound_out_thread_slots;
  const uint32_t slots = g_sound_out_thread_slots.address() + uint32_t(offsetof(SoundOutThreadSlotsGlobal, slots));
  // The bit is ORed in, so the other guard bits keep their values.
  if ((g.guard & kSoundSingletonBuilt) == 0) {
    g.guard = g.guard | kSoundSingletonBuilt;
    SoundOutThreadSlotsInit(slots);
    // Plain words: nothing to release at exit.
    orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(SoundNoOp));
  }
  return slots;
}

uint32_t SoundOutIdRegistryGet() {
  SoundOutIdRegistryGlobal& g = *g_sound_out_id_registry;
  if ((g.guard & kSoundSingletonBuilt) == 0) {
    g.guard = g.guard | kSoundSingletonBuilt;
    // The array starts empty, with its class table in place before SoundOutIdRegistryExit is
    // registered to delete it.
    g.registry.class_table =
        g_sound_container_classes.address() + uint32_t(offsetof(SoundContainerClasses, array_holder));
    g.registry.array = SoundDynArray{0, 0, 0};
    orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(SoundOutIdRegistryExit));
  }
  return IdRegistry();
}

}  // namespace tarn::sound
