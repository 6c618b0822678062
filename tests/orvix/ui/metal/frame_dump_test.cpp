// The frame dump: its schedule's text, and the front buffers of chosen refreshes written as PNG
// files by the presenter's refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter_capture.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace orvix::ui::metal::test {
namespace {

// A single number is an interval and chooses its multiples, but never frame 0. A comma turns the
// text into a list of exact frames, so "60," chooses 60 and not 120. Order, duplicates,
// surrounding spaces and one trailing comma do not matter, and an empty text is valid and chooses
// nothing. A zero, an empty entry elsewhere, other characters or a number beyond 64 bits refuses
// the whole text.
TEST(FrameDumpScheduleTest, TextsAndTheFramesTheyChoose) {
  struct Case {
    const char* text;
    std::vector<uint64_t> chosen;
    std::vector<uint64_t> passed_over;
  };
  const Case cases[] = {
      {"", {}, {1, 300}},
      {"300", {300, 600, 3000}, {1, 299, 301}},
      {" 1 ", {1, 2, 3}, {0}},
      {"60,120", {60, 120}, {0, 1, 61, 180}},
      {"120, 60 ,60", {60, 120}, {240}},
      {"60,", {60}, {120}},
      {"18446744073709551615", {18446744073709551615ull}, {1}},
  };
  for (const Case& c : cases) {
    const std::optional<FrameDumpSchedule> schedule = ParseFrameDumpSchedule(c.text);
    ASSERT_TRUE(schedule) << c.text;
    for (uint64_t frame : c.chosen) EXPECT_TRUE(schedule->Chooses(frame)) << c.text << ": " << frame;
    for (uint64_t frame : c.passed_over) EXPECT_FALSE(schedule->Chooses(frame)) << c.text << ": " << frame;
  }
  for (const char* refused : {"0", "-300", "every 300", "60,,120", ",", ",60", "60,0", "0x10", "1.5",
                              "18446744073709551616", "60;120"}) {
    EXPECT_FALSE(ParseFrameDumpSchedule(refused)) << refused;
  }
  std::string long_list;
  // Each entry ends in a comma, which is allowed at the end as "60," shows, so the refusal comes
  // from the one entry too many.
  for (size_t i = 1; i <= FrameDumpSchedule::kMaxListedFrames + 1; ++i) long_list += std::to_string(i) + ",";
  EXPECT_FALSE(ParseFrameDumpSchedule(long_list)) << "a list is bounded";
}

class FrameDumpTest : public PresenterTest {
 protected:
  // Long enough for any dump here to be written, yet finite, so that a stuck writer fails the test
  // instead of hanging it.
  static constexpr std::chrono::milliseconds kFlushBound{10'000};

  void SetUp() override {
    PresenterTest::SetUp();
    // The process id keeps test processes that run side by side apart, and the removal clears what
    // an earlier process with the same id left. The folder is not made here, because tests check
    // whether the dump makes it.
    folder_ = std::filesystem::temp_directory_path() / ("frame_dump_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    presenter_ = NewPresenter();
  }
  void TearDown() override {
    cvars::dump_frames.set("");
    cvars::dump_frames_dir.set("frames");
    // Has to come before the folder is removed: a presenter that goes away still writes its
    // pending frames, which could put files back.
    presenter_.reset();
    std::filesystem::remove_all(folder_);
    PresenterTest::TearDown();
  }
  struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
  };
  static std::optional<Png> ReadPng(const std::filesystem::path& path) {
    Png png;
    int components = 0;
    // Asking for four components gives RGBA whatever the file stores, so the size below is width *
    // height * 4. A missing or unreadable file gives null, reported as nullopt.
    stbi_uc* pixels = stbi_load(path.c_str(), &png.width, &png.height, &components, 4);
    if (!pixels) return std::nullopt;
    png.rgba.assign(pixels, pixels + size_t(png.width) * png.height * 4);
    stbi_image_free(pixels);
    return png;
  }

  std::filesystem::path folder_;
  std::unique_ptr<PresenterUnderTest> presenter_;
};

// Refreshes 1 to 4 with "2,4" into a folder that does not exist yet: the folder is made, frames 2
// and 4 are written, each the front buffer of its refresh, and the last equals the capture.
TEST_F(FrameDumpTest, ChosenRefreshesAreWrittenAsTheirFrontBuffers) {
  // The presenter already exists at this point, so the schedule and the folder take effect on the
  // refreshes that follow.
  cvars::dump_frames.set("2,4");
  cvars::dump_frames_dir.set((folder_ / "made").string());
  constexpr uint32_t kWidth = 3, kHeight = 2;
  for (uint32_t frame = 1; frame <= 4; ++frame) {
    std::vector<uint32_t> texels(kWidth * kHeight);
    // Red is the texel's index, green 30 times that, and blue 40 times the frame number. The first
    // texel thus has red 0 and blue 80 in frame 2 and blue 160 in frame 4, which tells the files
    // apart; no value exceeds a byte.
    for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | (frame * 40) << 16 | (i * 30) << 8 | i;
    Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, kWidth, kHeight, texels);
    ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), kWidth, kHeight));
  }
  ASSERT_TRUE(presenter_->FlushFrameDumps(kFlushBound));
  const std::filesystem::path made = folder_ / "made";
  EXPECT_FALSE(std::filesystem::exists(made / "frame_000001.png"));
  EXPECT_FALSE(std::filesystem::exists(made / "frame_000003.png"));
  const std::optional<Png> second = ReadPng(made / "frame_000002.png");
  const std::optional<Png> fourth = ReadPng(made / "frame_000004.png");
  ASSERT_TRUE(second && fourth);
  EXPECT_EQ(fourth->width, int(kWidth));
  EXPECT_EQ(fourth->height, int(kHeight));
  EXPECT_EQ(second->rgba[0], 0) << "frame 2's own picture";
  EXPECT_EQ(second->rgba[2], 80);
  EXPECT_EQ(fourth->rgba[2], 160);

  RawImage captured;
  // Frame 4 was the last refresh, so the capture reads the same picture that was dumped for it.
  ASSERT_TRUE(presenter_->CaptureGuestOutput(captured));
  ASSERT_EQ(captured.data.size(), fourth->rgba.size());
  EXPECT_EQ(captured.data, fourth->rgba) << "the dump is the presenter's last texture";
}

