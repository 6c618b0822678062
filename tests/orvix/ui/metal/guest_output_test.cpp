// Guest-output refresh and copy: the slot textures, frame ids and event values, the copy region,
// and each of the three copy paths with the views that lead to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orvix/metal/command_record.h"
#include "orvix/metal/inspect.h"
#include "orvix/ui/metal/presenter_shaders.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"
#include "tests/support/spirv_validation.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::CommandBufferRecord;
using orvix::metal::CommandRecorder;
using orvix::metal::EncoderKind;
using orvix::metal::EncoderRecord;
namespace call = orvix::metal::call;

// Drives the presenter's guest-output refresh and copy, and checks both the texels that arrive and
// the passes that were encoded to get them there. Copy in the fixture records one call, and the
// tests read its encoder list to tell a gamma pass, a conversion pass and a blit apart. Uploaded
// ramps, the two pixel formats, the swap request and whether texture views can be made decide
// which of them runs. Reference texels come from the kernels' C++ functions, and the last tests
// compare device runs with host runs. Filters and settings are global, so the order of uploads,
// refusals and copies matters.
constexpr uint32_t kOpaque = 0xFF000000u;

// The three packers build a texel as it lies in memory, read as a little-endian word. Rgba(1, 2,
// 3) is 0xFF030201 with red in the lowest byte, and Bgra(1, 2, 3) is 0xFF010203.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b) { return kOpaque | b << 16 | g << 8 | r; }
uint32_t Bgra(uint32_t r, uint32_t g, uint32_t b) { return kOpaque | r << 16 | g << 8 | b; }
// Arguments are 10-bit levels, 0 to 1023, and are not masked: a larger one would spill into the
// next channel. Alpha is set to its highest value, 3.
uint32_t Rgb10(uint32_t r, uint32_t g, uint32_t b) { return 3u << 30 | b << 20 | g << 10 | r; }

class MetalGuestOutputTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    presenter_ = NewPresenter();
    cvars::metal_presenter_debug_markers.set(true);
  }

  // Runs one copy and returns what its command buffer encoded.
  struct Copied {
    bool result = false;
    uint64_t event_value = 0;
    CommandBufferRecord record;
  };
  // The recorder has to exist before the copy is encoded, and the queue has to be drained before
  // the records are taken. When no command buffer with the copy's label was committed, the
  // returned record stays empty, which the empty-region test relies on.
  Copied Copy(MTL::Texture* source, MTL::Texture* destination, uint32_t width, uint32_t height, bool swap = false,
              bool pwl = false) {
    CommandRecorder recorder;
    Copied copied;
    copied.result =
        presenter_->CopyTextureToGuestOutput(source, destination, width, height, swap, pwl, &copied.event_value);
    FinishQueue();
    for (CommandBufferRecord& record : recorder.Take()) {
      if (record.label == "VantriGuestOutputCopy") copied.record = std::move(record);
    }
    return copied;
  }
  // Comparing this ordered list with an expected one checks the number of passes as well as their
  // kind, so an extra pass fails a test even if the picture is right.
  static std::vector<std::pair<EncoderKind, std::string>> EncodersOf(const CommandBufferRecord& record) {
    std::vector<std::pair<EncoderKind, std::string>> encoders;
    for (const EncoderRecord* encoder : record.Encoders()) encoders.emplace_back(encoder->kind, encoder->label);
    return encoders;
  }
  template <class Block>
  static Block BytesOf(const EncoderRecord& encoder) {
    // The last block set on the encoder counts. With none, or one of another size, the result is
    // all zeros, so a nonzero width or flag read through here also shows that the constants were
    // really bound.
    const std::vector<const call::SetBytes*> set = encoder.CallsOf<call::SetBytes>();
    Block block{};
    if (!set.empty() && set.back()->bytes.size() == sizeof(Block))
      std::memcpy(&block, set.back()->bytes.data(), sizeof(Block));
    return block;
  }
  static MTL::Texture* TextureAt(const EncoderRecord& encoder, size_t index) {
    // Returns the first texture bound at the index, or null. In the gamma pass index 0 is the
    // ramp, 1 the source and 2 the destination.
    for (const call::SetTexture* set : encoder.CallsOf<call::SetTexture>()) {
      if (set->index == index) return set->texture.get();
    }
    return nullptr;
  }
  // Refuses every texture view from now on.
  static void RefuseViews() {
    // Only views of existing textures are refused. New textures can still be made afterwards, and
    // so can the ramps' textures on their buffer, which are requested as another kind. The refusal
    // lasts until another filter is set.
    orvix::metal::SetAllocationFilter(
        [](const AllocationRequest& request) { return request.kind == Allocation::kTextureView; });
  }

  std::unique_ptr<PresenterUnderTest> presenter_;
};

// A blit encoder has no label while the compute passes do, so the pair of kind and label
// identifies each path.
const std::pair<EncoderKind, std::string> kApplyGamma{EncoderKind::kCompute, "ApplyGamma"};
const std::pair<EncoderKind, std::string> kCopyConvert{EncoderKind::kCompute, "CopyConvert"};
const std::pair<EncoderKind, std::string> kBlit{EncoderKind::kBlit, ""};

// Table entries whose three curves differ: red inverted, green identity, blue halved.
GammaRamps DistinctCurves() {
  GammaRamps ramps = GammaRamps::Identity();
  for (uint32_t i = 0; i < 256; ++i) {
    // Adding 127 before dividing by 255 rounds to the nearest 10-bit level: 51 gives 204.6 and so
    // 205, 102 gives 409.2 and so 409, and 255 gives 1023.
    const uint32_t v = (i * 1023 + 127) / 255;
    ramps.table[i] = GammaRamps::TableEntry(1023 - v, v, v / 2);
  }
  return ramps;
}

