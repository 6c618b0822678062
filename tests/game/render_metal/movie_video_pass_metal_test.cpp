// The video pass with the movie class's own draw on the Metal plug-in: a movie written by the
// container tool, opened and decoded, bound to a shown level of a scene object, is drawn into its
// texture as one four-vertex strip sampling its Y, Cr and Cb planes with the conversion constants.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/movie_frame.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/movie_object.h"
#include "game/render/movie_playback.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/video_pass.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/command_record.h"
#include "orvix/video/movie_container.h"
#include "orvix/video/video_codec.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/movie_material_set.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/support/game_folder.h"
#include "tools/movie_container/movie_writer.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace reg = orvix::graphics::reg;
namespace video = orvix::video;
using core::GuestRef;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr uint32_t kTextureFetchWords = 6;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kPageBytes = 0x1000;
constexpr uint32_t kShownLevel = 1;
constexpr uint32_t kTiledCodeBit = 0x100;
constexpr uint32_t kTilePitch = 32;
// How far a converted texel may lie from the frame's colour: the planes' rounding and the chroma
// planes' half size.
constexpr int kColourTolerance = 12;

class MovieVideoPassMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(DeviceRecordCreate(), 1u);
    ASSERT_TRUE(WaitForRing());
    folder_ = std::make_unique<orvix::test::GameFolder>();
    core::MovieLocksStaticInit();
    core::MovieCommandTablesStaticInit();
    MovieObjectTableStaticInit();
    MoviePlaybackTablesStaticInit();
    const uint32_t context = core::NewLockedZeroed(sizeof(core::MovieThreadContext));
    ASSERT_NE(context, 0u);
    *core::g_movie_context = context;
    video::BinkSetMemory(TARN_GUEST_ADDRESS(NewLocked), TARN_GUEST_ADDRESS(HeapFreeLocked));
    *g_movie_device = GuestRef<DeviceRecord>(*g_device_record_pointer).device;
    ASSERT_EQ(MovieShadersCreate(), 1u) << "the movie shaders compile from their texts";
  }
  void TearDown() override {
    if (movie_ != 0) core::MovieDestroy(movie_);
    MovieShadersRelease();
    video::BinkSetMemory(0, 0);
    RenderTargetStackRelease();
    *g_device_record_pointer = 0;
    folder_.reset();
    MetalPluginTest::TearDown();
  }

  // A movie of the tool's synthetic frames, opened; with its first frame decoded when asked.
  uint32_t Open(bool decode) {
    folder_->Write("mv/pass.tmv", tools::SyntheticMovie({kWidth, kHeight, 4, 1, 1000}));
    const std::string name = "pass.tmv";
    const uint32_t text = core::NewLocked(uint32_t(name.size() + 1));
    std::memcpy(&GuestRef<char>(text), name.c_str(), name.size() + 1);
    movie_ = core::MovieCreate(text, 0, 0, 0, 0, 0);
    core::HeapFreeLocked(text);
    EXPECT_NE(movie_, 0u);
    if (movie_ != 0 && decode) {
      EXPECT_EQ(MovieUpdate(movie_), 1u);
      EXPECT_EQ(GuestRef<MovieObject>(movie_).frame_ready, 1);
    }
    return movie_;
  }
  // A list node binding movie to level kShownLevel of a scene object of two levels, the second shown.
  static uint32_t BoundNode(uint32_t movie) {
    const uint32_t object = tarn::test::MovieMaterialSet(2, 1, 1u << kShownLevel, 1);
    const uint32_t node = core::NewLockedZeroed(sizeof(core::MovieSlot));
    core::MovieSlot& n = GuestRef<core::MovieSlot>(node);
    n.movie = movie;
    n.scene_object = object;
    n.scene_level = kShownLevel;
    return node;
  }
  // The pass as the frame's video job runs it, under the device lock; what Metal was given.
  std::vector<orvix::metal::CommandBufferRecord> Pass(uint32_t node) {
    orvix::metal::CommandRecorder recorder;
    DeviceLockEnter();
    RenderVideoToTexture(node);
    DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
    return recorder.Take();
  }
  // The draws of strips (the plug-in may draw a clear or a resolve of its own).
  static std::vector<test::PrimitiveDraw> Strips(const std::vector<orvix::metal::CommandBufferRecord>& buffers) {
    std::vector<test::PrimitiveDraw> out;
    for (const test::PrimitiveDraw& d : test::PrimitiveDrawsOf(buffers)) {
      if (d.type == MTL::PrimitiveTypeTriangleStrip) out.push_back(d);
    }
    return out;
  }
  uint32_t TargetBase(uint32_t texture_record) {
    return TextureBase(GuestRef<TextureRecord>(texture_record).texture);
  }
  uint32_t Register(uint32_t index) { return graphics_->register_file()->Read(index); }
  const console::GpuTextureHeader& TargetHeader(uint32_t texture_record) {
    return GuestRef<console::GpuTextureHeader>(GuestRef<TextureRecord>(texture_record).texture);
  }
  uint8_t* TargetBytes(uint32_t texture_record) {
    return &GuestRef<uint8_t>(0xA0000000u | TargetHeader(texture_record).base_address);
  }
  // The texel at (x, y) of the movie's texture as the game reads it, a big-endian word: 0xAARRGGBB
  // (alpha first in memory, as the texture's fetch with its 8-in-32 swap takes it).
  uint32_t TargetTexel(uint32_t texture_record, uint32_t x, uint32_t y) {
    const console::GpuTextureHeader& h = TargetHeader(texture_record);
    const uint32_t pitch = (uint32_t(h.width) + kTilePitch - 1) / kTilePitch * kTilePitch;
    const uint32_t offset = (h.format & kTiledCodeBit) != 0
                                ? orvix::graphics::texture_util::GetTiledOffset2D(x, y, pitch, 2)
                                : (y * pitch + x) * 4;
    return orvix::load_be<uint32_t>(TargetBytes(texture_record) + offset);
  }
  uint32_t TextureBase(uint32_t header) {
    return GuestRef<console::GpuTextureHeader>(header).base_address & kPhysicalMask;
  }
  uint32_t SampledPage(uint32_t sampler) {
    orvix::graphics::xenos::vn_gpu_texture_fetch_t f{};
    f.dword_1.value = Register(reg::kFetchConstantsBase + sampler * kTextureFetchWords + 1);
    return f.dword_1.base_page;
  }
  float PixelConstant(uint32_t c, uint32_t component) {
    const uint32_t bits = Register(reg::kAluConstantsBase + (console::kGpuPixelConstantFirst + c) * 4 + component);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
  std::unique_ptr<orvix::test::GameFolder> folder_;
  uint32_t movie_ = 0;
};

