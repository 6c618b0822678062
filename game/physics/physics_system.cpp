/*
 * Builds the physics world at start-up: PhysicsSystemCreate allocates a zeroed record and
 * PhysicsStartup fills it, working through the helpers in a fixed order. The SDK comes first, then
 * its parameters, the scene, the scene's filtering, default material, reports, ground plane and
 * materials, and last the pools and remaining fields. Settings flow in from
 * g_physics_startup_data, the game clock and the world controller's material list; results go into
 * the system record, the material map and the kit. Objects are passed around as 32-bit guest
 * addresses, with 0 for none. WorldPhysicsBoundsFind supplies the scene's bounds and is also
 * callable on its own.
 */
#include "game/physics/physics_system.h"

#include <algorithm>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/app/hud_passes.h"
#include "game/app/world_controller.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/short_array.h"
#include "game/physics/contact_report.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_material_entry.h"
#include "game/physics/physics_materials.h"
#include "game/physics/overlap_collector.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_step.h"
#include "game/physics/trigger_report.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_system{"physics.system"};
bridge::PlacedGuestGlobal<PhysicsMaterialMap> g_physics_material_map{"physics.material_map"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_kit_sdk{"physics.kit_sdk"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_kit_foundation{"physics.kit_foundation"};
bridge::PlacedGuestGlobal<uint8_t> g_kit_foundation_live{"physics.kit_foundation_live"};
bridge::PlacedGuestGlobal<PhysicsStartupData> g_physics_startup_data{"physics.startup_data"};

// The scene is handed the bare addresses of the contact, trigger and notify objects, so they must
// stay in place as long as the scene exists; being placed globals, they do.
bridge::PlacedGuestGlobal<ReportObject> g_contact_report{"physics.contact_report"};
bridge::PlacedGuestGlobal<ReportObject> g_trigger_report{"physics.trigger_report"};
bridge::PlacedGuestGlobal<ReportObject> g_physics_notify{"physics.notify"};
bridge::PlacedGuestGlobal<RayReportRecord> g_ray_report{"physics.ray_report"};
bridge::PlacedGuestGlobal<SphereReportRecord> g_sphere_report{"physics.sphere_report"};

namespace {

namespace kit = orvix::physics;
using core::GuestRef;

// The pool creators' heap tag and ids: passed as the game passes them, read by none.
constexpr uint32_t kPoolHeapTag = 0x86;
constexpr uint32_t kActorPoolId = 3073, kShapePoolId = 3074, kElementPoolId = 3075, kSmallPoolId = 3077;

// The SDK parameters the start-up sets beyond those the kit names.
constexpr uint32_t kKitParameter53 = 53;
constexpr uint32_t kKitParameter60 = 60;
constexpr uint32_t kCookingTargetPlatform = 1;

constexpr uint32_t kSceneBroadPhase = 2;
constexpr uint32_t kSceneMaxIterations = 8;
constexpr uint32_t kSceneFixedTimestep = 0;
constexpr uint32_t kSceneSoftware = 0;

// Contact reporting between the groups of reporting bodies and the rest.
constexpr uint32_t kReportedContactFlags =
    kit::KitContactPairFlag::kStartTouch | kit::KitContactPairFlag::kEndTouch | kit::KitContactPairFlag::kTouch;

// Payload of the gravity command: the system's address in the first 4 bytes, the vector in the
// other 12, all big-endian.
struct GravityPayload {
  be<uint32_t> system;
  be<float> gravity[3];
};
static_assert(sizeof(GravityPayload) == 16);

PhysicsSystem& System(uint32_t system) { return GuestRef<PhysicsSystem>(system); }

// Takes the clock's frame delta as the first step length unless there is no clock or the delta
// exceeds 1. A delta of 0.02 is returned as it is and exactly 1 still passes, while 1.5 gives 1 -
// 1.5 = -0.5 and so the fallback.
float StartupStepLength() {
  const uint32_t clock = *core::g_game_clock;
  if (clock != 0) {
    const float step = core::GameClockFrameDelta(GuestRef<core::GameClock>(clock));
    if (1.0f - step >= 0.0f) return step;  // also refuses a NaN
  }
  return kPhysicsFallbackStep;
}

// Called on every start-up, but each stage runs only while its global is still 0, so a second
// start-up reuses the SDK and foundation of the first. The cooking parameters are set only on the
// call that makes the foundation.
void EnsureKitSdk() {
  if (*g_kit_sdk != 0u) return;
  *g_kit_sdk = kit::KitSdkGetSingleton();
  if (*g_kit_foundation_live != 0) return;
  *g_kit_foundation_live = 1;
  if (*g_kit_foundation != 0u) return;
  const uint32_t foundation = kit::KitFoundationInitOnce();
  *g_kit_foundation = foundation;
  // The live byte is already 1 here, so after a failed foundation a later call returns at that
  // check and does not try again.
  if (foundation == 0) return;
  kit::KitCookingParams cooking;
  cooking.target_platform = kCookingTargetPlatform;
  cooking.skin_width = kPhysicsCookingSkinWidth;
  cooking.hint_collision_speed = false;
  kit::KitCookingSetParams(cooking);
}

// The parameters belong to the SDK, which outlives a scene, so they are written again at each
// start-up; this is how a changed continuous_collision byte takes effect. The kit takes floats
// only, hence any non-zero byte becomes 1.0.
void SetKitParameters(uint32_t sdk) {
  const uint8_t ccd = g_physics_startup_data->continuous_collision;
  const struct {
    uint32_t parameter;
    float value;
  } parameters[] = {
      {kKitParameter60, kPhysicsParameter60},
      {kit::KitParameter::kPenalty, kPhysicsPenalty},
      {kit::KitParameter::kSleepLinearVelocitySquared, kPhysicsSleepVelocitySquared},
      {kit::KitParameter::kSleepAngularVelocitySquared, kPhysicsSleepVelocitySquared},
      {kit::KitParameter::kBounceThreshold, kPhysicsMassDefault},
      {kit::KitParameter::kDynamicFrictionScaling, 1.0f},
      {kit::KitParameter::kStaticFrictionScaling, 1.0f},
      {kit::KitParameter::kContinuousCollision, ccd != 0 ? 1.0f : 0.0f},
      {kKitParameter53, 0.0f},
  };
  for (const auto& p : parameters) kit::KitSdkSetParameter(sdk, p.parameter, p.value);
}

kit::KitSceneDesc SceneDescription() {
  kit::KitSceneDesc desc;
  desc.broad_phase = kSceneBroadPhase;
  desc.gravity = {0.0f, 0.0f, kPhysicsGravity};
  desc.max_timestep = kPhysicsMaxTimeStep;
  desc.max_iterations = kSceneMaxIterations;
  desc.timestep_method = kSceneFixedTimestep;
  desc.sim_type = kSceneSoftware;
  desc.flags = 0;
  desc.ground_plane = false;
  desc.bounds_planes = false;
  desc.collision_detection = true;
  // Bounds are optional: with the setting off, or no record for the current world, max_bounds
  // keeps the value the descriptor was constructed with and the scene is still created.
  if (g_physics_startup_data->world_bounds == 0) return desc;
  const uint32_t record = WorldPhysicsBoundsFind();
  if (record == 0) return desc;
  const WorldBoundsRecord& r = GuestRef<WorldBoundsRecord>(record);
  desc.max_bounds = kit::KitBounds{{r.min[0], r.min[1], r.min[2]}, {r.max[0], r.max[1], r.max[2]}};
  return desc;
}

// ORing a shape's mask with an empty constant leaves it unchanged, so the swap-and of the two
// shapes' own masks decides whether a pair passes. A shape's groups_mask therefore has a direct
// say in what it collides with.
void SetGroupFiltering(uint32_t scene) {
  kit::KitSceneSetFilterOps(scene, kit::KitFilterOp::kOr, kit::KitFilterOp::kOr, kit::KitFilterOp::kSwapAnd);
  kit::KitSceneSetFilterBool(scene, true);
  kit::KitSceneSetFilterConstant0(scene, kit::KitGroupsMask{});
  kit::KitSceneSetFilterConstant1(scene, kit::KitGroupsMask{});
}

// Each setter fetches material 0 afresh, as the scene may hand out another record for it.
void SetDefaultMaterial(uint32_t scene) {
  if (kit::KitSceneGetMaterialFromIndex(scene, 0) == 0) return;
  kit::KitMaterialSetStaticFriction(kit::KitSceneGetMaterialFromIndex(scene, 0), kPhysicsDefaultFriction);
  kit::KitMaterialSetDynamicFriction(kit::KitSceneGetMaterialFromIndex(scene, 0), kPhysicsDefaultFriction);
  kit::KitMaterialSetRestitution(kit::KitSceneGetMaterialFromIndex(scene, 0), 0.0f);
  kit::KitMaterialSetFrictionCombineMode(kit::KitSceneGetMaterialFromIndex(scene, 0), kit::KitCombineMode::kMultiply);
}

// The reports are installed before the scene gets their addresses, so it is never given an object
// that has yet to be set up. The overlap collector is installed here too but not registered with
// the scene.
void SetReports(uint32_t scene) {
  ContactReportInstall();
  TriggerReportInstall();
  OverlapCollectorInstall();
  kit::KitSceneSetUserNotify(scene, g_physics_notify.address());
  kit::KitSceneSetUserTriggerReport(scene, g_trigger_report.address());
  kit::KitSceneSetUserContactReport(scene, g_contact_report.address());
}

// Describes a horizontal plane, its normal along z, the axis gravity also uses. The descriptor has
// one shape and no body is added to it, which makes the actor static. The all-ones mask lets the
// plane meet any shape whose compared mask words have a bit set.
void CreateGroundPlane(uint32_t system, uint32_t scene) {
  kit::KitShapeDesc plane;
  plane.type = kit::KitShapeType::kPlane;
  plane.flags = kit::KitShapeFlag::kVisualization;
  plane.group = 0;
  plane.material = 0;
  plane.density = 1.0f;
  plane.mass = kPhysicsMassDefault;
  plane.skin_width = kPhysicsMassDefault;
  plane.groups_mask = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  plane.plane_normal = {0.0f, 0.0f, 1.0f};
  plane.plane_d = kPhysicsGroundPlaneDistance;
  kit::KitActorDesc actor_desc;
  actor_desc.shapes.push_back(plane);
  actor_desc.density = 0.0f;
  actor_desc.flags = 0;
  actor_desc.group = 0;
  const uint32_t actor = kit::KitSceneCreateActor(scene, actor_desc);
  // Set before the result is checked, so the world counts as changed even when the kit made no
  // actor.
  System(system).world_changed = 1;
  if (actor == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsStartup: the kit made no ground plane");
    return;
  }
  kit::KitActorSetGroup(actor, kActorGroupDefault);
}

kit::KitMaterialDesc MaterialDescription(const PhysicalMaterialEntry& e) {
  kit::KitMaterialDesc desc;
  const float dynamic_friction = e.dynamic_friction;
  // Only dynamic friction is capped: 1.4 becomes 1.0 and 0.6 stays, while static friction passes
  // through unchanged.
  desc.dynamic_friction = dynamic_friction > 1.0f ? 1.0f : dynamic_friction;
  desc.static_friction = e.static_friction;
  desc.restitution = app::HudHalfToFloat(e.restitution);
  desc.dynamic_friction_v = e.dynamic_friction_v;
  desc.static_friction_v = e.static_friction_v;
  desc.dir_of_anisotropy = {e.anisotropy.x, e.anisotropy.y, e.anisotropy.z};
  desc.flags = 0;
  if (float(e.anisotropy.x) != 0.0f || float(e.anisotropy.y) != 0.0f || float(e.anisotropy.z) != 0.0f) {
    desc.flags = kit::KitMaterialFlag::kAnisotropic;
  }
  // Either value alone turns the spring on, so spring 0 with damper 0.5 still counts. The flag is
  // ORed in because the anisotropic flag may already be set.
  if (float(e.spring) != 0.0f || float(e.damper) != 0.0f) {
    desc.flags |= kit::KitMaterialFlag::kSpringContact;
    desc.spring = kit::KitSpringDesc{e.spring, e.damper, e.spring_target};
  }
  desc.friction_combine_mode = e.friction_combine_mode;
  desc.restitution_combine_mode = kit::KitCombineMode::kAverage;
  return desc;
}

// One kit material per physical entry of the world's material list; the map takes each
// material's kit index. The map has room for 255 of them: later entries make no kit material.
void CreateKitMaterials(uint32_t scene) {
  // The indices cached for ids name the kit materials of the last start-up, whose list may have
  // held its physical materials in another order.
  PhysicsMaterialIndexCacheClear();
  const uint32_t controller = *app::kWorldController;
  if (controller == 0) return;
  const uint32_t list = GuestRef<app::WorldController>(controller).physics_record;
  if (list == 0) return;
  const core::ShortArray& entries = GuestRef<core::ShortArray>(list);
  if (entries.data == 0u) return;
  // No slot past the storage: a count above the capacity is not believed.
  const uint32_t count = std::min<uint32_t>(entries.count, entries.capacity);
  PhysicsMaterialMap& map = *g_physics_material_map;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(entries.data + 4 * i);
    if (entry == 0 || GuestRef<PhysicsMaterialEntry>(entry).kind != PhysicsMaterialKind::kPhysical) continue;
    // The kit's count includes its default material 0, so the loop stops after 255 materials of
    // its own, before an index could fall outside the 256-entry map.
    if (kit::KitSceneGetNbMaterials(scene) >= kPhysicsMaterialMapSize) {
      ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsStartup: material list entry {} and later have no kit material (at most {})",
                      i, kPhysicsMaterialMapSize - 1);
      return;
    }
    const uint32_t material = kit::KitSceneCreateMaterial(scene, MaterialDescription(GuestRef<PhysicalMaterialEntry>(entry)));
    if (material == 0) {
      ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsStartup: the kit made no material of list entry {}", i);
      continue;
    }
    const uint32_t index = kit::KitMaterialGetMaterialIndex(material);
    // The map goes from kit index to list position, and skipped entries make the two differ: if
    // list entry 2 becomes kit material 1, entries[1] is 2. Index 0 is left alone so that the
    // default material keeps kNoPhysicsMaterial.
    if (index != 0 && index < kPhysicsMaterialMapSize) map.entries[index] = uint16_t(i);
  }
}

// Allocates only the vector's header. NewLocked is not the zeroing allocator, so the header is
// assigned an empty value before use. On failure the 0 is stored in the system and start-up goes
// on.
uint32_t CreateAuxiliaryRecord() {
  const uint32_t record = core::NewLocked(sizeof(core::U32Vector));
  if (record == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsStartup: no room for the auxiliary record");
    return 0;
  }
  GuestRef<core::U32Vector>(record) = core::U32Vector{};
  return record;
}

// The scene descriptor already holds this gravity; the command repeats it through the command
// list. It names the system, not the scene, and is posted even when no scene was made.
void PostSceneGravity(uint32_t system) {
  GravityPayload payload{};
  payload.system = system;
  payload.gravity[0] = 0.0f;
  payload.gravity[1] = 0.0f;
  payload.gravity[2] = kPhysicsGravity;
  PhysicsCommandPostRecord(PhysicsCommandId::kSceneSetGravity, payload);
}

void CreatePools(uint32_t system) {
  const uint32_t actor_pool = FixedPoolCreate24(kActorPoolSlots, kPoolHeapTag, kActorPoolId);
  System(system).actor_pool = actor_pool;
  const uint32_t shape_pool = FixedPoolCreate108(kShapePoolSlots, kPoolHeapTag, kShapePoolId);
  System(system).shape_pool = shape_pool;
  const uint32_t element_pool = FixedPoolCreate84(kElementPoolSlots, kPoolHeapTag, kElementPoolId);
  System(system).element_pool = element_pool;
  const uint32_t small_pool = FixedPoolCreate6(kSmallPoolSlots, kPoolHeapTag, kSmallPoolId);
  System(system).small_pool = small_pool;
}

// Record 0 takes the template; one forward copy then carries it through the rest, each record
// copied from the one before it.
void FillParameterTable(PhysicsSystem& s) {
  for (uint32_t w = 0; w < kPhysicsParameterWords; ++w) s.parameters[0].words[w] = kPhysicsParameterTemplate[w];
  for (uint32_t r = 1; r < kPhysicsParameterRecordCount; ++r) s.parameters[r] = s.parameters[r - 1];
}

// Overwrites the vectors without freeing what they point to, so storage from an earlier run has to
// be released beforehand, as PhysicsStateDestroy does.
void EmptyQueryReports() {
  g_ray_report->hits = RecordVector{};
  g_sphere_report->results = RecordVector{};
}

}  // namespace

