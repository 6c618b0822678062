// Ownership transfers and resolve clears on Metal: the EDRAM contents survive a transfer between
// any two formats (dumped before and after), same-format copies become blits, resolve clears go
// through the load action or a clear draw, transfer draws are ordered and drawn with as few
// encoder calls as possible, and the instance space is reused only after its readers completed.
#include <cstring>
#include <functional>

#include "orvix/graphics/metal/metal_transfer_draw.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/metal_render_target_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using Transfer = RenderTargetCache::Transfer;
using Rectangle = Transfer::Rectangle;
using Invocation = MetalRenderTargetCache::TransferInvocation;
using Mode = MetalRenderTargetCache::TransferMode;
using MetalTarget = MetalRenderTargetCache::MetalRenderTarget;
using xenos::MsaaSamples;

constexpr uint32_t kPitch = 4;       // 32-bit tiles per row
constexpr uint32_t kTileCount = 8;   // two rows of 32-bit tiles
// The EDRAM is compared as 32-bit words. DumpedTiles() multiplies tile numbers by this to find its
// slice of the buffer.
constexpr uint32_t kTileWords = edram::kTileSizeBytes / 4;

// Equal word lists, or how many words differ and the first that does.
::testing::AssertionResult SameWords(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual) {
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
  size_t mismatches = 0, first_mismatch = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The post-increment makes the condition true for the first mismatch alone, so first_mismatch
    // keeps that index while the count goes on: with words 5 and 9 different, it ends at 5 and
    // mismatches at 2.
    if (expected[i] != actual[i] && !mismatches++) first_mismatch = i;
  }
  if (!mismatches) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " words differ, the first at word " << first_mismatch << ": "
                                       << std::hex << expected[first_mismatch] << " != " << actual[first_mismatch];
}
// Not zero, so that a destination can also begin at an earlier tile: the same-format cases start
// theirs at tile 0 or 1 and hold these tiles at another offset.
constexpr uint32_t kBase = 4;  // of the transferred tiles

// Separates the change of ownership from the transfers it calls for. Own() hands back the transfer
// list and the test passes it to PerformTransfersAndResolveClears() itself, so that it can check
// the list and record just the commands that follow from it.
class TransferCache : public MetalRenderTargetCache {
 public:
  using MetalRenderTargetCache::MetalRenderTargetCache;
  // Takes tiles [0, tile_count) of the key's range, as a draw's binding would, and returns the
  // transfers from their earlier owners.
  MetalTarget* Own(RenderTargetKey key, uint32_t tile_count, std::vector<Transfer>* transfers,
                   const Transfer::Rectangle* cutout = nullptr) {
    auto* target = static_cast<MetalTarget*>(GetOrCreateRenderTarget(key));
    // A null target skips the change of ownership and goes back to the caller, so the result has
    // to be checked before use. A null transfers pointer suits a first owner, which has no earlier
    // contents to bring over.
    if (target) ChangeOwnership(key, 0, tile_count, transfers, cutout);
    return target;
  }
};

class TransfersTest : public MetalRenderTargetCacheTest {
 protected:
  // Destroys the previous cache before it builds the next, so that two never share the fixture's
  // registers, memory and processor. A reference from an earlier call dangles afterwards. The one
  // scale is used in both directions.
  TransferCache& Cache(uint32_t scale = 1) {
    transfer_cache_.reset();
    transfer_cache_ = std::make_unique<TransferCache>(*registers_, memory(), scale, scale, processor_);
    EXPECT_TRUE(transfer_cache_->Initialize());
    return *transfer_cache_;
  }
  void TearDown() override {
    // The cache goes first because it was built on the registers, memory and processor of the base
    // fixture.
    transfer_cache_.reset();
    MetalRenderTargetCacheTest::TearDown();
  }

  // Runs the transfers (and clear) of one destination in a command buffer of its own and returns
  // its record (as the only element).
  std::vector<orvix::metal::CommandBufferRecord> Perform(MetalTarget* dest, const std::vector<Transfer>& transfers,
                                                         const uint64_t* clear_values = nullptr,
                                                         const Transfer::Rectangle* clear = nullptr) {
    orvix::metal::CommandRecorder recorder;
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    RenderTargetCache::RenderTarget* targets[1] = {dest};
    // With one destination the arrays have one element: &transfers is the first of an array of
    // lists, one list per target, and clear_values holds one value per target. A call with more
    // targets needs as many of each.
    transfer_cache_->PerformTransfersAndResolveClears(1, targets, &transfers, clear_values, clear, command_buffer);
    command_buffer->commit();
    // Waiting here lets the caller read the textures and the record as soon as this returns.
    command_buffer->waitUntilCompleted();
    std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
    // Keeps the last record, that of the command buffer committed above, and drops those before
    // it: of three records the first two go. The min() keeps the end iterator from stepping before
    // begin() when nothing was recorded.
    records.erase(records.begin(), records.end() - std::min<size_t>(records.size(), 1));
    return records;
  }

  // Writes the tiles back from the targets that own them and returns tiles 4 to 11 as words. Tests
  // call it before and after ownership moves, so a transfer that loses or misplaces data makes the
  // two results differ. The range is 8 / 4 = 2 rows of 4 tiles, without gaps because the row
  // length equals the pitch.
  std::vector<uint32_t> DumpedTiles() {
    transfer_cache_->DumpRenderTargets(kBase, kPitch, kTileCount / kPitch, kPitch, nullptr);
    const std::vector<uint32_t> edram = ReadBufferWords(device_.get(), queue_.get(), transfer_cache_->edram_buffer());
    return std::vector<uint32_t>(edram.begin() + kBase * kTileWords, edram.begin() + (kBase + kTileCount) * kTileWords);
  }


