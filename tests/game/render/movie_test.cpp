// Movies over the codec stand-in, with movies written by the container tool: opening (read
// buffer, streaming, end frame, sound routing, names that do not fit), the planes the codec
// decodes into, playback through the update and the commands (play, loop, pause, resume, stop,
// seek, levels), the reading states, the bind command, the information query and the release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/render/device_lock.h"
#include "game/render/movie_frame.h"
#include "game/render/movie_object.h"
#include "game/render/movie_playback.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/video/movie_container.h"
#include "orvix/video/video_codec.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/movie_material_set.h"
#include "tools/movie_container/ffmpeg_writer.h"
#include "tools/movie_container/movie_writer.h"
#include "game/natives/movie_natives.h"
#include "tests/support/native_call.h"

namespace tarn::render {
namespace {

using namespace std::chrono_literals;
namespace video = orvix::video;

constexpr uint32_t kTestThreadId = 0x7100;
constexpr uint32_t kStackSize = 0x40000;
constexpr auto kDeadline = 20s;
// Rates at which no second frame falls due within a test, and at which every frame is due.
constexpr uint32_t kSlowRate = 1;
// One frame in 1000 seconds. The longest wait in a test is 20 seconds, so after the first frame no
// other falls due by the clock.
constexpr uint32_t kSlowRateDenominator = 1000;

// Sets up guest memory, a kernel, a bound guest thread and an empty movie context, then mostly
// plays the playback thread's part itself: a test creates a movie, lists it with Node, runs
// commands with Run and calls MovieUpdate for each pass. The tests that start the real movie
// threads set started_, and from then on shared state has to be read under the list lock.
class MovieTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ASSERT_TRUE(bridge::PlaceGuestGlobals(memory()));
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    ASSERT_TRUE(table_.Initialize(memory(), image));
    tarnbrumo_RegisterFunctions(&table_);
    folder_ = std::make_unique<orvix::test::GameFolder>();
    kernel_ = std::make_unique<orvix::kernel::KernelState>(&memory());
    const uint32_t stack = kernel_->guest_stacks().Allocate(kStackSize);
    ASSERT_NE(stack, 0u);
    thread_ = std::make_unique<orvix::runtime::ThreadState>(memory(), kTestThreadId, stack, kStackSize);
    // The thread state is bound to the host thread running the test, so guest code called from
    // here has a current thread and a stack.
    orvix::runtime::ThreadState::Bind(thread_.get());
    core::MovieLocksStaticInit();
    core::MovieCommandTablesStaticInit();
    DeviceLockStaticInit();
    MovieObjectTableStaticInit();
    MoviePlaybackTablesStaticInit();
    context_ = orvix::console::GuestMalloc(sizeof(core::MovieThreadContext));
    ASSERT_NE(context_, 0u);
    // A zeroed context means an empty list of movie nodes and an empty command queue, since both
    // chains end at address 0.
    orvix::console::GuestMemset(context_, 0, sizeof(core::MovieThreadContext));
    *core::g_movie_context = context_;
    // The codec allocates through the game's heap, by guest address. Its records therefore count
    // in UsedBytes, which the release test depends on.
    video::BinkSetMemory(TARN_GUEST_ADDRESS(NewLocked), TARN_GUEST_ADDRESS(HeapFreeLocked));
  }
  void TearDown() override {
    // The threads are stopped while the context, the kernel and the codec's heap functions are
    // still in place, as they may be using all of them.
    if (started_) {
      EXPECT_TRUE(core::MovieThreadsStop(context_));
    }
    video::BinkSetMemory(0, 0);
    kernel_.reset();
    orvix::runtime::ThreadState::Bind(nullptr);
    folder_.reset();
  }

  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  MovieObject& M(uint32_t movie) { return At<MovieObject>(movie); }
  video::VideoMovie& Codec(uint32_t movie) { return At<video::VideoMovie>(M(movie).codec); }
  MovieFrameSet& Set(uint32_t movie) { return At<MovieFrameSet>(M(movie).frame_set); }

  // A movie of the movie folder; its size in bytes.
  uint64_t Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return std::filesystem::file_size(folder_->Write("mv/" + name, bytes));
  }
  uint64_t WriteSynthetic(const std::string& name, video::MovieInfo info) {
    return Write(name, tools::SyntheticMovie(info));
  }
  uint32_t Text(const std::string& text) {
    // The block belongs to the caller, who frees it once the callee has taken what it needs; the
    // extra byte holds the terminator.
    const uint32_t at = core::NewLocked(uint32_t(text.size() + 1));
    std::memcpy(&At<char>(at), text.c_str(), text.size() + 1);
    return at;
  }
  uint32_t Create(const std::string& name, uint32_t track = 0, int32_t end_frame = 0, uint8_t front_pair = 0,
                  uint8_t preload = 0, uint8_t keep_sound = 0) {
    const uint32_t text = Text(name);
    const uint32_t movie = core::MovieCreate(text, track, uint32_t(end_frame), front_pair, preload, keep_sound);
    // The name is freed as soon as MovieCreate returns, so each test using the movie afterwards
    // also shows that it does not lean on the caller's text.
    core::HeapFreeLocked(text);
    return movie;
  }
  video::VideoRealtime Realtime(uint32_t movie) {
    bridge::GuestStackFrame frame;
    auto stats = frame.Local<video::VideoRealtime>();
    video::BinkGetRealtime(M(movie).codec, stats.address(), 0);
    // The record is copied out, because the stack frame that holds it ends with this method.
    return *stats;
  }
  uint32_t UsedBytes() {
    bridge::GuestStackFrame frame;
    auto summary = frame.Local<core::HeapSummaryRecord>();
    core::HeapSummary(summary.address());
    return summary->used_bytes;
  }
  // A node of the movie list for movie under key.
  uint32_t Node(uint32_t key, uint32_t movie) {
    // Adds the node at the head: its next takes the old head before the head is replaced, or the
    // rest of the list would be lost. No lock is taken, so this is for tests that do not start the
    // movie threads.
    const uint32_t node = core::NewLockedZeroed(sizeof(core::MovieSlot));
    At<core::MovieSlot>(node).key = key;
    At<core::MovieSlot>(node).movie = movie;
    At<core::MovieSlot>(node).next = At<core::MovieThreadContext>(context_).slots;
    At<core::MovieThreadContext>(context_).slots = node;
    return node;
  }
  // Builds a command that the caller owns. Run frees it after use, while a command given to
  // LockedListAppend is left to the movie thread. The key kMovieNoArgument addresses movies
  // without naming one.
  uint32_t Control(uint32_t key, MovieControl operation) {
    const uint32_t c = core::NewLocked(sizeof(core::LockedListNode));
    At<core::LockedListNode>(c) = {{core::g_locked_list_node_table.address(), key, 0}, uint32_t(operation)};
    return c;
  }
  uint32_t Float(uint32_t table, uint32_t key, float value) {
    const uint32_t c = core::NewLocked(sizeof(core::MovieFloatCommand));
    At<core::MovieFloatCommand>(c) = {{table, key, 0}, value};
    return c;
  }
  // Runs the command as the playback thread does, and deletes it.
  uint32_t Run(uint32_t (*run)(uint32_t, uint32_t), uint32_t command) {
    // The command runs at once on the test's own thread, so its effects can be checked on the next
    // line without waiting.
    const uint32_t result = run(command, context_);
    core::HeapFreeLocked(command);
    return result;
  }
  int32_t Volume(uint32_t movie, uint32_t track = 0) {
    // A track that is not open gives −1, which keeps it apart from an open track that is silent at
    // 0.
    const auto state = video::BinkSoundTrackState(M(movie).codec, track);
    return state ? state->volume : -1;
  }

  orvix::runtime::FunctionTable table_;
  std::unique_ptr<orvix::test::GameFolder> folder_;
  std::unique_ptr<orvix::kernel::KernelState> kernel_;
  std::unique_ptr<orvix::runtime::ThreadState> thread_;
  uint32_t context_ = 0;
  bool started_ = false;
};

