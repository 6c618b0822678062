// The kit stand-in's one state behind one mutex, shared by its actor, scene and shape files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "orvix/physics/physics_kit.h"
#include "orvix/physics/physics_kit_shapes.h"

namespace orvix::physics {

struct KitActor {
  KitActorDesc desc;
  bool collision_off = false;
  btTransform pose = btTransform::getIdentity();
};

struct KitBox {
  float min[3], max[3];
  uint32_t group;
};

// A cooked mesh: the guest arrays it was made from, a host copy of them in native order, and
// Bullet's view of the copy with the tree its box queries walk.
struct KitMesh {
  KitTriangleMeshArrays arrays;
  std::vector<int32_t> indices;
  std::vector<float> positions;
  std::unique_ptr<btTriangleIndexVertexArray> view;
  std::unique_ptr<btBvhTriangleMeshShape> tree;
};

struct KitShape {
  uint32_t kind = 0;
  uint32_t actor = 0;
  uint32_t mesh = 0;  // kKitShapeTriangleMesh
  std::unique_ptr<btBoxShape> box;  // kKitShapeBox
};

struct Kit {
  std::mutex mutex;
  uint32_t next_handle = 1;
  uint32_t next_shape = 1;
  uint32_t next_mesh = 1;
  std::unordered_map<uint32_t, KitActor> actors;
  std::map<uint32_t, KitShape> shapes;
  std::map<uint32_t, std::unique_ptr<KitMesh>> meshes;
  std::vector<KitBox> boxes;  // handle i + 1
  std::array<std::optional<std::array<double, 3>>, kKitControllerCount> controllers;
  std::vector<KitQuery> queries;
  std::vector<KitCall> calls;
  bool step_started = false;
};

inline Kit& TheKit() {
  static Kit kit;
  return kit;
}

// The actor of handle, or null; the caller holds the kit's mutex.
inline KitActor* Find(Kit& kit, uint32_t actor) {
  const auto it = kit.actors.find(actor);
  return it != kit.actors.end() ? &it->second : nullptr;
}

}  // namespace orvix::physics