  // Raw bytes in every sample of the first rows; each byte from 0x10 to 0x3F, so that every
  // format reads a normal, positive, in-range number.
  static void FillPattern(MTL::Texture* texture, uint32_t rows, uint32_t seed) {
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture);
    // Rows past the texture's height are cut off, so callers can pass 32, two tile rows of 16
    // pixels at one sample, for multisampled targets as well.
    for (uint32_t y = 0; y < std::min(rows, image.height); ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        for (uint32_t s = 0; s < image.samples; ++s) {
          std::byte* texel = image.Texel(x, y, 0, s);
          for (uint32_t b = 0; b < image.bytes_per_sample; ++b) {
            // Column, row, sample and byte index each have a factor of their own, so data that
            // lands at the wrong pixel, in the wrong sample or with its bytes swapped is very
            // likely to show in the comparison.
            uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (s * 83492791u) ^ (b * 2654435761u) ^ seed;
            h ^= h >> 13;
            h *= 0x5BD1E995u;
            h ^= h >> 15;
            // As a number's top byte this leaves the sign bit clear and the exponent away from
            // both ends. 32-bit floats run from 0x10101010 to 0x3F3F3F3F, about 0.747, and half
            // floats from 0x1010 to 0x3F3F, about 1.81, so there are no denormals, infinities or
            // NaNs to lose bits in a conversion.
            texel[b] = std::byte(0x10 + h % 0x30);
          }
        }
      }
    }
  }

  std::unique_ptr<TransferCache> transfer_cache_;
};

// The format number is a colour or a depth format depending on is_depth, so 0 means 8_8_8_8 in one
// entry and D24S8 in another.
struct FormatCase {
  const char* name;
  bool is_depth;
  uint32_t format;
};
// The order matters: the multisampled cases pick entries by index (4 is 32_FLOAT, 6 is
// 16_16_16_16_FLOAT, 8 and 9 are the depth formats), and entry 0 gives depth sources their
// contents. New formats belong at the end.
constexpr FormatCase kFormats[] = {
    {"8_8_8_8", false, 0},     {"2_10_10_10", false, 2},        {"16_16", false, 4},
    {"16_16_FLOAT", false, 6}, {"32_FLOAT", false, 14},         {"16_16_16_16", false, 5},
    {"16_16_16_16_FLOAT", false, 7}, {"32_32_FLOAT", false, 15}, {"D24S8", true, 0},
    {"D24FS8", true, 1},
};

RenderTargetKey FormatKey(const FormatCase& f, uint32_t base, MsaaSamples msaa = MsaaSamples::k1X) {
  return MakeKey(base, kPitch, msaa, f.is_depth, f.format);
}

// Runs 10 x 10 pairs with tile instancing off and on, 200 cases, each on a fresh cache. A case
// fills a first owner, dumps the tiles, moves ownership to the destination format and dumps again;
// the words must match bit for bit.
TEST_F(TransfersTest, EveryFormatPairKeepsTheEdramContents) {
  for (bool tile_instancing : {false, true}) {
    cvars::metal_transfer_tile_instancing.set(tile_instancing);
    for (const FormatCase& source : kFormats) {
      for (const FormatCase& dest : kFormats) {
        SCOPED_TRACE(std::string(source.name) + " -> " + dest.name + (tile_instancing ? " (tiles)" : ""));
        TransferCache& cache = Cache();
        // A depth source gets its contents from an 8_8_8_8 target first.
        const FormatCase origin = source.is_depth ? kFormats[0] : source;
        MetalTarget* first = cache.Own(FormatKey(origin, kBase), kTileCount, nullptr);
        ASSERT_TRUE(first);
        FillPattern(first->texture(), 32, 0x1234);
        const std::vector<uint32_t> expected = DumpedTiles();
        MetalTarget* source_target = first;
        // Arbitrary bytes written straight into a host depth texture need not be values that
        // 24-bit depth can hold, hence the extra step. D24S8 to D24FS8 goes from 8_8_8_8 to D24S8
        // to D24FS8, and since the expected words come from the first owner, an error in either
        // transfer fails the case.
        if (source.is_depth) {
          std::vector<Transfer> transfers;
          source_target = cache.Own(FormatKey(source, kBase), kTileCount, &transfers);
          ASSERT_TRUE(source_target);
          Perform(source_target, transfers);
        }
        std::vector<Transfer> transfers;
        // Same formats sit at another first tile, so that the copy is not the identity.
        const uint32_t dest_base = source.is_depth == dest.is_depth && source.format == dest.format ? 0 : kBase;
        // For equal formats the destination takes 8 + 4 - 0 = 12 tiles from tile 0, and the
        // source's tiles are its last 8. At the source's own base the two keys would be equal and
        // there would be nothing to transfer. Other pairs keep base 4 and take 8 + 4 - 4 = 8
        // tiles.
        MetalTarget* dest_target = cache.Own(FormatKey(dest, dest_base), kTileCount + kBase - dest_base, &transfers);
        ASSERT_TRUE(dest_target);
        ASSERT_FALSE(transfers.empty());
        Perform(dest_target, transfers);
        const std::vector<uint32_t> actual = DumpedTiles();
        EXPECT_TRUE(SameWords(expected, actual));
      }
    }
  }
}

