// The sound manager's release and collector steps on a real manager: a compaction moves the
// manager and every block it owns and leaves each field naming its block's new place; the stop
// withdraws the front end in its order; the destroy frees everything the manager owns while a
// loader thread runs beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "game/app/job_system_services.h"
#include "game/areas/area_record_loader.h"
#include "game/characters/engine_setup.h"
#include "game/characters/frame_arena_setup.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/object_id_list.h"
#include "game/physics/tube_instance.h"
#include "game/physics/slot_table.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_effect_chain_build.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_manager_stop.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_startup.h"
#include "tests/game/sound/sound_front_end_fixture.h"
#include "tests/game/sound/sound_package_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::sound::test {
namespace {

class SoundManagerShutdownTest : public SoundFrontEndTest {
 protected:
  // A block with a free block of its size in front of it by the next collection: it moves.
  uint32_t Moving(uint32_t size) {
    gaps_.push_back(New(size));
    return New(size);
  }
  // A moving block whose first word is tag and whose other words are 0.
  uint32_t Tagged(uint32_t tag, uint32_t size = 32) {
    const uint32_t b = Moving(size);
    At<be<uint32_t>>(b) = tag;
    return b;
  }
  uint32_t Tag(uint32_t block) { return At<be<uint32_t>>(block); }
  // A field that names a moving block names it at its new place, below the old one.
  void ExpectMoved(uint32_t now, uint32_t was, uint32_t tag) {
    EXPECT_LT(now, was) << std::hex << "tag " << tag;
    EXPECT_EQ(Tag(now), tag);
  }
  uint32_t Word(const core::ShortArray& list, uint32_t i) { return SoundListWord(list, i); }
  uint32_t InUseBlocks() {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    uint32_t n = 0;
    for (const auto& b : walk.blocks) n += b.in_use && !b.fast ? 1 : 0;
    return n;
  }
  // Replaces the manager by a copy allocated after filler, whose blocks a test then allocates, and
  // frees filler and the old manager: a compaction slides all of them down.
  void MovableManager() {
    filler_ = New(0x4000);
    const uint32_t copy = New(sizeof(SoundManager));
    At<SoundManager>(copy) = M();
    old_ = manager_;
    manager_ = copy;
    *g_sound_manager = copy;
  }
  void Collect() {
    if (old_ != 0) core::HeapFreeLocked(old_);
    old_ = 0;
    for (const uint32_t gap : gaps_) core::HeapFreeLocked(gap);
    gaps_.clear();
    core::HeapFreeLocked(filler_);
    SetRoots([] { GameRelocateRoots(); });
    core::GcCollect();
    manager_ = *g_sound_manager;
  }
  uint32_t filler_ = 0;
  uint32_t old_ = 0;
  std::vector<uint32_t> gaps_;
};

TEST_F(SoundManagerShutdownTest, ACompactionLeavesEveryManagerFieldOnItsMovedBlock) {
  MovableManager();
  const uint32_t old_manager = manager_;
  const uint32_t extra = Tagged(0xE0);
  const uint32_t default_set = Tagged(0xD0);
  const uint32_t layer = Tagged(0xA0);
  const uint32_t delayed = Tagged(0xDE);
  const uint32_t owner = Tagged(0x0B);
  const uint32_t channel_request = Tagged(0xC2);
  const uint32_t voice_request = Tagged(0xF1);
  const uint32_t source_request = Tagged(0x52);
  const uint32_t source_key = Tagged(0x53);
  const uint32_t key_values = Tagged(0x4B);
  const uint32_t typed_values = Tagged(0x7E);
  const uint32_t bag = Tagged(0xBA);
  M().extra_block = extra;
  M().default_set = default_set;
  M().layers[0] = layer;
  M().layers[1] = default_set;
  M().layers[2] = 7;  // a plain number
  Push(M().delayed_params, delayed);
  const uint32_t channel = Moving(sizeof(SoundChannelRecord));
  At<SoundChannelRecord>(channel).handle = 0xC1;
  At<SoundChannelRecord>(channel).request = channel_request;
  At<SoundChannelRecord>(channel).owner = owner;
  Push(M().channel_records, channel);
  const uint32_t voice = Moving(sizeof(SoundVoiceRecord));
  At<SoundVoiceRecord>(voice).request = voice_request;
  At<SoundVoiceRecord>(voice).owner = owner;
  Push(M().voices, voice);
  const uint32_t emitter = Moving(sizeof(SoundObjectEmitterEntry));
  At<SoundObjectEmitterEntry>(emitter) = SoundObjectEmitterEntry{0xE1, owner, 0, {}, 1.0f};
  Push(M().object_emitters, emitter);
  const uint32_t source = Moving(sizeof(SoundSourceRecord));
  At<SoundSourceRecord>(source).handle = 0x51;
  At<SoundSourceRecord>(source).request = source_request;
  At<SoundSourceRecord>(source).owner = owner;
  At<SoundSourceRecord>(source).source_key = source_key;
  Push(M().physics_sources, source);
  Push(M().shape_sources, 100);  // a plain number: neither relocated nor marked
  Push(M().shape_sources, source);  // a record in both lists is visited once
  M().key_values = {key_values, 1, 0};
  M().typed_values = {typed_values, 1, 0};
  M().bags[3] = {bag, 4, 0, {}};
  const uint32_t listener = Moving(sizeof(SoundListenerRecord));
  const uint32_t element = Moving(sizeof(SoundListenerElement));
  At<SoundListenerElement>(element).object = owner;
  At<SoundListenerRecord>(listener).objects = {element, 1, 1};
  *g_sound_listener_record = listener;

  Collect();
  EXPECT_LT(manager_, old_manager) << "moved down";
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  ExpectMoved(M().extra_block, extra, 0xE0);
  ExpectMoved(M().default_set, default_set, 0xD0);
  ExpectMoved(M().layers[0], layer, 0xA0);
  EXPECT_EQ(M().layers[1], M().default_set) << "a slot holding the default record follows it";
  EXPECT_EQ(M().layers[2], 7u);
  ExpectMoved(Word(M().delayed_params, 0), delayed, 0xDE);
  ExpectMoved(M().key_values.data, key_values, 0x4B);
  ExpectMoved(M().typed_values.data, typed_values, 0x7E);
  ExpectMoved(M().bags[3].data, bag, 0xBA);
  const uint32_t moved_channel = Word(M().channel_records, 0);
  ExpectMoved(moved_channel, channel, 0xC1);
  const SoundChannelRecord& c = At<SoundChannelRecord>(moved_channel);
  ExpectMoved(c.request, channel_request, 0xC2);
  ExpectMoved(c.owner, owner, 0x0B);
  const uint32_t moved_owner = c.owner;
  const uint32_t moved_voice = Word(M().voices, 0);
  EXPECT_LT(moved_voice, voice);
  ExpectMoved(At<SoundVoiceRecord>(moved_voice).request, voice_request, 0xF1);
  EXPECT_EQ(At<SoundVoiceRecord>(moved_voice).owner, moved_owner);
  const uint32_t moved_emitter = Word(M().object_emitters, 0);
  ExpectMoved(moved_emitter, emitter, 0xE1);
  EXPECT_EQ(At<SoundObjectEmitterEntry>(moved_emitter).object, moved_owner) << "the entry's object follows its block";
  const uint32_t moved_source = Word(M().physics_sources, 0);
  ExpectMoved(moved_source, source, 0x51);
  EXPECT_EQ(Word(M().shape_sources, 0), 100u);
  EXPECT_EQ(Word(M().shape_sources, 1), moved_source);
  const SoundSourceRecord& s = At<SoundSourceRecord>(moved_source);
  ExpectMoved(s.request, source_request, 0x52);
  EXPECT_EQ(s.owner, moved_owner);
  ExpectMoved(s.source_key, source_key, 0x53);
  const uint32_t moved_listener = *g_sound_listener_record;
  EXPECT_LT(moved_listener, listener);
  const SoundListenerRecord& l = At<SoundListenerRecord>(moved_listener);
  EXPECT_LT(uint32_t(l.objects.data), element);
  EXPECT_EQ(At<SoundListenerElement>(l.objects.data).object, moved_owner);

  // A second compaction with nothing to move keeps every field where the first left it.
  const SoundManager before = M();
  filler_ = New(16);
  Collect();
  EXPECT_EQ(std::memcmp(&before, &M(), sizeof(SoundManager)), 0);
  *g_sound_listener_record = 0;
}

// The engine tables that only the root walk's steps 4, 5, 7, 8 and 9 reach follow their blocks
// when a compaction moves them, and so do the blocks they hold.
TEST_F(SoundManagerShutdownTest, ACompactionLeavesTheEngineTablesOnTheirMovedBlocks) {
  const uint32_t area_table = Tagged(0xA7);
  const uint32_t merge_table = Tagged(0x3E);
  const uint32_t manager = Tagged(0xC3);
  const uint32_t output_a = Tagged(0x0A);
  const uint32_t output_b = Tagged(0x0B);
  const uint32_t slot_table = Tagged(0x57);
  const uint32_t slots = Tagged(0x5D);
  const uint32_t pool = Tagged(0x90, 64);
  const uint32_t index_block = Tagged(0x91);
  const uint32_t item_block = Tagged(0x92);
  *areas::g_area_engine_table = area_table;
  *characters::g_merge_table = merge_table;
  *characters::g_character_manager = manager;
  At<characters::CharacterManager>(manager).output_blocks[0] = output_a;
  At<characters::CharacterManager>(manager).output_blocks[1] = output_b;
  *characters::g_job_slot_table = slot_table;
  At<app::JobSlotTable>(slot_table).data = slots;
  *characters::g_native_slot_pool = pool;
  At<characters::NativeSlotPool>(pool).index_block = index_block;
  At<characters::NativeSlotPool>(pool).item_block = item_block;
  Collect();
  ExpectMoved(*areas::g_area_engine_table, area_table, 0xA7);
  ExpectMoved(*characters::g_merge_table, merge_table, 0x3E);
  const uint32_t moved_manager = *characters::g_character_manager;
  ExpectMoved(moved_manager, manager, 0xC3);
  ExpectMoved(At<characters::CharacterManager>(moved_manager).output_blocks[0], output_a, 0x0A);
  ExpectMoved(At<characters::CharacterManager>(moved_manager).output_blocks[1], output_b, 0x0B);
  const uint32_t moved_table = *characters::g_job_slot_table;
  ExpectMoved(moved_table, slot_table, 0x57);
  ExpectMoved(At<app::JobSlotTable>(moved_table).data, slots, 0x5D);
  const uint32_t moved_pool = *characters::g_native_slot_pool;
  ExpectMoved(moved_pool, pool, 0x90);
  ExpectMoved(At<characters::NativeSlotPool>(moved_pool).index_block, index_block, 0x91);
  ExpectMoved(At<characters::NativeSlotPool>(moved_pool).item_block, item_block, 0x92);
  for (auto* global : {&*areas::g_area_engine_table, &*characters::g_merge_table, &*characters::g_character_manager,
                       &*characters::g_job_slot_table, &*characters::g_native_slot_pool}) {
    *global = 0;
  }
}

TEST_F(SoundManagerShutdownTest, AnAlreadyMarkedManagerIsLeftAlone) {
  MovableManager();
  const uint32_t extra = Tagged(0xE0);
  M().extra_block = extra;
  core::HeapFreeLocked(old_);
  core::HeapFreeLocked(filler_);
  SetRoots([this] {
    const uint32_t manager = core::GcRelocateField(*g_sound_manager);
    ASSERT_TRUE(core::GcVisitObject(manager));
    SoundManagerRelocate(manager);
  });
  core::GcCollect();
  manager_ = *g_sound_manager;
  EXPECT_EQ(uint32_t(M().extra_block), extra) << "no field of a marked manager is relocated";
}

TEST_F(SoundManagerShutdownTest, StopClearsTheItemStateOnlyWithoutAListenerRecord) {
  engine_.Stop();  // the engine's own shutdown then finds nothing to take down
  for (const bool listener : {true, false}) {
    SCOPED_TRACE(listener);
    M().enabled = 1;
    M().effect_chain_created = 1;
    M().master_chain_applied = 1;
    M().effect_chain = New(sizeof(SoundEffectChainRecord));  // empty: its release frees nothing
    M().listener_flag = 1;
    M().host_registered = 1;
    M().group_b_present = 1;
    // Mutex A alone outlives the engine here, so that the ambient layer can be withdrawn.
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    *g_sound_effect_types = SoundEffectTypes{};
    const uint32_t desc = New(sizeof(SoundEffectTypeDesc));
    At<SoundEffectTypeDesc>(desc) = SoundEffectTypeDesc{0x82001000, 0x82001004};
    for (uint32_t i = 0; i < 2; ++i) {
      ASSERT_EQ(SoundEffectTypeRegister(desc, core::GuestFieldAddress<SoundManager>(manager_, M().effect_types[i])), 0u);
    }
    g_ambient_layer->initialised = 1;
    g_ambient_layer->contexts[kAmbientClientPositioned] = kAmbientEntryFailed;
    PathClassTablesStaticInit();
    ASSERT_EQ(PathProcessorInit(), 1u) << "group B running";
    if (listener) {
      const uint32_t record = New(sizeof(SoundListenerRecord));
      At<SoundListenerRecord>(record).candidates = {New(24), 2, 0};
      *g_sound_listener_record = record;
    }
    SoundManagerStop(0);
    // The item state is cleared only with the flag still set (with an engine: the start-up test).
    EXPECT_EQ(g_ambient_layer->initialised, 0u) << "the host interface withdrawn: the ambient layer is shut down";
    EXPECT_EQ(*g_sound_proc_engine, 0u) << "group B shut down after it";
    EXPECT_EQ(*g_sound_api_b_lock, 0u);
    SoundLocksDestroy();
    *g_ambient_layer = AmbientLayerGlobals{};
    EXPECT_EQ(M().listener_flag, listener ? 0u : 1u);
    EXPECT_EQ(*g_sound_listener_record, 0u) << "the record and its arrays are freed";
    EXPECT_EQ(M().enabled, 0u);
    EXPECT_EQ(M().effect_chain, 0u);
    EXPECT_EQ(M().effect_types[0] | M().effect_types[1], 0u);
    EXPECT_EQ(g_sound_effect_types->count, 0u) << "both effect types released";
    EXPECT_EQ(M().effect_chain_created | M().master_chain_applied, 0u);
    EXPECT_EQ(M().host_registered | M().group_b_present, 0u);
  }
  // A disabled manager withdraws nothing, even with its registration words set.
  M().host_registered = 1;
  M().group_b_present = 1;
  SoundManagerStop(0);
  EXPECT_EQ(M().host_registered & M().group_b_present, 1u) << "a stopped manager has nothing left to withdraw";
  M().host_registered = 0;
  M().group_b_present = 0;
  *g_sound_manager = 0;
  SoundManagerStop(0);
}

// The destroy beside a running loader thread, on the package fixture whose kernel runs threads.
class SoundManagerDestroyTest : public SoundPackageTest {
 protected:
  uint32_t New(uint32_t n) {
    const uint32_t a = core::NewLockedZeroed(n);
    EXPECT_NE(a, 0u);
    return a;
  }
  void Push(core::ShortArray& list, uint32_t word) {
    const uint32_t at = manager_ + uint32_t(reinterpret_cast<uint8_t*>(&list) - reinterpret_cast<uint8_t*>(&M()));
    ASSERT_TRUE(core::ShortArrayPushWord(at, word));
  }
  uint32_t InUseBlocks() {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    uint32_t n = 0;
    for (const auto& b : walk.blocks) n += b.in_use && !b.fast ? 1 : 0;
    return n;
  }
};

TEST_F(SoundManagerDestroyTest, DestroyFreesAllTheManagerOwnsAndALoaderPassThenFindsNoManager) {
  core::HeapFreeLocked(manager_);
  const uint32_t before = InUseBlocks();
  manager_ = New(sizeof(SoundManager));
  *g_sound_manager = manager_;
  M().started = 1;
  M().extra_block = New(16);
  M().default_set = New(16);
  M().layers[0] = M().default_set;  // neither released nor freed twice
  M().layers[4] = 9;
  for (core::ShortArray* list : {&M().channel_records, &M().physics_sources, &M().shape_sources, &M().voices,
                                 &M().delayed_params}) {
    Push(*list, New(24));
    Push(*list, New(24));
  }
  const uint32_t emitter_entry = New(16);
  Push(M().object_emitters, emitter_entry);
  M().key_values = {New(16), 2, 0};
  M().typed_values = {New(16), 2, 0};
  M().bags[0] = {New(8), 8, 0, {}};
  M().bags[7] = {New(8), 8, 0, {}};
  SoundLoaderStart();
  const uint64_t passes = SoundLoaderPasses();
  {
    // A loader pass waits for the destroy's lock and then must find the global cleared.
    SoundLockScope lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kSoundLoaderPassMs));
    SoundManagerDestroy(manager_);
    EXPECT_EQ(*g_sound_manager, 0u);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SoundLoaderPasses() < passes + 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(SoundLoaderPasses(), passes + 3) << "the loader thread runs on and finds no manager";
  EXPECT_TRUE(SoundLoaderStop());
  SoundDataLoad(0, 0);
  core::HeapFreeLocked(emitter_entry);  // the object emitters' own
  EXPECT_EQ(InUseBlocks(), before) << "no block of the manager is left";
  manager_ = 0;
}

