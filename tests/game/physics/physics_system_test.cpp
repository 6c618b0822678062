// The physics system's start-up, the world's physics set-up and reset, and the teardowns.
#include "game/physics/physics_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_controller.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/character_services.h"
#include "game/objects/creation/entry_arrays.h"
#include "game/objects/creation/param_records.h"
#include "game/characters/engine_setup.h"
#include "game/characters/world_object_lists.h"
#include "game/core/game_clock.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_material_entry.h"
#include "game/physics/physics_materials.h"
#include "game/physics/physics_reports.h"
#include "game/physics/controllers.h"
#include "orvix/console/critical_section.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_controllers.h"
#include "orvix/registration/guest_function.h"
#include "orvix/registration/module.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;
namespace kit = orvix::physics;

// Gives the tests a clock, a zeroed world controller and an otherwise empty set of physics
// globals. A test then adds what its path needs, in this order: start-up settings and material
// list, command list, and last the system, because start-up reads the others as it runs.
class PhysicsSystemTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    kit::KitReset();
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    // Start-up copies this into step_length, so a valid value is in place before a test calls
    // Start().
    SetClockStep(1.0f / 30.0f);
    *app::kWorldController = NewZeroed(sizeof(app::WorldController));
  }
  // The globals hold addresses in the fixture's own memory, so they go back to 0 before the base
  // class tears down. A leftover would also change the next test: PhysicsWorldSetup keeps a list
  // or system it finds instead of making one.
  void TearDown() override {
    kit::KitReset();
    *g_physics_system = 0;
    *g_physics_command_list = 0;
    *g_kit_sdk = 0;
    *g_kit_foundation = 0;
    *g_kit_foundation_live = 0;
    *app::kWorldController = 0;
    *app::kCurrentWorld = 0;
    *core::g_object_directory = 0;
    *core::g_game_clock = 0;
    *core::g_resource_registry = 0;
    *characters::g_physics_buffer_record = 0;
    *characters::g_physics_entry_set = 0;
    GameObjectTest::TearDown();
  }

  // Has an effect on a system started afterwards; one already started keeps the step length it
  // copied.
  void SetClockStep(float step) { At<core::GameClock>(clock_).frame_delta = step; }

  // A command list as the world set-up makes it, recording when asked.
  uint32_t NewCommandList(uint8_t recording) {
    // Zeroed memory serves as an empty list: no words and no replay count.
    const uint32_t list = NewZeroed(sizeof(PhysicsCommandList));
    At<PhysicsCommandList>(list).recording = recording;
    *g_physics_command_list = list;
    return list;
  }

  // Creates a system with full-sized pools and publishes its address once creation has returned. A
  // second call replaces the global without destroying the earlier system, whose kit objects then
  // remain until TearDown resets the kit.
  uint32_t Start() {
    const uint32_t system = PhysicsSystemCreate(kActorPoolSlots, kShapePoolSlots, kElementPoolSlots);
    EXPECT_NE(system, 0u);
    *g_physics_system = system;
    return system;
  }
  PhysicsSystem& S(uint32_t system) { return At<PhysicsSystem>(system); }

  // The world controller's material list, one entry per element (0 for an empty place).
  void SetMaterialList(const std::vector<uint32_t>& entries) {
    const uint32_t list = NewZeroed(sizeof(core::ShortArray));
    // The four spare bytes keep the request above zero when the list is empty.
    const uint32_t data = NewZeroed(uint32_t(4 * entries.size() + 4));
    // Guest words are big-endian, so the entry addresses are written through be<uint32_t>.
    for (size_t i = 0; i < entries.size(); ++i) At<be<uint32_t>>(data + 4 * uint32_t(i)) = entries[i];
    At<core::ShortArray>(list).data = data;
    At<core::ShortArray>(list).capacity = uint16_t(entries.size());
    // Count and capacity agree here; the test of a count past its storage lowers the capacity
    // alone. Both are 16 bits wide, which limits a list to 65535 places.
    At<core::ShortArray>(list).count = uint16_t(entries.size());
    At<app::WorldController>(*app::kWorldController).physics_record = list;
  }
  // With the defaults this is an isotropic material with friction 0.5, no spring and no damper, so
  // a test passes just the values it is about.
  uint32_t NewMaterial(uint8_t kind, float dynamic_friction = 0.5f, float static_friction = 0.5f,
                       math::Vec3f anisotropy = {0, 0, 0}, float spring = 0, float damper = 0) {
    const uint32_t entry = NewZeroed(sizeof(PhysicalMaterialEntry));
    PhysicalMaterialEntry& e = At<PhysicalMaterialEntry>(entry);
    e.head.kind = kind;
    e.dynamic_friction = dynamic_friction;
    e.static_friction = static_friction;
    // A half-precision float: exponent bits 14 and a zero fraction give 2 to the power 14 - 15,
    // that is 0.5.
    e.restitution = 0x3800;  // 0.5
    e.anisotropy = {anisotropy.x, anisotropy.y, anisotropy.z};
    e.spring = spring;
    e.damper = damper;
    e.spring_target = 0.25f;
    // Differs from the kMultiply of the scene's default material, so a test can tell a made
    // material from the default one.
    e.friction_combine_mode = kit::KitCombineMode::kMax;
    return entry;
  }

  // Copies the matching calls in the order of recording, so a result survives a later
  // KitCallsClear.
  std::vector<kit::KitCall> Calls(const std::string& name) {
    std::vector<kit::KitCall> out;
    for (const kit::KitCall& c : kit::KitCalls()) {
      if (name == c.call) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> CallNames() {
    std::vector<std::string> out;
    for (const kit::KitCall& c : kit::KitCalls()) out.push_back(c.call);
    return out;
  }

  uint32_t clock_ = 0;
};

// The names of the calls among all that the kit recorded, in their order.
std::vector<std::string> Among(const std::vector<std::string>& calls, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  // The calls form the outer loop, so the result keeps the kit's order and a call made twice
  // appears twice. The order of names has no effect, but a name given twice would double its
  // matches.
  for (const std::string& c : calls) {
    for (const std::string& n : names) {
      if (c == n) out.push_back(c);
    }
  }
  return out;
}

// One start-up with the ground plane on and the command list recording, checked from the order of
// kit calls to the fields of the system record. It pins argument values too, so a changed constant
// or a swapped call shows here first.
TEST_F(PhysicsSystemTest, StartupConfiguresTheKitInOrder) {
  // Needed for the last two calls in the expected order, SceneCreateActor and ActorSetGroup, and
  // for world_changed to become 1.
  g_physics_startup_data->ground_plane = 1;
  // The list has to exist and record before Start(), so that the gravity command is kept as words
  // for the end of the test instead of being run.
  const uint32_t list = NewCommandList(1);
  const uint32_t system = Start();

  // Twelve names are asked for and thirteen calls expected, because the group pair flags are set
  // twice in a row.
  EXPECT_EQ(Among(CallNames(), {"SdkGetSingleton", "FoundationInitOnce", "CookingSetParams", "SdkCreateScene",
                                "SceneSetFilterOps", "SceneSetFilterBool", "SceneSetUserNotify",
                                "SceneSetUserTriggerReport", "SceneSetUserContactReport",
                                "SceneSetActorGroupPairFlags", "SceneCreateActor", "ActorSetGroup"}),
            (std::vector<std::string>{"SdkGetSingleton", "FoundationInitOnce", "CookingSetParams", "SdkCreateScene",
                                      "SceneSetFilterOps", "SceneSetFilterBool", "SceneSetUserNotify",
                                      "SceneSetUserTriggerReport", "SceneSetUserContactReport",
                                      "SceneSetActorGroupPairFlags", "SceneSetActorGroupPairFlags",
                                      "SceneCreateActor", "ActorSetGroup"}));
  const auto cooking = Calls("CookingSetParams");
  ASSERT_EQ(cooking.size(), 1u);
  EXPECT_EQ(cooking[0].args, (std::vector<double>{1.0, double(kPhysicsCookingSkinWidth), 0.0}));

  // Each entry is a pair of parameter number and value. Comparing the whole list fixes the order
  // as well, and would catch an extra parameter.
  std::vector<std::vector<double>> parameters;
  for (const kit::KitCall& c : Calls("SdkSetParameter")) parameters.push_back(c.args);
  // One value serves parameters 2 and 3.
  const double sleep = kPhysicsSleepVelocitySquared;
  EXPECT_EQ(parameters, (std::vector<std::vector<double>>{{60, double(kPhysicsParameter60)},
                                                          {0, double(kPhysicsPenalty)},
                                                          {2, sleep},
                                                          {3, sleep},
                                                          {4, double(kPhysicsMassDefault)},
                                                          {5, 1},
                                                          {6, 1},
                                                          {8, 0},
                                                          {53, 0}}));

  const auto scene_desc = Calls("SdkCreateScene");
  ASSERT_EQ(scene_desc.size(), 1u);
  // Gravity along z, the maximum step, 8 iterations, fixed steps, broad phase 2, software, no
  // flags, no kit planes, collision on, unbounded.
  EXPECT_EQ(scene_desc[0].args,
            (std::vector<double>{0, 0, double(kPhysicsGravity), double(kPhysicsMaxTimeStep), 8, 0, 2, 0, 0, 0, 0, 1, 0}));
  const uint32_t scene = S(system).scene;
  // A scene address of 0 would make the look-ups further down meaningless, so the test stops here.
  ASSERT_NE(scene, 0u);
  EXPECT_EQ(Calls("SceneSetFilterOps")[0].args, (std::vector<double>{1, 1, 6}));
  EXPECT_EQ(Calls("SceneSetFilterBool")[0].args, (std::vector<double>{1}));
  // The three report objects are handed to the kit as guest addresses, so the recorded arguments
  // are compared with the globals' addresses.
  EXPECT_EQ(Calls("SceneSetUserNotify")[0].args, (std::vector<double>{double(g_physics_notify.address())}));
  EXPECT_EQ(Calls("SceneSetUserTriggerReport")[0].args, (std::vector<double>{double(g_trigger_report.address())}));
  EXPECT_EQ(Calls("SceneSetUserContactReport")[0].args, (std::vector<double>{double(g_contact_report.address())}));
  // Group 1, the one the ground plane's actor is put in, is paired with group 2, and group 2 with
  // itself, with the same flags. No pair of 1 with 1 is set.
  const auto pairs = Calls("SceneSetActorGroupPairFlags");
  EXPECT_EQ(pairs[0].args, (std::vector<double>{1, 2, 14}));
  EXPECT_EQ(pairs[1].args, (std::vector<double>{2, 2, 14}));
  EXPECT_EQ(Calls("ActorSetGroup")[0].args, (std::vector<double>{1}));
  // The filter: the first two words of one mask against the last two of the other.
  EXPECT_TRUE(kit::KitSceneGroupsMaskPasses(scene, {1, 0, 0, 0}, {0, 0, 1, 0}));
  // The match also works the other way round: the last two words {0, 2} of the first mask meet the
  // first two {0, 2} of the second in bit 2.
  EXPECT_TRUE(kit::KitSceneGroupsMaskPasses(scene, {0, 0, 0, 2}, {0, 2, 0, 0}));
  // Both masks have their bit in the first half. Each last half is empty, so neither direction
  // finds a common bit and the pair is rejected.
  EXPECT_FALSE(kit::KitSceneGroupsMaskPasses(scene, {1, 0, 0, 0}, {1, 0, 0, 0}));

  // The default material: friction, no bounce, multiplied friction.
  const uint32_t material0 = kit::KitSceneGetMaterialFromIndex(scene, 0);
  EXPECT_EQ(kit::KitMaterialGetStaticFriction(material0), kPhysicsDefaultFriction);
  EXPECT_EQ(kit::KitMaterialGetDynamicFriction(material0), kPhysicsDefaultFriction);
  EXPECT_EQ(kit::KitMaterialGetRestitution(material0), 0.0f);
  EXPECT_EQ(kit::KitMaterialGetFrictionCombineMode(material0), kit::KitCombineMode::kMultiply);

  // The record: state bytes, timing, pools, parameter table, empty auxiliary record.
  const PhysicsSystem& s = S(system);
  EXPECT_EQ(s.simulation_running, 0);
  EXPECT_EQ(s.physics_active, 1);
  EXPECT_EQ(s.world_changed, 1) << "the ground plane was made";
  // Copied from the clock, which SetUp put at 1/30.
  EXPECT_EQ(float(s.step_length), 1.0f / 30.0f);
  EXPECT_EQ(float(s.unit_value), 1.0f);
  EXPECT_EQ(s.spare_word, 0u);
  EXPECT_EQ(float(s.max_time_step), kPhysicsMaxTimeStep);
  EXPECT_EQ(float(s.step_threshold), kPhysicsStepThreshold);
  EXPECT_EQ(s.record_count, 0u);
  // Pairs each pool with the slot count it was asked for, so that one loop checks the four.
  const struct {
    uint32_t pool;
    uint16_t slots;
  } pools[] = {{s.actor_pool, kActorPoolSlots},
               {s.shape_pool, kShapePoolSlots},
               {s.element_pool, kElementPoolSlots},
               {s.small_pool, kSmallPoolSlots}};
  for (const auto& p : pools) {
    ASSERT_NE(p.pool, 0u);
    EXPECT_EQ(At<FixedPool>(p.pool).slot_count, p.slots);
    // As many free slots as slots: start-up takes none, and the ground plane's actor does not come
    // out of the actor pool either.
    EXPECT_EQ(At<FixedPool>(p.pool).free_count, p.slots);
  }
  for (uint32_t r = 0; r < kPhysicsParameterRecordCount; ++r) {
    // Each parameter record starts as a copy of the same template. The assertion ends the test at
    // the first difference instead of reporting one for each word.
    for (uint32_t w = 0; w < kPhysicsParameterWords; ++w) ASSERT_EQ(s.parameters[r].words[w], kPhysicsParameterTemplate[w]) << r;
  }
  // The vector record itself is allocated while its storage is not, so code that reads it has to
  // allow for a data address of 0.
  ASSERT_NE(s.auxiliary, 0u);
  EXPECT_EQ(At<core::U32Vector>(s.auxiliary).data, 0u);
  EXPECT_EQ(At<core::U32Vector>(s.auxiliary).count, 0);

  // The gravity command, recorded: {system, 0, 0, G}.
  const PhysicsCommandList& l = At<PhysicsCommandList>(list);
  // One word for the command id and four for its payload. At 4 bytes a word, the system is at
  // offset 4 and the gravity vector at 8, 12 and 16.
  ASSERT_EQ(l.words.count, 5);
  const uint32_t words = l.words.data;
  EXPECT_EQ(At<be<uint32_t>>(words), PhysicsCommandId::kSceneSetGravity);
  EXPECT_EQ(At<be<uint32_t>>(words + 4), system);
  EXPECT_EQ(float(At<be<float>>(words + 8)), 0.0f);
  EXPECT_EQ(float(At<be<float>>(words + 12)), 0.0f);
  EXPECT_EQ(float(At<be<float>>(words + 16)), kPhysicsGravity);
}

// The counterpart of the start-up with a ground plane: world_changed stays 0 because no actor was
// made, and the scene's own count is asked as well as the recorded calls.
TEST_F(PhysicsSystemTest, WithoutGroundPlaneTheWorldIsUnchangedAndHasNoActor) {
  NewCommandList(0);
  const uint32_t system = Start();
  EXPECT_EQ(S(system).world_changed, 0);
  EXPECT_EQ(kit::KitSceneGetNbActors(S(system).scene), 0u);
  EXPECT_TRUE(Calls("SceneCreateActor").empty());
}

// The limit of one is inclusive: 0.25 and 1.0 are taken as they are, while 1.5 gives
// kPhysicsFallbackStep. Not-a-number must fall back too. It fails every ordered comparison, so a
// check written as "too large, then fall back" would let it through; the test has to be "at most
// one, then use it".
TEST_F(PhysicsSystemTest, StepLengthComesFromTheClockUpToOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float clock;
    float expected;
  } cases[] = {
      {"a frame's step", 0.25f, 0.25f},
      {"exactly one", 1.0f, 1.0f},
      {"above one", 1.5f, kPhysicsFallbackStep},
      {"not a number", nan, kPhysicsFallbackStep},
  };
  NewCommandList(0);
  for (const auto& c : cases) {
    // The clock is set before Start(), which reads it during creation. Each round makes a new
    // system and looks at that one alone.
    SetClockStep(c.clock);
    const uint32_t system = Start();
    EXPECT_EQ(float(S(system).step_length), c.expected) << c.name;
  }
}

