// The paint's post effects: when FXAA and the MetalFX scaler run again, what they draw from, the
// scaler's size, and how they fall back when they cannot run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetalFX/MetalFX.hpp"
#include "orvix/cvar.h"
#include "orvix/metal/command_record.h"
#include "orvix/ui/metal/presenter_fxaa.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::CommandBufferRecord;
using orvix::metal::CommandRecorder;
using orvix::metal::EncoderRecord;
namespace call = orvix::metal::call;
namespace step = orvix::metal::step;

// Defined elsewhere in the program; text settings here, so that texts other than "true" can be given.
cvar::Flag<std::string> qdxn_fxaa("qdxn_fxaa", "false", "Test", "FXAA on the guest output", cvar::kLifecycleLive);
// A second switch for the scaler beside cvars::metal_presenter_use_metalfx: the tests below turn
// the scaler on with either one alone.
cvar::Flag<std::string> qdxn_metalfx_spatial("qdxn_metalfx_spatial", "false", "Test", "MetalFX on the guest output",
                                             cvar::kLifecycleLive);

// What one paint encoded.
struct PaintRecord {
  // Owns the records that paint and scales point into. Moving a PaintRecord keeps those pointers
  // good, since a moved vector hands over its elements; a copy would still point into the
  // original.
  std::vector<CommandBufferRecord> buffers;
  const CommandBufferRecord* paint = nullptr;
  std::vector<const EncoderRecord*> fxaa_passes;
  std::vector<const step::SpatialScale*> scales;
  const EncoderRecord* render = nullptr;  // the pass into the drawable
  MTL::Texture* drawn = nullptr;          // the texture its guest-output quad samples
};

// A picture with an edge: dark left of a slanted line, light right of it.
std::vector<uint32_t> EdgePicture(uint32_t width, uint32_t height) {
  std::vector<uint32_t> texels;
  for (uint32_t y = 0; y < height; ++y) {
    // At 16x8, row 0 turns light at x = 9 (18 > 16) and row 7 at x = 12 (24 > 23), so the edge
    // crosses the rows at a slant and leaves flat areas on both sides. The top byte 0xFF keeps
    // both colours opaque.
    for (uint32_t x = 0; x < width; ++x) texels.push_back(2 * x > width + y ? 0xFFF0E0D0u : 0xFF102030u);
  }
  return texels;
}

// Drives one presenter by hand: Refresh gives it a guest frame, Connect a surface, and Paint draws
// once and returns what was encoded. A second Paint with no Refresh between is a repaint of the
// same frame, which is how the tests tell kept results from new work.
class PostEffectsTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    presenter_ = NewPresenter();
  }
  // The surface goes first: members are destroyed in reverse order, so view_ dies before
  // presenter_, which would otherwise still be connected to it. The flags are globals and would
  // carry their values into the next test.
  void TearDown() override {
    if (presenter_) presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
    qdxn_fxaa.set("false");
    qdxn_metalfx_spatial.set("false");
    cvars::metal_presenter_use_metalfx.set(false);
    cvars::metal_presenter_metalfx_scale_x.set(0);
    cvars::metal_presenter_metalfx_scale_y.set(0);
    cvars::metal_presenter_metalfx_color_processing.set(0);
    PresenterTest::TearDown();
  }

  void Connect(uint32_t width, uint32_t height) {
    // Disconnects the old view before the assignment to view_ destroys it. This also lets a test
    // connect again at another size.
    presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
    view_ = std::make_unique<TestViewSurface>(width, height);
    presenter_->SetSurfaceFromUIThread(view_.get(), width, height);
    ASSERT_TRUE(presenter_->is_surface_connected());
  }
  // A new guest frame of the edge picture.
  void Refresh(uint32_t width, uint32_t height) {
    // A new texture at each call, kept in front_ so that it outlives the refresh. The same picture
    // at the same size still counts as a new guest frame.
    front_ = TextureWith(MTL::PixelFormatRGBA8Unorm, width, height, EdgePicture(width, height));
    ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), width, height));
  }
  // Looked up through the mailbox of the last refresh, so a pointer taken before a Refresh may not
  // be the texture that the next paint draws from. Ask again after each Refresh.
  MTL::Texture* GuestOutput() const {
    return presenter_->guest_output_texture(uint32_t(presenter_->last_refreshed_mailbox()));
  }

  PaintRecord Paint() {
    PaintRecord record;
    // The recorder has to exist before the paint to see its command buffers, and the queue is
    // finished before Take so that the records are complete and the textures hold their final
    // pixels.
    CommandRecorder recorder;
    EXPECT_TRUE(presenter_->PaintFromUIThread());
    FinishQueue();
    record.buffers = recorder.Take();
    for (const CommandBufferRecord& buffer : record.buffers) {
      for (const auto& s : buffer.steps) {
        // The buffer that presents a drawable is the paint; others committed meanwhile stay in
        // buffers but are not searched for passes.
        if (std::holds_alternative<step::PresentDrawable>(s)) record.paint = &buffer;
      }
    }
    if (!record.paint) {
      // ADD_FAILURE and not ASSERT, which cannot be used in a function that returns a value. The
      // record goes back with no passes and null pointers.
      ADD_FAILURE() << "no paint was presented";
      return record;
    }
    for (const auto& s : record.paint->steps) {
      if (const auto* scale = std::get_if<step::SpatialScale>(&s)) record.scales.push_back(scale);
    }
    for (const EncoderRecord* encoder : record.paint->Encoders()) {
      // The label is tested before the kind because the FXAA pass is a render pass too, and would
      // otherwise be taken for the pass into the drawable.
      if (encoder->label == "QDXN FXAA") {
        record.fxaa_passes.push_back(encoder);
      } else if (encoder->kind == orvix::metal::EncoderKind::kRender) {
        record.render = encoder;
      }
    }
    if (record.render) {
      for (const call::SetTexture* set : record.render->CallsOf<call::SetTexture>()) {
        // A later call for the same slot replaces an earlier one, so the last texture set at
        // fragment index 0 is kept.
        if (set->stage == orvix::metal::Stage::kFragment && set->index == 0) record.drawn = set->texture.get();
      }
    }
    return record;
  }

  std::unique_ptr<PresenterUnderTest> presenter_;
  std::unique_ptr<TestViewSurface> view_;
  Ref<MTL::Texture> front_;
};

