/*
 * Checks the edits made to MSL text as plain string work, with no Metal device involved. A general
 * replace routine comes first, then the removal of optnone from the NoContraction wrappers, then
 * the patches that two probe shaders get by their hash. The probe text is generated with parts
 * that can be left out, so a test can show what happens when a place to patch is absent. Most
 * checks count occurrences of a snippet, which catches a patch applied twice as well as one not
 * applied. The last test runs the patches and the removal together, in that order.
 */
#include "orvix/graphics/metal/msl_patches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/orvix/graphics/metal/msl_fixtures.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::test::LogCapture;

// Counts matches that don't overlap, so "aa" occurs once in "aaa". The searched text must not be
// empty, as the search would then never move on.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The interlock path's MSL around the five places the probe patches: depth derivatives, the stencil
// reference, the depth bias and the colour-exponent store; spvFAdd keeps a NoContraction add.
std::string ProbeFragment(bool depth_bias, bool color_anchor) {
  // Keeps the fixture's wrappers and drops its structs and main0, which the lines below replace.
  // The result uses names it does not declare, so it serves for string patches only and not for
  // compiling.
  std::string text =
      std::string(kNoContractionFragment).substr(0, std::string(kNoContractionFragment).find("struct main0_out"));
  text +=
      "fragment void main0(float4 gl_FragCoord [[position]], bool gl_FrontFacing [[front_facing]], uint gl_SampleID "
      "[[sample_id]])\n{\n"
      "    float _90 = abs(dfdx(gl_FragCoord.z)) + abs(dfdy(gl_FragCoord.z));\n"
      "    uint _117 = vn_uniform_system_constants.edram_stencil_front.x;\n"
      "    uint _118 = reverse_bits(_117) >> 30u;\n";
  if (depth_bias) {
    text +=
        "    float _120 = gl_FrontFacing ? vn_uniform_system_constants.edram_poly_offset_front_offset : "
        "vn_uniform_system_constants.edram_poly_offset_back_offset;\n";
  }
  text += "    {\n      float4 _130;\n      _130";
  // Without the anchor the store is still there but lacks the factor, so the patch has to find the
  // full expression and not just any store to this variable.
  text += color_anchor ? " = vn_var_fragment_data_0 * vn_uniform_system_constants.color_exp_bias.x;"
                       : " = vn_var_fragment_data_0;";
  text += "\n      vn_var_fragment_data_0 = spvFAdd(_130, float4(_90));\n    }\n}\n";
  return text;
}