TEST_F(MovieVideoPassMetalTest, ADecodedMovieIsDrawnIntoItsTextureFromItsPlanes) {
  const uint32_t movie = Open(true);
  ASSERT_NE(movie, 0u);
  const MovieObject& m = GuestRef<MovieObject>(movie);
  ASSERT_NE(m.texture, 0u);
  ASSERT_NE(GuestRef<TextureRecord>(m.texture).texture, 0u);

  const std::vector<orvix::metal::CommandBufferRecord> buffers = Pass(BoundNode(movie));
  if (HasFailure()) return;

  EXPECT_EQ(Register(reg::RB_COPY_DEST_BASE), TargetBase(m.texture)) << "resolved into the movie's texture";

  // The texture holds the frame's colours, converted from its planes: compared away from the bar,
  // whose edge the half-size chroma planes blur.
  const std::vector<uint8_t> frame = tools::SyntheticFrame(kWidth, kHeight, 0);
  uint32_t wrong = 0, compared = 0;
  std::string first;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 3; x < kWidth - 1; ++x) {
      const uint32_t texel = TargetTexel(m.texture, x, y);
      const uint8_t* want = &frame[(size_t(y) * kWidth + x) * 4];
      const int got[4] = {int(texel >> 16 & 0xFF), int(texel >> 8 & 0xFF), int(texel & 0xFF), int(texel >> 24)};
      ++compared;
      bool near = got[3] == 0xFF;
      for (int c = 0; c < 3; ++c) near = near && std::abs(got[c] - int(want[c])) <= kColourTolerance;
      if (!near && wrong++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got[0]) + " " +
                std::to_string(got[1]) + " " + std::to_string(got[2]) + " " + std::to_string(got[3]) + " for " +
                std::to_string(want[0]) + " " + std::to_string(want[1]) + " " + std::to_string(want[2]);
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << compared << " texels; the first is " << first;
  const uint32_t bar = TargetTexel(m.texture, 0, kHeight / 2);
  // The bar is one column wide, so its chroma is shared with the column beside it.
  for (uint32_t shift : {0u, 8u, 16u}) EXPECT_GE(bar >> shift & 0xFF, 0xC0u) << std::hex << bar << ": the bar of frame 0 is white";

  const std::vector<test::PrimitiveDraw> strips = Strips(buffers);
  ASSERT_EQ(strips.size(), 1u) << "the frame is one strip";
  EXPECT_EQ(strips[0].count, kMovieQuadVertices);
  EXPECT_FALSE(strips[0].indexed);

  // The quad's vertices where the GPU fetches them: 20 bytes each, spanning the frame.
  const test::StreamFetch fetch = StreamZeroFetch();
  ASSERT_EQ(fetch.size, kMovieQuadVertices * sizeof(MovieQuadVertex));
  const float w = float(kWidth), h = float(kHeight);
  const float expected[kMovieQuadVertices][5] = {
      {0, 0, 0, 0, 0}, {w, 0, 0, 1, 0}, {0, h, 0, 0, 1}, {w, h, 0, 1, 1}};
  const auto* quad = reinterpret_cast<const MovieQuadVertex*>(fetch.bytes);
  for (uint32_t v = 0; v < kMovieQuadVertices; ++v) {
    const float got[5] = {quad[v].x, quad[v].y, quad[v].z, quad[v].u, quad[v].v};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(got[i], expected[v][i]) << "vertex " << v << " field " << i;
  }

  // Samplers 0 to 2 read the current buffer's Y, Cr and Cb planes. The resolve after the draw
  // sends its vertices through sampler 0's fetch words, so that one is read after a draw alone.
  DeviceLockEnter();
  MovieDraw(movie);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());
  const MovieFrameSet& s = GuestRef<MovieFrameSet>(m.frame_set);
  const uint32_t current = s.description.current;
  ASSERT_LT(current, video::kMaxFrameBuffers);
  const uint32_t planes[] = {video::kPlaneY, video::kPlaneCr, video::kPlaneCb};
  for (uint32_t sampler = 0; sampler < 3; ++sampler) {
    const uint32_t header = s.textures[current].headers[planes[sampler]];
    ASSERT_NE(header, 0u);
    EXPECT_EQ(SampledPage(sampler), TextureBase(header) / kPageBytes) << "sampler " << sampler;
    EXPECT_EQ(TextureBase(header), uint32_t(s.description.planes[current][planes[sampler]].buffer) & kPhysicalMask)
        << "the plane the codec decoded into";
  }

  // c0 to c3 are the conversion table, the alpha of c3 one.
  for (uint32_t c = 0; c < 4; ++c) {
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(PixelConstant(c, i), float(g_movie_conversion_table->vectors[c][i])) << "c" << c << "[" << i << "]";
    }
  }
  EXPECT_EQ(PixelConstant(0, 0), 1.0f) << "Y counts whole";
  EXPECT_EQ(PixelConstant(3, 3), 1.0f);
}

