// Any bytes as the data archive: opening, loading the directory, acquiring every resource (the
// location table first), draining the registry and reading blocks through the scratch buffer must
// end cleanly, without a wild access or a wait that never ends.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::core {
namespace {

constexpr uint16_t kLocationTableType = 0x0001;
constexpr uint32_t kMaxAcquires = 256;

// Walks the block a load handler gets and keeps a word of it.
uint32_t FuzzBlockLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *g_object_directory;
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  const uint32_t payload = RegistryBlockFetch(dir, element, length.address());
  if (payload == 0) return 0;
  const uint32_t remainder = GuestRef<IdRegistry>(dir).block_remainder;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < remainder; ++i) sum += GuestRef<uint8_t>(payload + i);
  const uint32_t object = NewLocked(8);
  if (object != 0) GuestRef<orvix::be<uint32_t>>(object + 4) = sum;
  return object;
}
TARN_GUEST_FUNCTION(FuzzBlockLoad);

}  // namespace
}  // namespace tarn::core

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn::core;
  tarn::test::DataArchiveEnvironment env;
  env.WriteGameFile("Data.bin", std::span(data, size));
  if (!env.OpenArchive("Data.bin")) return 0;
  const uint32_t dir = *g_object_directory;
  const uint32_t registry = *g_resource_registry;
  const IdRegistry& d = GuestRef<IdRegistry>(dir);
  const uint32_t n = d.entry_count < kMaxAcquires ? uint32_t(d.entry_count) : kMaxAcquires;
  const uint32_t load = registry + offsetof(ResourceRegistry, load_handlers);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t type = DirectoryEntry(dir, i)->type;
    if (ResourceLoadHandlerFind(registry, type) != 0) continue;
    ResourceHandlerRegister(load, type,
                            type == kLocationTableType ? TARN_GUEST_ADDRESS(LocationTableLoad) : TARN_GUEST_ADDRESS(FuzzBlockLoad));
  }
  const uint32_t slots = NewLocked(4 * (n + 1));
  if (slots == 0) return 0;
  // The location table first, as the game's start-up does.
  for (uint32_t i = 0; i < n; ++i) {
    const IdRegistryEntry& e = *DirectoryEntry(dir, i);
    if (e.type != kLocationTableType) continue;
    RegistryAcquireById(registry, e.id, 0, 0, slots + 4 * n);
    RegistryRunPending(registry);
    const uint32_t table = GuestRef<orvix::be<uint32_t>>(slots + 4 * n);
    if (table != 0) *g_location_table = table;
    break;
  }
  for (uint32_t i = 0; i < n; ++i) {
    RegistryAcquireById(registry, DirectoryEntry(dir, i)->id, i & 6, i, slots + 4 * i);
  }
  RegistryRunPending(registry);
  for (uint32_t i = 0; i < n; ++i) ObjectDirectoryReadBlock(dir, i, slots + 4 * i);
  return 0;
}