TEST_F(PostEffectsTest, FxaaRunsOncePerGuestFrameAndThePaintDrawsItsResult) {
  qdxn_fxaa.set("true");
  Refresh(16, 8);
  Connect(16, 8);
  const PaintRecord first = Paint();
  ASSERT_EQ(first.fxaa_passes.size(), 1u);
  const EncoderRecord& pass = *first.fxaa_passes[0];
  const MTL::RenderPassColorAttachmentDescriptor* color = pass.render_pass->colorAttachments()->object(0);
  MTL::Texture* fxaa = color->texture();
  // The old contents need not be loaded, since the pass writes every pixel, as the loop below
  // checks.
  EXPECT_EQ(color->loadAction(), MTL::LoadActionDontCare);
  EXPECT_EQ(color->storeAction(), MTL::StoreActionStore);
  EXPECT_EQ(fxaa->width(), 16u);
  EXPECT_EQ(fxaa->height(), 8u);
  EXPECT_EQ(fxaa->pixelFormat(), GuestOutput()->pixelFormat());
  EXPECT_EQ(fxaa->storageMode(), MTL::StorageModePrivate);
  EXPECT_EQ(fxaa->usage(), MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
  EXPECT_EQ(first.drawn, fxaa);
  EXPECT_EQ(pass.CallsOf<call::SetTexture>()[0]->texture.get(), GuestOutput());
  EXPECT_EQ(CountLogged("[QDXN QUALITY] FXAA configured 16x8"), 1u);

  // Every pixel is the pass's function of the guest output.
  MTL::SamplerDescriptor* linear = MTL::SamplerDescriptor::alloc()->init();
  linear->setMinFilter(MTL::SamplerMinMagFilterLinear);
  linear->setMagFilter(MTL::SamplerMinMagFilterLinear);
  const TexelImage source = orvix::metal::TextureImage(GuestOutput());
  // The rectangle fills a 16x8 target exactly, one pixel for each guest texel: FXAA works at the
  // guest output's size.
  const GuestOutputFragmentConstants constants = MakeGuestOutputPaintConstants(16, 8, 0, 0, 16, 8).fragment;
  // Has the FXAA texture's own format, so that WriteTexel rounds the expected colour to the same
  // bits and whole words can be compared.
  Ref<MTL::Texture> expected = NewTexture(fxaa->pixelFormat(), 16, 8);
  int smoothed = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      orvix::metal::WriteTexel(expected.get(), x, y, GuestOutputFxaaColor(source, *linear, constants, x, y));
      EXPECT_EQ(TexelWord(fxaa, x, y), TexelWord(expected.get(), x, y)) << x << ", " << y;
      // Counts the pixels that differ from the guest output. The comparison above would also pass
      // if both sides merely copied the source, so the bounds below ask for more than 0 and fewer
      // than 64 of the 128.
      if (TexelWord(fxaa, x, y) != TexelWord(GuestOutput(), x, y)) ++smoothed;
    }
  }
  linear->release();
  EXPECT_GT(smoothed, 0) << "the edge is smoothed";
  EXPECT_LT(smoothed, 16 * 8 / 2) << "flat areas are kept";

  const PaintRecord again = Paint();
  EXPECT_TRUE(again.fxaa_passes.empty()) << "the same frame keeps its result";
  EXPECT_EQ(again.drawn, fxaa);

  Refresh(16, 8);
  const PaintRecord next = Paint();
  EXPECT_EQ(next.fxaa_passes.size(), 1u) << "a new frame";
  EXPECT_EQ(next.drawn, fxaa);
  // Still one message after two frames: the texture is set up once for its size and format and
  // then drawn into again.
  EXPECT_EQ(CountLogged("[QDXN QUALITY] FXAA configured"), 1u);
}