TEST_F(MovieTest, SmallFilesAreReadWholeAndLargeOnesStreamUnlessPreloaded) {
  // Noise does not shorten: five bytes a pixel.
  const uint64_t small = Write("small.tmv", tools::NoiseMovie({512, 512, 5, 30, 1}));
  const uint64_t large = Write("large.tmv", tools::NoiseMovie({512, 512, 7, 30, 1}));
  // The limit of 0x700000 is 7,340,032 bytes. At five bytes a pixel, five frames of 512 × 512 take
  // 6,553,600 bytes and stay below it, while seven take 9,175,040 and exceed it.
  ASSERT_LT(small, 0x700000u);
  ASSERT_GT(large, 0x700000u);
  struct Case {
    const char* name;
    uint8_t preload;
    // A movie read whole has a read buffer of exactly its file's size; a streaming one gets
    // 0x700000 bytes whatever its size. Preload makes the difference for the large file alone, as
    // the small one is read whole anyway.
    uint64_t read_buffer;
    uint8_t streaming;
  } cases[] = {
      {"small.tmv", 0, small, 0},
      {"small.tmv", 1, small, 0},
      {"large.tmv", 0, 0x700000, 1},
      {"large.tmv", 1, large, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " preload " + std::to_string(c.preload));
    const uint32_t movie = Create(c.name, 0, 0, 0, c.preload);
    ASSERT_NE(movie, 0u);
    EXPECT_EQ(M(movie).opened, 1);
    EXPECT_EQ(M(movie).streaming, c.streaming);
    EXPECT_EQ(Realtime(movie).read_buffer_size, c.read_buffer);
    core::MovieDestroy(movie);
  }
  orvix::test::LogCapture log;
  // One attempt goes through the preload path and one does not. Each has to fail with its own log
  // line, which makes the two counted below.
  EXPECT_EQ(Create("missing.tmv", 0, 0, 0, 1), 0u) << "the lookup's failure is passed on and the open fails";
  EXPECT_EQ(Create("missing.tmv"), 0u);
  EXPECT_EQ(log.Count("cannot be read"), 2u);
}

TEST_F(MovieTest, TheEndFrameIsTheWholeMovieOrAtMostItsFrameCount) {
  WriteSynthetic("thirty.tmv", {8, 4, 30, 30, 1});
  // Zero and negative requests mean the whole movie, 100 is cut to the 30 frames there are, and 10
  // is kept as asked.
  for (const auto& [asked, kept] : {std::pair{0, 30}, std::pair{-3, 30}, std::pair{100, 30}, std::pair{10, 10}}) {
    const uint32_t movie = Create("thirty.tmv", 0, asked);
    ASSERT_NE(movie, 0u);
    EXPECT_EQ(M(movie).end_frame, kept) << asked;
    core::MovieDestroy(movie);
  }
}

TEST_F(MovieTest, TheFrontPairChoosesTheSpeakerOutputs) {
  video::MovieInfo info{8, 4, 3, 30, 1};
  info.sound_tracks = 2;
  WriteSynthetic("sound.tmv", info);
  // Zero routes the track to output 2 alone, and any other value to outputs 0 and 1. Testing 7
  // beside 1 shows that the value is used as a yes or no and not compared with 1.
  for (const uint8_t front_pair : {uint8_t(0), uint8_t(1), uint8_t(7)}) {
    const uint32_t movie = Create("sound.tmv", 1, 0, front_pair);
    ASSERT_NE(movie, 0u);
    EXPECT_EQ(Codec(movie).sound_track_count, 1u) << "only the track asked for is opened";
    EXPECT_FALSE(video::BinkSoundTrackState(M(movie).codec, 0)) << "track 0 was not asked for";
    const auto state = video::BinkSoundTrackState(M(movie).codec, 1);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->bin_count, 6u);
    for (uint32_t output = 0; output < 6; ++output) {
      const bool routed = front_pair == 0 ? output == 2 : output < 2;
      EXPECT_EQ(state->output_volumes[output], routed ? video::kUnitVolume : 0u) << int(front_pair) << " " << output;
    }
    core::MovieDestroy(movie);
  }
}

TEST_F(MovieTest, ANameLongerThanThePathAllowsIsRefused) {
  // The folder prefix has nine characters; with the terminator 246 are left of the 256.
  const std::string fits(242, 'n');
  WriteSynthetic(fits + ".tmv", {8, 4, 2, 30, 1});
  const uint32_t movie = Create(fits + ".tmv");
  ASSERT_NE(movie, 0u) << "246 characters fit";
  core::MovieDestroy(movie);
  // Measured after a first movie has come and gone, so one-time growth of the heap is already
  // included and any difference comes from the refused opens.
  const uint32_t used = UsedBytes();
  orvix::test::LogCapture log;
  EXPECT_EQ(Create(fits + "x.tmv"), 0u);
  EXPECT_EQ(Create(std::string(2000, 'n')), 0u);
  EXPECT_EQ(log.Count("does not fit the movie path"), 2u);
  EXPECT_EQ(UsedBytes(), used) << "the refused movies are released";
}