TEST_F(MetalGuestOutputTest, AMailboxIndexPastTheSlotsTouchesNothing) {
  // Starts as true so that the false found afterwards proves the call resets it, even when it
  // rejects the index before reaching the refresher.
  bool is_8bpc = true;
  bool called = false;
  EXPECT_FALSE(presenter_->RefreshGuestOutputImpl(
      3, 16, 16, [&](Presenter::GuestOutputRefreshContext&) { return called = true; }, is_8bpc));
  EXPECT_FALSE(is_8bpc);
  EXPECT_FALSE(called);
  EXPECT_TRUE(Logged("Metal RefreshGuestOutputImpl: Invalid mailbox index 3"));
  for (uint32_t slot = 0; slot < Presenter::kGuestOutputMailboxSize; ++slot) {
    EXPECT_EQ(presenter_->guest_output_texture(slot), nullptr);
  }
}

TEST_F(MetalGuestOutputTest, SlotTexturesFollowTheRequestedSizeAndTheTenBitSetting) {
  MTL::Texture* seen = nullptr;
  auto refresher = [&](Presenter::GuestOutputRefreshContext& context) {
    seen = static_cast<MetalGuestOutputRefreshContext&>(context).guest_output_texture();
    return true;
  };
  // Also starts as true: the refresher leaves the flag alone, so the false below was written by
  // the refresh itself.
  bool is_8bpc = true;
  ASSERT_TRUE(presenter_->RefreshGuestOutputImpl(0, 1280, 720, refresher, is_8bpc));
  EXPECT_FALSE(is_8bpc) << "false unless the refresher says otherwise";
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen, presenter_->guest_output_texture(0));
  EXPECT_EQ(seen->pixelFormat(), MTL::PixelFormatRGB10A2Unorm);
  EXPECT_EQ(seen->width(), 1280u);
  EXPECT_EQ(seen->height(), 720u);
  EXPECT_EQ(seen->storageMode(), MTL::StorageModePrivate);
  EXPECT_EQ(seen->usage(), MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite);

  MTL::Texture* first = seen;
  ASSERT_TRUE(presenter_->RefreshGuestOutputImpl(0, 1280, 720, refresher, is_8bpc));
  EXPECT_EQ(seen, first) << "the same size reuses the texture";

  // The size stays the same here, so the change of format alone must replace the slot's texture.
  // Reuse depends on both.
  cvars::metal_presenter_force_10bpc.set(false);
  ASSERT_TRUE(presenter_->RefreshGuestOutputImpl(0, 1280, 720, refresher, is_8bpc));
  EXPECT_EQ(seen->pixelFormat(), MTL::PixelFormatRGBA8Unorm);
  ASSERT_TRUE(presenter_->RefreshGuestOutputImpl(0, 640, 360, refresher, is_8bpc));
  EXPECT_EQ(seen->width(), 640u);

  // A width of zero cannot make a texture. The refresh fails, but the slot keeps the 640-wide one
  // from the call before and is not left empty.
  EXPECT_FALSE(presenter_->RefreshGuestOutputImpl(0, 0, 360, refresher, is_8bpc));
  EXPECT_TRUE(Logged("Metal RefreshGuestOutputImpl: Failed to create guest output texture"));
  EXPECT_EQ(presenter_->guest_output_texture(0)->width(), 640u) << "the old texture stays";
}

TEST_F(MetalGuestOutputTest, SuccessfulRefreshesNumberTheirFramesAndCopiesTheirEventValues) {
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  for (uint64_t frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
    // The presenter picks the slot for each refresh, so the test asks for it every time. Frame ids
    // and event values run in step because each of these refreshes makes exactly one copy.
    const auto slot = uint32_t(presenter_->last_refreshed_mailbox());
    EXPECT_EQ(presenter_->guest_output_frame_id(slot), frame);
    EXPECT_EQ(presenter_->guest_output_event_value(slot), frame) << "copies signal 1, 2, 3";
  }
  EXPECT_EQ(presenter_->guest_output_refresh_count(), 3u);

  // A refresher that fails changes neither the count nor the slot's record.
  const int32_t last = presenter_->last_refreshed_mailbox();
  // The callback's failure reaches the caller, and the last good slot remains the newest, so a
  // reader goes on finding frame 3.
  EXPECT_FALSE(presenter_->RefreshGuestOutput(2, 2, 2, 2, [](Presenter::GuestOutputRefreshContext&) { return false; }));
  EXPECT_TRUE(Logged("Metal RefreshGuestOutputImpl: Refresher callback failed"));
  EXPECT_EQ(presenter_->guest_output_refresh_count(), 3u);
  EXPECT_EQ(presenter_->last_refreshed_mailbox(), last);
}

TEST_F(MetalGuestOutputTest, TheCopyRegionIsTheSmallestOfRequestSourceAndDestination) {
  struct Case {
    uint32_t source_width, source_height, destination_width, destination_height, width, height;
    NS::UInteger copied_width, copied_height;
  };
  // The minimum is taken separately for width and height. The first case is limited by the request
  // and the destination (height 10 of 12), the second by the destination (8 x 8), the third by the
  // source (4 x 4). Equal formats keep all three on the blit path, whose recorded size is the
  // region itself.
  for (const Case& c :
       {Case{16, 12, 16, 10, 16, 10, 16, 10}, Case{16, 12, 8, 8, 16, 10, 8, 8}, Case{4, 4, 16, 16, 16, 16, 4, 4}}) {
    Ref<MTL::Texture> source = NewTexture(MTL::PixelFormatRGBA8Unorm, c.source_width, c.source_height);
    Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, c.destination_width, c.destination_height);
    const Copied copied = Copy(source.get(), destination.get(), c.width, c.height);
    ASSERT_TRUE(copied.result);
    ASSERT_EQ(EncodersOf(copied.record), (std::vector{kBlit}));
    const auto blits = copied.record.Encoders()[0]->CallsOf<call::CopyTextureToTexture>();
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0]->source_size.width, c.copied_width);
    EXPECT_EQ(blits[0]->source_size.height, c.copied_height);
  }
}

