// The presenter object: its settings, the window surface connection, the layers of window views
// and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "orvix/cvar.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

// The host's overlay hook, which the presenter finds in the process by name.
namespace {
// The hook adds to this count on each call, whichever test is running, so a test that checks it
// sets it back to 0 first and reads the difference from there.
std::atomic<int> hud_layer_calls{0};
std::atomic<void*> hud_layer{nullptr};
}  // namespace
// It stands outside the unnamed namespace and has C linkage, because a lookup by name needs an
// exported, unmangled symbol. Renaming it or moving it into a namespace would leave the hook
// unfound and the counts below at 0.
extern "C" void QDXNSetMetalHUDLayer(void* layer) {
  ++hud_layer_calls;
  hud_layer = layer;
}

namespace orvix::ui::metal::test {
namespace {

using MetalPresenterObjectTest = PresenterTest;

// Name, type, default and help text are compared literally, so rewording a help string in the
// setting's definition means changing it here too.
TEST(MetalPresenterSettingsTest, TheSevenSettingsRegisterInTheMetalCategory) {
  struct Case {
    const char* name;
    cvar::FlagType type;
    const char* default_text;
    const char* help;
  };
  const Case cases[] = {
      {"metal_presenter_force_10bpc", cvar::FlagType::kBool, "true",
       "Force RGB10A2 guest output for presenter (reduces gamma conversion cost)."},
      {"metal_presenter_use_metalfx", cvar::FlagType::kBool, "false",
       "Use MetalFX spatial scaling when upscaling guest output."},
      {"metal_presenter_metalfx_color_processing", cvar::FlagType::kInt32, "0",
       "MetalFX color processing mode: 0=perceptual, 1=linear."},
      {"metal_presenter_metalfx_scale_x", cvar::FlagType::kInt32, "0",
       "MetalFX scale factor X (1=1x, 2=2x, etc). 0 = Fit Window."},
      {"metal_presenter_metalfx_scale_y", cvar::FlagType::kInt32, "0",
       "MetalFX scale factor Y (1=1x, 2=2x, etc). 0 = Fit Window."},
      {"metal_presenter_use_backing_scale", cvar::FlagType::kBool, "false",
       "Use macOS backing scale (Retina) for CAMetalLayer drawable size. If false, drawable size equals logical "
       "window size (lower GPU cost, less sharp)."},
      {"metal_presenter_debug_markers", cvar::FlagType::kBool, "false",
       "Add Metal debug markers for presenter passes and conversions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<cvar::FlagInfo> info = cvar::GetFlagInfo(c.name);
    // This has to be an ASSERT: the next lines dereference the optional, which would be undefined
    // behaviour for a name that is not registered.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->category, "Metal");
    EXPECT_EQ(info->type, c.type);
    EXPECT_EQ(info->default_text, c.default_text);
    EXPECT_EQ(info->help, c.help);
  }
}

// The two kinds treat unknown text differently. A boolean accepts the text and becomes false, with
// SetFlagByName still returning true, while an integer refuses it, returns false and keeps what it
// had.
TEST(MetalPresenterSettingsTest, BooleansTakeOneYesOrTrueAndIntegersKeepTheirValueOnOtherText) {
  struct Case {
    const char* text;
    bool value;
  };
  // The order matters for "on": it follows "true", so the flag really has to fall from true to
  // false. "TRUE" then starts from false and shows that the match is case-sensitive.
  for (const Case& c : {Case{"1", true}, Case{"yes", true}, Case{"true", true}, Case{"on", false}, Case{"TRUE", false},
                        Case{"0", false}}) {
    ASSERT_TRUE(cvar::SetFlagByName("metal_presenter_use_metalfx", c.text));
    EXPECT_EQ(cvars::metal_presenter_use_metalfx.get(), c.value) << c.text;
  }
  ASSERT_TRUE(cvar::SetFlagByName("metal_presenter_metalfx_scale_x", "3"));
  // The 3 set just before differs from the default 0, so reading 3 afterwards tells a kept value
  // apart from a reset one.
  EXPECT_FALSE(cvar::SetFlagByName("metal_presenter_metalfx_scale_x", "two"));
  EXPECT_EQ(cvars::metal_presenter_metalfx_scale_x.get(), 3);
  // Settings belong to the whole process, so the defaults are put back for the tests that run
  // after this one.
  cvar::SetFlagByName("metal_presenter_use_metalfx", "false");
  cvar::SetFlagByName("metal_presenter_metalfx_scale_x", "0");
}

TEST_F(MetalPresenterObjectTest, ConnectingSizesTheLayerWhateverTheBackingScaleSetting) {
  for (const char* backing_scale : {"false", "true"}) {
    SCOPED_TRACE(backing_scale);
    cvar::SetFlagByName("metal_presenter_use_backing_scale", backing_scale);
    auto presenter = NewPresenter();
    TestViewSurface view(1920, 1080);
    // Starts as false in each round, so the true expected below must have been written by the
    // connection itself.
    bool vsync_implicit = false;
    EXPECT_EQ(presenter->ConnectOrReconnectPaintingToSurfaceFromUIThread(view, 1920, 1080, false, vsync_implicit),
              Presenter::SurfacePaintConnectResult::kSuccess);
    EXPECT_TRUE(vsync_implicit);
    CA::MetalLayer* layer = presenter->metal_layer();
    ASSERT_EQ(layer, view.GetMetalLayer());
    EXPECT_EQ(layer->device(), device());
    EXPECT_EQ(layer->pixelFormat(), MTL::PixelFormatBGRA8Unorm);
    // The scale is 1 in both rounds, so the drawable is 1920x1080 pixels even with the backing
    // scale setting turned on.
    EXPECT_EQ(layer->contentsScale(), 1.0);
    EXPECT_EQ(layer->drawableSize().width, 1920.0);
    EXPECT_EQ(layer->drawableSize().height, 1080.0);
    EXPECT_EQ(presenter->surface_width(), 1920u);
    EXPECT_EQ(presenter->surface_height(), 1080u);
  }
  // One message from each round of the loop; the log is counted over the whole test, hence 2.
  EXPECT_EQ(CountLogged("Metal surface connected successfully: 1920x1080 (scale=1, drawable=1920x1080)"), 2u);
  cvar::SetFlagByName("metal_presenter_use_backing_scale", "false");
}

TEST_F(MetalPresenterObjectTest, ASurfaceOfAnotherKindOrWithoutALayerIsRefused) {
  class OtherSurface final : public Surface {
   public:
    explicit OtherSurface(uint32_t kind) : kind_(kind) {}
    uint32_t kind() const override { return kind_; }

   private:
    uint32_t kind_;
  };
  auto presenter = NewPresenter();
  bool vsync_implicit = false;
  OtherSurface other_kind(3);
  EXPECT_EQ(presenter->ConnectOrReconnectPaintingToSurfaceFromUIThread(other_kind, 64, 64, false, vsync_implicit),
            Presenter::SurfacePaintConnectResult::kFailure);
  EXPECT_TRUE(Logged("Metal surface type not supported: 3"));
  // A view kind that is no view has no layer to give.
  OtherSurface no_layer(Surface::kKindMacNSView);
  // This surface passes the check of its kind, which the one before it failed, and is refused one
  // step later, when it is asked for its layer. That is why the logged message differs.
  EXPECT_EQ(presenter->ConnectOrReconnectPaintingToSurfaceFromUIThread(no_layer, 64, 64, false, vsync_implicit),
            Presenter::SurfacePaintConnectResult::kFailure);
  EXPECT_TRUE(Logged("Metal presenter failed to get CAMetalLayer from surface"));
  // Both refused calls were given the same variable, so this shows that neither of them wrote true
  // to it.
  EXPECT_FALSE(vsync_implicit);
  EXPECT_EQ(presenter->metal_layer(), nullptr);
}

TEST_F(MetalPresenterObjectTest, TheHostsOverlayHookSeesTheLayerOnceAndNullOnce) {
  auto presenter = NewPresenter();
  TestViewSurface view(32, 16);
  // Cleared after the presenter is made and before the surface is set, so that the counts below
  // cover just this connection and its disconnection.
  hud_layer_calls = 0;
  presenter->SetSurfaceFromUIThread(&view, 32, 16);
  ASSERT_TRUE(presenter->is_surface_connected());
  EXPECT_EQ(hud_layer_calls.load(), 1);
  EXPECT_EQ(hud_layer.load(), view.GetMetalLayer());

  // Disconnecting twice is allowed. The first call hands null to the hook, which brings the count
  // from 1 to 2; the second finds no layer left and does not call the hook, yet it logs its
  // message again, which gives the two messages counted below.
  presenter->DisconnectPaintingFromSurfaceFromUIThreadImpl();
  presenter->DisconnectPaintingFromSurfaceFromUIThreadImpl();
  EXPECT_EQ(hud_layer_calls.load(), 2);
  EXPECT_EQ(hud_layer.load(), nullptr);
  EXPECT_EQ(CountLogged("Metal surface disconnected successfully"), 2u);
  EXPECT_EQ(presenter->metal_layer(), nullptr);
  EXPECT_EQ(presenter->surface_width(), 32u) << "the size stays until the next connection";
}

TEST_F(MetalPresenterObjectTest, AViewsLayerShowsEachPresentedPictureInItsWindow) {
  auto presenter = NewPresenter();
  auto view = std::make_unique<TestViewSurface>(4, 2);
  presenter->SetSurfaceFromUIThread(view.get(), 4, 2);
  ASSERT_TRUE(presenter->is_surface_connected());
  ASSERT_TRUE(presenter->PaintFromUIThread());
  // Presenting happens on the queue's thread, so the view's count and picture can be read only
  // after the queue has run dry.
  FinishQueue();
  ASSERT_EQ(view->shown(), 1);
  const RawImage picture = view->last_image();
  ASSERT_EQ(picture.width, 4u);
  ASSERT_EQ(picture.height, 2u);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      // No guest output was refreshed before the paint, so what is shown is the cleared drawable:
      // black, with full alpha.
      EXPECT_EQ(PixelOf(picture, x, y), (Rgba8{0, 0, 0, 255}));
    }
  }
  // The view's layer goes with the view.
  presenter->SetSurfaceFromUIThread(nullptr, 0, 0);
  // The view may be destroyed here because the presenter was disconnected from it first.
  view.reset();
}

// The drawable is BGRA, and so is the window's picture, which says so.
TEST_F(MetalPresenterObjectTest, AViewsPictureHasTheFrontBuffersChannelsInOrder) {
  auto presenter = NewPresenter();
  TestViewSurface view(4, 2);
  presenter->SetSurfaceFromUIThread(&view, 4, 2);
  ASSERT_TRUE(GammaRamps::Identity().UploadTo(*presenter));
  // The channels differ so that an exchange would show. On a little-endian machine 0xFF1E140A lies
  // in memory as 0A 14 1E FF, which RGBA8 reads as red 10, green 20, blue 30, alpha 255; with red
  // and blue exchanged the test would see 30, 20, 10.
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 4, 2, std::vector<uint32_t>(8, 0xFF1E140Au));
  ASSERT_TRUE(RefreshFrom(*presenter, front.get(), 4, 2));
  ASSERT_TRUE(presenter->PaintFromUIThread());
  FinishQueue();
  const RawImage picture = view.last_image();
  ASSERT_EQ(picture.width, 4u);
  ASSERT_EQ(picture.height, 2u);
  EXPECT_EQ(picture.order, RawImage::Order::kBgra);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(PixelOf(picture, x, y), (Rgba8{10, 20, 30, 255})) << x << ", " << y;
    }
  }
  // The view was declared after the presenter and so is destroyed before it. Disconnecting here
  // keeps the presenter from holding on to a view that is gone.
  presenter->SetSurfaceFromUIThread(nullptr, 0, 0);
}

