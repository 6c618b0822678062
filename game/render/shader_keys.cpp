/*
 * Turns a two-word shader key into the name and value defines of a shader compile, and reduces
 * keys by clearing bits and limiting counts. ShaderDefineStringsStaticInit writes the define texts
 * into guest memory and has to run first, because the builders append only addresses of those
 * texts to g_shader_define_list. The vertex and pixel builders share DefinesBuild, which empties
 * the list, lets a stage routine append its own defines, adds the pass defines and closes the list
 * with a null pair. The key routines edit the key in place, while the builders just read it.
 */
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
bridge::PlacedGuestGlobal<PassDefineStrings> g_pass_define_strings{"render.pass_define_strings"};
bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_vertex_shader_count_limit{"render.vertex_shader_count_limit"};

namespace {

// Indices into kDefineNames. Each group reserves four consecutive names, so a two-bit field of the
// key can be added to the group's start: kB6Group is 14 and kB7Group is 18.
enum DefineName : uint32_t {
  kA1, kA2, kA3, kA4, kA5, kA6, kA7, kA8, kA9,
  kB1, kB2, kB3, kB4, kB5,
  kB6Group, kB7Group = kB6Group + 4,
};
static_assert(kB7Group + 4 == kShaderDefineNameCount);

// The order has to match DefineName, since the assertion above checks the count alone. A name may
// have at most 23 characters: the initialiser copies it unchecked into a 24-byte slot and relies
// on the cleared rest for the NUL.
constexpr std::array<std::string_view, kShaderDefineNameCount> kDefineNames = {
    "VS_MODE",          "VS_KEY_0400",      "VS_BLEND_TWO",     "VS_BLEND_ONE",    "VS_WEIGHTS",
    "VS_MATERIAL_0400", "VS_MATERIAL_1000", "VS_MATERIAL_2000", "VS_KEY_0800",     "PS_MODE",
    "PS_LIGHTS",        "PS_MATERIAL_4000", "PS_MATERIAL_2000", "PS_RENDER_OPTION", "PS_SHADOW_0",
    "PS_SHADOW_1",      "PS_SHADOW_2",      "PS_SHADOW_3",      "PS_FILTER_0",     "PS_FILTER_1",
    "PS_FILTER_2",      "PS_FILTER_3",
};

// The pass defines, name 1 to name 30; the pass shader sources test these.
enum PassDefine : uint32_t {
  // Each enumerator is the index of its text in kPassDefineNames. A new one needs its text at the
  // same position there; a mere swap of two would still compile and switch on the wrong define.
  kPassMaterial, kPassPastLimit, kPassOpt8000000, kPassLightSum, kPassOpt1000, kPassOpt800, kPassNoVertexSide,
  kPassLightLimit, kPassLimitFlagged, kPassDirectionalLights, kPassPointLights, kPassSpotLights, kPassLocalLights,
  kPassOpt1000000, kPassOpt10000000, kPassOpt20000000, kPassOpt40000000, kPassOpt40000000Plain, kPassSpecialLight,
  kPassSpecialShadow, kPassOptW1100, kPassPlain, kPassOptW11, kPassOptW120000, kPassOptW140000, kPassOpt400000,
  kPassLit, kPassLitSpecial, kPassSmallValue, kPassOpt2000,
};
constexpr std::array<std::string_view, kPassDefineNameCount> kPassDefineNames = {
    "PASS_MATERIAL",        "PASS_PAST_LIMIT",       "PASS_OPT_8000000",    "PASS_LIGHT_SUM",
    "PASS_OPT_1000",        "PASS_OPT_800",          "PASS_NO_VERTEX_SIDE", "PASS_LIGHT_LIMIT",
    "PASS_LIMIT_FLAGGED",   "PASS_DIRECTIONAL",      "PASS_POINT",          "PASS_SPOT",
    "PASS_LOCAL_LIGHTS",    "PASS_OPT_1000000",      "PASS_OPT_10000000",   "PASS_OPT_20000000",
    "PASS_OPT_40000000",    "PASS_OPT_40000000_P",   "PASS_SPECIAL_LIGHT",  "PASS_SPECIAL_SHADOW",
    "PASS_OPT_W1_100",      "PASS_PLAIN",            "PASS_OPT_W1_1",       "PASS_OPT_W1_20000",
    "PASS_OPT_W1_40000",    "PASS_OPT_400000",       "PASS_LIT",            "PASS_LIT_SPECIAL",
    "PASS_SMALL_VALUE",     "PASS_OPT_2000",
};
static_assert(kPassOpt2000 + 1 == kPassDefineNameCount);
constexpr std::string_view kPassFixedValue = "2";

inline constexpr uint32_t kSwitchValue = 1;
// The pixel selector holds its mode plus this base, so 6 stands for mode 0 and 8 for mode 2.
inline constexpr uint32_t kPixelSelectorBase = 6;

uint32_t NameAddress(uint32_t name) {
  return g_shader_define_strings.address() + uint32_t(offsetof(ShaderDefineStrings, names)) +
         name * kShaderDefineNameLength;
}

// The index must already be below 16, which CheckedValue ensures. Value 12 lies 48 bytes into the
// value strings, where the text "12" stands.
uint32_t ValueAddress(uint32_t value) {
  return g_shader_define_strings.address() + uint32_t(offsetof(ShaderDefineStrings, values)) +
         value * kShaderDefineValueLength;
}

// The entry receives addresses, not text, so the strings must stay in place for as long as the
// list is read. When no entry is available this define is dropped and the build goes on with the
// next.
void AppendDefine(uint32_t name_address, uint32_t value_address) {
  const uint32_t entry = ShaderDefineAppend();
  if (entry == 0) return;  // logged
  GuestRef<ShaderDefine>(entry) = {name_address, value_address};
}

// value indexes the value strings; one past them is reported and stands as 0.
uint32_t CheckedValue(std::string_view name, uint32_t value) {
  if (value < kShaderDefineValueCount) return value;
  ORVIX_LOG_ERROR(core::CoreLog(), "shader define {}: value {} is past the value table of {}", name, value,
                  kShaderDefineValueCount);
  return 0;
}

void AddDefine(uint32_t name, uint32_t value) {
  AppendDefine(NameAddress(name), ValueAddress(CheckedValue(kDefineNames[name], value)));
}

void AddPassDefine(uint32_t name, uint32_t value = kSwitchValue) {
  AppendDefine(g_pass_define_strings.address() + uint32_t(offsetof(PassDefineStrings, names)) +
                   name * kShaderDefineNameLength,
               ValueAddress(CheckedValue(kPassDefineNames[name], value)));
}

// The value here is a text stored beside the pass names, so it needs no index check.
void AddPassFixedDefine(uint32_t name) {
  AppendDefine(g_pass_define_strings.address() + uint32_t(offsetof(PassDefineStrings, names)) +
                   name * kShaderDefineNameLength,
               g_pass_define_strings.address() + uint32_t(offsetof(PassDefineStrings, fixed_value)));
}

// A negative limit counts as none; the counts are at most 7.
uint32_t LimitOf(int32_t limit) { return limit < 0 ? 0u : uint32_t(limit); }

// The key is expected to be limited already: the counts are emitted as they stand in word0, and
// limit only supplies the value of kPassLightLimit. The base routine must neither empty nor close
// the list, as the pass defines follow its own.
void DefinesBuild(uint32_t key, void (*base)(uint32_t, uint32_t), int32_t limit) {
  using B = ShaderKeyRuleBits;
  g_shader_define_list->count = 0;
  base(0, key);
  const ShaderKey& k = GuestRef<ShaderKey>(key);
  const uint32_t w0 = k.word0, w1 = k.word1;
  // Collects whether any source of light applies. Several branches below can still set it, which
  // is why kPassLit is appended near the end and not here.
  bool lit = !(w0 & B::kNoLightSum);
  AddPassDefine(kPassMaterial);
  if (w1 & B::kW1PastLimit) AddPassDefine(kPassPastLimit);
  if (w0 & B::kOption8000000) AddPassDefine(kPassOpt8000000);
  if (!(w0 & B::kNoLightSum)) AddPassDefine(kPassLightSum);
  if (w0 & B::kOption1000) AddPassDefine(kPassOpt1000);
  if (w0 & B::kOption800) AddPassDefine(kPassOpt800);
  if (w1 & B::kW1NoVertexSide) AddPassDefine(kPassNoVertexSide);
  const uint32_t p = KeyCountP(w0), q = KeyCountQ(w0), r = KeyCountR(w0);
  // Non-zero counts matter even without kLighting. With P 1, Q 2, R 0 and a limit of 4, this
  // appends the limit as "4", the point count as "2" and the spot count as "1"; the zero count
  // gets no define at all.
  if (p + q + r != 0) {
    lit = true;
    AddPassDefine(kPassLightLimit, LimitOf(limit));
    if (w0 & B::kLightsPastLimit) AddPassDefine(kPassLimitFlagged);
    if (r != 0) AddPassDefine(kPassDirectionalLights, r);
    if (q != 0) AddPassDefine(kPassPointLights, q);
    if (p != 0) AddPassDefine(kPassSpotLights, p);
  } else if (w0 & B::kLighting) {
    lit = true;
    if (w0 & B::kLightsPastLimit) AddPassDefine(kPassLimitFlagged);
  }
  if (w1 & B::kW1LocalLights) AddPassDefine(kPassLocalLights);
  // These options exclude each other and the first one set wins: a key with both 0x10000000 and
  // 0x40000000 gets just kPassOpt10000000. The special light defines are reached only when none of
  // the four is set.
  if (w0 & B::kOption1000000) {
    AddPassDefine(kPassOpt1000000);
  } else if (w0 & B::kOption10000000) {
    AddPassDefine(kPassOpt10000000);
  } else if (w0 & B::kOption20000000) {
    AddPassDefine(kPassOpt20000000);
  } else if (w0 & B::kOption40000000) {
    AddPassDefine(kPassOpt40000000);
    if (!(w1 & B::kW1Option10000)) AddPassDefine(kPassOpt40000000Plain);
  } else {
    if (w0 & B::kSpecialLight) {
      AddPassDefine(kPassSpecialLight);
      if (w1 & B::kW1SpecialShadow) {
        AddPassDefine(kPassSpecialShadow);
        lit = true;
      }
      if (w1 & B::kW1Option100) AddPassFixedDefine(kPassOptW1100);
    }
    if (!(w1 & B::kW1Option10000)) AddPassDefine(kPassPlain);
  }
  if (w1 & B::kW1Option1) AddPassDefine(kPassOptW11);
  if (w1 & B::kW1Option20000) {
    AddPassDefine(kPassOptW120000);
  } else if (w1 & B::kW1Option40000) {
    AddPassDefine(kPassOptW140000);
  }
  if (w0 & B::kOption400000) {
    lit = true;
    AddPassDefine(kPassOpt400000);
  }
  if (lit) {
    AddPassDefine(kPassLit);
    // The kW1SpecialShadow bit is tested here without kSpecialLight. VertexShaderKeyLimit and
    // MaterialKeyNormalize both clear it when kSpecialLight is off, so a key that went through
    // either cannot carry it alone.
    if ((w0 & B::kLighting) || (w1 & B::kW1SpecialShadow)) AddPassDefine(kPassLitSpecial);
  }
  // This is the same two-bit field that KeyShadowMode reads, so the define takes 1 to 3 and is
  // absent for 0.
  if (const uint32_t small = (w0 >> B::kSmallValueShift) & B::kSmallValueMask; small != 0) {
    AddPassDefine(kPassSmallValue, small);
  }
  if (w0 & B::kOption2000) AddPassDefine(kPassOpt2000);
  // The null name ends the list for ShaderCompile, so nothing may be appended after it.
  AppendDefine(0, 0);
}

}  // namespace

