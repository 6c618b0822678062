// Any bytes as the load stream of lighting records: records are read until the block is used up
// (at most four), each read must stay inside the block and move the cursor by at most one record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/scene/shadows/lighting_record.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size > (1u << 16)) return 0;
  test::DataArchiveEnvironment env;
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t block = test::DirectoryBlockPut(d, {}, {data, size});
  const uint32_t record = core::NewLockedZeroed(sizeof(scene::LightingRecord));
  if (block == 0 || record == 0) return 0;
  scene::LightingRecordReset(record);
  const uint32_t end = d.payload_start + d.block_remainder;
  for (int i = 0; i < 4; ++i) {
    const uint32_t before = d.block_cursor;
    scene::LightingRecordRead(record);
    const uint32_t after = d.block_cursor;
    if (after < before || after > end || after - before > scene::kLightingRecordStreamBytes) std::abort();
    for (const scene::LightingVector& v : GuestRef<scene::LightingRecord>(record).cube.vectors) {
      if (float(v.v[3]) != scene::kLightingZero) std::abort();
    }
    if (after == end) break;
  }
  return 0;
}
