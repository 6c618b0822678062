// The console graphics library's textures and samplers, inline draws, queries, buffer locks and
// probe hook points, through the ring on the recording command processor.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <future>
#include <vector>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "tests/graphics/console_graphics_fixture.h"

namespace orvix::graphics::test {
namespace {

using console::GpuTexture;
using ppc::Register;
namespace sampler_state = console::sampler_state;

// The level test takes these words apart: the low six bits are the texel format, bits 6-7 the byte
// order, bit 8 tiling and the twelve bits from 18 the swizzle. kLinearArgb and kTiledArgb
// therefore differ in bit 8 alone: 0x086 against 0x186.
constexpr uint32_t kLinearArgb = 0x18280086;  // 8_8_8_8, 8-in-32, linear
constexpr uint32_t kTiledArgb = 0x18280186;
constexpr uint32_t kTiledDxt1 = 0x1A200152;
constexpr uint32_t k16Float4 = 0x1A22AB60;  // 16_16_16_16_FLOAT, tiled

// Reads the six words one at a time through the record's own element type, so any conversion that
// type makes is applied before the bits are laid over the host-side struct. A memcpy straight from
// the record would skip it.
xenos::vn_gpu_texture_fetch_t FetchOf(const GpuTexture& t) {
  xenos::vn_gpu_texture_fetch_t f{};
  uint32_t words[6];
  for (uint32_t i = 0; i < 6; ++i) words[i] = t.fetch[i];
  std::memcpy(&f, words, sizeof(f));
  return f;
}

// The helpers work in the fixture's scratch block, at fixed offsets from kData: the tests' own
// data at 0, the lock record at 0x800 and the rectangle at 0x900. Test data that grew past 0x800
// bytes would run into the lock record.
class ConsoleTextureTest : public ConsoleGraphicsTest {
 protected:
  GpuTexture& Texture(uint32_t texture) { return *memory_->At<GpuTexture>(texture); }

  // The texture fetch constant of sampler s as the GPU holds it.
  xenos::vn_gpu_texture_fetch_t SamplerFetch(uint32_t s) {
    // A texture constant takes six registers, so sampler 3 is words 18 to 23 of the fetch
    // constants. Vertex constants take two registers each from the same base, which puts the
    // inline draws' slot 95 at words 190 and 191, clear of the samplers used here.
    uint32_t words[6];
    for (uint32_t i = 0; i < 6; ++i) words[i] = registers().Read(reg::kFetchConstantsBase + s * 6 + i);
    xenos::vn_gpu_texture_fetch_t f{};
    std::memcpy(&f, words, sizeof(f));
    return f;
  }

  // Locks level of texture; the locked record's pitch and bits.
  std::pair<uint32_t, uint32_t> Lock(uint32_t texture, uint32_t level, uint32_t rect = 0) {
    // A refused lock is reported here but does not end the test, so the returned pair means
    // something only when the expectation held. The pair is copied out, which lets the next lock
    // reuse the record.
    const uint32_t out = scratch_ + kData + 0x800;
    EXPECT_EQ(console::GpuTextureLockRect(texture, level, out, rect, 0), console::kGpuOk) << level;
    const auto& locked = *memory_->At<console::GpuLockedRect>(out);
    return {locked.pitch, locked.bits};
  }

