// Any bytes as a material set's block: the first byte gives the number of ids in front of the
// payload (the id cursor), the rest is the payload (the byte cursor). Reading the set, cloning it,
// marking nothing and releasing both must stay inside the block and the heap's blocks, and end.
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/render/device_lock.h"
#include "game/render/material_set.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size == 0 || size > (1u << 20)) return 0;
  test::DataArchiveEnvironment env;
  render::DeviceLockStaticInit();
  const uint32_t ids = std::min<uint32_t>(data[0], uint32_t(size - 1) / 4);
  const uint32_t block = core::NewLocked(uint32_t(size));
  if (block == 0) return 0;
  for (size_t i = 1; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i - 1)) = data[i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  tarn::test::DirectoryBlockOpen(d, block, block + 4 * ids, uint32_t(size - 1) - 4 * ids);
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  s.Commit();
  const uint32_t set = render::MaterialSetCreate(n);
  if (set == 0) return 0;
  render::MaterialSetRead(set, 0);
  GuestRef<render::MaterialSet>(set).count = 1;
  const uint32_t clone = render::MaterialSetClone(set);
  render::RefObjectRelease(set);  // the clone holds the set as its base
  if (clone != 0) {
    GuestRef<render::MaterialSet>(clone).count = 1;
    render::RefObjectRelease(clone);
  }
  return 0;
}
