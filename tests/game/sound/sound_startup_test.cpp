// The front end's late start-up over a real engine and a tool-written project in the game folder:
// the defaults without a configuration or with its folder texts unflagged, the configuration's
// own folders, a missing folder, a project that does not load, a folder text that does not end,
// and an engine that does not start; each leaves the enable and started bytes as the lifecycle
// says. The effect chain is made once the project is loaded, and a channel opened on the started
// engine is heard in the mixer's samples, as are the sample disc's play definitions.
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/sound_startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "bridge/guest_invoke.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/characters/sound_mix_presets.h"
#include "game/objects/sound_records.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_listeners.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_config.h"
#include "game/sound/core/sound_data_file.h"
#include "game/sound/core/sound_engine_startup.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/apib/ambient_api.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/sound/apib/sound_api_b_entry_table.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/sound_emitter_callbacks.h"
#include "game/sound/sound_config_apply.h"
#include "game/sound/sound_effect_chain.h"
#include "game/sound/sound_listener.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_packages.h"
#include "game/sound/sound_pause.h"
#include "game/sound/sound_requests.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "game/sound/voices/sound_single_voice.h"
#include "game/sound/core/sound_modes.h"
#include "orvix/console/heaps.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_clock_start.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_walker.h"
#include "orvix/registration/guest_function.h"
#include "tools/sound_data/sample_sound_data.h"
#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_group_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::sound {

uint32_t g_sound_startup_updates = 0;
void SoundStartupTestUpdate() { ++g_sound_startup_updates; }
TARN_GUEST_FUNCTION(SoundStartupTestUpdate);

// The game's side of an ambient area in the tests: the listener stands where the test puts it,
// facing +x; the area's owner stands at the origin with the world's axes.
math::Vec3f g_ambient_test_listener{};
void StoreVec3(uint32_t out, math::Vec3f v) { core::GuestRef<math::Vec3>(out) = math::Vec3{v.x, v.y, v.z}; }
void AmbientTestListener(uint32_t out) { StoreVec3(out, g_ambient_test_listener); }
void AmbientTestForward(uint32_t out) { StoreVec3(out, {1.0f, 0.0f, 0.0f}); }
void AmbientTestAxes(uint32_t, uint32_t x, uint32_t y) {
  StoreVec3(x, {1.0f, 0.0f, 0.0f});
  StoreVec3(y, {0.0f, 1.0f, 0.0f});
}
void AmbientTestOrigin(uint32_t, uint32_t out) { StoreVec3(out, {}); }
TARN_GUEST_FUNCTION(AmbientTestListener);
TARN_GUEST_FUNCTION(AmbientTestForward);
TARN_GUEST_FUNCTION(AmbientTestAxes);
TARN_GUEST_FUNCTION(AmbientTestOrigin);

