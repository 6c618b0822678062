// Any bytes as a table file: opening it whole and kept open, and looking up the keys of its entries
// and their neighbours, must end cleanly, and every text a lookup gives must start and end inside
// the table's chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/core/byte_swap.h"
#include "game/core/guest_ref.h"
#include "game/core/lsbl_table.h"
#include "orvix/console/heaps.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"

namespace {

constexpr uint32_t kMaxLookups = 512;

void CheckLookups(uint32_t handle) {
  using namespace tarn::core;
  const LsblTableHandle h = GuestRef<LsblTableHandle>(handle);
  const LsblChunkHeader chunk = GuestRef<LsblChunkHeader>(h.buffer);
  const uint32_t end = h.buffer + chunk.chunk_size;
  const uint32_t n = chunk.entry_count < kMaxLookups ? uint32_t(chunk.entry_count) : kMaxLookups;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t key = Swap16(GuestRef<orvix::be<uint16_t>>(h.entries + i * kLsblEntrySize));
    for (uint32_t k : {key, key + 1, key - 1}) {
      const uint32_t text = LsblTableFind(handle, k);
      if (text == kLsblFallbackText) continue;
      if (h.file != 0 || text < h.strings || text >= end) std::abort();
      uint32_t at = text;
      while (GuestRef<orvix::be<uint16_t>>(at) != 0) {
        at += 2;
        if (at + 2 > end) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn::core;
  tarn::test::GuestProgram program("table file fuzz");
  orvix::test::GameFolder folder;
  folder.Write("Table.lsbl", std::vector<uint8_t>(data, data + size));
  const std::string name = "game:\\Table.lsbl";
  const uint32_t path = orvix::console::GuestMalloc(uint32_t(name.size() + 1));
  for (size_t i = 0; i <= name.size(); ++i) GuestRef<char>(path + uint32_t(i)) = name.c_str()[i];
  for (uint32_t flags : {kLsblLoadWhole, kLsblKeepOpen}) {
    const uint32_t handle = LsblTableOpen(path, flags);
    if (handle == 0) continue;
    CheckLookups(handle);
    LsblTableClose(handle);
  }
  return 0;
}