TEST_F(MovieTest, ThePlanesHoldTheDecodedFrameAtTheirPitches) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
    // The chroma planes of a 37 × 21 frame are 19 × 11, as halves are rounded up. The slow rate
    // keeps a second frame from replacing the one being compared.
    video::MovieInfo info{37, 21, 4, kSlowRate, kSlowRateDenominator};  // odd sizes: rounded-up chroma
    info.alpha = alpha;
    WriteSynthetic("planes.tmv", info);
    const uint32_t movie = Create("planes.tmv");
    ASSERT_NE(movie, 0u);
    const MovieFrameSet& s = Set(movie);
    ASSERT_EQ(s.description.count, 2);
    EXPECT_EQ(s.description.crcb_width, 19u);
    EXPECT_EQ(s.description.crcb_height, 11u);
    for (uint32_t b = 0; b < 2; ++b) {
      for (uint32_t p = 0; p < video::kPlaneCount; ++p) {
        // The A plane has a texture and a size just when the movie carries alpha; the other three
        // planes always have them.
        const bool made = p != video::kPlaneA || alpha;
        EXPECT_EQ(s.textures[b].headers[p] != 0, made) << b << " " << p;
        EXPECT_EQ(s.textures[b].sizes[p] != 0, made) << b << " " << p;
        if (made) {
          EXPECT_EQ(s.textures[b].sizes[p] % kMoviePlaneAlignment, 0u);
        }
      }
    }
    EXPECT_EQ(MovieUpdate(movie), 1u) << "a created movie decodes its first frame";
    EXPECT_EQ(M(movie).frame_ready, 1);
    EXPECT_EQ(M(movie).current_frame, 0) << "not played: its current frame stays";
    // The codec's conversion of the writer's frame, into planes of their own pitches.
    const std::vector<uint8_t> rgba = tools::SyntheticFrame(37, 21, 0, alpha);
    const uint32_t widths[] = {37, 19, 19, 37}, heights[] = {21, 11, 11, 21};
    std::vector<uint8_t> expected[video::kPlaneCount];
    video::PlaneTarget targets[video::kPlaneCount];
    // The expected planes are packed tightly, with a pitch equal to the width, unlike the codec's
    // own, whose rows may be longer.
    for (uint32_t p = 0; p < video::kPlaneCount; ++p) {
      expected[p].assign(size_t(widths[p]) * heights[p], 0);
      targets[p] = {expected[p].data(), widths[p]};
    }
    // Without alpha the fourth target is left empty, so no A plane is written or compared.
    video::RgbaToPlanes(rgba, 37, 21, {targets[0], targets[1], targets[2], alpha ? targets[3] : video::PlaneTarget{}});
    // Of the two buffers, current names the one that holds the frame just decoded; the other need
    // not contain it.
    const uint32_t k = s.description.current;
    for (uint32_t p = 0; p < (alpha ? 4u : 3u); ++p) {
      const video::VideoPlaneRecord& r = s.description.planes[k][p];
      ASSERT_GE(uint32_t(r.pitch), widths[p]);
      for (uint32_t y = 0; y < heights[p]; ++y) {
        // Rows are compared one at a time and up to the plane's width. Bytes between the width and
        // the pitch are padding with no defined content, so comparing the whole block could fail
        // for no reason.
        ASSERT_EQ(std::memcmp(memory().TranslateVirtual(r.buffer + y * r.pitch), &expected[p][y * widths[p]], widths[p]), 0)
            << "plane " << p << " row " << y;
      }
    }
    core::MovieDestroy(movie);
  }
}

// A title's own movie file goes through FFmpeg behind the same codec calls: its frames reach the
// planes (within the 4:2:0 round trip of the lossless writer), and a file FFmpeg refuses is not
// opened.
TEST_F(MovieTest, ATitlesMovieFileDecodesIntoThePlanes) {
  const video::MovieInfo info{16, 8, 3, kSlowRate, kSlowRateDenominator};
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < info.frame_count; ++i) {
    std::vector<uint8_t> rgba(size_t(info.width) * info.height * 4);
    for (size_t p = 0; p < rgba.size(); p += 4) {
      // Each frame has one flat colour: (200, 50, 90), then (140, 120, 90), then (80, 190, 90).
      // They lie much further apart than the tolerance of 4 used below, so decoding the wrong
      // frame would be noticed.
      rgba[p] = uint8_t(200 - 60 * i);
      rgba[p + 1] = uint8_t(50 + 70 * i);
      rgba[p + 2] = 90;
      rgba[p + 3] = 255;
    }
    frames.push_back(std::move(rgba));
  }
  const std::vector<uint8_t> bytes = tools::EncodeNutMovie(info, frames);
  ASSERT_FALSE(bytes.empty());
  Write("title.nut", bytes);
  const uint32_t movie = Create("title.nut");
  ASSERT_NE(movie, 0u);
  EXPECT_EQ(Codec(movie).frames, 3u);
  EXPECT_EQ(Codec(movie).width, 16u);
  EXPECT_EQ(MovieUpdate(movie), 1u);
  // The arrays have the exact sizes of the planes: 16 × 8 for Y and, halved both ways, 8 × 4 for
  // Cr and Cb.
  uint8_t y[16 * 8], cr[8 * 4], cb[8 * 4];
  video::RgbaToPlanes(frames[0], 16, 8, {{y, 16}, {cr, 8}, {cb, 8}, {}});
  const MovieFrameSet& s = Set(movie);
  const video::VideoPlaneRecord* planes = s.description.planes[s.description.current];
  const uint8_t* expected[] = {y, cr, cb};
  const uint32_t widths[] = {16, 8, 8}, heights[] = {8, 4, 4};
  for (uint32_t p = 0; p < 3; ++p) {
    for (uint32_t row = 0; row < heights[p]; ++row) {
      const uint8_t* got = memory().TranslateVirtual(planes[p].buffer + row * planes[p].pitch);
      for (uint32_t x = 0; x < widths[p]; ++x) {
        ASSERT_NEAR(got[x], expected[p][row * widths[p] + x], 4) << "plane " << p << " row " << row << " x " << x;
      }
    }
  }
  core::MovieDestroy(movie);

  // The bytes follow a fixed pattern as long as the valid file, so the refusal comes from the
  // content and is the same on each run.
  std::vector<uint8_t> garbage(bytes.size());
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  Write("garbage.nut", garbage);
  orvix::test::LogCapture log;
  EXPECT_EQ(Create("garbage.nut"), 0u);
  EXPECT_EQ(log.Count("not a movie FFmpeg takes"), 1u);
}

