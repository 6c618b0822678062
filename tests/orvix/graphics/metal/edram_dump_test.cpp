// EDRAM dumps and loads: a host target loaded from EDRAM and dumped back gives the same words, in
// every colour format and MSAA mode; depth words, the tile half swap, sample order and gamma follow
// the guest's layout and encodings.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "orvix/base/xenos_float.h"
#include "orvix/graphics/metal/edram_kernels/edram_host_common.h"
#include "tests/orvix/graphics/metal/edram_kernel_fixture.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"

namespace orvix::graphics::metal::test {
namespace {

using Key = RenderTargetCache::RenderTargetKey;
using xenos::ColorRenderTargetFormat;
using xenos::MsaaSamples;

// A tile is 80 x 16 samples of 32 bits, 1280 words. A 64bpp tile has as many words but only 40
// samples across.
constexpr uint32_t kWordsPerTile = edram::kTileSizeBytes / 4;

// The pitch is counted in 32bpp tiles whatever the format. GetPitchTiles turns it into the
// format's own tiles, so a pitch of 16 gives 32 tiles a row at 64bpp.
Key ColorKey(ColorRenderTargetFormat format, MsaaSamples msaa, uint32_t base, uint32_t pitch) {
  Key key;
  key.base_tiles = base;
  key.pitch_tiles = pitch;
  key.msaa_samples = msaa;
  key.resource_format = uint32_t(format);
  return key;
}

// Depth and colour formats share the resource_format field as bare numbers, so is_depth has to be
// set for the number to be read as a depth format.
Key DepthKey(xenos::DepthRenderTargetFormat format, MsaaSamples msaa, uint32_t base, uint32_t pitch) {
  Key key;
  key.base_tiles = base;
  key.pitch_tiles = pitch;
  key.msaa_samples = msaa;
  key.is_depth = true;
  key.resource_format = uint32_t(format);
  return key;
}

// The enum holds the base-two logarithm of the count: k1X, k2X and k4X give 1, 2 and 4.
uint32_t SampleCount(MsaaSamples msaa) { return 1u << uint32_t(msaa); }

class EdramDumpTest : public EdramKernelTest {
 protected:
  static EdramDumpKind KindOf(Key key) {
    // Depth is asked first, since the number in resource_format alone does not say which of the
    // two format enums it comes from.
    return key.is_depth      ? MetalRenderTargetCache::kEdramDumpDepth32bpp
           : key.Is64bpp()   ? MetalRenderTargetCache::kEdramDumpColor64bpp
                             : MetalRenderTargetCache::kEdramDumpColor32bpp;
  }

  // The dump kernel as the render-target cache builds it: with its device module, where it has one,
  // when on_device.
  Ref<MTL::ComputePipelineState> DumpPipeline(Key key, bool on_device) {
    const EdramDumpKind kind = KindOf(key);
    const std::string name = GetEdramDumpKernelName(kind, key.msaa_samples);
    const std::string& text = GetEdramDumpKernelSource(kind, key.msaa_samples);
    const orvix::metal::SpirvSource* spirv = GetEdramDumpKernelSpirv(kind, key.msaa_samples);
    // The fall back to the C++ kernel is silent, so a caller that asks for the device has to look
    // at the run counters to know that the device did the work.
    if (!on_device || !spirv) return Pipeline(text, name.c_str());
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(orvix::metal::NewLibraryWithSpirv(
        device_.get(), NS::String::string(text.c_str(), NS::UTF8StringEncoding), nullptr, *spirv, &error));
    // Failures come back as an empty Ref, which the assertion in Dump reports with the kernel's
    // name.
    if (!library) return {};
    auto function =
        Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(name.c_str(), NS::UTF8StringEncoding)));
    if (!function) return {};
    return Ref<MTL::ComputePipelineState>::Adopt(device_->newComputePipelineState(function.get(), &error));
  }

  // Dumps every tile of rows x the key's pitch of the target into the EDRAM buffer.
  void Dump(Key key, MTL::Texture* texture, MTL::Texture* stencil, MTL::Buffer* edram, uint32_t rows,
            uint32_t flags = 0, uint32_t scale = 1, bool on_device = false) {
    auto pipeline = DumpPipeline(key, on_device);
    // A failed assertion here leaves Dump only. The calling test goes on and compares an EDRAM
    // buffer nothing was written to.
    ASSERT_TRUE(pipeline) << GetEdramDumpKernelName(KindOf(key), key.msaa_samples);
    // In tiles of the format's own width, twice the key's pitch for a 64bpp target, so that the
    // grid below covers each row of the target to its end.
    const uint32_t pitch = key.GetPitchTiles();
    // The dump starts at the target's own base tile and its row length in EDRAM is the target's
    // pitch, so the whole target goes back to the tiles Load reads it from.
    const EdramDumpConstants constants =
        MakeEdramDumpConstants(key.base_tiles, key, pitch, scale, scale, MetalRenderTargetCache::GetMetalEdramDumpFormat(key), flags);
    std::vector<std::pair<uint32_t, MTL::Texture*>> textures = {{kEdramDumpSourceTexture, texture}};
    // Callers that have no stencil view to pass also leave kEdramDumpFlagHasStencil out of the
    // flags.
    if (stencil) textures.push_back({kEdramDumpStencilTexture, stencil});
    // The first size counts thread groups, not threads: two groups across a 32bpp tile of 80
    // samples, one across a 64bpp tile of 40, and one down its 16 rows. The tests that need a grid
    // ending inside a tile call Dispatch themselves with groups of one thread.
    Dispatch(pipeline.get(), constants, kEdramDumpConstantsBuffer, {{kEdramDumpEdramBuffer, edram}}, textures,
             MTL::Size{pitch * scale * (key.Is64bpp() ? 1u : 2u), rows * scale, 1},
             MTL::Size{kEdramDumpGroupWidth, kEdramDumpGroupHeight, 1});
  }