  // Fills a rectangle in guest memory and returns its guest address, which is the form the lock
  // call takes. The corners are signed so that a test can pass a negative one.
  uint32_t Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    auto& r = *memory_->At<console::GpuRect>(scratch_ + kData + 0x900);
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return scratch_ + kData + 0x900;
  }
};

// Every level is where, and with the pitch, the plug-in's texture layout reads it from the fetch
// constant the texture carries.
TEST_F(ConsoleTextureTest, LevelsLieWhereTheGpusLayoutReadsThemFromTheFetchConstant) {
  struct Case {
    uint32_t width, height, depth, levels, format, type;
    uint32_t expected_levels;
  };
  // A level count of 0 asks for the full chain, down to one texel on the longest side. 100x37
  // halves through 100, 50, 25, 12, 6, 3 and 1, hence 7 levels, and 32x32x8 gives 6. A cube's six
  // faces are its depth and do not add levels.
  const Case cases[] = {
      {256, 16, 1, 1, kLinearArgb, console::kGpuTexture2D, 1},
      {64, 64, 1, 1, kLinearArgb, console::kGpuTexture2D, 1},
      {100, 37, 1, 0, kTiledArgb, console::kGpuTexture2D, 7},
      {256, 256, 1, 9, kTiledDxt1, console::kGpuTexture2D, 9},
      {128, 64, 1, 3, k16Float4, console::kGpuTexture2D, 3},
      {64, 64, 6, 4, kTiledArgb, console::kGpuTextureCube, 4},
      {32, 32, 8, 0, kTiledArgb, console::kGpuTextureVolume, 6},
      {1, 1, 1, 1, kLinearArgb, console::kGpuTexture2D, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth << " format " << std::hex
                                    << c.format);
    const uint32_t texture = console::GpuCreateTexture(c.width, c.height, c.depth, c.levels, 0, c.format, 0, c.type);
    ASSERT_NE(texture, 0u);
    const GpuTexture& t = Texture(texture);
    EXPECT_EQ(uint32_t(t.levels), c.expected_levels);
    const auto fetch = FetchOf(t);
    EXPECT_EQ(fetch.dword_0.type, xenos::kFetchConstantTypeTexture);
    EXPECT_EQ(uint32_t(fetch.dword_1.format.value()), c.format & 0x3F);
    EXPECT_EQ(fetch.dword_1.endianness, (c.format >> 6) & 3);
    EXPECT_EQ(fetch.dword_0.tiled, ((c.format >> 8) & 1) != 0);
    EXPECT_EQ(fetch.dword_3.swizzle, (c.format >> 18) & 0xFFF);
    uint32_t w1 = 0, h1 = 0, d1 = 0, base_page = 0, mip_page = 0, min_level = 0, max_level = 0;
    texture_util::GetSubresourcesFromFetchConstant(fetch, &w1, &h1, &d1, &base_page, &mip_page, &min_level, &max_level);
    // The layout helper reports each size, and the last level, as one less than the count, so 1 is
    // added before comparing.
    EXPECT_EQ(w1 + 1, c.width);
    EXPECT_EQ(h1 + 1, c.height);
    EXPECT_EQ(d1 + 1, c.depth);
    EXPECT_EQ(max_level + 1, c.expected_levels);
    // The fetch constant holds physical page numbers while the record's address carries more bits,
    // so the address is masked first. The equality with base_page * 0x1000 also requires the block
    // to start on a 4 KiB boundary.
    const uint32_t block = uint32_t(t.resource.base_address) & memory::kPhysicalMask;
    EXPECT_EQ(base_page * 0x1000, block);
    const auto layout = texture_util::GetGuestTextureLayout(
        xenos::DataDimension(uint32_t(fetch.dword_5.dimension)), fetch.dword_0.pitch, c.width, c.height, c.depth,
        fetch.dword_0.tiled, fetch.dword_1.format, fetch.dword_5.packed_mips, true, max_level);
    // Added in 64 bits so that an overlarge layout cannot wrap round and seem to fit in the
    // allocation.
    EXPECT_LE(uint64_t(layout.base_level_bytes) + layout.mips_total_bytes, uint32_t(t.resource.size));
    // With a single level there is no mip area, so its page is not checked. Otherwise the mips
    // must follow directly after the bytes of level 0.
    if (max_level > 0) {
      EXPECT_EQ(mip_page * 0x1000, block + layout.base_level_bytes);
    }
    // Level 0 is found through the base page, and later levels through the mip page plus their own
    // offset. The two are separate addresses in the constant, so the expected address is worked
    // out differently for each.
    for (uint32_t level = 0; level <= max_level; ++level) {
      const auto [pitch, bits] = Lock(texture, level);
      const uint32_t expected = level == 0 ? block : mip_page * 0x1000 + layout.mip_offsets_bytes[level];
      EXPECT_EQ(bits & memory::kPhysicalMask, expected) << "level " << level;
      EXPECT_EQ(pitch, level == 0 ? layout.base.row_pitch_bytes : layout.mips[level].row_pitch_bytes) << level;
      // The whole extent of the level has to be reachable, not just its first byte, since a caller
      // may fill all of it.
      EXPECT_TRUE(memory_->IsAccessible(
          bits, level == 0 ? layout.base_level_bytes : layout.mips[level].level_data_extent_bytes));
      EXPECT_EQ(console::GpuTextureUnlockRect(texture, level), console::kGpuOk);
    }
    // A return of 0 means the last reference went, so no lock or earlier step has kept one behind.
    EXPECT_EQ(console::GpuResourceDecRef(texture), 0u);
  }
}

// Each case breaks one rule, most of them by a single step, so that the limit itself is what is
// tested. 16x16 has five levels (16, 8, 4, 2, 1), for example, and the case asks for six.
TEST_F(ConsoleTextureTest, TexturesThatCannotBeAreRefused) {
  struct Case {
    const char* what;
    uint32_t width, height, depth, levels, type;
  };
  // The last case takes 2048 * 2048 * 260 * 4 = 4,362,076,160 bytes. Cut to 32 bits that would be
  // 67,108,864, a believable 64 MiB, so the size has to be worked out in 64 bits for the refusal
  // to happen.
  const Case cases[] = {
      {"no width", 0, 16, 1, 1, console::kGpuTexture2D},
      {"wider than the fetch constant holds", 8193, 16, 1, 1, console::kGpuTexture2D},
      {"more levels than halvings", 16, 16, 1, 6, console::kGpuTexture2D},
      {"a 2D texture of two slices", 16, 16, 2, 1, console::kGpuTexture2D},
      {"a cube of five faces", 16, 16, 5, 1, console::kGpuTextureCube},
      {"a cube that is not square", 16, 32, 6, 1, console::kGpuTextureCube},
      {"a volume deeper than 1,024", 16, 16, 1025, 1, console::kGpuTextureVolume},
      {"an unknown type", 16, 16, 1, 1, 7},
      {"more than physical memory", 2048, 2048, 260, 1, console::kGpuTextureVolume},  // 4.2 GB, past 32 bits
  };
  orvix::test::LogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(console::GpuCreateTexture(c.width, c.height, c.depth, c.levels, 0, kTiledArgb, 0, c.type), 0u) << c.what;
  }
  // Each refusal logs exactly once under the function's name, so a silent refusal or a doubled
  // message both show up here.
  EXPECT_EQ(log.Count("GpuCreateTexture"), std::size(cases));
}