// A guest output that fills the window is shown as the frame that the capture (and so the frame
// dump) reads, byte for byte, through every kind of ramp, source format, exchange and slot depth:
// the window's picture is the painted drawable itself.
TEST_F(MetalPresenterObjectTest, AWindowTheGuestOutputFillsShowsTheCapturedFrame) {
  // Both sizes are odd and unequal, so mixed-up rows and columns or a wrong row stride would show
  // as differing pixels.
  constexpr uint32_t kWidth = 29, kHeight = 7;
  GammaRamps table;  // a curve that changes most levels, each channel its own
  // Entry 0 is made from 1023, 0, 0 and entry 255 from 3, 1016, 765: one value falls, one rises as
  // a square and one rises evenly. All stay within 0 to 1023, the range of ten bits.
  for (uint32_t i = 0; i < 256; ++i) table.table[i] = GammaRamps::TableEntry(1023 - i * 4, i * i / 64, (i * 3) % 1024);
  table.pwl = GammaRamps::Identity().pwl;
  GammaRamps pwl = GammaRamps::Identity();
  for (uint32_t s = 0; s < 128; ++s) {
    // Three neighbouring entries belong to one s, one for each c. The last, s = 127 and c = 2, has
    // index 383 and is made from 39500 and 400, so both values fit in 16 bits.
    for (uint32_t c = 0; c < 3; ++c) pwl.pwl[s * 3 + c] = GammaRamps::PwlEntry(s * 300 + c * 700, 200 + c * 100);
  }
  struct Case {
    const char* name;
    const GammaRamps* ramps;
    bool use_pwl;
    MTL::PixelFormat source;
    bool swap;
    bool ten_bit_slot;
  };
  // The cases keep pointers to the ramps, so this has to be a named object that outlives the loop.
  const GammaRamps identity = GammaRamps::Identity();
  const Case cases[] = {
      {"identity", &identity, false, MTL::PixelFormatRGBA8Unorm, false, false},
      {"identity, exchanged", &identity, false, MTL::PixelFormatRGBA8Unorm, true, false},
      {"table", &table, false, MTL::PixelFormatRGBA8Unorm, false, false},
      {"table, BGRA source", &table, false, MTL::PixelFormatBGRA8Unorm, false, false},
      {"table, exchanged, 10-bit slot", &table, false, MTL::PixelFormatRGBA8Unorm, true, true},
      {"PWL, 10-bit source", &pwl, true, MTL::PixelFormatRGB10A2Unorm, false, false},
      {"PWL, exchanged, 10-bit slot", &pwl, true, MTL::PixelFormatRGB10A2Unorm, true, true},
  };
  // The seed is fixed, so each run gets the same texels and a failure can be repeated.
  std::mt19937 random(29);
  std::vector<uint32_t> texels(size_t{kWidth} * kHeight);
  // All 32 bits are random, alpha included. The same words are read as RGBA8, BGRA8 or RGB10A2,
  // depending on the case.
  for (uint32_t& texel : texels) texel = uint32_t(random());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the presenter is made, so that no slot is left over from another depth. The last
    // case sets true, which is also the registered default; a new last case with false would leave
    // the setting changed after the loop.
    cvars::metal_presenter_force_10bpc.set(c.ten_bit_slot);
    auto presenter = NewPresenter();
    TestViewSurface view(kWidth, kHeight);
    presenter->SetSurfaceFromUIThread(&view, kWidth, kHeight);
    ASSERT_TRUE(c.ramps->UploadTo(*presenter));
    Ref<MTL::Texture> front = TextureWith(c.source, kWidth, kHeight, texels);
    ASSERT_TRUE(RefreshFrom(*presenter, front.get(), kWidth, kHeight, true, c.use_pwl, 0, 0, c.swap));
    ASSERT_TRUE(presenter->PaintFromUIThread());
    FinishQueue();
    RawImage captured;
    ASSERT_TRUE(presenter->CaptureGuestOutput(captured));
    const RawImage picture = view.last_image();
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    size_t differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // The captured frame has four bytes per pixel in RGBA order, so x = 28 starts at byte 112
        // of its row. Row(y) finds the row, so no stride is assumed here.
        const uint8_t* want = captured.Row(y) + size_t{x} * 4;
        // Each unequal pixel adds 1, so a broken case reports one total out of 203 instead of up
        // to 203 separate failures.
        differing += PixelOf(picture, x, y) != Rgba8{want[0], want[1], want[2], want[3]};
      }
    }
    EXPECT_EQ(differing, 0u) << "of " << kWidth * kHeight << " pixels";
    presenter->SetSurfaceFromUIThread(nullptr, 0, 0);
  }
}

