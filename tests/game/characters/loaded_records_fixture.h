// Fixture of the character side's loaded records: archives written by the tool, loaded through the
// resource registry's load table by id, the sound manager created as start-up creates it (enabled)
// over a started sound engine, and the heap's used bytes for the releases' accounting.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/sound/sound_package_loader.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/sound_engine_harness.h"
#include "tools/character_records/character_record_writer.h"

namespace tarn::test {

class LoadedRecordsTest : public DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    sound::SoundLockStaticInit();
    sound_engine_.Start();
  }
  void TearDown() override {
    sound::SoundLoaderStop();  // the manager's creation started it
    *sound::g_sound_manager = 0;
    *sound::g_sound_listener_record = 0;
    sound_engine_.Stop();
    DataArchiveTest::TearDown();
  }
  // Opens the archive and creates the sound manager, which registers its loaders.
  void OpenWith(tools::DataArchiveWriter& w) {
    ASSERT_TRUE(Open(w));
    sound::SoundManagerCreate();
    ASSERT_NE(*sound::g_sound_manager, 0u);
    sound::SoundLockScope lock;  // the manager's loader thread reads these under it
    Manager().enabled = 1;
    Manager().started = 1;
    test::SoundEngineHarness::AdmitAll(Manager());
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t kind, const tools::MaterialStream& s) {
    w.Add(id, kind, s.words, s.bytes);
  }
  void RegisterLoader(uint16_t kind, uint32_t handler) {
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kind, handler));
  }
  // Acquires the id with one reference; 0 when nothing was built.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    At<orvix::be<uint32_t>>(slot) = 0;
    core::RegistryAcquireById(registry(), id, 2, 0, slot);
    core::RegistryRunPending(registry());
    const uint32_t object = Slot(slot);
    core::HeapFreeLocked(slot);
    return object;
  }
  uint32_t UsedBytes() {
    const uint32_t record = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }
  sound::SoundManager& Manager() { return At<sound::SoundManager>(*sound::g_sound_manager); }

  SoundEngineHarness sound_engine_;
};

}  // namespace tarn::test
