// Any bytes as a stored mesh resource, mesh part record or texture reference list: the first byte
// picks the reader (bits 6-7: 0 a mesh resource, 1 a mesh part, 2 a reference list) and gives the
// number of ids in front of the payload (bits 0 to 5); the others are the block. Reading and
// releasing must stay inside the block and the heap's blocks, and end.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/device_lock.h"
#include "game/render/mesh_set.h"
#include "game/render/resources/mesh_resource_load.h"
#include "game/render/resources/resource_ref_list.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace {

constexpr uint8_t kReaderShift = 6;
constexpr uint8_t kIdCountMask = 0x3F;
enum Reader : uint8_t { kMeshResource = 0, kMeshPart = 1, kRefList = 2 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size == 0 || size > (1u << 20)) return 0;
  test::DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const uint8_t reader = data[0] >> kReaderShift;
  const uint32_t ids = std::min<uint32_t>(data[0] & kIdCountMask, uint32_t(size - 1) / 4);
  const uint32_t block = core::NewLocked(uint32_t(size));
  if (block == 0) return 0;
  for (size_t i = 1; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i - 1)) = data[i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  test::DirectoryBlockOpen(d, block, block + 4 * ids, uint32_t(size - 1) - 4 * ids);
  if (reader == kMeshResource) {
    const uint32_t mesh = render::MeshResourceReadStream(0);
    if (mesh != 0) {
      GuestRef<scene::MeshResource>(mesh).ref_count = 1;
      scene::MeshResourceRelease(mesh);
    }
  } else if (reader == kMeshPart) {
    const uint32_t set = render::MeshSetCreate(1, 1);
    if (set == 0) return 0;
    scene::MeshPartRead(render::MeshPartAddress(set, 0), set, 0);
    GuestRef<render::MeshSet>(set).ref_count = 1;
    render::MeshSetRelease(set);
  } else if (reader == kRefList) {
    const uint32_t list = render::ResourceRefListReadStream(uint32_t(size - 1));
    if (list != 0) {
      const render::ResourceRefList& l = GuestRef<render::ResourceRefList>(list);
      if (l.elements != 0u) core::HeapFreeLocked(l.elements);
      core::HeapFreeLocked(list);
    }
  }
  return 0;
}
