// Any bytes as a texture entry and a texture slot: byte 0 gives the number of ids in front of the
// payload (the id cursor), byte 1 picks the texture (even) or the slot (odd) reader, the rest is the
// payload (the byte cursor). Reading must stay inside the block, and releasing what was read must
// give back every block it took.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/device_lock.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/texture_slot.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  constexpr uint32_t kControlBytes = 2;
  if (size < kControlBytes || size > (1u << 20)) return 0;
  test::DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const uint32_t payload = uint32_t(size - kControlBytes);
  const uint32_t ids = std::min<uint32_t>(data[0], payload / 4);
  const uint32_t block = core::NewLocked(payload + 1);
  if (block == 0) return 0;
  for (uint32_t i = 0; i < payload; ++i) GuestRef<uint8_t>(block + i) = data[kControlBytes + i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  tarn::test::DirectoryBlockOpen(d, block, block + 4 * ids, payload - 4 * ids);
  if ((data[1] & 1) == 0) {
    const uint32_t texture = render::TextureReadFromStream(0, payload - 4 * ids);
    if (texture != 0) {
      GuestRef<render::TextureRecord>(texture).ref_count = 1;
      render::TextureRecordRelease(texture);
    }
  } else {
    const uint32_t slot = core::NewLockedZeroed(sizeof(render::TextureSlot));
    if (slot == 0) return 0;
    render::TextureSlotLoad(slot);
    render::TextureSlotClear(slot);
    core::HeapFreeLocked(slot);
  }
  core::HeapFreeLocked(block);
  return 0;
}