// A tile holds the same number of samples whatever the sample count, so more samples per pixel
// mean fewer pixels per tile. A transfer between different counts therefore has to find both
// another pixel and another sample for the same EDRAM word, which the word-by-word comparison
// checks.
TEST_F(TransfersTest, MultisampledTransfersKeepTheEdramContents) {
  struct Case {
    const char* name;
    FormatCase source;
    MsaaSamples source_msaa;
    FormatCase dest;
    MsaaSamples dest_msaa;
    // The value of metal_transfer_msaa_sample_id for the case. With false a multisampled
    // destination is drawn once for each of its samples, as the stencil test further down counts;
    // the table mixes both values to cover both routes.
    bool sample_id;
  };
  const Case cases[] = {
      {"1x to 4x per sample", kFormats[0], MsaaSamples::k1X, kFormats[1], MsaaSamples::k4X, false},
      {"4x to 1x", kFormats[4], MsaaSamples::k4X, kFormats[0], MsaaSamples::k1X, true},
      {"4x to 1x across formats", kFormats[0], MsaaSamples::k4X, kFormats[6], MsaaSamples::k1X, true},
      {"4x colour to 4x depth", kFormats[0], MsaaSamples::k4X, kFormats[8], MsaaSamples::k4X, true},
      {"2x colour to 2x depth per sample", kFormats[0], MsaaSamples::k2X, kFormats[9], MsaaSamples::k2X, false},
      {"4x to 2x", kFormats[4], MsaaSamples::k4X, kFormats[4], MsaaSamples::k2X, true},
      {"4x to 2x per sample", kFormats[0], MsaaSamples::k4X, kFormats[1], MsaaSamples::k2X, false},
      {"2x to 4x", kFormats[4], MsaaSamples::k2X, kFormats[4], MsaaSamples::k4X, true},
      {"2x colour to 4x depth", kFormats[0], MsaaSamples::k2X, kFormats[8], MsaaSamples::k4X, false},
      {"2x to 1x", kFormats[0], MsaaSamples::k2X, kFormats[4], MsaaSamples::k1X, true},
      {"1x to 2x", kFormats[4], MsaaSamples::k1X, kFormats[0], MsaaSamples::k2X, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every case, since the option outlives a pass of the loop and would otherwise carry
    // over from the case before.
    cvars::metal_transfer_msaa_sample_id.set(c.sample_id);
    TransferCache& cache = Cache();
    MetalTarget* source = cache.Own(FormatKey(c.source, kBase, c.source_msaa), kTileCount, nullptr);
    ASSERT_TRUE(source);
    FillPattern(source->texture(), 32, 99);
    const std::vector<uint32_t> expected = DumpedTiles();
    std::vector<Transfer> transfers;
    MetalTarget* dest = cache.Own(FormatKey(c.dest, kBase, c.dest_msaa), kTileCount, &transfers);
    ASSERT_TRUE(dest);
    Perform(dest, transfers);
    const std::vector<uint32_t> actual = DumpedTiles();
    EXPECT_TRUE(SameWords(expected, actual));
  }
}

TEST_F(TransfersTest, SameFormatOneSampleTargetsCopyByBlitsWithoutARenderPass) {
  TransferCache& cache = Cache();
  const FormatCase& format = kFormats[0];
  MetalTarget* source = cache.Own(FormatKey(format, kBase), kTileCount, nullptr);
  FillPattern(source->texture(), 32, 77);
  const std::vector<uint32_t> expected = DumpedTiles();
  std::vector<Transfer> transfers;
  // The tiles sit at relative tiles 3 to 10 of a target that starts three tiles earlier.
  MetalTarget* dest = cache.Own(FormatKey(format, kBase - 3), kTileCount + 3, &transfers);
  // The destination begins at tile 1. Source tile 4, the first of a source row, lands at relative
  // tile 4 - 1 = 3, the last column of a destination row, and tile 5 opens the next row. One
  // source row thus cannot go over in one copy.
  const std::vector<orvix::metal::CommandBufferRecord> records = Perform(dest, transfers);
  ASSERT_EQ(records.size(), 1u);
  size_t blits = 0;
  for (const orvix::metal::EncoderRecord* encoder : records[0].Encoders()) {
    // A single render encoder in the record fails the test, even if blits did copying as well.
    EXPECT_EQ(encoder->kind, orvix::metal::EncoderKind::kBlit);
    blits += encoder->CallsOf<orvix::metal::call::CopyTextureToTexture>().size();
  }
  // Destination rows start at tiles 3 and 7 of the source's rows: the runs split at row ends.
  EXPECT_GE(blits, 2u);
  EXPECT_EQ(DumpedTiles(), expected);
}

TEST_F(TransfersTest, ASingleTransferOverTheWholeTargetDoesNotLoadItsOldContents) {
  TransferCache& cache = Cache();
  // Pitch 4 and all 2048 tiles: the range covers the whole texture.
  MetalTarget* source = cache.Own(MakeKey(0, kPitch, MsaaSamples::k1X, false, 0), 2048, nullptr);
  ASSERT_TRUE(source);
  std::vector<Transfer> transfers;
  MetalTarget* dest = cache.Own(MakeKey(0, kPitch, MsaaSamples::k1X, false, 2), 2048, &transfers);
  // One earlier owner held the whole range, so one transfer writes every pixel and nothing of the
  // old contents can stay visible. That is what allows the pass to skip the load.
  ASSERT_EQ(transfers.size(), 1u);
  std::vector<orvix::metal::CommandBufferRecord> records = Perform(dest, transfers);
  ASSERT_EQ(records[0].Encoders().size(), 1u);

  EXPECT_EQ(records[0].Encoders()[0]->render_pass->colorAttachments()->object(0)->loadAction(),
            MTL::LoadActionDontCare);

  // Two halves load.
  TransferCache& halves = Cache();
  // The two owners differ in their base tile only, 0 and 1024. The first cache is destroyed by
  // now, so the reference to it above must not be used any more.
  halves.Own(MakeKey(0, kPitch, MsaaSamples::k1X, false, 0), 1024, nullptr);
  MetalTarget* other = halves.Own(MakeKey(1024, kPitch, MsaaSamples::k1X, false, 0), 1024, nullptr);
  (void)other;
  std::vector<Transfer> two;
  MetalTarget* dest2 = halves.Own(MakeKey(0, kPitch, MsaaSamples::k1X, false, 2), 2048, &two);
  // One transfer per earlier owner. Together they cover the target but neither does alone, and the
  // expected load shows that the decision rests on a single transfer and not on the union of
  // several.
  ASSERT_EQ(two.size(), 2u);
  records = Perform(dest2, two);
  ASSERT_EQ(records[0].Encoders().size(), 1u);
  EXPECT_EQ(records[0].Encoders()[0]->render_pass->colorAttachments()->object(0)->loadAction(),
            MTL::LoadActionLoad);
}

// One resolve clear and the way it has to be encoded: the load action either clears by itself, or
// loads or discards the old contents ahead of a clear draw. Discarding is right only where that
// draw covers the whole target.
struct ClearCase {
  const char* name;
  bool is_depth;
  uint32_t format;
  // The clear word in EDRAM layout. In 8_8_8_8 the low byte is red, so 0x80FF4000 is red 0x00,
  // green 0x40, blue 0xFF and alpha 0x80. A depth word has its stencil in the low byte: 0x80000012
  // is depth 0x800000 with stencil 0x12.
  uint64_t value;
  bool whole;
  MTL::LoadAction load_action;
  bool clear_draw;
};

// Passes clears without any transfer and checks first how they were encoded, then what the texels
// hold. 16_16_FLOAT needs a draw even over the whole target, but as that draw replaces everything,
// its old contents need no load.
TEST_F(TransfersTest, ResolveClearsUseTheLoadActionOrAClearDraw) {
  const ClearCase cases[] = {
      {"8_8_8_8 whole", false, 0, 0x80FF4000, true, MTL::LoadActionClear, false},
      {"16_16_FLOAT whole", false, 6, 0x3C00BC00, true, MTL::LoadActionDontCare, true},
      {"8_8_8_8 part", false, 0, 0x80FF4000, false, MTL::LoadActionLoad, true},
      {"D24S8 whole", true, 0, 0xFFFFFF00, true, MTL::LoadActionClear, false},
      {"D24S8 part", true, 0, 0x80000012, false, MTL::LoadActionLoad, true},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.name);
    TransferCache& cache = Cache();
    MetalTarget* dest = cache.Own(MakeKey(0, kPitch, MsaaSamples::k1X, c.is_depth, c.format), 2048, nullptr);
    ASSERT_TRUE(dest);
    // The full rectangle takes its size from the texture so that it reaches the edges. The partial
    // one starts at (80, 16), which leaves texel (0, 0) outside for the last check.
    const uint32_t width = uint32_t(dest->texture()->width()), height = uint32_t(dest->texture()->height());
    const Transfer::Rectangle rectangle = c.whole ? Transfer::Rectangle{0, 0, width, height}
                                                  : Transfer::Rectangle{80, 16, 80, 32};
    const uint64_t values[1] = {c.value};
    const std::vector<orvix::metal::CommandBufferRecord> records = Perform(dest, {}, values, &rectangle);
    ASSERT_EQ(records.size(), 1u);
    // Both routes take one pass: the clear draw goes into the pass that loads or discards, not
    // into a second one.
    ASSERT_EQ(records[0].Encoders().size(), 1u);
    const orvix::metal::EncoderRecord& encoder = *records[0].Encoders()[0];
    const auto draws = encoder.CallsOf<orvix::metal::call::DrawPrimitives>();
    EXPECT_EQ(draws.size(), c.clear_draw ? 1u : 0u);
    if (c.is_depth) {
      MTL::RenderPassDepthAttachmentDescriptor* depth = encoder.render_pass->depthAttachment();
      EXPECT_EQ(depth->loadAction(), c.load_action);
      EXPECT_EQ(encoder.render_pass->stencilAttachment()->loadAction(), c.load_action);
      // The word 0xFFFFFF00 splits into depth 0xFFFFFF, the largest 24-bit value and so exactly
      // 1.0, and stencil 0.
      if (c.whole) {
        EXPECT_EQ(depth->clearDepth(), 1.0);
        EXPECT_EQ(encoder.render_pass->stencilAttachment()->clearStencil(), 0u);
      }
    } else {
      MTL::RenderPassColorAttachmentDescriptor* color = encoder.render_pass->colorAttachments()->object(0);
      EXPECT_EQ(color->loadAction(), c.load_action);
      if (c.load_action == MTL::LoadActionClear) {
        EXPECT_EQ(color->clearColor().red, 0.0);
        // Divided as float and widened afterwards. The comparison is exact, and a division in
        // double would round 64 / 255 differently.
        EXPECT_EQ(color->clearColor().green, double(float(0x40) / 255.0f));
        EXPECT_EQ(color->clearColor().blue, 1.0);
        EXPECT_EQ(color->clearColor().alpha, double(float(0x80) / 255.0f));
      }
    }
    // What the target holds afterwards, inside and outside the rectangle.
    const orvix::metal::Float4 inside = orvix::metal::ReadTexel(
        c.is_depth || !dest->transfer_view() ? dest->texture() : dest->transfer_view(), rectangle.x_pixels,
        rectangle.y_pixels);
    if (c.is_depth) {
      // The 24-bit depth gets its own top bit added before the division by 2^24. That makes
      // 0x800000 into 8388609 / 16777216, just above one half, and lets 0xFFFFFF reach 16777216 /
      // 16777216 = 1.0.
      EXPECT_EQ(inside[0], c.whole ? 1.0f : float(0x800000 + 1) / 16777216.0f);
      // Reading the texture itself gives the depth, so the stencil needs a view in the format that
      // exposes it alone. newTextureView() returns an object the caller owns, which Adopt() takes
      // over.
      const Ref<MTL::Texture> stencil = Ref<MTL::Texture>::Adopt(dest->texture()->newTextureView(MTL::PixelFormatX32_Stencil8));
      EXPECT_EQ(orvix::metal::ReadTexel(stencil.get(), rectangle.x_pixels, rectangle.y_pixels)[0],
                float(c.value & 0xFF));
    } else if (c.format == 6) {
      // The halves of the clear word, as integers.
      EXPECT_EQ(inside[0], float(0xBC00));
      // The low half sits in red and the high half in green. As half floats they are -1.0 and 1.0,
      // but the view yields the bits unconverted, as 48128 and 15360.
      EXPECT_EQ(inside[1], float(0x3C00));
    } else {
      EXPECT_EQ(inside[1], float(0x40) / 255.0f);
      EXPECT_EQ(inside[2], 1.0f);
    }
    if (!c.whole) {
      const orvix::metal::Float4 outside = orvix::metal::ReadTexel(dest->texture(), 0, 0);
      // Blue is the channel to look at for colour because the clear word would set it to 1.0; red
      // is 0 in the clear word too and would prove nothing. Depth is in component 0.
      EXPECT_EQ(outside[c.is_depth ? 0 : 2], 0.0f);
    }
  }
}

