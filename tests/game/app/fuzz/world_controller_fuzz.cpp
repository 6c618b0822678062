// Any bytes as the world controller's archive record: the reader takes a record of every length
// (with or without the id it reads from the id table), acquires what the record names among a
// few counted resources of the archive, and the controller's teardown drops them again, without a
// wild access, a double release or a wait that never ends.
//
// Input: a flags byte (bit 0: the record has its id-table word; bits 1-3: how many of the named
// resources the archive holds), then the record's bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/world_controller.h"
#include "game/app/world_switch.h"
#include "game/app/world_teardown.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "tests/support/data_archive_environment.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::app {
namespace {

constexpr uint16_t kControllerType = 0x0C01;
constexpr uint16_t kCountedType = 0x0C02;
constexpr uint32_t kControllerId = 0x900;
constexpr uint32_t kResourceIds[] = {1, 2, 3, kFrameDrawTargetId, 0x10, 0x11};

// A counted record per resource; the registry counts the references it hands out.
uint32_t FuzzCountedLoad(uint32_t element, uint32_t) {
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  if (core::RegistryBlockFetch(*core::g_object_directory, element, length.address()) == 0) return 0;
  const uint32_t record = core::NewLocked(sizeof(ControllerSlotIdTable));
  if (record != 0) {
    for (uint32_t i = 0; i < sizeof(ControllerSlotIdTable); ++i) core::GuestRef<uint8_t>(record + i) = 0;
  }
  return record;
}
TARN_GUEST_FUNCTION(FuzzCountedLoad);

}  // namespace
}  // namespace tarn::app

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using namespace tarn::app;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::vector<uint8_t> record(data + 1, data + size);
  tools::DataArchiveWriter writer;
  const std::vector<uint32_t> ids = (flags & 1) ? std::vector<uint32_t>{0x77} : std::vector<uint32_t>{};
  writer.Add(kControllerId, kControllerType, ids, record);
  const uint32_t present = (flags >> 1) & 7;
  for (uint32_t i = 0; i < present && i < std::size(kResourceIds); ++i) {
    const uint8_t byte = uint8_t(i);
    writer.Add(kResourceIds[i], kCountedType, {}, std::span(&byte, 1));
  }
  std::vector<uint8_t> archive = writer.Build();
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);
  test::DataArchiveEnvironment env;
  if (!env.memory().Commit(kWorldController.address() & ~0xFFFFu, 0x10000)) return 0;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return 0;
  const uint32_t registry = *core::g_resource_registry;
  const uint32_t load = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  core::ResourceHandlerRegister(load, kControllerType, TARN_GUEST_ADDRESS(WorldControllerLoad));
  core::ResourceHandlerRegister(load, kCountedType, TARN_GUEST_ADDRESS(FuzzCountedLoad));
  const uint32_t slot = core::NewLocked(4);
  if (slot == 0) return 0;
  core::RegistryAcquireById(registry, kControllerId, 0, 0, slot);
  core::RegistryRunPending(registry);
  WorldControllerDestroy(0);
  *kWorldController = 0;
  return 0;
}
