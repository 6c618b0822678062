// The loaders' data transfers: buffers of each memory kind, reads into them, the kind a node
// record's data needs, and deferred copies performed at their first poll, with the guard words
// refusing what is not live and nothing left allocated when memory runs out.
#include "game/sound/manager/sound_transfers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_node_copies.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/game_folder.h"

namespace tarn::sound {
namespace {

// Drives deferred copies between two guest buffers, from start to the poll that performs them, and
// counts what the allocator still holds. The fixture fills the source with a pattern and zeroes
// the destination, so a comparison shows whether bytes have moved. Tests overwrite guard words in
// guest memory to make live records look retired, or install a failure filter to make one
// allocation fail. The two byte counters are shared by the whole fixture: set to 0 before each
// test and expected back at 0 after it, so a test must free every record and buffer it creates.
class SoundTransfersTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_output_bytes = 0;
    source_ = orvix::console::GuestMalloc(kBytes);
    destination_ = orvix::console::GuestMalloc(kBytes);
    // The first byte is 1, so a destination still at 0 differs from the source at its first byte.
    for (uint32_t i = 0; i < kBytes; ++i) At<uint8_t>(source_ + i) = uint8_t(i * 7 + 1);
    std::memset(&At<uint8_t>(destination_), 0, kBytes);
  }
  void TearDown() override {
    // Removes the filter a test may have left in place, so that it fails no allocation made after
    // that test.
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "every record was freed";
    EXPECT_EQ(*g_sound_output_bytes, 0u) << "every buffer was freed";
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  bool Copied(uint32_t count) {
    // For a count of 0 the comparison passes trivially and the byte check proves that nothing was
    // written. At count == kBytes there is no byte after the copy inside the buffer, so the first
    // half of the condition keeps the read in bounds.
    return std::memcmp(&At<uint8_t>(source_), &At<uint8_t>(destination_), count) == 0 &&
           (count == kBytes || At<uint8_t>(destination_ + count) == 0);
  }
  static constexpr uint32_t kBytes = 0x8001;
  uint32_t source_ = 0, destination_ = 0;
};

TEST_F(SoundTransfersTest, ATransferCopiesAtItsFirstPollAndIsRetired) {
  for (const uint32_t kind : {1u, 0u, 2u, 3u}) {
    for (const uint32_t count : {0u, 1u, 0x8000u, 0x8001u}) {
      SCOPED_TRACE(std::to_string(kind) + " / " + std::to_string(count));
      std::memset(&At<uint8_t>(destination_), 0, kBytes);
      const uint32_t transfer = SoundTransferStart(source_, destination_, count, kind);
      ASSERT_NE(transfer, 0u);
      EXPECT_EQ(At<SoundTransfer>(transfer).guard, kSoundTransferLive);
      EXPECT_EQ(At<uint8_t>(destination_), 0) << "nothing before the poll";
      EXPECT_EQ(SoundTransferPoll(transfer), kSoundTransferComplete);
      EXPECT_TRUE(Copied(count));
      // Checked after each pass, so a leak is reported with its own kind and count and not only at
      // teardown.
      EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the transfer and its requests are freed";
    }
  }
}

TEST_F(SoundTransfersTest, WhatIsNotLiveIsRefusedAndLeftAlone) {
  EXPECT_EQ(SoundTransferPoll(0), kSoundTransferInvalid);
  EXPECT_EQ(SoundCopyRequestRun(0), kSoundTransferInvalid);
  EXPECT_EQ(SoundWrappedCopyRun(0), kSoundTransferInvalid);
  const uint32_t transfer = SoundTransferStart(source_, destination_, 16, 1);
  // Only the guard changes here; the record and its request stay allocated, which lets the refusal
  // be told apart from a retirement.
  At<SoundTransfer>(transfer).guard = kSoundTransferDone;
  EXPECT_EQ(SoundTransferPoll(transfer), kSoundTransferInvalid);
  const uint32_t request = At<SoundTransfer>(transfer).request;
  At<SoundCopyRequest>(request).guard = kSoundCopyDone;
  EXPECT_EQ(SoundCopyRequestRun(request), kSoundTransferInvalid);
  EXPECT_EQ(At<uint8_t>(destination_), 0) << "nothing copied";
  // Still allocated: made live again, they run and free themselves.
  At<SoundCopyRequest>(request).guard = kSoundCopyLive;
  // Both guards have to be live before the poll, because the transfer's poll also runs its
  // request.
  At<SoundTransfer>(transfer).guard = kSoundTransferLive;
  EXPECT_EQ(SoundTransferPoll(transfer), kSoundTransferComplete);
  const uint32_t wrapper = SoundWrappedCopyCreate(source_, destination_, 16);
  At<SoundWrappedCopy>(wrapper).guard = kSoundWrappedDone;
  EXPECT_EQ(SoundWrappedCopyRun(wrapper), kSoundTransferInvalid);
  At<SoundWrappedCopy>(wrapper).guard = kSoundWrappedLive;
  EXPECT_EQ(SoundWrappedCopyRun(wrapper), kSoundTransferComplete);
  // A wrapper whose request was retired is retired with it.
  const uint32_t broken = SoundWrappedCopyCreate(source_, destination_, 16);
  // Read before the run, since the run retires the wrapper that holds this address.
  const uint32_t inner = At<SoundWrappedCopy>(broken).request;
  At<SoundCopyRequest>(inner).guard = 0;
  EXPECT_EQ(SoundWrappedCopyRun(broken), kSoundTransferInvalid);
  // The failed run gives up the wrapper but not the request with the cleared guard, so the test
  // frees that one itself; otherwise the heap count would not return to 0.
  SoundHeapFree(inner);
}

TEST_F(SoundTransfersTest, UnsupportedKindsAndFullMemoryLeaveNothingAllocated) {
  EXPECT_EQ(SoundTransferStart(source_, destination_, 16, 4), 0u);
  EXPECT_EQ(SoundTransferBufferAlloc(16, 4), 0u);
  SoundTransferBufferFree(source_, 4);  // nothing for another kind
  struct Case {
    uint32_t failing_size, kind;
  };
  // Kind 1 needs a transfer and a copy request, while kind 0 also needs a wrapper between them.
  // Each row fails one of these by its size, so whatever was allocated before it has to be given
  // back.
  const Case cases[] = {{sizeof(SoundTransfer), 1},    {sizeof(SoundCopyRequest), 1}, {sizeof(SoundTransfer), 0},
                        {sizeof(SoundWrappedCopy), 0}, {sizeof(SoundCopyRequest), 0}};
  for (const Case& c : cases) {
    const uint32_t failing = c.failing_size;
    SoundHeapSetFailureFilter([failing](uint32_t size) { return size == failing; });
    EXPECT_EQ(SoundTransferStart(source_, destination_, 16, c.kind), 0u) << failing << " / " << c.kind;
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << failing << " / " << c.kind;
  }
}

TEST_F(SoundTransfersTest, BuffersOfEachKindAreCountedAndReadAlike) {
  for (const uint32_t kind : {1u, 0u, 2u, 3u}) {
    const uint32_t buffer = SoundTransferBufferAlloc(0x8001, kind);
    ASSERT_NE(buffer, 0u) << kind;
    EXPECT_GE(*g_sound_output_bytes, 0x8001u);
    // Kind 1 is not held to this alignment.
    if (kind != 1) { EXPECT_EQ(buffer % kSoundMemoryAlignment, 0u); }
    SoundTransferBufferFree(buffer, kind);
    EXPECT_EQ(*g_sound_output_bytes, 0u) << kind;
  }
  // A size of 0 gives no buffer, and freeing that 0 is accepted.
  EXPECT_EQ(SoundTransferBufferAlloc(0, 1), 0u);
  SoundTransferBufferFree(0, 1);
  orvix::test::GameFolder game;
  game.Write("data.bin", {1, 2, 3, 4, 5, 6, 7, 8});
  const uint32_t name = orvix::console::GuestMalloc(32);
  orvix::test::WriteGuestName(memory(), name, "game:\\data.bin");
  std::vector<std::vector<uint8_t>> read;
  for (const uint32_t kind : {1u, 3u}) {
    // Opened again for each kind, so that both reads begin at the start of the file.
    const uint32_t file = SoundFileOpen(name);
    ASSERT_NE(file, kSoundNoFile);
    // Cleared so that the second read cannot pass on bytes left by the first.
    std::memset(&At<uint8_t>(destination_), 0, 8);
    EXPECT_EQ(SoundTransferRead(file, 8, destination_, kind), 8u);
    read.emplace_back(&At<uint8_t>(destination_), &At<uint8_t>(destination_) + 8);
    EXPECT_EQ(SoundTransferRead(file, 8, destination_, 4), 0u) << "kind 4 reads nothing";
    SoundFileClose(file);
  }
  EXPECT_EQ(read[0], read[1]);
  EXPECT_EQ(read[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(SoundTransferRead(kSoundNoFile, 8, destination_, 1), 0u);
}

TEST_F(SoundTransfersTest, ANodeRecordTellsTheKindItsDataNeeds) {
  struct Case {
    uint32_t type, word44, word48;
    int32_t kind;
  };
  // For type 1 a nonzero word44 gives -2, and otherwise word48 chooses kind 0 or 1. For type 6
  // word44 has no effect and a nonzero word48 gives -2. The other types listed give -2.
  const Case cases[] = {
      {1, 0, 0, 0}, {1, 0, 1, 1}, {1, 1, 0, -2}, {1, 1, 1, -2},
      {6, 0, 0, 1}, {6, 1, 0, 1}, {6, 0, 1, -2}, {2, 0, 0, -2}, {9, 0, 1, -2},
  };
  const uint32_t record = orvix::console::GuestMalloc(sizeof(SoundBankNodeRecord));
  for (const Case& c : cases) {
    std::memset(&At<uint8_t>(record), 0, sizeof(SoundBankNodeRecord));
    // The fields are big-endian words at byte offsets 4, 44 and 48 of the record.
    At<be<uint32_t>>(record + 4) = c.type;
    At<be<uint32_t>>(record + 44) = c.word44;
    At<be<uint32_t>>(record + 48) = c.word48;
    EXPECT_EQ(SoundNodeMemoryKind(record), c.kind) << c.type << " " << c.word44 << " " << c.word48;
  }
  for (const uint32_t kind : {0u, 1u, 2u, 3u, 7u}) EXPECT_EQ(SoundTransferKindQuery(kind), 0u);
}

}  // namespace
}  // namespace tarn::sound