TEST_F(MetalGuestOutputTest, AnEmptyRegionFailsButUsesUpItsEventValue) {
  Ref<MTL::Texture> source = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 4);
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 4);
  const Copied empty = Copy(source.get(), destination.get(), 0, 4);
  EXPECT_FALSE(empty.result);
  // The value is taken before the region is found empty, so 1 is used up without a command buffer
  // to signal it, and the next copy gets 2. A shared event only grows, so reaching 2 also
  // satisfies a wait for 1.
  EXPECT_EQ(empty.event_value, 1u);
  EXPECT_TRUE(empty.record.label.empty()) << "nothing was committed";
  EXPECT_TRUE(Logged("MetalPresenter::CopyTextureToGuestOutput: Empty copy region"));
  EXPECT_EQ(Copy(source.get(), destination.get(), 4, 4).event_value, 2u);

  // Null textures are rejected earlier than an empty region: the caller's variable is not written
  // at all.
  uint64_t untouched = 7;
  EXPECT_FALSE(presenter_->CopyTextureToGuestOutput(nullptr, destination.get(), 4, 4, false, false, &untouched));
  EXPECT_EQ(untouched, 7u);
  EXPECT_TRUE(Logged("MetalPresenter::CopyTextureToGuestOutput: Invalid textures"));
}

TEST_F(MetalGuestOutputTest, GammaWithASwapViewIntoTenBitOutputIsOnePass) {
  ASSERT_TRUE(DistinctCurves().UploadTo(*presenter_));
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 1, {Rgba(255, 0, 51), Rgba(0, 102, 255)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGB10A2Unorm, 2, 1);
  // The exchange is made by a view of the source, so the curves see red and blue already
  // exchanged: the first texel's red curve is given 51 and its blue curve 255.
  const Copied copied = Copy(source.get(), destination.get(), 2, 1, /*swap=*/true);
  ASSERT_TRUE(copied.result);
  EXPECT_EQ(EncodersOf(copied.record), (std::vector{kApplyGamma}));
  const EncoderRecord& gamma = *copied.record.Encoders()[0];
  EXPECT_EQ(TextureAt(gamma, 0), presenter_->gamma_table_texture());
  // The kernel writes straight into the destination, with no texture in between and no second pass
  // to convert it.
  EXPECT_EQ(TextureAt(gamma, 2), destination.get());
  const auto region = BytesOf<ApplyGammaConstants>(gamma);
  EXPECT_EQ(region.width, 2u);
  EXPECT_EQ(region.height, 1u);
  // Swapped inputs (51, 0, 255) and (255, 102, 0) through red 1023 - v, green v, blue v / 2.
  EXPECT_EQ(TexelWord(destination.get(), 0, 0), Rgb10(1023 - 205, 0, 1023 / 2));
  EXPECT_EQ(TexelWord(destination.get(), 1, 0), Rgb10(0, 409, 0));
}

TEST_F(MetalGuestOutputTest, GammaIntoEightBitOutputIsOnePass) {
  ASSERT_TRUE(DistinctCurves().UploadTo(*presenter_));
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 1, {Rgba(255, 0, 51), Rgba(0, 102, 255)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 1);
  const Copied copied = Copy(source.get(), destination.get(), 2, 1);
  ASSERT_TRUE(copied.result);
  ASSERT_EQ(EncodersOf(copied.record), (std::vector{kApplyGamma}));
  const EncoderRecord& gamma = *copied.record.Encoders()[0];
  // No swap is asked for and the source can be read as it is, so the texture itself is bound and
  // not a view of it.
  EXPECT_EQ(TextureAt(gamma, 1), source.get());
  EXPECT_EQ(TextureAt(gamma, 2), destination.get());
  EXPECT_EQ(BytesOf<ApplyGammaConstants>(gamma).flags, 0u);
  // Red 1023 - 1023, green 0, blue 205 / 2 = 102 of 1023; then to 8 bits.
  EXPECT_EQ(TexelWord(destination.get(), 0, 0), Rgba(0, 0, 25));
}

// The command processor's ramps at start-up: the table spreads 0-255 over 10 bits rounding down, and
// the PWL segments rise from (s * 65535 / 127) & ~63 by 512, the last one flat.
GammaRamps StartUpRamps() {
  GammaRamps ramps;
  for (uint32_t i = 0; i < 256; ++i) {
    // The division drops the fraction: input 128 gives 513, where rounding to nearest would give
    // 514. That one step is enough to make the table differ from a plain conversion into ten bits.
    const uint32_t v = i * 1023 / 255;
    ramps.table[i] = GammaRamps::TableEntry(v, v, v);
  }
  for (uint32_t s = 0; s < 128; ++s) {
    for (uint32_t c = 0; c < 3; ++c) {
      // Clearing the low six bits leaves whole 10-bit steps of 64. A delta of 512 is 8 steps over
      // a segment's eight inputs, a slope of one. Segment 126 starts at 1015 and segment 127 at
      // 1023, so input 1016 already gives full scale; that is why this ramp is not linear.
      ramps.pwl[s * 3 + c] = GammaRamps::PwlEntry((s * 65535 / 127) & ~0x3Fu, s < 127 ? 512 : 0);
    }
  }
  return ramps;
}

