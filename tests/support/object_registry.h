// A small object registry for fixtures: a zeroed directory made the game's, and fixture objects
// keyed in it under a kind, as the archive's loads key the objects they build.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {

class ObjectRegistry {
 public:
  static constexpr uint32_t kEntries = 64;

  ObjectRegistry() {
    dir_ = core::NewLockedZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = core::NewLockedZeroed(kEntries * sizeof(core::IdRegistryEntry));
    EXPECT_TRUE(dir_ != 0 && entries != 0);
    if (dir_ == 0 || entries == 0) return;
    core::IdRegistry& d = core::GuestRef<core::IdRegistry>(dir_);
    d.entry_count = kEntries;
    d.entries = entries;
    for (uint32_t i = 0; i < kEntries; ++i) core::DirectoryEntry(dir_, i)->id = 0x1000 + i;
    core::ObjectDirectoryBuildIndexes(dir_);
    *core::g_object_directory = dir_;
  }

  // Keys object under the next entry with kind as its type.
  void Register(uint32_t object, uint16_t kind) {
    ASSERT_LT(next_, kEntries);
    core::DirectoryEntry(dir_, next_)->type = kind;
    core::RegistryEntrySetObject(dir_, next_++, object);
  }

 private:
  uint32_t dir_ = 0;
  uint32_t next_ = 0;
};

}  // namespace tarn::test
