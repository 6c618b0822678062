// Paint and present: a guest front buffer with a known picture, refreshed and painted, reaches the
// window's drawable as a PNG with the letterbox, the scaling and the console's gamma; and what a
// paint encodes and when it does not present.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "orvix/metal/command_record.h"
#include "orvix/metal/inspect.h"
#include "orvix/ui/metal/presenter_shaders.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::CommandBufferRecord;
using orvix::metal::CommandRecorder;
using orvix::metal::EncoderRecord;
namespace call = orvix::metal::call;

// The guest picture is two to one, and the rectangles expected below follow from that ratio.
constexpr uint32_t kGuestWidth = 8;
constexpr uint32_t kGuestHeight = 4;
constexpr Rgba8 kBlack{0, 0, 0, 255};

// Rows are stored top to bottom without padding. at() checks no bounds, so callers compare sizes
// first or stay inside the known window.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgba8> pixels;
  Rgba8 at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Records the UI drawers' calls and what their context gives them.
class RecordingDrawer final : public UIDrawer {
 public:
  // The cast yields null for a context of another type, which leaves has_encoder false. Sizes
  // describe the latest call only, while calls adds up.
  void Draw(UIDrawContext& context) override {
    ++calls;
    const auto* metal = dynamic_cast<MetalUIDrawContext*>(&context);
    has_encoder = metal && metal->render_encoder() && metal->command_buffer();
    width = context.render_target_width();
    height = context.render_target_height();
  }
  int calls = 0;
  bool has_encoder = false;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The guest's front buffer: every texel different.
std::vector<uint32_t> GuestPicture() {
  std::vector<uint32_t> texels;
  for (uint32_t y = 0; y < kGuestHeight; ++y) {
    for (uint32_t x = 0; x < kGuestWidth; ++x) {
      // No channel leaves the byte range: red peaks at 240, green at 224 and blue bottoms at 31.
      // Texel (1, 2) is r 48, g 160, b 223, packed as 0xFFDFA030 with red in the lowest byte, as
      // RGBA8 is laid out on a little-endian machine.
      const uint32_t r = 32 * x + 16, g = 64 * y + 32, b = 255 - 32 * x;
      texels.push_back(0xFF000000u | b << 16 | g << 8 | r);
    }
  }
  return texels;
}

// Red 1023 - v, green v, blue v / 2 for the 10-bit v nearest to i / 255.
GammaRamps ConsoleGamma() {
  GammaRamps ramps = GammaRamps::Identity();
  for (uint32_t i = 0; i < 256; ++i) {
    // Adding 127 before the division rounds to nearest. For i = 128 this gives 131071 / 255 = 514,
    // so the entry is red 509, green 514, blue 257. The three curves differ, so a swapped channel
    // or a skipped ramp changes the picture.
    const uint32_t v = (i * 1023 + 127) / 255;
    ramps.table[i] = GammaRamps::TableEntry(1023 - v, v, v / 2);
  }
  return ramps;
}

// A case usually refreshes the guest output, connects a window of some size and then paints. SetUp
// connects no surface, so a case that forgets Connect has nothing to paint into.
class MetalPaintTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    presenter_ = NewPresenter();
    front_ = TextureWith(MTL::PixelFormatRGBA8Unorm, kGuestWidth, kGuestHeight, GuestPicture());
  }
  void TearDown() override {
    // Disconnects while the view still exists: members are destroyed in reverse order, so view_
    // goes before presenter_.
    if (presenter_) presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
    PresenterTest::TearDown();
  }

  void Connect(uint32_t width, uint32_t height) {
    // The old view must be disconnected first, because assigning view_ destroys it while the
    // presenter could still be using it.
    presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
    view_ = std::make_unique<TestViewSurface>(width, height);
    presenter_->SetSurfaceFromUIThread(view_.get(), width, height);
    // A failed ASSERT leaves only this helper, not the case that called it.
    ASSERT_TRUE(presenter_->is_surface_connected());
  }

  // Paints once and reads back the PNG that the drawable became.
  Picture PaintToPng() {
    // The process id keeps parallel test processes apart, and the serial keeps the paints of one
    // process apart.
    static std::atomic<int> serial{0};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("metal_presenter_paint_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".png");
    std::atomic<bool> written{false};
    // The sink captures locals by reference. The queue is therefore finished before written is
    // read, and the sink is removed before this function returns.
    orvix::metal::SetDrawableSink(presenter_->metal_layer(), [&](MTL::Texture* texture) {
      written = orvix::metal::WriteTexturePng(texture, path);
    });
    EXPECT_TRUE(presenter_->PaintFromUIThread());
    FinishQueue();
    orvix::metal::SetDrawableSink(presenter_->metal_layer(), nullptr);
    Picture picture;
    if (!written) {
      // ASSERT macros need a void function, so a failure is recorded by hand and an empty picture
      // returned. Its size of 0 by 0 then fails the caller's size check too.
      ADD_FAILURE() << "nothing was presented";
      return picture;
    }
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, which the 4 * i indexing below relies on.
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    // Removed before the decoding result is looked at, so an unreadable file does not stay behind
    // either.
    std::filesystem::remove(path);
    if (!pixels) {
      ADD_FAILURE() << "unreadable PNG";
      return picture;
    }
    picture.width = uint32_t(width);
    picture.height = uint32_t(height);
    for (int i = 0; i < width * height; ++i) {
      picture.pixels.push_back(Rgba8{pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]});
    }
    stbi_image_free(pixels);
    return picture;
  }

  // What the paint shaders make of the newest guest output in the rectangle, black elsewhere.
  Picture Expected(uint32_t width, uint32_t height, int32_t x0, int32_t y0, uint32_t rect_width, uint32_t rect_height,
                   bool dither) {
    // Repeats the paint on the CPU, pixel by pixel, with the same constants helper that the
    // encoding test compares against. The rectangle is passed in by the case rather than computed
    // here, so a wrong letterbox cannot cancel itself out.
    MTL::SamplerDescriptor* sampler = MTL::SamplerDescriptor::alloc()->init();
    sampler->setMinFilter(MTL::SamplerMinMagFilterLinear);
    sampler->setMagFilter(MTL::SamplerMinMagFilterLinear);
    // Reads the texture of the newest mailbox, so the refresh under test must have happened before
    // this call.
    const TexelImage source =
        orvix::metal::TextureImage(presenter_->guest_output_texture(uint32_t(presenter_->last_refreshed_mailbox())));
    const GuestOutputPaintConstants constants =
        MakeGuestOutputPaintConstants(width, height, x0, y0, rect_width, rect_height);
    Picture picture{width, height, {}};
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // The rectangle is half open: with x0 = 4 and a width of 8, columns 4 to 11 are inside and
        // 12 is already bar. The casts keep the comparisons signed, as the origin is.
        const bool inside = int32_t(x) >= x0 && int32_t(x) < x0 + int32_t(rect_width) && int32_t(y) >= y0 &&
                            int32_t(y) < y0 + int32_t(rect_height);
        if (!inside) {
          picture.pixels.push_back(kBlack);
          continue;
        }
        const Float4 c = GuestOutputBilinearColor(source, *sampler, constants.fragment, x, y, dither);
        // Clamps before scaling, so the cast cannot overflow. In the default rounding mode ties go
        // to the even number: 0.5 becomes 127.5 and then 128.
        auto byte = [](float v) { return uint8_t(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        picture.pixels.push_back(Rgba8{byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])});
      }
    }
    sampler->release();
    return picture;
  }

  static void ExpectSamePicture(const Picture& actual, const Picture& expected) {
    // Both sizes are asserted before the loop, since at() would otherwise read past the smaller
    // picture.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (uint32_t y = 0; y < expected.height; ++y) {
      for (uint32_t x = 0; x < expected.width; ++x) {
        EXPECT_EQ(actual.at(x, y), expected.at(x, y)) << "pixel " << x << ", " << y;
      }
    }
  }

  std::unique_ptr<PresenterUnderTest> presenter_;
  std::unique_ptr<TestViewSurface> view_;
  Ref<MTL::Texture> front_;
};

