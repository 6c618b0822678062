// Any bytes as the shader cache's three files: bytes 0-1 give the key list's length and bytes 2-3
// the index file's (big-endian, cut to what there is), the rest is the microcode file. The
// write-enable marker is present when bit 0 of byte 4 is set. The start-up load must end cleanly,
// and the cache's end give back every block it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_load.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/render_engine.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"

namespace {

constexpr size_t kHeaderBytes = 5;

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

uint32_t UsedBytes() {
  using namespace tarn;
  const uint32_t record = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(record);
  const uint32_t used = core::GuestRef<core::HeapSummaryRecord>(record).used_bytes;
  core::HeapFreeLocked(record);
  return used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  if (size < kHeaderBytes || size > (1u << 20)) return 0;
  static test::GuestProgram* program = new test::GuestProgram("shader cache fuzz");
  static orvix::test::GameFolder* folder = new orvix::test::GameFolder;
  (void)program;
  const std::filesystem::path cache = folder->path() / "user" / "cache";
  std::filesystem::remove_all(cache);
  std::filesystem::create_directories(cache);
  size_t at = kHeaderBytes;
  const size_t list = std::min<size_t>(size_t(data[0]) << 8 | data[1], size - at);
  WriteFile(cache / "keys.txt", data + at, list);
  at += list;
  const size_t index = std::min<size_t>(size_t(data[2]) << 8 | data[3], size - at);
  WriteFile(cache / "index.bin", data + at, index);
  at += index;
  WriteFile(cache / "microcode.bin", data + at, size - at);
  if ((data[4] & 1) != 0) WriteFile(cache / "write.enable", data, 0);

  const uint32_t before = UsedBytes();
  *render::g_engine = render::cache::EngineObjectCreate();
  if (*render::g_engine == 0) std::abort();
  render::cache::ResourceFileOpen();
  render::cache::ContainerReleaseObjects();
  render::cache::EngineObjectDestroy();
  if (UsedBytes() != before) std::abort();
  return 0;
}
