// Any bytes as a stored font or parts object: the first byte picks the handler (bit 7: 0 a font, 1
// a parts object) and gives the number of ids in front of the payload (bits 0 to 6); the others are
// the block. Reading and releasing must stay inside the block and the heap's blocks, and end.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/device_lock.h"
#include "game/render/resources/font_load.h"
#include "game/render/text_mesh_state.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace {

constexpr uint8_t kHandlerShift = 7;
constexpr uint8_t kIdCountMask = 0x7F;
enum Handler : uint8_t { kFont = 0, kPartsObject = 1 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size == 0 || size > (1u << 20)) return 0;
  test::DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const uint8_t handler = data[0] >> kHandlerShift;
  const uint32_t ids = std::min<uint32_t>(data[0] & kIdCountMask, uint32_t(size - 1) / 4);
  const uint32_t block = core::NewLocked(uint32_t(size));
  if (block == 0) return 0;
  for (size_t i = 1; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i - 1)) = data[i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  test::DirectoryBlockOpen(d, block, block + 4 * ids, uint32_t(size - 1) - 4 * ids);
  if (handler == kFont) {
    const uint32_t font = render::FontReadStream(0);
    if (font != 0) {
      GuestRef<render::FontResource>(font).ref_count = 1;
      render::RefCounted16ReleaseG(font);
    }
  } else {
    const uint32_t holder = render::PartsObjectReadStream(0);
    if (holder != 0) {
      GuestRef<render::PartsObjectHolder>(holder).ref_count = 1;
      render::PartsObjectHolderRelease(holder);
    }
  }
  return 0;
}