TEST_F(MetalPaintTest, TheGuestOutputIsLetterboxedAndScaledIntoTheWindowThroughTheGamma) {
  struct Case {
    const char* name;
    uint32_t width, height;
    int32_t x, y;
    uint32_t rect_width, rect_height;
  };
  // Where the division leaves a remainder, the numbers show the rounding. At 12 by 9 the picture
  // is 12 by 6 and the three spare rows split into one above and two below. At 5 by 11 the height
  // of 2.5 becomes 3, and the eight spare rows split evenly.
  const Case cases[] = {
      {"exact", 8, 4, 0, 0, 8, 4},   {"pillarbox", 16, 4, 4, 0, 8, 4},       {"letterbox", 8, 8, 0, 2, 8, 4},
      {"twice", 16, 8, 0, 0, 16, 8}, {"one and a half", 12, 9, 0, 1, 12, 6}, {"narrow and tall", 5, 11, 0, 4, 5, 3},
  };
  // The ramp must be in place before the refresh. Expected() starts from the guest output and
  // applies no gamma of its own, so the output texture has to contain it already.
  ASSERT_TRUE(ConsoleGamma().UploadTo(*presenter_));
  ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
  // One refresh serves all windows: reconnecting at another size must leave the guest output
  // usable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(c.width, c.height);
    const Picture picture = PaintToPng();
    ExpectSamePicture(picture, Expected(c.width, c.height, c.x, c.y, c.rect_width, c.rect_height, false));
  }
}