// The match is exact in case and spacing. The flag is set between paints of one connected
// presenter, so each paint reads its present text.
TEST_F(PostEffectsTest, FxaaIsOnOnlyForTheTextTrue) {
  Refresh(16, 8);
  Connect(16, 8);
  for (const char* text : {"1", "yes", "TRUE", "true "}) {
    qdxn_fxaa.set(text);
    const PaintRecord record = Paint();
    EXPECT_TRUE(record.fxaa_passes.empty()) << text;
    EXPECT_EQ(record.drawn, GuestOutput()) << text;
  }
}

TEST_F(PostEffectsTest, AnFxaaPipelineThatFailedIsTriedAgainOnlyForAnotherFormat) {
  Refresh(16, 8);
  Connect(16, 8);
  Paint();  // the paint's own pipelines exist
  qdxn_fxaa.set("true");
  // Returning true refuses the request, so new render pipelines fail until the filter is cleared.
  orvix::metal::SetAllocationFilter(
      [](const AllocationRequest& request) { return request.kind == Allocation::kRenderPipelineState; });
  const PaintRecord failed = Paint();
  EXPECT_TRUE(failed.fxaa_passes.empty());
  EXPECT_EQ(failed.drawn, GuestOutput()) << "the paint falls back to the guest output";
  // 90 is the value of MTL::PixelFormatRGB10A2Unorm, the guest output's format until 10 bits are
  // switched off below.
  EXPECT_EQ(CountLogged("[QDXN QUALITY] FXAA unavailable for format 90: pipeline creation failed"), 1u);
  orvix::metal::SetAllocationFilter(nullptr);
  // The filter is already cleared, so a new attempt could succeed; an empty list means that the
  // failure was remembered.
  EXPECT_TRUE(Paint().fxaa_passes.empty());
  EXPECT_EQ(CountLogged("[QDXN QUALITY] FXAA unavailable"), 1u) << "not retried for the same format";

  cvars::metal_presenter_force_10bpc.set(false);
  // The format change reaches the guest output with this refresh, and the remembered failure was
  // for the old format.
  Refresh(16, 8);
  const PaintRecord rebuilt = Paint();
  EXPECT_EQ(rebuilt.fxaa_passes.size(), 1u) << "an RGBA8 guest output builds it again";
  EXPECT_EQ(rebuilt.drawn->pixelFormat(), MTL::PixelFormatRGBA8Unorm);
}

struct ScalerCase {
  const char* name;
  uint32_t guest_width, guest_height;
  uint32_t window_width, window_height;
  // A factor of 0 fits that axis to the window; any other multiplies the guest size. The two axes
  // are worked out apart.
  int32_t scale_x, scale_y;
  bool scaled;
  // Read only when scaled is true; the other cases leave them 0.
  uint32_t out_width, out_height;
};