  // Draws the target's EDRAM contents into the texture, one sample at a time when multisampled.
  void Load(Key key, MTL::Texture* texture, MTL::Buffer* edram) {
    const uint32_t samples = SampleCount(key.msaa_samples);
    // Single-sample and multisampled targets take different load sources. The choice has to agree
    // with the sample count given to the pipeline below.
    auto library = Library(GetEdramLoadSource(samples > 1));
    ASSERT_TRUE(library);
    auto vs = Ref<MTL::Function>::Adopt(
        library->newFunction(NS::String::string(kEdramLoadVertexFunction, NS::UTF8StringEncoding)));
    auto ps = Ref<MTL::Function>::Adopt(
        library->newFunction(NS::String::string(kEdramLoadFragmentFunction, NS::UTF8StringEncoding)));
    ASSERT_TRUE(vs && ps);
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vs.get());
    descriptor->setFragmentFunction(ps.get());
    // Taken from the texture and not from the key, so one key can be loaded into whichever host
    // format the test chose for it.
    descriptor->colorAttachments()->object(0)->setPixelFormat(texture->pixelFormat());
    descriptor->setSampleCount(samples);
    NS::Error* error = nullptr;
    auto pipeline = Ref<MTL::RenderPipelineState>::Adopt(device_->newRenderPipelineState(descriptor, &error));
    // Released before the assertion, which would otherwise return past the release when the
    // pipeline could not be made.
    descriptor->release();
    ASSERT_TRUE(pipeline);

    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(texture);
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
    pass->colorAttachments()->object(0)->setStoreAction(MTL::StoreActionStore);
    MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    // The viewport is the whole texture, so the triangle the vertex function makes from three
    // vertex ids, with no vertex buffer, reaches every pixel.
    encoder->setViewport(MTL::Viewport{0, 0, double(texture->width()), double(texture->height()), 0, 1});
    encoder->setFragmentBuffer(edram, 0, kEdramLoadEdramBuffer);
    // One draw for each sample, with the sample's number in the constants; at 1x the loop runs
    // once with sample 0. All draws share a single pass, so the samples written by earlier draws
    // are kept.
    for (uint32_t sample = 0; sample < samples; ++sample) {
      // This takes the raw pitch_tiles, in 32bpp tiles, together with a separate 64bpp flag, where
      // Dump passes the pitch already converted by GetPitchTiles.
      const EdramLoadConstants constants{key.base_tiles,      key.pitch_tiles, uint32_t(key.resource_format),
                                         key.Is64bpp() ? 1u : 0u, uint32_t(key.msaa_samples), sample, 1, 1};
      // setFragmentBytes copies the constants when it is called, so each draw keeps its own sample
      // number although the variable lives for one turn of the loop.
      encoder->setFragmentBytes(&constants, sizeof(constants), kEdramLoadConstantsBuffer);
      encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    }
    encoder->endEncoding();
    command_buffer->commit();
    // The texels have to be finished before a test dumps the texture.
    command_buffer->waitUntilCompleted();
  }

  // Rows are tile rows of 16 sample rows. A tile is 16 pixels high at 1x and 8 at 2x and 4x, so
  // two rows at 4x make a texture 16 pixels high that holds 32 sample rows.
  Ref<MTL::Texture> TargetTexture(Key key, MTL::PixelFormat format, uint32_t rows) {
    return Texture(format, key.GetWidth(), rows * edram::TileHeightPixels(key.msaa_samples),
                   SampleCount(key.msaa_samples));
  }

  // The buffer spans all of EDRAM, 2048 tiles, so a dump that wraps past the last tile still lands
  // inside it.
  Ref<MTL::Buffer> EmptyEdram() { return Buffer(std::vector<uint32_t>(edram::kSizeBytes / 4, 0)); }
};

// A word every bit of which survives the format's host representation.
uint32_t RepresentableWord(ColorRenderTargetFormat format, std::mt19937& random) {
  // The word is changed only where two bit patterns would become one host value or where a value
  // is not finite. For 64bpp formats the function is called once for each of the two words of a
  // sample.
  uint32_t word = random();
  // Clearing bit 14 takes the exponent from 31 to 15 and leaves sign and mantissa alone: infinity,
  // 0x7C00, becomes 0x3C00, which is 1.0.
  auto fix_half = [](uint32_t h) { return (h & 0x7C00) == 0x7C00 ? h & ~0x4000u : h; };  // no NaN or infinity
  auto fix_snorm = [](uint32_t s) { return s == 0x8000 ? 0x8001u : s; };  // -32768 reads as -1 like -32767
  switch (format) {
    case ColorRenderTargetFormat::k_16_16:
    // The two halves are mended separately, so 0x80001234 becomes 0x80011234.
    case ColorRenderTargetFormat::k_16_16_16_16: return fix_snorm(word & 0xFFFF) | fix_snorm(word >> 16) << 16;
    case ColorRenderTargetFormat::k_16_16_FLOAT:
    case ColorRenderTargetFormat::k_16_16_16_16_FLOAT: return fix_half(word & 0xFFFF) | fix_half(word >> 16) << 16;
    case ColorRenderTargetFormat::k_32_FLOAT:
    // The same for 32 bits: an exponent of all ones loses its second highest bit, so infinity,
    // 0x7F800000, becomes 0x3F800000, which is 1.0.
    case ColorRenderTargetFormat::k_32_32_FLOAT: return (word & 0x7F800000) == 0x7F800000 ? word & ~0x40000000u : word;
    // In the remaining formats each bit pattern of a channel is a value of its own, and the host
    // format tells them apart: unorm codes of the same width, or 10-bit floats that a half holds
    // exactly.
    default: return word;
  }
}

struct FormatCase {
  ColorRenderTargetFormat format;
  MTL::PixelFormat host;  // the cache's resource pixel format
};

// Random words go through Load into a host texture and through Dump into a zeroed buffer, and must
// come out as they went in. The comparison covers the target's own tiles; the tests further down
// also look at the words around them.
TEST_F(EdramDumpTest, LoadThenDumpGivesBackEveryWordInEveryFormatAndSampleCount) {
  // The gamma format is dumped here without kEdramDumpFlagGamma, so its codes pass through an
  // 8-bit texture unconverted and can be compared bit for bit.
  const FormatCase cases[] = {
      {ColorRenderTargetFormat::k_8_8_8_8, MTL::PixelFormatRGBA8Unorm},
      {ColorRenderTargetFormat::k_8_8_8_8_GAMMA, MTL::PixelFormatRGBA8Unorm},
      {ColorRenderTargetFormat::k_2_10_10_10, MTL::PixelFormatRGB10A2Unorm},
      {ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10, MTL::PixelFormatRGB10A2Unorm},
      {ColorRenderTargetFormat::k_2_10_10_10_FLOAT, MTL::PixelFormatRGBA16Float},
      {ColorRenderTargetFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16, MTL::PixelFormatRGBA16Float},
      {ColorRenderTargetFormat::k_16_16, MTL::PixelFormatRG16Snorm},
      {ColorRenderTargetFormat::k_16_16_FLOAT, MTL::PixelFormatRG16Float},
      {ColorRenderTargetFormat::k_32_FLOAT, MTL::PixelFormatR32Float},
      {ColorRenderTargetFormat::k_16_16_16_16, MTL::PixelFormatRGBA16Snorm},
      {ColorRenderTargetFormat::k_16_16_16_16_FLOAT, MTL::PixelFormatRGBA16Float},
      {ColorRenderTargetFormat::k_32_32_FLOAT, MTL::PixelFormatRG32Float},
  };
  // Two rows of two tiles from tile 2046 on: the target wraps past the end of EDRAM.
  constexpr uint32_t kBase = 2046, kPitch = 2, kRows = 2;
  // The seed is fixed, so a failing word is the same one on every run.
  std::mt19937 random(29);
  for (const FormatCase& c : cases) {
    for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
      SCOPED_TRACE(testing::Message() << "format " << uint32_t(c.format) << " msaa " << uint32_t(msaa));
      const Key key = ColorKey(c.format, msaa, kBase, kPitch);
      std::vector<uint32_t> words(edram::kSizeBytes / 4, 0);
      std::vector<uint64_t> covered;
      for (uint32_t row = 0; row < kRows; ++row) {
        // The format's own pitch is used here, so a 64bpp target fills four tiles a row, eight in
        // all, where a 32bpp target fills four.
        for (uint32_t column = 0; column < key.GetPitchTiles(); ++column) {
          // The mask carries the target round the end of EDRAM: at 32bpp the first row is tiles
          // 2046 and 2047, and the second starts at 2048, which becomes tile 0.
          const uint32_t tile = (kBase + row * key.GetPitchTiles() + column) & edram::kTileMask;
          for (uint32_t w = 0; w < kWordsPerTile; ++w) {
            words[tile * kWordsPerTile + w] = RepresentableWord(c.format, random);
            covered.push_back(tile * kWordsPerTile + w);
          }
        }
      }
      auto source = Buffer(words);
      auto texture = TargetTexture(key, c.host, kRows);
      ASSERT_TRUE(texture);
      Load(key, texture.get(), source.get());
      auto dumped = EmptyEdram();
      Dump(key, texture.get(), nullptr, dumped.get(), kRows);
      const std::vector<uint32_t> result = Words(dumped.get());
      uint32_t mismatches = 0;
      for (uint64_t index : covered) {
        // Each mismatch is counted but only the first three are printed. The increment sits behind
        // the &&, so matching words leave the count alone.
        if (result[index] != words[index] && ++mismatches <= 3) {
          ADD_FAILURE() << "word " << index << ": " << std::hex << result[index] << " != " << words[index];
        }
      }
      EXPECT_EQ(mismatches, 0u);
    }
  }
}

