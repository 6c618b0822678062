/*
 * Edits MSL text by exact string search: the code to find and its replacement are constants, and
 * ReplaceAllInPlace does the substituting for both patch functions. The search strings must match
 * SPIRV-Cross's spelling to the byte. Several replacements contain the very string they replace,
 * so a text may be patched once only; a second pass would nest the probe's switches and scale its
 * depth bias twice.
 */
#include "orvix/graphics/metal/msl_patches.h"

#include <array>

#include "orvix/log.h"

namespace orvix::graphics::cvars {

// StripNoContractionOptnoneWrappers does not read this flag, so its caller decides whether it
// runs.
ORVIX_FLAG(bool, metal_spirvcross_strip_nocontract_optnone, true, "Metal",
           "When using the Metal SPIRV-Cross path, strip [[clang::optnone]] from NoContraction float helper wrappers "
           "(spvFAdd/spvFSub/spvFMul and matrix variants). This avoids severe strict-math performance regressions on "
           "some Apple GPUs while keeping NoContraction semantics enabled.");

}  // namespace orvix::graphics::cvars

namespace orvix::graphics::metal {

namespace {

struct Replacement {
  std::string_view from;
  std::string_view to;
};

// Bit 0 of the stencil-back word turns the depth derivatives off, bit 1 keeps the stencil reference
// unreversed (the probe sets them from its constants).
constexpr std::array<Replacement, 3> kProbeSwitches = {{
    {"dfdx(gl_FragCoord.z)", "((vn_uniform_system_constants.edram_stencil_back.y & 1u) ? 0.0 : dfdx(gl_FragCoord.z))"},
    {"dfdy(gl_FragCoord.z)", "((vn_uniform_system_constants.edram_stencil_back.y & 1u) ? 0.0 : dfdy(gl_FragCoord.z))"},
    {"reverse_bits(_117) >> 30u",
     "((vn_uniform_system_constants.edram_stencil_back.y & 2u) ? _117 : (reverse_bits(_117) >> 30u))"},
}};

// Searched without enclosing parentheses; the scaled form brings its own, so the product stays one
// operand wherever the expression stood.
constexpr std::string_view kDepthBiasExpression =
    "gl_FrontFacing ? vn_uniform_system_constants.edram_poly_offset_front_offset : "
    "vn_uniform_system_constants.edram_poly_offset_back_offset";
// Bit 2 scales the bias by the depth's binary exponent, as a float depth buffer would.
constexpr std::string_view kScaledDepthBias =
    "((gl_FrontFacing ? vn_uniform_system_constants.edram_poly_offset_front_offset : "
    "vn_uniform_system_constants.edram_poly_offset_back_offset) * ((vn_uniform_system_constants.edram_stencil_back.y "
    "& 4u) ? exp2(floor(log2(max(gl_FragCoord.z, 0x1p-126f))) + 1.0f) : 1.0f))";

constexpr std::string_view kColorExpBiasAnchor =
    " = vn_var_fragment_data_0 * vn_uniform_system_constants.color_exp_bias.x;";
// 13 words per sample in 7800 hashed records from word 2496000 of the EDRAM buffer; the highest
// word written is 2620796, inside the probe's 10 MiB buffer.
constexpr std::string_view kTraceBlock =
    "\n"
    "        if ((vn_var_fsi_color_written & 1u) != 0u) {\n"
    "          uint trace_key = 1u + ((uint(gl_FragCoord.y) * 1040u + uint(gl_FragCoord.x)) * 2u) + "
    "uint(gl_SampleID);\n"
    "          uint trace_offset = 2496000u + ((trace_key * 2654435761u) % 7800u) * 16u;\n"
    "          vn_edram.edram[trace_offset + 0u] = trace_key;\n"
    "          vn_edram.edram[trace_offset + 1u] = as_type<uint>(vn_var_fragment_data_0.x);\n"
    "          vn_edram.edram[trace_offset + 2u] = as_type<uint>(vn_var_fragment_data_0.y);\n"
    "          vn_edram.edram[trace_offset + 3u] = as_type<uint>(vn_var_fragment_data_0.z);\n"
    "          vn_edram.edram[trace_offset + 4u] = as_type<uint>(vn_var_fragment_data_0.w);\n"
    "          vn_edram.edram[trace_offset + 5u] = as_type<uint>(vn_uniform_system_constants.color_exp_bias.x);\n"
    "          vn_edram.edram[trace_offset + 6u] = vn_uniform_system_constants.edram_rt_blend_factors_ops.x;\n"
    "          vn_edram.edram[trace_offset + 7u] = vn_uniform_system_constants.edram_rt_format_flags.x;\n"
    "          vn_edram.edram[trace_offset + 8u] = as_type<uint>(vn_uniform_system_constants.edram_rt_clamp[0].z);\n"
    "          vn_edram.edram[trace_offset + 9u] = as_type<uint>(vn_uniform_float_constants.float_constants[1].y);\n"
    "          vn_edram.edram[trace_offset + 10u] = as_type<uint>(vn_uniform_float_constants.float_constants[12].w);\n"
    "          vn_edram.edram[trace_offset + 11u] = vn_uniform_system_constants.edram_rt_keep_mask[0].x;\n"
    "          vn_edram.edram[trace_offset + 12u] = as_type<uint>(gl_FragCoord.z);\n"
    "        }\n"
    "      ";

// The trailing space goes with the attribute, so that the signature starts exactly where the
// attribute did.
constexpr std::string_view kOptnone = "[[clang::optnone]] ";
// The opening parenthesis keeps the names apart: "T spvFMul(" does not match spvFMulVectorMatrix.
constexpr std::array<std::string_view, 6> kNoContractionWrapperSignatures = {
    "T spvFAdd(T l, T r)",
    "T spvFSub(T l, T r)",
    "T spvFMul(T l, T r)",
    "vec<T, Cols> spvFMulVectorMatrix(vec<T, Rows> v, matrix<T, Cols, Rows> m)",
    "vec<T, Rows> spvFMulMatrixVector(matrix<T, Cols, Rows> m, vec<T, Cols> v)",
    "matrix<T, RCols, LRows> spvFMulMatrixMatrix(matrix<T, LCols, LRows> l, matrix<T, RCols, RRows> r)",
};

}  // namespace

size_t ReplaceAllInPlace(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return 0;
  size_t match = text.find(from);
  if (match == std::string::npos) return 0;
  // One pass into a new string: replacing in place would move the tail once per match.
  std::string result;
  result.reserve(text.size());
  size_t count = 0;
  size_t done = 0;
  // done marks the end of the old text already copied. Replacing "X" by "XX" in "aXbX" gives
  // "aXXbXX" and a count of 2; the search runs over the old text, so the inserted characters are
  // not seen again.
  for (; match != std::string::npos; match = text.find(from, done)) {
    result.append(text, done, match - done);
    result.append(to);
    done = match + from.size();
    ++count;
  }
  result.append(text, done, std::string::npos);
  text = std::move(result);
  return count;
}

bool ApplyInterlockProbePatches(uint64_t ucode_data_hash, std::string& text) {
  if (ucode_data_hash != kInterlockReplayProbeShaderHash && ucode_data_hash != kInterlockLiveReplayProbeShaderHash) {
    return true;
  }
  for (const Replacement& r : kProbeSwitches) ReplaceAllInPlace(text, r.from, r.to);
  if (ucode_data_hash != kInterlockReplayProbeShaderHash) return true;
  // Depth 0.3 has a log2 of about -1.74, floored to -2, so the factor is exp2(-1) = 0.5; the lower
  // bound inside max keeps log2 finite at depth 0. On failure the switches from the loop above are
  // already in the text.
  if (ReplaceAllInPlace(text, kDepthBiasExpression, kScaledDepthBias) == 0) {
    ORVIX_LOG_ERROR(log::core(), "Metal FSI probe: translated depth bias expression missing");
    return false;
  }
  // A missing anchor is no failure, unlike a missing depth bias. The block goes in once, behind
  // the first match's semicolon. Pixel (3, 2), sample 1 gets the key 1 + (2 * 1040 + 3) * 2 + 1 =
  // 4168; different keys can hash to one record, so word 0 holds the key.
  const size_t anchor = text.find(kColorExpBiasAnchor);
  if (anchor != std::string::npos) text.insert(anchor + kColorExpBiasAnchor.size(), kTraceBlock);
  return true;
}

size_t StripNoContractionOptnoneWrappers(std::string& text) {
  size_t count = 0;
  for (std::string_view signature : kNoContractionWrapperSignatures) {
    // Attribute and signature are searched as one string, so optnone on other functions stays. A
    // wrapper that the text lacks adds 0.
    count += ReplaceAllInPlace(text, std::string(kOptnone) + std::string(signature), signature);
  }
  return count;
}

}  // namespace orvix::graphics::metal