TEST_F(TransfersTest, AClearRectangleOutsideTheTargetChangesNothing) {
  TransferCache& cache = Cache();
  MetalTarget* dest = cache.Own(MakeKey(0, kPitch, MsaaSamples::k1X, false, 0), kTileCount, nullptr);
  // x starts at the width, the first column past the right edge, so no pixel of the rectangle is
  // left after clipping.
  const Transfer::Rectangle outside{uint32_t(dest->texture()->width()), 0, 80, 16};
  const uint64_t values[1] = {0xFFFFFFFF};
  const std::vector<orvix::metal::CommandBufferRecord> records = Perform(dest, {}, values, &outside);
  // A record without encoders passes as well. If a pass was opened it has to load, because a clear
  // or a discard would affect pixels that the rectangle does not touch.
  for (const orvix::metal::EncoderRecord* encoder : records[0].Encoders()) {
    EXPECT_EQ(encoder->render_pass->colorAttachments()->object(0)->loadAction(), MTL::LoadActionLoad);
    EXPECT_TRUE(encoder->CallsOf<orvix::metal::call::DrawPrimitives>().empty());
  }
  // Applying the all-ones clear word here would have made red 1.0.
  EXPECT_EQ(orvix::metal::ReadTexel(dest->texture(), 0, 0)[0], 0.0f);
}