// The clear is written only where bars will show it: a guest output that fills the window (the
// case above shows every pixel painted) leaves the target's old contents to the paint.
TEST_F(MetalPaintTest, OnlyAPaintThatLeavesBarsClearsTheTarget) {
  struct Case {
    uint32_t width, height;
    MTL::LoadAction load;
  };
  // The first two windows share the guest's ratio and are filled completely. The 16 by 4 window
  // leaves four columns on each side, and the 8 by 8 window leaves two rows above and below.
  const Case cases[] = {{kGuestWidth, kGuestHeight, MTL::LoadActionDontCare},
                        {2 * kGuestWidth, 2 * kGuestHeight, MTL::LoadActionDontCare},
                        {2 * kGuestWidth, kGuestHeight, MTL::LoadActionClear},
                        {kGuestWidth, 2 * kGuestHeight, MTL::LoadActionClear}};
  cvars::metal_presenter_debug_markers.set(true);
  // The order matters: the pass with an output comes first, and the restart at the end of the loop
  // body drops that output for the second pass.
  for (const bool with_output : {true, false}) {
    if (with_output) {
      ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " output " << with_output);
      Connect(c.width, c.height);
      CommandRecorder recorder;
      ASSERT_TRUE(presenter_->PaintFromUIThread());
      FinishQueue();
      const std::vector<CommandBufferRecord> records = recorder.Take();
      const auto paint = std::find_if(records.begin(), records.end(),
                                      [](const CommandBufferRecord& r) { return r.label == "VantriPresenter"; });
      ASSERT_NE(paint, records.end());
      ASSERT_EQ(paint->Encoders().size(), 1u);
      const MTL::RenderPassColorAttachmentDescriptor* color =
          paint->Encoders()[0]->render_pass->colorAttachments()->object(0);
      // Without a guest output the whole window is uncovered, so even the sizes that would be
      // filled need the clear.
      EXPECT_EQ(color->loadAction(), with_output ? c.load : MTL::LoadActionClear);
    }
    // A restart is how this case gets back to a presenter that has no guest output.
    presenter_->Shutdown();
    ASSERT_TRUE(presenter_->Initialize());
  }
}