namespace {

class SoundStartupTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    SoundOutputDeviceTablesInit();  // the manager's start makes a device, a mixer and a converter
    SoundLockStaticInit();
    SoundHandleMapStaticInit();
    core::LocaleStaticInit();
    *g_sound_instance_id_counter = 1;
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceSetFaults({});
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    *g_sound_manager = manager_;
  }
  void TearDown() override {
    GroupBDown();
    SoundLoaderStop();
    SoundOutputDeviceSetFaults({});
    if (*g_sound_engine_started != 0) {
      SoundEngineDataShutdown();
      SoundMgrStop();
      *g_sound_engine_started = 0;
    }
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    *g_sound_manager = 0;
    *g_sound_listener_record = 0;
    GuestKernelTest::TearDown();
  }
  // Group B as the stop takes it down: the host interface, then group B itself.
  void GroupBDown() {
    if (g_sound_lock_state->initialised != 0) AmbientApiShutdown();
    PathProcessorShutdown();
    *g_ambient_layer = AmbientLayerGlobals{};
  }
  // Everything down for the next round of a test.
  void Down() {
    GroupBDown();
    SoundEngineDataShutdown();
    SoundMgrStop();
    *g_sound_engine_started = 0;
    SoundLocksDestroy();
    M() = SoundManager{};
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  // The processing worker makes the two timers of its period loop once it runs: a heap count taken
  // before its first period ends would miss them. Waits, bounded, for that period.
  void AwaitTheWorkersFirstPeriod() {
    const uint32_t engine = *g_sound_proc_engine;
    ASSERT_NE(engine, 0u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      float cycle = 0.0f;
      {
        const SoundApiBLockScope lock;
        cycle = At<SoundProcEngine>(engine).cycle_time;
      }
      if (cycle != 0.0f) return;
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the processing worker ended no period";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A project of the tool beside its folder: root/name.sd4 and root/name/.
  void Project(const std::string& root, const std::string& name) {
    tools::SoundDataDesc d;
    d.mode = "resident";
    game_.Write(root + name + ".sd4", tools::WriteSoundDataFile(d));
    game_.Write(root + name + "/readme", {0});
  }
  // A configuration record's head: flags and the two folder texts.
  uint32_t Configuration(uint8_t flags, const std::string& root, const std::string& folder) {
    const uint32_t k = orvix::console::GuestMalloc(sizeof(characters::SoundMixPreset));
    characters::SoundMixPreset& h = At<characters::SoundMixPreset>(k);
    std::memset(&h, 0, sizeof h);
    h.flags = flags;
    std::memcpy(h.first_name, root.data(), std::min(root.size(), sizeof h.first_name));
    std::memcpy(h.second_name, folder.data(), std::min(folder.size(), sizeof h.second_name));
    return k;
  }
  std::string DataDirectory() { return *g_sound_data_directory; }
  uint32_t GameHeapUsed() {
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }

  orvix::test::GameFolder game_;
  uint32_t manager_ = 0;
};

TEST_F(SoundStartupTest, TheDefaultsServeWithoutAConfigurationOrWithItsTextsUnflagged) {
  Project("sound/", "game");
  // None, one whose texts are not flagged, and one at an address that cannot be read.
  for (const int record : {0, 1, 2}) {
    SCOPED_TRACE(record);
    const uint32_t k = record == 0 ? 0 : record == 1 ? Configuration(0x01, "elsewhere\\", "other") : 0x50D;
    ASSERT_EQ(SoundFrontEndStartup(manager_, k), 1u);
    EXPECT_EQ(M().enabled, 1u);
    EXPECT_EQ(M().started, 1u);
    EXPECT_EQ(*g_sound_engine_started, 1u);
    EXPECT_EQ(DataDirectory(), "game:\\sound\\");
    EXPECT_STREQ(M().folder, "game");
    EXPECT_EQ(M().script_mute, 1u);
    EXPECT_EQ(M().system_mute, 1u);
    EXPECT_NE((*g_sound_language_name)[0], 0) << "a language folder was chosen";
    EXPECT_EQ(M().effect_chain_created, 1u);
    EXPECT_NE(M().effect_chain, 0u);
    EXPECT_EQ(M().bus_count + M().channel_count + M().category_count, 0) << "no configuration applied";
    // Down again for the second round, as the shutdown will take it.
    Down();
  }
}

TEST_F(SoundStartupTest, AFlaggedConfigurationNamesTheRootAndTheFolder) {
  Project("alt/", "proj");
  ASSERT_EQ(SoundFrontEndStartup(manager_, Configuration(characters::SoundMixPresetFlags::kNames, "alt\\", "proj")), 1u);
  EXPECT_EQ(DataDirectory(), "game:\\alt\\");
  EXPECT_STREQ(M().folder, "proj");
  EXPECT_EQ(M().started, 1u);
}

// Three buses, twenty channels (channel c on bus c % 3), four categories and the extra block.
TEST_F(SoundStartupTest, TheConfigurationBuildsTheBusesChannelsAndCategories) {
  Project("sound/", "game");
  const uint32_t k = Configuration(characters::SoundMixPresetFlags::kListenerValues, "", "");
  characters::SoundMixPreset& c = At<characters::SoundMixPreset>(k);
  c.first_count = 3;
  c.second_count = 20;
  c.third_count = 4;
  for (uint32_t i = 0; i < 3; ++i) c.first[i].level = -1.0f - float(i);
  for (uint32_t i = 0; i < 20; ++i) {
    c.second[i].byte3 = uint8_t(i % 3);
    c.second[i].level = -0.5f * float(i);
    c.second[i].byte4 = uint8_t(i == 2);
    c.second[i].byte6 = uint8_t(i == 5 || i == 7);  // the source classes flag
  }
  for (uint32_t j = 0; j < 4; ++j) {
    c.third[j].byte7 = uint8_t(10 + j);
    c.third[j].byte9 = uint8_t(j);
  }
  for (uint32_t i = 0; i < 4; ++i) c.listener[i] = float(i + 1);
  M().default_set = core::NewLockedZeroed(sizeof(objects::SoundLevelSet));
  M().extra_block = core::NewLockedZeroed(sizeof(SoundOverrideRecord));
  ASSERT_EQ(SoundFrontEndStartup(manager_, k), 1u);
  EXPECT_EQ(M().bus_count, 3u);
  EXPECT_EQ(M().channel_count, 20u);
  EXPECT_EQ(M().category_count, 4u);
  const auto& defaults = At<objects::SoundLevelSet>(M().default_set);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_NE(M().buses[i].bus_object, 0u) << i;
    EXPECT_NE(At<be<uint32_t>>(M().buses[i].bus_object), 0u) << "the engine holds the bus's level";
    EXPECT_EQ(float(M().buses[i].level), -1.0f - float(i));
    EXPECT_EQ(float(defaults.first_values[i]), -1.0f - float(i)) << "bus levels are mirrored";
  }
  EXPECT_EQ(M().buses[3].bus_object, 0u) << "no bus past the count";
  for (uint32_t i = 0; i < 20; ++i) {
    const SoundChannelEntry& e = M().channel_entries[i];
    EXPECT_EQ(e.bus_index, i % 3);
    EXPECT_EQ(e.bus.bus_object, M().buses[i % 3].bus_object) << "the channel keeps its bus's record";
    EXPECT_EQ(float(e.level), -0.5f * float(i));
    EXPECT_EQ(float(defaults.levels[i]), -0.5f * float(i)) << "channel levels are mirrored";
    EXPECT_EQ(e.no_source, uint8_t(i == 2));
    EXPECT_GE(int32_t(uint32_t(e.engine_channel)), 0) << "an engine object per channel";
  }
  EXPECT_EQ(float(M().master_target), -9.0f) << "channel 18 starts the master ramp to its level";
  EXPECT_STREQ(M().categories[0].name, kSoundDefaultCategoryName);
  EXPECT_EQ(M().categories[0].play_limit, 0u) << "entry 0 only takes the default name";
  EXPECT_EQ(M().categories[3].play_limit, 13u);
  EXPECT_EQ(M().categories[3].flags, 3u);
  EXPECT_EQ(M().extra_present, 1u);
  EXPECT_EQ(float(At<SoundOverrideRecord>(M().extra_block).values[3]), 4.0f);

  // Each channel's object asks the front end for a key's current parameter block: the engine's
  // parameter records take the block of a key whose component has an enabled one.
  const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
  const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
  const uint32_t component = core::NewLockedZeroed(sizeof(objects::SoundEmitter));
  const uint32_t record = core::NewLockedZeroed(sizeof(objects::StreamRecord168));
  At<objects::GameObject>(object).type = objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
  At<objects::GameObject>(object).ext = ext;
  At<objects::ObjectExtension>(ext).sound_emitter = component;
  At<objects::SoundEmitter>(component).record_a = record;
  const uint32_t block = core::NewLockedZeroed(sizeof(SoundPlayParams));
  for (const uint32_t i : {0u, 19u}) {
    At<SoundPlayParams>(block).flags = 0;
    SoundOwnerParamRecords(object, int32_t(uint32_t(M().channel_entries[i].engine_channel)), block);
    EXPECT_NE(At<SoundPlayParams>(block).flags & kSoundParamsFromRecords, 0u) << i;
  }
  // Channels 5 and 7 ask for the source classes: each made two, the last ones (channel 7's, over
  // its bus 1) are kept; class B alone asks for its positions under the sound lock.
  EXPECT_EQ(M().channel_entries[7].source_classes, 1u);
  EXPECT_EQ(M().source_class_arg_b, M().buses[1].bus_object);
  EXPECT_EQ(uint32_t(int32_t(M().source_class_arg_a)), uint32_t(M().buses[1].bus_object));
  const uint32_t classes[2] = {M().mix_targets[0], M().mix_targets[1]};
  const uint32_t positions[2] = {TARN_GUEST_ADDRESS(SoundSourceRelativePosition),
                                 TARN_GUEST_ADDRESS(SoundSourceRelativePositionLocked)};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    ASSERT_NE(classes[c], kSoundNoRecord);
    ASSERT_NE(classes[c], 0u);
    const SoundPositionalObject& o = At<SoundPositionalObject>(classes[c]);
    EXPECT_GE(int32_t(o.handle), 0) << "an engine object per class";
    EXPECT_EQ(o.position, positions[c]);
    EXPECT_EQ(o.velocity, TARN_GUEST_ADDRESS(SoundEmitterVelocityQuery));
    EXPECT_EQ(o.slot16, TARN_GUEST_ADDRESS(SoundEmitterByteParamQuery));
    EXPECT_EQ(o.slot24, TARN_GUEST_ADDRESS(GuestReturnZero));
    EXPECT_EQ(o.slot28, TARN_GUEST_ADDRESS(SoundSourceParamBlockQuery)) << "the parameter block query";
  }
  EXPECT_NE(At<SoundPositionalObject>(classes[0]).handle, At<SoundPositionalObject>(classes[1]).handle);
}

