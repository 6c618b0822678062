/*
 * Turns a mix preset in guest memory into live state in the sound manager and the engine.
 * SoundConfigValid is the gate: it checks the counts and bus indices that the copy later uses as
 * array bounds without looking again. SoundConfigApply then copies the counts and runs three steps
 * in a fixed order, since a channel's engine object is built on a bus object that must already
 * exist. Levels fan out on the way: into the manager's entries, into the default state set when
 * there is one, and on to the engine.
 */
#include "game/sound/sound_config_apply.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/sound_mix_presets.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/objects/sound_records.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_shutdown.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_emitter_callbacks.h"
#include "game/sound/sound_effect_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_services.h"
#include "game/sound/sound_source_queries.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using characters::SoundMixPreset;

// The engine object's callbacks for a channel, slot by slot.
void ChannelDescriptionFill(SoundObjectDescription& d) {
  // Clearing the whole record first matters: slot 6 is given no callback below and keeps its
  // cleared value.
  d = SoundObjectDescription{};
  d.callbacks[0] = TARN_GUEST_ADDRESS(SoundEmitterPositionQuery);
  d.callbacks[1] = TARN_GUEST_ADDRESS(SoundSourceSamplePoints);
  d.callbacks[2] = TARN_GUEST_ADDRESS(SoundEmitterVelocityQuery);
  d.callbacks[3] = TARN_GUEST_ADDRESS(GuestEmptyFunction);
  d.callbacks[4] = TARN_GUEST_ADDRESS(SoundEmitterByteParamQuery);
  d.callbacks[5] = TARN_GUEST_ADDRESS(SoundEmitterWordParamQuery);
  d.callbacks[7] = TARN_GUEST_ADDRESS(GuestReturnZero);
  d.callbacks[8] = TARN_GUEST_ADDRESS(GuestReturnOne);
  d.callbacks[9] = TARN_GUEST_ADDRESS(SoundEmitterAxisXQuery);
  d.callbacks[10] = TARN_GUEST_ADDRESS(SoundEmitterAxisYQuery);
  d.callbacks[11] = TARN_GUEST_ADDRESS(SoundEmitterAxisZQuery);
}

void MotionTableFill(SoundObjectMotionCallbacks& t) {
  t = SoundObjectMotionCallbacks{};
  t.slots[0] = TARN_GUEST_ADDRESS(SoundEmitterGetPosition);
  t.slots[1] = TARN_GUEST_ADDRESS(SoundEmitterGetVelocity);
  t.slots[2] = TARN_GUEST_ADDRESS(GuestReturnOne);
}

void BusesApply(uint32_t manager, SoundManager& m, const SoundMixPreset& k, objects::SoundLevelSet* defaults) {
  for (uint32_t i = 0; i < m.bus_count; ++i) {
    m.buses[i].bus_object = SoundBusObjectCreate();
    const float level = k.first[i].level;
    m.buses[i].level = level;
    if (defaults != nullptr) defaults->first_values[i] = level;
    SoundBusLevelSet(manager, i, level);
  }
}

void ChannelsApply(uint32_t manager, SoundManager& m, const SoundMixPreset& k, objects::SoundLevelSet* defaults) {
  bridge::GuestStackFrame frame;
  auto description = frame.Local<SoundObjectDescription>();
  auto motion = frame.Local<SoundObjectMotionCallbacks>();
  ChannelDescriptionFill(*description);
  MotionTableFill(*motion);
  for (uint32_t i = 0; i < m.channel_count; ++i) {
    SoundChannelEntry& e = m.channel_entries[i];
    const sound::SoundMixSecondEntry& d = k.second[i];
    e.level = float(d.level);
    e.no_source = d.byte4;
    e.level_queue = d.byte5;
    e.source_classes = d.byte6;
    e.bus_index = d.byte3;
    // The entry takes its own copy of the bus entry, object address and level included, so
    // BusesApply must have run before; a later change to m.buses does not reach this copy by
    // itself.
    e.bus = m.buses[e.bus_index];
    e.engine_channel = uint32_t(SoundObjectCreate(description.address(), e.bus.bus_object));
    if (e.source_classes != 0) SoundSourceClassesCreate(manager, e.bus.bus_object);
    if (defaults != nullptr) defaults->levels[i] = float(e.level);
    // Reached only when the preset has at least 19 channels, as the index runs from 0. The master
    // ramp then heads for the same level the entry holds.
    if (i == kSoundMasterChannel) SoundLevelRampTo(e.level, kSoundRampMinTime);
    SoundParamUpdate(manager, i, e.level, kSoundZero, 0);
    // A channel without an engine object gets no table: the map would make it an element.
    if (const int32_t object = int32_t(uint32_t(e.engine_channel)); object != kSoundNoObject) {
      SoundObjectSetParamRecord(object, motion.address());
      SoundObjectSetDefaultHook(object, TARN_GUEST_ADDRESS(GuestReturnZero));
      // Replaces any marker callback the object had.
      SoundListenerSetA(uint32_t(object), TARN_GUEST_ADDRESS(SoundMarkersApply));
    }
  }
}