TEST_F(MetalPaintTest, AtOneToOneEachPixelIsTheFrontBufferTexelThroughTheRamp) {
  ASSERT_TRUE(ConsoleGamma().UploadTo(*presenter_));
  ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
  Connect(16, 4);
  const Picture picture = PaintToPng();
  ASSERT_EQ(picture.width, 16u);
  // Works from the raw front buffer and the ramp formula instead of Expected(), so an error in the
  // guest output texture itself is caught here.
  const std::vector<uint32_t> front = GuestPicture();
  auto ten_bit = [](uint32_t byte) { return (byte * 1023 + 127) / 255; };
  auto eight_bit = [](uint32_t ten) { return uint8_t(std::nearbyint(float(ten) / 1023.0f * 255.0f)); };
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      // The 8 texel wide picture sits in columns 4 to 11 of the 16 pixel window, hence the shift
      // by 4 when the texel is looked up.
      if (x < 4 || x >= 12) {
        EXPECT_EQ(picture.at(x, y), kBlack) << x << ", " << y;
        continue;
      }
      const uint32_t texel = front[y * kGuestWidth + (x - 4)];
      const uint32_t r = texel & 0xFF, g = (texel >> 8) & 0xFF, b = (texel >> 16) & 0xFF;
      // For texel (0, 0), r 16, g 32, b 255 become 64, 128 and 1023 in ten bits. The ramp turns
      // them into 959, 128 and 511, and rounding to eight bits gives 239, 32 and 127.
      EXPECT_EQ(picture.at(x, y),
                (Rgba8{eight_bit(1023 - ten_bit(r)), eight_bit(ten_bit(g)), eight_bit(ten_bit(b) / 2), 255}))
          << x << ", " << y;
    }
  }
}

TEST_F(MetalPaintTest, APictureFinerThanEightBitsIsDithered) {
  // Ten-bit values between eight-bit steps, where the noise decides the rounding.
  std::vector<uint32_t> texels;
  for (uint32_t i = 0; i < kGuestWidth * kGuestHeight; ++i) {
    // An eight-bit step is about 4.01 ten-bit steps. The first value, 2, is 0.4985 of an eight-bit
    // step, so a little noise tips it either way. The mask wraps the sequence: i = 28 gives 1010
    // and i = 29 gives 22.
    const uint32_t v = (i * 36 + 2) & 0x3FF;
    // Alpha takes the top two bits and is full, followed by blue, green and red down to the lowest
    // bits.
    texels.push_back(3u << 30 | (1023 - v) << 20 | v << 10 | v);
  }
  Ref<MTL::Texture> ten_bit = TextureWith(MTL::PixelFormatRGB10A2Unorm, kGuestWidth, kGuestHeight, texels);
  // The flag is what separates this refresh from the others: with it false the paint is expected
  // to match the dithered model.
  ASSERT_TRUE(RefreshFrom(*presenter_, ten_bit.get(), kGuestWidth, kGuestHeight, /*is_8bpc=*/false));
  Connect(16, 8);
  const Picture picture = PaintToPng();
  const Picture dithered = Expected(16, 8, 0, 0, 16, 8, true);
  ExpectSamePicture(picture, dithered);
  // Without this check the comparison above would also pass for a source on which dithering
  // changes nothing.
  EXPECT_NE(dithered.pixels, Expected(16, 8, 0, 0, 16, 8, false).pixels) << "the noise shows";
}

TEST_F(MetalPaintTest, WithoutAGuestOutputTheWindowIsBlackWithTheUiOnTop) {
  RecordingDrawer drawer;
  Connect(6, 3);
  // The drawer is a local while the presenter belongs to the fixture, so it has to be unregistered
  // before the case ends.
  presenter_->AddUIDrawerFromUIThread(&drawer, 0);
  const Picture picture = PaintToPng();
  // The 6 by 3 window has 18 pixels. The drawer draws nothing itself, so the black of the clear
  // must reach every one.
  EXPECT_EQ(picture.pixels, std::vector<Rgba8>(18, kBlack));
  EXPECT_EQ(drawer.calls, 1);
  EXPECT_TRUE(drawer.has_encoder);
  EXPECT_EQ(drawer.width, 6u);
  EXPECT_EQ(drawer.height, 3u);
  presenter_->RemoveUIDrawerFromUIThread(&drawer);
}