// Where the dump of a grid position puts its word, and which host texel it takes, worked out one
// position at a time from the constants.
struct DumpedTexel {
  // An index into the EDRAM buffer in 32-bit words, before any exchange of tile halves; the depth
  // test applies that on top.
  uint64_t word;
  uint32_t x, y, sample;
};
// Grid positions are samples, not pixels, at the resolution scale. One word is counted for each
// position, so this serves the 32bpp kernels only. It goes from position to EDRAM tile, and from
// that tile back to a place in the source texture.
DumpedTexel DumpedTexelAt(const EdramDumpConstants& c, uint32_t gx, uint32_t gy, MsaaSamples msaa,
                          uint32_t texture_samples) {
  const uint32_t tile_column = gx / c.tile_size_x, sample_column = gx % c.tile_size_x;
  const uint32_t tile_row = gy / c.tile_size_y, sample_row = gy % c.tile_size_y;
  // The tile is left unmasked here. With first tile 2046 and pitch 3, the third tile of the second
  // row is 2046 + 3 + 2 = 2051, stored as tile 3 once masked.
  const uint32_t tile = c.dispatch_first_tile + tile_row * c.dest_pitch_tiles + tile_column;
  // A tile takes tile_size_x * tile_size_y words in a row-by-row layout, with the scale already in
  // both sizes. At scale 2 that is 160 * 32 = 5120 words, so tile 3 starts at word 15360.
  const uint64_t word = uint64_t(tile & edram::kTileMask) * c.tile_size_x * c.tile_size_y +
                        uint64_t(sample_row) * c.tile_size_x + sample_column;
  // The distance from the target's first tile, counted round the end of EDRAM: a tile numbered
  // below the base still gives a small positive distance. Tile 2051 from base 2046 gives 5.
  const uint32_t relative = (tile - c.source_base_tiles) & edram::kTileMask;
  // The operators run from left to right: tile column first, then times the tile width. Distance 5
  // at pitch 3 is column 2 here and row 1 in the division below.
  const uint32_t sx = relative % c.source_pitch_tiles * c.tile_size_x + sample_column;
  const uint32_t sy = relative / c.source_pitch_tiles * c.tile_size_y + sample_row;
  uint32_t x = sx, y = sy, sample = 0;
  if (msaa == MsaaSamples::k2X) {
    y = sy >> 1;
    // At 2x only rows are doubled, and the low bit of the sample row picks the sample. A 2-sample
    // texture has the upper row in sample 1 and the lower in sample 0; a 4-sample texture standing
    // for 2x uses samples 0 and 3.
    sample = texture_samples >= 4 ? (sy & 1) * 3 : (sy & 1) ^ 1;
  } else if (msaa == MsaaSamples::k4X) {
    x = sx >> 1;
    y = sy >> 1;
    // At 4x the low bits of column and row make the sample number: position (5, 3) is pixel (2,
    // 1), sample 1 + 2 = 3.
    sample = (sx & 1) | (sy & 1) << 1;
  }
  return {word, x, y, sample};
}

// A scaled target of three tiles a row from tile 2046 on, dumped in a grid whose width ends inside a
// tile from a texture narrower than the target: every word is the texel the position-by-position
// working names (zero outside the texture), the rest of EDRAM untouched.
TEST_F(EdramDumpTest, ADumpStoresEachPositionsTexelAtItsOwnWordAcrossTilesWrapsAndAPartTile) {
  // Six tiles in all: 2046, 2047 and 0 in the first row, 1, 2 and 3 in the second, so the wrap
  // falls inside a row.
  constexpr uint32_t kBase = 2046, kPitch = 3, kRows = 2, kScale = 2;
  std::mt19937 random(41);
  for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
    SCOPED_TRACE(uint32_t(msaa));
    const Key key = ColorKey(ColorRenderTargetFormat::k_8_8_8_8, msaa, kBase, kPitch);
    const uint32_t samples = SampleCount(msaa);
    // At scale 2 a tile is 160 x 32 samples, which makes the whole target 480 x 64.
    const uint32_t tile_width = edram::kTileWidthSamples32bpp * kScale;
    const uint32_t tile_height = edram::kTileHeightSamples * kScale;
    const uint32_t pitch = key.GetPitchTiles();  // in tiles of samples
    const uint32_t sample_width = pitch * tile_width, sample_height = kRows * tile_height;
    // Narrower than the target by 48 samples, more than the grid leaves out: the dump takes zeros
    // for the texels outside it.
    const uint32_t width = msaa == MsaaSamples::k4X ? sample_width / 2 - 24 : sample_width - 48;
    // Pixels, where sample_height counts samples: at 2x and 4x one pixel row holds two sample
    // rows, 32 pixel rows for 64.
    const uint32_t height = msaa == MsaaSamples::k1X ? sample_height : sample_height / 2;
    auto texture = Texture(MTL::PixelFormatRGBA8Unorm, width, height, samples);
    ASSERT_TRUE(texture);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t sample = 0; sample < samples; ++sample) {
          const uint32_t texel = random();
          // Raw bytes are written, with no conversion from float, so the texel's four bytes are
          // exactly the word the dump has to store for k_8_8_8_8.
          std::memcpy(image.Texel(x, y, 0, sample), &texel, 4);
        }
      }
    }
    // The first tile to dump is also the target's base, so grid position (0, 0) is the texture's
    // first texel.
    const EdramDumpConstants constants = MakeEdramDumpConstants(
        kBase, key, pitch, kScale, kScale, MetalRenderTargetCache::GetMetalEdramDumpFormat(key), 0);
    const std::string name = GetEdramDumpKernelName(MetalRenderTargetCache::kEdramDumpColor32bpp, msaa);
    auto pipeline = Pipeline(GetEdramDumpKernelSource(MetalRenderTargetCache::kEdramDumpColor32bpp, msaa), name.c_str());
    ASSERT_TRUE(pipeline);
    // EDRAM at the resolution scale: every tile scale x scale times its words.
    const size_t edram_words = edram::kSizeBytes / 4 * kScale * kScale;
    // Scale 2 needs four times the words, since the kernel places a tile by its scaled size. A
    // buffer of the unscaled size would end long before tile 2046.
    auto edram = Buffer(std::vector<uint32_t>(edram_words, 0));
    const uint32_t grid_width = sample_width - 37;  // the last tile's run stops part way
    // Groups of one thread let the grid be exactly 443 wide. The texture covers 432 sample
    // columns, so columns 432 to 442 are dumped from outside it and must come out as zeros.
    Dispatch(pipeline.get(), constants, kEdramDumpConstantsBuffer, {{kEdramDumpEdramBuffer, edram.get()}},
             {{kEdramDumpSourceTexture, texture.get()}}, MTL::Size{grid_width, sample_height, 1},
             MTL::Size{1, 1, 1});
    std::vector<uint32_t> expected(edram_words, 0);
    for (uint32_t gy = 0; gy < sample_height; ++gy) {
      for (uint32_t gx = 0; gx < grid_width; ++gx) {
        const DumpedTexel t = DumpedTexelAt(constants, gx, gy, msaa, samples);
        // Only x can fall outside, since the texture is as high as the grid. Skipped positions
        // keep the zero that expected starts with.
        if (t.x < width) std::memcpy(&expected[t.word], image.Texel(t.x, t.y, 0, t.sample), 4);
      }
    }
    // The same into an EDRAM buffer that ends inside a run of tile 1's third row: the words inside
    // it, none past it.
    const size_t short_words = size_t(tile_width) * tile_height + 2 * tile_width + 77;
    // 5120 + 320 + 77 = 5517 words, so the buffer ends at column 77 of the third row of tile 1.
    // Tiles 2046, 2047, 2 and 3 lie wholly past its end.
    auto short_edram = Buffer(std::vector<uint32_t>(short_words, 0));
    Dispatch(pipeline.get(), constants, kEdramDumpConstantsBuffer, {{kEdramDumpEdramBuffer, short_edram.get()}},
             {{kEdramDumpSourceTexture, texture.get()}}, MTL::Size{grid_width, sample_height, 1},
             MTL::Size{1, 1, 1});
    // Both buffers are held against the same expected words; the short one is compared as far as
    // it reaches.
    for (const auto& [buffer, size] : {std::pair{edram.get(), edram_words}, std::pair{short_edram.get(), short_words}}) {
      const std::vector<uint32_t> words = Words(buffer);
      ASSERT_EQ(words.size(), size);
      uint32_t mismatches = 0;
      for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != expected[i] && ++mismatches <= 3) {
          ADD_FAILURE() << "word " << i << " of " << size << ": " << std::hex << words[i] << " != " << expected[i];
        }
      }
      EXPECT_EQ(mismatches, 0u) << size;
    }
  }
}