// The identity ramp with table entry 128 `steps` 10-bit steps higher in every channel.
GammaRamps TableEntryRaised(uint32_t steps) {
  GammaRamps ramps = GammaRamps::Identity();
  // One addition raises all three 10-bit fields. Entry 128 is near the middle of the range, so the
  // small steps used here carry into no neighbouring field. From 514, one step up is 128.4 of 255
  // and still gives byte 128; three steps up is 128.9 and gives 129.
  ramps.table[128] += steps << 20 | steps << 10 | steps;
  return ramps;
}

// Ramps of random entries (PWL deltas too), of a seed.
GammaRamps RandomRamps(uint32_t seed) {
  // The generator's sequence is fixed for a given seed, so a failing ramp can be made again from
  // its number alone.
  std::mt19937 random(seed);
  GammaRamps ramps;
  // The mask keeps the three 10-bit fields and clears the two bits above them. PWL entries need no
  // mask, since base and delta fill all 32 bits.
  for (uint32_t& entry : ramps.table) entry = random() & 0x3FFFFFFFu;
  for (uint32_t& entry : ramps.pwl) entry = random();
  return ramps;
}

// One 32-bit texel of a format over a word, for the per-texel reference.
orvix::metal::TexelImage WordTexel(MTL::PixelFormat format, uint32_t& word) {
  orvix::metal::TexelImage image;
  // The image points at the caller's word and holds no copy: writing a texel changes that word,
  // and the word must outlive the image.
  image.data = reinterpret_cast<std::byte*>(&word);
  image.bytes_per_row = image.bytes_per_image = image.bytes_per_sample = sizeof(word);
  image.width = image.height = image.depth = 1;
  image.format = format;
  return image;
}