TEST_F(MetalPaintTest, AGuestOutputWithoutAPaintStepLeavesOnlyTheClear) {
  // No screen size: the base has nothing to scale to.
  ASSERT_TRUE(presenter_->RefreshGuestOutput(kGuestWidth, kGuestHeight, 0, 0,
                                             [](Presenter::GuestOutputRefreshContext&) { return true; }));
  Connect(8, 4);
  // The refresh succeeded, so a guest output exists, yet all 32 pixels must still show the clear
  // and nothing sampled from it.
  EXPECT_EQ(PaintToPng().pixels, std::vector<Rgba8>(32, kBlack));
}

TEST_F(MetalPaintTest, ThePaintEncodesTheQuadWithItsBlocksAndMarkers) {
  cvars::metal_presenter_debug_markers.set(true);
  RecordingDrawer drawer;
  ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
  Connect(16, 4);
  presenter_->AddUIDrawerFromUIThread(&drawer, 0);
  // Created after the refresh and the connection, so that recording starts right before the paint.
  CommandRecorder recorder;
  ASSERT_TRUE(presenter_->PaintFromUIThread());
  FinishQueue();
  presenter_->RemoveUIDrawerFromUIThread(&drawer);
  // Points into records, which must stay alive and unchanged for the rest of the case.
  const CommandBufferRecord* paint = nullptr;
  const std::vector<CommandBufferRecord> records = recorder.Take();
  for (const CommandBufferRecord& record : records) {
    if (record.label == "VantriPresenter") paint = &record;
  }
  ASSERT_NE(paint, nullptr);
  ASSERT_EQ(paint->Encoders().size(), 1u);
  const EncoderRecord& render = *paint->Encoders()[0];
  EXPECT_EQ(render.label, "VantriPresenterRender");
  const MTL::RenderPassColorAttachmentDescriptor* color = render.render_pass->colorAttachments()->object(0);
  EXPECT_EQ(color->loadAction(), MTL::LoadActionClear);
  EXPECT_EQ(color->storeAction(), MTL::StoreActionStore);
  EXPECT_EQ(color->clearColor().alpha, 1.0);

  // A 16 by 4 window around an 8 by 4 picture puts the rectangle at x = 4, y = 0.
  const GuestOutputPaintConstants expected = MakeGuestOutputPaintConstants(16, 4, 4, 0, 8, 4);
  std::vector<std::byte> vertex_bytes, fragment_bytes;
  // Sorts the inline constants by stage. Both stages use index 0, so the stage alone tells the two
  // blocks apart.
  for (const call::SetBytes* set : render.CallsOf<call::SetBytes>()) {
    (set->stage == orvix::metal::Stage::kVertex ? vertex_bytes : fragment_bytes) = set->bytes;
    EXPECT_EQ(set->index, 0u);
  }
  // The sizes are asserted first because memcmp reads exactly that many bytes from both sides. The
  // comparison is bitwise, so the floats must be identical and not merely close.
  ASSERT_EQ(vertex_bytes.size(), 32u);
  ASSERT_EQ(fragment_bytes.size(), 16u);
  EXPECT_EQ(std::memcmp(vertex_bytes.data(), &expected.vertex, 32), 0);
  EXPECT_EQ(std::memcmp(fragment_bytes.data(), &expected.fragment, 16), 0);

  const auto draws = render.CallsOf<call::DrawPrimitives>();
  ASSERT_EQ(draws.size(), 1u);
  // Four vertices in a strip make two triangles, which is enough for the rectangle.
  EXPECT_EQ(draws[0]->type, MTL::PrimitiveTypeTriangleStrip);
  EXPECT_EQ(draws[0]->vertex_start, 0u);
  EXPECT_EQ(draws[0]->vertex_count, 4u);
  const auto textures = render.CallsOf<call::SetTexture>();
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0]->texture.get(),
            presenter_->guest_output_texture(uint32_t(presenter_->last_refreshed_mailbox())));
  const auto samplers = render.CallsOf<call::SetSamplerState>();
  ASSERT_EQ(samplers.size(), 1u);
  const MTL::SamplerDescriptor& sampler = orvix::metal::DescriptorOf(samplers[0]->sampler.get());
  EXPECT_EQ(sampler.minFilter(), MTL::SamplerMinMagFilterLinear);
  EXPECT_EQ(sampler.magFilter(), MTL::SamplerMinMagFilterLinear);
  EXPECT_EQ(sampler.mipFilter(), MTL::SamplerMipFilterNotMipmapped);
  // Bilinear sampling near the border reaches past the outermost texels. Clamping repeats the edge
  // texel there, where a repeating mode would bleed in the opposite side.
  EXPECT_EQ(sampler.sAddressMode(), MTL::SamplerAddressModeClampToEdge);
  EXPECT_EQ(sampler.tAddressMode(), MTL::SamplerAddressModeClampToEdge);
  const auto pipelines = render.CallsOf<call::SetRenderPipelineState>();
  ASSERT_EQ(pipelines.size(), 1u);
  const MTL::RenderPipelineDescriptor& pipeline = orvix::metal::DescriptorOf(pipelines[0]->state.get());
  EXPECT_EQ(pipeline.colorAttachments()->object(0)->pixelFormat(), MTL::PixelFormatBGRA8Unorm);
  // With blending off, the guest output replaces what the target held instead of mixing with it.
  EXPECT_FALSE(pipeline.colorAttachments()->object(0)->isBlendingEnabled());
  EXPECT_EQ(orvix::metal::SourceOf(pipeline.fragmentFunction()), GuestOutputBilinearShader().text);
  EXPECT_EQ(orvix::metal::SourceOf(pipeline.vertexFunction()), GuestOutputVertexShader().text);

  std::vector<std::string> groups;
  for (const call::PushDebugGroup* push : render.CallsOf<call::PushDebugGroup>()) groups.push_back(push->name);
  // The order shows that the UI is drawn over the guest output, and the two pops show that both
  // groups are closed.
  EXPECT_EQ(groups, (std::vector<std::string>{"GuestOutput", "UI"}));
  EXPECT_EQ(render.CallsOf<call::PopDebugGroup>().size(), 2u);
  EXPECT_EQ(drawer.calls, 1);
}