// The setting counts as a switch: 5 reaches the kit as 1 and not as 5.
TEST_F(PhysicsSystemTest, ContinuousCollisionSettingSwitchesKitParameter8) {
  NewCommandList(0);
  for (const uint8_t setting : {uint8_t(0), uint8_t(5)}) {
    // Leaves just this round's parameters in the list, so the value found cannot come from the
    // round before.
    kit::KitCallsClear();
    g_physics_startup_data->continuous_collision = setting;
    Start();
    // Neither expected value is -1, so a start-up that does not send the parameter fails the test.
    double value = -1;
    for (const kit::KitCall& c : Calls("SdkSetParameter")) {
      if (c.args[0] == kit::KitParameter::kContinuousCollision) value = c.args[1];
    }
    EXPECT_EQ(value, setting != 0 ? 1.0 : 0.0) << int(setting);
  }
}

// The map goes from kit material index to place in the world's list. Index 0 is the default
// material and has no place. The physical entry at place 0 becomes index 1, the filter at place 1
// is passed over, and the one at place 2 becomes index 2. Empty places are passed over as well.
TEST_F(PhysicsSystemTest, PhysicalMaterialsBecomeKitMaterialsInListOrder) {
  // Both frictions lie above one, to show that one of them is limited and the other is not. The
  // damper is set and the spring is 0, to show that a damper alone brings the spring contact flag.
  const uint32_t clamped = NewMaterial(PhysicsMaterialKind::kPhysical, 1.5f, 1.5f, {0, 0, 0}, 0.0f, 2.0f);
  const uint32_t filter = NewMaterial(PhysicsMaterialKind::kFilter);
  const uint32_t anisotropic = NewMaterial(PhysicsMaterialKind::kPhysical, 0.25f, 0.75f, {0, 1, 0});
  SetMaterialList({clamped, filter, anisotropic, 0});
  NewCommandList(0);
  const uint32_t system = Start();
  const uint32_t scene = S(system).scene;

  const PhysicsMaterialMap& map = *g_physics_material_map;
  // The default material stands for no entry of the list, so its place in the map says none.
  EXPECT_EQ(map.entries[0], kNoPhysicsMaterial);
  EXPECT_EQ(map.entries[1], 0);
  EXPECT_EQ(map.entries[2], 2);
  // Start-up fills the whole map, so indices without a material read as none and not as place 0.
  for (uint32_t k = 3; k < kPhysicsMaterialMapSize; ++k) ASSERT_EQ(map.entries[k], kNoPhysicsMaterial) << k;
  // Four places, one of them a filter and one empty, leave two materials to make.
  EXPECT_EQ(Calls("SceneCreateMaterial").size(), 2u);

  const uint32_t first = kit::KitSceneGetMaterialFromIndex(scene, 1);
  EXPECT_EQ(kit::KitMaterialGetDynamicFriction(first), 1.0f) << "lowered to one";
  EXPECT_EQ(kit::KitMaterialGetStaticFriction(first), 1.5f) << "not lowered";
  EXPECT_EQ(kit::KitMaterialGetRestitution(first), 0.5f);
  EXPECT_EQ(kit::KitMaterialGetFlags(first), kit::KitMaterialFlag::kSpringContact) << "isotropic, with a damper";
  EXPECT_EQ(kit::KitMaterialGetFrictionCombineMode(first), kit::KitCombineMode::kMax);

  const uint32_t second = kit::KitSceneGetMaterialFromIndex(scene, 2);
  // The flags are compared as a whole: with spring and damper at 0, being anisotropic must not
  // bring the spring contact flag along.
  EXPECT_EQ(kit::KitMaterialGetFlags(second), kit::KitMaterialFlag::kAnisotropic);
  EXPECT_EQ(kit::KitMaterialGetDynamicFriction(second), 0.25f);
  const auto created = Calls("SceneCreateMaterial");
  // dynamic, static, restitution, the two frictions along the axis, the direction, flags, ...
  EXPECT_EQ(created[1].args[5], 0.0);
  EXPECT_EQ(created[1].args[6], 1.0);
  EXPECT_EQ(created[1].args[7], 0.0);
}

