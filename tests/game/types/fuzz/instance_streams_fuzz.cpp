// Any bytes as the load stream of an instance grid, an instance layer (version 1 or 2) or a
// vertex stream set, the first byte choosing: reading must stay inside the block and the heap's
// blocks and end, and releasing what was read must give every byte of the game heap back.
#include <cstddef>
#include <cstdint>

#include "game/render/device_lock.h"
#include "tests/game/types/fuzz/instance_streams_fuzz.h"
#include "tests/support/data_archive_environment.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  tarn::test::DataArchiveEnvironment env;
  tarn::render::DeviceLockStaticInit();
  if (!tarn::test::ReadInstanceStream(data, size)) __builtin_trap();
  return 0;
}
