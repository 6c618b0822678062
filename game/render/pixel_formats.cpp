/*
 * Translates engine pixel-format ids to console format codes and back, and works out how much
 * memory a texture takes. The translations and the bit depth are lookups in constant tables.
 * TextureByteSize works from the id alone and never goes through a console code: LayoutClassOf
 * gives it the alignments and bits, and it adds up the levels in whole pages.
 */
#include "game/render/pixel_formats.h"

#include <array>
#include <utility>

namespace tarn::render {
namespace {

constexpr std::array<uint32_t, kLastPixelFormatId - kFirstPixelFormatId + 1> kCodeOfId = {
    0x28280144, 0x28280143, 0x28280186, 0x18280186, 0x1828014F, 0x18280143, 0x1A200152,  // 2-8
    0x1A200153, 0x1A200153, 0x1A200154, 0x1A200154, kNoFormatCode, 0x04900102,           // 9-14
    0x28000102, 0x1A20014B, 0x1A220158, 0x2DA00196, 0x2D200196, 0x1A220197, 0x2D20AB4A,  // 15-21
    0x2A200B86, 0x1A20AB86, 0x1A202BB6, kNoFormatCode, 0x2DA2AB5E, 0x2DA2ABA4,           // 22-27
    0x2D22AB9F, kNoFormatCode, 0x182801B6, 0x282800B7, 0x1A22AB60, 0x1A20015A,           // 28-33
    0x1A20005A, 0x2D200199, 0x1A22ABA6, 0x1A2201BF, 0x28280106, 0x1A200171, 0x1A20017C,  // 34-40
};

// Bits per texel of each of the GPU's 64 texture formats.
constexpr uint8_t kBitsPerTexel[64] = {
    1,  1,  8,  16, 16, 16,  32, 32,  8,  8,  16, 16, 16, 32, 32, 16,  //
    32, 32, 4,  8,  8,  64,  32, 32,  16, 32, 64, 16, 32, 64, 16, 32,  //
    64, 32, 64, 128, 32, 64, 128, 8,  16, 16, 32, 8,  8,  16, 16, 16,  //
    32, 8,  32, 4,  8,  8,   32, 32,  32, 96, 4,  4,  4,  4,  32, 32,
};

constexpr std::pair<uint32_t, uint8_t> kIdOfCode[] = {
    {0x28280044, 2},  {0x28280144, 2},  {0x28280043, 3},  {0x28280143, 3},  {0x28280086, 4},
    {0x28280186, 4},  {0x18280086, 5},  {0x18280186, 5},  {0x1828004F, 6},  {0x1828014F, 6},
    {0x18280043, 7},  {0x18280143, 7},  {0x1A200052, 8},  {0x1A200152, 8},  {0x1A200053, 10},
    {0x1A200153, 10}, {0x1A200054, 12}, {0x1A200154, 12}, {0x28000002, 15}, {0x28000102, 15},
    {0x1A20014B, 16}, {0x1A220158, 17}, {0x2DA00196, 18}, {0x2D200196, 19}, {0x1A220197, 20},
    {0x2D20AA4A, 21}, {0x2D20AB4A, 21}, {0x2A200B86, 22}, {0x1A20AB86, 23}, {0x1A202BB6, 24},
    {0x2DA2AB5E, 26}, {0x2DA2ABA4, 27}, {0x2D22AB9F, 28}, {0x182800B6, 30}, {0x182801B6, 30},
    {0x282800B7, 31}, {0x1A22AB60, 32}, {0x1A20015A, 33}, {0x1A20005A, 34}, {0x2D200199, 35},
    {0x1A22ABA6, 36}, {0x1A2201BF, 37}, {0x28280106, 38}, {0x1A200071, 39}, {0x1A200171, 39},
    {0x1A20007C, 40}, {0x1A20017C, 40},
};

}  // namespace

uint32_t ToD3DFormat(uint32_t id, uint32_t) {
  // The range test has to come before the subtraction, because an id of 0 or 1 would wrap round to
  // a huge index. Ids 13, 25 and 29 pass it and get kNoFormatCode from the table itself.
  if (id < kFirstPixelFormatId || id > kLastPixelFormatId) return kNoFormatCode;
  return kCodeOfId[id - kFirstPixelFormatId];
}

// 0 can stand for an unknown code because engine ids start at 2. A round trip can change an id: 9
// becomes 0x1A200153, which reads back as 10.
uint32_t FromD3DFormat(uint32_t code) {
  for (const auto& [c, id] : kIdOfCode) {
    if (c == code) return id;
  }
  return 0;
}

// 0x28280106 masks to 6, which gives 32 bits. kNoFormatCode is not told apart: it masks to 63 and
// gives 32 as well.
uint32_t FormatBitsPerTexel(uint32_t code) { return kBitsPerTexel[code & kGpuFormatNumberMask]; }

}  // namespace tarn::render

namespace tarn::render {
namespace {

struct TextureLayoutClass {
  uint32_t first_align;
  uint32_t second_align;
  uint32_t bits;
};

constexpr TextureLayoutClass LayoutClassOf(uint32_t id) {
  switch (id) {
    case 2: case 6: case 7: case 17: case 21: case 26: return {32, 32, 16};
    case 8: case 40: return {128, 128, 4};
    case 9: case 10: case 11: case 12: case 39: return {128, 128, 8};
    case 14: case 15: return {32, 32, 8};
    case 16: return {64, 32, 16};
    case 32: case 33: return {32, 32, 64};
    case 36: return {32, 32, 128};
    // Ids without a console code land here too, among them 13, which so shares the class of id 5
    // that it is expanded to.
    default: return {32, 32, 32};
  }
}

// Works for any a but 0, not just powers of two: 33 aligned to 32 becomes 64, and 0 stays 0.
constexpr uint64_t AlignUp(uint64_t n, uint64_t a) { return (n + a - 1) / a * a; }
inline constexpr uint64_t kTexturePageBytes = 4096;
inline constexpr uint32_t kTextureSizeMask = 0x3FFFFFFF;
inline constexpr uint32_t kMipChainMinSize = 32;

}  // namespace

// A 64 x 64 texture of id 2 with 3 levels takes 8192 + 4096 + 4096 = 16384 bytes: the 32 x 32
// level needs 2048 bytes and is padded to a page, and the 16 x 16 level is first aligned back up
// to 32 x 32.
uint32_t TextureByteSize(uint32_t size1, uint32_t size2, uint32_t levels, uint32_t id) {
  size1 &= 0xFFFF;
  size2 &= 0xFFFF;
  levels &= 0xFF;
  uint64_t total = 0;
  // The chain, iterated: each level adds its pages while the next one is still counted.
  for (;;) {
    const TextureLayoutClass c = LayoutClassOf(id);
    const uint64_t bytes = AlignUp(size1, c.first_align) * AlignUp(AlignUp(size2, c.second_align), 32) * c.bits / 8;
    total += AlignUp(bytes, kTexturePageBytes) & kTextureSizeMask;
    // The test follows the addition, so a level count of 0 still yields one level, and the first
    // level with a size below 32 is counted before the chain ends.
    if (levels <= 1 || size1 < kMipChainMinSize || size2 < kMipChainMinSize) break;
    size1 /= 2;
    size2 /= 2;
    --levels;
  }
  return uint32_t(total) & kTextureSizeMask;
}

}  // namespace tarn::render