// A folder that cannot be made is reported once, however many frames are chosen, and the
// refreshes still succeed.
TEST_F(FrameDumpTest, AnUnusableFolderIsReportedOnce) {
  std::filesystem::create_directories(folder_);
  // A regular file where the path needs a folder makes the creation of "frames" beneath it fail.
  std::ofstream(folder_ / "file") << "in the way";
  cvars::dump_frames.set("1");
  cvars::dump_frames_dir.set((folder_ / "file" / "frames").string());
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  // Flushing succeeds although nothing could be written: frames that were given up do not count as
  // pending.
  ASSERT_TRUE(presenter_->FlushFrameDumps(kFlushBound));
  EXPECT_EQ(CountLogged("Frame dump: cannot make the folder"), 1u);
}

TEST_F(FrameDumpTest, AScheduleThatCannotBeReadDumpsNothing) {
  cvars::dump_frames.set("every 2");
  cvars::dump_frames_dir.set(folder_.string());
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  // Two refreshes, but one report, so the bad text is not complained about again with each frame.
  EXPECT_EQ(CountLogged("dump_frames \"every 2\" is neither"), 1u);
  // SetUp() removed the folder, so its absence shows that no dump was started.
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

// The refresh that chooses a frame neither waits for the GPU nor writes the file: with the queue
// held behind an event, refreshes return at once and nothing is written; once the queue runs, the
// frames are written, each its own picture although the slots were written again meanwhile.
TEST_F(FrameDumpTest, TheRefreshDoesNotWaitForTheDump) {
  cvars::dump_frames.set("1");
  cvars::dump_frames_dir.set(folder_.string());
  Ref<MTL::SharedEvent> gate = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandBuffer* held = queue()->commandBuffer();
  // The event starts at 0 and the buffer waits for 1, so the copies that the refreshes commit
  // after it on this queue cannot run until the gate is signalled.
  held->encodeWait(gate.get(), 1);
  held->commit();
  constexpr uint32_t kFrames = 6;  // more than the mailbox's slots
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    // The frame number goes into red, so each file can be matched to its refresh even after its
    // mailbox slot has been reused.
    Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, std::vector<uint32_t>(4, 0xFF000000u | frame));
    ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  }
  // The limit covers all six refreshes together while the gate is still closed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "no refresh waited";
  EXPECT_FALSE(std::filesystem::exists(folder_ / FrameDumpFileName(1))) << "the copies have not run yet";
  // With the gate closed the frames cannot be finished, so the flush has to run into its 50 ms and
  // say so by returning false.
  EXPECT_FALSE(presenter_->FlushFrameDumps(std::chrono::milliseconds(50)));
  gate->setSignaledValue(1);
  ASSERT_TRUE(presenter_->FlushFrameDumps(kFlushBound));
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    const std::optional<Png> png = ReadPng(folder_ / FrameDumpFileName(frame));
    ASSERT_TRUE(png) << frame;
    EXPECT_EQ(png->rgba[0], frame) << "frame " << frame << "'s own picture";
  }
}