// The depth word of a texel, as the guest keeps it: float depth at twice the host's value.
uint32_t GuestDepthWord(float depth, uint32_t stencil, xenos::DepthRenderTargetFormat format, uint32_t flags) {
  // The 24 depth bits are worked out first, then placed above the 8 stencil bits.
  uint32_t depth24;
  if (format == xenos::DepthRenderTargetFormat::kD24FS8) {
    // Doubling puts the host's 0 to 1 onto the lower part of the 20e4 range, which ends just under
    // 2. The flag chooses between rounding and truncation. The value goes in without a clamp, so
    // what happens to values out of range and to NaN is left to Float32To20e4.
    depth24 = xenos::Float32To20e4(depth * 2.0f, (flags & kEdramDumpFlagRoundFloatDepth) != 0);
  } else {
    // NaN is taken out before the clamp, which would hand it on, and converting a NaN to an
    // integer is undefined in C++.
    const float unorm = std::isnan(depth) ? 0.0f : std::clamp(depth, 0.0f, 1.0f);
    // 16777215 is 2^24 - 1, the largest float with a full 24-bit mantissa of ones, so 1.0 gives
    // 0xFFFFFF. A depth of 0.5 gives 8388607.5, which the default rounding mode takes to the even
    // neighbour, 0x800000.
    depth24 = uint32_t(std::nearbyint(unorm * 16777215.0f));
  }
  // Without the flag the low byte is zero whatever the texel's stencil holds.
  return depth24 << 8 | ((flags & kEdramDumpFlagHasStencil) ? stencil : 0);
}

// The same for depth: a scaled target from tile 2046 on, dumped in grids whose width ends inside
// either half of a tile (the halves exchanged), from a texture narrower than the target, into a
// whole EDRAM and into one that ends inside a tile row; depths among them at and below zero, below
// 2^-14, past the 20e4 range, infinite and NaN; each depth format, rounded and truncated float
// depth, with and without the stencil, at 1, 2 and 4 samples.
TEST_F(EdramDumpTest, ADepthDumpStoresEachPositionsTexelAtItsOwnSwappedWord) {
  constexpr uint32_t kBase = 2046, kPitch = 3, kRows = 2, kScale = 2;
  struct Case {
    xenos::DepthRenderTargetFormat format;
    uint32_t flags;
  };
  const Case cases[] = {
      {xenos::DepthRenderTargetFormat::kD24FS8, kEdramDumpFlagHasStencil | kEdramDumpFlagRoundFloatDepth},
      {xenos::DepthRenderTargetFormat::kD24FS8, 0},
      {xenos::DepthRenderTargetFormat::kD24S8, kEdramDumpFlagHasStencil},
  };
  // The two small values lie below 2^-14, about 6.1e-5. 0.99999994f is the largest float below
  // one; doubled it is 2 - 2^-23, already above the largest 20e4 value, 2 - 2^-20.
  const float specials[] = {0.0f, -0.0f, -0.25f, 1e-6f, 3e-5f, 0.99999994f, 1.5f, 3.0f,
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 random(43);
  std::uniform_real_distribution<float> depths(0.0f, 1.0f);
  for (const Case& c : cases) {
    for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
      SCOPED_TRACE(testing::Message() << "format " << uint32_t(c.format) << " flags " << c.flags << " msaa "
                                      << uint32_t(msaa));
      const Key key = DepthKey(c.format, msaa, kBase, kPitch);
      const uint32_t samples = SampleCount(msaa);
      const uint32_t tile_width = edram::kTileWidthSamples32bpp * kScale;
      const uint32_t tile_height = edram::kTileHeightSamples * kScale;
      const uint32_t pitch = key.GetPitchTiles();
      const uint32_t sample_width = pitch * tile_width, sample_height = kRows * tile_height;
      // Its last tile a column short: the runs there read zeros past the texture.
      const uint32_t width = msaa == MsaaSamples::k4X ? sample_width / 2 - 1 : sample_width - 1;
      // The texture is one pixel column narrower than the target: 479 columns at 1x and 2x, 239 at
      // 4x, where a pixel spans two sample columns.
      const uint32_t height = msaa == MsaaSamples::k1X ? sample_height : sample_height / 2;
      auto texture = Texture(MTL::PixelFormatDepth32Float_Stencil8, width, height, samples);
      ASSERT_TRUE(texture);
      // The view reads the stencil plane of the same texture, so the stencil bytes written through
      // the image below are what the kernel sees through it.
      auto stencil = Ref<MTL::Texture>::Adopt(texture->newTextureView(MTL::PixelFormatX32_Stencil8));
      ASSERT_TRUE(stencil);
      const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          for (uint32_t sample = 0; sample < samples; ++sample) {
            const uint32_t pick = random();
            // About one texel in eight takes a special value; the bits above the three used for
            // that choice pick which one.
            const float depth = pick % 8 == 0 ? specials[(pick >> 3) % std::size(specials)] : depths(random);
            std::byte* texel = image.Texel(x, y, 0, sample);
            // Copied as bytes, so NaN signs and denormals reach the texture unchanged.
            std::memcpy(texel, &depth, sizeof(depth));
            // The stencil byte follows the four bytes of depth in the texel. It is the top byte of
            // the number that also made the choice above.
            texel[sizeof(float)] = std::byte(pick >> 24);
          }
        }
      }
      const EdramDumpConstants constants = MakeEdramDumpConstants(
          kBase, key, pitch, kScale, kScale, MetalRenderTargetCache::GetMetalEdramDumpFormat(key), c.flags);
      const std::string name = GetEdramDumpKernelName(MetalRenderTargetCache::kEdramDumpDepth32bpp, msaa);
      auto pipeline =
          Pipeline(GetEdramDumpKernelSource(MetalRenderTargetCache::kEdramDumpDepth32bpp, msaa), name.c_str());
      ASSERT_TRUE(pipeline);
      const size_t edram_words = edram::kSizeBytes / 4 * kScale * kScale;
      // The last tile's run ends inside its first half, or inside its second.
      for (const uint32_t grid_width : {sample_width - tile_width + 37, sample_width - 29}) {
        // The two widths are 357 and 451. The last tile, from column 320 on, then gets 37 columns,
        // inside its first half of 80, or 131 columns, which ends inside its second.
        SCOPED_TRACE(grid_width);
        std::vector<uint32_t> expected(edram_words, 0);
        for (uint32_t gy = 0; gy < sample_height; ++gy) {
          for (uint32_t gx = 0; gx < grid_width; ++gx) {
            const DumpedTexel t = DumpedTexelAt(constants, gx, gy, msaa, samples);
            const uint32_t column = gx % tile_width, half = tile_width / 2;
            // Taking off the column gives the start of the tile's row, and the other half's column
            // is added back. At scale 2 a half is 80 samples: column 3 goes to 83 and column 100
            // to 20.
            const uint64_t word = t.word - column + (column < half ? column + half : column - half);
            // Positions outside the texture keep depth 0 and stencil 0, which make a zero word in
            // either format.
            float depth = 0.0f;
            uint32_t stencil_value = 0;
            if (t.x < width) {
              const std::byte* texel = image.Texel(t.x, t.y, 0, t.sample);
              std::memcpy(&depth, texel, sizeof(depth));
              stencil_value = uint32_t(texel[sizeof(float)]);
            }
            // The word is the swapped one, but the texel is still the one at the unswapped
            // position: the exchange applies to EDRAM and not to the texture.
            expected[word] = GuestDepthWord(depth, stencil_value, c.format, c.flags);
          }
        }
        // Into a whole EDRAM, and into one that ends inside tile 1's third row, inside the run's
        // second half: the words inside it, none past it.
        const size_t short_words = size_t(tile_width) * tile_height + 2 * tile_width + 97;
        // The short buffer has 5120 + 320 + 97 = 5537 words. Column 97 lies past the middle of the
        // 160-column row, so the whole first half of that row fits and only part of the second.
        for (const size_t size : {edram_words, short_words}) {
          auto edram = Buffer(std::vector<uint32_t>(size, 0));
          // The stencil view is bound in every case, so a zero low byte in the case without
          // kEdramDumpFlagHasStencil comes from the flag and not from a missing texture.
          Dispatch(pipeline.get(), constants, kEdramDumpConstantsBuffer, {{kEdramDumpEdramBuffer, edram.get()}},
                   {{kEdramDumpSourceTexture, texture.get()}, {kEdramDumpStencilTexture, stencil.get()}},
                   MTL::Size{grid_width, sample_height, 1}, MTL::Size{1, 1, 1});
          const std::vector<uint32_t> words = Words(edram.get());
          ASSERT_EQ(words.size(), size);
          uint32_t mismatches = 0;
          for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] != expected[i] && ++mismatches <= 3) {
              ADD_FAILURE() << "word " << i << " of " << size << ": " << std::hex << words[i] << " != " << expected[i];
            }
          }
          EXPECT_EQ(mismatches, 0u) << size;
        }
      }
    }
  }
}