TEST_F(TransfersTest, NothingToDoEnsuresNoCommandBuffer) {
  TransferCache& cache = Cache();
  MetalTarget* dest = cache.Own(MakeKey(0, kPitch, MsaaSamples::k1X, false, 0), kTileCount, nullptr);
  RenderTargetCache::RenderTarget* targets[2] = {nullptr, dest};
  const std::vector<Transfer> transfers[2];
  orvix::metal::CommandRecorder recorder;
  // No command buffer is open and none is passed in, so the cache would have to create one. With a
  // null target, empty lists and no clear it has to return before it tries.
  processor_.SetOpen(nullptr, nullptr);
  cache.PerformTransfersAndResolveClears(2, targets, transfers);
  EXPECT_FALSE(Logged("no command buffer"));
  // With work and no command buffer to be had, the error is logged and nothing encoded.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kCommandBuffer; });
  // A clear rectangle counts as work even with both transfer lists empty, so this call does ask
  // for a command buffer. values has an entry for each target, the null one included.
  const Transfer::Rectangle rectangle{0, 0, 80, 16};
  const uint64_t values[2] = {};
  cache.PerformTransfersAndResolveClears(2, targets, transfers, values, &rectangle);
  EXPECT_TRUE(Logged("MetalRenderTargetCache::PerformTransfersAndResolveClears: no command buffer"));
}

TEST_F(TransfersTest, ADepthDestinationClearsItsStencilThenRebuildsItBitByBit) {
  cvars::metal_transfer_msaa_sample_id.set(false);
  TransferCache& cache = Cache();
  MetalTarget* source = cache.Own(MakeKey(0, kPitch, MsaaSamples::k4X, false, 0), kTileCount, nullptr);
  ASSERT_TRUE(source);
  std::vector<Transfer> transfers;
  MetalTarget* dest = cache.Own(MakeKey(0, kPitch, MsaaSamples::k4X, true, 0), kTileCount, &transfers);
  ASSERT_EQ(transfers.size(), 1u);
  const std::vector<orvix::metal::CommandBufferRecord> records = Perform(dest, transfers);
  ASSERT_EQ(records[0].Encoders().size(), 1u);
  const orvix::metal::EncoderRecord& encoder = *records[0].Encoders()[0];
  const auto draws = encoder.CallsOf<orvix::metal::call::DrawPrimitives>();
  // Per rectangle one clear triangle; the depth transfer in four passes; eight bits of four passes.
  Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
  // The rectangle count comes from the same kind of range computation, here 8 tiles from tile 0 at
  // pitch 4, so the expected draw count does not hard-code how the range is split.
  const uint32_t rectangle_count = Transfer::GetRangeRectangles(0, kTileCount, 0, kPitch, MsaaSamples::k4X, false,
                                                                rectangles);
  // With one rectangle this is 1 + 4 + 32 = 37 draws. The clear has to come first, because the bit
  // passes build on a known stencil value, each pass handling one bit of one sample.
  ASSERT_EQ(draws.size(), rectangle_count + 4 + 8 * 4);
  for (uint32_t i = 0; i < rectangle_count; ++i) EXPECT_EQ(draws[i]->vertex_count, 3u);
  const auto references = encoder.CallsOf<orvix::metal::call::SetStencilReferenceValues>();
  // One reference for the clear and one per bit: 1, 2, 4 and so on to 128. The four sample passes
  // of a bit share its reference, so it is not set again between them.
  ASSERT_EQ(references.size(), 1u + 8u);
  for (uint32_t bit = 0; bit < 8; ++bit) EXPECT_EQ(references[1 + bit]->front, 1u << bit);
}