TEST_F(MetalPaintTest, TheGpuWaitsForACopyOnceAndOnlyWhileItIsPending) {
  cvars::metal_presenter_debug_markers.set(true);
  Connect(8, 4);
  CommandRecorder recorder;
  // The queue stalls ahead of the copy, so that its value is still pending when the paints encode.
  auto stall = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  // Buffers of one queue are ordered by their commit, so this wait holds back the copy that the
  // refresh commits next.
  MTL::CommandBuffer* blocker = queue()->commandBuffer();
  blocker->encodeWait(stall.get(), 1);
  blocker->commit();
  ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
  ASSERT_TRUE(presenter_->PaintFromUIThread());
  ASSERT_TRUE(presenter_->PaintFromUIThread());
  // Released only after both paints are encoded. Finishing the queue before this signal would wait
  // on a blocker that nothing lets go.
  stall->setSignaledValue(1);
  FinishQueue();
  // The first copy signals value 1, and the presenter remembers that a wait for it has been
  // encoded.
  EXPECT_EQ(presenter_->last_waited_event_value(), 1u);

  std::vector<size_t> waits;
  for (const CommandBufferRecord& record : recorder.Take()) {
    if (record.label != "VantriPresenter") continue;
    size_t count = 0;
    for (const auto& s : record.steps) {
      if (const auto* wait = std::get_if<orvix::metal::step::WaitForEvent>(&s)) {
        EXPECT_EQ(wait->event.get(), presenter_->shared_event());
        EXPECT_EQ(wait->value, 1u);
        ++count;
      }
    }
    waits.push_back(count);
  }
  // The second paint follows the first on the same queue, so the wait already encoded covers it as
  // well.
  EXPECT_EQ(waits, (std::vector<size_t>{1, 0}));

  // A copy that completed before the paint needs no wait at all.
  ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
  // Lets the second copy finish before the paint is encoded, the opposite of the stalled half
  // above.
  FinishQueue();
  ASSERT_TRUE(presenter_->PaintFromUIThread());
  FinishQueue();
  for (const CommandBufferRecord& record : recorder.Take()) {
    for (const auto& s : record.steps) EXPECT_FALSE(std::holds_alternative<orvix::metal::step::WaitForEvent>(s));
  }
  // The value moves on to 2 although no wait was encoded: a copy seen as complete is settled just
  // as a waited one is.
  EXPECT_EQ(presenter_->last_waited_event_value(), 2u);
}