// Clears each text slot before copying, which leaves the shorter texts NUL-terminated. A repeated
// call writes the same strings again but also puts the vertex limit and the pixel selector back to
// their starting values.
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
  PassDefineStrings& p = *g_pass_define_strings;
  std::memset(&p, 0, sizeof(p));
  for (uint32_t i = 0; i < kPassDefineNameCount; ++i) std::memcpy(p.names[i], kPassDefineNames[i].data(), kPassDefineNames[i].size());
  std::memcpy(p.fixed_value, kPassFixedValue.data(), kPassFixedValue.size());
  *g_vertex_shader_count_limit = kVertexShaderCountLimitInitial;
  // Nothing of the game's sets the two mode selectors: both modes start at value 0, as the vertex
  // selector's zero gives, so the pixel selector starts at its base.
  *g_pixel_define_selector = kPixelSelectorBase;
}

// Each rule clears a bit that another setting makes irrelevant, so keys differing only there
// become equal. No rule clears a bit that another rule tests, so their order does not matter and a
// second pass changes nothing.
void ShaderKeyCommonRules(uint32_t key) {
  using B = ShaderKeyRuleBits;
  ShaderKey& k = GuestRef<ShaderKey>(key);
  uint32_t w0 = k.word0;
  const uint32_t w1 = k.word1;
  if ((w1 & B::kW1BlendMask) == B::kW1BlendNoLight400 || (w0 & B::kNoLightSum)) w0 &= ~B::kOption400;
  // kOption20000 is the upper bit of the field KeyShadowMode reads, so kOption200000 survives for
  // modes 2 and 3 only.
  if (!(w0 & B::kOption20000)) w0 &= ~B::kOption200000;
  if (w0 & (B::kOption800 | B::kOption1000)) w0 &= ~B::kOption8000000;
  k.word0 = w0;
}

