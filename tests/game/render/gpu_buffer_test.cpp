// Index buffers of the render device layer: their size and usage, the GPU memory count, and
// releases that find no buffer.
#include "game/render/gpu_buffer.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class GpuBufferTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    DeviceLockStaticInit();
    record_ = core::NewLocked(sizeof(GpuBufferRecord));
    ASSERT_NE(record_, 0u);
    orvix::console::GuestMemset(record_, 0xEE, sizeof(GpuBufferRecord));
  }
  GpuBufferRecord& R() { return At<GpuBufferRecord>(record_); }
  uint32_t record_ = 0;
};

TEST_F(GpuBufferTest, AnIndexBufferHoldsTwoBytesPerIndexAndCountsThem) {
  struct Case {
    const char* name;
    uint32_t count, flags, usage;
  } cases[] = {{"300 indices", 300, 0, 0}, {"dynamic", 12, 0x02, 8}, {"other flags change no usage", 12, 0xFD, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = *g_gpu_memory_count;
    ASSERT_TRUE(GpuBufferCreateB(record_, c.count, c.flags));
    EXPECT_EQ(R().ref_count, 0u);
    EXPECT_EQ(R().byte2, 0u);
    EXPECT_EQ(R().flags, uint8_t(c.flags));
    EXPECT_EQ(R().size, 2 * c.count);
    EXPECT_EQ(R().extra, c.count);
    EXPECT_EQ(*g_gpu_memory_count, before + 2 * c.count);
    const orvix::console::GpuResource& resource = At<orvix::console::GpuResource>(R().resource);
    EXPECT_EQ(resource.type, orvix::console::kGpuResourceIndexBuffer);
    EXPECT_EQ(resource.size, 2 * c.count);
    EXPECT_EQ(resource.usage, c.usage);
    const uint32_t live = orvix::console::GpuLiveResourceCount();
    GpuBufferReleaseB(record_);
    GpuBufferReleaseB(record_);  // no buffer left: nothing more
    EXPECT_EQ(R().resource, 0u);
    EXPECT_EQ(R().size, 0u);
    EXPECT_EQ(*g_gpu_memory_count, before);
    EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live - 1);
  }
}

TEST_F(GpuBufferTest, AnIndexCountPastTheAddressSpaceCreatesNothing) {
  const uint32_t before = *g_gpu_memory_count;
  EXPECT_FALSE(GpuBufferCreateB(record_, 0x80000000u, 0));
  EXPECT_EQ(R().resource, 0u);
  EXPECT_EQ(R().size, 0u);
  EXPECT_EQ(R().extra, 0u);
  EXPECT_EQ(*g_gpu_memory_count, before);
}

}  // namespace
}  // namespace tarn::render
