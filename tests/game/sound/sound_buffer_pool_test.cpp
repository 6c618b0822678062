// The engine list's append, the heap byte buffers, the buffer list and pool, and the packet queue
// over them, on real guest records: first-fit reuse, the busy marks the queue hands back, the end
// mark, and failed allocations that leave everything as it was.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_list_append.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// The tests run on real allocations from the engine heap, and the fixture doubles as a leak check:
// SetUp zeroes the byte counter and TearDown expects 0 once the queue, the pool and the scratch
// blocks are gone. Buffers go from the pool through Filled into the queue; reading drains them,
// and the queue marks them free so that the pool can hand them out again.
class SoundBufferPoolTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // A buffer carries the address of its function table as its vtable, so the tables are set up
    // before any object is built.
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    pool_ = Block(sizeof(SoundBufferPool));
    SoundBufferPoolCtor(pool_);
    queue_ = Block(sizeof(SoundPacketQueue));
    SoundPacketQueueCtor(queue_);
    out_ = Block(256);
  }
  void TearDown() override {
    // Comes first so that a test which left a failure filter set, or stopped early at a failed
    // ASSERT, does not pass it on to the next one.
    SoundHeapSetFailureFilter({});
    // The queue goes before the pool, because its destructor still writes the busy marks of queued
    // buffers, and those buffers belong to the pool.
    SoundPacketQueueDtor(queue_);
    // Flag 0 destroys the content but keeps the object's memory, which is one of blocks_ and is
    // freed by the loop below.
    SoundBufferListCallDestroy(pool_, 0);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Returns zeroed memory that blocks_ owns until TearDown. The zeroes matter: the list test uses
  // such a block as an empty SoundList without calling a constructor.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  SoundPoolBuffer& Buffer(uint32_t b) { return GuestRef<SoundPoolBuffer>(b); }
  // A pooled buffer holding bytes first, first + 1, ...
  uint32_t Filled(uint32_t bytes, uint8_t first) {
    // The buffer comes back marked busy and stays so until the queue or a test releases it.
    // Writing through data does not move fill, so it is set by hand.
    const uint32_t b = SoundBufferListCallAcquire(pool_, bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(Buffer(b).base.data + i) = uint8_t(first + i);
    Buffer(b).fill = bytes;
    return b;
  }
  // out_ has 256 bytes, so maximum must not go beyond that. got starts at 0, which makes a read
  // that delivers nothing come back as an empty vector.
  std::vector<uint8_t> Read(uint32_t maximum, int32_t* status) {
    uint32_t got = 0;
    *status = SoundPacketQueueReadInto(queue_, out_, maximum, got);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < got; ++i) bytes.push_back(GuestRef<uint8_t>(out_ + i));
    return bytes;
  }
  std::vector<uint32_t> blocks_;
  uint32_t pool_ = 0;
  uint32_t queue_ = 0;
  uint32_t out_ = 0;
};

TEST_F(SoundBufferPoolTest, ListAppendLinksBothWaysAndAFailedNodeChangesNothing) {
  const uint32_t list = Block(sizeof(SoundList));
  const uint32_t word = Block(4);
  GuestRef<be<uint32_t>>(word) = 0xAB;
  const uint32_t first = SoundListAppend(list, word);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(GuestRef<SoundList>(list).head, first);
  EXPECT_EQ(GuestRef<SoundList>(list).tail, first);
  EXPECT_EQ(GuestRef<SoundListNode>(first).prev, 0u);
  EXPECT_EQ(GuestRef<SoundListNode>(first).next, 0u);
  const uint32_t second = SoundListAppend(list, word);
  EXPECT_EQ(GuestRef<SoundList>(list).head, first);
  EXPECT_EQ(GuestRef<SoundListNode>(first).next, second);
  EXPECT_EQ(GuestRef<SoundListNode>(second).prev, first);

  // Refuses every size, so the append fails for want of a node. Tail, count and the last node's
  // next must then be untouched, or a later walk would follow a link to a node that was never
  // made.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(SoundListAppend(list, word), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(GuestRef<SoundList>(list).tail, second);
  EXPECT_EQ(GuestRef<SoundList>(list).count, 2u);
  EXPECT_EQ(GuestRef<SoundListNode>(second).next, 0u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(word), 0xABu);
  // Frees the two nodes. The list block itself belongs to blocks_.
  SoundListFreeAll(list);
}

