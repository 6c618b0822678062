// Fixture of the registered-record loaders' tests: records written by the level-record writer into
// a data archive, their loaders registered in the resource registry, and each record acquired by
// id and built through the registry's steps. Ids bind to the fixture's blob records (kBlobType).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/material_stream/material_stream_writer.h"

namespace tarn::test {

class RegisteredRecordTest : public DataArchiveTest {
 protected:
  static constexpr uint32_t kRecordId = 0x100;
  static constexpr uint32_t kBoundId = 0x300;

  void SetUp() override {
    DataArchiveTest::SetUp();
    summary_ = NewSlot();
    result_ = NewSlot();
  }
  // The archive: the record under kRecordId (with pad bytes after its own, to see what it reads)
  // and one blob under kBoundId; the record's loader registered with the fixture's handlers.
  bool OpenWith(uint16_t kind, uint32_t loader, tools::MaterialStream s, uint32_t pad = 0) {
    tools::DataArchiveWriter w;
    s.bytes.resize(s.bytes.size() + pad, 0xA5);
    w.Add(kRecordId, kind, s.words, s.bytes);
    w.Add(kBoundId, kBlobType, {}, std::vector<uint8_t>{1, 2, 3, 4});
    for (const auto& [id, type] : extra_) w.Add(id, type, {}, std::vector<uint8_t>{0});
    if (!Open(w)) return false;
    RegisterHandlers();
    const uint32_t loads = core::ResourceHandlerTableAddress(registry(), core::HandlerTable::kLoad);
    return core::ResourceHandlerRegister(loads, kind, loader);
  }
  // An entry of type under id that nothing loads.
  void AddEntry(uint32_t id, uint16_t type) { extra_.push_back({id, type}); }
  // Acquires the record (one reference) and steps the registry until nothing is pending.
  uint32_t Acquire(uint32_t id = kRecordId) {
    At<orvix::be<uint32_t>>(result_) = kSlotMarker;
    if (core::RegistryAcquireById(registry(), id, 2, 0, result_) != 1) return 0;
    core::RegistryRunPending(registry());
    const uint32_t object = Slot(result_);
    return object == kSlotMarker ? 0 : object;
  }
  // Bytes and ids the last loader read of its block.
  uint32_t BytesRead() { return directory().block_cursor - directory().payload_start; }
  bool AllIdsRead() { return directory().word_table == directory().payload_start; }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }

  uint32_t summary_ = 0;
  uint32_t result_ = 0;
  std::vector<std::pair<uint32_t, uint16_t>> extra_;
};

}  // namespace tarn::test