// Locks are kept per level. Level 0 stays locked through most of this test, while level 1 is
// locked and released beside it, so the two must not affect each other.
TEST_F(ConsoleTextureTest, LocksCoverOneLevelOnceAndItsRectangleOnly) {
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 2, 0, kLinearArgb, 1, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  const auto [pitch, bits] = Lock(texture, 0);
  EXPECT_EQ(pitch, 256u);  // 64 texels of 4 bytes
  EXPECT_EQ(bits, uint32_t(Texture(texture).resource.base_address));
  // Level 0 is locked: not again, but level 1 is free; a rectangle starts at its corner.
  const uint32_t out = scratch_ + kData + 0x800;
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuTextureLockRect(texture, 0, out, 0, 0), console::kGpuInvalidCall);
  // The returned address points at the rectangle's top left texel: 5 rows of 256 bytes and 3
  // texels of 4 bytes, 1,292 bytes into the level.
  const auto [pitch1, corner] = Lock(texture, 1, Rect(3, 5, 10, 12));
  // Takes the corner offset off again to get the start of the level. The whole-level lock after
  // the unlock must then return that same address.
  const auto [pitch1_again, bits1] = std::pair<uint32_t, uint32_t>{pitch1, corner - 5 * pitch1 - 3 * 4};
  EXPECT_EQ(pitch1_again, 256u);  // 32 texels, rows of 256 bytes
  EXPECT_EQ(console::GpuTextureUnlockRect(texture, 1), console::kGpuOk);
  EXPECT_EQ(Lock(texture, 1).second, bits1);
  EXPECT_EQ(console::GpuTextureUnlockRect(texture, 1), console::kGpuOk);

  struct Case {
    const char* what;
    uint32_t level, out, rect;
  };
  const Case cases[] = {
      {"a level past the last", 2, out, 0},
      {"a level past 31", 40, out, 0},
      {"a record outside memory", 1, 0x7FFF0000, 0},
      {"a rectangle past the level", 1, out, Rect(0, 0, 33, 4)},
      {"an empty rectangle", 1, out, Rect(4, 4, 4, 8)},
      {"a negative corner", 1, out, Rect(-1, 0, 4, 4)},
  };
  // Level 1 is free at this point, so a refusal cannot be put down to a lock already held.
  for (const Case& c : cases) {
    EXPECT_EQ(console::GpuTextureLockRect(texture, c.level, c.out, c.rect, 0), console::kGpuInvalidCall) << c.what;
  }
  // The record is guest memory: a level count it no longer holds is refused, not read past.
  Texture(texture).levels = 40;
  EXPECT_EQ(console::GpuTextureLockRect(texture, 20, out, 0, 0), console::kGpuInvalidCall);
  // The true count has to be back before the unlocks below, which are meant to be judged by the
  // lock state and not by a damaged record.
  Texture(texture).levels = 2;
  // This also shows that a refused lock leaves no trace: level 1 was named in several refused
  // calls above and still counts as unlocked.
  EXPECT_EQ(console::GpuTextureUnlockRect(texture, 1), console::kGpuInvalidCall);  // not locked
  EXPECT_EQ(console::GpuTextureUnlockRect(texture, 0), console::kGpuOk);
  EXPECT_EQ(console::GpuTextureUnlockRect(texture, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuResourceDecRef(texture), 0u);
  EXPECT_EQ(console::GpuTextureLockRect(texture, 0, out, 0, 0), console::kGpuInvalidCall);  // gone

  // A tiled level locks whole, or from its corner; linear offsets inside it would miss its rows.
  const uint32_t tiled = console::GpuCreateTexture(64, 64, 1, 1, 0, kTiledArgb, 0, console::kGpuTexture2D);
  EXPECT_EQ(console::GpuTextureLockRect(tiled, 0, out, Rect(4, 0, 8, 8), 0), console::kGpuInvalidCall);
  EXPECT_EQ(Lock(tiled, 0, Rect(0, 0, 8, 8)).second, uint32_t(Texture(tiled).resource.base_address));
  // The level is still locked here. An open lock does not hold a reference, so the count reaches 0
  // all the same.
  EXPECT_EQ(console::GpuResourceDecRef(tiled), 0u);
}