// The creation makes the manager with its defaults and two blocks of its own and starts the
// loader thread, whose passes find nothing to do before the late start-up; the destroy then
// leaves none of the blocks behind.
TEST_F(SoundManagerDestroyTest, CreationSetsTheDefaultsAndStartsTheLoaderAndTheDestroyFreesWhatItMade) {
  core::HeapFreeLocked(manager_);
  manager_ = 0;
  *g_sound_manager = 0;
  const uint32_t before = InUseBlocks();
  const uint64_t passes = SoundLoaderPasses();
  SoundManagerCreate();
  manager_ = *g_sound_manager;
  ASSERT_NE(manager_, 0u);
  EXPECT_EQ(int32_t(uint32_t(M().mix_targets[0])), kSoundNoSourceClass);
  EXPECT_EQ(int32_t(uint32_t(M().mix_targets[1])), kSoundNoSourceClass);
  EXPECT_EQ(M().source_class_arg_a, kSoundNoSourceClass);
  EXPECT_EQ(M().requested_state, -1);
  EXPECT_EQ(M().current_state, -1);
  EXPECT_NE(M().extra_block, 0u);
  EXPECT_NE(M().default_set, 0u);
  EXPECT_EQ(M().enabled + M().started, 0);
  EXPECT_EQ(InUseBlocks(), before + 3);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SoundLoaderPasses() < passes + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(SoundLoaderPasses(), passes + 2) << "the creation started the loader thread";
  SoundManagerDestroy(manager_);
  manager_ = 0;
  EXPECT_EQ(*g_sound_manager, 0u);
  EXPECT_TRUE(SoundLoaderStop());
  EXPECT_EQ(InUseBlocks(), before) << "no block of the manager is left";
}