TEST_F(TransfersTest, UpdateRunsTheTransfersOfTheDrawInTheCurrentCommandBuffer) {
  // Uses the base fixture's cache instead of TransferCache, so that the transfers are started by
  // the draw itself and not by Perform().
  TestMetalRenderTargetCache& cache = Initialized();
  (void)cache;
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  processor_.SetOpen(command_buffer, nullptr);
  orvix::metal::CommandRecorder recorder;
  SetColor(0, 0, xenos::ColorRenderTargetFormat::k_8_8_8_8);
  ASSERT_TRUE(Draw(0xF));
  // Same base tile, other format: the render target key changes, the tiles pass from the 8_8_8_8
  // target to a new one, and this draw has to bring their contents over.
  SetColor(0, 0, xenos::ColorRenderTargetFormat::k_2_10_10_10);
  ASSERT_TRUE(Draw(0xF));
  // Withdrawn before the commit, since Metal allows no more encoding into a command buffer once it
  // is committed.
  processor_.SetOpen(nullptr, nullptr);
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  // The last record is the draw's command buffer (set-up may have completed one before it).
  const std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
  ASSERT_FALSE(records.empty());
  size_t draws = 0;
  for (const orvix::metal::EncoderRecord* encoder : records.back().Encoders()) {
    draws += encoder->CallsOf<orvix::metal::call::DrawPrimitives>().size();
  }
  EXPECT_GT(draws, 0u);
  EXPECT_GE(cache_->transfer_pipeline_count(), 1u);
}

// --- Ordering

Invocation MakeInvocation(int32_t mode, std::array<uint32_t, 7> words, MetalTarget* source, uint32_t first_tile) {
  // words fills the key fields after the mode, from the source sample count to the copy flag, and
  // a shorter list leaves the rest zero. The mode passes through uint32_t, so -1 becomes all ones;
  // the test expects it ahead of mode 0, that is, compared as a signed number.
  Invocation invocation{};
  invocation.transfer.first_tile = first_tile;
  invocation.transfer.source = source;
  invocation.shader_key.mode = Mode(uint32_t(mode));
  invocation.shader_key.source_msaa_samples = MsaaSamples(words[0]);
  invocation.shader_key.dest_msaa_samples = MsaaSamples(words[1]);
  invocation.shader_key.host_depth_source_msaa_samples = MsaaSamples(words[2]);
  invocation.shader_key.source_resource_format = words[3];
  invocation.shader_key.dest_resource_format = words[4];
  invocation.shader_key.dest_sample_id_from_sample = words[5];
  invocation.shader_key.host_depth_source_is_copy = words[6];
  return invocation;
}