// Unlike the position-by-position test above, this one writes its expected words from plain
// numbers, at scale 1 and with no use of DumpedTexelAt.
TEST_F(EdramDumpTest, DepthWordsCarryStencilAndSwapTileHalves) {
  // One 1x tile of each depth format: the depth at column c of row 0 is c / 160, stencil c.
  for (auto format : {xenos::DepthRenderTargetFormat::kD24S8, xenos::DepthRenderTargetFormat::kD24FS8}) {
    SCOPED_TRACE(uint32_t(format));
    // Base tile 5 and a pitch of one tile, so the dump has to begin at word 5 * 1280 = 6400.
    const Key key = DepthKey(format, MsaaSamples::k1X, 5, 1);
    auto texture = Texture(MTL::PixelFormatDepth32Float_Stencil8, 80, 16, 1);
    ASSERT_TRUE(texture);
    auto stencil = Ref<MTL::Texture>::Adopt(texture->newTextureView(MTL::PixelFormatX32_Stencil8));
    ASSERT_TRUE(stencil);
    for (uint32_t x = 0; x < 80; ++x) {
      orvix::metal::WriteTexel(texture.get(), x, 0, {float(x) / 160.0f, 0, 0, 0});
      // The stencil is written through its view, as a float holding the whole number of the
      // column; the depth written just before stays in the same texel.
      orvix::metal::WriteTexel(stencil.get(), x, 0, {float(x), 0, 0, 0});
    }
    auto edram = EmptyEdram();
    Dump(key, texture.get(), stencil.get(), edram.get(), 1, kEdramDumpFlagHasStencil | kEdramDumpFlagRoundFloatDepth);
    const std::vector<uint32_t> words = Words(edram.get());
    const uint32_t* tile = words.data() + 5 * kWordsPerTile;
    // One column from each half of the tile, so both directions of the exchange are seen.
    for (uint32_t c : {3u, 45u}) {
      const uint32_t stored_at = c < 40 ? c + 40 : c - 40;  // column 3 in word 43, column 45 in word 5
      const float depth = float(c) / 160.0f;
      const uint32_t expected = format == xenos::DepthRenderTargetFormat::kD24FS8
                                    ? xenos::Float32To20e4(depth * 2.0f, true)
                                    : uint32_t(std::nearbyint(depth * 16777215.0f));
      // For kD24S8 and column 3 the depth is 0.01875, which rounds to 314573 = 0x04CCCD, so word
      // 43 holds 0x04CCCD03.
      EXPECT_EQ(tile[stored_at], expected << 8 | c) << c;
    }
  }
}

TEST_F(EdramDumpTest, FloatDepthOfAQuarterIsStoredAsTheEncodingOfAHalf) {
  const Key key = DepthKey(xenos::DepthRenderTargetFormat::kD24FS8, MsaaSamples::k1X, 0, 1);
  auto texture = Texture(MTL::PixelFormatDepth32Float_Stencil8, 80, 16, 1);
  // Host depth 0.25 stands for 0.5 on the guest. The texel is in column 0, which the exchange of
  // tile halves puts at word 40.
  orvix::metal::WriteTexel(texture.get(), 0, 0, {0.25f, 0, 0, 0});
  auto edram = EmptyEdram();
  Dump(key, texture.get(), nullptr, edram.get(), 1);
  // 0.5 in 20e4: exponent 14, mantissa 0; no stencil without its flag.
  EXPECT_EQ(Words(edram.get())[40], (14u << 20) << 8);
}