TEST_F(MetalPresenterObjectTest, ShutdownReturnsToTheFreshStateButKeepsTheFrameCount) {
  auto presenter = NewPresenter();
  TestViewSurface view(8, 8);
  presenter->SetSurfaceFromUIThread(&view, 8, 8);
  ASSERT_TRUE(GammaRamps::Identity().UploadTo(*presenter));
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(RefreshFrom(*presenter, front.get(), 2, 2));
  ASSERT_TRUE(presenter->PaintFromUIThread());
  FinishQueue();  // the queue thread presents into the view, which this test destroys

  presenter->Shutdown();
  // The view is not disconnected by hand in this test: Shutdown lets go of the layer as well, as
  // the next check shows.
  EXPECT_EQ(presenter->shared_event(), nullptr);
  EXPECT_EQ(presenter->metal_layer(), nullptr);
  EXPECT_EQ(presenter->event_value_counter(), 0u);
  // Slot 0 is a real mailbox, so having none is shown as -1.
  EXPECT_EQ(presenter->last_refreshed_mailbox(), -1);
  EXPECT_EQ(presenter->last_waited_event_value(), 0u);
  EXPECT_FALSE(presenter->gamma_table_valid());
  EXPECT_FALSE(presenter->gamma_pwl_valid());
  EXPECT_EQ(presenter->gamma_ramp_buffer_size(), 0u);
  // Shutdown clears the size, whereas a plain disconnection leaves it in place.
  EXPECT_EQ(presenter->surface_width(), 0u);
  for (uint32_t slot = 0; slot < Presenter::kGuestOutputMailboxSize; ++slot) {
    EXPECT_EQ(presenter->guest_output_texture(slot), nullptr);
    EXPECT_EQ(presenter->guest_output_event_value(slot), 0u);
  }
  // The single successful refresh above is still counted after the shutdown.
  EXPECT_EQ(presenter->guest_output_refresh_count(), 1u);
  EXPECT_TRUE(Logged("Metal presenter shut down"));
  // Without a layer and a queue nothing paints any more.
  EXPECT_EQ(presenter->PaintAndPresentImpl(false), Presenter::PaintResult::kNotPresented);
}

