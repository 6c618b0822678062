// The physics kit for tests of game code: a scene with the world's gravity, static boxes and
// dynamic box actors in it, and the scene queries the kit was asked, read back from its call
// record.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "orvix/physics/kit.h"

namespace tarn::test {

// The SDK's scene, gravity along -z.
inline uint32_t NewKitScene() {
  orvix::physics::KitSceneDesc desc;
  desc.gravity = {0, 0, -9.81f};
  return orvix::physics::KitSdkCreateScene(orvix::physics::KitSdkGetSingleton(), desc);
}

// A static actor with one box shape from min to max, the shape in group; the shape, 0 when refused.
inline uint32_t AddKitStaticBox(uint32_t scene, orvix::physics::KitVec3 min, orvix::physics::KitVec3 max,
                                uint16_t group) {
  orvix::physics::KitShapeDesc box;
  box.type = orvix::physics::KitShapeType::kBox;
  box.dimensions = {(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2};
  box.group = group;
  orvix::physics::KitActorDesc desc;
  desc.global_pose.position = {(max.x + min.x) / 2, (max.y + min.y) / 2, (max.z + min.z) / 2};
  desc.shapes = {box};
  const uint32_t actor = orvix::physics::KitSceneCreateActor(scene, desc);
  return actor != 0 ? orvix::physics::KitActorGetShapes(actor)[0] : 0;
}

// A dynamic actor of mass with one unit box shape, kinematic when asked.
inline uint32_t AddKitDynamicActor(uint32_t scene, float mass, bool kinematic = false) {
  orvix::physics::KitShapeDesc box;
  box.type = orvix::physics::KitShapeType::kBox;
  orvix::physics::KitActorDesc desc;
  desc.shapes = {box};
  desc.body = orvix::physics::KitBodyDesc{};
  desc.body->mass = mass;
  if (kinematic) desc.body->flags |= orvix::physics::KitBodyFlag::kKinematic;
  return orvix::physics::KitSceneCreateActor(scene, desc);
}

// A scene query as the kit was asked it: a ray from a towards b (its full length) whose groups
// mask's third word is mask (its groups bits when it has no groups mask), or a sphere around a
// whose groups mask's second word is mask.
struct KitSceneQuery {
  enum class Kind { kRay, kSphere } kind;
  orvix::physics::KitVec3 a, b;
  float radius = 0;
  uint32_t mask = 0;
};

inline std::vector<KitSceneQuery> KitSceneQueries() {
  std::vector<KitSceneQuery> queries;
  for (const orvix::physics::KitCall& call : orvix::physics::KitCalls()) {
    const std::vector<double>& a = call.args;
    auto f = [&](size_t i) { return float(a[i]); };
    if (std::strcmp(call.call, "SceneRaycastAllShapes") == 0 ||
        std::strcmp(call.call, "SceneRaycastClosestShape") == 0) {
      const bool all = std::strcmp(call.call, "SceneRaycastAllShapes") == 0;
      const size_t groups = all ? 8 : 7, length = groups + 1, has_mask = length + 2;
      const uint32_t mask = a[has_mask] != 0 ? uint32_t(a[has_mask + 3]) : uint32_t(a[groups]);
      KitSceneQuery q{KitSceneQuery::Kind::kRay, {f(0), f(1), f(2)}, {}, 0, mask};
      q.b = {f(0) + f(3) * f(length), f(1) + f(4) * f(length), f(2) + f(5) * f(length)};
      queries.push_back(q);
    } else if (std::strcmp(call.call, "SceneOverlapSphereShapes") == 0) {
      queries.push_back({KitSceneQuery::Kind::kSphere, {f(0), f(1), f(2)}, {}, f(3), uint32_t(a[11])});
    }
  }
  return queries;
}

}  // namespace tarn::test