// Category 0 takes only the fixed name, its 11 bytes including the terminator; the preset's entry
// 0 is not read. The loop starts at 1, so a count of 0 or 1 copies no limits.
void CategoriesApply(SoundManager& m, const SoundMixPreset& k) {
  std::memcpy(m.categories[0].name, kSoundDefaultCategoryName, sizeof kSoundDefaultCategoryName);
  for (uint32_t j = 1; j < m.category_count; ++j) {
    SoundCategoryEntry& e = m.categories[j];
    e.play_limit = k.third[j].byte7;
    e.owner_limit = k.third[j].byte8;
    e.flags = k.third[j].byte9;
    e.play_count = 0;
  }
}

}  // namespace

bool SoundConfigValid(uint32_t configuration) {
  if (!natives::GuestReadable(configuration, sizeof(SoundMixPreset))) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound configuration at {:08X} cannot be read", configuration);
    return false;
  }
  const SoundMixPreset& k = core::GuestRef<SoundMixPreset>(configuration);
  const auto refuse = [&](const char* field, uint32_t value, uint32_t limit) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound configuration at {:08X}: {} {} is past {}; refused", configuration,
                    field, value, limit);
    return false;
  };
  // The counts come before the loop below because second_count bounds it, which keeps the walk
  // over k.second at 40 entries or fewer. The first field that fails ends the check, so one call
  // logs one field.
  if (k.first_count > kSoundBusCount) return refuse("bus count", k.first_count, kSoundBusCount);
  if (k.second_count > kSoundChannelEntryCount) return refuse("channel count", k.second_count, kSoundChannelEntryCount);
  if (k.third_count > kSoundCategoryCount) return refuse("category count", k.third_count, kSoundCategoryCount);
  for (uint32_t i = 0; i < k.second_count; ++i) {
    // The message says "past", so refuse gets the highest good index and not the size: with 5
    // buses, index 5 is logged as "5 is past 4".
    if (k.second[i].byte3 >= kSoundBusCount) return refuse("a channel's bus index", k.second[i].byte3, kSoundBusCount - 1);
  }
  return true;
}

uint32_t SoundBusObjectCreate() {
  // The engine's heap, which no collection moves: the engine's objects keep the bus's address.
  const uint32_t bus = SoundHeapAlloc(sizeof(be<uint32_t>));
  if (bus != 0) core::GuestRef<be<uint32_t>>(bus) = 0;
  return bus;
}
TARN_GUEST_FUNCTION(SoundBusObjectCreate);

uint32_t SoundConfigApply(uint32_t manager, uint32_t configuration) {
  // SoundSourceClassesCreate takes the sound lock again further down, on the same thread, so the
  // lock has to allow nesting.
  SoundLockScope lock;
  if (configuration == 0) return 0;
  SoundManager& m = core::GuestRef<SoundManager>(manager);
  const SoundMixPreset& k = core::GuestRef<SoundMixPreset>(configuration);
  // The counts are set before the three steps because their loops read them from the manager, not
  // from the preset.
  m.channel_count = k.second_count;
  m.bus_count = k.first_count;
  m.category_count = k.third_count;
  objects::SoundLevelSet* defaults = core::GuestRecordOrNull<objects::SoundLevelSet>(m.default_set);
  BusesApply(manager, m, k, defaults);
  ChannelsApply(manager, m, k, defaults);
  CategoriesApply(m, k);
  // Both conditions count: extra_present is raised only when the values really are copied, and
  // stays as it was otherwise.
  if ((k.flags & characters::SoundMixPresetFlags::kListenerValues) != 0 && m.extra_block != 0) {
    m.extra_present = 1;
    auto& block = core::GuestRef<SoundOverrideRecord>(m.extra_block);
    std::copy(std::begin(k.listener), std::end(k.listener), block.values);
  }
  return 1;
}
TARN_GUEST_FUNCTION(SoundConfigApply);

}  // namespace tarn::sound