// PhysicsMaterialIndexForId gives the kit index for a material's id, and that index depends on the
// list's order. An index remembered from an earlier world would point at another material once the
// order changes.
TEST_F(PhysicsSystemTest, EachStartUpForgetsTheMaterialIndicesCachedForTheLast) {
  const uint32_t a = NewMaterial(PhysicsMaterialKind::kPhysical);
  const uint32_t b = NewMaterial(PhysicsMaterialKind::kPhysical);
  // The id is written through PhysicsMaterialEntry, a second view of the memory that NewMaterial
  // filled as a PhysicalMaterialEntry.
  At<PhysicsMaterialEntry>(a).id = 7;
  At<PhysicsMaterialEntry>(b).id = 8;
  SetMaterialList({a, b});
  NewCommandList(0);
  const uint32_t system = Start();
  // Second in the list, after the default at index 0 and a at index 1. This look-up has to happen
  // before the restart: it is what puts an index in the cache that could go stale.
  EXPECT_EQ(PhysicsMaterialIndexForId(8), 2);
  // The next world lists them the other way round, and so are its kit materials made.
  SetMaterialList({b, a});
  // Restarts in the same record, so the system address stays as it was while the scene and its
  // materials are new.
  PhysicsStartup(system, kActorPoolSlots, kShapePoolSlots, kElementPoolSlots);
  EXPECT_EQ(PhysicsMaterialIndexForId(8), 1);
  // The index also has to lead to a real material in the new scene; 0.5 is the friction
  // NewMaterial gives by default.
  EXPECT_EQ(kit::KitMaterialGetDynamicFriction(kit::KitSceneGetMaterialFromIndex(S(system).scene, 1)), 0.5f);
}

