// Any bytes as the block of a stored collision shape list (kind 0x0C6D) in an archive. A list the
// loader builds is taken by an object, walked, given the bounds of its entries around a position,
// copied for an instance when an entry asks for it, and released to the last reference; every
// read stays inside the block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/math/shapes.h"
#include "game/physics/entry_load_0c6d.h"
#include "game/physics/shape_list.h"
#include "tests/support/data_archive_environment.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::test {

inline constexpr uint32_t kShapeListSeedNode = 0x100;
inline constexpr size_t kShapeListSeedSizeLimit = 1u << 15;

inline void ShapeListLoadInputRun(const uint8_t* data, size_t size) {
  using core::GuestRef;
  if (size > kShapeListSeedSizeLimit) return;
  tools::DataArchiveWriter w;
  w.Add(kShapeListSeedNode, physics::kEntry0C6DKind, {}, std::vector<uint8_t>(data, data + size));
  std::vector<uint8_t> archive = w.Build();
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);

  DataArchiveEnvironment env;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return;
  const uint32_t registry = *core::g_resource_registry;
  core::ResourceHandlerRegister(core::ResourceHandlerTableAddress(registry, core::HandlerTable::kLoad),
                                physics::kEntry0C6DKind, TARN_GUEST_ADDRESS(EntryLoad0C6D));
  const uint32_t slot = core::NewLockedZeroed(4);
  if (slot == 0) return;
  core::RegistryAcquireById(registry, kShapeListSeedNode, 2, 0, slot);
  core::RegistryRunPending(registry);
  const uint32_t list = GuestRef<orvix::be<uint32_t>>(slot);
  if (list == 0) return;
  uint32_t entry = 0;
  for (uint8_t i = physics::ShapeListNextEntry(list, &entry, 255); i != physics::kShapeListNoEntry;
       i = physics::ShapeListNextEntry(list, &entry, i)) {
  }
  math::Aabb bounds{};
  const math::Vec3 at{1.0f, 2.0f, 3.0f};
  physics::ShapeListBounds(list, &bounds, &at, 0);
  const uint32_t instance = physics::ShapeListInstance(list);
  if (instance != 0 && instance != list) {
    GuestRef<orvix::be<uint16_t>>(instance) = 1;
    physics::ShapeListRelease(instance);
  }
  physics::ShapeListRelease(list);
}

}  // namespace tarn::test