// The application shutdown's release of the engine managers, in its steps: the instance table's
// used slots are released and marked ended along their chain (a chain that loops is cut after one
// visit a slot) and the table freed, the id list's storage freed; every step takes its place in
// the order.
TEST_F(SoundManagerDestroyTest, TheTeardownReleasesTheInstanceTableAndTheIdListInItsSteps) {
  core::HeapFreeLocked(manager_);
  manager_ = 0;
  *g_sound_manager = 0;
  const uint32_t before = InUseBlocks();
  for (const bool looping : {false, true}) {
    SCOPED_TRACE(looping ? "a looping chain" : "a chain to its end");
    const uint32_t table = New(sizeof(physics::SlotTable));
    *physics::g_slot_table = table;
    physics::SlotTable& t = At<physics::SlotTable>(table);
    t.used_head = 5;
    At<physics::TubeInstance>(physics::SlotAddress(table, 5)).next = 9;
    At<physics::TubeInstance>(physics::SlotAddress(table, 9)).next = looping ? 5 : physics::kSlotListEnd;
    physics::IdList& ids = *physics::g_object_id_list;
    ids = physics::IdList{};
    ids.data = New(64);
    ids.capacity = 16;
    std::vector<core::StepOrderEntry> calls;
    core::StepOrderLogInstall(&calls);
    EngineTeardown();
    core::StepOrderLogInstall(nullptr);
    EXPECT_EQ(*physics::g_slot_table, 0u) << "no root names the freed table";
    EXPECT_EQ(uint32_t(ids.capacity), 0u);
    EXPECT_EQ(uint32_t(ids.data), 0u);
    EXPECT_EQ(InUseBlocks(), before) << "the table and the list's storage are freed";
    const std::vector<std::pair<std::string_view, uint32_t>> want = {
        {"EngineTeardown", 0},           {"JobWorkerSetRelease", 3},     {"PhysicsInterfaceShutdown", 4},
        {"PhysicsRegistryRecordRelease", 5}, {"TableRecord1Release", 6}, {"TableRecord2Release", 7},
        {"TableRecord3Release", 8},      {"CharacterManagersRelease", 9}, {"ParamManagersRelease", 9},
        {"AreaListRecordRelease", 10},
        {"LargeTableRecordRelease", 11}};
    std::vector<std::pair<std::string_view, uint32_t>> got;
    for (const core::StepOrderEntry& c : calls) {
      if (std::find_if(want.begin(), want.end(), [&c](const auto& w) { return w.first == c.step; }) != want.end()) {
        got.emplace_back(c.step, c.words[0]);
      }
    }
    EXPECT_EQ(got, want);
  }
}

// The collector's walk takes its logged steps in order, between the owners' steps.
TEST_F(SoundManagerShutdownTest, TheRootWalkRunsItsStepsInOrder) {
  std::vector<core::StepOrderEntry> calls;
  core::StepOrderLogInstall(&calls);
  GameRelocateRoots();
  core::StepOrderLogInstall(nullptr);
  std::vector<std::string_view> got;
  for (const core::StepOrderEntry& c : calls) got.push_back(c.step);
  // The other steps (the world collector's at 6 among them) do their work without logging.
  const std::vector<std::string_view> want = {"GameRelocateRoots", "EngineInteriorRootRelocate",
                                              "FixedReferenceSlotRelocate", "TableRecord2GcMark",
                                              "TableRecord3Relocate"};
  std::vector<std::string_view> seen;
  for (const std::string_view r : got) {
    if (std::find(want.begin(), want.end(), r) != want.end()) seen.push_back(r);
  }
  EXPECT_EQ(seen, want);
}

}  // namespace
}  // namespace tarn::sound::test
