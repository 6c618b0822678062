// Fetch constants to texture keys, and the merge of guest and host swizzles.
#include <xxhash.h>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/pipeline/texture/texture_cache.h"
#include "orvix/log.h"

namespace orvix::graphics {
namespace {

// The widest 1D texture the GPU samples.
constexpr uint32_t kMax1DWidthMinus1 = 8191;

// Formats that read the data of another format are keyed as that format, so that both share one
// host texture.
xenos::TextureFormat NormalizedKeyFormat(xenos::TextureFormat format) {
  using F = xenos::TextureFormat;
  // The mapping is one-way: a key no longer tells k_16_EXPAND from k_16_FLOAT, so code that needs
  // the difference has to go back to the fetch constant.
  switch (format) {
    case F::k_16_EXPAND: return F::k_16_FLOAT;
    case F::k_16_16_EXPAND: return F::k_16_16_FLOAT;
    case F::k_16_16_16_16_EXPAND: return F::k_16_16_16_16_FLOAT;
    case F::k_8_8_8_8_AS_16_16_16_16: return F::k_8_8_8_8;
    case F::k_DXT1_AS_16_16_16_16: return F::k_DXT1;
    case F::k_DXT2_3_AS_16_16_16_16: return F::k_DXT2_3;
    case F::k_DXT4_5_AS_16_16_16_16: return F::k_DXT4_5;
    case F::k_2_10_10_10_AS_16_16_16_16: return F::k_2_10_10_10;
    case F::k_10_11_11_AS_16_16_16_16: return F::k_10_11_11;
    case F::k_11_11_10_AS_16_16_16_16: return F::k_11_11_10;
    case F::k_8_8_8_8_GAMMA_EDRAM: return F::k_8_8_8_8;
    default: return format;
  }
}

}  // namespace

// Validates the constant first and fills the key last, so each early return leaves an invalid key
// and, if requested, zero signs. Callers have to test is_valid before using the other fields.
void TextureCache::BindingInfoFromFetchConstant(const xenos::vn_gpu_texture_fetch_t& fetch, TextureKey& key_out,
                                                uint8_t* swizzled_signs_out) {
  key_out.MakeInvalid();
  if (swizzled_signs_out) *swizzled_signs_out = 0;

  const uint32_t type = fetch.dword_0.type;
  // Two types get past this block: the texture type, and the invalid type when the setting allows
  // it, which is then decoded as if it were a texture. No setting lets the remaining types
  // through.
  if (type != xenos::kFetchConstantTypeTexture) {
    if (type != xenos::kFetchConstantTypeInvalid) {
      ORVIX_LOG_REPEATED_WARN(log::gpu(),
                              "Texture fetch constant ({:08X} {:08X} {:08X} {:08X} {:08X} {:08X}) is completely invalid!",
                              fetch.dword_0.value, fetch.dword_1.value, fetch.dword_2.value, fetch.dword_3.value,
                              fetch.dword_4.value, fetch.dword_5.value);
      return;
    }
    if (!cvars::gpu_allow_invalid_fetch_constants.get()) {
      ORVIX_LOG_REPEATED_WARN(log::gpu(),
                              "Texture fetch constant ({:08X} {:08X} {:08X} {:08X} {:08X} {:08X}) has \"invalid\" "
                              "type! This is incorrect behavior, but you can try bypassing this by launching Vantri "
                              "with --gpu_allow_invalid_fetch_constants=true.",
                              fetch.dword_0.value, fetch.dword_1.value, fetch.dword_2.value, fetch.dword_3.value,
                              fetch.dword_4.value, fetch.dword_5.value);
      return;
    }
  }

  uint32_t width_minus_1, height_minus_1, depth_or_array_size_minus_1, base_page, mip_page, mip_max_level;
  // The levels come back already clamped: a 256x64 texture has a longest side of 256, so its last
  // level is at most 8. The minimum level is not requested because the key doesn't hold it; its
  // trace is base_page, which comes back as 0 when sampling starts above level 0.
  texture_util::GetSubresourcesFromFetchConstant(fetch, &width_minus_1, &height_minus_1,
                                                 &depth_or_array_size_minus_1, &base_page, &mip_page, nullptr,
                                                 &mip_max_level);
  // One page of 0 is legal, meaning no base or no mips to load. With both 0 there is no data to
  // key.
  if (base_page == 0 && mip_page == 0) return;

  const auto dimension = xenos::DataDimension(uint32_t(fetch.dword_5.dimension));
  if (dimension == xenos::DataDimension::k1D) {
    const bool too_wide = width_minus_1 > kMax1DWidthMinus1;
    // The return waits until the checks below have run, so a constant that is both too wide and
    // tiled logs both errors.
    if (too_wide) {
      ORVIX_LOG_REPEATED_ERROR(log::gpu(),
                               "1D texture is too wide ({}) - ignoring! Report the game to Vantri developers",
                               width_minus_1 + 1);
    }
    if (fetch.dword_0.tiled) {
      ORVIX_LOG_REPEATED_ERROR(log::gpu(),
                               "1D texture has tiling enabled in the fetch constant, but this appears to be completely "
                               "wrong - ignoring! Report the game to Vantri developers");
    }
    if (fetch.dword_5.packed_mips) {
      ORVIX_LOG_REPEATED_ERROR(
          log::gpu(),
          "1D texture has packed mips enabled in the fetch constant, but this appears to be completely "
          "wrong - ignoring! Report the game to Vantri developers");
      return;
    }
    if (too_wide || fetch.dword_0.tiled) return;
  }

  key_out.base_page = base_page;
  key_out.mip_page = mip_page;
  key_out.dimension = dimension;
  key_out.width_minus_1 = width_minus_1;
  key_out.height_minus_1 = height_minus_1;
  key_out.depth_or_array_size_minus_1 = depth_or_array_size_minus_1;
  key_out.pitch = fetch.dword_0.pitch;
  key_out.mip_max_level = mip_max_level;
  key_out.tiled = fetch.dword_0.tiled;
  key_out.packed_mips = fetch.dword_5.packed_mips;
  key_out.format = NormalizedKeyFormat(fetch.dword_1.format);
  key_out.endianness = fetch.dword_1.endianness;
  // Set only once every other field is filled in.
  key_out.is_valid = true;

  // Signs are returned beside the key and not in it, so bindings that differ only in signs or
  // swizzle share one key.
  if (swizzled_signs_out) *swizzled_signs_out = texture_util::SwizzleSigns(fetch);
}

// Both swizzles hold four 3-bit selectors, lowest component first. Guest selectors 0 to 3 are
// looked up in the host format's swizzle, while constants bypass it. Guest 0xE88 (0, 1, 2, 7) with
// host format 0x60A (2, 1, 0, 3) gives 2, 1, 0, 5, which is 0xA0A.
uint32_t TextureCache::GuestToHostSwizzle(uint32_t guest_swizzle, uint32_t host_format_swizzle) {
  uint32_t host_swizzle = 0;
  for (uint32_t shift = 0; shift < 12; shift += 3) {
    const uint32_t selector = (guest_swizzle >> shift) & 7;
    // 4 and up are constants: 6 and 7 read as 4 and 5.
    const uint32_t result = selector >= 4 ? (selector & ~2u) : (host_format_swizzle >> (3 * selector)) & 7;
    host_swizzle |= result << shift;
  }
  return host_swizzle;
}

texture_util::GuestTextureLayout TextureCache::TextureKey::GetGuestLayout() const {
  // The pitch is passed in units of 32 texels and applies to the base alone; mip rows follow from
  // the width rounded up to a power of two. A zero page drops its part of the layout.
  return texture_util::GetGuestTextureLayout(dimension, pitch, GetWidth(), GetHeight(), GetDepthOrArraySize(), tiled,
                                             format, packed_mips, base_page != 0, mip_page != 0 ? mip_max_level : 0);
}

size_t TextureCache::TextureKey::Hasher::operator()(const TextureKey& key) const {
  // Equal keys must have equal words, since the hash covers all 16 bytes.
  const uint64_t words[2] = {key.word0, key.word1};
  return size_t(XXH3_64bits(words, sizeof(words)));
}

const char* TextureCache::TextureKey::GetLogDimensionName(xenos::DataDimension dimension) {
  // There is no default case, so a value outside the enumerators falls through to "unknown".
  switch (dimension) {
    case xenos::DataDimension::k1D: return "1D";
    case xenos::DataDimension::k2DOrStacked: return "2D";
    case xenos::DataDimension::k3D: return "3D";
    case xenos::DataDimension::kCube: return "cube";
  }
  return "unknown";
}

void TextureCache::TextureKey::LogAction(std::string_view action) const {
  const FormatInfo* info = FormatInfo::Get(format);
  // The level count includes level 0 even when base_page is 0: a mip_max_level of 3 logs 4 levels.
  ORVIX_LOG_TRACE(log::gpu(),
                  "{} {} {}{}x{}x{} {} {} texture with {} {}packed mip level{}, base at 0x{:08X} (pitch {}), mips "
                  "at 0x{:08X}",
                  action, tiled ? "tiled" : "linear", scaled_resolve ? "scaled " : "", GetWidth(), GetHeight(),
                  GetDepthOrArraySize(), GetLogDimensionName(dimension), info ? info->name : "unknown",
                  mip_max_level + 1, packed_mips ? "" : "un", mip_max_level != 0 ? "s" : "", base_address(),
                  pitch * 32, mip_address());
}

}  // namespace orvix::graphics
