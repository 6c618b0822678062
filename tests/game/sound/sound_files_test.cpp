// The engine's synchronous file calls on a real file, and the start and stop of the asynchronous
// file layer: a stop closes everything once, gives the records' buffers back and leaves no slot
// holding a closed record.
#include "game/sound/api_a/sound_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "game/sound/sound_async_file.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using namespace std::chrono_literals;

// Reads a two-sector pattern file through both file interfaces, so each returned byte can be
// checked against its offset. The synchronous calls work on a handle with its own position; the
// asynchronous ones take a request in a slot, which repeated service calls carry out through a
// pool of records with physical buffers. The layer has to be started before a slot read can
// deliver data.
class SoundFilesTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    game_.Write("data.bin", orvix::test::PatternBytes(2 * kSoundSectorBytes));
    name_ = Name("game:\\data.bin");
    buffer_ = orvix::console::GuestMalloc(4 * kSoundSectorBytes);
  }
  uint32_t Name(const std::string& text) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    orvix::test::WriteGuestName(memory(), at, text);
    return at;
  }
  orvix::test::GameFolder game_;
  uint32_t name_ = 0;
  uint32_t buffer_ = 0;
};

TEST_F(SoundFilesTest, TheSynchronousCallsReadPositionAndClose) {
  EXPECT_EQ(SoundFileExists(name_), 1u);
  EXPECT_EQ(SoundFileExists(Name("game:\\missing.bin")), 0u);
  EXPECT_EQ(SoundFileOpen(Name("game:\\missing.bin")), kSoundNoFile);
  const uint32_t file = SoundFileOpen(name_);
  ASSERT_NE(file, kSoundNoFile);
  EXPECT_EQ(SoundFileRead(file, 0, buffer_), 0u);
  EXPECT_EQ(SoundFileSeek(file, 100, 0), 100u);
  // An unknown origin must fail without moving the position, which the next seek, by 0 from the
  // current place, confirms.
  EXPECT_EQ(SoundFileSeek(file, 5, 3), 0xFFFFFFFFu) << "no such origin";
  EXPECT_EQ(SoundFileSeek(file, 0, 1), 100u) << "the position is unchanged";
  EXPECT_EQ(SoundFileRead(file, 10, buffer_), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(At<uint8_t>(buffer_ + i), orvix::test::PatternByte(100 + i));
  // Origin 2 counts from the end, so 16 bytes remain and the request for 100 returns 16.
  EXPECT_EQ(SoundFileSeek(file, -16, 2), 2 * kSoundSectorBytes - 16);
  EXPECT_EQ(SoundFileRead(file, 100, buffer_), 16u);
  SoundFileClose(file);
  SoundFileClose(kSoundNoFile);
  EXPECT_EQ(SoundPathSeparator(), uint32_t('\\'));
}

TEST_F(SoundFilesTest, AStopClosesEverythingOnceAndAStartServesAgain) {
  ASSERT_EQ(SoundFileSystemStart(44100), 1u);
  EXPECT_EQ(*g_sound_stream_data_rate, 44100u);
  const int32_t slot = SoundFileSlotOpen(name_);
  ASSERT_GE(slot, 0);
  SoundFileSlot& s = g_sound_async_file_state->slots[slot];
  // The lock covers all three fields so that a service pass cannot pick up a half-written request;
  // a non-zero count marks it as pending.
  auto post = [&] {
    SoundFileLockScope lock;
    s.offset = 8;
    s.count = 8;
    s.destination = buffer_;
  };
  // A read may take several service passes. The count falls to 0 when it ends, and the deadline
  // turns a stuck read into a failed expectation instead of a hang.
  auto serve = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (s.count != 0 && std::chrono::steady_clock::now() < deadline) {
      SoundAsyncFileService();
      std::this_thread::sleep_for(100us);
    }
    return uint32_t(s.result);
  };
  post();
  EXPECT_EQ(serve(), 8u);
  // The slot still holds its record after the read, which gives the stop something to detach.
  ASSERT_NE(s.file, 0u);
  // The addresses are saved first because the stop clears the fields, and they are needed
  // afterwards to show that the memory was released.
  uint32_t buffers[kSoundAsyncFileCount];
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    buffers[i] = At<SoundAsyncFile>(SoundAsyncFileAddress(i)).buffer;
    ASSERT_NE(orvix::console::GuestPhysicalSize(buffers[i]), 0u);
  }
  SoundFileSystemStop();
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    const SoundAsyncFile& f = At<SoundAsyncFile>(SoundAsyncFileAddress(i));
    EXPECT_EQ(f.handle, orvix::console::kInvalidHandleValue);
    EXPECT_EQ(f.overlapped.event, 0u);
    EXPECT_EQ(f.buffer, 0u);
    EXPECT_EQ(orvix::console::GuestPhysicalSize(buffers[i]), 0u) << "the buffer went with the layer";
  }
  EXPECT_EQ(s.file, 0u) << "the slot keeps no closed record";
  // A read posted while the layer is stopped ends with nothing: no record has a buffer to read into.
  post();
  // The request still completes, with a result of 0, so a caller waiting on the count is not left
  // waiting.
  EXPECT_EQ(serve(), 0u);
  EXPECT_EQ(s.file, 0u);
  // The stop detaches the record but leaves the slot open, so it is closed separately.
  SoundFileSlotClose(slot);
  SoundFileSystemStop();  // closes nothing the second time

  ASSERT_EQ(SoundFileSystemStart(22050), 1u);
  const int32_t again = SoundFileSlotOpen(name_);
  ASSERT_GE(again, 0);
  // post and serve are bound to the first slot, and the new one may have another index, so the
  // request is written out again here.
  SoundFileSlot& t = g_sound_async_file_state->slots[again];
  {
    SoundFileLockScope lock;
    t.offset = 0;
    t.count = 4;
    t.destination = buffer_;
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (t.count != 0 && std::chrono::steady_clock::now() < deadline) {
    SoundAsyncFileService();
    std::this_thread::sleep_for(100us);
  }
  // Four bytes arriving shows that the second start gave the records buffers again.
  EXPECT_EQ(t.result, 4u);
  SoundFileSlotClose(again);
}

}  // namespace
}  // namespace tarn::sound
