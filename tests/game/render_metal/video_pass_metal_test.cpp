// The video pass on the Metal plug-in: a movie bound to a shown level is drawn into its own
// texture (the draw of its class runs inside the movie's target, and the resolve leaves its colour
// in the texture's memory); hidden and unbound nodes draw nothing; and the frame's video job skips
// the pass, without waiting, while another guest thread holds the video list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/engine_frame_jobs.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_threads.h"
#include "game/render/device_record.h"
#include "game/render/frame_step_records.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/movie_object.h"
#include "game/render/render_target.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/video_pass.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/graphics.h"
#include "orvix/console/threads.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/graphics_system.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/movie_material_set.h"

namespace tarn::render::test {

constexpr uint32_t kMovieColour = 0xFF20A050;

struct MovieDrawCall {
  uint32_t movie, texture, bound_target;
};
std::vector<MovieDrawCall> g_movie_draws;
std::function<void()> g_video_lock_holder;

// The movie class's draw as the pass calls it: a clear of the bound target to the movie's colour.
void VideoPassTestDraw(uint32_t movie, uint32_t texture) {
  const DeviceRecord& d = core::GuestRef<DeviceRecord>(*g_device_record_pointer);
  g_movie_draws.push_back({movie, texture, d.render_target_count});
  orvix::console::GpuClear(d.device, 0, 0, orvix::console::kGpuClearTarget, kMovieColour, 1.0f, 0, 0);
}
TARN_GUEST_FUNCTION(VideoPassTestDraw);

uint32_t VideoPassTestLockHolder(uint32_t) {
  g_video_lock_holder();
  return 0;
}
TARN_GUEST_FUNCTION(VideoPassTestLockHolder);

namespace {

namespace console = orvix::console;
namespace reg = orvix::graphics::reg;
using core::GuestRef;
using namespace std::chrono_literals;

constexpr uint32_t kColourId = 5;  // 8_8_8_8
constexpr uint32_t kDepthId = 20;
constexpr uint32_t kWidth = 128, kHeight = 64;

class VideoPassMetalTest : public MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    g_movie_draws.clear();
    ASSERT_EQ(DeviceRecordCreate(), 1u);
    ASSERT_TRUE(WaitForRing());
    table_ = core::NewLockedZeroed(sizeof(MovieClassTable));
    GuestRef<MovieClassTable>(table_).slots[kMovieClassSlotDraw] = TARN_GUEST_ADDRESS(VideoPassTestDraw);
    texture_ = TextureRecordCreate(0, 0);
    ASSERT_NE(texture_, 0u);
    TextureRecordSetup(texture_, kWidth, kHeight, kColourId, kDepthId, 0, 0, 0, 0, 0);
    ASSERT_NE(GuestRef<TextureRecord>(texture_).render_target, 0u);
    movie_ = core::NewLockedZeroed(sizeof(MovieObject));
    GuestRef<MovieObject>(movie_).class_table = table_;
    GuestRef<MovieObject>(movie_).texture = texture_;
    // Three levels; only the last is shown.
    object_ = tarn::test::MovieMaterialSet(3, 1, 0b100, 1);
  }
  void TearDown() override {
    g_video_lock_holder = nullptr;
    if (texture_ != 0) {
      GuestRef<TextureRecord>(texture_).ref_count = 1;
      TextureRecordRelease(texture_);
    }
    RenderTargetStackRelease();
    *g_device_record_pointer = 0;
    *g_video_manager = 0;
    MetalPluginTest::TearDown();
  }
  uint32_t Node(uint32_t movie, uint32_t object, uint8_t level) {
    const uint32_t node = core::NewLockedZeroed(sizeof(core::MovieSlot));
    core::MovieSlot& n = GuestRef<core::MovieSlot>(node);
    n.movie = movie;
    n.scene_object = object;
    n.scene_level = level;
    return node;
  }
  const console::GpuTextureHeader& Header() {
    return GuestRef<console::GpuTextureHeader>(GuestRef<TextureRecord>(texture_).texture);
  }
  uint8_t* Bytes() { return &GuestRef<uint8_t>(0xA0000000u | Header().base_address); }
  uint32_t Register(uint32_t index) { return graphics_->register_file()->Read(index); }
  uint32_t TargetCount() { return GuestRef<DeviceRecord>(*g_device_record_pointer).render_target_count; }
  // Texels of the texture that are not the movie's colour (its layout does not matter: all equal),
  // each read as the game reads it: a big-endian word.
  uint32_t WrongTexels() {
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) wrong += orvix::load_be<uint32_t>(Bytes() + 4 * i) != kMovieColour;
    return wrong;
  }

  uint32_t table_ = 0, texture_ = 0, movie_ = 0, object_ = 0;
};

