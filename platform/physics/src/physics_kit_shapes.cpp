/*
 * Cooks guest triangle meshes into Bullet trees, attaches box and mesh shapes to actors, and finds
 * the triangles of a mesh shape that lie in a box. A mesh is created first and then named by
 * handle in any number of shapes, each of which also needs an existing actor. Creation returns 0
 * when its input is refused, and lookups return 0 or false for an unknown handle. Everything is
 * kept in the shared kit and reached under its mutex.
 */
#include "orvix/physics/physics_kit_shapes.h"

#include <algorithm>
#include <cmath>

#include "kit_state.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::physics {

namespace {

bool Finite(KitVec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The caller holds the kit's mutex, and the pointer is good only while it does, since a release or
// reset can erase the shape.
const KitShape* FindShape(Kit& kit, uint32_t shape) {
  const auto it = kit.shapes.find(shape);
  return it != kit.shapes.end() ? &it->second : nullptr;
}

// Collects the triangles that Bullet's tree reports near the box and keeps those whose own bounds
// overlap it: the tree's boxes are quantised outward, so it may report a few more.
class TrianglesInBox : public btTriangleCallback {
 public:
  // The vector is borrowed and must outlive the walk.
  TrianglesInBox(const btVector3& min, const btVector3& max, std::vector<uint32_t>* out)
      : min_(min), max_(max), out_(out) {}
  void processTriangle(btVector3* triangle, int /*part*/, int index) override {
    for (int axis = 0; axis < 3; ++axis) {
      const float low = std::min({triangle[0][axis], triangle[1][axis], triangle[2][axis]});
      const float high = std::max({triangle[0][axis], triangle[1][axis], triangle[2][axis]});
      // Bounds that merely touch the box are kept. The test is on the triangle's bounds, not its
      // surface, so a slanted triangle may be kept although it passes the box by.
      if (low > max_[axis] || high < min_[axis]) return;
    }
    // The mesh has a single part, so the index alone names the triangle: number 5 uses entries 15
    // to 17 of the index array.
    out_->push_back(uint32_t(index));
  }

 private:
  btVector3 min_, max_;
  std::vector<uint32_t>* out_;
};

}  // namespace

// Validates the guest arrays, copies them to host order and builds the tree before taking the
// lock, so a long build does not block other callers and a refused mesh uses up no handle. Later
// guest writes to the arrays do not change the cooked mesh.
uint32_t KitTriangleMeshCreate(const KitTriangleMeshArrays& arrays) {
  if (arrays.triangle_count == 0 || arrays.vertex_count == 0 || arrays.triangle_count > kKitMeshTriangleLimit ||
      arrays.vertex_count > kKitMeshVertexLimit) {
    return 0;
  }
  // Widened before multiplying, because 400,000,000 triangles would need 4,800,000,000 bytes and
  // wrap in 32 bits. The sizes are narrowed for IsAccessible only after the comparison with
  // UINT32_MAX.
  const uint64_t index_bytes = uint64_t(arrays.triangle_count) * 3 * sizeof(uint32_t);
  const uint64_t position_bytes = uint64_t(arrays.vertex_count) * 3 * sizeof(float);
  memory::Memory* memory = memory::Memory::active();
  if (memory == nullptr || index_bytes > UINT32_MAX || position_bytes > UINT32_MAX ||
      !memory->IsAccessible(arrays.indices, uint32_t(index_bytes)) ||
      !memory->IsAccessible(arrays.positions, uint32_t(position_bytes))) {
    return 0;
  }
  auto mesh = std::make_unique<KitMesh>();
  mesh->arrays = arrays;
  const be<uint32_t>* indices = memory->At<be<uint32_t>>(arrays.indices);
  mesh->indices.resize(size_t(arrays.triangle_count) * 3);
  for (size_t i = 0; i < mesh->indices.size(); ++i) {
    const uint32_t index = indices[i];
    // Bullet follows the indices without checking them, so one past the last vertex would make it
    // read outside the positions.
    if (index >= arrays.vertex_count) return 0;
    mesh->indices[i] = int32_t(index);
  }
  const be<float>* positions = memory->At<be<float>>(arrays.positions);
  mesh->positions.resize(size_t(arrays.vertex_count) * 3);
  for (size_t i = 0; i < mesh->positions.size(); ++i) {
    mesh->positions[i] = positions[i];
    if (!std::isfinite(mesh->positions[i])) return 0;
  }

  btIndexedMesh part;
  part.m_numTriangles = int(arrays.triangle_count);
  // Bullet keeps these pointers and does not copy the data, so neither vector may be resized from
  // here on. Moving the owning unique_ptr into the map leaves the addresses unchanged.
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->indices.data());
  part.m_triangleIndexStride = 3 * sizeof(int32_t);
  part.m_numVertices = int(arrays.vertex_count);
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->positions.data());
  part.m_vertexStride = 3 * sizeof(float);
  part.m_indexType = PHY_INTEGER;
  part.m_vertexType = PHY_FLOAT;
  mesh->view = std::make_unique<btTriangleIndexVertexArray>();
  mesh->view->addIndexedMesh(part, PHY_INTEGER);
  // The constructor builds the tree at once from the view, so the arrays must be complete by now.
  // The tree keeps using the view, which KitMesh therefore declares first and destroys last.
  mesh->tree = std::make_unique<btBvhTriangleMeshShape>(mesh->view.get(), true);

  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const uint32_t handle = kit.next_mesh++;
  kit.meshes.emplace(handle, std::move(mesh));
  return handle;
}