// With a limit of 4, counts P 2, Q 3, R 1 give t = 4: P keeps 2, Q gets the remaining 2 and R
// drops to 0. With P 1, Q 1, R 3 both P and Q fit, and R becomes 4 - 1 - 1 = 2.
void VertexShaderKeyLimit(uint32_t key) {
  using B = ShaderKeyRuleBits;
  ShaderKey& k = GuestRef<ShaderKey>(key);
  uint32_t w0 = k.word0, w1 = k.word1;
  const int32_t m = *g_vertex_shader_count_limit;
  if (!(w0 & B::kSpecialLight)) w1 &= ~B::kW1SpecialShadow;
  // The counts are compared as signed numbers because the limit may be negative; an unsigned
  // comparison would take such a limit for a huge one.
  int32_t p = std::min(int32_t(KeyCountP(w0)), m), q = std::min(int32_t(KeyCountQ(w0)), m),
          r = std::min(int32_t(KeyCountR(w0)), m);
  const int32_t t = std::min(m, p + q + r);
  // The mark follows the key's own flag and not a comparison made here, and it needs at least one
  // light to remain after limiting.
  if (t >= 1 && (w0 & B::kLightsPastLimit)) w1 |= B::kW1PastLimit;
  if (t <= p) {
    p = t;
    q = r = 0;
  } else if (t - p <= q) {
    q = t - p;
    r = 0;
  } else {
    r = t - p - q;
  }
  // A negative limit leaves negative counts: none.
  w0 = KeyWithCounts(w0, uint32_t(std::max(p, 0)), uint32_t(std::max(q, 0)), uint32_t(std::max(r, 0)));
  k.word0 = w0;
  k.word1 = w1;
}

