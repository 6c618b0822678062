// libFuzzer entry: a cooked mesh stream read through the game's read-stream object parses or is
// rejected, never crashes, and what it yields is a mesh the kit can build: indices name vertices,
// positions are finite and within the kit's range. The first byte picks the stream type.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/physics/mesh_read_stream.h"
#include "kit_mesh_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool convex = (data[0] & 1) != 0;
  tarn::physics::MeshReadStream stream({data + 1, size - 1});
  const auto mesh = orvix::physics::ParseCookedMesh(stream, convex);
  if (!mesh) return 0;
  const size_t vertices = mesh->positions.size() / 3;
  if (mesh->positions.size() % 3 != 0 || mesh->indices.size() % 3 != 0 || vertices == 0) std::abort();
  if (convex != mesh->indices.empty()) std::abort();
  for (const uint32_t index : mesh->indices) {
    if (index >= vertices) std::abort();
  }
  for (const float p : mesh->positions) {
    if (!std::isfinite(p) || std::fabs(p) > orvix::physics::kKitMeshCoordinateLimit) std::abort();
  }
  return 0;
}