TEST_F(MovieTest, PlayLoopPauseResumeAndStopThroughTheCommands) {
  // Fifty frames at 1000 a second last 50 ms, so the movie can be played to its end in real time
  // within a test.
  video::MovieInfo info{8, 4, 50, 1000, 1};
  info.sound_tracks = 1;
  WriteSynthetic("play.tmv", info);
  const uint32_t movie = Create("play.tmv");
  ASSERT_NE(movie, 0u);
  Node(7, movie);
  EXPECT_EQ(Run(MovieControlCommandRun, Control(7, kMovieControlPlay)), 1u);
  EXPECT_EQ(M(movie).state, kMoviePlaying);
  EXPECT_EQ(M(movie).loop, 0);
  // Once, then until the end: every due frame is decoded, none skipped.
  EXPECT_EQ(MovieUpdate(movie), 1u);
  EXPECT_EQ(M(movie).current_frame, 1);
  // This one deadline covers both waiting loops, the play to the end and the wait for the wrap. It
  // turns a movie that hangs into a failed check instead of a test that does not end.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (MovieUpdate(movie) == 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(M(movie).state, kMovieStopped) << "the end frame stops a movie that does not loop";
  EXPECT_EQ(M(movie).current_frame, 50);
  EXPECT_FLOAT_EQ(M(movie).progress, 1.0f);
  EXPECT_EQ(Volume(movie), 0) << "a stopped movie is silenced every pass";

  EXPECT_EQ(Run(MovieControlCommandRun, Control(7, kMovieControlPlayLooped)), 1u);
  EXPECT_EQ(M(movie).loop, 1);
  bool wrapped = false;
  int32_t last = M(movie).current_frame;
  while (!wrapped && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(MovieUpdate(movie), 1u);
    // A lower frame number than on the last pass means that the codec went back to the start.
    wrapped = M(movie).current_frame < last;
    last = M(movie).current_frame;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(wrapped) << "a looping movie follows the codec back to the start";
  EXPECT_EQ(M(movie).state, kMoviePlaying);

  // The command names no key and still reaches the movie listed under 7.
  EXPECT_EQ(Run(MovieControlCommandRun, Control(core::kMovieNoArgument, kMovieControlPause)), 1u);
  EXPECT_EQ(M(movie).state, kMoviePaused);
  EXPECT_EQ(Codec(movie).paused, 1u);
  const int32_t paused_at = M(movie).current_frame;
  const float progress = M(movie).progress;
  // At 1000 frames a second about twenty would fall due in this time, so an unchanged frame number
  // shows that the pause holds the clock and not that the pass came too early.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(MovieUpdate(movie), 1u);
  EXPECT_EQ(M(movie).current_frame, paused_at) << "paused: no frame is due";
  EXPECT_EQ(M(movie).progress, progress);
  EXPECT_GT(Volume(movie), 0) << "the paused movie's volume is still set";

  EXPECT_EQ(Run(MovieControlCommandRun, Control(7, kMovieControlResume)), 1u);
  EXPECT_EQ(M(movie).state, kMoviePlaying);
  EXPECT_EQ(Codec(movie).paused, 0u);
  std::this_thread::sleep_for(5ms);
  MovieUpdate(movie);
  EXPECT_NE(M(movie).current_frame, paused_at) << "resumed, frames fall due again";

  // A node can be listed before its movie exists. Play leaves such a node alone, whereas stop has
  // to mark it done, or it would wait for a movie nobody wants any more.
  const uint32_t empty = Node(8, 0);
  EXPECT_EQ(Run(MovieControlCommandRun, Control(8, kMovieControlPlay)), 1u) << "no movie yet: nothing happens";
  EXPECT_EQ(At<core::MovieSlot>(empty).done, 0);
  // Set by hand so that the stop can be seen to clear it; the node was created zeroed.
  At<core::MovieSlot>(empty).pending = 1;
  EXPECT_EQ(Run(MovieControlCommandRun, Control(8, kMovieControlStop)), 1u);
  EXPECT_EQ(At<core::MovieSlot>(empty).done, 1) << "a stop marks a node without a movie for removal";
  EXPECT_EQ(At<core::MovieSlot>(empty).pending, 0);
  EXPECT_EQ(Run(MovieControlCommandRun, Control(7, kMovieControlStop)), 1u);
  EXPECT_EQ(M(movie).state, kMovieStopped);
  EXPECT_EQ(MovieUpdate(movie), 0u);
  core::MovieDestroy(movie);
}

// A pass after many frames fell due decodes the latest of them only: the picture is the codec's
// current frame, and of frames that do not decode (each refusal logged) one is tried a pass.
// The movies the codec's decode probe saw, with r12.
std::vector<std::pair<uint32_t, uint32_t>> g_do_frames;

TEST_F(MovieTest, APassDecodesOnlyTheLatestDueFrame) {
  // 200 frames at 1000 a second give 200 ms of playback, so the movie is still running after the
  // 50 ms pause below.
  const video::MovieInfo info{64, 4, 200, 1000, 1};
  const std::vector<uint8_t> good = tools::SyntheticMovie(info);
  std::vector<uint8_t> broken = good;
  // The container holds a header, a table of four-byte little-endian lengths, one for each frame,
  // and then the frames. The first frame starts at the header size plus 4 × 200 = 800 bytes. Each
  // length is read from the intact copy to step to the next frame; the table itself is unchanged,
  // so the file still opens and fails just when a frame is decoded.
  for (uint32_t i = 0, at = video::kMovieHeaderSize + 4 * info.frame_count; i < info.frame_count; ++i) {
    broken[at] = 0;  // a run of no pixels
    const uint8_t* length = &good[video::kMovieHeaderSize + 4 * i];
    at += uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 | uint32_t(length[3]) << 24;
  }
  Write("fast.tmv", good);
  Write("fast-broken.tmv", broken);
  for (const char* name : {"fast.tmv", "fast-broken.tmv"}) {
    SCOPED_TRACE(name);
    const uint32_t movie = Create(name);
    ASSERT_NE(movie, 0u);
    const uint32_t node = Node(7, movie);
    EXPECT_EQ(Run(MovieControlCommandRun, Control(7, kMovieControlPlay)), 1u);
    // The first pass decodes the first frame, the second starts the codec's clock.
    EXPECT_EQ(MovieUpdate(movie), 1u);
    EXPECT_EQ(MovieUpdate(movie), 1u);
    // Taken once the clock runs, so the frames that fall due during the pause are counted from
    // here.
    const int32_t started = M(movie).current_frame;
    std::this_thread::sleep_for(50ms);
    orvix::test::LogCapture log;
    g_do_frames.clear();
    // The probe is set for this single pass and removed straight after, so g_do_frames holds the
    // decodes of one MovieUpdate. The lambda captures nothing and records into the global.
    video::SetDoFrameProbe([](orvix::ppc::Register& r3, orvix::ppc::Register& r12) {
      g_do_frames.push_back({r3.u32, r12.u32});
    });
    EXPECT_EQ(MovieUpdate(movie), 1u);
    video::SetDoFrameProbe(nullptr);
    const std::vector<std::pair<uint32_t, uint32_t>> decodes = {{uint32_t(M(movie).codec), 0u}};
    EXPECT_EQ(g_do_frames, decodes) << "the codec's probe sees the one decode, of this movie";
    // Frame numbers advance past the skipped frames too: one decode moves the movie on by about
    // 50. The bound of 40 leaves some slack.
    EXPECT_GE(M(movie).current_frame, started + 40) << "some 50 frames fell due";
    if (name == std::string("fast-broken.tmv")) {
      EXPECT_EQ(log.Count("does not decode"), 1u) << "the latest due frame only";
    } else {
      EXPECT_EQ(log.Count("does not decode"), 0u);
      // The codec counts frames from 1 and SyntheticFrame counts from 0, hence the step down.
      const uint32_t index = uint32_t(Codec(movie).frame_num) - 1;
      EXPECT_EQ(M(movie).current_frame, int32_t(index + 1));
      std::vector<uint8_t> luma(64 * 4);
      video::RgbaToPlanes(tools::SyntheticFrame(64, 4, index), 64, 4, {{luma.data(), 64}, {}, {}, {}});
      const MovieFrameSet& s = Set(movie);
      const video::VideoPlaneRecord& y = s.description.planes[uint32_t(s.description.current)][video::kPlaneY];
      for (uint32_t row = 0; row < 4; ++row) {
        EXPECT_EQ(std::memcmp(memory().TranslateVirtual(y.buffer + row * y.pitch), &luma[row * 64], 64), 0)
            << "the picture is the current frame's, row " << row;
      }
    }
    // The list is emptied before the node is freed; otherwise the next movie's Node would link to
    // a freed block.
    At<core::MovieThreadContext>(context_).slots = 0u;
    core::HeapFreeLocked(node);
    core::MovieDestroy(movie);
  }
}

// Rates past the container's bounds (one frame an hour to 1,000 a second) are refused when the
// file is read, so the movie does not open.
TEST_F(MovieTest, AMovieAtAnAbsurdRateDoesNotOpen) {
  WriteSynthetic("absurd.tmv", {8, 4, 2, 4294967295u, 1});
  orvix::test::LogCapture log;
  EXPECT_EQ(Create("absurd.tmv"), 0u);
  EXPECT_EQ(log.Count("frame rate out of range"), 1u);
}

TEST_F(MovieTest, SeekingHalfwayThroughThreeHundredAndOneFramesGoesToFrame150) {
  WriteSynthetic("long.tmv", {8, 4, 301, kSlowRate, kSlowRateDenominator});
  const uint32_t movie = Create("long.tmv");
  ASSERT_NE(movie, 0u);
  Node(3, movie);
  Run(MovieControlCommandRun, Control(3, kMovieControlPlay));
  MovieUpdate(movie);
  const uint32_t seek = core::NewLocked(sizeof(MovieSeekCommand));
  // The inner braces fill the command's base with its class table, the movie's key and no next
  // command; the position follows as a fraction of the movie.
  At<MovieSeekCommand>(seek) = {{g_movie_seek_command_table.address(), 3, 0}, 0.5f};
  EXPECT_EQ(Run(MovieSeekCommandRun, seek), 1u);
  EXPECT_EQ(Codec(movie).frame_num, 150u);
  EXPECT_FLOAT_EQ(M(movie).progress, 0.5f);
  // The frame is due at once and decoded; the next one is not.
  EXPECT_EQ(MovieUpdate(movie), 1u);
  // The codec stood on frame 150 after the seek, and the pass that decodes it leaves the movie's
  // own number one further on.
  EXPECT_EQ(M(movie).current_frame, 151);
  core::MovieDestroy(movie);
}

TEST_F(MovieTest, TheVolumeFollowsTheLevelsTheMuteAndTheSoundManager) {
  video::MovieInfo info{8, 4, 3, kSlowRate, kSlowRateDenominator};
  info.sound_tracks = 1;
  WriteSynthetic("level.tmv", info);
  const uint32_t movie = Create("level.tmv");
  ASSERT_NE(movie, 0u);
  Node(1, movie);
  EXPECT_EQ(VolumeFromLevel(0.0f), video::kUnitVolume) << "the full level is unit volume";
  // Levels are in decibels: −6 gives a factor of 10^(−6/20) = 0.501187, about 16423 of 32768. The
  // tolerance of 1 allows for either rounding.
  EXPECT_NEAR(double(VolumeFromLevel(-6.0f)), 0x8000 * 0.501187, 1.0);
  EXPECT_EQ(VolumeFromLevel(-1000.0f), 0u);
  Run(MovieControlCommandRun, Control(1, kMovieControlPlay));
  EXPECT_EQ(Volume(movie), int32_t(video::kUnitVolume));
  Run(MovieLevelCommandRun, Float(core::g_movie_float_command_table.address(), core::kMovieNoArgument, -6.0f));
  EXPECT_FLOAT_EQ(M(movie).level, -6.0f);
  EXPECT_EQ(Volume(movie), int32_t(VolumeFromLevel(-6.0f)));
  // The fade is kept apart from the level, so −6 and −14 add up to −20, a tenth of the unit
  // volume. The level itself stays at −6.
  Run(MovieFadeCommandRun, Float(g_movie_fade_command_table.address(), 1, -14.0f));
  EXPECT_EQ(Volume(movie), int32_t(VolumeFromLevel(-20.0f))) << "the level and the fade add";
  // A pass sets the volume again, so it must arrive at the same sum as the command did.
  MovieUpdate(movie);
  EXPECT_EQ(Volume(movie), int32_t(VolumeFromLevel(-20.0f)));
  // Levels above the full one are held to it, and so is their sum.
  MovieSetLevel(movie, 12.0f);
  EXPECT_FLOAT_EQ(M(movie).level, 0.0f);
  MovieSetFade(movie, 3.0f);
  EXPECT_EQ(Volume(movie), int32_t(video::kUnitVolume));
  M(movie).mute = 1;
  MovieUpdate(movie);
  EXPECT_EQ(Volume(movie), 0) << "muted";
  // The mute is still set; keep_sound overrides it, and the volume returns on the next pass.
  M(movie).keep_sound = 1;
  MovieUpdate(movie);
  EXPECT_EQ(Volume(movie), int32_t(video::kUnitVolume)) << "muted with keep-sound";
  // With a sound manager, play takes its movie level.
  const uint32_t manager = core::NewLockedZeroed(sizeof(sound::SoundManager));
  ASSERT_NE(manager, 0u);
  At<sound::SoundManager>(manager).movie_level = -10.0f;
  *sound::g_sound_manager = manager;
  // Play replaces the level of 0 with the manager's −10. The global is cleared right after the
  // call, before the manager is freed, so nothing can follow it to a freed block.
  MoviePlay(movie, 0);
  *sound::g_sound_manager = 0u;
  EXPECT_FLOAT_EQ(M(movie).level, -10.0f);
  EXPECT_EQ(Volume(movie), int32_t(VolumeFromLevel(-10.0f)));
  core::HeapFreeLocked(manager);
  core::MovieDestroy(movie);
}

TEST_F(MovieTest, TheReadingStatesFollowTheBufferFill) {
  struct Case {
    // Each row gives the state before the step, the buffer's size and fill, then the state after
    // it and the order to the reader. A fill of 24 in 100 is under a quarter, 95 is still reading
    // and 96 ends it. The wide gap between the two limits keeps the reader from switching on and
    // off around one level.
    uint32_t state, size, used, next, control;
  } cases[] = {
      {kMovieReadStopped, 100, 10, kMovieReadWaiting, 0},
      {kMovieReadWaiting, 100, 10, kMovieReadWaiting, 0},
      {kMovieReadGranted, 100, 24, kMovieReading, video::kBackgroundIoResume},
      {kMovieReading, 100, 24, kMovieReading, 0},
      {kMovieReading, 100, 95, kMovieReading, 0},
      {kMovieReading, 100, 96, kMovieReadStopped, video::kBackgroundIoSuspend},
      {kMovieReadGranted, 100, 96, kMovieReadGranted, 0},
      {kMovieReadStopped, 0, 0, kMovieReadWaiting, 0},  // no size: a low buffer, no division
      {kMovieReadGranted, 0xFFFFFFFF, 0xFFFFFFFF, kMovieReadGranted, 0},  // the product needs 64 bits
  };
  for (const Case& c : cases) {
    // The step works on plain numbers and returns the next state with the order for the codec, so
    // the limits can be tried without a movie.
    const MovieReadStep step = MovieReadStepNext(c.state, c.size, c.used);
    EXPECT_EQ(step.read_state, c.next) << c.state << " " << c.used << "/" << c.size;
    EXPECT_EQ(step.control, c.control) << c.state << " " << c.used << "/" << c.size;
  }
}

TEST_F(MovieTest, AStreamingMovieReadsAheadWhileItsStateSaysSo) {
  // Five frames a second: the buffer drains well before the movie's end, however slowly a loaded
  // machine runs the passes, so the grant below still finds it playing.
  const uint64_t size = Write("stream.tmv", tools::NoiseMovie({512, 512, 7, 5, 1}));
  ASSERT_GT(size, 0x700000u);
  const uint32_t movie = Create("stream.tmv");
  ASSERT_NE(movie, 0u);
  ASSERT_EQ(M(movie).streaming, 1);
  Node(2, movie);
  Run(MovieControlCommandRun, Control(2, kMovieControlPlay));
  MovieUpdate(movie);
  EXPECT_EQ(M(movie).read_state, kMovieReadStopped) << "a full buffer";
  EXPECT_EQ(Realtime(movie).background_reading, 0u) << "state 0 suspends the reader";
  // Decoding drains the buffer below a quarter: the movie waits for its turn.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  // A frame takes about 1,310,720 bytes and the buffer starts with 7,340,032. After four frames
  // 2,097,152 are left, still over a quarter (1,835,008); after five 786,432 are left and the
  // state changes. The loop also ends if the movie stops, so a missed change fails the check below
  // at once.
  while (M(movie).read_state == kMovieReadStopped && M(movie).state == kMoviePlaying &&
         std::chrono::steady_clock::now() < deadline) {
    MovieUpdate(movie);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(M(movie).read_state, kMovieReadWaiting);
  // No playback thread runs in this test, so its grant is written by hand; a movie does not move
  // from waiting to granted by its own update.
  M(movie).read_state = kMovieReadGranted;  // the playback thread's grant
  MovieUpdate(movie);
  EXPECT_EQ(M(movie).read_state, kMovieReading);
  EXPECT_EQ(Realtime(movie).background_reading, 1u);
  core::MovieDestroy(movie);
}

TEST_F(MovieTest, TheBindCommandShowsTheMovieInAVisibleLevelsSlot) {
  WriteSynthetic("bind.tmv", {8, 4, 2, 30, 1});
  const uint32_t movie = Create("bind.tmv");
  ASSERT_NE(movie, 0u);
  const uint32_t node = Node(4, movie);
  // A material set of three levels with two slots each; level 1 hidden.
  const uint32_t object = tarn::test::MovieMaterialSet(3, 2, 0b101, 5);
  const auto bind = [&](uint8_t slot, uint8_t level) {
    const uint32_t c = core::NewLocked(sizeof(MovieBindCommand));
    At<MovieBindCommand>(c) = {{g_movie_bind_command_table.address(), 4, 0}, object, slot, level, {}};
    return Run(MovieBindCommandRun, c);
  };
  const auto shown = [&](uint32_t level, uint32_t slot) { return uint32_t(tarn::test::MovieSlotTexture(object, level, slot)); };
  EXPECT_EQ(bind(1, 0), 1u);
  EXPECT_EQ(At<core::MovieSlot>(node).scene_object, object);
  EXPECT_EQ(At<MaterialSet>(object).count, 6u) << "the node holds a reference";
  EXPECT_EQ(shown(0, 1), uint32_t(M(movie).texture));
  // Level 5 is past the three levels, so the texture goes to the last, index 2. The node still
  // keeps the 5 it was asked for, as the next check shows.
  EXPECT_EQ(bind(0, 5), 1u) << "level 5 of 3 is the last";
  EXPECT_EQ(At<core::MovieSlot>(node).scene_level, 5);
  EXPECT_EQ(shown(2, 0), uint32_t(M(movie).texture));
  EXPECT_EQ(At<MaterialSet>(object).count, 6u) << "the same object is not counted twice";
  // The command reports that it is finished even though the hidden level takes no texture; a
  // result of 1 does not mean that something was bound.
  EXPECT_EQ(bind(0, 1), 1u);
  EXPECT_EQ(shown(1, 0), 0u) << "a hidden level is left alone";
  orvix::test::LogCapture log;
  EXPECT_EQ(bind(9, 0), 1u);
  EXPECT_EQ(log.Count("of a level of 2 slots"), 1u) << "a slot past the table is refused";
  EXPECT_EQ(shown(1, 0), 0u);
  const uint32_t none = core::NewLocked(sizeof(MovieBindCommand));
  At<MovieBindCommand>(none) = {{g_movie_bind_command_table.address(), 99, 0}, object, 0, 0, {}};
  EXPECT_EQ(Run(MovieBindCommandRun, none), 1u) << "no node with the key: finished without effect";
  At<core::MovieSlot>(node).scene_object = 0u;
  core::MovieDestroy(movie);
}

TEST_F(MovieTest, TheInfoOfAnOpenAndOfAnUnopenedMovie) {
  WriteSynthetic("info.tmv", {40, 24, 12, 25, 1});
  const uint32_t movie = Create("info.tmv");
  ASSERT_NE(movie, 0u);
  const uint32_t info = core::NewLockedZeroed(sizeof(MovieInfoRecord));
  MovieGetInfo(movie, info);
  const MovieInfoRecord& r = At<MovieInfoRecord>(info);
  EXPECT_EQ(r.width, 40u);
  EXPECT_EQ(r.height, 24u);
  EXPECT_FLOAT_EQ(r.frame_rate, 25.0f);
  EXPECT_FLOAT_EQ(r.length, 12.0f * 25.0f);
  EXPECT_FLOAT_EQ(r.length_again, r.length);
  EXPECT_EQ(r.marker[0], 0xFF);
  EXPECT_EQ(r.word, 0xFFFFu);
  core::MovieDestroy(movie);
  const uint32_t closed = core::NewLockedZeroed(sizeof(MovieObject));
  // The same record is used again, so the zeros show that an unopened movie overwrites the earlier
  // answer instead of leaving 40 × 24 standing.
  MovieGetInfo(closed, info);
  EXPECT_EQ(r.width, 0u);
  EXPECT_FLOAT_EQ(r.frame_rate, kMovieEndProgress);
  EXPECT_FLOAT_EQ(r.length, kMovieEndProgress);
  EXPECT_EQ(r.word, 0u);
}

TEST_F(MovieTest, DestroyingAMovieGivesBackItsHeapBlocksAndPlanes) {
  WriteSynthetic("free.tmv", {64, 48, 3, 30, 1});
  const uint32_t movie0 = Create("free.tmv");  // the first open's one-time growth
  core::MovieDestroy(movie0);
  const uint32_t used = UsedBytes();
  const uint32_t movie = Create("free.tmv");
  ASSERT_NE(movie, 0u);
  MovieUpdate(movie);
  // Read before the movie is destroyed, because the frame set that holds the address is freed with
  // it.
  const uint32_t plane = Set(movie).description.planes[0][video::kPlaneY].buffer;
  core::MovieDestroy(movie);
  EXPECT_EQ(UsedBytes(), used) << "object, name, frame set, codec record and texture record";
  // The physical block is free again: the next movie's first plane may take its place.
  const uint32_t again = Create("free.tmv");
  // The planes are not part of the heap total compared above. Their release is seen by the next
  // movie of the same size receiving the same address.
  ASSERT_NE(again, 0u);
  EXPECT_EQ(uint32_t(Set(again).description.planes[0][video::kPlaneY].buffer), plane);
  core::MovieDestroy(again);
}

TEST_F(MovieTest, AMovieWrittenByTheToolPlaysThroughTheMovieThreadsAndLoops) {
  // Six frames at 300 a second take 20 ms, so the looped movie goes round many times before the
  // deadline.
  video::MovieInfo info{16, 8, 6, 300, 1};
  info.sound_tracks = 1;
  WriteSynthetic("threads.tmv", info);
  const uint32_t name = Text("threads.tmv");
  const uint32_t record = core::NewLocked(sizeof(core::MovieNameRecord));
  At<core::MovieNameRecord>(record) = {name, 0, {}};
  core::MovieThreadsStart(context_);
  started_ = true;
  const uint32_t key = core::MovieOpenRequest(0, record, 0, 0, 0, 0);
  const uint32_t head = context_ + offsetof(core::MovieThreadContext, slots);
  // Polls a condition with the list lock held, since the movie threads change the list and its
  // movies at any time. The lock is left before the sleep; holding it would keep those threads
  // from making the progress being waited for.
  const auto under_lock = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      orvix::console::RtlEnterCriticalSection(core::g_movie_list_lock.address());
      const bool finished = done();
      orvix::console::RtlLeaveCriticalSection(core::g_movie_list_lock.address());
      if (finished) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  uint32_t movie = 0;
  ASSERT_TRUE(under_lock([&] {
    const uint32_t node = core::ListFindByKey(head, key);
    // The node is listed before its movie is opened, so finding the node is not enough and the
    // wait goes on until it has a movie.
    movie = node != 0 ? uint32_t(At<core::MovieSlot>(node).movie) : 0u;
    return movie != 0;
  }));
  core::LockedListAppend(context_, Control(key, kMovieControlPlayLooped));
  int32_t highest = 0;
  ASSERT_TRUE(under_lock([&] {
    // The highest number seen has to be 6 and the present one lower, which can be true just after
    // the movie reached its last frame and started over.
    highest = std::max<int32_t>(highest, M(movie).current_frame);
    return highest == 6 && M(movie).current_frame < 6;
  })) << "it played to its last frame and went round";
  core::LockedListAppend(context_, Control(key, kMovieControlStop));
  EXPECT_TRUE(under_lock([&] { return core::ListFindByKey(head, key) == 0; })) << "stopped, its node goes";
}

// Script natives: requests queued through the VM's native call run in the order queued on the
// movie thread; ids without a movie (128 among them) are carried out as nothing and queried as
// nothing found.
TEST_F(MovieTest, ScriptRequestsRunInTheirOrderOnTheMovieThread) {
  using test::CallNative;
  using namespace natives;
  WriteSynthetic("script.tmv", {8, 4, 301, kSlowRate, kSlowRateDenominator});
  const uint32_t name = Text("script.tmv");
  const uint32_t id = CallNative(TARN_GUEST_ADDRESS(NativeMovieOpen), {name, 0u, 0u, 0u});
  // The text is freed before the threads that open the movie are started, so the request must
  // carry its own copy of the name.
  core::HeapFreeLocked(name);
  ASSERT_NE(id, 0xFFFFFFFFu);
  // No thread runs yet, so the request is certain to be waiting: the id is active, but nothing is
  // open and there is no frame to report.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieIsActive), {id}), 1u) << "listed before the open";
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieIsOpen), {id}), 0u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieGetFrame), {id}), 0xFFFFFFFFu);
  core::MovieThreadsStart(context_);
  started_ = true;
  // Unlike a wait that holds the list lock throughout, this one calls its condition without it. A
  // condition that reads the movie directly has to take the lock itself.
  const auto eventually = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  ASSERT_TRUE(eventually([&] { return CallNative(TARN_GUEST_ADDRESS(NativeMovieIsOpen), {id}) == 1; }));
  const uint32_t head = context_ + offsetof(core::MovieThreadContext, slots);
  const auto movie_of = [&] {
    orvix::console::RtlEnterCriticalSection(core::g_movie_list_lock.address());
    const uint32_t node = core::ListFindByKey(head, id);
    const uint32_t movie = node != 0 ? uint32_t(At<core::MovieSlot>(node).movie) : 0u;
    orvix::console::RtlLeaveCriticalSection(core::g_movie_list_lock.address());
    return movie;
  };
  const uint32_t movie = movie_of();
  ASSERT_NE(movie, 0u);

  // Play, pause, seek, level: carried out in that order, a pause before the play would leave it playing.
  for (uint32_t other : {128u, id + 1}) CallNative(TARN_GUEST_ADDRESS(NativeMoviePlay), {other, 1u});
  CallNative(TARN_GUEST_ADDRESS(NativeMoviePlay), {id, 0u});
  CallNative(TARN_GUEST_ADDRESS(NativeMoviePause), {id});
  CallNative(TARN_GUEST_ADDRESS(NativeMovieSeek), {id, 0.5f});
  CallNative(TARN_GUEST_ADDRESS(NativeMovieSetLevel), {id, -6.0f});
  // The level is the last request queued, and requests run in order. Once it shows, the play,
  // pause and seek before it are done, so the checks below need no waiting.
  ASSERT_TRUE(eventually([&] {
    return std::bit_cast<float>(CallNative(TARN_GUEST_ADDRESS(NativeMovieGetLevel), {id}, true)) == -6.0f;
  }));
  EXPECT_EQ(M(movie).state, kMoviePaused);
  EXPECT_EQ(M(movie).loop, 0);
  // Half of the 301 frames is frame 150 here too. The movie is paused, so the codec stays there
  // while it is read.
  EXPECT_EQ(Codec(movie).frame_num, 150u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieIsActive), {id}), 1u) << "paused";
  EXPECT_NE(CallNative(TARN_GUEST_ADDRESS(NativeMovieGetFrame), {id}), 0xFFFFFFFFu);
  for (uint32_t other : {128u, id + 1}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieIsActive), {other}), 0u);
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieIsOpen), {other}), 0u);
    EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieGetFrame), {other}), 0xFFFFFFFFu);
    EXPECT_EQ(std::bit_cast<float>(CallNative(TARN_GUEST_ADDRESS(NativeMovieGetLevel), {other}, true)),
              natives::kMovieNoLevel);
  }
  const uint32_t info = core::NewLockedZeroed(sizeof(MovieInfoRecord));
  CallNative(TARN_GUEST_ADDRESS(NativeMovieGetInfo), {id, info});
  EXPECT_EQ(uint32_t(At<MovieInfoRecord>(info).width), 8u);
  // Neither a null block nor an address at the very top of memory may be written to; the test
  // passes if both calls return.
  CallNative(TARN_GUEST_ADDRESS(NativeMovieGetInfo), {id, 0u});  // no block: nothing written
  CallNative(TARN_GUEST_ADDRESS(NativeMovieGetInfo), {id, 0xFFFFFFF0u});
  core::HeapFreeLocked(info);

  CallNative(TARN_GUEST_ADDRESS(NativeMovieResume), {id});
  // Read under the movie list lock, under which the thread carries requests out.
  const auto playing = [&] {
    orvix::console::RtlEnterCriticalSection(core::g_movie_list_lock.address());
    const bool p = uint32_t(M(movie).state) == uint32_t(kMoviePlaying);
    orvix::console::RtlLeaveCriticalSection(core::g_movie_list_lock.address());
    return p;
  };
  EXPECT_TRUE(eventually(playing)) << "resumed";

  CallNative(TARN_GUEST_ADDRESS(NativeMovieStop), {0xFFFFFFFFu});  // every movie
  EXPECT_TRUE(eventually([&] { return CallNative(TARN_GUEST_ADDRESS(NativeMovieIsActive), {id}) == 0; }))
      << "stopped, its entry goes";
}

