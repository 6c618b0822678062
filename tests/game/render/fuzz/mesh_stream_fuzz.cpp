// Any bytes as a stored mesh set, node table, part buffer or render object: the first byte picks
// the reader (bit 6 a stored render object, then bit 0 its summary or the object itself; bit 7 part
// buffers, then bit 0 the buffer itself or a render object's slots; else bit 0 a node table or a
// mesh set) and gives the number of ids in front of the payload (bits 1 to 5); the others are the
// payload. Reading, cloning and releasing must stay inside the block and the heap's
// blocks, and end.
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_part_buffers.h"
#include "game/render/render_object.h"
#include "game/render/render_object_load.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size == 0 || size > (1u << 20)) return 0;
  test::DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const bool table = (data[0] & 1) != 0;
  const bool part_buffers = (data[0] & 0x80) != 0;
  const bool stored_object = (data[0] & 0x40) != 0;
  const uint32_t ids = std::min<uint32_t>((data[0] >> 1) & 0x1F, uint32_t(size - 1) / 4);
  const uint32_t block = core::NewLocked(uint32_t(size));
  if (block == 0) return 0;
  for (size_t i = 1; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i - 1)) = data[i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  tarn::test::DirectoryBlockOpen(d, block, block + 4 * ids, uint32_t(size - 1) - 4 * ids);
  if (stored_object && table) {
    const uint32_t summary = core::NewLockedZeroed(sizeof(render::RenderObjectSummary));
    if (summary == 0) return 0;
    render::RenderObjectReadSummary(summary);
    if (const uint32_t buffers = GuestRef<render::RenderObjectSummary>(summary).buffers; buffers != 0) {
      core::HeapFreeLocked(buffers);
    }
    core::HeapFreeLocked(summary);
    return 0;
  }
  if (stored_object) {
    const uint32_t object = render::RenderObjectCreate();
    if (object == 0) return 0;
    render::RenderObjectRead(object, 0);
    render::RenderObjectDestroy(object);
    core::HeapFreeLocked(object);
    return 0;
  }
  if (part_buffers && table) {
    const uint32_t buffer = render::PartBufferLoadStream(0);
    if (buffer != 0) {
      render::GpuBufferRelease(buffer);
      core::HeapFreeLocked(buffer);
    }
    return 0;
  }
  if (part_buffers) {
    const uint32_t object = render::RenderObjectCreate();
    if (object == 0) return 0;
    render::ObjectPartBuffersRead(object);
    render::RenderObjectDestroy(object);
    core::HeapFreeLocked(object);
    return 0;
  }
  if (table) {
    const uint32_t t = render::NodeTableReadStream(0);
    if (t != 0) {
      render::FindRecord208(t, 0);
      render::NodeTableRelease(t);
    }
    return 0;
  }
  const uint32_t set = render::MeshSetReadStream(0);
  if (set == 0) return 0;
  GuestRef<render::MeshSet>(set).ref_count = 1;
  render::MeshSetRefresh(set);
  const uint32_t clone = render::MeshSetClone(set);
  render::MeshSetRelease(set);
  if (clone != 0) {
    GuestRef<render::MeshSet>(clone).ref_count = 1;
    render::MeshSetRelease(clone);
  }
  return 0;
}
