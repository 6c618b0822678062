// Any bytes as the load stream of the three area readers: an outline (with and without its
// per-vertex data), a registered area shape and an area block with links and an outline. Reading
// must stay inside the block and the heap's blocks and end; an outline that is kept must hold
// consistent arrays, so that its rays and point tests stay inside them too.
#include <cstddef>
#include <cstdint>

#include "game/areas/area_load.h"
#include "game/areas/outline_read.h"
#include "game/areas/registered_area_shape.h"
#include "game/areas/table_record.h"
#include "game/areas/vertex_rays.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/outline.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace {

using namespace tarn;
using core::GuestRef;

// The stream's bytes: the first eight ids (the id cursor), the rest data.
constexpr uint32_t kIdBytes = 32;

void SetStream(uint32_t block, uint32_t size) {
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t ids = size < kIdBytes ? size : kIdBytes;
  tarn::test::DirectoryBlockOpen(d, block, block + ids, size - ids);
}

const float kProbes[] = {0.5f, 2.0f, -1.0f};

// The planar test over a stand-alone outline.
void ProbeOutline(uint32_t outline) {
  math::OutlineInfo info;
  areas::TableRecordGetInfo(outline, &info, areas::ChangeTable::kWith);
  for (float x : kProbes) {
    const math::Vec3 p{x, x, 0.0f};
    math::OutlineContainsPoint(&info, &p);
  }
}

void ProbeRecord(uint32_t record) {
  for (float x : kProbes) {
    const math::Vec3 p{x, x, 0.0f};
    areas::TableRecordContainsPoint(record, &p);
    areas::TableRecordContainsPointOuter(record, &p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every kept outline casts a ray per vertex over all its edges: keep the outlines small.
  if (size > (1u << 13)) return 0;
  test::DataArchiveEnvironment env;
  const uint32_t block = core::NewLocked(uint32_t(size) + 1);
  if (block == 0) return 0;
  for (size_t i = 0; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i)) = data[i];

  for (uint8_t per_vertex : {0, 1}) {
    SetStream(block, uint32_t(size));
    const uint32_t outline = areas::OutlineCreate();
    if (outline == 0) return 0;
    if (areas::OutlineRead(outline, per_vertex)) {
      areas::OutlineComputeVertexRays(outline, 0);
      ProbeOutline(outline);
    }
    areas::OutlineDestroy(outline);
  }

  SetStream(block, uint32_t(size));
  const uint32_t shape = core::NewLocked(sizeof(areas::RegisteredAreaShape));
  if (shape == 0) return 0;
  GuestRef<areas::RegisteredAreaShape>(shape) = {};
  areas::TableRecordInit(shape + uint32_t(offsetof(areas::RegisteredAreaShape, outline)), 0, 0);
  core::LoadStream s = core::LoadStream::Open();
  areas::RegisteredAreaShapeRead(s, shape);
  areas::RegisteredAreaShapeDestroy(shape);

  SetStream(block, uint32_t(size));
  const uint32_t area = areas::TableRecordCreate();
  if (area == 0) return 0;
  if (areas::AreaLoad(area, 1, 1)) ProbeRecord(area);
  areas::FreeRecordArrays(area);
  return 0;
}