TEST(MslPatchesTest, ReplaceAllInPlaceScansOnceLeftToRight) {
  // In the first case the match at 0 is replaced and the scan goes on at 2, where a single "a" is
  // left: "ba", one replacement. In "ab" the inserted "ba" brings a new "a", which must not be
  // matched again.
  struct Case {
    const char* name;
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
    size_t count;
  } cases[] = {
      {"matches never overlap", "aaa", "aa", "b", "ba", 1},
      {"empty search text", "aaa", "", "b", "aaa", 0},
      {"no match", "abc", "x", "y", "abc", 0},
      {"replacement holds the search text", "xx", "x", "xx", "xxxx", 2},
      {"replacement is never rescanned", "ab", "a", "ba", "bab", 1},
      {"every occurrence", "a.b.c", ".", "::", "a::b::c", 2},
      {"to nothing", "[[x]] y [[x]] z", "[[x]] ", "", "y z", 2},
      {"empty text", "", "a", "b", "", 0},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReplaceAllInPlace(text, c.from, c.to), c.count) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(MslPatchesTest, StripRemovesOptnoneFromTheSixWrappersOnly) {
  std::string text = kNoContractionFragment;
  // One for each wrapper signature. The loop below then shows that only the attribute went and the
  // rest of each signature stayed.
  EXPECT_EQ(StripNoContractionOptnoneWrappers(text), 6u);
  EXPECT_EQ(Count(text, "[[clang::optnone]]"), 0u);
  for (const char* signature :
       {"T spvFAdd(T l, T r)", "T spvFSub(T l, T r)", "T spvFMul(T l, T r)",
        "vec<T, Cols> spvFMulVectorMatrix(vec<T, Rows> v, matrix<T, Cols, Rows> m)",
        "vec<T, Rows> spvFMulMatrixVector(matrix<T, Cols, Rows> m, vec<T, Cols> v)",
        "matrix<T, RCols, LRows> spvFMulMatrixMatrix(matrix<T, LCols, LRows> l, matrix<T, RCols, RRows> r)"}) {
    EXPECT_EQ(Count(text, signature), 1u) << signature;
  }
  // Idempotent: a second pass finds nothing to do.
  const std::string once = text;
  EXPECT_EQ(StripNoContractionOptnoneWrappers(text), 0u);
  EXPECT_EQ(text, once);

  // Other functions keep the attribute, and a text without wrappers is left alone.
  std::string other = "[[clang::optnone]] float helper(float x)\n{\n    return x;\n}\n";
  EXPECT_EQ(StripNoContractionOptnoneWrappers(other), 0u);
  EXPECT_EQ(Count(other, "[[clang::optnone]]"), 1u);
  std::string plain = kPlainVertex;
  EXPECT_EQ(StripNoContractionOptnoneWrappers(plain), 0u);
  EXPECT_EQ(plain, kPlainVertex);
}

TEST(MslPatchesTest, ProbeCopiesGetTheirPatchesByHash) {
  // Bit 1 of the switch word turns the depth derivatives to zero; with the bit clear the original
  // expression is used. The other switches below work the same way with bits 2 and 4.
  const std::string derivative_x =
      "((vn_uniform_system_constants.edram_stencil_back.y & 1u) ? 0.0 : dfdx(gl_FragCoord.z))";
  // The unswitched branch swaps the two lowest bits: for _117 = 1 the reversed word is 0x80000000,
  // and shifting it by 30 gives 2. With the switch on, the value is used as it is.
  const std::string stencil_reference =
      "((vn_uniform_system_constants.edram_stencil_back.y & 2u) ? _117 : (reverse_bits(_117) >> 30u))";
  // The factor is the next power of two above the depth: 0.3 has a floored logarithm of -2, so the
  // result is exp2(-1) = 0.5, while exactly 0.5 gives 1.0. The lower bound keeps log2 away from
  // zero.
  const std::string scaled_bias =
      "((gl_FrontFacing ? vn_uniform_system_constants.edram_poly_offset_front_offset : "
      "vn_uniform_system_constants.edram_poly_offset_back_offset) * ((vn_uniform_system_constants.edram_stencil_back.y "
      "& 4u) ? exp2(floor(log2(max(gl_FragCoord.z, 0x1p-126f))) + 1.0f) : 1.0f))";
  // The flags after the inputs tell which patches must show in the text. In the last case the call
  // fails although the switches are in: patches made before the failure are not taken back, so a
  // caller must not use the text after a false result.
  struct Case {
    const char* name;
    uint64_t hash;
    bool depth_bias;
    bool color_anchor;
    bool succeeds;
    bool switches;
    bool bias_scaled;
    bool trace;
  } cases[] = {
      {"other shaders are untouched", 0x60C01CBA9E6F2429, true, true, true, false, false, false},
      {"the material probe copy is untouched", 0x60C01CBA9E6FF510, true, true, true, false, false, false},
      {"the live replay copy gets the switches only", kInterlockLiveReplayProbeShaderHash, true, true, true, true,
       false, false},
      {"the live replay copy needs no depth bias", kInterlockLiveReplayProbeShaderHash, false, false, true, true, false,
       false},
      {"the replay copy gets everything", kInterlockReplayProbeShaderHash, true, true, true, true, true, true},
      {"the replay copy without the colour anchor gets no trace", kInterlockReplayProbeShaderHash, true, false, true,
       true, true, false},
      {"the replay copy without the depth bias fails", kInterlockReplayProbeShaderHash, false, true, false, true, false,
       false},
  };
  for (const Case& c : cases) {
    const std::string original = ProbeFragment(c.depth_bias, c.color_anchor);
    std::string text = original;
    LogCapture log;
    EXPECT_EQ(ApplyInterlockProbePatches(c.hash, text), c.succeeds) << c.name;
    bool missing_logged = false;
    for (const std::string& line : log.lines()) {
      missing_logged |= line.find("error") == 0 &&
                        line.find("Metal FSI probe: translated depth bias expression missing") != std::string::npos;
    }
    EXPECT_EQ(missing_logged, !c.succeeds) << c.name;
    // An untouched shader must match byte for byte, which makes the counts below needless.
    if (!c.switches) {
      EXPECT_EQ(text, original) << c.name;
      continue;
    }
    EXPECT_EQ(Count(text, derivative_x), 1u) << c.name;
    EXPECT_EQ(Count(text, "? 0.0 : dfdy(gl_FragCoord.z))"), 1u) << c.name;
    EXPECT_EQ(Count(text, stencil_reference), 1u) << c.name;
    EXPECT_EQ(Count(text, scaled_bias), c.bias_scaled ? 1u : 0u) << c.name;
    // 14 is one definition of trace_offset plus the 13 writes of words 0 to 12.
    EXPECT_EQ(Count(text, "trace_offset"), c.trace ? 14u : 0u) << c.name;
  }
}

TEST(MslPatchesTest, TraceBlockFollowsTheColourStoreInItsLayout) {
  std::string text = ProbeFragment(true, true);
  ASSERT_TRUE(ApplyInterlockProbePatches(kInterlockReplayProbeShaderHash, text));
  const std::string anchor = " = vn_var_fragment_data_0 * vn_uniform_system_constants.color_exp_bias.x;";
  // Points just past the store's semicolon, where the inserted block has to begin.
  const size_t block = text.find(anchor) + anchor.size();
  const std::string opening = "\n        if ((vn_var_fsi_color_written & 1u) != 0u) {\n";
  EXPECT_EQ(text.substr(block, opening.size()), opening);
  const size_t end = text.find("\n        }\n      ", block);
  ASSERT_NE(end, std::string::npos);
  // The block's statements are indented by ten spaces and write words 0 to 12 of one record.
  const std::string body = text.substr(block, end - block);
  for (int word = 0; word <= 12; ++word) {
    EXPECT_NE(body.find("\n          vn_edram.edram[trace_offset + " + std::to_string(word) + "u] = "),
              std::string::npos)
        << word;
  }
  // The key starts at 1 and so is never 0 in a written record. Each pixel takes two keys, one per
  // sample: x = 2, y = 1, sample 1 gives 1 + (1040 + 2) * 2 + 1 = 2086.
  EXPECT_NE(body.find("uint trace_key = 1u + ((uint(gl_FragCoord.y) * 1040u + uint(gl_FragCoord.x)) * 2u) + "
                      "uint(gl_SampleID);"),
            std::string::npos);
  // The product wraps at 32 bits and picks one of 7800 slots of 16 words, so the 13 written words
  // never reach the next slot. Key 1 gives slot 2161 and offset 2496000 + 34576 = 2530576.
  // Different keys may share a slot.
  EXPECT_NE(body.find("uint trace_offset = 2496000u + ((trace_key * 2654435761u) % 7800u) * 16u;"), std::string::npos);
  // What followed the anchor now follows the block's trailing six spaces.
  const std::string after = "      \n      vn_var_fragment_data_0 = spvFAdd";
  // The 11 characters skipped are the line end, eight spaces, the brace and another line end.
  EXPECT_EQ(text.substr(end + 11, after.size()), after);
  // Only the first store gets a block.
  std::string twice =
      ProbeFragment(true, true) + ProbeFragment(true, true).substr(ProbeFragment(true, true).find("fragment"));
  // The second copy starts at its fragment function, so the store appears twice but the wrappers
  // only once.
  ASSERT_TRUE(ApplyInterlockProbePatches(kInterlockReplayProbeShaderHash, twice));
  EXPECT_EQ(Count(twice, "if ((vn_var_fsi_color_written & 1u) != 0u)"), 1u);
}

// Fast math stays on for every library, so the NoContraction wrappers are what keeps the guest's
// operations unfused: every patch, alone and all together, must leave their bodies and every call.
TEST(MslPatchesTest, NoContractionWrappersSurviveEveryPatch) {
  const std::vector<std::string> bodies = {"return fma(T(1), l, r);",
                                           "return fma(T(-1), r, l);",
                                           "return fma(l, r, T(0));",
                                           "res = fma(tmp, vec<T, Cols>(v[i - 1]), res);",
                                           "res = fma(m[i - 1], vec<T, Rows>(v[i - 1]), res);",
                                           "tmp = fma(vec<T, RCols>(r[i][j]), l[j], tmp);"};
  // The opening parenthesis keeps "spvFMul(" from also counting the longer names. The definitions
  // are counted along with the calls, which does no harm as both counts include them.
  const std::vector<std::string> calls = {
      "spvFAdd(", "spvFSub(", "spvFMul(", "spvFMulVectorMatrix(", "spvFMulMatrixVector(", "spvFMulMatrixMatrix("};
  struct Case {
    const char* name;
    std::string text;
    uint64_t hash;
    bool strip;
  } cases[] = {
      {"plain shader, stripped", kNoContractionFragment, 0x1234, true},
      {"plain shader, kept", kNoContractionFragment, 0x1234, false},
      {"live replay copy, stripped", ProbeFragment(true, true), kInterlockLiveReplayProbeShaderHash, true},
      {"replay copy, stripped", ProbeFragment(true, true), kInterlockReplayProbeShaderHash, true},
      {"replay copy, kept", ProbeFragment(true, true), kInterlockReplayProbeShaderHash, false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The patches run before the removal, and the counts are compared with the case's own starting
    // text, so the same loop fits both the plain and the probe shaders.
    ASSERT_TRUE(ApplyInterlockProbePatches(c.hash, text)) << c.name;
    if (c.strip) StripNoContractionOptnoneWrappers(text);
    for (const std::string& body : bodies) EXPECT_EQ(Count(text, body), Count(c.text, body)) << c.name << ": " << body;
    for (const std::string& call : calls) EXPECT_EQ(Count(text, call), Count(c.text, call)) << c.name << ": " << call;
    EXPECT_EQ(Count(text, "[[clang::optnone]]"), c.strip ? 0u : Count(c.text, "[[clang::optnone]]")) << c.name;
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
