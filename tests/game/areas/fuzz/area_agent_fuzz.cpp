// Any bytes as the creation data of a row of area agents: their parameters are read one agent
// after another until the data runs out. Reading must stay inside the block and its ids, each read
// must consume what it claims, and what an agent keeps must hold the record's rules (no bit 31 in
// the parameter words, no sign in the scalar, never an empty area kind mask).
#include <bit>
#include <cstddef>
#include <cstdint>

#include "game/areas/area_agent.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"

namespace {

using namespace tarn;
using core::GuestRef;

// The stream's bytes: the first eight ids (the id cursor), the rest data.
constexpr uint32_t kIdBytes = 32;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 12)) return 0;
  test::DataArchiveEnvironment env;
  const uint32_t block = core::NewLocked(uint32_t(size) + 1);
  if (block == 0) return 0;
  for (size_t i = 0; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i)) = data[i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  const uint32_t ids = size < kIdBytes ? uint32_t(size) : kIdBytes;
  test::DirectoryBlockOpen(d, block, block + ids, uint32_t(size) - ids);
  const uint32_t end = block + uint32_t(size);

  const uint32_t agent = areas::AreaAgentCreate();
  if (agent == 0) return 0;
  const areas::AreaAgent& a = GuestRef<areas::AreaAgent>(agent);
  for (;;) {
    const uint32_t before = d.block_cursor;
    const bool read = areas::AreaAgentReadParams(agent);
    Check(d.block_cursor <= end && d.word_table <= block + ids);
    if (!read) {
      Check(d.block_cursor == end);
      break;
    }
    const uint32_t used = d.block_cursor - before;
    Check(used == 8 || used == 12);
    Check(((a.parameter_word | a.parameter_word_default) & areas::kAgentReevaluate) == 0);
    const uint32_t scalar = std::bit_cast<uint32_t>(float(a.parameter_float));  // NaN patterns too
    Check((scalar & areas::kAgentReevaluate) == 0 &&
          scalar == std::bit_cast<uint32_t>(float(a.parameter_float_default)));
    Check(a.parameter_half != 0 && a.parameter_byte == a.parameter_byte_default);
  }
  return 0;
}