// Checks that an earlier criterion outweighs all later ones by giving the lesser invocation larger
// values further on. In "source index", source a with tile 100 comes before source b with tile 1,
// because indices 0 and 1 decide before the tiles are looked at. Sources compare by temporary
// index, which therefore has to be set first.
TEST(TransferInvocationOrderTest, KeysThenSourcesThenFirstTiles) {
  MetalTarget a(MakeKey(0, 1, MsaaSamples::k1X, false, 0)), b(MakeKey(1, 1, MsaaSamples::k1X, false, 0));
  a.set_temporary_index(0);
  b.set_temporary_index(1);
  struct Case {
    const char* name;
    Invocation first, second;
    bool less;
  };
  const std::array<uint32_t, 7> zero{};
  const Case cases[] = {
      {"negative mode first", MakeInvocation(-1, {2, 2, 2, 15, 15, 1, 1}, &b, 9), MakeInvocation(0, zero, &a, 0), true},
      {"mode", MakeInvocation(3, zero, &a, 0), MakeInvocation(2, zero, &a, 0), false},
      {"source msaa", MakeInvocation(1, {0, 2}, &b, 5), MakeInvocation(1, {1, 0}, &a, 0), true},
      {"later words in order", MakeInvocation(1, {0, 0, 0, 3, 9}, &a, 0), MakeInvocation(1, {0, 0, 0, 4, 0}, &a, 0), true},
      {"copy field", MakeInvocation(1, {0, 0, 0, 0, 0, 0, 1}, &a, 0), MakeInvocation(1, zero, &b, 0), false},
      {"source index", MakeInvocation(0, zero, &a, 100), MakeInvocation(0, zero, &b, 1), true},
      {"first tile", MakeInvocation(0, zero, &b, 3), MakeInvocation(0, zero, &b, 4), true},
      {"equal", MakeInvocation(0, zero, &b, 4), MakeInvocation(0, zero, &b, 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.first < c.second, c.less);
    // A sort needs a strict order, so two invocations must not both be less than the other. The
    // "equal" case covers the other half of that rule: an invocation is not less than its equal.
    if (c.less) {
      EXPECT_FALSE(c.second < c.first);
    }
  }
}

// --- Instance space

TEST_F(TransfersTest, InstanceSpaceIsHandedOutAlignedWithinTheFrameBudget) {
  TransferCache& cache = Cache();
  cache.BeginFrame();
  MTL::CommandBuffer* reader = queue_->commandBuffer();
  MTL::Buffer* buffer = nullptr;
  // Not a multiple of 256, so no allocation can return it and the 0 expected below must have been
  // written by the call.
  uint64_t offset = 99;
  bool exceeded = false;
  ASSERT_TRUE(cache.AllocateTransferInstanceSpace(1, reader, buffer, offset, &exceeded));
  EXPECT_EQ(offset, 0u);
  // A frame uses the slot given by its counter modulo 3. Even one byte gets a buffer of 65536
  // bytes, which leaves room for more small requests in the same frame.
  EXPECT_EQ(cache.transfer_instance_buffer_size(cache.frame_counter() % 3), 65536u);
  ASSERT_TRUE(cache.AllocateTransferInstanceSpace(1, reader, buffer, offset, &exceeded));
  // The first allocation ends at byte 1, and the next start is rounded up to the 256-byte
  // alignment.
  EXPECT_EQ(offset, 256u);
  // A second allocation that no longer fits fails without touching the slot.
  EXPECT_FALSE(cache.AllocateTransferInstanceSpace(65536, reader, buffer, offset, &exceeded));
  EXPECT_TRUE(exceeded);
  EXPECT_EQ(cache.transfer_instance_buffer_size(cache.frame_counter() % 3), 65536u);
  // 256 + 1: starts are aligned but lengths are not, and the failed request added nothing. Placed
  // at 512, its 65536 bytes would have passed the end of the buffer, which is not exchanged for a
  // larger one once the frame has handed out parts of it.
  EXPECT_EQ(cache.transfer_instance_bytes_used(), 257u);
  exceeded = false;
  // One byte over the maximum fails whatever the slot holds. The flag was reset above so that this
  // call has to set it again.
  EXPECT_FALSE(cache.AllocateTransferInstanceSpace(MetalRenderTargetCache::kTransferInstanceBufferMaxBytes + 1,
                                                   reader, buffer, offset, &exceeded));
  EXPECT_TRUE(exceeded);

  // Exactly 256 MiB at the start of a frame: one buffer of that size, and nothing more fits.
  cache.BeginFrame();
  exceeded = false;
  ASSERT_TRUE(cache.AllocateTransferInstanceSpace(MetalRenderTargetCache::kTransferInstanceBufferMaxBytes, reader,
                                                  buffer, offset, &exceeded));
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(buffer->length(), MetalRenderTargetCache::kTransferInstanceBufferMaxBytes);
  EXPECT_FALSE(cache.AllocateTransferInstanceSpace(1, reader, buffer, offset, &exceeded));
  EXPECT_TRUE(exceeded);
  reader->commit();
  reader->waitUntilCompleted();
}

TEST_F(TransfersTest, InstanceBuffersAreReusedOnlyAfterTheirReadersCompleted) {
  TransferCache& cache = Cache();
  cache.BeginFrame();
  MTL::CommandBuffer* first_reader = queue_->commandBuffer();
  MTL::Buffer* first = nullptr;
  uint64_t offset = 0;
  ASSERT_TRUE(cache.AllocateTransferInstanceSpace(64, first_reader, first, offset, nullptr));
  const uint32_t slot = cache.frame_counter() % 3;
  // Three slots are used in turn, so three frames later the same one is due again.
  for (int i = 0; i < 3; ++i) cache.BeginFrame();
  ASSERT_EQ(cache.frame_counter() % 3, slot);

  // The reader has not even been committed: the slot gets a new buffer, the old one waits.
  MTL::CommandBuffer* second_reader = queue_->commandBuffer();
  MTL::Buffer* second = nullptr;
  ASSERT_TRUE(cache.AllocateTransferInstanceSpace(64, second_reader, second, offset, nullptr));
  EXPECT_NE(second, first);
  // The first buffer is set aside and not released, because first_reader can still be committed
  // and read it.
  EXPECT_EQ(cache.retired_transfer_instance_buffer_count(), 1u);

  first_reader->commit();
  first_reader->waitUntilCompleted();
  second_reader->commit();
  second_reader->waitUntilCompleted();
  for (int i = 0; i < 3; ++i) cache.BeginFrame();
  MTL::CommandBuffer* third_reader = queue_->commandBuffer();
  MTL::Buffer* third = nullptr;
  ASSERT_TRUE(cache.AllocateTransferInstanceSpace(64, third_reader, third, offset, nullptr));
  // Both readers completed: the slot's buffer is written again and the retired one is gone.
  EXPECT_EQ(third, second);
  EXPECT_EQ(cache.retired_transfer_instance_buffer_count(), 0u);

  // A first allocation larger than the slot's buffer replaces it at once.
  third_reader->commit();
  third_reader->waitUntilCompleted();
  for (int i = 0; i < 3; ++i) cache.BeginFrame();
  MTL::Buffer* larger = nullptr;
  // 100000 bytes do not fit into the slot's 65536, and as the frame has handed out nothing yet,
  // the buffer can be exchanged. The new one has 131072 bytes, twice the smallest size. A null
  // reader is accepted.
  ASSERT_TRUE(cache.AllocateTransferInstanceSpace(100000, nullptr, larger, offset, nullptr));
  EXPECT_NE(larger, second);
  EXPECT_EQ(cache.transfer_instance_buffer_size(slot), 131072u);
}

// --- Per-sample draws

class TransferSampleDrawTest : public MetalRenderTargetCacheTest {
 protected:
  // Draws through f into a render pass of its own and returns the encoder's calls.
  orvix::metal::EncoderRecord Record(const std::function<void(TransferDrawState&)>& f) {
    orvix::metal::CommandRecorder recorder;
    auto descriptor = Ref<MTL::TextureDescriptor>::Adopt(MTL::TextureDescriptor::alloc()->init());
    descriptor->setWidth(64);
    descriptor->setHeight(64);
    descriptor->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    descriptor->setUsage(MTL::TextureUsageRenderTarget);
    auto texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor.get()));
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(texture.get());
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    TransferDrawState state;
    // Gives the state its new encoder and the size of the 64 x 64 target. f draws through the
    // state and has to leave the encoder open, because it is ended here.
    state.ResetEncoder(command_buffer->renderCommandEncoder(pass), 64, 64);
    f(state);
    state.encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
    // Returned as a copy, since the list of records ends with this function. at() throws if
    // nothing was recorded, where an index would read past the end.
    return *records.at(0).Encoders().at(0);
  }
  static std::vector<uint32_t> InstanceCounts(const orvix::metal::EncoderRecord& record) {
    std::vector<uint32_t> counts;
    for (const auto* draw : record.CallsOf<orvix::metal::call::DrawPrimitives>()) {
      // Four strip vertices make one quad per instance, so the instance counts alone tell how many
      // rectangles or tiles each draw covers.
      EXPECT_EQ(draw->type, MTL::PrimitiveTypeTriangleStrip);
      EXPECT_EQ(draw->vertex_count, 4u);
      counts.push_back(uint32_t(draw->instance_count));
    }
    return counts;
  }
  static size_t InstanceBytesBindings(const orvix::metal::EncoderRecord& record) {
    size_t count = 0;
    for (const auto* bytes : record.CallsOf<orvix::metal::call::SetBytes>()) {
      // Adds 1 for a match and 0 otherwise. Constants and fragment-stage bytes are sent with the
      // same call and must not be counted.
      count += bytes->stage == orvix::metal::Stage::kVertex && bytes->index == kTransferInstanceBuffer;
    }
    return count;
  }
};