TEST_F(PhysicsSystemTest, AMaterialListCountPastItsStorageIsNotBelieved) {
  SetMaterialList({NewMaterial(PhysicsMaterialKind::kPhysical), NewMaterial(PhysicsMaterialKind::kPhysical)});
  // The count stays 2 while the storage is said to hold 1, so the walk over the list has to stop
  // at the smaller of the two.
  At<core::ShortArray>(At<app::WorldController>(*app::kWorldController).physics_record).capacity = 1;
  NewCommandList(0);
  Start();
  EXPECT_EQ(Calls("SceneCreateMaterial").size(), 1u);
}

// The default material takes up one index, so the list can fill one fewer than the map's size.
// What comes after that in the list is left out without an error.
TEST_F(PhysicsSystemTest, MaterialsPastTheMapAreNotMade) {
  std::vector<uint32_t> entries;
  for (int i = 0; i < 300; ++i) entries.push_back(NewMaterial(PhysicsMaterialKind::kPhysical));
  SetMaterialList(entries);
  NewCommandList(0);
  const uint32_t system = Start();
  EXPECT_EQ(kit::KitSceneGetNbMaterials(S(system).scene), kPhysicsMaterialMapSize);
  // With no gaps in the list, index k holds place k - 1, so index 255 holds place 254.
  EXPECT_EQ(g_physics_material_map->entries[255], 254);
}