TEST_F(VideoPassMetalTest, AMovieOnAShownLevelIsDrawnIntoItsOwnTexture) {
  std::memset(Bytes(), 0xCD, Header().size);
  const uint32_t screen_targets = TargetCount();
  // Bound to level 5 of three: the last level, the shown one.
  RenderVideoToTexture(Node(movie_, object_, 5));
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  ASSERT_EQ(g_movie_draws.size(), 1u);
  EXPECT_EQ(g_movie_draws[0].movie, movie_);
  EXPECT_EQ(g_movie_draws[0].texture, texture_);
  EXPECT_EQ(g_movie_draws[0].bound_target, screen_targets + 1) << "drawn inside the movie's own target";
  EXPECT_EQ(TargetCount(), screen_targets) << "the target before it is restored";
  EXPECT_EQ(Register(reg::RB_COPY_DEST_BASE), Header().base_address & 0x1FFFFFFFu) << "resolved into its texture";
  EXPECT_EQ(WrongTexels(), 0u);
}

TEST_F(VideoPassMetalTest, NodesThatShowNothingDrawNothing) {
  const uint32_t bare_object = tarn::test::MovieMaterialSet(0, 0, 0, 1);  // no levels
  const uint32_t no_texture = core::NewLockedZeroed(sizeof(MovieObject));
  GuestRef<MovieObject>(no_texture).class_table = table_;
  struct Case {
    const char* name;
    uint32_t node;
  };
  const Case cases[] = {
      {"no movie yet", Node(0, object_, 2)},
      {"no scene object", Node(movie_, 0, 2)},
      {"an object without levels", Node(movie_, bare_object, 0)},
      {"a hidden level", Node(movie_, object_, 1)},
      {"a movie without a texture", Node(no_texture, object_, 2)},
  };
  const uint32_t targets = TargetCount();
  for (const Case& c : cases) {
    RenderVideoToTexture(c.node);
    EXPECT_TRUE(g_movie_draws.empty()) << c.name;
    EXPECT_EQ(TargetCount(), targets) << c.name;
  }
}

TEST_F(VideoPassMetalTest, TheVideoJobSkipsTheFrameWithoutWaitingWhileAnotherThreadHoldsTheList) {
  // The movie list of the movie threads' context, one node long.
  const uint32_t context = core::NewLockedZeroed(sizeof(core::MovieThreadContext));
  GuestRef<core::MovieThreadContext>(context).slots = Node(movie_, object_, 2);
  *core::g_movie_context = context;
  core::MovieLocksStaticInit();
  const uint32_t lock = core::g_movie_list_lock.address();

  std::atomic<int> held{0};
  std::atomic<bool> release{false};
  g_video_lock_holder = [&] {
    console::RtlEnterCriticalSection(lock);
    held = 1;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!release.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    console::RtlLeaveCriticalSection(lock);
    held = 2;
  };
  const uint32_t thread = console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(VideoPassTestLockHolder), 0, 0, 0);
  ASSERT_NE(thread, 0u);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (held.load() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(held.load(), 1);

  app::VideoTextureJob(0);  // returns at once: the holder waits for this thread's word
  EXPECT_TRUE(g_movie_draws.empty()) << "no movie texture is updated in this frame";
  release = true;
  EXPECT_EQ(console::GuestWaitForSingleObject(thread, 10000), console::kWaitObject0);
  EXPECT_EQ(held.load(), 2);

  app::VideoTextureJob(0);
  ASSERT_TRUE(WaitForRing());
  EXPECT_EQ(g_movie_draws.size(), 1u) << "the next frame draws";
  EXPECT_EQ(core::g_movie_list_lock->lock_count, -1) << "the list's lock is given back";
  *core::g_movie_context = 0;
}

}  // namespace
}  // namespace tarn::render::test