TEST_F(EdramDumpTest, FourSampleTargetsTakeSamplesSideBySideAndBelow) {
  const Key key = ColorKey(ColorRenderTargetFormat::k_8_8_8_8, MsaaSamples::k4X, 0, 1);
  // 40 x 8 pixels of four samples make exactly one tile of 80 x 16 samples.
  auto texture = Texture(MTL::PixelFormatRGBA8Unorm, 40, 8, 4);
  const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
  for (uint32_t sample = 0; sample < 4; ++sample) {
    // Sample s of pixel (0, 0) holds red (s + 1) / 255.
    orvix::metal::TexelImage one = image;
    // Samples of a pixel lie next to one another in memory. Starting at sample s and stepping four
    // samples from one pixel to the next gives a view of sample s alone, which WriteTexel can
    // treat as a single-sample image.
    one.data += sample * image.bytes_per_sample;
    one.bytes_per_sample *= 4;
    one.samples = 1;
    orvix::metal::WriteTexel(one, 0, 0, {float(sample + 1) / 255.0f, 0, 0, 0});
  }
  auto edram = EmptyEdram();
  Dump(key, texture.get(), nullptr, edram.get(), 1);
  const std::vector<uint32_t> words = Words(edram.get());
  // Red is the low byte of a k_8_8_8_8 word, and (s + 1) / 255 comes out as the code s + 1.
  // Starting from 1 keeps sample 0 apart from the zeros the buffer began with. A sample row is 80
  // words, so word 80 begins the second one.
  EXPECT_EQ(words[0] & 0xFF, 1u);
  EXPECT_EQ(words[1] & 0xFF, 2u);   // sample (1, 0)
  EXPECT_EQ(words[80] & 0xFF, 3u);  // sample (0, 1)
  EXPECT_EQ(words[81] & 0xFF, 4u);
}

TEST_F(EdramDumpTest, TwoSampleTargetsKeepTheLowerSampleRowInSampleZero) {
  // Where 2x is kept in a 4-sample texture, the rows are its samples 0 and 3.
  struct Case {
    // The number of samples the host texture has, which may be more than the two the guest format
    // has. The key is k2X in both cases.
    uint32_t texture_samples;
    uint32_t upper, lower;  // host sample + 1 dumped into sample rows 0 and 1
  };
  // With two samples, sample row 0 comes from host sample 1, red 2, and row 1 from host sample 0,
  // red 1. With four, the rows come from samples 0 and 3, red 1 and 4.
  for (const Case& c : {Case{2, 2, 1}, Case{4, 1, 4}}) {
    SCOPED_TRACE(c.texture_samples);
    const Key key = ColorKey(ColorRenderTargetFormat::k_8_8_8_8, MsaaSamples::k2X, 0, 1);
    auto texture = Texture(MTL::PixelFormatRGBA8Unorm, 80, 8, c.texture_samples);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
    // All the texture's samples get a red of their own, so a row taken from sample 1 or 2 of the
    // 4-sample texture would show as 2 or 3.
    for (uint32_t sample = 0; sample < c.texture_samples; ++sample) {
      orvix::metal::TexelImage one = image;
      one.data += sample * image.bytes_per_sample;
      one.bytes_per_sample *= c.texture_samples;
      one.samples = 1;
      orvix::metal::WriteTexel(one, 0, 0, {float(sample + 1) / 255.0f, 0, 0, 0});
    }
    auto edram = EmptyEdram();
    Dump(key, texture.get(), nullptr, edram.get(), 1);
    const std::vector<uint32_t> words = Words(edram.get());
    EXPECT_EQ(words[0] & 0xFF, c.upper);
    EXPECT_EQ(words[80] & 0xFF, c.lower);
  }
}

TEST_F(EdramDumpTest, GammaTargetsAreDumpedInTheGammaCurve) {
  const Key key = ColorKey(ColorRenderTargetFormat::k_8_8_8_8_GAMMA, MsaaSamples::k1X, 0, 1);
  // The host texture holds linear values in 16 bits a channel, and the conversion to the curve is
  // left to the dump.
  auto texture = Texture(MTL::PixelFormatRGBA16Unorm, 80, 16, 1);
  orvix::metal::WriteTexel(texture.get(), 0, 0, {0.5f, 0.0f, 1.0f, 0.5f});
  auto edram = EmptyEdram();
  // kEdramDumpFlagGamma asks for the conversion; the key's format alone does not, as the round
  // trip of k_8_8_8_8_GAMMA without the flag shows.
  Dump(key, texture.get(), nullptr, edram.get(), 1, kEdramDumpFlagGamma);
  // 0.5 lies in the third piece: trunc(0.5 * 1023 / 4) + 64 = 191; alpha stays linear.
  EXPECT_EQ(Words(edram.get())[0], 0x80FF00BFu);
}

// Every dump's device module is valid SPIR-V.
TEST_F(EdramDumpTest, EveryDumpDeviceModuleIsValidSpirv) {
  for (EdramDumpKind kind : {MetalRenderTargetCache::kEdramDumpColor32bpp, MetalRenderTargetCache::kEdramDumpColor64bpp,
                             MetalRenderTargetCache::kEdramDumpDepth32bpp}) {
    for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
      const orvix::metal::SpirvSource* module = GetEdramDumpKernelSpirv(kind, msaa);
      // A null module would also go unseen in DumpPipeline, which then uses the C++ kernel, so its
      // presence is asserted here for each kind and sample count.
      ASSERT_NE(module, nullptr) << GetEdramDumpKernelName(kind, msaa);
      // The module is kept as 32-bit words and the validator takes bytes, so the words are copied
      // over in the machine's byte order.
      std::vector<uint8_t> bytes(module->words.size() * 4);
      std::memcpy(bytes.data(), module->words.data(), bytes.size());
      EXPECT_TRUE(orvix::test::IsValidSpirv(bytes)) << GetEdramDumpKernelName(kind, msaa);
    }
  }
}