TEST_F(MovieTest, ScriptRequestsAreQueuedWholeAndNothingWithoutTheMovieSystem) {
  using test::CallNative;
  using namespace natives;
  auto& c = At<core::MovieThreadContext>(context_);
  const uint32_t scene_object = tarn::test::MovieMaterialSet(1, 1, 1, 1);
  // No thread is started in this test, so the requests stay queued and can be inspected. This one
  // names an address that holds no scene object and must not be queued, which leaves five of the
  // six calls.
  CallNative(TARN_GUEST_ADDRESS(NativeMovieBind), {5u, 0xFFFFFFF0u, 0u, 0u});  // no node there: nothing
  // The slot and level are kept as single bytes: 0x102 becomes 2 and 0x203 becomes 3.
  CallNative(TARN_GUEST_ADDRESS(NativeMovieBind), {5u, scene_object, 0x102u, 0x203u});
  CallNative(TARN_GUEST_ADDRESS(NativeMovieStop), {5u});
  CallNative(TARN_GUEST_ADDRESS(NativeMovieStop), {0xFFFFFFFFu});
  CallNative(TARN_GUEST_ADDRESS(NativeMovieSetLevel2), {5u, -3.0f});
  CallNative(TARN_GUEST_ADDRESS(NativeMovieStopOne), {0xFFFFFFFFu});  // one id, whatever it is
  std::vector<uint32_t> queued;
  for (uint32_t r = c.commands; r != 0; r = At<core::MovieCommand>(r).next) queued.push_back(r);
  ASSERT_EQ(queued.size(), 5u);
  const MovieBindCommand& bind = At<MovieBindCommand>(queued[0]);
  EXPECT_EQ(uint32_t(bind.base.class_table), g_movie_bind_command_table.address());
  EXPECT_EQ(uint32_t(bind.base.argument), 5u);
  EXPECT_EQ(uint32_t(bind.scene_object), scene_object);
  EXPECT_EQ(bind.material_slot, 2);
  EXPECT_EQ(bind.scene_level, 3);
  EXPECT_EQ(uint32_t(At<core::LockedListNode>(queued[1]).kind), uint32_t(kMovieControlStop));
  // NativeMovieStop turns the id 0xFFFFFFFF into the key for all movies, while NativeMovieStopOne
  // further down passes the same number on as an ordinary id.
  EXPECT_EQ(uint32_t(At<core::LockedListNode>(queued[2]).base.argument), kMovieKeyAll);
  EXPECT_EQ(uint32_t(At<core::MovieFloatCommand>(queued[3]).base.class_table), g_movie_fade_command_table.address());
  EXPECT_EQ(float(At<core::MovieFloatCommand>(queued[3]).value), -3.0f);
  EXPECT_EQ(uint32_t(At<core::LockedListNode>(queued[4]).kind), uint32_t(kMovieControlStop));
  EXPECT_EQ(uint32_t(At<core::LockedListNode>(queued[4]).base.argument), 0xFFFFFFFFu) << "not every movie";
  // A name that is no readable text opens nothing, but the entry and its request are made.
  const uint32_t id = CallNative(TARN_GUEST_ADDRESS(NativeMovieOpen), {0xFFFFF000u, 0u, 0u, 7u});
  // The open request was appended after the five collected above, so it is reached through the
  // last one's next. Its name is 0, and the preload argument of 7 is stored as 1.
  EXPECT_EQ(uint32_t(At<core::MovieOpenCommand>(At<core::MovieCommand>(queued[4]).next).name), 0u);
  EXPECT_EQ(At<core::MovieOpenCommand>(At<core::MovieCommand>(queued[4]).next).preload, 1);
  // The queued requests are released while the context can still be reached, before the global is
  // set to 0 below.
  core::MovieThreadsClear(context_);
  core::HeapFreeLocked(scene_object);

  *core::g_movie_context = 0;
  // With no context an open returns 0xFFFFFFFF and the queries report nothing, even for the id
  // handed out above. The level query has a value of its own for this case, different in name from
  // the one for an unknown id.
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieOpen), {0u, 0u, 0u, 0u}), 0xFFFFFFFFu);
  CallNative(TARN_GUEST_ADDRESS(NativeMoviePlay), {id, 1u});
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieIsActive), {id}), 0u);
  EXPECT_EQ(CallNative(TARN_GUEST_ADDRESS(NativeMovieGetFrame), {id}), 0xFFFFFFFFu);
  EXPECT_EQ(std::bit_cast<float>(CallNative(TARN_GUEST_ADDRESS(NativeMovieGetLevel), {id}, true)),
            natives::kMovieNoSystemLevel);
  *core::g_movie_context = context_;
}

}  // namespace
}  // namespace tarn::render
