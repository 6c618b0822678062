// Any bytes as an object's load stream of batch-binding source references: the first byte is the
// number of id words (up to 15) that follow it, the rest the block's bytes. Reading references
// until the stream runs out must stay inside the block and the heap, and give the heap back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/scene/particles/batch_binding.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace {

constexpr uint32_t kMaxIds = 15;
constexpr uint32_t kMaxReads = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  if (size == 0 || size > (1u << 16)) return 0;
  test::DataArchiveEnvironment env;
  // The bindings' counter and the instances' lie in the image's data.
  if (!env.memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) return 0;
  const uint32_t ids = std::min<uint32_t>(data[0] & 0x0F, uint32_t((size - 1) / 4));
  std::vector<uint32_t> words(ids);
  for (uint32_t i = 0; i < ids; ++i) {
    for (uint32_t b = 0; b < 4; ++b) words[i] |= uint32_t(data[1 + 4 * i + b]) << (8 * b);
  }
  const size_t bytes_at = 1 + 4 * size_t(ids);
  const std::vector<uint8_t> bytes(data + bytes_at, data + size);
  core::IdRegistry& d = core::GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t block = test::DirectoryBlockPut(d, words, bytes);
  if (block == 0) return 0;
  const uint32_t binding = scene::BatchBindingCreate(0);
  for (uint32_t n = 0; n < kMaxReads && d.block_cursor < d.payload_start + d.block_remainder; ++n) {
    scene::BatchBindingReadSource(binding);
  }
  scene::BatchBindingDelete(binding);
  core::HeapFreeLocked(block);
  return 0;
}