// Metal takes only small amounts of data as inline bytes, so a long list is split: 500 rectangles
// become 240 + 240 + 20, and 241 leave a last draw of one. An empty list must issue no draw at
// all.
TEST_F(TransferSampleDrawTest, InlineRectanglesGoInChunksOf240) {
  struct Case {
    size_t rectangles;
    std::vector<uint32_t> draws;
  };
  for (const Case& c : {Case{241, {240, 1}}, Case{500, {240, 240, 20}}, Case{0, {}}}) {
    SCOPED_TRACE(c.rectangles);
    const orvix::metal::EncoderRecord record = Record([&](TransferDrawState& state) {
      state.rectangles.assign(c.rectangles, TransferRectInstance{{0, 0}, {8, 8}});
      DrawTransferForSample(state, 0);
    });
    EXPECT_EQ(InstanceCounts(record), c.draws);
  }
}

TEST_F(TransferSampleDrawTest, RepeatedStateIsNotSentAgain) {
  const orvix::metal::EncoderRecord record = Record([](TransferDrawState& state) {
    state.rectangles = {TransferRectInstance{{1, 2}, {3, 4}}};
    DrawTransferForSample(state, 0);
    DrawTransferForSample(state, 0);
    DrawTransferForSample(state, 1);
  });
  // One binding serves all three draws, as the rectangles do not depend on the sample and the
  // state remembers what the encoder already has.
  EXPECT_EQ(InstanceBytesBindings(record), 1u);
  EXPECT_EQ(record.CallsOf<orvix::metal::call::SetViewport>().size(), 1u);
  EXPECT_EQ(record.CallsOf<orvix::metal::call::SetScissorRect>().size(), 1u);
  // Constants at both stages for sample 0, and again for sample 1.
  size_t constants = 0;
  uint32_t last_sample = 99;
  for (const auto* bytes : record.CallsOf<orvix::metal::call::SetBytes>()) {
    // The index alone does not identify the constants, since bytes of another kind may use the
    // same number; the size has to match too.
    if (bytes->index != kTransferConstantsBuffer || bytes->bytes.size() != sizeof(TransferShaderConstants)) continue;
    ++constants;
    std::memcpy(&last_sample, bytes->bytes.data() + offsetof(TransferShaderConstants, dest_sample_id), 4);
  }
  // Two stages times two samples. The second call for sample 0 adds none, and the last constants
  // sent are those of sample 1.
  EXPECT_EQ(constants, 4u);
  EXPECT_EQ(last_sample, 1u);
}

TEST_F(TransferSampleDrawTest, TileBatchesSetTheirScissorsAndBuffers) {
  auto buffer = Ref<MTL::Buffer>::Adopt(device_->newBuffer(4096, MTL::ResourceStorageModeShared));
  const orvix::metal::EncoderRecord record = Record([&](TransferDrawState& state) {
    state.tile_instanced = true;
    // Both batches lie in one buffer, at offsets 0 and 256, with 3 and 5 tiles and a scissor
    // rectangle each. With tile_instanced set, these are drawn in place of the rectangle list.
    state.tile_batches = {{buffer.get(), 0, 3, {0, 0, 16, 16}}, {buffer.get(), 256, 5, {16, 0, 16, 16}}};
    DrawTransferForSample(state, 0);
    DrawTransferForSample(state, 1);
  });
  EXPECT_EQ(InstanceCounts(record), (std::vector<uint32_t>{3, 5, 3, 5}));
  // Full scissor, then each batch's, and again for the second sample.
  EXPECT_EQ(record.CallsOf<orvix::metal::call::SetScissorRect>().size(), 2u * (1u + 2u));
  // Two batches for each of two samples: the offset changes from batch to batch, so the buffer is
  // bound anew although it stays the same object.
  EXPECT_EQ(record.CallsOf<orvix::metal::call::SetBuffer>().size(), 4u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