uint32_t PhysicsSystemCreate(uint32_t /*actor_slots*/, uint32_t /*shape_slots*/, uint32_t /*element_slots*/) {
  // Zeroed memory matters because PhysicsStartup never writes record_table, which thus starts as
  // 0. Neither function stores the address in g_physics_system; that is left to the caller.
  const uint32_t system = core::NewLockedZeroed(sizeof(PhysicsSystem));
  if (system == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsSystemCreate: no room for the physics system");
    return 0;
  }
  PhysicsStartup(system, kActorPoolSlots, kShapePoolSlots, kElementPoolSlots);
  return system;
}
TARN_GUEST_FUNCTION(PhysicsSystemCreate);

void PhysicsStartup(uint32_t system, uint16_t /*actor_slots*/, uint16_t /*shape_slots*/, uint16_t /*element_slots*/) {
  System(system).step_length = StartupStepLength();
  System(system).simulation_running = 0;
  System(system).physics_active = 1;
  // Must be cleared before CreateGroundPlane, which sets it again.
  System(system).world_changed = 0;
  *g_physics_step_count = kPhysicsDefaultSubSteps;

  EnsureKitSdk();
  // Filling with 0xFF bytes makes every 16-bit entry 0xFFFF, kNoPhysicsMaterial, in either byte
  // order. CreateKitMaterials writes only the entries it fills, so this has to come first.
  std::memset(g_physics_material_map.get(), 0xFF, sizeof(PhysicsMaterialMap));
  const uint32_t sdk = *g_kit_sdk;
  SetKitParameters(sdk);

  const uint32_t scene = kit::KitSdkCreateScene(sdk, SceneDescription());
  System(system).scene = scene;
  if (scene == 0) {
    // Nothing below can configure a scene that is not there; the kit's calls on it would only log.
    ORVIX_LOG_ERROR(PhysicsLog(), "PhysicsStartup: the kit made no scene");
  } else {
    SetGroupFiltering(scene);
    SetDefaultMaterial(scene);
    SetReports(scene);
    // Pairs are flagged only where at least one actor is in the reporting group; two default-group
    // actors get no contact flags here.
    kit::KitSceneSetActorGroupPairFlags(scene, kActorGroupDefault, kActorGroupReporting, kReportedContactFlags);
    kit::KitSceneSetActorGroupPairFlags(scene, kActorGroupReporting, kActorGroupReporting, kReportedContactFlags);
    if (g_physics_startup_data->ground_plane != 0) CreateGroundPlane(system, scene);
    CreateKitMaterials(scene);
  }

  // From here on everything runs with or without a scene. As nothing is returned, a caller can
  // recognise a failed scene only by the system's scene field being 0.
  const uint32_t auxiliary = CreateAuxiliaryRecord();
  System(system).auxiliary = auxiliary;
  PostSceneGravity(system);
  CreatePools(system);

  PhysicsSystem& s = System(system);
  s.unit_value = 1.0f;
  s.spare_word = 0;
  s.max_time_step = kPhysicsMaxTimeStep;
  s.step_threshold = kPhysicsStepThreshold;
  FillParameterTable(s);
  s.record_count = 0;
  EmptyQueryReports();
}
TARN_GUEST_FUNCTION(PhysicsStartup);