TEST_F(MetalPaintTest, ACopyThatFailsOnTheGpuDoesNotStallThePaintThatWaitsForIt) {
  cvars::metal_presenter_debug_markers.set(true);
  Connect(8, 4);
  CommandRecorder recorder;
  auto stall = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandBuffer* blocker = queue()->commandBuffer();
  blocker->encodeWait(stall.get(), 1);
  blocker->commit();
  // Fails the copy by its label. The label may be null on other buffers, such as the blocker, so
  // it is tested before it is read.
  orvix::metal::SetCommandBufferFaultFilter([](MTL::CommandBuffer* cb) {
    return cb->label() && std::string(cb->label()->utf8String()) == "VantriGuestOutputCopy";
  });
  ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
  ASSERT_TRUE(presenter_->PaintFromUIThread());  // waits on the GPU for the copy's value
  // The marker is committed behind the paint, so its signal is reached only if the paint's wait
  // came to an end.
  auto after = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandBuffer* marker = queue()->commandBuffer();
  marker->encodeSignalEvent(after.get(), 1);
  marker->commit();
  stall->setSignaledValue(1);

  // The time limit of 5000 milliseconds turns a stuck queue into a failed expectation instead of a
  // test that hangs.
  const bool queue_went_on = after->waitUntilSignaledValue(1, 5000);
  if (!queue_went_on) presenter_->shared_event()->setSignaledValue(1);  // lets the queue end
  FinishQueue();
  // Cleared only after the queue is finished, so the filter is still in force when the copy runs.
  orvix::metal::SetCommandBufferFaultFilter(nullptr);
  EXPECT_TRUE(queue_went_on);
  std::vector<std::pair<std::string, MTL::CommandBufferStatus>> buffers;
  for (const CommandBufferRecord& record : recorder.Take()) {
    // The blocker and the marker carry no label and drop out here, leaving the copy and the paint
    // in commit order.
    if (!record.label.empty()) buffers.emplace_back(record.label, record.status);
  }
  EXPECT_EQ(buffers, (std::vector<std::pair<std::string, MTL::CommandBufferStatus>>{
                         {"VantriGuestOutputCopy", MTL::CommandBufferStatusError},
                         {"VantriPresenter", MTL::CommandBufferStatusCompleted}}));
}

TEST_F(MetalPaintTest, AnEmptySurfaceSizeLeavesTheLayerAlone) {
  Connect(0, 0);
  CA::MetalLayer* layer = presenter_->metal_layer();
  // Sizes the layer by hand to values that the empty surface could not supply, so any change made
  // by the paint would show.
  layer->setDrawableSize(CGSize{8, 8});
  layer->setContentsScale(2.0);
  const Picture picture = PaintToPng();
  EXPECT_EQ(picture.width, 8u);
  EXPECT_EQ(layer->drawableSize().width, 8.0);
  EXPECT_EQ(layer->contentsScale(), 2.0);

  // A surface with a size puts the layer back to it.
  presenter_->SetSurfaceFromUIThread(view_.get(), 4, 2);
  // Set again after the reconnection, so it must be the paint that brings the layer back to the
  // surface's size.
  layer->setDrawableSize(CGSize{8, 8});
  PaintToPng();
  EXPECT_EQ(layer->drawableSize().width, 4.0);
  EXPECT_EQ(layer->contentsScale(), 1.0);
}