TEST_F(PostEffectsTest, TheScalerScalesUpToTheOutputRectangleOrByItsFactors) {
  // With factors 3 and 0, a 32x18 guest in a 64x36 window gives 3 * 32 = 96 by the window's 36.
  // Growth in one axis is enough if the other keeps its size (64x18), but 1 and 0 in a 16x9 window
  // give 32x9, which is shorter than the guest, so nothing is scaled.
  const ScalerCase cases[] = {
      {"fit window", 1280, 720, 2560, 1440, 0, 0, true, 2560, 1440},
      {"same size", 32, 18, 32, 18, 0, 0, false, 0, 0},
      {"smaller window", 32, 18, 16, 9, 0, 0, false, 0, 0},
      {"twice whatever the window", 32, 18, 32, 18, 2, 2, true, 64, 36},
      {"factor in x, window in y", 32, 18, 64, 36, 3, 0, true, 96, 36},
      {"wider only", 32, 18, 64, 36, 0, 1, true, 64, 18},
      {"a factor below the input", 32, 18, 16, 9, 1, 0, false, 0, 0},
  };
  cvars::metal_presenter_use_metalfx.set(true);
  for (const ScalerCase& c : cases) {
    SCOPED_TRACE(c.name);
    presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
    // Each case starts with a presenter that has no scaler or kept result from the case before.
    // The old one is disconnected first because view_ outlives it here.
    presenter_ = NewPresenter();
    cvars::metal_presenter_metalfx_scale_x.set(c.scale_x);
    cvars::metal_presenter_metalfx_scale_y.set(c.scale_y);
    Refresh(c.guest_width, c.guest_height);
    Connect(c.window_width, c.window_height);
    const PaintRecord record = Paint();
    if (!c.scaled) {
      EXPECT_TRUE(record.scales.empty());
      EXPECT_EQ(record.drawn, GuestOutput());
      continue;
    }
    ASSERT_EQ(record.scales.size(), 1u);
    const step::SpatialScale& scale = *record.scales[0];
    EXPECT_EQ(scale.scaler->inputWidth(), c.guest_width);
    EXPECT_EQ(scale.scaler->inputHeight(), c.guest_height);
    EXPECT_EQ(scale.scaler->outputWidth(), c.out_width);
    EXPECT_EQ(scale.scaler->outputHeight(), c.out_height);
    EXPECT_EQ(scale.scaler->colorTextureFormat(), MTL::PixelFormatRGB10A2Unorm);
    EXPECT_EQ(scale.scaler->outputTextureFormat(), MTL::PixelFormatRGB10A2Unorm);
    // Perceptual goes with a colour processing setting of 0, which TearDown restores; a later test
    // sets 1 for linear.
    EXPECT_EQ(scale.scaler->colorProcessingMode(), MTLFX::SpatialScalerColorProcessingModePerceptual);
    EXPECT_EQ(scale.input_content_width, c.guest_width);
    EXPECT_EQ(scale.input_content_height, c.guest_height);
    EXPECT_EQ(scale.color.get(), GuestOutput()) << "shader read and write: an acceptable input";
    EXPECT_EQ(scale.output->width(), c.out_width);
    EXPECT_EQ(scale.output->height(), c.out_height);
    EXPECT_EQ(scale.output->storageMode(), MTL::StorageModePrivate);
    // The scaler states the usage it needs for its output; shader read is added because the paint
    // then samples that texture.
    EXPECT_EQ(scale.output->usage(), scale.scaler->outputTextureUsage() | MTL::TextureUsageShaderRead);
    EXPECT_EQ(record.drawn, scale.output.get());
    const std::string configured = "[QDXN QUALITY] MetalFX configured " + std::to_string(c.guest_width) + "x" +
                                   std::to_string(c.guest_height) + " -> " + std::to_string(c.out_width) + "x" +
                                   std::to_string(c.out_height);
    // The scaled cases all differ in their sizes, so each message is counted apart from those of
    // earlier cases.
    EXPECT_EQ(CountLogged(configured), 1u);
    Paint();
    EXPECT_EQ(CountLogged(configured), 1u) << "once per scaler";
  }
}

TEST_F(PostEffectsTest, TheScalerRunsOncePerFrameAndAgainWhenFxaaTurnsOn) {
  cvars::metal_presenter_use_metalfx.set(true);
  Refresh(32, 18);
  Connect(64, 36);
  const PaintRecord first = Paint();
  ASSERT_EQ(first.scales.size(), 1u);
  MTL::Texture* output = first.scales[0]->output.get();
  const PaintRecord repeat = Paint();
  EXPECT_TRUE(repeat.scales.empty()) << "the same frame keeps its scaled result";
  EXPECT_EQ(repeat.drawn, output);

  qdxn_fxaa.set("true");
  const PaintRecord with_fxaa = Paint();
  ASSERT_EQ(with_fxaa.fxaa_passes.size(), 1u);
  // A kept result belongs to its input as well as to its frame: the one from the first paint was
  // scaled from the unsmoothed picture and would hide FXAA.
  ASSERT_EQ(with_fxaa.scales.size(), 1u) << "the same frame, now through FXAA";
  EXPECT_EQ(with_fxaa.scales[0]->color.get(),
            with_fxaa.fxaa_passes[0]->render_pass->colorAttachments()->object(0)->texture());
  // The sizes and format are unchanged, so the scaler writes into the same output texture.
  EXPECT_EQ(with_fxaa.drawn, output);
  const PaintRecord kept = Paint();
  EXPECT_TRUE(kept.fxaa_passes.empty());
  EXPECT_TRUE(kept.scales.empty());

  Refresh(32, 18);
  const PaintRecord next = Paint();
  EXPECT_EQ(next.fxaa_passes.size(), 1u);
  EXPECT_EQ(next.scales.size(), 1u);
  qdxn_fxaa.set("false");
  const PaintRecord without_fxaa = Paint();
  // The reverse change: the kept picture came through FXAA, so it is scaled anew though the frame
  // is the same.
  ASSERT_EQ(without_fxaa.scales.size(), 1u) << "FXAA off again: scaled from the guest output";
  EXPECT_EQ(without_fxaa.scales[0]->color.get(), GuestOutput());
}