// The device module of each colour dump stores the same words as the C++ kernel, bit for bit, from a
// target loaded with random words (NaNs, infinities and denormals among them) in every format and
// sample count, the gamma curve included, through the stand-in's own dispatch: the target wraps past
// EDRAM's end, its texture is a column of pixels short of the dump (zeros there), and the words the
// dump does not reach stay as they were.
TEST_F(EdramDumpTest, TheDeviceDumpStoresWhatTheHostKernelStores) {
  // Without a device there is nothing to set against the C++ kernel, so the test is skipped and
  // not passed.
  if (!KernelsOnDevice()) GTEST_SKIP() << "no Vulkan device";
  struct Case {
    ColorRenderTargetFormat format;
    MTL::PixelFormat host;
    uint32_t flags;
  };
  const Case cases[] = {
      {ColorRenderTargetFormat::k_8_8_8_8, MTL::PixelFormatRGBA8Unorm, 0},
      {ColorRenderTargetFormat::k_8_8_8_8_GAMMA, MTL::PixelFormatRGBA16Unorm, kEdramDumpFlagGamma},
      {ColorRenderTargetFormat::k_2_10_10_10, MTL::PixelFormatRGB10A2Unorm, 0},
      {ColorRenderTargetFormat::k_2_10_10_10_FLOAT, MTL::PixelFormatRGBA16Float, 0},
      {ColorRenderTargetFormat::k_16_16, MTL::PixelFormatRG16Snorm, 0},
      {ColorRenderTargetFormat::k_16_16_FLOAT, MTL::PixelFormatRG16Float, 0},
      {ColorRenderTargetFormat::k_32_FLOAT, MTL::PixelFormatR32Float, 0},
      {ColorRenderTargetFormat::k_16_16_16_16, MTL::PixelFormatRGBA16Snorm, 0},
      {ColorRenderTargetFormat::k_16_16_16_16_FLOAT, MTL::PixelFormatRGBA16Float, 0},
      {ColorRenderTargetFormat::k_32_32_FLOAT, MTL::PixelFormatRG32Float, 0},
  };
  constexpr uint32_t kBase = 2046, kPitch = 2, kRows = 2;
  std::mt19937 random(257);
  std::vector<uint32_t> words(edram::kSizeBytes / 4);
  // All of EDRAM is random and RepresentableWord is not used: the words need not survive the load,
  // since both kernels dump the same texture and only their results are compared.
  for (uint32_t& word : words) word = uint32_t(random());
  auto source = Buffer(words);
  for (const Case& c : cases) {
    for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
      SCOPED_TRACE(testing::Message() << "format " << uint32_t(c.format) << " msaa " << uint32_t(msaa));
      const Key key = ColorKey(c.format, msaa, kBase, kPitch);
      // One pixel column short of the target, so the last sample column, or the last two at 4x, is
      // dumped from outside the texture.
      auto texture = Texture(c.host, key.GetWidth() - 1, kRows * edram::TileHeightPixels(msaa), SampleCount(msaa));
      ASSERT_TRUE(texture);
      Load(key, texture.get(), source.get());
      // Each run gets a fresh buffer filled with a marker word, so a kernel that writes outside
      // the target's tiles, or leaves out a word the other one stores, differs from the other in
      // the comparison over all of EDRAM.
      auto run = [&](bool on_device) {
        auto edram = Buffer(std::vector<uint32_t>(edram::kSizeBytes / 4, 0xA5A5A5A5u));
        Dump(key, texture.get(), nullptr, edram.get(), kRows, c.flags, 1, on_device);
        return Words(edram.get());
      };
      const uint64_t before = KernelsRun();
      const std::vector<uint32_t> on_device = run(true);
      // Without this check a fall back in DumpPipeline would compare the C++ kernel with itself
      // and pass.
      EXPECT_EQ(KernelsRun(), before + 1) << "the device ran it";
      const std::vector<uint32_t> on_host = run(false);
      // Finds the first differing word. The words are compared as integers, so NaNs with different
      // payloads count as different.
      const auto [at, unused] = std::mismatch(on_host.begin(), on_host.end(), on_device.begin());
      // The message reads through the iterator, which is valid because the streamed part is
      // evaluated only when the check has failed and a differing word exists.
      EXPECT_TRUE(at == on_host.end()) << "word " << (at - on_host.begin()) << ": host " << std::hex << *at
                                       << ", device " << on_device[size_t(at - on_host.begin())];
    }
  }
}

TEST_F(EdramDumpTest, ConstantsOfA64BitTargetCountItsOwnTiles) {
  const Key key = ColorKey(ColorRenderTargetFormat::k_16_16_16_16_FLOAT, MsaaSamples::k1X, 100, 16);
  // The dump starts at tile 120, inside a target whose base is 100, and the base still has to come
  // out as the target's own 100.
  const EdramDumpConstants c = MakeEdramDumpConstants(120, key, 32, 2, 3, MetalRenderTargetCache::GetMetalEdramDumpFormat(key), 0);
  EXPECT_EQ(c.source_pitch_tiles, 32u);
  EXPECT_EQ(c.source_base_tiles, 100u);
  // A 64bpp tile is 40 samples wide, times the horizontal scale 2; the height below is 16 times
  // the vertical scale 3. Unequal scales show whether the two were exchanged.
  EXPECT_EQ(c.tile_size_x, 80u);
  EXPECT_EQ(c.tile_size_y, 48u);
  EXPECT_FLOAT_EQ(c.source_pitch_tiles_inv, 1.0f / 32.0f);
  EXPECT_EQ(c.format, uint32_t(kEdramDumpRgba16Float));
}