TEST_F(MetalPaintTest, UiDrawersRunOnlyWhenAsked) {
  RecordingDrawer drawer;
  Connect(4, 4);
  presenter_->AddUIDrawerFromUIThread(&drawer, 0);
  // Calls the implementation directly, because its argument decides whether the drawers run. The
  // frame is presented either way.
  EXPECT_EQ(presenter_->PaintAndPresentImpl(false), Presenter::PaintResult::kPresented);
  EXPECT_EQ(drawer.calls, 0);
  EXPECT_EQ(presenter_->PaintAndPresentImpl(true), Presenter::PaintResult::kPresented);
  EXPECT_EQ(drawer.calls, 1);
  presenter_->RemoveUIDrawerFromUIThread(&drawer);
  FinishQueue();
}

TEST_F(MetalPaintTest, NothingIsPresentedWithoutASurfaceOrADrawable) {
  // No surface is connected yet. Each later step lets the paint get one stage further before it
  // fails.
  EXPECT_EQ(presenter_->PaintAndPresentImpl(true), Presenter::PaintResult::kNotPresented);
  EXPECT_TRUE(Logged("Metal PaintAndPresentImpl called without connected surface"));
  Connect(4, 4);
  orvix::metal::SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kDrawable; });
  EXPECT_EQ(presenter_->PaintAndPresentImpl(true), Presenter::PaintResult::kNotPresented);
  EXPECT_TRUE(Logged("Metal PaintAndPresentImpl failed to get drawable"));
  // Replaces the drawable filter, so a drawable is available again and the failure moves on to the
  // encoder.
  orvix::metal::SetAllocationFilter(
      [](const AllocationRequest& r) { return r.kind == Allocation::kRenderCommandEncoder; });
  EXPECT_EQ(presenter_->PaintAndPresentImpl(true), Presenter::PaintResult::kNotPresented);
  EXPECT_TRUE(Logged("Metal PaintAndPresentImpl failed to create render encoder"));
}

TEST_F(MetalPaintTest, AShaderThatFailsToCompileLeavesTheFrameWithoutTheGuestOutputUntilItCompiles) {
  ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), kGuestWidth, kGuestHeight));
  Connect(8, 4);
  // No paint has happened yet, so the shaders still have to be compiled. PaintToPng also expects
  // the paint to succeed, so the failure costs only the guest output and not the frame.
  orvix::metal::SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kLibrary; });
  EXPECT_EQ(PaintToPng().pixels, std::vector<Rgba8>(32, kBlack));
  EXPECT_TRUE(Logged("Metal presenter: failed to create guest output library guest_output_vs: out of compiler memory"));
  orvix::metal::SetAllocationFilter(nullptr);
  // There is no new refresh and no restart in between: the failure must not be remembered, and the
  // guest output must survive the black frame.
  const Picture picture = PaintToPng();
  ExpectSamePicture(picture, Expected(8, 4, 0, 0, 8, 4, false));
}

TEST_F(MetalPaintTest, PaintResourcesAreRebuiltOnlyForAnotherFormat) {
  ASSERT_TRUE(presenter_->EnsureGuestOutputPaintResources(MTL::PixelFormatBGRA8Unorm));
  // With libraries failing, success can only come from resources that already exist, which tells
  // keeping from rebuilding.
  orvix::metal::SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kLibrary; });
  EXPECT_TRUE(presenter_->EnsureGuestOutputPaintResources(MTL::PixelFormatBGRA8Unorm)) << "kept";
  EXPECT_FALSE(presenter_->EnsureGuestOutputPaintResources(MTL::PixelFormatRGBA8Unorm)) << "rebuilt, and failed";
  orvix::metal::SetAllocationFilter(nullptr);
  // The failed rebuild must not count as done for the new format, or this call would succeed
  // without having anything to paint with.
  EXPECT_TRUE(presenter_->EnsureGuestOutputPaintResources(MTL::PixelFormatRGBA8Unorm));
}

}  // namespace
}  // namespace orvix::ui::metal::test
