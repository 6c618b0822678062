#include "game/render/shader_keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/batches/shader_defines.h"
#include "game/render/device_shader_tables.h"

namespace tarn::render {

using core::GuestRef;

bridge::PlacedGuestGlobal<ShaderDefineStrings> g_shader_define_strings{"render.shader_define_strings"};
bridge::PlacedGuestGlobal<uint8_t> g_render_option_byte{"render.render_option_byte"};

namespace {

enum DefineName : uint32_t {
  kA1, kA2, kA3, kA4, kA5, kA6, kA7, kA8, kA9,
  kB1, kB2, kB3, kB4, kB5,
  kB6Group, kB7Group = kB6Group + 4,
};
static_assert(kB7Group + 4 == kShaderDefineNameCount);

constexpr std::array<std::string_view, kShaderDefineNameCount> kDefineNames = {
    "VS_MODE",          "VS_KEY_0400",      "VS_BLEND_TWO",     "VS_BLEND_ONE",    "VS_WEIGHTS",
    "VS_MATERIAL_0400", "VS_MATERIAL_1000", "VS_MATERIAL_2000", "VS_KEY_0800",     "PS_MODE",
    "PS_LIGHTS",        "PS_MATERIAL_4000", "PS_MATERIAL_2000", "PS_RENDER_OPTION", "PS_SHADOW_0",
    "PS_SHADOW_1",      "PS_SHADOW_2",      "PS_SHADOW_3",      "PS_FILTER_0",     "PS_FILTER_1",
    "PS_FILTER_2",      "PS_FILTER_3",
};

inline constexpr uint32_t kSwitchValue = 1;
inline constexpr uint32_t kPixelSelectorBase = 6;

uint32_t NameAddress(uint32_t name) {
  return g_shader_define_strings.address() + uint32_t(offsetof(ShaderDefineStrings, names)) +
         name * kShaderDefineNameLength;
}

void AddDefine(uint32_t name, uint32_t value) {
  if (value >= kShaderDefineValueCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "shader define {}: value {} is past the value table of {}", kDefineNames[name],
                    value, kShaderDefineValueCount);
    value = 0;
  }
  const uint32_t entry = ShaderDefineAppend(g_shader_define_list.address());
  if (entry == 0) return;
  GuestRef<ShaderDefine>(entry) = {NameAddress(name), g_shader_define_strings.address() +
                                                          uint32_t(offsetof(ShaderDefineStrings, values)) +
                                                          value * kShaderDefineValueLength};
}

}  // namespace

void ShaderDefineStringsStaticInit() {
  ShaderDefineStrings& s = *g_shader_define_strings;
  for (uint32_t i = 0; i < kShaderDefineNameCount; ++i) {
    std::memset(s.names[i], 0, kShaderDefineNameLength);
    std::memcpy(s.names[i], kDefineNames[i].data(), kDefineNames[i].size());
  }
  for (uint32_t i = 0; i < kShaderDefineValueCount; ++i) {
    std::memset(s.values[i], 0, kShaderDefineValueLength);
    const std::string text = std::to_string(i);
    std::memcpy(s.values[i], text.data(), text.size());
  }
}

