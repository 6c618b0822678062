// The stream source over real file slots: the open-stream limit (0 refuses every open), a range delivered byte-exact through its two phases with the statuses 0/6, one 5 and the
// closing 4, the restart after the end, and the count given back by destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/voices/sound_data_source.h"
#include "orvix/console/heaps.h"
#include "tests/support/game_folder.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using namespace std::chrono_literals;
using orvix::test::PatternByte;

// Follows a stream source from its creation request to its release, over a file of 40 sectors with
// a known byte pattern. Creation counts the stream as open and leaves the source in a slot word;
// the tests then alternate SoundAsyncFileService, which moves the file reads on, with ReadBytes,
// which pulls bytes and a status. The open-stream count drops at the phase switch, or at release
// if that comes first. The heap counter is compared with base_bytes_ to show that refused and
// released sources leave nothing behind.
constexpr uint32_t kFileBytes = 40 * kSoundSectorBytes;

class SoundStreamSourceTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundDataSourceTablesStaticInit();
    *g_sound_open_stream_count = 0;
    // Four streams may be open unless a test sets its own limit; with a limit of 0 each creation
    // in this fixture would be refused.
    SoundMgrSetStreamLimits(4, 0);
    game_.Write("music.bin", orvix::test::PatternBytes(kFileBytes));
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
    out_ = Block(kFileBytes + 64);
    // One small block serves each call: the six-word source request at 0, the description at 24,
    // the byte request at 32 and the byte count that comes back at 40.
    work_ = Block(64);
    music_ = Text("game:\\music.bin");
    slot_ = Block(4);
    other_slot_ = Block(4);
    // The slots start at 0 so that a refused creation can be seen to have left no source there.
    At<be<uint32_t>>(slot_) = 0;
    At<be<uint32_t>>(other_slot_) = 0;
  }
  void TearDown() override {
    // File slots are closed first, before the blocks that hold the file name and the read target
    // are freed.
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    SoundMgrSetStreamLimits(0, 0);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    blocks_.push_back(b);
    // The baseline moves with each block, so take blocks and texts before creating a source; a
    // later one would count the live source into the baseline and spoil the leak checks.
    base_bytes_ = *g_sound_heap_bytes;
    return b;
  }
  template <typename T>
  T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }
  uint32_t Text(const std::string& text) {
    const uint32_t at = Block(uint32_t(text.size() + 1));
    // The loop runs one past the last character to write the terminator.
    for (size_t i = 0; i <= text.size(); ++i) At<uint8_t>(at + uint32_t(i)) = i < text.size() ? uint8_t(text[i]) : 0;
    return at;
  }
  // A stream source of the file's range into slot; the creator's result.
  int32_t Create(uint32_t slot, uint32_t name, uint32_t offset, uint32_t length) {
    const uint32_t request = work_;
    At<SoundSourceRequest>(request) = SoundSourceRequest{1, name, offset, uint32_t(kSoundStreamDefaultBuffering), length, 0};
    At<be<uint32_t>>(work_ + 24) = 0x77;  // the description
    return SoundStreamSourceCreate(slot, request, work_ + 24);
  }
  int32_t ReadBytes(uint32_t source, uint32_t count, uint32_t at, uint32_t* got) {
    At<SoundByteRequest>(work_ + 32) = SoundByteRequest{count, at};
    const int32_t status = SoundOutCallReadBytes(source, work_ + 32, work_ + 40, 0);
    *got = At<be<uint32_t>>(work_ + 40);
    return status;
  }

  orvix::test::GameFolder game_;
  uint32_t out_ = 0, work_ = 0, music_ = 0, slot_ = 0, other_slot_ = 0;
  uint32_t base_bytes_ = 0;  // the heap with the test's own blocks
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundStreamSourceTest, ALimitOfZeroRefusesEveryOpen) {
  SoundMgrSetStreamLimits(0, 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(Create(slot_, music_, 0, 100), -1);
    EXPECT_EQ(At<be<uint32_t>>(slot_), 0u);
    EXPECT_EQ(*g_sound_heap_bytes, base_bytes_) << "the refused source is freed";
  }
  EXPECT_EQ(*g_sound_open_stream_count, 0u);
}

TEST_F(SoundStreamSourceTest, TheLimitCountsStreamsStillOpeningAndDestructionGivesTheCountBack) {
  SoundMgrSetStreamLimits(1, 0);
  const uint32_t first = slot_, second = other_slot_;
  ASSERT_EQ(Create(first, music_, 0, 4096), 0);
  EXPECT_EQ(*g_sound_open_stream_count, 1u);
  const uint32_t source = At<be<uint32_t>>(first);
  EXPECT_EQ(At<SoundOutNode>(source).word_a, 0x77u);
  EXPECT_EQ(At<SoundOutNode>(source).format.code, kSoundFormatSoundData);
  // The reader has not been run, so the first stream is still opening, yet it already uses up the
  // limit of 1.
  EXPECT_EQ(Create(second, music_, 0, 4096), -1) << "one stream may be opening";
  // Release clears the slot word and gives the count back even though the stream never reached its
  // phase switch.
  SoundReleaseObjectRef(first);
  EXPECT_EQ(At<be<uint32_t>>(first), 0u);
  EXPECT_EQ(*g_sound_open_stream_count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_);
}