TEST_F(SoundBufferPoolTest, BusyMarksOfBothBufferKinds) {
  struct Case {
    const char* name;
    bool pooled;
    uint32_t flag;
    uint32_t user_word;  // after the mark
  };
  // Freeing keeps user_word, while marking busy resets it to 0. The pooled kind also rewinds fill
  // and read_position on either call, so a reused buffer starts out empty; the plain kind leaves
  // those bytes alone.
  const Case cases[] = {{"memory buffer freed", false, 0, 0x55}, {"memory buffer busy", false, 1, 0},
                        {"pooled buffer freed", true, 0, 0x55},  {"pooled buffer busy", true, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both kinds get the size of the pooled one, because the test writes read_position and fill in
    // either case. For a plain buffer these lie behind its own fields.
    const uint32_t b = SoundHeapAlloc(sizeof(SoundPoolBuffer));
    c.pooled ? SoundPoolBufferCtor(b, 32) : SoundMemBufferCtor(b, 32);
    EXPECT_EQ(Buffer(b).base.busy, 1u);
    EXPECT_EQ(Buffer(b).base.capacity, 32u);
    Buffer(b).base.user_word = 0x55;
    Buffer(b).read_position = 3;
    Buffer(b).fill = 9;
    SoundMemBufferCallSetBusy(b, c.flag);
    EXPECT_EQ(Buffer(b).base.busy, c.flag);
    EXPECT_EQ(Buffer(b).base.user_word, c.user_word);
    EXPECT_EQ(Buffer(b).fill, c.pooled ? 0u : 9u);
    EXPECT_EQ(Buffer(b).read_position, c.pooled ? 0u : 3u);
    // Flag 1 also releases the object's memory, which is why b is not entered in blocks_.
    SoundMemBufferCallDestroy(b, 1);
  }
  // Refuses the 32 data bytes but lets the object through. A buffer without data has to show
  // capacity 0, so that no request for bytes can match it. The filter stays set until TearDown
  // clears it.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 32; });
  const uint32_t b = SoundHeapAlloc(sizeof(SoundMemBuffer));
  SoundMemBufferCtor(b, 32);
  EXPECT_EQ(GuestRef<SoundMemBuffer>(b).data, 0u);
  EXPECT_EQ(GuestRef<SoundMemBuffer>(b).capacity, 0u);
  EXPECT_EQ(GuestRef<SoundMemBuffer>(b).busy, 0u);
  SoundMemBufferCallDestroy(b, 1);
}

TEST_F(SoundBufferPoolTest, PoolHandsOutTheFirstFreeBufferLargeEnoughElseANewOne) {
  const uint32_t small = SoundBufferListCallAcquire(pool_, 64);
  const uint32_t large = SoundBufferListCallAcquire(pool_, 256);
  ASSERT_NE(small, 0u);
  ASSERT_NE(large, 0u);
  // Both earlier buffers are still busy, so even the one of 256 bytes cannot serve this request.
  const uint32_t busy_new = SoundBufferListCallAcquire(pool_, 100);
  EXPECT_NE(busy_new, small);
  EXPECT_NE(busy_new, large);
  EXPECT_EQ(Buffer(busy_new).base.capacity, 100u) << "a new buffer is exactly as large as asked";
  SoundMemBufferCallSetBusy(small, 0);
  SoundMemBufferCallSetBusy(large, 0);
  SoundMemBufferCallSetBusy(busy_new, 0);
  // The pool holds 64, 256 and 100 in that order. For 100 bytes the first is too small and the
  // second is taken, although the third would fit exactly. The next request passes over the now
  // busy 256 and gets the 100, and 10 bytes go to the 64. A count of 3 shows that nothing new was
  // made.
  EXPECT_EQ(SoundBufferListCallAcquire(pool_, 100), large) << "the oldest free buffer that fits";
  EXPECT_EQ(SoundBufferListCallAcquire(pool_, 100), busy_new);
  EXPECT_EQ(SoundBufferListCallAcquire(pool_, 10), small);
  EXPECT_EQ(GuestRef<SoundBufferPool>(pool_).base.buffers.count, 3u);
}

TEST_F(SoundBufferPoolTest, FailedAllocationsHandOutNothingAndListNothing) {
  struct Case {
    const char* name;
    uint32_t failing_size;
  };
  // An acquisition needs memory of these three sizes, 48 being the data bytes asked for. The
  // filter tells them apart by size alone, so the sizes have to differ for each case to hit its
  // own step.
  const Case cases[] = {{"object", sizeof(SoundPoolBuffer)}, {"data", 48}, {"list node", sizeof(SoundListNode)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a leak is charged to the case that caused it.
    const uint32_t before = *g_sound_heap_bytes;
    SoundHeapSetFailureFilter([&](uint32_t size) { return size == c.failing_size; });
    EXPECT_EQ(SoundBufferListCallAcquire(pool_, 48), 0u);
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(GuestRef<SoundBufferPool>(pool_).base.buffers.count, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, before) << "a half-made buffer is destroyed";
  }
}

TEST_F(SoundBufferPoolTest, ListDestroysItsBuffersHeadFirst) {
  const uint32_t list = Block(sizeof(SoundBufferList));
  SoundBufferListCtor(list);
  const uint32_t before = *g_sound_heap_bytes;
  std::vector<uint32_t> made;
  for (uint32_t n : {8u, 8u, 8u}) made.push_back(SoundBufferListCallAcquire(list, n));
  EXPECT_NE(made[0], made[1]) << "the plain list makes a new buffer every time";
  EXPECT_EQ(GuestRef<SoundMemBuffer>(made[2]).vtable, g_sound_mem_buffer_table.address());
  // Flag 0 leaves the list object in place, so its fields can still be read below. The byte count
  // proves that nodes, objects and data are all gone.
  SoundBufferListCallDestroy(list, 0);
  const SoundBufferList& l = GuestRef<SoundBufferList>(list);
  EXPECT_EQ(l.buffers.head, 0u);
  EXPECT_EQ(l.buffers.tail, 0u);
  EXPECT_EQ(l.buffers.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, before);
}

TEST_F(SoundBufferPoolTest, QueueReadsAcrossBuffersUpToTheEndMark) {
  int32_t status = -1;
  EXPECT_TRUE(Read(100, &status).empty());
  EXPECT_EQ(status, 0) << "an empty queue without an end";

  // A last argument of 1 puts the end behind that packet: 10 + 6 = 16 queued bytes. The third
  // packet carries the flag too but finds a mark already set, so it stays at 16 instead of moving
  // to 21.
  ASSERT_EQ(SoundPacketQueueAppend(queue_, Filled(10, 0), 0), 1u);
  ASSERT_EQ(SoundPacketQueueAppend(queue_, Filled(6, 10), 1), 1u);
  ASSERT_EQ(SoundPacketQueueAppend(queue_, Filled(5, 16), 1), 1u);  // a later flag does not move the end
  EXPECT_EQ(GuestRef<SoundPacketQueue>(queue_).end_mark, 16u);
  // 21 bytes are queued and 100 are asked for, yet the read stops at the mark. Reaching it also
  // clears it, which lets the next read go on with the remaining 5 bytes.
  const std::vector<uint8_t> bytes = Read(100, &status);
  EXPECT_EQ(status, kSoundPacketQueueEnded);
  std::vector<uint8_t> expected(16);
  for (uint8_t i = 0; i < 16; ++i) expected[i] = i;
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(GuestRef<SoundPacketQueue>(queue_).end_mark, kSoundPacketQueueNoEnd);
  EXPECT_EQ(Read(100, &status), (std::vector<uint8_t>{16, 17, 18, 19, 20})) << "after the end, as without one";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Read(100, &status).empty());
  EXPECT_EQ(status, 0);
}

TEST_F(SoundBufferPoolTest, QueueHandsAnEmptiedBufferBackOnlyWhenTheNextIsNeeded) {
  const uint32_t a = Filled(4, 0);
  const uint32_t b = Filled(4, 4);
  SoundPacketQueueAppend(queue_, a, 0);
  SoundPacketQueueAppend(queue_, b, 0);
  int32_t status = -1;
  // The 4 bytes asked for are exactly those of a, so the read ends without needing b, and a stays
  // at the front, used up but busy. A caller cannot count on a buffer being free as soon as its
  // last byte has been read.
  EXPECT_EQ(Read(4, &status), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(Buffer(a).base.busy, 1u) << "the read stopped at its end: it stays queued";
  ASSERT_NE(SoundPacketQueueFront(queue_), 0u);
  EXPECT_EQ(GuestRef<SoundPacketQueueNode>(SoundPacketQueueFront(queue_)).buffer, a);
  EXPECT_EQ(Read(2, &status), (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(Buffer(a).base.busy, 0u) << "released first by the next read";
  EXPECT_EQ(SoundBufferListCallAcquire(pool_, 4), a) << "and so back in the pool";
  // Run by hand while b still has 2 unread bytes. TearDown runs it again, so it has to cope with
  // an emptied queue.
  SoundPacketQueueDtor(queue_);
  EXPECT_EQ(Buffer(b).base.busy, 0u) << "the destructor hands back what is still queued";
  EXPECT_EQ(SoundPacketQueueIsEmpty(queue_), 1u);

  // Filled finds b free in the pool, released just above, so the queue's node is the only
  // allocation at stake here.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundPacketQueueNode); });
  EXPECT_EQ(SoundPacketQueueAppend(queue_, Filled(4, 0), 0), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(GuestRef<SoundPacketQueue>(queue_).queued_bytes, 0u) << "nothing queued without a node";
}

}  // namespace
}  // namespace tarn::sound