TEST_F(MetalPresenterObjectTest, ShutdownWaitsForTheLastCommittedCopyNotForAFailedOnesValue) {
  auto presenter = NewPresenter();
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  Ref<MTL::Texture> output = NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 2);
  uint64_t committed = 0, failed = 0;
  ASSERT_TRUE(presenter->CopyTextureToGuestOutput(front.get(), output.get(), 2, 2, false, false, &committed));
  // A width of 0 makes the copy fail, but only after it has taken the next value from the counter:
  // on this new presenter the first copy gets 1 and this one gets 2.
  EXPECT_FALSE(presenter->CopyTextureToGuestOutput(front.get(), output.get(), 0, 2, false, false, &failed));
  EXPECT_EQ(failed, committed + 1) << "the failed copy took a value it never signals";
  // The test holds the event itself, because the presenter's shared_event() is null after Shutdown
  // and the value is still to be read.
  Ref<MTL::SharedEvent> event(presenter->shared_event());
  presenter->Shutdown();
  EXPECT_GE(event->signaledValue(), committed);
  // This is the check that tells the two values apart. Waiting for the failed copy's value would
  // run into the time limit and log the warning, since nothing signals that value.
  EXPECT_FALSE(Logged("not complete after"));
}

TEST_F(MetalPresenterObjectTest, ShutdownGivesUpOnAStalledGpuWithAWarning) {
  auto presenter = NewPresenter();
  // A command buffer ahead of the copy that waits for an event nobody signals yet.
  auto stall = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandBuffer* blocker = queue()->commandBuffer();
  blocker->encodeWait(stall.get(), 1);
  // It must be committed before the copy. Buffers of one queue run in the order of their commits,
  // so the copy cannot start until the event reaches 1.
  blocker->commit();
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  Ref<MTL::Texture> output = NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 2);
  uint64_t value = 0;
  // The copy reports success once it is committed, although the GPU cannot have run it yet.
  ASSERT_TRUE(presenter->CopyTextureToGuestOutput(front.get(), output.get(), 2, 2, false, false, &value));
  presenter->Shutdown();
  // The number in the message is the copy's event value, which is 1 for the first copy of a new
  // presenter. The wait makes this test take about two seconds.
  EXPECT_EQ(CountLogged("Metal presenter: guest output copy 1 not complete after 2000 ms"), 1u);
  // The signal has to come before FinishQueue, which would otherwise wait for a queue that is
  // still blocked. Draining it here lets the held copy end while its textures are still alive.
  stall->setSignaledValue(1);
  FinishQueue();
}

}  // namespace
}  // namespace orvix::ui::metal::test