// Without an engine the engine makes no class: both words are -1 and the setters leave them be.
// With one, each class's engine object gets the empty marker callback.
TEST_F(SoundStartupTest, SourceClassesAreNoneWithoutAnEngineAndGetTheirMarkerCallbackWithOne) {
  SoundSourceClassesCreate(manager_, 0x1234);
  EXPECT_EQ(M().mix_targets[0], kSoundNoRecord);
  EXPECT_EQ(M().mix_targets[1], kSoundNoRecord);
  EXPECT_EQ(uint32_t(int32_t(M().source_class_arg_a)), 0x1234u);
  EXPECT_EQ(M().source_class_arg_b, 0x1234u);
  Project("sound/", "game");
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  SoundSourceClassesCreate(manager_, 0);
  const uint32_t registry = *g_sound_registry_a;
  ASSERT_NE(registry, 0u);
  const uint32_t map = registry + uint32_t(offsetof(SoundRegistry, map));
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    ASSERT_NE(M().mix_targets[c], kSoundNoRecord);
    const uint32_t node = SoundTreeFindInt(map, At<SoundPositionalObject>(M().mix_targets[c]).handle);
    ASSERT_NE(node, map) << "the class's engine object is subscribed";
    const SoundSubscription& sub = At<SoundSubscription>(At<SoundIntMapNode>(node).value);
    ASSERT_EQ(uint32_t(sub.listeners.count), 1u);
    const uint32_t record = At<SoundWordSetNode>(sub.listeners.leftmost).key;
    EXPECT_EQ(At<SoundEventListenerRecord>(record).value, TARN_GUEST_ADDRESS(GuestEmptyFunction));
  }
}

// The listener step: the engine's listener support, the record with its two engine listeners (the
// second selected), the four listener queries in the engine; with the listener support the effect
// chain is registered for the source classes. The stop destroys both engine listeners.
TEST_F(SoundStartupTest, TheStartUpMakesTheListenerAndRegistersTheChainForTheSourceClasses) {
  Project("sound/", "game");
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  EXPECT_EQ(M().listener_flag, 1u);
  const uint32_t record = *g_sound_listener_record;
  ASSERT_NE(record, 0u);
  const SoundListenerRecord& r = At<SoundListenerRecord>(record);
  EXPECT_EQ(float(r.source_level), 0.0f);
  EXPECT_EQ(r.next_id, 1u);
  EXPECT_EQ(r.candidates.count + r.objects.count, 0u);
  ASSERT_NE(r.primary_id, kSoundNoListener);
  ASSERT_NE(r.secondary_id, kSoundNoListener);
  EXPECT_NE(r.primary_id, r.secondary_id);
  EXPECT_EQ(*g_sound_selected_listener, r.secondary_id);
  const SoundPositionalBlock& b = *g_sound_positional;
  EXPECT_EQ(b.listeners.last - b.listeners.first, 8u) << "both engine listeners are listed";
  EXPECT_EQ(b.listener_callbacks[0], TARN_GUEST_ADDRESS(SoundListenerGetPosition));
  EXPECT_EQ(b.listener_callbacks[1], TARN_GUEST_ADDRESS(SoundListenerGetVelocity));
  EXPECT_EQ(b.listener_callbacks[2], TARN_GUEST_ADDRESS(SoundListenerGetForward));
  EXPECT_EQ(b.listener_callbacks[3], TARN_GUEST_ADDRESS(SoundListenerGetRight));
  ASSERT_EQ(M().effect_chain_created, 1u);
  EXPECT_EQ(b.item_pair_configured, 1u);
  EXPECT_EQ(b.item_description, M().effect_chain);
  EXPECT_EQ(b.item_first, kSoundEffectAItem);
  EXPECT_EQ(b.item_second, kSoundEffectBItem);
  SoundManagerStop(0);
  EXPECT_EQ(M().listener_flag, 0u);
  EXPECT_EQ(g_sound_positional->listeners.last, g_sound_positional->listeners.first) << "both destroyed";
  EXPECT_EQ(M().effect_chain, 0u);
  EXPECT_EQ(g_sound_positional->item_pair_configured, 1u) << "the flag went with the listener record";
}

// The stop frees the listener record with its engine listeners: after the destroy the game heap
// holds the blocks it held before the start-up, less the manager.
TEST_F(SoundStartupTest, StopThenDestroyLeaveNoSoundBlockInTheGameHeap) {
  Project("sound/", "game");
  const auto in_use = [] {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    uint32_t n = 0;
    for (const auto& b : walk.blocks) n += b.in_use && !b.fast ? 1 : 0;
    return n;
  };
  const uint32_t before = in_use();
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  const uint32_t record = *g_sound_listener_record;
  ASSERT_NE(record, 0u);
  At<SoundListenerRecord>(record).objects = core::ShortArray{core::NewLockedZeroed(24), 2, 0};
  SoundManagerStop(0);
  EXPECT_EQ(*g_sound_listener_record, 0u);
  const uint32_t out = orvix::console::GuestMalloc(12);
  SoundHostGetListenerForward(out);
  EXPECT_EQ(float(At<be<float>>(out + 4)), 1.0f) << "the callbacks answer their defaults";
  SoundManagerDestroy(manager_);
  manager_ = 0;
  EXPECT_EQ(in_use(), before - 1) << "only the manager was freed beside what the start-up made";
}

// Everything the start-up took from the engine heap goes with the stop: the positional layer's
// listener list storage and the language text among it. Twice, for a stop that ends a restart.
TEST_F(SoundStartupTest, StartUpThenStopLeavesTheEngineHeapEmpty) {
  Project("sound/", "game");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u) << "round " << round;
    ASSERT_NE(*g_sound_heap_bytes, 0u);
    ASSERT_NE(g_sound_positional->listeners.first, 0u) << "the two listeners are listed";
    SoundManagerStop(0);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "round " << round;
    EXPECT_EQ(g_sound_positional->listeners.first, 0u);
    EXPECT_EQ(g_sound_positional->started, 0u) << "the layer may start again";
    EXPECT_EQ(g_sound_data_subdirectory->text, 0u) << "no empty language text is left";
    M() = SoundManager{};
  }
}

