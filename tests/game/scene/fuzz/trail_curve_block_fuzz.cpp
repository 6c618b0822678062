// Any bytes as an object's load stream of trail emitters and curve blocks: the first byte picks
// the reader (bit 0) and the number of id words (bits 1 to 4) that follow it, the rest are the
// block's bytes. Reading until the stream runs out must stay inside the block and the records,
// link only parts of the object and give the heap back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/meshgroups/curve_block.h"
#include "game/scene/trails/motion_history.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace {

constexpr uint32_t kMaxIds = 15;
constexpr uint32_t kMaxReads = 64;
constexpr uint8_t kParts = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  if (size == 0 || size > (1u << 16)) return 0;
  test::DataArchiveEnvironment env;
  if (!env.memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) return 0;
  const bool curves = (data[0] & 1) != 0;
  const uint32_t ids = std::min<uint32_t>((data[0] >> 1) & kMaxIds, uint32_t((size - 1) / 4));
  std::vector<uint32_t> words(ids);
  for (uint32_t i = 0; i < ids; ++i) {
    for (uint32_t b = 0; b < 4; ++b) words[i] |= uint32_t(data[1 + 4 * i + b]) << (8 * b);
  }
  const size_t bytes_at = 1 + 4 * size_t(ids);
  const std::vector<uint8_t> bytes(data + bytes_at, data + size);
  core::IdRegistry& d = core::GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t block = test::DirectoryBlockPut(d, words, bytes);
  if (block == 0) return 0;
  // Parts of ids 0 to 3, of kinds 1 to 4.
  const uint32_t object = core::NewLockedZeroed(render::kPartsObjectHeaderSize + kParts * sizeof(render::PartRecord));
  if (object == 0) return 0;
  core::GuestRef<render::PartsObject>(object).part_count = kParts;
  for (uint32_t i = 0; i < kParts; ++i) {
    render::PartRecord& p = core::GuestRef<render::PartRecord>(render::PartsObjectPart(object, i));
    p.id = i;
    p.kind = i + 1;
  }
  for (uint32_t n = 0; n < kMaxReads && d.block_cursor < d.payload_start + d.block_remainder; ++n) {
    if (curves) {
      const uint32_t record = core::NewLockedZeroed(sizeof(scene::CurveBlock));
      scene::CurveBlockRead(record);
      scene::CurveBlockFree(record);
      core::HeapFreeLocked(record);
      continue;
    }
    const uint32_t emitter = scene::TrailEmitterCreate();
    if (emitter == 0) break;
    scene::TrailEmitterLoad(emitter, object);
    const scene::TrailEmitter& e = core::GuestRef<scene::TrailEmitter>(emitter);
    if (e.link_count > scene::kTrailMaxLinks || (e.flags & scene::TrailFlags::kEmitting)) __builtin_trap();
    for (uint32_t j = 0; j < e.link_count; ++j) {
      if (e.links[j] != 0 && e.links[j] != render::PartsObjectPart(object, 2)) __builtin_trap();
    }
    scene::TrailEmitterReset(emitter);
    scene::TrailEmitterDelete(emitter);
  }
  core::HeapFreeLocked(object);
  core::HeapFreeLocked(block);
  return 0;
}