// Adds a small object directory, because a world's key is kept in its directory entry and not in
// the world itself. The tests pair a world key with a table of bounds records and see which record
// is picked.
class WorldBoundsTest : public PhysicsSystemTest {
 protected:
  static constexpr uint32_t kEntries = 8;
  void SetUp() override {
    PhysicsSystemTest::SetUp();
    registry_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kEntries * sizeof(core::IdRegistryEntry));
    core::IdRegistry& r = At<core::IdRegistry>(registry_);
    r.entries = entries;
    r.entry_count = kEntries;
    // Two indices are laid over one array of entries, one by id and one by object address. The
    // second serves the way from a world's address to its entry, and so to its key.
    ASSERT_TRUE(core::IdHashInit(registry_ + uint32_t(offsetof(core::IdRegistry, id_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryIdOffset));
    ASSERT_TRUE(core::IdHashInit(registry_ + uint32_t(offsetof(core::IdRegistry, address_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryObjectOffset));
    *core::g_object_directory = registry_;
  }
  // Makes a new world object and ties it to entry 3 under the given key. The object's own bytes
  // stay zero, so a key that is found can come from the directory alone. A later call moves the
  // entry to another object.
  void SetWorld(uint32_t key) {
    const uint32_t world = NewZeroed(16);
    core::DirectoryEntry(registry_, 3)->id = key;
    core::RegistryEntrySetObject(registry_, 3, world);
    *app::kCurrentWorld = world;
  }
  void SetTable(const std::vector<uint32_t>& keys) {
    PhysicsStartupData& d = *g_physics_startup_data;
    for (uint32_t i = 0; i < kWorldBoundsRecordCount; ++i) {
      // Records without a key from the caller get 0x5000 + i, which no case uses as a world key.
      // The whole table is rewritten, so nothing is left from the case before.
      d.bounds[i].key = i < keys.size() ? keys[i] : 0x5000 + i;
      for (int a = 0; a < 3; ++a) {
        // The box grows with the index, from -1 to 1 in record 0 and from -2 to 2 in record 1, so
        // the records differ in more than their key.
        d.bounds[i].min[a] = -float(i + 1);
        d.bounds[i].max[a] = float(i + 1);
      }
    }
  }
  // The search returns a guest address, or 0 for none, so the expected record is turned into an
  // address in the same way.
  uint32_t Record(uint32_t i) {
    return g_physics_startup_data.address() + uint32_t(offsetof(PhysicsStartupData, bounds)) +
           i * uint32_t(sizeof(WorldBoundsRecord));
  }
  uint32_t registry_ = 0;
};

// The table is searched from the front, and the first record keyed by the world or by the default
// wins. With {7, default, 9} and a world keyed 9, the result is record 1, the default: the exact
// match behind it is not reached. Specific records therefore have to stand before the default. A
// world whose own key equals the default key gets no record, even though record 0 carries that
// key.
TEST_F(WorldBoundsTest, TheWorldsRecordOrTheDefaultBoundsTheScene) {
  const struct {
    const char* name;
    std::vector<uint32_t> keys;
    uint32_t world_key;
    int expected;  // record index, or -1 for none
  } cases[] = {
      {"listed", {7, 9, kWorldBoundsDefaultKey}, 9, 1},
      {"listed after the default", {7, kWorldBoundsDefaultKey, 9}, 9, 1},
      {"not listed: the default", {7, 8, kWorldBoundsDefaultKey}, 9, 2},
      {"neither listed nor a default", {7, 8}, 9, -1},
      {"a world keyed all ones", {kWorldBoundsDefaultKey}, kWorldBoundsDefaultKey, -1},
  };
  for (const auto& c : cases) {
    SetTable(c.keys);
    SetWorld(c.world_key);
    // An expected -1 becomes address 0 before it can be used as an index.
    EXPECT_EQ(WorldPhysicsBoundsFind(), c.expected < 0 ? 0u : Record(uint32_t(c.expected))) << c.name;
  }
  *app::kCurrentWorld = 0;
  EXPECT_EQ(WorldPhysicsBoundsFind(), 0u) << "no world";
}

TEST_F(WorldBoundsTest, TheSettingDecidesWhetherTheSceneIsBounded) {
  // World 4 is not listed, so it falls to the default record in both rounds. Bounds are available
  // each time, and the setting alone makes the difference.
  SetTable({kWorldBoundsDefaultKey});
  SetWorld(4);
  NewCommandList(0);
  for (const uint8_t setting : {uint8_t(0), uint8_t(1)}) {
    kit::KitCallsClear();
    g_physics_startup_data->world_bounds = setting;
    Start();
    const auto desc = Calls("SdkCreateScene");
    ASSERT_EQ(desc.size(), 1u);
    // The last recorded argument of the scene description says whether it is bounded.
    EXPECT_EQ(desc[0].args.back(), double(setting)) << "bounded";
  }
}

// The world's physics set-up and reset, and the exit's teardown.
TEST_F(PhysicsSystemTest, WorldSetupMakesTheListThenTheSystemOnce) {
  // Both globals are 0 here, since TearDown clears them after each test, so this call has to make
  // the list and the system.
  characters::PhysicsWorldSetup();
  const uint32_t list = *g_physics_command_list;
  const uint32_t system = *g_physics_system;
  ASSERT_NE(list, 0u);
  ASSERT_NE(system, 0u);
  const PhysicsCommandList& l = At<PhysicsCommandList>(list);
  // The list starts out running commands at once; the one switch already on is the one that defers
  // build commands.
  EXPECT_EQ(l.recording, 0);
  EXPECT_EQ(l.saved_recording, 0);
  EXPECT_EQ(l.busy, 0);
  EXPECT_EQ(l.defer_build_commands, 1);
  EXPECT_NE(S(system).scene, 0u);
  characters::PhysicsWorldSetup();
  EXPECT_EQ(*g_physics_command_list, list);
  EXPECT_EQ(*g_physics_system, system);
  // The calls were not cleared in between, so this count covers both set-ups.
  EXPECT_EQ(Calls("SdkCreateScene").size(), 1u);
}

TEST_F(PhysicsSystemTest, WorldSetupRegistersItsLoadersAndMakesTheBufferRecordOnce) {
  tarnbrumo_RegisterFunctions(&function_table());
  const uint32_t registry = NewZeroed(sizeof(core::ResourceRegistry));
  // The registry has to be initialised and published before the set-up, which adds its load
  // handlers to it.
  core::ResourceRegistryInit(registry);
  *core::g_resource_registry = registry;
  characters::PhysicsWorldSetup();
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry, objects::kEntryArrayKind),
            TARN_GUEST_ADDRESS(EntryArrayLoad));
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry, objects::kParamRecordKind),
            TARN_GUEST_ADDRESS(ParamRecordLoad));
  // The default entry set: one variant, held once, whose first shape entry is a mesh shape.
  const uint32_t set = *characters::g_physics_entry_set;
  ASSERT_NE(set, 0u);
  // The entry set is read as a BodyDefinition, and the walk follows guest addresses from there:
  // definition, variants, first variant, shape entries.
  const BodyDefinition& d = At<BodyDefinition>(set);
  EXPECT_EQ(d.variant_count, 1);
  EXPECT_EQ(d.user_count, 1);
  const BodyVariant& v = At<BodyVariant>(d.variants);
  ASSERT_EQ(v.shape_count, 1);
  EXPECT_NE(At<ShapeDescriptorEntry>(v.shape_entries).flags & ShapeDescriptorFlags::kMesh, 0);
  const uint32_t buffer = *characters::g_physics_buffer_record;
  ASSERT_NE(buffer, 0u);
  EXPECT_EQ(At<characters::PhysicsBufferRecord>(buffer).record_count, 0);
  characters::PhysicsWorldSetup();
  // The second set-up keeps the existing record, so an address taken from the global stays good.
  EXPECT_EQ(*characters::g_physics_buffer_record, buffer);
}

// Four objects go into the world's physics list, and three are each given one reason to be passed
// over: a body whose kind is 1, a missing type bit, a tagged list place. Just the first should be
// released, which shows as kRebuild in its body's flags.
TEST_F(PhysicsSystemTest, ResetReleasesTheWorldsIdleBodiesAndEmptiesTheBufferRecord) {
  characters::PhysicsWorldSetup();
  const uint32_t buffer = *characters::g_physics_buffer_record;
  ASSERT_NE(buffer, 0u);
  const uint32_t world = NewZeroed(sizeof(app::WorldRecord));
  const uint32_t list = app::WorldKindListAddress(world, app::kKindListPhysics);
  // Idle, building (first byte set), without the type bit, tagged.
  std::vector<uint32_t> bodies;
  for (uint8_t kind : {uint8_t(0), uint8_t(1), uint8_t(0), uint8_t(0)}) {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    const uint32_t body = NewZeroed(sizeof(PhysicsBody));
    At<PhysicsBody>(body).kind = kind;
    Object(object).physics = body;
    // All four start with the type bit; the third loses it again below, once it is in the list.
    Object(object).type = Object(object).type | objects::ObjectTypeBits::kPhysicsRep;
    bodies.push_back(body);
    ASSERT_TRUE(app::GrowVectorPush(list, object));
  }
  // Offset 8 is the third 4-byte place, so this is the object whose body is bodies[2].
  const uint32_t without_bit = core::GuestRef<be<uint32_t>>(At<app::WorldListRecord>(list).data + 8);
  Object(without_bit).type = Object(without_bit).type & ~objects::ObjectTypeBits::kPhysicsRep;
  // Tags place 3, the last object, so the reset has to recognise a tagged place and not follow it
  // as an address.
  characters::TaggedListRemove(list, 3, app::kWordEntry);
  struct Case {
    const char* name;
    uint32_t world;
    uint8_t restart;
    std::vector<uint32_t> released;
  };
  // Releasing depends on there being a world and not on the restart argument. The buffer record is
  // emptied in all three cases, even without a world.
  const Case cases[] = {
      {"a world, restarted", world, 1, {bodies[0]}},
      {"a world, not restarted", world, 0, {bodies[0]}},
      {"no world", 0, 1, {}},
  };
  for (const Case& c : cases) {
    // Fills the storage with a byte other than 0 and sets a count of 9, so the zeros found
    // afterwards come from this reset.
    std::memset(At<characters::PhysicsBufferRecord>(buffer).records, 0xAB, characters::kPhysicsBufferRecordBytes);
    At<characters::PhysicsBufferRecord>(buffer).record_count = 9;
    // Removes the kRebuild mark of the case before, which would otherwise count as released again.
    for (const uint32_t body : bodies) At<PhysicsBody>(body).flags = 0;
    characters::PhysicsWorldReset(c.world, c.restart);
    std::vector<uint32_t> released;
    for (const uint32_t body : bodies) {
      if (At<PhysicsBody>(body).flags & PhysicsBodyFlags::kRebuild) released.push_back(body);
    }
    EXPECT_EQ(released, c.released) << c.name;
    const characters::PhysicsBufferRecord& b = At<characters::PhysicsBufferRecord>(buffer);
    EXPECT_EQ(b.record_count, 0) << c.name;
    // Counts zero bytes over the whole array, so a reset that clears just the used part would
    // fail.
    EXPECT_EQ(std::count(std::begin(b.records), std::end(b.records), 0), int(characters::kPhysicsBufferRecordBytes))
        << c.name;
  }
}