TEST_F(MovieVideoPassMetalTest, BeforeItsFirstFrameAMovieOnlyClearsItsTexture) {
  const uint32_t movie = Open(false);
  ASSERT_NE(movie, 0u);
  ASSERT_EQ(GuestRef<MovieObject>(movie).frame_ready, 0);
  const uint32_t texture = GuestRef<MovieObject>(movie).texture;
  std::memset(TargetBytes(texture), 0xCD, TargetHeader(texture).size);
  const std::vector<orvix::metal::CommandBufferRecord> buffers = Pass(BoundNode(movie));
  if (HasFailure()) return;
  EXPECT_TRUE(Strips(buffers).empty());
  EXPECT_EQ(Register(reg::RB_COPY_DEST_BASE), TargetBase(texture)) << "still resolved into its texture";
  uint32_t left = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) left += TargetTexel(texture, x, y) != 0 ? 1 : 0;
  }
  EXPECT_EQ(left, 0u) << "texels not cleared to colour 0";
}

// The GPU runs a frame's draws after the command thread has read them, and the frame's commands keep
// coming meanwhile: here the thread is held once it has read the pass, before it runs out of
// commands (when it hands them to the GPU). A quad of user data sent then, as the effect's sparks
// are, must not be given the room the movie's quad still has to be read from.
TEST_F(MovieVideoPassMetalTest, ADrawSentBeforeTheGpuRanThePassLeavesTheFrameWhole) {
  const uint32_t movie = Open(true);
  ASSERT_NE(movie, 0u);
  const uint32_t texture = GuestRef<MovieObject>(movie).texture;
  ASSERT_NE(texture, 0u);
  const uint32_t node = BoundNode(movie);
  const uint32_t zeros = core::NewLockedZeroed(kMovieQuadVertices * sizeof(MovieQuadVertex));
  ASSERT_NE(zeros, 0u);
  auto* processor = static_cast<orvix::graphics::metal::MetalCommandProcessor*>(graphics_->command_processor());
  // Shared with the command thread's closures, which may outlive a failed test; every wait is bounded.
  auto stage = std::make_shared<std::atomic<int>>(0);
  const auto reached = [](const std::atomic<int>& at, int least) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (at.load() < least && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return at.load() >= least;
  };
  processor->CallInThread([stage, reached] {
    reached(*stage, 1);
    *stage = 2;
  });
  DeviceLockEnter();
  RenderVideoToTexture(node);
  *stage = 1;
  const bool released = reached(*stage, 2);
  // Posted while the thread reads the pass, run before it next looks for commands.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  processor->CallInThread([stage, reached] {
    *stage = 3;
    reached(*stage, 4);
  });
  const bool held = reached(*stage, 3);
  console::GpuDrawUserData(*g_movie_device, kMovieQuadPrimitive, kMovieQuadVertices, zeros, sizeof(MovieQuadVertex));
  *stage = 4;
  DeviceLockLeave();
  ASSERT_TRUE(released && held);
  EXPECT_TRUE(WaitForRing());
  EXPECT_TRUE(WaitForGpuIdle());

  const std::vector<uint8_t> frame = tools::SyntheticFrame(kWidth, kHeight, 0);
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 3; x < kWidth - 1; ++x) {
      const uint32_t texel = TargetTexel(texture, x, y);
      const uint8_t* want = &frame[(size_t(y) * kWidth + x) * 4];
      bool near = texel >> 24 == 0xFF;
      for (int c = 0; c < 3; ++c) {
        near = near && std::abs(int(texel >> (16 - 8 * c) & 0xFF) - int(want[c])) <= kColourTolerance;
      }
      wrong += near ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u) << "texels of the frame not drawn as decoded";
}

}  // namespace
}  // namespace tarn::render