// Needs no device, hence a plain TEST. The expected codes are written as numbers, so a change of
// numbering fails here. The _AS_ variants share the code of the format they stand beside, and
// k_8_8_8_8_GAMMA shares that of k_8_8_8_8, the curve being chosen by a flag.
TEST(EdramDumpFormat, CodesFollowTheKeysFormat) {
  const std::pair<ColorRenderTargetFormat, uint32_t> colour[] = {
      {ColorRenderTargetFormat::k_8_8_8_8, 0},       {ColorRenderTargetFormat::k_8_8_8_8_GAMMA, 0},
      {ColorRenderTargetFormat::k_2_10_10_10, 1},    {ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10, 1},
      {ColorRenderTargetFormat::k_2_10_10_10_FLOAT, 2}, {ColorRenderTargetFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16, 2},
      {ColorRenderTargetFormat::k_16_16, 3},         {ColorRenderTargetFormat::k_16_16_FLOAT, 4},
      {ColorRenderTargetFormat::k_32_FLOAT, 5},      {ColorRenderTargetFormat::k_16_16_16_16, 6},
      {ColorRenderTargetFormat::k_16_16_16_16_FLOAT, 7}, {ColorRenderTargetFormat::k_32_32_FLOAT, 9},
  };
  for (const auto& [format, code] : colour) {
    EXPECT_EQ(MetalRenderTargetCache::GetMetalEdramDumpFormat(ColorKey(format, MsaaSamples::k1X, 0, 1)), code) << uint32_t(format);
  }
  // Depth formats have codes of their own, apart from the colour codes, so the is_depth bit of the
  // key has to take part in the choice.
  EXPECT_EQ(MetalRenderTargetCache::GetMetalEdramDumpFormat(DepthKey(xenos::DepthRenderTargetFormat::kD24S8, MsaaSamples::k1X, 0, 1)), 16u);
  EXPECT_EQ(MetalRenderTargetCache::GetMetalEdramDumpFormat(DepthKey(xenos::DepthRenderTargetFormat::kD24FS8, MsaaSamples::k1X, 0, 1)), 17u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test

namespace orvix::graphics::metal::test {
namespace {

// The reverse of the copy made for the validator: bytes in the machine's order become 32-bit
// words. A length that is not a multiple of four loses its last bytes.
std::vector<uint32_t> ModuleWords(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// Adds to the dump fixture a way to make the device hold the current copy of a depth target, which
// the test below needs before it can ask for a dump with no copy through the host.
class DeviceDepthDumpTest : public EdramDumpTest {
 protected:
  // The name is looked up in the Metal text, while the module brings its own entry point. The
  // module is taken by value and moved on, and a failure gives an empty Ref.
  Ref<MTL::Function> GuestFunction(const char* text, const char* name, orvix::metal::SpirvSource spirv) {
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(orvix::metal::NewLibraryWithSpirv(
        device_.get(), NS::String::string(text, NS::UTF8StringEncoding), nullptr, std::move(spirv), &error));
    if (!library) return {};
    return Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(name, NS::UTF8StringEncoding)));
  }

  // A guest draw of the covering triangle into a colour target beside the depth target, neither
  // testing nor writing depth: the depth target's host texels go to the device, which keeps them as
  // the newer ones from then on.
  void KeepOnDevice(MTL::Texture* depth, uint32_t samples) {
    using orvix::metal::SpirvResourceBinding;
    using orvix::metal::SpirvResourceKind;
    using orvix::metal::SpirvImageDimension;
    // The binding list tells of the one storage buffer the vertex module reads, which the draw
    // below fills through vertex buffer 0.
    orvix::metal::SpirvSource vertex{ModuleWords(orvix::test::PassThroughVertexShader(0)), "main",
                                     MTL::FunctionTypeVertex,
                                     {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 0}}};
    orvix::metal::SpirvSource fragment{ModuleWords(orvix::test::FlatColourFragmentShader()), "main", MTL::FunctionTypeFragment, {}};
    // The Metal text puts all three vertices at one point, so the triangle that covers the target
    // comes from the SPIR-V module and not from this function.
    auto vs = GuestFunction("vertex float4 vs(uint v [[vertex_id]]) { return float4(0); }\n", "vs", std::move(vertex));
    auto fs = GuestFunction("fragment float4 fs(float4 c [[stage_in]]) { return c; }\n", "fs", std::move(fragment));
    ASSERT_TRUE(vs && fs);
    MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
    d->setVertexFunction(vs.get());
    d->setFragmentFunction(fs.get());
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    d->setSampleCount(samples);
    // Depth and stencil both name the one combined format, as the pass below attaches the same
    // texture for both.
    d->setDepthAttachmentPixelFormat(depth->pixelFormat());
    d->setStencilAttachmentPixelFormat(depth->pixelFormat());
    NS::Error* error = nullptr;
    auto pipeline = Ref<MTL::RenderPipelineState>::Adopt(device_->newRenderPipelineState(d, &error));
    d->release();
    ASSERT_TRUE(pipeline);
    // The colour target only completes the pass. It has the depth target's size and sample count
    // because attachments of one pass must agree in the latter.
    auto colour = Texture(MTL::PixelFormatRGBA8Unorm, uint32_t(depth->width()), uint32_t(depth->height()), samples);
    // Four floats, 1, 0, 0, 1: an opaque red.
    auto colour_words = Buffer({0x3F800000u, 0, 0, 0x3F800000u});
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(colour.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    pass->depthAttachment()->setTexture(depth);
    // Loading, not clearing, is what carries the depths and stencils written by the test into the
    // pass.
    pass->depthAttachment()->setLoadAction(MTL::LoadActionLoad);
    pass->stencilAttachment()->setTexture(depth);
    pass->stencilAttachment()->setLoadAction(MTL::LoadActionLoad);
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
    // No depth-stencil state is set on the encoder. Metal's default then passes every fragment and
    // writes neither depth nor stencil, so the values survive the draw.
    encoder->setRenderPipelineState(pipeline.get());
    encoder->setVertexBuffer(colour_words.get(), 0, 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    command_buffer->commit();
    // The caller reads the device's counters next, so the draw has to be finished first.
    command_buffer->waitUntilCompleted();
  }
};

// A depth target the device keeps is dumped on the device from its image, with no copy of the
// target through the host, and stores what the C++ kernel stores from the same texels, word for
// word over all of EDRAM: random depths and stencils, each depth format, 1, 2 and 4 samples,
// truncated and rounded float depth, with and without the stencil.
TEST_F(DeviceDepthDumpTest, ADepthTargetTheDeviceKeepsIsDumpedFromItsImageAsTheHostKernelDumpsIt) {
  if (!KernelsOnDevice()) GTEST_SKIP() << "no Vulkan device";
  struct Case {
    xenos::DepthRenderTargetFormat format;
    MTL::PixelFormat host;  // the cache's, for every depth format
    uint32_t flags;
  };
  const Case cases[] = {
      {xenos::DepthRenderTargetFormat::kD24S8, MTL::PixelFormatDepth32Float_Stencil8, kEdramDumpFlagHasStencil},
      {xenos::DepthRenderTargetFormat::kD24FS8, MTL::PixelFormatDepth32Float_Stencil8,
       kEdramDumpFlagHasStencil | kEdramDumpFlagRoundFloatDepth},
      {xenos::DepthRenderTargetFormat::kD24FS8, MTL::PixelFormatDepth32Float_Stencil8, 0},
  };
  // From tile 2047 on, the target wraps after its first tile: 2047 and 0 in the first row, 1 and 2
  // in the second.
  constexpr uint32_t kBase = 2047, kPitch = 2, kRows = 2;
  std::mt19937 random(2570);
  std::uniform_real_distribution<float> depths(0.0f, 1.0f);
  for (const Case& c : cases) {
    for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
      SCOPED_TRACE(testing::Message() << "format " << uint32_t(c.format) << " host " << uint32_t(c.host) << " msaa "
                                      << uint32_t(msaa) << " flags " << c.flags);
      const Key key = DepthKey(c.format, msaa, kBase, kPitch);
      const uint32_t samples = SampleCount(msaa);
      auto texture = Texture(c.host, key.GetWidth(), kRows * edram::TileHeightPixels(msaa), samples);
      ASSERT_TRUE(texture);
      auto stencil = Ref<MTL::Texture>::Adopt(texture->newTextureView(MTL::PixelFormatX32_Stencil8));
      ASSERT_TRUE(stencil);
      const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
      const orvix::metal::TexelImage stencil_image = orvix::metal::TextureImage(stencil.get());
      // All samples get their own depth and stencil, so a kernel that takes the wrong sample
      // stores a different word. This has to come before KeepOnDevice, after which the device's
      // copy counts as the newer one.
      for (uint32_t sample = 0; sample < samples; ++sample) {
        for (uint32_t y = 0; y < image.height; ++y) {
          for (uint32_t x = 0; x < image.width; ++x) {
            orvix::metal::WriteTexel(edram_host::SampleImage(image, sample), x, y, {depths(random), 0, 0, 0});
            orvix::metal::WriteTexel(edram_host::SampleImage(stencil_image, sample), x, y,
                                     {float(random() & 0xFF), 0, 0, 0});
          }
        }
      }
      KeepOnDevice(texture.get(), samples);
      // An assertion that fails inside KeepOnDevice returns from that function only, so the test
      // has to stop itself here.
      ASSERT_FALSE(HasFatalFailure());
      // The stencil view is passed in every case, also where the flags leave the stencil out.
      auto run = [&](bool on_device) {
        auto edram = Buffer(std::vector<uint32_t>(edram::kSizeBytes / 4, 0xA5A5A5A5u));
        Dump(key, texture.get(), stencil.get(), edram.get(), kRows, c.flags, 1, on_device);
        return Words(edram.get());
      };
      // The counters run on from earlier cases, so only the differences between the two snapshots
      // are looked at.
      const orvix::metal::GuestDrawCounts before = orvix::metal::GuestDrawCountsOf(device_.get());
      const std::vector<uint32_t> on_device = run(true);
      const orvix::metal::GuestDrawCounts after = orvix::metal::GuestDrawCountsOf(device_.get());
      EXPECT_EQ(after.kernels_run, before.kernels_run + 1) << "the device ran it";
      // A fetch would mean that the target was copied back to the host, in which case equal words
      // would not show that the dump read the device's image.
      EXPECT_EQ(after.target_fetches, before.target_fetches) << "the target stayed on the device";
      // Two reads are expected even without kEdramDumpFlagHasStencil, as both textures are bound
      // whatever the flags.
      EXPECT_EQ(after.target_reads - before.target_reads, 2u) << "its depth and stencil planes";
      // The host kernel runs after the second snapshot, so that nothing it does with the target
      // enters the counts, and after the device dump, which has to find the target still on the
      // device.
      const std::vector<uint32_t> on_host = run(false);
      const auto [at, unused] = std::mismatch(on_host.begin(), on_host.end(), on_device.begin());
      EXPECT_TRUE(at == on_host.end()) << "word " << (at - on_host.begin()) << ": host " << std::hex << *at
                                       << ", device " << on_device[size_t(at - on_host.begin())];
    }
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