void MaterialKeyNormalize(uint32_t, uint32_t key) {
  ShaderKey& k = GuestRef<ShaderKey>(key);
  uint32_t w0 = k.word0, w1 = k.word1;
  const uint32_t a = KeyCountQ(w0), b = KeyCountP(w0), c = KeyCountR(w0);
  const uint32_t limit = g_device_shader_tables->light_count_limit;
  int32_t total = int32_t(a + b + c);
  if (!(w0 & ShaderKeyOptionBits::kKeepExact)) w1 &= ~ShaderKeyOptionBits::kExactCounts;
  w1 = (w1 & ~ShaderKeyOptionBits::kRenderOption) | ((*g_render_option_byte & 1) != 0 ? ShaderKeyOptionBits::kRenderOption : 0);
  if (uint32_t(total) > limit || !(w0 & ShaderKeyOptionBits::kCountsUsed)) {
    total = int32_t(limit);
    if (w0 & ShaderKeyOptionBits::kFlagOverLimit) w1 |= ShaderKeyOptionBits::kOverLimit;
  }
  auto store = [&](uint32_t first, uint32_t second, uint32_t third) {
    w0 = (w0 & ~ShaderKeyOptionBits::kCountBits) | ((second & 7) << 2) | ((first & 7) << 5) | ((third & 3) << 8);
  };
  if (!(w0 & ShaderKeyOptionBits::kCountsUsed)) {
    w0 &= ~(ShaderKeyOptionBits::kCountBits | ShaderKeyOptionBits::kFlagOverLimit);
    k.word0 = w0;
    k.word1 = w1;
    return;
  }
  const int32_t a1 = int32_t(std::min(a, limit)), b1 = int32_t(std::min(b, limit)), c1 = int32_t(std::min(c, limit));
  store(uint32_t(a1), uint32_t(b1), uint32_t(c1));
  if (!(w1 & ShaderKeyOptionBits::kExactCounts)) {
    int32_t r = total - b1;
    if (r <= 0) {
      store(0, uint32_t(b1 + r), 0);
    } else if ((r -= a1) <= 0) {
      store(uint32_t(a1 + r), uint32_t(b1), 0);
    } else if ((r -= c1) <= 0) {
      store(uint32_t(a1), uint32_t(b1), uint32_t(c1 + r));
    }
  }
  k.word0 = w0;
  k.word1 = w1;
}

void ShaderDefinesBuildA(uint32_t, uint32_t key) {
  using B = ShaderKeyOptionBits;
  const ShaderKey& k = GuestRef<ShaderKey>(key);
  const uint32_t w0 = k.word0, w1 = k.word1;
  AddDefine(kA1, *g_vertex_define_selector);
  if (w1 & B::kVertexKey0400) AddDefine(kA2, kSwitchValue);
  const uint32_t blend = KeyBlendSelector(w1);
  if (blend == 2) {
    AddDefine(kA3, kSwitchValue);
  } else if (blend == 1) {
    AddDefine(kA4, kSwitchValue);
  }
  if (const uint32_t weights = KeyWeightSelector(w1); weights != 0) AddDefine(kA5, weights);
  if (w0 & B::kVertexMaterial0400) AddDefine(kA6, kSwitchValue);
  if (w0 & B::kVertexMaterial100000) AddDefine(kA7, kSwitchValue);
  if (w0 & B::kVertexMaterial200000) AddDefine(kA8, kSwitchValue);
  if (w1 & B::kVertexKey0800) AddDefine(kA9, kSwitchValue);
}

void ShaderDefinesBuildB(uint32_t, uint32_t key) {
  const ShaderKey& k = GuestRef<ShaderKey>(key);
  const uint32_t w0 = k.word0, w1 = k.word1;
  // A selector below the base wraps past the table and is reported there.
  AddDefine(kB1, *g_pixel_define_selector - kPixelSelectorBase);
  const uint32_t sum = KeyCountQ(w0) + KeyCountP(w0) + KeyCountR(w0);
  if ((w0 & ShaderKeyOptionBits::kCountsUsed) && sum != 0) {
    AddDefine(kB2, std::min<uint32_t>(sum, g_device_shader_tables->light_count_limit));
  }
  const uint32_t shadow = KeyShadowMode(w0);
  if (shadow >= 2) AddDefine(kB6Group + KeyShadowGroup(w0), kSwitchValue);
  if (shadow == 3) AddDefine(kB7Group + KeyFilterGroup(w0), kSwitchValue);
  if (!(w0 & ShaderKeyOptionBits::kPixelMaterialNeither)) {
    if (w0 & ShaderKeyOptionBits::kPixelMaterial4000000) {
      AddDefine(kB3, kSwitchValue);
    } else if (w0 & ShaderKeyOptionBits::kPixelMaterial2000000) {
      AddDefine(kB4, kSwitchValue);
    }
  }
  if (w1 & ShaderKeyOptionBits::kRenderOption) AddDefine(kB5, kSwitchValue);
}

}  // namespace tarn::render