// Gives back the guest arrays as passed at creation, not the host copy.
bool KitTriangleMeshBase(uint32_t mesh, KitTriangleMeshArrays* out) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const auto it = kit.meshes.find(mesh);
  if (it == kit.meshes.end()) return false;
  *out = it->second->arrays;
  return true;
}

uint32_t KitBoxShapeCreate(uint32_t actor, KitVec3 half_extents) {
  // Infinity would pass the comparison with zero, hence the separate finite test.
  if (!Finite(half_extents) || !(half_extents.x > 0 && half_extents.y > 0 && half_extents.z > 0)) return 0;
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  if (Find(kit, actor) == nullptr) return 0;
  KitShape shape;
  shape.kind = kKitShapeBox;
  shape.actor = actor;
  // No margin, so that the box holds exactly the extents it was given.
  const btVector3 half(half_extents.x, half_extents.y, half_extents.z);
  shape.box = std::make_unique<btBoxShape>(half);
  shape.box->setMargin(0);
  // Bullet's constructor takes its default margin off the stored size, and setMargin adds it back
  // with possible rounding. Writing the size again, after the margin is zero, makes
  // KitBoxShapeDimensions return the exact values.
  shape.box->setImplicitShapeDimensions(half);
  const uint32_t handle = kit.next_shape++;
  kit.shapes.emplace(handle, std::move(shape));
  return handle;
}

uint32_t KitTriangleMeshShapeCreate(uint32_t actor, uint32_t mesh) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  if (Find(kit, actor) == nullptr || kit.meshes.count(mesh) == 0) return 0;
  KitShape shape;
  shape.kind = kKitShapeTriangleMesh;
  shape.actor = actor;
  // Only the handle is stored, so shapes can share one cooked mesh.
  shape.mesh = mesh;
  const uint32_t handle = kit.next_shape++;
  kit.shapes.emplace(handle, std::move(shape));
  return handle;
}

uint32_t KitShapeKind(uint32_t shape) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitShape* s = FindShape(kit, shape);
  return s != nullptr ? s->kind : 0;
}

uint32_t KitShapeActor(uint32_t shape) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitShape* s = FindShape(kit, shape);
  return s != nullptr ? s->actor : 0;
}

bool KitBoxShapeDimensions(uint32_t shape, KitVec3* half_extents) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitShape* s = FindShape(kit, shape);
  // The kind is checked first because box is null in a mesh shape.
  if (s == nullptr || s->kind != kKitShapeBox) return false;
  const btVector3 half = s->box->getHalfExtentsWithMargin();
  *half_extents = {half.x(), half.y(), half.z()};
  return true;
}

uint32_t KitTriangleMeshShapeMesh(uint32_t shape) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitShape* s = FindShape(kit, shape);
  return s != nullptr && s->kind == kKitShapeTriangleMesh ? s->mesh : 0;
}

// The box is in the mesh's own coordinates; the actor's pose is not applied. The result is cleared
// first, so each refusal leaves it empty.
uint32_t KitMeshShapeTrianglesInBox(uint32_t shape, KitVec3 min, KitVec3 max, std::vector<uint32_t>* out) {
  out->clear();
  if (!Finite(min) || !Finite(max)) return 0;
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitShape* s = FindShape(kit, shape);
  if (s == nullptr || s->kind != kKitShapeTriangleMesh) return 0;
  // The handle was checked when the shape was made, and KitReset drops shapes and meshes together,
  // so at() finds it.
  const KitMesh& mesh = *kit.meshes.at(s->mesh);
  const btVector3 low(min.x, min.y, min.z), high(max.x, max.y, max.z);
  TrianglesInBox collect(low, high, out);
  mesh.tree->processAllTriangles(&collect, low, high);
  // The tree reports in its own order. Sorting gives a stable ascending result and brings equal
  // numbers together, as unique needs: 7, 2, 7 becomes 2, 7.
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return uint32_t(out->size());
}

}  // namespace orvix::physics
