// The fading lists' and list 0's stream preparations: the shared work array ends up holding one
// zeroed word per entry of the list, whatever it held before, and keeps its storage when it is big
// enough already.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/render/resources/engine_container.h"
#include "game/render/scene_services.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class StreamTransformsTest : public test::GameHeapTest {
 protected:
  void TearDown() override {
    if (const uint32_t data = g_shared_work_array->data; data != 0) core::HeapFreeLocked(data);
    *g_shared_work_array = core::ShortArray{};
    for (uint32_t list : lists_) core::HeapFreeLocked(list);
    GameHeapTest::TearDown();
  }
  // A list of count entries (the entries themselves are not read).
  uint32_t List(uint16_t count) {
    const uint32_t list = core::NewLockedZeroed(sizeof(core::ShortArray));
    EXPECT_NE(list, 0u);
    lists_.push_back(list);
    core::GuestRef<core::ShortArray>(list).count = count;
    return list;
  }
  std::vector<uint32_t> lists_;
};

TEST_F(StreamTransformsTest, TheWorkArrayHoldsOneZeroWordPerEntry) {
  using Prepare = void (*)(uint32_t, uint32_t);
  for (Prepare prepare : {Prepare(PrepareStreamTransformsB), Prepare(PrepareStreamTransformsC)}) {
    prepare(List(5), 1);
    const core::ShortArray& w = *g_shared_work_array;
    ASSERT_NE(w.data, 0u);
    EXPECT_EQ(w.count, 5u);
    EXPECT_GE(w.capacity, 5u);
    for (uint32_t i = 0; i < 5; ++i) core::GuestRef<orvix::be<uint32_t>>(w.data + 4 * i) = 0xDEADBEEF;
    const uint32_t data = w.data;
    prepare(List(3), 0);  // shorter: the same storage, refilled
    EXPECT_EQ(uint32_t(w.data), data);
    EXPECT_EQ(w.count, 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(core::GuestRef<orvix::be<uint32_t>>(w.data + 4 * i), 0u) << i;
    prepare(List(0), 0);
    EXPECT_EQ(w.count, 0u);
  }
}

}  // namespace
}  // namespace tarn::render
