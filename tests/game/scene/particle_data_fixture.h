// The particle tests' fixture: the game heap, the image's globals committed, the start-up locks, a
// random table of known values (entry i = (i + 1) / 4096) and the heap's summary to compare after
// everything is given back.
#pragma once

#include <gtest/gtest.h>

#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/core/heap.h"
#include "game/render/effects/effect_random.h"
#include "orvix/console/virtual_memory.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/heap_fixture.h"

namespace tarn::test {

class ParticleDataTest : public GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    render::BatchSourceLockStaticInit();
    render::EffectSectionStaticInit();
    render::EffectTitleConstantsStaticInit();
    for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) {
      core::g_random_float_table->entries[i] = float(i + 1) / 4096.0f;
    }
    *render::kEffectRandomCursor = 0;
  }
  static float Draw(uint32_t i) { return float((i & (core::kRandomFloatCount - 1)) + 1) / 4096.0f; }
  static uint32_t Cursor() { return *render::kEffectRandomCursor; }

  // Takes every block the heap can give (the address space it could grow into reserved first).
  void ExhaustHeap() {
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    for (uint32_t size = 0x100000; size >= 16; size /= 2) {
      while (const uint32_t block = core::NewLocked(size)) filler_.push_back(block);
    }
  }
  void ReleaseHeap() {
    for (uint32_t block : filler_) core::HeapFreeLocked(block);
    filler_.clear();
    UnblockFreeSpace();
  }
  std::vector<uint32_t> filler_;

  uint32_t UsedBytes() {
    const uint32_t record = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }
};

}  // namespace tarn::test