// Passes the same limit that VertexShaderKeyLimit applies, so the limit define agrees with the
// counts of a key limited there.
void VertexShaderDefinesBuild(uint32_t, uint32_t key) {
  DefinesBuild(key, ShaderDefinesBuildA, *g_vertex_shader_count_limit);
}

void PixelShaderDefinesBuild(uint32_t, uint32_t key) {
  DefinesBuild(key, ShaderDefinesBuildB, int32_t(uint32_t(g_device_shader_tables->light_count_limit)));
}

// The pixel limit comes from the device tables. Counts are served in the order P, Q, R, although a
// holds Q and b holds P. With a limit of 4 and P 2, Q 3, R 1, total becomes 4, r is 2 after P and
// -1 after Q, so Q is stored as 3 - 1 = 2 and R as 0.
void MaterialKeyNormalize(uint32_t, uint32_t key) {
  ShaderKey& k = GuestRef<ShaderKey>(key);
  uint32_t w0 = k.word0, w1 = k.word1;
  const uint32_t a = KeyCountQ(w0), b = KeyCountP(w0), c = KeyCountR(w0);
  const uint32_t limit = g_device_shader_tables->light_count_limit;
  int32_t total = int32_t(a + b + c);
  if (!(w0 & ShaderKeyOptionBits::kKeepExact)) w1 &= ~ShaderKeyOptionBits::kExactCounts;
  w1 = (w1 & ~ShaderKeyOptionBits::kRenderOption) | ((*g_render_option_byte & 1) != 0 ? ShaderKeyOptionBits::kRenderOption : 0);
  // This has to read kFlagOverLimit before the branch below clears it: a key that does not use its
  // counts loses the flag from word0 but still passes it on as kOverLimit.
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
  // With kExactCounts each count is held to the limit separately, so their sum may exceed it.
  // Otherwise r is what remains of the total after each kind, and the kind at which it reaches
  // zero or less is cut by the excess.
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

// Appends to the list as it stands, without emptying or closing it; DefinesBuild does both.
void ShaderDefinesBuildA(uint32_t, uint32_t key) {
  using B = ShaderKeyOptionBits;
  const ShaderKey& k = GuestRef<ShaderKey>(key);
  const uint32_t w0 = k.word0, w1 = k.word1;
  AddDefine(kA1, *g_vertex_define_selector);
  if (w1 & B::kVertexKey0400) AddDefine(kA2, kSwitchValue);
  // Selector 2 and selector 1 have a define each, while 0 and 3 append nothing.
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
  // The fields can add up to 7 + 7 + 3 = 17, so the sum is capped at the device limit before it
  // becomes a value: 6 lights under a limit of 4 give "4".
  const uint32_t sum = KeyCountQ(w0) + KeyCountP(w0) + KeyCountR(w0);
  if ((w0 & ShaderKeyOptionBits::kCountsUsed) && sum != 0) {
    AddDefine(kB2, std::min<uint32_t>(sum, g_device_shader_tables->light_count_limit));
  }
  const uint32_t shadow = KeyShadowMode(w0);
  // Mode 2 appends a shadow define and mode 3 a filter define as well. For word0 0x40070000 the
  // mode is 3 and both groups are 1, which selects PS_SHADOW_1 and PS_FILTER_1.
  if (shadow >= 2) AddDefine(kB6Group + KeyShadowGroup(w0), kSwitchValue);
  if (shadow == 3) AddDefine(kB7Group + KeyFilterGroup(w0), kSwitchValue);
  // This bit is also the low bit of KeyFilterGroup, so a key with filter group 1 or 3 skips both
  // material defines.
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