// A restart tears down and rebuilds the world's part inside the same PhysicsSystem record and
// keeps the SDK and foundation. The second half covers the reset without a restart, which drops
// recorded commands and leaves the scene alone.
TEST_F(PhysicsSystemTest, ResetRestartsInTheSameRecordWithoutASecondSdk) {
  g_physics_startup_data->ground_plane = 1;
  SetMaterialList({NewMaterial(PhysicsMaterialKind::kPhysical)});
  characters::PhysicsWorldSetup();
  const uint32_t system = *g_physics_system;
  const uint32_t sdk = *g_kit_sdk;
  // The number of live kit objects after one clean start-up. A restart with the same settings has
  // to end on the same number, or it leaks or omits something.
  const uint32_t live = kit::KitLiveObjectCount();
  PhysicsCommandList& l = At<PhysicsCommandList>(*g_physics_command_list);
  // Recording is on when the reset begins, so the test can see both that it is off during the
  // restart and that it is put back.
  l.recording = 1;
  kit::KitCallsClear();

  characters::PhysicsWorldReset(0, 1);
  EXPECT_EQ(*g_physics_system, system);
  EXPECT_EQ(*g_kit_sdk, sdk);
  EXPECT_TRUE(Calls("SdkGetSingleton").empty());
  EXPECT_TRUE(Calls("FoundationInitOnce").empty());
  EXPECT_EQ(Calls("SdkReleaseScene").size(), 1u);
  EXPECT_NE(S(system).scene, 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kScene), 1u) << "the old scene is gone";
  EXPECT_EQ(kit::KitLiveObjectCount(), live) << "the new start-up's objects only";
  EXPECT_EQ(l.recording, 1) << "recording put back";
  // Had the restart's gravity command been recorded, the list would hold five words, as in the
  // start-up test with a recording list.
  EXPECT_EQ(l.words.count, 0) << "the reset's own gravity command ran at once";

  // Without restart only the recorded commands go, not run.
  const uint32_t payload = NewZeroed(16);
  // The payload is the system address followed by a gravity of zero: 16 bytes, or five words
  // together with the command id.
  At<be<uint32_t>>(payload) = system;
  PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kSceneSetGravity, payload, 16);
  ASSERT_EQ(l.words.count, 5);
  kit::KitCallsClear();
  characters::PhysicsWorldReset(0, 0);
  EXPECT_EQ(l.words.count, 0);
  // Tells dropping from running: both empty the list, but a replay would raise this count.
  EXPECT_EQ(l.replayed_count, 0u);
  EXPECT_EQ(l.recording, 1);
  EXPECT_TRUE(Calls("SdkReleaseScene").empty());
}

// A command list is there but no system, so a reset that asks for a restart has to fall back to
// creating one and publishing it.
TEST_F(PhysicsSystemTest, ResetWithoutSystemCreatesIt) {
  NewCommandList(0);
  characters::PhysicsWorldReset(0, 1);
  ASSERT_NE(*g_physics_system, 0u);
  EXPECT_NE(S(*g_physics_system).scene, 0u);
}

// A recorded command can name an actor of the scene, so the list has to be replayed while that
// actor still exists, before the scene goes. The test posts one such command and then looks at the
// replay count and at what is left.
TEST_F(PhysicsSystemTest, DestroyReplaysTheRecordedCommandsAndReleasesTheScene) {
  const uint32_t list = NewCommandList(0);
  const uint32_t system = Start();
  kit::KitActorDesc desc;
  kit::KitShapeDesc box;
  box.type = kit::KitShapeType::kBox;
  desc.shapes.push_back(box);
  const uint32_t actor = kit::KitSceneCreateActor(S(system).scene, desc);
  ASSERT_NE(actor, 0u);
  // A record by itself, outside the actor pool; the command reaches the actor through it.
  const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
  At<PhysicsActorRecord>(record).actor = actor;
  PhysicsCommandList& l = At<PhysicsCommandList>(list);
  // Switched on after Start(), so the start-up's gravity command has already run and the list
  // holds this one command alone.
  l.recording = 1;
  const uint32_t payload = NewZeroed(8);
  At<be<uint32_t>>(payload) = record;  // collision off
  PhysicsCommandPost(list, PhysicsCommandId::kActorSetCollision, payload, 8);
  ASSERT_GT(l.words.count, 0);

  PhysicsStateDestroy(system);
  EXPECT_EQ(l.replayed_count, 1u) << "the recorded command ran";
  EXPECT_EQ(l.words.count, 0);
  // The replay needs recording off while it works, and the earlier setting comes back afterwards.
  EXPECT_EQ(l.recording, 1);

  const PhysicsSystem& s = S(system);
  // The addresses in the record are set to 0 and not just freed, so a second destroy or a new
  // start-up does not find stale ones.
  EXPECT_EQ(s.scene, 0u);
  EXPECT_EQ(s.actor_pool, 0u);
  EXPECT_EQ(s.shape_pool, 0u);
  EXPECT_EQ(s.element_pool, 0u);
  EXPECT_EQ(s.small_pool, 0u);
  EXPECT_EQ(s.auxiliary, 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kScene), 0u);
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kActor), 0u);
}