// The sample disc's sound data through the front end: the start-up configures the engine from it,
// the base packages the first channel references load their groups' banks in main-thread passes,
// their definitions are found, and the stop gives the engine heap back.
TEST_F(SoundStartupTest, TheSampleDiscsSoundDataStartsTheManagerAndLoadsTheBasePackages) {
  for (const tools::SampleSoundFile& file : tools::SampleBankSoundFiles()) game_.Write(file.path, file.bytes);
  SoundPackageNamesStaticInit();
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  EXPECT_EQ(M().started, 1u);
  EXPECT_EQ(*g_sound_mode, 0u) << "the banks mode";
  SoundPackagesBaseLoad(manager_);
  ASSERT_NE(M().pending_load, 0u);
  // The reads end on the file service's thread: passes go on, with a pause now and then, until
  // the last request ended or a bound passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (uint32_t pass = 0; M().pending_load != 0 && std::chrono::steady_clock::now() < deadline; ++pass) {
    SoundDataLoad(0, 0);
    if (pass % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_EQ(M().pending_load, 0u) << "every request ended";
  const uint32_t slot = orvix::console::GuestMalloc(4);
  for (uint32_t g = 0; g < tools::kSampleSoundGroupCount; ++g) {
    SCOPED_TRACE(tools::kSampleSoundGroups[g].group);
    EXPECT_EQ(M().name_states[g], kSoundPackageResident);
    for (uint32_t n = 0; n < tools::kSampleSoundDefinitionsPerBank; ++n) {
      SoundModeDispatchChecked(slot, tools::SampleSoundDefinitionId(g, n));
      EXPECT_NE(At<be<uint32_t>>(slot), 0u) << "definition " << n << " of its bank";
    }
  }
  SoundManagerStop(0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the banks went with the engine";
}

// The sample disc's sound data as the disc holds it, in the package banks mode: the start-up
// loads the global bank from the primary package, switchable group 1 loads the level bank through
// the package table and its release unloads it; the sounds of both are found by id through the
// node lookup and the definition dispatch, and the stop gives the engine heap back.
TEST_F(SoundStartupTest, TheSampleDiscsPackagesLoadTheGlobalBankAtStartUpAndTheLevelBankWithItsGroup) {
  for (const tools::SampleSoundFile& file : tools::SampleSoundFiles()) game_.Write(file.path, file.bytes);
  SoundPackageNamesStaticInit();
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  ASSERT_EQ(*g_sound_mode, 1u) << "the package banks mode";
  const SoundBankRegistry& r = SoundBankRegistryGet();
  EXPECT_EQ(r.global_slot.loaded, 1u);
  EXPECT_STREQ(r.global_slot.name, tools::kSamplePackageGlobalBank);
  EXPECT_EQ(r.level_slot.loaded, 0u);
  const uint32_t slot = orvix::console::GuestMalloc(4);
  // Group g's sounds: its node through the lookup and its definitions through the dispatch.
  const auto found = [&](uint32_t g) {
    const uint32_t id = tools::SamplePackageNodeId(g);
    const uint32_t node = SoundNodeLookup(id);
    if (node == 0) return false;
    EXPECT_EQ(At<SoundBankNode>(node).word(1), id);
    for (uint32_t n = 0; n < tools::kSampleSoundDefinitionsPerBank; ++n) {
      SoundModeDispatchChecked(slot, tools::SampleSoundDefinitionId(g, n));
      const uint32_t definition = At<be<uint32_t>>(slot);
      if (definition == 0) return false;
      EXPECT_EQ(At<be<uint32_t>>(definition), tools::SampleSoundDefinitionId(g, n));
    }
    return true;
  };
  EXPECT_TRUE(found(0)) << "the global bank's sound";
  EXPECT_FALSE(found(1)) << "no level bank yet";
  // Each bank's wave: described by the output device into its node, resident, and a voice opens.
  const auto wave_opens = [&](bool global) {
    const uint32_t node = SoundNodeLookup(tools::SamplePackageWaveId(global));
    if (node == 0) return false;
    const SoundOutWaveDesc& d = At<SoundOutWaveDesc>(node);
    EXPECT_EQ(d.h.id, tools::SamplePackageWaveId(global));
    EXPECT_EQ(d.info.sample_rate, 48000u);
    EXPECT_EQ(d.info.segment.frames, tools::kSamplePackageWaveFrames);
    EXPECT_NE(d.info.segment.memory, 0u);
    const uint32_t voice = SoundOutWaveVoiceOpen(node + uint32_t(offsetof(SoundOutWaveDesc, info)));
    if (voice == 0) return false;
    SoundOutPlatformVoiceFinalize(voice);
    SoundHeapFree(voice);
    return true;
  };
  EXPECT_TRUE(wave_opens(true)) << "the global bank's wave";
  EXPECT_FALSE(wave_opens(false));
  // The global bank's streamed wave is made with its section, not from the group's chunk: its
  // node names the disc's file in the blob, and no resident voice opens on it.
  const uint32_t stream = SoundNodeLookup(tools::SamplePackageStreamId());
  ASSERT_NE(stream, 0u);
  const SoundOutWaveDesc& s = At<SoundOutWaveDesc>(stream);
  EXPECT_NE(s.info.segment.stream, 0u);
  EXPECT_EQ(s.info.segment.bytes, tools::SampleStreamFileBytes());
  ASSERT_NE(s.info.segment.memory, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&At<uint8_t>(s.info.segment.memory)), tools::kSamplePackageStreamName);
  EXPECT_EQ(SoundOutWaveVoiceOpen(stream + uint32_t(offsetof(SoundOutWaveDesc, info))), 0u);

  SoundPackageGroupSet(0, 1, 1);
  EXPECT_EQ(M().pending_load, 0u) << "a bank loads at once: no request waits";
  EXPECT_EQ(M().name_states[0], kSoundPackageResident);
  EXPECT_EQ(r.level_slot.loaded, 1u);
  EXPECT_STREQ(r.level_slot.name, tools::kSamplePackageLevelBank);
  for (uint32_t g = 0; g < tools::kSampleSoundGroupCount; ++g) EXPECT_TRUE(found(g)) << "group " << g;
  EXPECT_TRUE(wave_opens(false)) << "the level bank's wave";

  // The base packages name no bank but the global one: the banks stay as they are.
  SoundPackagesBaseLoad(manager_);
  EXPECT_EQ(M().pending_load, 0u);
  EXPECT_EQ(r.level_slot.loaded, 1u);
  EXPECT_EQ(r.global_slot.loaded, 1u);

  SoundPackageGroupSet(0, 1, 0);
  EXPECT_EQ(r.level_slot.loaded, 0u) << "the group's release unloads its bank";
  EXPECT_FALSE(found(1));
  EXPECT_TRUE(found(0)) << "the global bank stays";
  SoundManagerStop(0);
  EXPECT_EQ(r.initialised, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the banks went with the engine";
}

// A level bank the package table loads replaces the one loaded before; the release of the
// replaced one's name leaves the slot to its successor, the successor's empties it.
TEST_F(SoundStartupTest, TheLevelsGroupsSwitchTheLevelBank) {
  tools::SoundPackageDesc package;
  std::vector<std::vector<tools::SoundPackageGroupDesc>> groups;
  // A bank of one definition, one plain node and a resident group of one sample node.
  const auto bank = [&](const char* name, uint32_t global, uint32_t id) {
    tools::SoundPackageBankDesc b;
    b.name = name;
    b.global = global;
    b.bank_id = id;
    const uint32_t bits = global != 0 ? tools::kSamplePackageGlobalBit : 0;
    b.section.definitions = {tools::WriteSoundPackageDefinition(0x100 + id, 3)};
    b.section.first_nodes = {tools::WriteSoundPlainNode(bits, 8)};
    b.section.second_nodes = {tools::WriteSoundSampleNode(bits | tools::kSamplePackageSecondArrayBit | 1)};
    b.section.blob = std::vector<uint8_t>(16, 0);
    tools::SoundPackageGroupDesc resident;
    resident.nodes = {{bits | tools::kSamplePackageSecondArrayBit | 1, 0}};
    tools::SoundGroupChunkDesc chunk;
    chunk.bytes = std::vector<uint8_t>(32, uint8_t(id));
    resident.chunks = {chunk};
    package.banks.push_back(b);
    groups.push_back({resident});
  };
  bank("Global", 1, 1);
  bank("group01", 0, 2);
  bank("group02", 0, 3);
  tools::SoundPackageGroupsSet(package, groups);
  tools::SoundDataDesc d;
  d.mode = "resident";
  d.file_index = tools::WriteSoundFileIndex({});
  game_.Write("sound/game.sd4", tools::WriteSoundDataFile(d));
  game_.Write("sound/game/readme", {0});
  game_.Write("sound/" + tools::SoundPackageFileName(0), tools::WriteSoundPackage(package));
  SoundPackageNamesStaticInit();
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  const SoundBankRegistry& r = SoundBankRegistryGet();
  ASSERT_EQ(r.global_slot.loaded, 1u);
  const uint32_t slot = orvix::console::GuestMalloc(4);
  const auto definition = [&](uint32_t id) { return At<be<uint32_t>>(SoundModeDispatchChecked(slot, id)) != 0; };
  // The first group unload makes a block of the engine that stays until the stop, and so do the
  // processing worker's timers: the heap is counted after both.
  SoundPackageGroupSet(0, 1, 1);
  EXPECT_STREQ(r.level_slot.name, "group01");
  EXPECT_TRUE(definition(0x102));
  SoundPackageGroupSet(0, 1, 0);
  EXPECT_EQ(r.level_slot.loaded, 0u);
  AwaitTheWorkersFirstPeriod();
  const uint32_t heap = *g_sound_heap_bytes;

  SoundPackageGroupSet(0, 1, 1);
  SoundPackageGroupSet(0, 2, 1);
  EXPECT_STREQ(r.level_slot.name, "group02") << "the second level bank replaces the first";
  EXPECT_FALSE(definition(0x102));
  EXPECT_TRUE(definition(0x103));
  EXPECT_TRUE(definition(0x101));
  SoundPackageGroupSet(0, 1, 0);
  EXPECT_EQ(r.level_slot.loaded, 1u) << "group 1's bank is gone already";
  EXPECT_STREQ(r.level_slot.name, "group02");
  SoundPackageGroupSet(0, 2, 0);
  EXPECT_EQ(r.level_slot.loaded, 0u);
  EXPECT_FALSE(definition(0x103));
  EXPECT_EQ(uint32_t(*g_sound_heap_bytes), heap) << "the level banks gave back what they took";
  EXPECT_EQ(r.global_slot.loaded, 1u);
  SoundManagerStop(0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

// Without a listener record the flag is still set at the chain's release: the item state is
// cleared.
TEST_F(SoundStartupTest, TheStopClearsTheItemStateWhenNoListenerRecordClearedTheFlag) {
  Project("sound/", "game");
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  ASSERT_EQ(g_sound_positional->item_pair_configured, 1u);
  ASSERT_NE(M().effect_chain, 0u);
  *g_sound_listener_record = 0;
  SoundManagerStop(0);
  EXPECT_EQ(M().listener_flag, 1u);
  EXPECT_EQ(g_sound_positional->item_pair_configured, 0u);
  EXPECT_EQ(g_sound_positional->item_description, 0u);
  EXPECT_EQ(M().effect_chain, 0u);
}

TEST_F(SoundStartupTest, AConfigurationPastItsLimitsIsRefusedAndTheStartUpRunsWithoutOne) {
  Project("sound/", "game");
  struct Case {
    const char* field;
    uint8_t buses, channels, categories, bus_index;
  };
  const Case cases[] = {{"bus count", 6, 1, 1, 0},
                        {"channel count", 1, 41, 1, 0},
                        {"category count", 1, 1, 21, 0},
                        {"a channel's bus index", 5, 2, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const uint32_t k = Configuration(characters::SoundMixPresetFlags::kNames, "elsewhere\\", "other");
    characters::SoundMixPreset& r = At<characters::SoundMixPreset>(k);
    r.first_count = c.buses;
    r.second_count = c.channels;
    r.third_count = c.categories;
    if (c.bus_index != 0) r.second[c.channels - 1].byte3 = c.bus_index;  // within the 40 channels
    EXPECT_FALSE(SoundConfigValid(k));
    ASSERT_EQ(SoundFrontEndStartup(manager_, k), 1u);
    EXPECT_EQ(DataDirectory(), "game:\\sound\\") << "its texts are not used either";
    EXPECT_EQ(M().bus_count + M().channel_count + M().category_count, 0);
    EXPECT_EQ(M().buses[0].bus_object, 0u);
    Down();
  }
}

TEST_F(SoundStartupTest, AMissingFolderOrProjectOrAnUnendedTextLeavesTheManagerEnabledButNotStarted) {
  struct Case {
    const char* what;
    bool folder, project;
    std::string name;
  };
  const Case cases[] = {{"no folder", false, true, "nofolder"},
                        {"no project", true, false, "noproject"},
                        {"an unended folder text", true, true, std::string(kSoundMixNameLength, 'f')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.name.substr(0, 16);
    if (c.project) {
      tools::SoundDataDesc resident;
      resident.mode = "resident";
      game_.Write("sound/" + file + ".sd4", tools::WriteSoundDataFile(resident));
    }
    if (c.folder) game_.Write("sound/" + file + "/readme", {0});
    EXPECT_EQ(SoundFrontEndStartup(manager_, Configuration(characters::SoundMixPresetFlags::kNames, "sound\\", c.name)), 0u);
    EXPECT_EQ(M().enabled, 1u);
    EXPECT_EQ(M().started, 0u);
    EXPECT_EQ(M().effect_chain_created, 0u);
    Down();
  }
}

TEST_F(SoundStartupTest, AnEngineThatDoesNotStartDisablesTheManagerAndARunningOneIsNotStartedTwice) {
  Project("sound/", "game");
  SoundHeapSetFailureFilter(SoundOutputDeviceAllocation);
  EXPECT_EQ(SoundFrontEndStartup(manager_, 0), 0u);
  EXPECT_EQ(M().enabled, 0u);
  EXPECT_EQ(M().started, 0u);
  EXPECT_EQ(*g_sound_engine_started, 0u);
  EXPECT_EQ(g_sound_lock_state->mutex_a, 0u) << "the engine's locks are taken down again";
  EXPECT_EQ(g_sound_lock_state->mutex_b, 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(SoundFrontEndStartup(manager_, 0), 1u) << "nothing of the failed start is left over";
  // A second engine start while it runs is refused and leaves it running.
  const uint32_t record = orvix::console::GuestMalloc(sizeof(SoundEngineStartupRecord));
  At<SoundEngineStartupRecord>(record) = SoundEngineStartupRecord{0, 0, 3, 138};
  EXPECT_EQ(SoundEngineStartup(record), 0u);
  EXPECT_EQ(*g_sound_engine_started, 1u);
  EXPECT_NE(g_sound_lock_state->mutex_a, 0u);
  EXPECT_EQ(SoundEngineStartup(0), 0u) << "no record";
}

// The front end's stop takes the started engine down whole: its manager layer with the output
// device first, then its locks; the front end can then start once more.
TEST_F(SoundStartupTest, TheStopShutsTheStartedEngineDownWithItsOutputDeviceAndItsLocks) {
  Project("sound/", "game");
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  ASSERT_NE(At<be<uint32_t>>(SoundOutputDeviceSlotAddress()), 0u);
  SoundManagerStop(0);
  EXPECT_EQ(M().enabled, 0u);
  EXPECT_EQ(*g_sound_engine_started, 0u);
  EXPECT_EQ(At<be<uint32_t>>(SoundOutputDeviceSlotAddress()), 0u) << "the output device is released";
  EXPECT_EQ(g_sound_lock_state->mutex_a, 0u);
  EXPECT_EQ(g_sound_lock_state->mutex_b, 0u);
  M() = SoundManager{};
  EXPECT_EQ(SoundFrontEndStartup(manager_, 0), 1u) << "a stopped engine starts again";
}

// Group B starts with the engine: its listener cells, the class of the front end's emitters and
// the host table reach it, and the ambient layer is made from that table; the stop and the
// destroy take all of it down again, group B's engine heap and the manager's blocks with it.
TEST_F(SoundStartupTest, TheStartRegistersGroupBAndTheStopTakesItDown) {
  // The game heap without the manager, which the destroy frees with its blocks.
  core::HeapFreeLocked(manager_);
  const uint32_t game_bytes = GameHeapUsed();
  manager_ = core::NewLockedZeroed(sizeof(SoundManager));
  *g_sound_manager = manager_;
  // SoundProcEngine's routines at +280 (listener slot 15, axes 16); SoundProcClient's nine
  // callbacks, then its report routine A at +36. The headers that declare them cannot stand beside
  // the engine's configuration header here.
  constexpr uint32_t kRoutines = 280, kListenerSlot = 15, kAxesSlot = 16, kReportA = 36;
  Project("sound/", "game");
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  EXPECT_EQ(M().group_b_present, 1u);
  const uint32_t engine = *g_sound_proc_engine;
  ASSERT_NE(engine, 0u) << "group B runs";
  const auto routine = [&](uint32_t slot) -> uint32_t { return At<be<uint32_t>>(engine + kRoutines + 4 * slot); };
  EXPECT_EQ(routine(kListenerSlot), TARN_GUEST_ADDRESS(SoundListenerGetPosition2D));
  EXPECT_EQ(routine(kAxesSlot), TARN_GUEST_ADDRESS(SoundListenerGetAxes2D));
  ASSERT_NE(M().group_b_class, 0u);
  EXPECT_EQ(M().group_b_class_ready, 1u);
  const auto word = [&](uint32_t at) -> uint32_t { return At<be<uint32_t>>(M().group_b_class + at); };
  EXPECT_EQ(word(0), TARN_GUEST_ADDRESS(SoundClassBGetPosition));
  EXPECT_EQ(word(4 * 5), TARN_GUEST_ADDRESS(GuestReturnOne));
  EXPECT_EQ(word(4 * 6), 0u);
  EXPECT_EQ(word(4 * 7), TARN_GUEST_ADDRESS(SoundClassBPassPosition));
  EXPECT_EQ(word(kReportA), TARN_GUEST_ADDRESS(GuestEmptyFunction)) << "its marker routine";
  EXPECT_EQ(M().host_registered, 1u);
  EXPECT_EQ(g_ambient_layer->initialised, 1u) << "the ambient layer is made";
  EXPECT_EQ(g_ambient_layer->positioning, 0u) << "slot 0 asks for no client";
  EXPECT_EQ(g_ambient_layer->contexts[kAmbientClientPositioned], kAmbientEntryFailed);
  EXPECT_EQ(g_ambient_layer->listener_callbacks[0], TARN_GUEST_ADDRESS(SoundHostGetListenerPosition));
  EXPECT_EQ(g_ambient_layer->listener_callbacks[1], TARN_GUEST_ADDRESS(SoundHostGetListenerForward));
  EXPECT_EQ(g_ambient_host_callbacks->entries[0], TARN_GUEST_ADDRESS(SoundHostGetObjectAxes));
  EXPECT_EQ(g_ambient_host_callbacks->entries[7], 0u) << "no forwarder for the optional slot";
  EXPECT_NE(M().host_bus_object, 0u);
  // A second registration while registered changes nothing.
  const uint32_t bus = M().host_bus_object;
  SoundHostRegister(manager_);
  EXPECT_EQ(M().host_bus_object, bus);
  // The entry table is filled, and the frame step reaches the update through it.
  EXPECT_EQ(SoundApiBEntryAt(kSoundApiBUpdateEntry), TARN_GUEST_ADDRESS(SoundApiBUpdate));
  M().requested_state = -1;  // no state change waits on the game clock, which is not running here
  SoundFrameProcess(0, 0);
  g_sound_startup_updates = 0;
  g_sound_api_b_entries->entries[kSoundApiBUpdateEntry] = TARN_GUEST_ADDRESS(SoundStartupTestUpdate);
  SoundFrameProcess(0, 0);
  EXPECT_EQ(g_sound_startup_updates, 1u);
  SoundApiBEntryTableFill();

  SoundManagerStop(0);
  EXPECT_EQ(M().host_registered, 0u);
  EXPECT_EQ(M().group_b_present, 0u);
  EXPECT_EQ(g_ambient_layer->initialised, 0u);
  EXPECT_EQ(*g_sound_proc_engine, 0u) << "group B is shut down";
  SoundManagerDestroy(manager_);
  manager_ = 0;
  EXPECT_EQ(*g_sound_manager, 0u);
  // The listener record outlives the manager as its global; the rest, the host table's bus object
  // among it, is gone.
  core::HeapFreeLocked(*g_sound_listener_record);
  *g_sound_listener_record = 0;
  EXPECT_EQ(GameHeapUsed(), game_bytes) << "no block of the start-up is left on the game heap";
}

// The sample disc's play definitions, started as the game starts a sound, through a channel of
// the front end: the global bank's tone is the manager's sound, whose single-source voice reads
// the resident wave from the bank's memory through the little-endian PCM stage, and so is the
// level bank's once its group is on; the channel's stop ends each, and the engine's stop leaves
// nothing of them. (The tone is heard at the device in SampleWorldSoundTest.)
TEST_F(SoundStartupTest, TheSampleBanksToneOnAChannelIsTheManagersSoundReadFromTheBanksMemory) {
  // The classes of the tone's voice, beyond the device's that the fixture sets up.
  SoundPcm16LeStageTableStaticInit();
  SoundDataSourceTablesStaticInit();
  SoundSingleVoiceTableStaticInit();
  for (const tools::SampleSoundFile& file : tools::SampleSoundFiles()) game_.Write(file.path, file.bytes);
  SoundPackageNamesStaticInit();
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  const uint32_t request = orvix::console::GuestMalloc(sizeof(SoundRequestDesc));
  ASSERT_NE(request, 0u);
  const SoundPlaybackList& sounds = At<SoundEngineManager>(SoundEngineManagerRecordAddress()).playbacks;
  const auto played = [&](bool global) {
    SCOPED_TRACE(global ? "global bank" : "level bank");
    At<SoundRequestDesc>(request) = SoundRequestDesc{0.0f, 0, tools::SamplePackageToneDefinitionId(global)};
    const uint32_t before = sounds.count;
    const uint32_t handle = SoundChannelOpen(manager_, request, 0, 0, 0);
    if (handle == kSoundNoHandle) return false;
    SoundInstancesProcess();
    EXPECT_EQ(sounds.count, before + 1) << "the manager plays it";
    const uint32_t voice = sounds.count > before ? uint32_t(At<SoundPlayback>(sounds.tail).voice.voice_object) : 0u;
    EXPECT_NE(voice, 0u);
    if (voice != 0) {
      EXPECT_EQ(At<SoundOutNode>(voice).vtable, g_sound_single_voice_table.address());
      const uint32_t source = At<SoundSingleVoice>(voice).source;
      EXPECT_NE(source, 0u);
      if (source != 0) {
        EXPECT_EQ(At<SoundOutNode>(source).vtable, g_sound_memory_source_table.address()) << "the bank's memory";
      }
    }
    // Its definition may not fade: the stop ends it at the next processing.
    SoundEntryStop(manager_, handle, 0, 0, 0.0f);
    EXPECT_EQ(SoundChannelActive(manager_, 0, request), 0u);
    SoundInstancesProcess();
    EXPECT_EQ(sounds.count, before) << "stopped with its channel";
    return true;
  };
  EXPECT_TRUE(played(true));
  EXPECT_FALSE(played(false)) << "no level bank yet";
  SoundPackageGroupSet(0, 1, 1);
  EXPECT_TRUE(played(false));
  orvix::console::GuestFree(request);
  SoundManagerStop(0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "no voice or source is left";
}

// The sample disc's stream, started through a channel as the game starts a sound: its direct
// voice is the manager's sound, whose single-source voice reads the disc's file through a stream
// source; the channel's pause holds that source and its resume lets it flow again; the engine's
// stop leaves nothing of it.
TEST_F(SoundStartupTest, TheSampleStreamOnAChannelIsTheManagersSoundAndFollowsTheChannelsPause) {
  // The classes of the stream's voice, beyond the device's that the fixture sets up.
  SoundVorbisVoiceTableStaticInit();
  SoundDataSourceTablesStaticInit();
  SoundSingleVoiceTableStaticInit();
  for (const tools::SampleSoundFile& file : tools::SampleSoundFiles()) game_.Write(file.path, file.bytes);
  SoundPackageNamesStaticInit();
  ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
  const uint32_t request = orvix::console::GuestMalloc(sizeof(SoundRequestDesc));
  ASSERT_NE(request, 0u);
  At<SoundRequestDesc>(request) = SoundRequestDesc{0.0f, 0, tools::SamplePackageStreamDefinitionId()};
  const SoundPlaybackList& sounds = At<SoundEngineManager>(SoundEngineManagerRecordAddress()).playbacks;
  const uint32_t before = sounds.count;
  const uint32_t handle = SoundChannelOpen(manager_, request, 0, 0, 0);
  ASSERT_NE(handle, kSoundNoHandle);
  SoundInstancesProcess();
  ASSERT_EQ(sounds.count, before + 1) << "the manager plays it";
  const uint32_t voice = At<SoundPlayback>(sounds.tail).voice.voice_object;
  ASSERT_NE(voice, 0u);
  const uint32_t source = At<SoundSingleVoice>(voice).source;
  ASSERT_NE(source, 0u);
  EXPECT_EQ(At<SoundOutNode>(source).vtable, g_sound_stream_source_table.address()) << "read from its file";
  SoundChannelPause(manager_, 0, 0.0f, 0);
  EXPECT_EQ(At<SoundOutNode>(source).hold_state, kSoundOutHeld);
  SoundChannelResume(manager_, 0, 0.0f, 0);
  SoundInstancesProcess();  // the resume reaches the voice with the instance's update
  EXPECT_EQ(At<SoundOutNode>(source).hold_state, kSoundOutFlowing);
  SoundEntryStop(manager_, handle, 0, 0, 0.0f);
  EXPECT_EQ(SoundChannelActive(manager_, 0, request), 0u);
  orvix::console::GuestFree(request);
  SoundManagerStop(0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "no stream, ring or voice is left";
}

// Ambient areas through the front end's frame step over the sample disc: a square of 20 around
// the owner at the origin whose one bed voice plays the disc's stream (its definition plays on),
// the listener where the test puts it.
class SoundStartupAmbientTest : public SoundStartupTest {
 protected:
  void SetUp() override {
    SoundStartupTest::SetUp();
    SoundVorbisVoiceTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundSingleVoiceTableStaticInit();
    AmbientPlaybackOpsStaticInit();
    // The frame step reads the game's clock.
    rate_ = orvix::console::GuestMalloc(sizeof(core::ClockRate));
    clock_ = orvix::console::GuestMalloc(sizeof(core::GameClock));
    At<core::ClockRate>(rate_) = core::ClockRate{};
    At<core::GameClock>(clock_) = core::GameClock{};
    tarn::test::GameClockStartNow(rate_, clock_);
    for (const tools::SampleSoundFile& file : tools::SampleSoundFiles()) game_.Write(file.path, file.bytes);
    SoundPackageNamesStaticInit();
    ASSERT_EQ(SoundFrontEndStartup(manager_, 0), 1u);
    ASSERT_EQ(M().host_registered, 1u);
    g_ambient_layer->listener_callbacks[0] = TARN_GUEST_ADDRESS(AmbientTestListener);
    g_ambient_layer->listener_callbacks[1] = TARN_GUEST_ADDRESS(AmbientTestForward);
    g_ambient_host_callbacks->entries[kAmbientHostFrame] = TARN_GUEST_ADDRESS(AmbientTestAxes);
    g_ambient_host_callbacks->entries[kAmbientHostPosition] = TARN_GUEST_ADDRESS(AmbientTestOrigin);
    // The game's queries of its object beyond those: none (the owner here is no game object).
    for (uint32_t k = kAmbientHostVector; k <= kAmbientHostWord412; ++k) g_ambient_host_callbacks->entries[k] = 0;
    points_ = orvix::console::GuestMalloc(4 * 8);
    constexpr float kCorners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (uint32_t k = 0; k < 4; ++k) At<Vec2>(points_ + 8 * k) = Vec2{kCorners[k][0], kCorners[k][1]};
    ids_ = orvix::console::GuestMalloc(4);
    At<be<uint32_t>>(ids_) = tools::SamplePackageStreamDefinitionId();
    desc_ = orvix::console::GuestMalloc(sizeof(AmbientAreaDesc));
    AmbientAreaDesc& d = Desc();
    d = AmbientAreaDesc{};
    d.point_count = 4;
    d.points = points_;
    d.height = 1.0f;
    d.zone_shape = 2;
    d.bed_count = 1;
    d.bed_sounds = AmbientBedSoundList{1, ids_};
    d.base_level = -6.0f;
    params_ = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
    context_ = g_ambient_layer->contexts[kAmbientObjectPlain];
  }
  void TearDown() override {
    if (manager_ != 0 && M().started != 0) SoundManagerStop(0);
    *core::g_game_clock = 0;
    for (const uint32_t b : {points_, ids_, desc_, params_, rate_, clock_}) orvix::console::GuestFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "no voice, stream or area is left";
    SoundStartupTest::TearDown();
  }
  AmbientAreaDesc& Desc() { return At<AmbientAreaDesc>(desc_); }
  const SoundPlaybackList& Sounds() { return At<SoundEngineManager>(SoundEngineManagerRecordAddress()).playbacks; }
  static uint32_t BedBlock(uint32_t voice) { return voice + uint32_t(offsetof(AmbientBedVoice, block)); }
  // Where the engine hears the voice of the block: its object's position callback reads the block.
  math::Vec3f HeardAt(uint32_t block) {
    SoundLockAScope lock;
    At<SoundPlayParams>(params_) = SoundPlayParams{};
    SoundInstanceParamsEvaluate(-1, int32_t(block), int32_t(context_), params_);
    const be<float>* p = At<SoundPlayParams>(params_).position;
    return math::Vec3f{p[0], p[1], p[2]};
  }
  bool Playing(uint32_t block) { return SoundKeyInstanceExists(int32_t(block), int32_t(context_)) != 0; }

  uint32_t rate_ = 0, clock_ = 0, points_ = 0, ids_ = 0, desc_ = 0, params_ = 0, context_ = 0;
};

// Its bed's one voice and its one-shot are instances of the engine's play path keyed by their
// placement blocks, which the manager plays at the area's level in the engine's decibels; the bed
// voice is placed where the listener stands and moved with it, the one-shot within the area's
// distances of it; both are stopped with nothing left when the area goes.
TEST_F(SoundStartupAmbientTest, AnAmbientAreasBedAndOneShotAreEngineSoundsThatEndWithTheArea) {
  g_ambient_test_listener = {1.0f, 2.0f, 0.0f};
  // One-shots of the stream at the area's level, at most one alive, 50 a second, within 5
  // of the listener.
  Desc().one_shot_sound = tools::SamplePackageStreamDefinitionId();
  Desc().scatter = AmbientScatterParams{1, 50.0f, 0.0f, 0.0f, 5.0f, 0.0f};
  const uint32_t before = Sounds().count;
  const uint32_t area = AmbientAreaCreateEntry(desc_, 0);
  ASSERT_NE(area, kAmbientEntryFailed);
  const uint32_t voice = At<AmbientArea>(area).bed_voices;
  const uint32_t block = BedBlock(voice);
  // The scatter runs on the game's clock: a frame that comes an interval late (a loaded machine)
  // starts the one-shot already, where the listener then stands.
  const SoundList& one_shots = At<AmbientArea>(area).one_shots;
  auto placed_near = g_ambient_test_listener;
  const auto frame = [&] {
    const bool had_one_shot = one_shots.count != 0;
    SoundFrameProcess(manager_);
    if (!had_one_shot) placed_near = g_ambient_test_listener;
  };

  frame();
  EXPECT_TRUE(Playing(block)) << "the bed voice is an engine instance of its block";
  EXPECT_EQ(At<AmbientBedVoice>(voice).state, 1u);
  EXPECT_EQ(Sounds().count, before + 1 + one_shots.count) << "the manager plays its sound";
  EXPECT_EQ(HeardAt(block).x, 1.0f);
  EXPECT_EQ(HeardAt(block).y, 2.0f);
  EXPECT_NEAR(SoundObjectGetLevelB(int32_t(block), int32_t(context_)), -6.0f, 0.01f) << "the area's level";
  // The listener walks; the centred voice stays on it.
  const uint32_t handle = At<AmbientBedVoice>(voice).handle;
  g_ambient_test_listener = {-4.0f, 3.0f, 0.0f};
  frame();
  EXPECT_EQ(HeardAt(block).x, -4.0f);
  EXPECT_EQ(HeardAt(block).y, 3.0f);
  EXPECT_EQ(At<AmbientBedVoice>(voice).handle, handle) << "the same voice, moved";
  // The scatter schedule starts a one-shot within a few of its 20 ms intervals.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (one_shots.count == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frame();
  }
  ASSERT_EQ(one_shots.count, 1u) << "one one-shot, the most alive";
  const uint32_t one_shot = At<SoundListNode>(one_shots.head).payload;
  const uint32_t one_shot_block = one_shot + uint32_t(offsetof(AmbientOneShot, block));
  EXPECT_TRUE(Playing(one_shot_block)) << "the one-shot is an engine instance of its block";
  EXPECT_EQ(Sounds().count, before + 2) << "the manager plays both";
  const math::Vec3& at = At<AmbientVoiceBlock>(one_shot_block).plain;
  EXPECT_LE(std::hypot(float(at.x) - placed_near.x, float(at.y) - placed_near.y), 5.0f + 1e-4f)
      << "within its distance of the listener where it started";
  EXPECT_NEAR(SoundObjectGetLevelB(int32_t(one_shot_block), int32_t(context_)), -6.0f, 0.01f);
  // The area goes: its voices are released and the manager's sounds with them.
  AmbientAreaDestroyEntry(area);
  SoundFrameProcess(manager_);
  EXPECT_FALSE(Playing(block));
  EXPECT_FALSE(Playing(one_shot_block));
  EXPECT_EQ(Sounds().count, before);
}

// A sphere zone of radii 15 and 25 around the owner, whose outer bound fades the bed out over
// 50 ms; the bed voice moves half way to its place on each pass. Inside the outline the bed is on the listener; outside it, from the outline's nearest
// edge, so that the engine hears it at the listener's distance from the area; past the outer
// radius it fades out and ends (no instance, no manager's sound); back within the inner radius it
// starts again.
TEST_F(SoundStartupAmbientTest, TheBedFollowsTheListenersDistanceAndEndsPastItsZone) {
  Desc().zone_shape = 0;
  Desc().bed_zone_a.size[0] = 15.0f;
  Desc().bed_zone_b.size[0] = 25.0f;
  Desc().bed_zone_b.fade_time = 0.05f;
  Desc().scatter = AmbientScatterParams{0, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};  // a move goes half way each pass
  const uint32_t before = Sounds().count;
  g_ambient_test_listener = {2.0f, 3.0f, 0.0f};
  const uint32_t area = AmbientAreaCreateEntry(desc_, 0);
  ASSERT_NE(area, kAmbientEntryFailed);
  const uint32_t voice = At<AmbientArea>(area).bed_voices;
  const uint32_t block = BedBlock(voice);
  // Places on the way out and back: (listener x, where the bed is heard along x, playing). Each
  // place is held for a few frames, so that the placement's smoothing settles and a fade ends.
  struct Stop {
    float listener_x, heard_x;
    bool playing;
  };
  const Stop stops[] = {{2.0f, 2.0f, true}, {13.0f, 10.0f, true}, {20.0f, 10.0f, true}, {30.0f, 0.0f, false},
                        {20.0f, 0.0f, false}, {12.0f, 10.0f, true}, {0.0f, 0.0f, true}};
  for (const Stop& s : stops) {
    g_ambient_test_listener = {s.listener_x, 3.0f, 0.0f};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < until) {
      SoundFrameProcess(manager_);
      settled = Playing(block) == s.playing && (!s.playing || std::fabs(HeardAt(block).x - s.heard_x) < 1e-3f);
      if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SCOPED_TRACE(testing::Message() << "listener at x " << s.listener_x);
    ASSERT_EQ(Playing(block), s.playing);
    EXPECT_EQ(Sounds().count, before + (s.playing ? 1u : 0u)) << "the manager's sound goes with the instance";
    if (!s.playing) continue;
    EXPECT_NEAR(HeardAt(block).x, s.heard_x, 1e-3f);
    EXPECT_NEAR(HeardAt(block).y, 3.0f, 1e-3f) << "level with the listener on the edge";
  }
  AmbientAreaDestroyEntry(area);
  SoundFrameProcess(manager_);
  EXPECT_FALSE(Playing(block));
  EXPECT_EQ(Sounds().count, before);
}

}  // namespace
}  // namespace tarn::sound
