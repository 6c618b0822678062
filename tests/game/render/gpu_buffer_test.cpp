// Vertex and index buffers of the render device layer: their size and usage, the GPU memory
// count, lock flags, and releases that find no buffer.
#include "game/render/gpu_buffer.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// Tests share one GpuBufferRecord in guest memory, reached through R(). A test that creates a
// buffer in it also releases it, so the GPU memory count returns to its earlier value.
class GpuBufferTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    DeviceLockStaticInit();
    record_ = core::NewLocked(sizeof(GpuBufferRecord));
    ASSERT_NE(record_, 0u);
    // The fill is non-zero, so a field that the first create call leaves unwritten cannot pass a
    // check for 0.
    orvix::console::GuestMemset(record_, 0xEE, sizeof(GpuBufferRecord));
  }
  GpuBufferRecord& R() { return At<GpuBufferRecord>(record_); }
  uint32_t record_ = 0;
};

TEST_F(GpuBufferTest, AnIndexBufferHoldsTwoBytesPerIndexAndCountsThem) {
  struct Case {
    const char* name;
    // Only flag 0x02 changes the usage of an index buffer: 0xFD sets every other bit and still
    // gives 0.
    uint32_t count, flags, usage;
  } cases[] = {{"300 indices", 300, 0, 0}, {"dynamic", 12, 0x02, 8}, {"other flags change no usage", 12, 0xFD, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = *g_gpu_memory_count;
    ASSERT_NE(GpuBufferCreateB(record_, c.count, c.flags), 0u);
    EXPECT_EQ(R().ref_count, 0u);
    EXPECT_EQ(R().byte2, 0u);
    EXPECT_EQ(R().flags, uint8_t(c.flags));
    EXPECT_EQ(R().size, 2 * c.count);
    EXPECT_EQ(R().extra, c.count);
    // The count is kept in bytes, not indices: 300 indices add 600.
    EXPECT_EQ(*g_gpu_memory_count, before + 2 * c.count);
    const orvix::console::GpuResource& resource = At<orvix::console::GpuResource>(R().resource);
    EXPECT_EQ(resource.type, orvix::console::kGpuResourceIndexBuffer);
    EXPECT_EQ(resource.size, 2 * c.count);
    EXPECT_EQ(resource.usage, c.usage);
    // Read after the create and before both releases, so live - 1 shows that the second release
    // took no further resource.
    const uint32_t live = orvix::console::GpuLiveResourceCount();
    GpuBufferReleaseB(record_);
    GpuBufferReleaseB(record_);  // no buffer left: nothing more
    EXPECT_EQ(R().resource, 0u);
    EXPECT_EQ(R().size, 0u);
    EXPECT_EQ(*g_gpu_memory_count, before);
    EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live - 1);
  }
}