// The controllers are made through the kit's manager list, without game records, and record_count
// is 0. The teardown therefore has to find them in the manager list and cannot rely on the record
// table.
TEST_F(PhysicsSystemTest, DestroyDeletesEveryControllerWithItsManager) {
  NewCommandList(0);
  const uint32_t system = Start();
  *g_controller_table = NewZeroed(sizeof(ControllerTable));
  const uint32_t managers = kit::KitControllerManagers();
  ASSERT_NE(managers, 0u);
  for (int i = 0; i < 3; ++i) {
    const uint32_t desc = NewZeroed(sizeof(kit::KitCapsuleControllerDescRecord));
    kit::KitCapsuleControllerDescRecord& d = At<kit::KitCapsuleControllerDescRecord>(desc);
    d.base.type = kit::KitControllerType::kCapsule;
    // Centres at x 0, 4 and 8 with a radius of 0.5, so the capsules do not overlap.
    d.base.position[0] = 4.0 * i;
    d.base.position[2] = 2.0;
    d.base.up_direction = kit::kKitControllerUpZ;
    d.base.skin_width = 0.05f;
    d.base.step_offset = 0.3f;
    d.radius = 0.5f;
    d.height = 1.0f;
    ASSERT_NE(kit::KitControllerManagerCreateController(managers, S(system).scene, desc), 0u) << i;
  }
  ASSERT_EQ(kit::KitControllerLiveCount(), 3u);

  PhysicsStateDestroy(system);
  EXPECT_EQ(kit::KitControllerLiveCount(), 0u);
  EXPECT_EQ(At<kit::KitControllerManagerList>(managers).count, 0u);
  EXPECT_EQ(At<kit::KitControllerManagerList>(managers).first, 0u);
  EXPECT_EQ(*g_controller_table, 0u);
  // A controller has a proxy actor in the scene, which has to go together with it.
  EXPECT_EQ(kit::KitLiveObjectCount(kit::KitObjectKind::kActor), 0u) << "nor their proxy actors";
}

// The count decides, not the address: with a count of 0 the table stays where it is and its
// address is kept.
TEST_F(PhysicsSystemTest, DestroyFreesTheRecordTableOnlyWhenItHoldsRecords) {
  NewCommandList(0);
  const uint32_t system = Start();
  const uint32_t table = NewZeroed(136);
  S(system).record_table = table;
  S(system).record_count = 0;
  PhysicsStateDestroy(system);
  EXPECT_EQ(S(system).record_table, table) << "a count of 0 frees nothing";
  EXPECT_EQ(S(system).record_count, 0u);

  // The first destroy released the scene and the pools, so the record is started again to make the
  // second one a full teardown. The count is raised afterwards because start-up leaves it at 0.
  PhysicsStartup(system, kActorPoolSlots, kShapePoolSlots, kElementPoolSlots);
  S(system).record_count = 3;
  PhysicsStateDestroy(system);
  EXPECT_EQ(S(system).record_table, 0u);
  EXPECT_EQ(S(system).record_count, 0u);
}

// A zeroed record has no scene, so there must be no release call. Teardown can thus be called on a
// record that was not started.
TEST_F(PhysicsSystemTest, DestroyOfAnEmptyRecordDoesNothing) {
  NewCommandList(0);
  const uint32_t system = NewZeroed(sizeof(PhysicsSystem));
  PhysicsStateDestroy(system);
  EXPECT_TRUE(Calls("SdkReleaseScene").empty());
}

// The two query reports are globals outside the system record, so clearing the record's fields
// does not reach their result storage. Destroy has to free it separately and leave the vectors
// empty for the next world.
TEST_F(PhysicsSystemTest, DestroyFreesTheQueryReportsStorage) {
  NewCommandList(0);
  const uint32_t system = Start();
  // One element in use and room for one, so there is storage to give back.
  g_ray_report->hits = {NewZeroed(68), 1, 1};
  g_sphere_report->results = {NewZeroed(8), 1, 1};
  PhysicsStateDestroy(system);
  EXPECT_EQ(g_ray_report->hits.data, 0u);
  EXPECT_EQ(g_ray_report->hits.count, 0);
  EXPECT_EQ(g_sphere_report->results.data, 0u);
  EXPECT_EQ(g_sphere_report->results.capacity, 0);
}

// The exit goes further than a reset: the SDK, the foundation and the command list go as well, and
// their globals return to 0.
TEST_F(PhysicsSystemTest, ShutdownLeavesNoKitObjectAndNoList) {
  g_physics_startup_data->ground_plane = 1;
  SetMaterialList({NewMaterial(PhysicsMaterialKind::kPhysical), NewMaterial(PhysicsMaterialKind::kPhysical)});
  characters::PhysicsWorldSetup();
  // Without this a set-up that made nothing would pass the checks below.
  ASSERT_GT(kit::KitLiveObjectCount(), 0u);
  PhysicsSystemDestroy();
  EXPECT_EQ(kit::KitLiveObjectCount(), 0u);
  EXPECT_EQ(*g_physics_system, 0u);
  EXPECT_EQ(*g_physics_command_list, 0u);
  EXPECT_EQ(*g_kit_sdk, 0u);
  EXPECT_EQ(*g_kit_foundation, 0u);
  EXPECT_EQ(*g_kit_foundation_live, 0);
}

