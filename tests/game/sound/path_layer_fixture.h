// The path layer's tests: guest memory with the placed globals and the program's routines in the
// indirect-call table, the engine heap counted from 0, zeroed records from the run-time heap, and
// an engine heap that refuses chosen allocations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bridge/module.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound::test {

class PathLayerTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    *g_sound_heap_bytes = 0;
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    for (const uint32_t r : records_) orvix::console::GuestFree(r);
    CollectorTest::TearDown();
  }
  // A zeroed record that the fixture frees.
  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0, size);
    records_.push_back(r);
    return r;
  }
  uint32_t Word(uint32_t value) {
    const uint32_t w = Record(4);
    At<be<uint32_t>>(w) = value;
    return w;
  }
  uint32_t Bytes() { return *g_sound_heap_bytes; }
  // Every engine heap allocation from now on fails.
  void FailAllocations() {
    SoundHeapSetFailureFilter([](uint32_t) { return true; });
  }
  // Only the allocation numbered n (0 first) from now on fails; counts every call through calls.
  void FailAllocationNumber(uint32_t n, uint32_t* calls) {
    *calls = 0;
    SoundHeapSetFailureFilter([n, calls](uint32_t) { return (*calls)++ == n; });
  }

 private:
  std::vector<uint32_t> records_;
};

}  // namespace tarn::sound::test