// The constant sent to the GPU is put together from two sources: the texture's own words, which
// say where the levels are, and the sampler states, which fill in clamping, filtering and level
// limits. The test then counts ring words to see when it is sent again.
TEST_F(ConsoleTextureTest, ABoundTexturesFetchConstantCarriesItsSamplerStatesAndGoesOutWhenChanged) {
  const uint32_t texture = console::GpuCreateTexture(64, 32, 1, 0, 0, kTiledArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  ASSERT_EQ(console::GpuSetTexture(device_, 3, texture), console::kGpuOk);
  struct State {
    uint32_t state, value;
  };
  const State states[] = {
      {sampler_state::kAddressU, 2},
      {sampler_state::kAddressV, 6},
      {sampler_state::kAddressW, 1},
      {sampler_state::kBorderColor, 1},
      {sampler_state::kMagFilter, 1},
      {sampler_state::kMinFilter, 1},
      {sampler_state::kMipFilter, 2},
      {sampler_state::kAnisotropy, 3},
      {sampler_state::kLodBias, std::bit_cast<uint32_t>(-1.5f)},
      {sampler_state::kMaxMipLevel, 1},
      {sampler_state::kMinMipLevel, 4},
      {sampler_state::kExpAdjust, uint32_t(-2)},
  };
  // The states are set after the texture is bound and before the first draw, so that draw has to
  // send a constant with both merged.
  for (const State& s : states) ASSERT_EQ(console::GpuSetSamplerState(device_, 3, s.state, s.value), console::kGpuOk);
  EXPECT_EQ(console::GpuGetSamplerState(device_, 3, sampler_state::kAddressV), 6u);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);
  // Registers are read only after the wait, because the command processor works through the ring
  // on its own thread.
  const auto f = SamplerFetch(3);
  const auto own = FetchOf(Texture(texture));
  EXPECT_EQ(f.dword_1.value, own.dword_1.value);  // where the levels are
  EXPECT_EQ(f.dword_2.value, own.dword_2.value);
  EXPECT_EQ(f.dword_0.clamp_x, 2u);
  EXPECT_EQ(f.dword_0.clamp_y, 6u);
  EXPECT_EQ(f.dword_0.clamp_z, 1u);
  EXPECT_EQ(f.dword_5.border_color, 1u);
  EXPECT_EQ(f.dword_3.mag_filter.value(), xenos::TextureFilter::kLinear);
  EXPECT_EQ(f.dword_3.min_filter.value(), xenos::TextureFilter::kLinear);
  EXPECT_EQ(f.dword_3.mip_filter.value(), xenos::TextureFilter::kBaseMap);
  EXPECT_EQ(uint32_t(f.dword_3.aniso_filter.value()), 3u);
  // The bias goes in as the bits of a float and comes out as fixed point in steps of 1/32: -1.5 *
  // 32 = -48.
  EXPECT_EQ(f.dword_4.lod_bias.value(), -48);
  // The names cross over. The state kMaxMipLevel names the finest level allowed, which is the
  // lowest number, so its 1 lands in mip_min_level, and the 4 of kMinMipLevel lands in
  // mip_max_level.
  EXPECT_EQ(f.dword_4.mip_min_level, 1u);
  EXPECT_EQ(f.dword_4.mip_max_level, 4u);
  EXPECT_EQ(f.dword_3.exp_adjust.value(), -2);

  // Nothing changed: the draw alone. A sampler state that changes the constant sends its seven words.
  uint32_t before = WriteIndex();
  // Both calls repeat the values already set. Neither may mark the constant as changed, or the
  // count below would be more than the draw's own two words.
  console::GpuSetTexture(device_, 3, texture);
  console::GpuSetSamplerState(device_, 3, sampler_state::kAddressU, 2);
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - before, 2u);
  // 64x32 with a full chain has seven levels, so the last is 6. The limit moves from 4 to 6, which
  // is a real change to the constant and makes the next draw send it.
  console::GpuSetSamplerState(device_, 3, sampler_state::kMinMipLevel, 40);  // past the last level: the last
  before = WriteIndex();
  console::GpuDrawVertices(device_, 4, 0, 3);
  // Eight words to send the constant, then the two of the draw.
  EXPECT_EQ(WriteIndex() - before, 8u + 2u);
  WaitForDraws(3);
  EXPECT_EQ(SamplerFetch(3).dword_4.mip_max_level, 6u);

  // Unbound, nothing goes out; once the bound texture is gone the draw is refused.
  console::GpuSetTexture(device_, 3, 0);
  before = WriteIndex();
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - before, 2u);
  console::GpuSetTexture(device_, 3, texture);
  // Being bound does not keep a texture alive: this drops the last reference while sampler 3 still
  // names it. The bind has to come first, since binding a texture that is gone is itself refused,
  // as checked below.
  console::GpuResourceDecRef(texture);
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuInvalidCall);
  EXPECT_TRUE(Logged(log, "of sampler 3 is gone"));
  EXPECT_EQ(console::GpuSetTexture(device_, 3, texture), console::kGpuInvalidCall);
  // Unbinding must still work when the bound texture no longer exists, or the sampler could not be
  // used for drawing again.
  EXPECT_EQ(console::GpuSetTexture(device_, 3, 0), console::kGpuOk);

  // Refused: sampler 20, a buffer as texture, states outside 388-444 or not a multiple of 4.
  const uint32_t buffer = console::GpuCreateVertexBuffer(0x40, 0, 0, 0);
  EXPECT_EQ(console::GpuSetTexture(device_, 20, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetTexture(device_, 0, buffer), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetSamplerState(device_, 20, 388, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetSamplerState(device_, 0, 384, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetSamplerState(device_, 0, 448, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetSamplerState(device_, 0, 390, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetSamplerState(device_, 0, 444, 9), console::kGpuOk);  // kept, feeds nothing
  EXPECT_EQ(console::GpuGetSamplerState(device_, 0, 444), 9u);
  console::GpuResourceDecRef(buffer);
}

// An inline draw has two halves. GpuDrawIndexed hands out room in the data ring and leaves the
// draw open, then the caller writes its vertices there, and GpuCommandPointerRestore closes it and
// sends it.
TEST_F(ConsoleTextureTest, AnInlineDrawIsDrawnFromWhereTheCallerWroteAtTheRestore) {
  // Four vertices of 16 bytes, so 64 bytes or 16 words, which is what the bounds check, the fill
  // loop and the fetch size below rely on.
  const uint32_t vertices = console::GpuDrawIndexed(device_, 6, 4, 16);
  ASSERT_NE(vertices, 0u);
  ASSERT_GE(vertices, data_ring_);
  ASSERT_LE(vertices + 64, data_ring_ + data_ring_size_);
  for (uint32_t w = 0; w < 16; ++w) store_be<uint32_t>(memory_->TranslateVirtual(vertices + w * 4), 0x100 + w);
  EXPECT_EQ(processor().record().draws.size(), 0u);
  console::GpuCommandPointerRestore(device_);
  WaitForDraws(1);
  const auto draw = processor().record().draws.back();
  EXPECT_EQ(draw.primitive_type, xenos::PrimitiveType::kTriangleStrip);
  EXPECT_EQ(draw.index_count, 4u);
  xenos::vn_gpu_vertex_fetch_t fetch{};
  // Inline vertices are read through vertex fetch constant 95. Its address and size are both in
  // 4-byte words, hence the * 4 below and a size of 16 for 64 bytes.
  fetch.dword_0.value = registers().Read(reg::kFetchConstantsBase + 95 * 2);
  fetch.dword_1.value = registers().Read(reg::kFetchConstantsBase + 95 * 2 + 1);
  EXPECT_EQ(fetch.dword_0.address * 4, vertices & memory::kPhysicalMask);
  EXPECT_EQ(fetch.dword_1.size, 16u);
  EXPECT_EQ(LoadBe(vertices & memory::kPhysicalMask), 0x100u);

  // A restore with nothing open does nothing; a draw the data ring cannot hold, or one refused,
  // gets room that is dropped, never drawn.
  orvix::test::LogCapture log;
  console::GpuCommandPointerRestore(device_);
  EXPECT_TRUE(Logged(log, "no inline draw is open"));
  const uint32_t before = WriteIndex();
  // In turn: 0x8000 * 16 = 512 KiB of vertices, an unaccepted primitive type, no vertices, and a
  // stride of 6 bytes, which is not a whole number of 4-byte words.
  for (auto [primitive, count, stride] : {std::array<uint32_t, 3>{4, 0x8000, 16}, {7, 3, 16}, {4, 0, 16}, {4, 3, 6}}) {
    const uint32_t scratch = console::GpuDrawIndexed(device_, primitive, count, stride);
    ASSERT_NE(scratch, 0u) << count;
    ASSERT_TRUE(memory_->IsAccessible(scratch, count * stride)) << count;
    // Writes every byte asked for, as a caller would that does not know its draw was refused. This
    // is why a refused draw still returns usable room and not 0.
    std::memset(memory_->TranslateVirtual(scratch), 0xCD, count * stride);
    console::GpuCommandPointerRestore(device_);
  }
  EXPECT_EQ(log.Count("not drawn"), 4u);
  // The write index has not moved, so none of the four put anything in the ring.
  EXPECT_EQ(WriteIndex(), before);
  EXPECT_EQ(console::GpuDrawIndexed(scratch_, 4, 3, 16), 0u);  // no device

  // Vertex bytes that physical memory cannot hold get no room at all (4 GiB would be 0 in 32
  // bits), and no draw is left open.
  for (auto [count, stride] : {std::array<uint32_t, 2>{65535, 8192}, {65536, 65536}, {0xFFFFFFFF, 0xFFFFFFFC}}) {
    // The products are 536,862,720, just 8 KiB short of 512 MiB, then exactly 2^32, and one that
    // would come out as 4 in 32 bits. The last two would pass for tiny requests if the product
    // were not taken in 64 bits.
    EXPECT_EQ(console::GpuDrawIndexed(device_, 4, count, stride), 0u) << count << " x " << stride;
  }
  EXPECT_EQ(log.Count("more than physical memory holds"), 3u);
  console::GpuCommandPointerRestore(device_);
  // The second such message; the first came from the restore before the loop of refused draws. The
  // four restores in that loop therefore each found a draw open, and the three requests given no
  // room left none.
  EXPECT_EQ(log.Count("no inline draw is open"), 2u);
  EXPECT_EQ(WriteIndex(), before);
}

TEST_F(ConsoleTextureTest, ARefusedIndexedInlineDrawGivesRoomHoldingBothItsParts) {
  // Refused draws get scratch room; both addresses must lie inside it, the vertices' one too when
  // the vertices have no bytes (stride 0) and the indices fill whole pages.
  orvix::test::LogCapture log;
  const uint32_t out = scratch_ + kData;
  // In the first case 2,048 indices of 2 bytes fill exactly 4,096 bytes and the vertices take
  // none. A room of just that size would put the vertex address at its very end, outside it, so
  // the room must be larger than the bytes asked for.
  for (auto [vertices, indices, stride] : {std::array<uint32_t, 3>{1017, 2048, 0}, {4, 6, 0}, {4, 6, 6}, {4, 0, 16},
                                           {0, 6, 16}}) {
    // The call succeeds even though the draw is refused. The index address is written to out and
    // the vertex address to the word after it.
    ASSERT_EQ(console::GpuDrawIndexedAlt(device_, 4, 0, vertices, indices, 0, stride, out, out + 4),
              console::kGpuOk) << indices << " x " << stride;
    const uint32_t at = load_be<uint32_t>(memory_->TranslateVirtual(out));
    const uint32_t vertex_at = load_be<uint32_t>(memory_->TranslateVirtual(out + 4));
    // The size of the allocation that holds the index address. Both parts are measured against it.
    const uint32_t room = console::GuestPhysicalSize(at);
    EXPECT_GE(vertex_at, at + indices * 2) << indices << " x " << stride;
    // Strictly less, because an address at the end of the room already belongs to something else.
    // The next check then allows the vertex bytes to end exactly there.
    EXPECT_LT(vertex_at - at, room) << indices << " x " << stride;
    EXPECT_LE(vertex_at - at + vertices * stride, room) << indices << " x " << stride;
    console::GpuCommandPointerRestore(device_);
  }
  EXPECT_EQ(log.Count("not drawn"), 5u);
}

class SmallDataRingTest : public ConsoleTextureTest {
 protected:
  // googletest constructs the fixture before it calls SetUp, so both sizes are already in place
  // when set-up runs.
  SmallDataRingTest() {
    ring_size_ = 0x1000;
    data_ring_size_ = 0x1000;
  }
};

TEST_F(SmallDataRingTest, InlineDrawsAndUserDataShareTheDataRingWithoutOverlap) {
  // 150 rounds: an inline draw stays open across a user-data draw; both wrap the 4 KiB ring.
  const uint32_t user = scratch_ + kData;
  // Each round takes two lots of 4 * 20 = 80 bytes, so 150 rounds put 24,000 bytes through a ring
  // of 4,096 and wrap it more than five times.
  for (uint32_t i = 0; i < 150; ++i) {
    const uint32_t vertices = console::GpuDrawIndexed(device_, 6, 4, 20);
    ASSERT_NE(vertices, 0u) << i;
    for (uint32_t w = 0; w < 20; ++w) store_be<uint32_t>(memory_->TranslateVirtual(vertices + w * 4), i * 100 + w);
    for (uint32_t w = 0; w < 20; ++w) store_be<uint32_t>(memory_->TranslateVirtual(user + w * 4), 0xDEAD0000 + w);
    ASSERT_EQ(console::GpuDrawUserData(device_, 6, 4, user, 20), console::kGpuOk) << i;
    // The user-data draw did not take the room the caller is still writing.
    ASSERT_EQ(load_be<uint32_t>(memory_->TranslateVirtual(vertices)), i * 100) << i;
    console::GpuCommandPointerRestore(device_);
  }
  // Two draws a round, one from the user data and one from the restore.
  WaitForDraws(300);
  xenos::vn_gpu_vertex_fetch_t fetch{};
  fetch.dword_0.value = registers().Read(reg::kFetchConstantsBase + 95 * 2);
  // The restore comes last in each round, so constant 95 is left pointing at the inline vertices
  // of round 149: 149 * 100 = 14,900. Their twentieth word lies 76 bytes in and holds 14,919.
  EXPECT_EQ(LoadBe(fetch.dword_0.address * 4), 14900u);  // the last inline draw's first word
  EXPECT_EQ(LoadBe(fetch.dword_0.address * 4 + 76), 14919u);
}

TEST_F(ConsoleTextureTest, AnOcclusionQueryIsReadyOnceTheGpuHasPassedItsEnd) {
  // The 3 is the tile count. The GPU reports once for each tile, and the query's answer is the sum
  // of those reports.
  const uint32_t query = console::GpuCreateQuery(device_, console::kGpuQueryOcclusion, 3);
  ASSERT_NE(query, 0u);
  const uint32_t out = scratch_ + kData;
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuQueryGetData(query, out, 4, 1), console::kGpuInvalidCall);            // never issued
  EXPECT_EQ(console::GpuQueryIssue(query, console::kGpuQueryEnd), console::kGpuInvalidCall);  // not begun
  ASSERT_EQ(console::GpuQueryIssue(query, console::kGpuQueryBegin), console::kGpuOk);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  EXPECT_EQ(console::GpuQueryGetData(query, out, 4, 1), console::kGpuQueryNotReady);  // begun only
  ASSERT_EQ(console::GpuQueryIssue(query, console::kGpuQueryEnd), console::kGpuOk);
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  uint32_t result;
  // Passes the flush flag on each poll. The result arrives from the GPU's thread, so not ready is
  // an expected answer here and the loop ends on success or on an error.
  while ((result = console::GpuQueryGetData(query, out, 4, console::kGpuQueryFlush)) == console::kGpuQueryNotReady) {
    // A GPU that never gets past the end of the query makes the test fail at the deadline instead
    // of hanging it.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
  }
  ASSERT_EQ(result, console::kGpuOk);
  // The test GPU counts 1,000 samples on each of the three tiles.
  EXPECT_EQ(load_be<uint32_t>(memory_->TranslateVirtual(out)), 3000u);
  EXPECT_EQ(console::GpuQueryGetData(query, 0, 0, 0), console::kGpuOk);  // readiness alone

  // Refused: other kinds and tile counts, short or outside out records, what is not a query.
  EXPECT_EQ(console::GpuCreateQuery(device_, 8, 1), 0u);
  EXPECT_EQ(console::GpuCreateQuery(device_, console::kGpuQueryOcclusion, 0), 0u);
  EXPECT_EQ(console::GpuCreateQuery(device_, console::kGpuQueryOcclusion, console::kGpuQueryMaxTiles + 1), 0u);
  EXPECT_EQ(console::GpuCreateQuery(scratch_, console::kGpuQueryOcclusion, 1), 0u);
  EXPECT_EQ(console::GpuQueryGetData(query, out, 2, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuQueryGetData(query, 0x7FFF0000, 4, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuQueryIssue(query, 3), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuQueryGetData(scratch_, out, 4, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuQueryIssue(0x12345678, console::kGpuQueryBegin), console::kGpuInvalidCall);
  // Its tile count is guest memory: one past the records is refused, not looped over.
  auto& count = memory_->At<console::GpuQuery>(query)->count;
  count = 1000;
  EXPECT_EQ(console::GpuQueryIssue(query, console::kGpuQueryBegin), console::kGpuInvalidCall);
  // Put back before the release, so that the release works on the count the query was created
  // with.
  count = 3;
  console::GpuQueryRelease(query);
  EXPECT_EQ(console::GpuQueryGetData(query, out, 4, 0), console::kGpuInvalidCall);
}

TEST_F(ConsoleTextureTest, BufferLocksCheckTheirRangeAndAreHeldOnce) {
  const uint32_t buffer = console::GpuCreateVertexBuffer(0x100, 0, 0, 0);
  ASSERT_NE(buffer, 0u);
  const uint32_t data = memory_->At<console::GpuResource>(buffer)->base_address;
  const uint32_t indices = console::GpuCreateIndexBuffer(0x100, 0, 0, 0);
  struct Case {
    uint32_t buffer, offset, size;
    uint32_t expected;  // 0: refused
  };
  // A range may end exactly at the buffer's end but not one byte past it: 0xF0 + 0x10 = 0x100
  // passes and 0xF0 + 0x11 does not. 0x10 + 0xFFFFFFF8 would wrap to 8 in 32 bits, so it has to be
  // refused without trusting that sum. Index buffers and addresses that are not buffers are
  // refused too.
  const Case cases[] = {
      {buffer, 0, 0, data},
      {buffer, 0x40, 0x20, data + 0x40},
      {buffer, 0x100, 0, data + 0x100},
      {buffer, 0xF0, 0x10, data + 0xF0},
      {buffer, 0xF0, 0x11, 0},
      {buffer, 0x101, 0, 0},
      {buffer, 0x10, 0xFFFFFFF8, 0},
      {indices, 0, 0, 0},
      {scratch_, 0, 0, 0},
  };
  orvix::test::LogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(console::GpuVertexBufferLock(c.buffer, c.offset, c.size, 0), c.expected) << c.offset << " " << c.size;
    if (c.expected) {
      // The arguments are ones that succeed on a free buffer, so it is the held lock that refuses
      // them, even where the two ranges do not overlap.
      EXPECT_EQ(console::GpuVertexBufferLock(c.buffer, 0, 0, 0), 0u);  // held already
      console::GpuVertexBufferUnlock(c.buffer);
    }
  }
  // The loop released every lock it took, so this unlock finds none and can only log.
  console::GpuVertexBufferUnlock(buffer);
  EXPECT_TRUE(Logged(log, "is not locked"));
  // Index buffers lock the same way, and only as index buffers.
  const uint32_t index_data = memory_->At<console::GpuResource>(indices)->base_address;
  EXPECT_EQ(console::GpuIndexBufferLock(indices, 0x10, 0, 0), index_data + 0x10);
  EXPECT_EQ(console::GpuIndexBufferLock(indices, 0, 0, 0), 0u);
  EXPECT_EQ(console::GpuIndexBufferLock(buffer, 0, 0, 0), 0u);
  console::GpuIndexBufferUnlock(indices);
  // Released while locked: the lock goes with it.
  ASSERT_NE(console::GpuVertexBufferLock(buffer, 0, 0, 0), 0u);
  EXPECT_EQ(console::GpuResourceDecRef(buffer), 0u);
  EXPECT_EQ(console::GpuVertexBufferLock(buffer, 0, 0, 0), 0u);
  console::GpuResourceDecRef(indices);
}

// The GPU is held on its command thread until a lock has waited a few rounds.
std::atomic<int> g_lock_wait_rounds{0};
// Points at a promise local to the test, so it may be used only while that promise lives. The test
// sets it before installing the hook and removes the hook before the promise goes.
std::promise<void>* g_lock_release = nullptr;
void CountLockRoundsAndRelease() {
  // fetch_add returns the old value, so the fourth call, and no other, releases the GPU. Setting a
  // promise twice would throw, which is why this compares with == and not >=.
  if (g_lock_wait_rounds.fetch_add(1) == 3) g_lock_release->set_value();
}

TEST_F(ConsoleTextureTest, LocksWaitForTheGpuToReadWhatWasSentAndCallTheHook) {
  const uint32_t buffer = console::GpuCreateVertexBuffer(0x100, 0, 0, 0);
  const uint32_t texture = console::GpuCreateTexture(16, 16, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  // The same steps for both kinds of lock. The test binds neither the buffer nor the texture, so
  // the wait being checked is for whatever was sent and not just for draws that use the locked
  // resource.
  for (auto lock : {std::function<bool()>([&] { return console::GpuVertexBufferLock(buffer, 0, 0, 0) != 0; }),
                    std::function<bool()>([&] { return Lock(texture, 0).second != 0; })}) {
    // A fresh promise for each pass, since one can be set only once. If a lock did not wait and
    // the hook never released it, destroying the promise would still make the future ready and let
    // the GPU thread go on.
    std::promise<void> release;
    // A shared_future can be copied into the lambda below, so the command thread has its own
    // handle on the state.
    std::shared_future<void> released = release.get_future().share();
    g_lock_release = &release;
    g_lock_wait_rounds = 0;
    console::GpuSetRingWaitHook(&CountLockRoundsAndRelease);
    // This has to come before the draw, so that the draw stays unread behind it and the lock has
    // something to wait for.
    processor().CallInThread([released] { released.wait(); });
    ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
    EXPECT_TRUE(lock());
    // Removed before the promise goes out of scope, as a later wait would otherwise reach it
    // through a dangling pointer.
    console::GpuSetRingWaitHook(nullptr);
    EXPECT_GE(g_lock_wait_rounds.load(), 4);
  }
  console::GpuVertexBufferUnlock(buffer);
  console::GpuTextureUnlockRect(texture, 0);
  console::GpuResourceDecRef(buffer);
  console::GpuResourceDecRef(texture);
}

// What each probe hook was called with.
struct ProbeCalls {
  std::vector<std::string> calls;
};
// The hooks below are lambdas without captures, so the list they write to and the device they
// compare with are reached through globals.
ProbeCalls* g_probe_calls = nullptr;
uint32_t g_probed_device = 0;
void Note(const std::string& text) { g_probe_calls->calls.push_back(text); }
// Puts a space before each number, so that a name and its words join directly: "vertices" and {4,
// 0} give "vertices 4 0".
std::string Words(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) out += " " + std::to_string(w);
  return out;
}

TEST_F(ConsoleTextureTest, ProbeHooksFireAtTheLibrarysEntriesWithTheirArguments) {
  ProbeCalls calls;
  g_probe_calls = &calls;
  g_probed_device = device_;
  console::GpuProbeHooks hooks;
  hooks.draw_indexed = [](Register&, Register&, Register& r4, Register& r5, Register&) {
    Note("indexed" + Words({r4.u32, r5.u32}));
  };
  hooks.draw_vertices = [](Register&, Register&, Register& r4, Register& r5, Register&) {
    Note("vertices" + Words({r4.u32, r5.u32}));
  };
  hooks.draw_vertices_alt = [](Register&, Register&, Register& r4, Register& r5, Register&) {
    Note("alt" + Words({r4.u32, r5.u32}));
  };
  // r6 is skipped because it holds the address of the vertex data, which is not a fixed number the
  // expected list could name.
  hooks.draw_user_data = [](Register&, Register&, Register& r4, Register& r5, Register&, Register& r7, Register&) {
    Note("user" + Words({r4.u32, r5.u32, r7.u32}));
  };
  hooks.render_to_texture_set_texture = [](Register&, Register& r4, Register&) { Note("rtt" + Words({r4.u32})); };
  hooks.draw_set_texture = [](Register&, Register& r4, Register&) { Note("texture" + Words({r4.u32})); };
  hooks.blend_src = [](Register&, Register& r4, Register&) { Note("src" + Words({r4.u32})); };
  hooks.blend_enable = [](Register&, Register& r4, Register&) { Note("enable" + Words({r4.u32})); };
  hooks.blend_op_alpha = [](Register&, Register& r4, Register&) { Note("op alpha" + Words({r4.u32})); };
  hooks.vertex_shader_constants = [](Register&, Register& r4, Register&, Register& r6) {
    Note("constants" + Words({r4.u32, r6.u32}));
  };
  hooks.resolve = [](Register& r4, Register& r5, Register& r6, Register& r7, Register& r10, Register&) {
    Note("resolve" + Words({r4.u32, r5.u32, r6.u32, r7.u32, r10.u32}));
  };
  hooks.clear = [](Register& r4, Register& r5, Register& r6, Register& r7, Register&) {
    Note("clear" + Words({r4.u32, r5.u32, r6.u32, r7.u32}));
  };
  // The device's address is not known in advance either, so it is noted as 1 when r3 matches and 0
  // when it does not.
  hooks.set_viewport = [](Register& r3, Register& r4, Register&) {
    Note("viewport" + Words({r3.u32 == g_probed_device ? 1u : 0u, r4.u32}));
  };
  console::GpuSetProbeHooks(hooks);
  console::GpuDrawVertices(device_, 4, 0, 3);
  console::GpuDrawVerticesAlt(device_, 6, 2, 0, 3);
  // The hook fires here, when the room is handed out, and the restore after it adds no entry of
  // its own.
  console::GpuDrawIndexed(device_, 5, 4, 16);
  console::GpuCommandPointerRestore(device_);
  console::GpuDrawUserData(device_, 6, 4, scratch_ + kData, 20);
  // One call fires two hooks, the render-to-texture one first, and both get the sampler number.
  // They fire even though no texture is being bound.
  console::GpuSetTexture(device_, 2, 0);
  console::GpuSetRenderState(device_, 72, 5);
  console::GpuSetRenderState(device_, 60, 1);
  console::GpuSetRenderState(device_, 92, 3);
  console::GpuSetRenderState(device_, 76, 2);  // a blend state whose hook is left null
  console::GpuSetRenderState(device_, 40, 1);  // not a blend state
  console::GpuSetVertexShaderConstants(device_, 8, Floats({1, 2, 3, 4}), 1);
  // Each refused after its hook (a slice, rectangles, no viewport record): the hooks come first.
  EXPECT_EQ(console::GpuResolveWorker(device_, 0x100, 16, 32, 48, 0, 1, 64, 1.0f, 0, 0), console::kGpuInvalidCall);
  // The colour 0xFF00FF00 is noted in decimal, as 4278255360 in the expected list.
  EXPECT_EQ(console::GpuClear(device_, 1, 80, console::kGpuClearTarget, 0xFF00FF00u, 1.0f, 0, 0),
            console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetViewport(device_, 0), console::kGpuInvalidCall);
  // Clears every hook. The draw that follows must add nothing, or the list would end with a second
  // "vertices 4 0".
  console::GpuSetProbeHooks({});
  console::GpuDrawVertices(device_, 4, 0, 3);
  g_probe_calls = nullptr;
  // In call order. Render states 76 and 40 have no entry: the first has a null hook and the second
  // is not a blend state.
  const std::vector<std::string> expected = {"vertices 4 0", "alt 6 2", "indexed 5 4", "user 6 4 20", "rtt 2",
                                             "texture 2",    "src 5",   "enable 1",    "op alpha 3",  "constants 8 1",
                                             "resolve 256 16 32 48 64", "clear 1 80 1 4278255360", "viewport 1 0"};
  EXPECT_EQ(calls.calls, expected);
  WaitForDraws(4);
}

}  // namespace
}  // namespace orvix::graphics::test