TEST_F(GpuBufferTest, AVertexBufferTakesItsUsageFromTheCreationFlags) {
  struct Case {
    // The usage is a sum: 4 when bit 0x01 is clear, 8 for 0x02, 64 for 0x04, and 256 for 0x08
    // unless 0x04 is set too. So 0x0B gives 8 + 256 = 264, 0x0C gives 4 + 64 = 68, and the high
    // bits of 0xF0 add nothing.
    uint32_t flags, usage;
  } cases[] = {{0x00, 4},  {0x01, 0},   {0x02, 12}, {0x03, 8},  {0x04, 68},
               {0x08, 260}, {0x0C, 68}, {0x0D, 64}, {0x0B, 264}, {0xF0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const uint32_t before = *g_gpu_memory_count;
    const uint32_t buffer = GpuBufferCreateA(record_, 96, c.flags);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(R().resource, buffer);
    EXPECT_EQ(R().ref_count, 0u);
    EXPECT_EQ(R().byte2, 0u);
    EXPECT_EQ(R().flags, uint8_t(c.flags));
    EXPECT_EQ(R().size, 96u);
    EXPECT_EQ(*g_gpu_memory_count, before + 96);
    const orvix::console::GpuResource& resource = At<orvix::console::GpuResource>(buffer);
    EXPECT_EQ(resource.type, orvix::console::kGpuResourceVertexBuffer);
    EXPECT_EQ(resource.usage, c.usage);
    GpuBufferRelease(record_);
    GpuBufferRelease(record_);  // the size goes off the count once
    EXPECT_EQ(*g_gpu_memory_count, before);
  }
}

TEST_F(GpuBufferTest, ALockStoresTheAddressOfTheBuffersOwnBytes) {
  const uint32_t buffer = GpuBufferCreateA(record_, 96, 0);
  ASSERT_NE(buffer, 0u);
  const uint32_t base = At<orvix::console::GpuResource>(buffer).base_address;
  // Each byte holds its own offset, so a value read through a locked address tells where that
  // address points.
  for (uint32_t i = 0; i < 96; ++i) At<uint8_t>(base + i) = uint8_t(i);
  const uint32_t out = core::NewLocked(4);
  ASSERT_NE(out, 0u);
  struct Case {
    uint8_t record_flags;
    // No pairing of record flags and lock flags may move the address or make the lock fail.
    uint32_t lock_flags;
  } cases[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {1, 1}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.record_flags) << " " << c.lock_flags);
    R().flags = c.record_flags;
    // Cleared for each case, or the address stored by the case before would pass for a new one.
    At<orvix::be<uint32_t>>(out) = 0;
    EXPECT_EQ(GpuBufferLock(record_, out, 16, 32, c.lock_flags), 1u);
    const uint32_t locked = At<orvix::be<uint32_t>>(out);
    ASSERT_EQ(locked, base + 16);
    EXPECT_EQ(At<uint8_t>(locked), 16);
    // The locked range covers bytes 16 to 47, so its last byte, at 16 + 31, holds 47.
    EXPECT_EQ(At<uint8_t>(locked + 31), 47);
    // The next case needs this unlock, since a buffer that is still locked yields address 0.
    orvix::console::GpuVertexBufferUnlock(buffer);
  }

  // What the library refuses leaves 0 for the caller, never a stale address.
  R().flags = 0;
  At<orvix::be<uint32_t>>(out) = 0x5555;
  // 80 + 32 = 112 lies past the 96 bytes. The return value is 1 even so; a caller learns of the
  // refusal only from the stored word.
  EXPECT_EQ(GpuBufferLock(record_, out, 80, 32, 0), 1u) << "a range past the buffer";
  EXPECT_EQ(At<orvix::be<uint32_t>>(out), 0u);
  // This lock is held on purpose, so that the next call meets a locked buffer.
  ASSERT_EQ(GpuBufferLock(record_, out, 0, 0, 0), 1u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(out), base) << "size 0: the whole buffer";
  At<orvix::be<uint32_t>>(out) = 0x5555;
  EXPECT_EQ(GpuBufferLock(record_, out, 0, 4, 0), 1u) << "locked already";
  EXPECT_EQ(At<orvix::be<uint32_t>>(out), 0u);
  orvix::console::GpuVertexBufferUnlock(buffer);
  GpuBufferRelease(record_);
}

TEST_F(GpuBufferTest, AnIndexCountPastTheAddressSpaceCreatesNothing) {
  const uint32_t before = *g_gpu_memory_count;
  // Two bytes for each of 0x80000000 indices come to 2^32, which wraps to 0 in 32 bits. The record
  // must end with zeros in place of the fill pattern, and the count must not move.
  EXPECT_EQ(GpuBufferCreateB(record_, 0x80000000u, 0), 0u);
  EXPECT_EQ(R().resource, 0u);
  EXPECT_EQ(R().size, 0u);
  EXPECT_EQ(R().extra, 0u);
  EXPECT_EQ(*g_gpu_memory_count, before);
}

}  // namespace
}  // namespace tarn::render