TEST_F(SoundStreamSourceTest, ASecondRequestWhileTheFirstIsOpeningIsRefusedAndLeaksNothing) {
  // With room for four streams, the refusal below comes from the pending request and not from the
  // limit.
  SoundMgrSetStreamLimits(4, 0);
  ASSERT_EQ(Create(slot_, music_, 0, 4096), 0);
  const uint32_t source = At<be<uint32_t>>(slot_);
  const uint32_t stream = At<SoundStreamSource>(source).request_stream;
  At<SoundSourceRequest>(work_) = SoundSourceRequest{1, music_, 100, uint32_t(kSoundStreamDefaultBuffering), 64, 0};
  // The open request is reached through the source's function table, so the call takes the same
  // path as a caller that knows only the object.
  const uint32_t target = SoundOutSlotTarget(source, kSoundSourceSlotOpenRequest);
  ASSERT_NE(target, 0u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(target, source, work_), 0u);
  EXPECT_EQ(At<SoundStreamSource>(source).request_stream, stream) << "the first request keeps its stream";
  EXPECT_EQ(*g_sound_open_stream_count, 1u);
  SoundReleaseObjectRef(slot_);
  EXPECT_EQ(*g_sound_open_stream_count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_);
}

TEST_F(SoundStreamSourceTest, ARangeIsDeliveredThroughBothPhasesAndEndsWithFour) {
  const uint32_t slot = slot_;
  // The range starts inside a sector and ends 1,300 bytes before the end of the file, so neither
  // edge helps the reader.
  const uint32_t offset = 700, length = kFileBytes - 2000;
  ASSERT_EQ(Create(slot, music_, offset, length), 0);
  const uint32_t source = At<be<uint32_t>>(slot);
  uint32_t delivered = 0;
  std::vector<int32_t> kinds;  // the statuses seen, each run of one status once
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int32_t status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    SoundAsyncFileService();
    uint32_t got = 0;
    status = ReadBytes(source, 1501, out_ + delivered, &got);
    // Added before the status is looked at, because the call that reports the end may still hand
    // out bytes.
    delivered += got;
    // Repeats are folded, so 0, 0, 6, 6, 0 is kept as 0, 6, 0, and the count after the loop is of
    // runs of a status.
    if (kinds.empty() || kinds.back() != status) kinds.push_back(status);
    if (status == kSoundSourceNotified) {
      EXPECT_EQ(*g_sound_open_stream_count, 0u) << "uncounted at the phase switch";
    }
    // Leaves before the position check, which holds only while the source is still delivering.
    if (status == kSoundSourceEndOfData) break;
    if (status == kSoundSourceNotYet) std::this_thread::sleep_for(100us);
    ASSERT_TRUE(status == 0 || status == kSoundSourceNotified || status == kSoundSourceNotYet) << status;
    EXPECT_EQ(SoundOutCallGetPosition(source, 0), int32_t(delivered));
  }
  ASSERT_EQ(status, kSoundSourceEndOfData);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kSoundSourceNotified), 1);
  ASSERT_EQ(delivered, length);
  for (uint32_t i = 0; i < length; ++i) ASSERT_EQ(At<uint8_t>(out_ + i), PatternByte(offset + i)) << i;
  EXPECT_EQ(*g_sound_open_stream_count, 0u);
  // The next read starts counting again and, without a stream, answers the end of data.
  uint32_t got = 7;
  EXPECT_EQ(ReadBytes(source, 16, out_, &got), kSoundSourceEndOfData);
  // The count was preset to 7, so 0 here shows that the call wrote it.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SoundOutCallGetPosition(source, 0), 0);
  // The hold state is set directly in the node. Held is answered before any data is looked for,
  // and an ended node gives a fixed position instead of a byte count.
  At<SoundOutNode>(source).hold_state = kSoundOutHeld;
  EXPECT_EQ(ReadBytes(source, 16, out_, &got), kSoundOutPullHeld);
  At<SoundOutNode>(source).hold_state = kSoundOutEnded;
  EXPECT_EQ(SoundOutCallGetPosition(source, 0), kSoundSourceEndedPosition);
  SoundReleaseObjectRef(slot);
  EXPECT_EQ(*g_sound_heap_bytes, base_bytes_);
}

}  // namespace
}  // namespace tarn::sound
