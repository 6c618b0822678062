// The SDK and foundation objects, the SDK's parameters, the cooking defaults and the collision
// skeletons of continuous collision.
#include <cmath>

#include "kit_internal.h"
#include "kit_log.h"
#include "orvix/memory/memory.h"

namespace orvix::physics {

namespace {

// Adds no state: it gives the foundation a handle of its own kind, so that it is looked up and
// released like the other objects.
struct KitFoundationObject : KitObject {};

// The handles stay 0 while there is no such object. The functions below hold a KitLock whenever
// they touch this state.
struct SdkGlobals {
  uint32_t sdk = 0;
  uint32_t foundation = 0;
  KitCookingParams cooking;
};

SdkGlobals& Globals() {
  static SdkGlobals globals;
  return globals;
}

// The kit's defaults of the parameters the game reads back or that steer the stand-in.
void SetDefaultParameters(KitSdkObject& sdk) {
  // Parameters not named below read back as 0 until the game sets them.
  sdk.parameters.fill(0);
  sdk.parameters[KitParameter::kPenalty] = 0.01f;
  // The sleep thresholds are squared speeds: 0.15 is stored as 0.0225, and 0.14 below as 0.0196.
  sdk.parameters[KitParameter::kSleepLinearVelocitySquared] = 0.15f * 0.15f;
  sdk.parameters[KitParameter::kSleepAngularVelocitySquared] = 0.14f * 0.14f;
  sdk.parameters[KitParameter::kBounceThreshold] = -2.0f;
  sdk.parameters[KitParameter::kDynamicFrictionScaling] = 1.0f;
  sdk.parameters[KitParameter::kStaticFrictionScaling] = 1.0f;
}

}  // namespace

uint32_t KitSdkGetSingleton() {
  KitLock lock;
  SdkGlobals& g = Globals();
  KitRecordCall("SdkGetSingleton", 0, {});
  // The lookup decides, not the handle's value alone: the first call finds nothing under 0 and
  // creates the object, later ones get the same handle until KitSdkRelease.
  if (KitObjectFind(g.sdk, KitObjectKind::kSdk, nullptr) == nullptr) {
    auto sdk = std::make_unique<KitSdkObject>();
    SetDefaultParameters(*sdk);
    g.sdk = KitObjectAdd(KitObjectKind::kSdk, std::move(sdk));
  }
  return g.sdk;
}

void KitSdkRelease(uint32_t sdk) {
  KitLock lock;
  KitRecordCall("SdkRelease", sdk, {});
  if (KitObjectFind(sdk, KitObjectKind::kSdk, "SdkRelease") == nullptr) return;
  KitObjectRemove(sdk);
  // The next KitSdkGetSingleton then builds a new object with default parameters. The cooking
  // parameters are not reset here and outlive the SDK object.
  Globals().sdk = 0;
  KitControllerTablesGiveBack();
  KitRecordsGiveBack();
}

uint32_t KitFoundationInitOnce() {
  KitLock lock;
  SdkGlobals& g = Globals();
  KitRecordCall("FoundationInitOnce", 0, {});
  // Just the call that creates the foundation gets its handle; a call while one exists gets 0.
  if (KitObjectFind(g.foundation, KitObjectKind::kFoundation, nullptr) != nullptr) return 0;
  g.foundation = KitObjectAdd(KitObjectKind::kFoundation, std::make_unique<KitFoundationObject>());
  return g.foundation;
}

void KitFoundationRelease(uint32_t foundation) {
  KitLock lock;
  KitRecordCall("FoundationRelease", foundation, {});
  if (KitObjectFind(foundation, KitObjectKind::kFoundation, "FoundationRelease") == nullptr) return;
  KitObjectRemove(foundation);
  Globals().foundation = 0;
}

void KitSdkSetParameter(uint32_t sdk, uint32_t parameter, float value) {
  KitLock lock;
  KitRecordCall("SdkSetParameter", sdk, {double(parameter), value});
  auto* s = KitObjectGet<KitSdkObject>(sdk, KitObjectKind::kSdk, "SdkSetParameter");
  if (s == nullptr) return;
  // The parameter indexes the array directly, so kCount itself is already out of range.
  if (parameter >= KitParameter::kCount) {
    ORVIX_LOG_WARN(KitLog(), "SdkSetParameter: no parameter {}", parameter);
    return;
  }
  s->parameters[parameter] = value;
}

float KitSdkGetParameter(uint32_t sdk, uint32_t parameter) {
  KitLock lock;
  auto* s = KitObjectGet<KitSdkObject>(sdk, KitObjectKind::kSdk, "SdkGetParameter");
  // A missing SDK and an unknown parameter both read as 0, which a caller cannot tell from a
  // stored 0.
  return s != nullptr && parameter < KitParameter::kCount ? s->parameters[parameter] : 0.0f;
}

void KitCookingSetParams(const KitCookingParams& params) {
  KitLock lock;
  KitRecordCall("CookingSetParams", 0,
                {double(params.target_platform), params.skin_width, params.hint_collision_speed ? 1.0 : 0.0});
  Globals().cooking = params;
}

KitCookingParams KitCookingGetParams() {
  KitLock lock;
  return Globals().cooking;
}

uint32_t KitSdkCreateCCDSkeleton(uint32_t sdk, const KitSimpleTriangleMesh& mesh) {
  KitLock lock;
  KitRecordCall("SdkCreateCCDSkeleton", sdk,
                {double(mesh.num_vertices), double(mesh.num_triangles), double(mesh.point_stride_bytes),
                 double(mesh.triangle_stride_bytes), double(mesh.flags)});
  if (KitObjectFind(sdk, KitObjectKind::kSdk, "SdkCreateCCDSkeleton") == nullptr) return 0;
  memory::Memory* memory = memory::Memory::active();
  // The last point needs its 12 bytes but no full stride: 3 points at stride 16 span 2 * 16 + 12 =
  // 44 bytes. The product is taken in 64 bits so that it cannot wrap before the comparison with
  // UINT32_MAX.
  const uint64_t span = mesh.num_vertices == 0 ? 0 : uint64_t(mesh.num_vertices - 1) * mesh.point_stride_bytes + 12;
  if (mesh.num_vertices == 0 || mesh.num_vertices > kKitMeshVertexLimit || mesh.point_stride_bytes < 12 ||
      span > UINT32_MAX || !memory->IsAccessible(mesh.points, uint32_t(span))) {
    ORVIX_LOG_WARN(KitLog(), "SdkCreateCCDSkeleton: {} points at {:#x}, stride {}: refused", mesh.num_vertices,
                   mesh.points, mesh.point_stride_bytes);
    return 0;
  }
  auto skeleton = std::make_unique<KitCcdSkeletonObject>();
  for (uint32_t i = 0; i < mesh.num_vertices; ++i) {
    const be<float>* p = memory->At<be<float>>(mesh.points + i * mesh.point_stride_bytes);
    const KitVec3 v{p[0], p[1], p[2]};
    // One bad coordinate gives up the whole skeleton. It has no handle yet, so the unique_ptr
    // simply frees it.
    if (!Finite(v)) return 0;
    skeleton->points.push_back(ToBt(v));
  }
  return KitObjectAdd(KitObjectKind::kCcdSkeleton, std::move(skeleton));
}

void KitSdkReleaseCCDSkeleton(uint32_t sdk, uint32_t skeleton) {
  KitLock lock;
  KitRecordCall("SdkReleaseCCDSkeleton", sdk, {double(skeleton)});
  auto* s = KitObjectGet<KitCcdSkeletonObject>(skeleton, KitObjectKind::kCcdSkeleton, "SdkReleaseCCDSkeleton");
  if (KitObjectFind(sdk, KitObjectKind::kSdk, "SdkReleaseCCDSkeleton") == nullptr || s == nullptr) return;
  // AddShape and KitShapeSetCCDSkeleton count the shapes that name a skeleton. Removing it earlier
  // would leave their descriptors with a handle to nothing.
  if (s->references != 0) {
    ORVIX_LOG_WARN(KitLog(), "SdkReleaseCCDSkeleton: {:#x} is still on {} shapes", skeleton, s->references);
    return;
  }
  KitObjectRemove(skeleton);
}

}  // namespace orvix::physics