// A world's worth of kit objects, made the ways the game makes them: dynamic actors of pool
// records with continuous collision, static actors, joints, a spring, controllers of records; then
// a step under way with commands recorded behind it.
class PhysicsWorldObjectsTest : public PhysicsSystemTest {
 protected:
  void SetUp() override {
    PhysicsSystemTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the managers' release routine
    // A critical section must be initialised before a thread enters it, so the lock record of each
    // thread slot is prepared here.
    for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) {
      orvix::console::RtlInitializeCriticalSection(PhysicsLockRecordAddress(slot) +
                                                   uint32_t(offsetof(app::PhysicsLockRecord, lock)));
    }
  }
  // Needs a started system and may be run again after a reset. The system, scene and list are read
  // from the globals at each call, because a restart replaces the scene. A fatal assertion in here
  // ends this function alone, so the caller has to check HasFatalFailure().
  void BuildWorld() {
    const uint32_t system = *g_physics_system;
    const uint32_t scene = S(system).scene;
    const uint32_t list = *g_physics_command_list;
    At<PhysicsCommandList>(list).recording = 0;  // between two steps
    std::vector<uint32_t> actors;
    // Twelve actors, numbered for their later use: 0 to 5 are joined in pairs, 10 and 11 share the
    // spring, and 6 to 9 stay free.
    for (int i = 0; i < 12; ++i) {
      kit::KitActorDesc desc;
      desc.global_pose.position = {float(i), 0, 2};
      kit::KitShapeDesc box;
      box.type = kit::KitShapeType::kBox;
      box.dimensions = {0.25f, 0.25f, 0.25f};
      box.groups_mask = {0, 0, 1, 0};  // asks for continuous collision
      kit::KitShapeDesc ball;
      ball.radius = 0.2f;
      ball.local_pose.position = {0, 0, 0.5f};
      ball.groups_mask = box.groups_mask;
      desc.shapes = {box, ball};
      desc.body = kit::KitBodyDesc{};
      desc.body->mass = 1;
      // Taken from the system's pool as the game does, so the teardown meets pool slots that are
      // still in use.
      const uint32_t record = PoolAlloc24(S(system).actor_pool);
      ASSERT_NE(record, 0u);
      At<PhysicsActorRecord>(record).actor = kit::KitSceneCreateActor(scene, desc);
      ASSERT_NE(uint32_t(At<PhysicsActorRecord>(record).actor), 0u);
      // Links both ways: the record holds the actor's address, and the actor's user data holds the
      // record's.
      kit::KitActorSetUserData(At<PhysicsActorRecord>(record).actor, record);
      actors.push_back(At<PhysicsActorRecord>(record).actor);
      const uint32_t payload = NewZeroed(8);
      At<be<uint32_t>>(payload) = record;
      // The record's address fills the first four bytes, and the byte behind it is the switch,
      // here on. Recording is off, so the command runs inside the post.
      At<uint8_t>(payload + 4) = 1;
      PhysicsCommandPost(list, PhysicsCommandId::kActorSetContinuousCollision, payload, 8);
    }
    // Without a body description these are static actors.
    for (int i = 0; i < 4; ++i) {
      kit::KitActorDesc desc;
      desc.global_pose.position = {float(i), 5, 0};
      kit::KitShapeDesc box;
      box.type = kit::KitShapeType::kBox;
      desc.shapes = {box};
      ASSERT_NE(kit::KitSceneCreateActor(scene, desc), 0u);
    }
    for (int i = 0; i < 3; ++i) {
      kit::KitJointDesc joint;
      // Pairs 0 with 1, 2 with 3 and 4 with 5.
      joint.actor[0] = actors[2 * i];
      joint.actor[1] = actors[2 * i + 1];
      ASSERT_NE(kit::KitSceneCreateJoint(scene, joint), 0u);
    }
    kit::KitSpringAndDamperEffectorDesc spring;
    spring.body[0] = actors[10];
    spring.body[1] = actors[11];
    ASSERT_NE(kit::KitSceneCreateSpringAndDamperEffector(scene, spring), 0u);
    for (int i = 0; i < 4; ++i) {
      const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
      const uint32_t position = NewZeroed(12), size = NewZeroed(12);
      math::Store(At<math::Vec3>(position), {float(3 * i), -5, 0});
      math::Store(At<math::Vec3>(size), {0.6f, 0.6f, 1.0f});
      // Capsule for even i and box for odd, so both controller kinds take part in the teardown.
      ASSERT_NE(ControllerRecordCreate(system, position, size, object, 0, 0, i % 2 == 0 ? ControllerKind::kCapsule
                                                                                       : ControllerKind::kBox,
                                       0.3f, 0.7f),
                0u);
    }
    // An exact count: on a second call it also shows that the reset left no controller of the
    // first world.
    ASSERT_EQ(kit::KitControllerLiveCount(), 4u);
    // Shows that the continuous collision commands have already run and made their kit objects.
    // Had they been recorded, there would be nothing of this kind to leak.
    ASSERT_GT(kit::KitLiveObjectCount(kit::KitObjectKind::kCcdSkeleton), 0u);
    // The frame's step is under way; what the game posts now waits for it.
    kit::KitSceneSimulate(scene, 1.0f / 30.0f);
    // The step was begun on the kit directly, so the game's own flag is raised by hand; teardown
    // has to see a step to finish.
    S(system).simulation_running = 1;
    // Turned on once the world is built. Any earlier, and the collision commands above would be
    // waiting in the list as well.
    At<PhysicsCommandList>(list).recording = 1;
    const uint32_t payload = NewZeroed(20);
    // The command holds the address of an actor that the teardown is about to delete, so it
    // matters when the list is dealt with.
    At<be<uint32_t>>(payload) = actors[0];
    At<be<float>>(payload + 12) = 5.0f;
    PhysicsCommandPost(list, PhysicsCommandId::kActorAddForce, payload, 20);
    const uint32_t release = NewZeroed(4);
    // A controller release is waiting too. The tests still expect four manager releases in all, so
    // no controller may be released twice, once by this command and once by the teardown.
    PhysicsCommandPost(list, PhysicsCommandId::kControllerRelease, release, 4);
  }
  std::vector<uint32_t> LiveByKind() {
    std::vector<uint32_t> live;
    // Kinds count from 1, so element 0 of the result belongs to kind 1 and the vector has one
    // element fewer than kKitObjectKindCount.
    for (uint32_t kind = 1; kind < kit::kKitObjectKindCount; ++kind) {
      live.push_back(kit::KitLiveObjectCount(kit::KitObjectKind(kind)));
    }
    return live;
  }
};

// Runs the full world through both ways out: a reset with restart, then a shutdown. Each begins
// with a step under way and commands waiting.
TEST_F(PhysicsWorldObjectsTest, ResetAndShutdownLeaveNoKitObjectOfTheWorld) {
  g_physics_startup_data->ground_plane = 1;
  SetMaterialList({NewMaterial(PhysicsMaterialKind::kPhysical), NewMaterial(PhysicsMaterialKind::kPhysical)});
  characters::PhysicsWorldSetup();
  // The baseline by kind. A plain total could hide a leaked object of one kind behind a missing
  // one of another.
  const std::vector<uint32_t> started = LiveByKind();
  ASSERT_GT(kit::KitLiveObjectCount(kit::KitObjectKind::kMaterial), 0u);
  BuildWorld();
  if (HasFatalFailure()) return;

  // Drops the calls made while building, so the counts below belong to the reset alone.
  kit::KitCallsClear();
  characters::PhysicsWorldReset(0, 1);
  EXPECT_EQ(LiveByKind(), started) << "only a fresh start-up's objects, kind by kind";
  EXPECT_EQ(Calls("ControllerManagerRelease").size(), 4u) << "each through its manager, not dropped with the scene";
  EXPECT_EQ(kit::KitControllerLiveCount(), 0u);
  // The scene may not be released in the middle of a step, so its results have to be fetched
  // first, and once is enough.
  EXPECT_EQ(Calls("SceneFetchResults").size(), 1u) << "the step was finished first";
  EXPECT_EQ(S(*g_physics_system).simulation_running, 0);

  // Builds the world again in the restarted system, which also shows that the restart left it
  // usable.
  BuildWorld();
  if (HasFatalFailure()) return;
  kit::KitCallsClear();
  PhysicsSystemDestroy();
  EXPECT_EQ(Calls("ControllerManagerRelease").size(), 4u);
  EXPECT_EQ(kit::KitLiveObjectCount(), 0u);
  // Says the same as the total of 0, but a failure here shows which kind is left over.
  EXPECT_EQ(LiveByKind(), std::vector<uint32_t>(kit::kKitObjectKindCount - 1, 0u));
  EXPECT_EQ(kit::KitControllerLiveCount(), 0u);
}

// Shutdown must not stop at a missing system: the command list exists apart from it and has to go
// as well.
TEST_F(PhysicsSystemTest, ShutdownWithoutSystemStillDeletesTheList) {
  characters::PhysicsWorldSetup();
  // Takes the system away by hand in the order ownership asks for: first what the record refers
  // to, then the record, then the global that points to it.
  PhysicsStateDestroy(*g_physics_system);
  core::HeapFreeLocked(*g_physics_system);
  *g_physics_system = 0;
  PhysicsSystemDestroy();
  EXPECT_EQ(*g_physics_command_list, 0u);
}

}  // namespace
}  // namespace tarn::physics