// A ramp that changes no byte of the guest output runs no gamma pass, only the opaque conversion;
// with the pass or without, every texel is the per-texel kernels' (the gamma kernel into 10 bits, then
// the conversion to the output's format), over every value of the source's fields.
TEST_F(MetalGuestOutputTest, AnIdentityRampRunsNoGammaPassAndChangesNoByte) {
  constexpr MTL::PixelFormat kRgba8 = MTL::PixelFormatRGBA8Unorm, kBgra8 = MTL::PixelFormatBGRA8Unorm,
                             kRgb10 = MTL::PixelFormatRGB10A2Unorm;
  struct Case {
    const char* name;
    GammaRamps ramps;
    MTL::PixelFormat source, destination;
    // Whether the ramp is expected to leave the output's bytes unchanged, so that the plain opaque
    // conversion runs in place of the gamma pass.
    bool pwl, skipped;
    bool swap_owed = false;  // a red-blue exchange no view could make, left to the kernel
  };
  // The cases run in order with one presenter. The two that owe an exchange come last because the
  // refusal of views is not lifted inside the loop; a case added after them would run without
  // views too.
  const Case cases[] = {
      {"start-up table into 8 bits", StartUpRamps(), kRgba8, kRgba8, false, true},
      {"start-up table into 10 bits: it rounds down", StartUpRamps(), kRgba8, kRgb10, false, false},
      {"nearest table from BGRA", GammaRamps::Identity(), kBgra8, kRgba8, false, true},
      // The conversion's half-precision step moves some values by one.
      {"nearest table into 10 bits", GammaRamps::Identity(), kRgba8, kRgb10, false, false},
      {"an entry a step off, into 8 bits", TableEntryRaised(1), kRgba8, kRgba8, false, true},
      {"an entry a step off, into 10 bits", TableEntryRaised(1), kRgba8, kRgb10, false, false},
      {"an entry three steps off", TableEntryRaised(3), kRgba8, kRgba8, false, false},
      {"distinct curves", DistinctCurves(), kRgba8, kRgba8, false, false},
      {"a table from a 10-bit source", GammaRamps::Identity(), kRgb10, kRgb10, false, false},
      {"linear PWL into 10 bits", GammaRamps::Identity(), kRgb10, kRgb10, true, true},
      {"linear PWL into 8 bits", GammaRamps::Identity(), kRgb10, kRgba8, true, true},
      {"start-up PWL: it saturates early", StartUpRamps(), kRgb10, kRgba8, true, false},
      {"random table into 8 bits", RandomRamps(1), kRgba8, kRgba8, false, false},
      {"random table from BGRA into 10 bits", RandomRamps(2), kBgra8, kRgb10, false, false},
      {"random PWL into 8 bits", RandomRamps(3), kRgb10, kRgba8, true, false},
      {"random PWL into 10 bits", RandomRamps(4), kRgb10, kRgb10, true, false},
      // Views are refused from here on.
      {"random table, exchange owed, into 8 bits", RandomRamps(5), kRgba8, kRgba8, false, false, true},
      {"random PWL, exchange owed, into 10 bits", RandomRamps(6), kRgb10, kRgb10, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.ramps.UploadTo(*presenter_));
    const bool ten_bit = c.source == kRgb10;
    const uint32_t values = ten_bit ? 1024 : 256;
    // Every value in red, the others in another order, alpha varying.
    std::vector<uint32_t> texels(values);
    for (uint32_t v = 0; v < values; ++v) {
      // Multiplying by 7, an odd number, visits each value once modulo 256 or 1024, and blue runs
      // backwards. Each channel so covers its whole range in one row, with the three channels
      // differing in most texels.
      const uint32_t g = (v * 7 + 3) % values, b = values - 1 - v;
      // Red carries v in each layout: bits 16 to 23 for BGRA, the lowest bits for the other two.
      texels[v] = ten_bit ? (v & 3) << 30 | b << 20 | g << 10 | v
                          : (c.source == kBgra8 ? (v << 24 | v << 16 | g << 8 | b) : (v << 24 | b << 16 | g << 8 | v));
    }
    Ref<MTL::Texture> source = TextureWith(c.source, values, 1, texels);
    Ref<MTL::Texture> destination = NewTexture(c.destination, values, 1);
    if (c.swap_owed) RefuseViews();
    const Copied copied = Copy(source.get(), destination.get(), values, 1, c.swap_owed, c.pwl);
    ASSERT_TRUE(copied.result);
    const std::pair<EncoderKind, std::string> identity{EncoderKind::kCompute, "IdentityGammaConvert"};
    // Exactly one pass is allowed either way. A skipped ramp still needs a compute pass and not a
    // blit, because the output must become opaque while the source's alpha varies.
    EXPECT_EQ(EncodersOf(copied.record), c.skipped ? std::vector{identity} : std::vector{kApplyGamma});

    const orvix::metal::TexelImage ramp =
        orvix::metal::TextureImage(c.pwl ? presenter_->gamma_pwl_texture() : presenter_->gamma_table_texture());
    const orvix::metal::TexelImage read = orvix::metal::TextureImage(source.get());
    uint32_t mismatches = 0;
    for (uint32_t x = 0; x < values; ++x) {
      const Float4 input = orvix::metal::ReadTexel(read, x, 0);
      // The reference goes through a real 10-bit word, so it is rounded there before any further
      // conversion. Computing eight bits straight from the kernel's floating-point result could
      // round differently by one.
      uint32_t gamma_word = 0, expected = 0;
      const orvix::metal::TexelImage gamma = WordTexel(kRgb10, gamma_word);
      // The ramp is applied to the texel as read, before any owed exchange. With a swap view the
      // exchange comes first and feeds the curves, so the two ways agree only when the red and
      // blue curves are alike.
      orvix::metal::WriteTexel(gamma, 0, 0, c.pwl ? ApplyGammaPwl(ramp, input) : ApplyGammaTable(ramp, input));
      expected = gamma_word;
      // The second pass of the two the copy once took: the conversion, with the exchange owed.
      if (c.destination != kRgb10 || c.swap_owed) {
        const uint32_t flags = c.swap_owed ? uint32_t{kCopyFlagSwapRB} : 0;
        Float4 converted = ConvertCopyTexel(orvix::metal::ReadTexel(gamma, 0, 0), flags);
        // The reference rounds the converted channels to half precision before storing them.
        // Leaving this out could move a value that lies close to the middle between two output
        // levels.
        for (float& channel : converted) channel = RoundToHalf(channel);
        orvix::metal::WriteTexel(WordTexel(c.destination, expected), 0, 0, converted);
      }
      // Each differing texel is counted, but only the first three of a case are printed, so a
      // wrong ramp does not flood the output with up to 1024 failures.
      if (TexelWord(destination.get(), x, 0) != expected && ++mismatches <= 3) {
        ADD_FAILURE() << "texel " << x << ": " << std::hex << TexelWord(destination.get(), x, 0) << " for "
                      << expected;
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST_F(MetalGuestOutputTest, ASwapWhoseViewFailsIsMadeByTheGammaKernel) {
  ASSERT_TRUE(GammaRamps::Identity().UploadTo(*presenter_));
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGBA8Unorm, 1, 1, {Rgba(255, 0, 0)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGB10A2Unorm, 1, 1);
  RefuseViews();
  const Copied copied = Copy(source.get(), destination.get(), 1, 1, /*swap=*/true);
  ASSERT_TRUE(copied.result);
  // A refused view costs no extra pass: the flag tells the gamma kernel to exchange the channels
  // itself. Pure red 255 becomes 1023 through the identity table and ends up in blue.
  ASSERT_EQ(EncodersOf(copied.record), (std::vector{kApplyGamma}));
  EXPECT_EQ(BytesOf<ApplyGammaConstants>(*copied.record.Encoders()[0]).flags, uint32_t{kCopyFlagSwapRB});
  EXPECT_EQ(TexelWord(destination.get(), 0, 0), Rgb10(0, 0, 1023));
}

TEST_F(MetalGuestOutputTest, WithoutARampFormatsThatDifferTakeTheConversionKernel) {
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatBGRA8Unorm, 1, 1, {Bgra(255, 128, 0)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const Copied copied = Copy(source.get(), destination.get(), 1, 1);
  ASSERT_TRUE(copied.result);
  ASSERT_EQ(EncodersOf(copied.record), (std::vector{kCopyConvert}));
  const EncoderRecord& convert = *copied.record.Encoders()[0];
  // The width of 1 shows that a constants block was bound, so the zero flags checked next are the
  // block's own.
  const auto constants = BytesOf<CopyConstants>(convert);
  EXPECT_EQ(constants.width, 1u);
  EXPECT_EQ(constants.flags, 0u) << "the kernel reads and writes channels by name, not by storage order";
  EXPECT_EQ(orvix::metal::SourceOf(
                orvix::metal::FunctionOf(convert.CallsOf<call::SetComputePipelineState>()[0]->state.get())),
            CopyTextureConvertShader().text);
  // The numbers in the log are Metal's own pixel format values: 80 is BGRA8Unorm and 70 is
  // RGBA8Unorm.
  EXPECT_TRUE(Logged("pixel format mismatch src=80 dst=70 - using shader conversion"));
  EXPECT_TRUE(Logged("Shader copy completed successfully"));
  EXPECT_EQ(TexelWord(destination.get(), 0, 0), Rgba(255, 128, 0));
}

TEST_F(MetalGuestOutputTest, AnSrgbSourceIsReadThroughItsLinearViewAndBlitted) {
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGBA8Unorm_sRGB, 1, 1, {Rgba(10, 128, 250)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const Copied copied = Copy(source.get(), destination.get(), 1, 1);
  ASSERT_TRUE(copied.result);
  // The linear view has the destination's format, so the stored bytes are copied without being
  // decoded. A kernel reading the sRGB texture directly would get 128 as about 0.216 and has to
  // encode it again.
  EXPECT_EQ(EncodersOf(copied.record), (std::vector{kBlit}));
  EXPECT_EQ(TexelWord(destination.get(), 0, 0), Rgba(10, 128, 250));
  EXPECT_TRUE(Logged("Copy completed successfully"));

  // Without the view the kernel reads decoded values and encodes them again: the same picture.
  RefuseViews();
  Ref<MTL::Texture> again = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const Copied encoded = Copy(source.get(), again.get(), 1, 1);
  ASSERT_EQ(EncodersOf(encoded.record), (std::vector{kCopyConvert}));
  // The flag makes up for the decoding that sampling an sRGB texture brings; without it the middle
  // value 128 would come out as about 55.
  EXPECT_EQ(BytesOf<CopyConstants>(*encoded.record.Encoders()[0]).flags, uint32_t{kCopyFlagEncodeSRGB});
  EXPECT_EQ(TexelWord(again.get(), 0, 0), Rgba(10, 128, 250));
}

TEST_F(MetalGuestOutputTest, TheTenBitFormatsNeedThePwlRamp) {
  // Only the table view is made: the second texture of the upload is refused.
  int textures = 0;
  // The upload makes the table's texture first and the PWL ramp's second, so refusing the second
  // leaves a valid table beside a missing PWL ramp.
  orvix::metal::SetAllocationFilter(
      [&](const AllocationRequest& request) { return request.kind == Allocation::kTexture && ++textures == 2; });
  EXPECT_FALSE(GammaRamps::Identity().UploadTo(*presenter_));
  orvix::metal::SetAllocationFilter(nullptr);
  ASSERT_TRUE(presenter_->gamma_table_valid());
  ASSERT_FALSE(presenter_->gamma_pwl_valid());
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGB10A2Unorm, 1, 1, {Rgb10(1, 2, 3)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGB10A2Unorm, 1, 1);
  // A PWL request without a PWL ramp does not fall back to the valid table: the copy goes on
  // without gamma, and equal formats make it a blit. The same textures with the table requested do
  // take the gamma pass, so the request picks the ramp and not the 10-bit format.
  EXPECT_EQ(EncodersOf(Copy(source.get(), destination.get(), 1, 1, false, /*pwl=*/true).record), (std::vector{kBlit}));
  EXPECT_EQ(EncodersOf(Copy(source.get(), destination.get(), 1, 1, false, /*pwl=*/false).record),
            (std::vector{kApplyGamma}));
}

TEST_F(MetalGuestOutputTest, AnArraySourceIsCopiedFromItsFirstSlice) {
  Ref<MTL::Texture> source =
      TextureWith(MTL::PixelFormatRGBA8Unorm, 1, 1, {Rgba(1, 2, 3), Rgba(4, 5, 6), Rgba(7, 8, 9)}, 3);
  ASSERT_EQ(source->textureType(), MTL::TextureType2DArray);
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const Copied copied = Copy(source.get(), destination.get(), 1, 1);
  ASSERT_TRUE(copied.result);
  EXPECT_TRUE(Logged("array source has 3 slices; using slice 0"));
  EXPECT_EQ(TexelWord(destination.get(), 0, 0), Rgba(1, 2, 3));

  // Without a 2D view the array kernel reads slice 0.
  RefuseViews();
  // A 10-bit destination differs from the source's format, which rules out a blit and forces a
  // kernel to read the array itself.
  Ref<MTL::Texture> ten_bit = NewTexture(MTL::PixelFormatRGB10A2Unorm, 1, 1);
  const Copied converted = Copy(source.get(), ten_bit.get(), 1, 1);
  ASSERT_EQ(EncodersOf(converted.record), (std::vector{kCopyConvert}));
  EXPECT_TRUE(Logged("failed to create 2D view for array source"));
  const EncoderRecord& convert = *converted.record.Encoders()[0];
  // Wrapping one side in a std::string makes this compare the characters of the two names and not
  // their addresses.
  EXPECT_EQ(
      orvix::metal::FunctionOf(convert.CallsOf<call::SetComputePipelineState>()[0]->state.get())->name()->utf8String(),
      std::string(kCopyTextureConvert2dArrayEntryName));
  // Slice 0 in ten bits is 1, 2, 3 times 1023 / 255, about four: 4, 8, 12. Slice 1 would have
  // given 16, 20, 24.
  EXPECT_EQ(TexelWord(ten_bit.get(), 0, 0), Rgb10(4, 8, 12));
}

TEST_F(MetalGuestOutputTest, ASwapBetweenEqualFormatsIsNeverABlit) {
  // A blit copies stored texels and ignores the swap view's swizzle: the kernel reads through it.
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGBA8Unorm, 1, 1, {Rgba(200, 100, 50)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const Copied viewed = Copy(source.get(), destination.get(), 1, 1, /*swap=*/true);
  ASSERT_EQ(EncodersOf(viewed.record), (std::vector{kCopyConvert}));
  // The view has already exchanged red and blue, so the kernel's flag must be clear; with both,
  // the channels would be exchanged twice and come out as 200, 100, 50 again.
  EXPECT_EQ(BytesOf<CopyConstants>(*viewed.record.Encoders()[0]).flags, 0u);
  EXPECT_TRUE(Logged("swap_rb view src=70 dst=70 - using shader conversion"));
  EXPECT_EQ(TexelWord(destination.get(), 0, 0), Rgba(50, 100, 200));

  RefuseViews();
  Ref<MTL::Texture> again = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const Copied forced = Copy(source.get(), again.get(), 1, 1, /*swap=*/true);
  ASSERT_EQ(EncodersOf(forced.record), (std::vector{kCopyConvert}));
  // With no view to do it, the same exchange moves into the kernel's flag. The picture is the
  // same, and only the flag and the log line tell the two ways apart.
  EXPECT_EQ(BytesOf<CopyConstants>(*forced.record.Encoders()[0]).flags, uint32_t{kCopyFlagSwapRB});
  EXPECT_TRUE(Logged("forced swap_rb src=70 dst=70 - using shader conversion"));
  EXPECT_EQ(TexelWord(again.get(), 0, 0), Rgba(50, 100, 200));
}

TEST_F(MetalGuestOutputTest, APathIsLoggedWhenItChanges) {
  Ref<MTL::Texture> ten_bit = NewTexture(MTL::PixelFormatRGB10A2Unorm, 1, 1);
  Ref<MTL::Texture> bgra = TextureWith(MTL::PixelFormatBGRA8Unorm, 1, 1, {Bgra(1, 2, 3)});
  Ref<MTL::Texture> rgba = TextureWith(MTL::PixelFormatRGBA8Unorm, 1, 1, {Rgba(1, 2, 3)});
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  // The record is the process's: a first copy of its own makes the ones below changes.
  ASSERT_TRUE(Copy(ten_bit.get(), ten_bit.get(), 1, 1).result);
  // The paths below go shader, blit, blit, shader. The second blit repeats the path before it and
  // is not logged, which gives one line for the blit and two for the shader.
  ASSERT_TRUE(Copy(bgra.get(), destination.get(), 1, 1).result);
  ASSERT_TRUE(Copy(rgba.get(), destination.get(), 1, 1).result);
  ASSERT_TRUE(Copy(rgba.get(), destination.get(), 1, 1).result);
  ASSERT_TRUE(Copy(bgra.get(), destination.get(), 1, 1).result);
  EXPECT_EQ(CountLogged("present path=blit src=70 dst=70"), 1u);
  EXPECT_EQ(CountLogged("present path=shader src=80 dst=70 swap_rb=false srgb_decode=false srgb_encode=false"), 2u);
  EXPECT_EQ(CountLogged("pixel format mismatch src=80 dst=70"), 2u) << "the conversion warning comes every time";
  EXPECT_EQ(CountLogged("Copying 1x1 (src 1x1) → 1x1"), 3u);
}

TEST_F(MetalGuestOutputTest, EveryCopySignalsTheSharedEventWithItsValue) {
  Ref<MTL::Texture> source = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  Ref<MTL::Texture> destination = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const Copied copied = Copy(source.get(), destination.get(), 1, 1);
  ASSERT_FALSE(copied.record.steps.empty());
  // The signal must be the very last step of the command buffer. Placed before the copy's encoder,
  // it would let a waiter on the value read a slot that is still being written.
  const auto* signal = std::get_if<orvix::metal::step::SignalEvent>(&copied.record.steps.back());
  ASSERT_NE(signal, nullptr);
  EXPECT_EQ(signal->event.get(), presenter_->shared_event());
  EXPECT_EQ(signal->value, copied.event_value);
  // Copy has drained the queue, so the event has already reached the value and can be read without
  // waiting.
  EXPECT_EQ(presenter_->shared_event()->signaledValue(), copied.event_value);
}

}  // namespace
}  // namespace orvix::ui::metal::test

namespace orvix::ui::metal::test {
namespace {

// The gamma pass on the Vulkan device (the software one too): the slot is the device's image of it,
// and every texel gets the C++ kernel's bytes.
class DeviceGammaTest : public MetalGuestOutputTest {
 protected:
  // Both settings are global and would carry over into later tests. They are reset before the base
  // class takes the presenter's surroundings down.
  void TearDown() override {
    orvix::metal::SetAllocationFilter(nullptr);
    orvix::metal::SetDeviceKernelsOnCpu(false);
    MetalGuestOutputTest::TearDown();
  }
  static std::vector<uint32_t> Words(MTL::Texture* texture) {
    // One word per texel and rows of width x 4 bytes: this fits only 32-bit formats, which both
    // slot formats are.
    std::vector<uint32_t> words(texture->width() * texture->height());
    texture->getBytes(words.data(), texture->width() * 4, MTL::Region::Make2D(0, 0, texture->width(), texture->height()),
                      0);
    return words;
  }
  // The slot's words after one copy, with the kernels on the device or not, and whether it ran the
  // gamma pass.
  struct Slot {
    std::vector<uint32_t> words;
    bool gamma = false;
  };
  Slot Through(MTL::Texture* source, MTL::PixelFormat slot, bool swap, bool pwl, bool device) {
    // The switch is on only for this copy. Copy waits for the queue, so the kernel has finished by
    // the time it is turned off again below, and the words read there are final.
    orvix::metal::SetDeviceKernelsOnCpu(device);
    Ref<MTL::Texture> destination = NewTexture(slot, uint32_t(source->width()), uint32_t(source->height()));
    const Copied copied =
        Copy(source, destination.get(), uint32_t(source->width()), uint32_t(source->height()), swap, pwl);
    EXPECT_TRUE(copied.result);
    orvix::metal::SetDeviceKernelsOnCpu(false);
    const auto encoders = EncodersOf(copied.record);
    // Reports whether the gamma pass was among the encoders, so the caller can tell a ramp that
    // was skipped from one that ran.
    return {Words(destination.get()), std::find(encoders.begin(), encoders.end(), kApplyGamma) != encoders.end()};
  }
};

// 1024 texels, 40 x 26 (partial groups at both edges, the last row short): every 8-bit or 10-bit
// level in each channel, the channels in different orders.
constexpr uint32_t kLevelsWidth = 40, kLevelsHeight = 26;
std::vector<uint32_t> EveryLevel(bool ten_bit) {
  std::vector<uint32_t> texels(kLevelsWidth * kLevelsHeight);
  for (uint32_t i = 0; i < texels.size(); ++i) {
    // There are 1040 texels, so the index wraps at 1024 and the last 16 repeat the first. An 8-bit
    // source goes through its 256 levels four times and a 10-bit one through its 1024 once.
    const uint32_t v = i % 1024;
    // The factor 37 is odd, so green reaches each of the 1024 levels once in a scrambled order
    // while red rises and blue falls.
    texels[i] = ten_bit ? Rgb10(v, (v * 37 + 5) % 1024, 1023 - v)
                        : Rgba(v % 256, (v * 7 + 3) % 256, 255 - v % 256);
  }
  return texels;
}

TEST_F(DeviceGammaTest, TheDevicesPassGivesTheCKernelsBytesOverRampsSlotsAndSwaps) {
  // Without a Vulkan device there is nothing to compare with the host, and the kernel count
  // checked below would stay at zero.
  if (!orvix::metal::GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  struct Ramp {
    const char* name;
    GammaRamps ramps;
  };
  const Ramp ramps[] = {{"start-up", StartUpRamps()},
                        {"distinct", DistinctCurves()},
                        {"identity", GammaRamps::Identity()},
                        {"random 1", RandomRamps(1)},
                        {"random 2", RandomRamps(2)}};
  // The swap is not requested, made by a view, or left to the kernel because views are refused.
  enum class Swap { kNone, kView, kOwed };
  const Ref<MTL::Texture> sources[] = {
      TextureWith(MTL::PixelFormatRGBA8Unorm, kLevelsWidth, kLevelsHeight, EveryLevel(false)),
      TextureWith(MTL::PixelFormatRGB10A2Unorm, kLevelsWidth, kLevelsHeight, EveryLevel(true))};
  uint32_t passes = 0;
  for (const Ramp& ramp : ramps) {
    ASSERT_TRUE(ramp.ramps.UploadTo(*presenter_));
    for (bool pwl : {false, true}) {
      for (const Ref<MTL::Texture>& source : sources) {
        for (MTL::PixelFormat slot : {MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGB10A2Unorm}) {
          for (Swap swap : {Swap::kNone, Swap::kView, Swap::kOwed}) {
            // The refusal comes after the ramp's upload and covers the host copy and the device
            // copy alike, so both take the same path. It is lifted right after them, since the
            // next round may need a view.
            if (swap == Swap::kOwed) RefuseViews();
            const Slot host = Through(source.get(), slot, swap != Swap::kNone, pwl, false);
            // Read between the two copies, so that the difference below counts the device copy
            // alone.
            const uint64_t before = orvix::metal::GuestDrawCountsOf(device()).kernels_run;
            const Slot on_device = Through(source.get(), slot, swap != Swap::kNone, pwl, true);
            orvix::metal::SetAllocationFilter(nullptr);
            const uint64_t run = orvix::metal::GuestDrawCountsOf(device()).kernels_run - before;
            const std::string what = std::string(ramp.name) + (pwl ? " PWL" : " table") + " from " +
                                     std::to_string(uint32_t(source->pixelFormat())) + " into " +
                                     std::to_string(uint32_t(slot)) + " swap " + std::to_string(int(swap));
            // A ramp that changes no byte runs no gamma pass, the other kernel on the host.
            EXPECT_EQ(on_device.gamma, host.gamma) << what;
            // Equal bytes alone could come from the host kernel running in both copies. The count
            // shows that the device really ran one kernel when there was a gamma pass, and none
            // when the ramp was skipped.
            EXPECT_EQ(run, on_device.gamma ? 1u : 0u) << what;
            EXPECT_EQ(on_device.words, host.words) << what;
            passes += on_device.gamma;
          }
        }
      }
    }
  }
  // The loops make 5 x 2 x 2 x 2 x 3 = 120 copies. Ramps that change nothing run no gamma pass, so
  // this lower bound makes sure that most of the comparisons did exercise the device's kernel.
  EXPECT_GT(passes, 100u) << "of 120 copies";
}

TEST_F(DeviceGammaTest, TheModulesAreValidSpirvAndTheLevelsAreTheKernelsOutput) {
  for (bool pwl : {false, true}) {
    const std::vector<uint32_t>& words = ApplyGammaSpirv(pwl).words;
    ASSERT_FALSE(words.empty());
    // The validator takes bytes and the module is held as 32-bit words, so the words are copied as
    // they lie in memory, four bytes each.
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    EXPECT_TRUE(orvix::test::IsValidSpirv(bytes)) << pwl;
  }
  // A ramp short of its texels makes no levels: the C++ kernel runs alone.
  EXPECT_TRUE(GammaOutputLevels(std::vector<uint32_t>(255), false).empty());
  EXPECT_TRUE(GammaOutputLevels(std::vector<uint32_t>(383), true).empty());
  const GammaRamps ramps = DistinctCurves();
  const std::vector<uint32_t> levels = GammaOutputLevels(ramps.table, false);
  // The levels are stored as float bit patterns, channel after channel: all of red, then green,
  // then blue. The index is the channel times the level count plus the input value.
  ASSERT_EQ(levels.size(), 3u * kGammaTableLevels);
  // Red 1023 - v of input 255 is 0; blue v / 2 of 255 is 511 of 1023, at half precision.
  EXPECT_EQ(std::bit_cast<float>(levels[255]), 0.0f);
  // Half precision has steps of 1 / 4096 just below 0.5, so 511 / 1023 = 0.499511 is stored as
  // 2046 / 4096. Comparing with the unrounded quotient would fail.
  EXPECT_EQ(std::bit_cast<float>(levels[2 * kGammaTableLevels + 255]), RoundToHalf(511.0f / 1023.0f));
}

}  // namespace
}  // namespace orvix::ui::metal::test