// Looks up the current world's id in the object directory and uses it as the key into the bounds
// table. The result points into g_physics_startup_data itself, so it is not the caller's to free.
uint32_t WorldPhysicsBoundsFind() {
  const uint32_t world = *app::kCurrentWorld;
  const uint32_t directory = *core::g_object_directory;
  if (world == 0 || directory == 0) return 0;
  const int32_t element = core::DirectoryFindObject(directory, world);
  if (element < 0) return 0;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(directory, uint32_t(element));
  if (entry == nullptr) return 0;
  const uint32_t key = entry->id;
  if (key == kWorldBoundsDefaultKey) return 0;
  for (uint32_t i = 0; i < kWorldBoundsRecordCount; ++i) {
    const WorldBoundsRecord& r = g_physics_startup_data->bounds[i];
    // The first match wins and the default key matches every world. With keys 10, 20, default, 30,
    // world 20 gets record 1, but world 30 gets record 2, since the scan never passes the default.
    if (r.key == kWorldBoundsDefaultKey || r.key == key) {
      // Records are 28 bytes and start at offset 4, so record 2 lies at the base plus 4 + 2 * 28 =
      // 60.
      return g_physics_startup_data.address() + uint32_t(offsetof(PhysicsStartupData, bounds)) +
             i * uint32_t(sizeof(WorldBoundsRecord));
    }
  }
  return 0;
}
TARN_GUEST_FUNCTION(WorldPhysicsBoundsFind);

}  // namespace tarn::physics