// Frames still waiting for their copies when the presenter goes are written before it is gone.
TEST_F(FrameDumpTest, PendingFramesAreWrittenAtShutdown) {
  cvars::dump_frames.set("1");
  cvars::dump_frames_dir.set(folder_.string());
  Ref<MTL::SharedEvent> gate = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandBuffer* held = queue()->commandBuffer();
  held->encodeWait(gate.get(), 1);
  held->commit();
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  // The gate is opened from another thread because this one is about to be held in reset(), which
  // waits for the frames. The 100 ms let the reset begin while they are still pending.
  std::thread open_gate([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate->setSignaledValue(1);
  });
  presenter_.reset();
  // Joined before the gate goes out of scope, since the thread uses it by reference.
  open_gate.join();
  EXPECT_TRUE(std::filesystem::exists(folder_ / FrameDumpFileName(1)));
  EXPECT_TRUE(std::filesystem::exists(folder_ / FrameDumpFileName(2)));
}

// At most FrameDumpWriter::kMaxPending frames wait; a frame past them is reported, not written,
// and the refresh still succeeds.
TEST_F(FrameDumpTest, FramesPastThePendingBoundAreReported) {
  cvars::dump_frames.set("1");
  cvars::dump_frames_dir.set(folder_.string());
  Ref<MTL::SharedEvent> gate = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandBuffer* held = queue()->commandBuffer();
  held->encodeWait(gate.get(), 1);
  held->commit();
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  // Nothing drains while the gate is closed, so frames 1 to kMaxPending fill the queue and the
  // last two find no room, which gives the two reports counted below.
  const uint32_t frames = uint32_t(FrameDumpWriter::kMaxPending) + 2;
  for (uint32_t frame = 1; frame <= frames; ++frame) EXPECT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  gate->setSignaledValue(1);
  ASSERT_TRUE(presenter_->FlushFrameDumps(kFlushBound));
  EXPECT_EQ(CountLogged("frames are still waiting to be written; not written"), 2u);
  // The bound is inclusive: the frame numbered kMaxPending is still accepted and written once the
  // gate opens.
  EXPECT_TRUE(std::filesystem::exists(folder_ / FrameDumpFileName(FrameDumpWriter::kMaxPending)));
  EXPECT_FALSE(std::filesystem::exists(folder_ / FrameDumpFileName(frames)));
}

}  // namespace
}  // namespace orvix::ui::metal::test