TEST_F(PostEffectsTest, AScalerThatCannotBeMadeIsNotTriedAgainForTheSameKey) {
  cvars::metal_presenter_use_metalfx.set(true);
  Refresh(32, 18);
  Connect(64, 36);
  // Refuses the scaler object alone; other allocations still succeed, so the paint itself can go
  // on.
  orvix::metal::SetAllocationFilter(
      [](const AllocationRequest& request) { return request.kind == Allocation::kSpatialScaler; });
  const PaintRecord failed = Paint();
  EXPECT_TRUE(failed.scales.empty());
  EXPECT_EQ(failed.drawn, GuestOutput());
  EXPECT_EQ(CountLogged("[QDXN QUALITY] MetalFX unavailable for 32x18 -> 64x36 (format 90)"), 1u);
  orvix::metal::SetAllocationFilter(nullptr);
  EXPECT_TRUE(Paint().scales.empty());
  EXPECT_EQ(CountLogged("[QDXN QUALITY] MetalFX unavailable"), 1u);

  // Linear colour processing is another key.
  cvars::metal_presenter_metalfx_color_processing.set(1);
  // Success here also shows that the filter is really gone, so the empty paint before it came from
  // the remembered failure and not from another refusal.
  const PaintRecord linear = Paint();
  ASSERT_EQ(linear.scales.size(), 1u);
  EXPECT_EQ(linear.scales[0]->scaler->colorProcessingMode(), MTLFX::SpatialScalerColorProcessingModeLinear);
  EXPECT_EQ(CountLogged("[QDXN QUALITY] MetalFX configured 32x18 -> 64x36"), 1u);
}

TEST_F(PostEffectsTest, TheScalerRunsOnlyWhenAskedForAndSupported) {
  Refresh(32, 18);
  Connect(64, 36);
  EXPECT_TRUE(Paint().scales.empty()) << "off by default";
  qdxn_metalfx_spatial.set("1");
  EXPECT_TRUE(Paint().scales.empty()) << "only the text true turns it on";
  qdxn_metalfx_spatial.set("true");
  // Turning the switch on takes effect at the next paint, without a new guest frame.
  EXPECT_EQ(Paint().scales.size(), 1u);
  orvix::metal::DeviceTraits traits;
  traits.spatial_scaler = false;
  orvix::metal::SetDeviceTraits(device(), traits);
  // A new frame, so that a result kept from the paint above cannot account for the missing scale.
  Refresh(32, 18);
  const PaintRecord unsupported = Paint();
  EXPECT_TRUE(unsupported.scales.empty());
  EXPECT_EQ(unsupported.drawn, GuestOutput());
}

TEST_F(PostEffectsTest, ShutdownLetsGoOfTheEffectsResources) {
  cvars::metal_presenter_use_metalfx.set(true);
  qdxn_fxaa.set("true");
  Refresh(32, 18);
  Connect(64, 36);
  const PaintRecord before = Paint();
  ASSERT_EQ(before.fxaa_passes.size(), 1u);
  ASSERT_EQ(before.scales.size(), 1u);
  presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
  // The same presenter object is shut down and initialized again, with both flags left on and the
  // sizes unchanged.
  presenter_->Shutdown();
  ASSERT_TRUE(presenter_->Initialize());
  Refresh(32, 18);
  Connect(64, 36);
  const PaintRecord after = Paint();
  ASSERT_EQ(after.fxaa_passes.size(), 1u);
  ASSERT_EQ(after.scales.size(), 1u);
  // Two messages for one size show that the resources were made twice. Had they outlived Shutdown,
  // the second round would have used them again and logged nothing.
  EXPECT_EQ(CountLogged("[QDXN QUALITY] FXAA configured 32x18"), 2u);
  EXPECT_EQ(CountLogged("[QDXN QUALITY] MetalFX configured 32x18 -> 64x36"), 2u);
}

}  // namespace
}  // namespace orvix::ui::metal::test
