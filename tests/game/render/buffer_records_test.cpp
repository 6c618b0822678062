// Counted vertex and index buffer records: what creation leaves in the record, the reference count
// down to the last release, and the GPU memory count and heap coming back to where they were.
#include "game/render/resources/buffer_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class BufferRecordsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // The lock is set up before any record is made, and the memory count then starts from 0, so
    // the tests can compare it with plain sizes.
    DeviceLockStaticInit();
    *g_gpu_memory_count = 0;
  }
  GpuBufferRecord& R(uint32_t record) { return At<GpuBufferRecord>(record); }
  // The summary record is live in every reading alike, so it cancels out when two readings are
  // compared.
  uint32_t HeapUsed() {
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
};

TEST_F(BufferRecordsTest, TheLastReleaseGivesBackTheBufferItsCountAndTheBlock) {
  struct Case {
    const char* name;
    bool vertices;
    uint32_t amount, flags, size;
  } cases[] = {{"vertex buffer of 4096 bytes", true, 4096, 0, 4096},
               {"dynamic vertex buffer", true, 96, 0x03, 96},
               {"index buffer of 300 indices", false, 300, 0, 600}};
  // The amount is bytes for a vertex buffer but indices for an index buffer: 300 indices of 2
  // bytes each give a size of 600.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t heap_before = HeapUsed();
    const uint32_t record =
        c.vertices ? VertexBufferRecordCreate(c.amount, c.flags) : IndexBufferRecordCreate(c.amount, c.flags);
    ASSERT_NE(record, 0u);
    // Creation hands out a record that nobody holds yet, so the user has to raise the count before
    // releasing it.
    EXPECT_EQ(R(record).ref_count, 0u);
    EXPECT_NE(R(record).resource, 0u);
    EXPECT_EQ(R(record).size, c.size);
    EXPECT_EQ(R(record).extra, c.amount);  // a vertex buffer's size, an index buffer's count
    EXPECT_EQ(*g_gpu_memory_count, c.size);

    // With two users the first release lowers the count and leaves the resource and the memory
    // count alone; the second gives back both.
    R(record).ref_count = 2;
    c.vertices ? VertexBufferRecordRelease(record) : IndexBufferRecordRelease(record);
    EXPECT_EQ(R(record).ref_count, 1u);
    EXPECT_NE(R(record).resource, 0u);
    EXPECT_EQ(*g_gpu_memory_count, c.size);

    c.vertices ? VertexBufferRecordRelease(record) : IndexBufferRecordRelease(record);
    EXPECT_EQ(*g_gpu_memory_count, 0u);
    // The record's block went with the last release, so the record must not be read from here on.
    EXPECT_EQ(HeapUsed(), heap_before);
  }
}

TEST_F(BufferRecordsTest, AReleaseAtCountZeroOrOfNoRecordIsRefused) {
  const uint32_t record = VertexBufferRecordCreate(64, 0);
  ASSERT_NE(record, 0u);
  VertexBufferRecordRelease(record);  // count 0: refused, nothing wraps
  EXPECT_EQ(R(record).ref_count, 0u);
  EXPECT_EQ(*g_gpu_memory_count, 64u);
  VertexBufferRecordRelease(0);
  IndexBufferRecordRelease(0);
  // The refused releases left the buffer alive; one counted reference lets the last call free it.
  R(record).ref_count = 1;
  VertexBufferRecordRelease(record);
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

TEST_F(BufferRecordsTest, AnExhaustedHeapGivesNoRecord) {
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  std::vector<uint32_t> blocks;
  // Sizes halve from 1 MB down to 16 bytes, each taken until it fails, so not even a small record
  // finds room.
  for (uint32_t size = 0x100000; size >= 16; size /= 2) {
    while (const uint32_t block = core::NewLocked(size)) blocks.push_back(block);
  }
  EXPECT_EQ(VertexBufferRecordCreate(64, 0), 0u);
  EXPECT_EQ(IndexBufferRecordCreate(64, 0), 0u);
  // A creation that fails must not leave its 64 bytes in the count.
  EXPECT_EQ(*g_gpu_memory_count, 0u);
  // The blocks go back after the checks, so that the fixture is torn down over a usable heap.
  for (uint32_t block : blocks) core::HeapFreeLocked(block);
  UnblockFreeSpace();
}

}  // namespace
}  // namespace tarn::render
