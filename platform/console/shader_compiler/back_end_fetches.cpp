// The back end's fetches: texture samples and their options, and vertex elements.
#include <cmath>
#include <string_view>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

// Fills options from the operands after the coordinates: in[4] is a mask, and the ids it announces
// follow from in[5] on in the order of its bits. False means a refusal or a value that could not
// be placed in a register, and options may then be half filled.
bool BackEnd::ReadFetchOptions(const SpirvInstruction& in, FetchOptions& options) {
  constexpr int32_t kLodBiasUnits = 16, kLodBiasLow = -64, kLodBiasHigh = 63, kOffsetLow = -8, kOffsetHigh = 7;
  // With no mask, only the implicit-level samples go on, with options left at its defaults; the
  // other fetches need a level or gradients.
  if (in.count <= 4) {
    return in.op == spv::OpImageSampleImplicitLod || in.op == spv::OpImageSampleProjImplicitLod ||
           Refuse(kShaderErrorProgram, "a fetch without its level");
  }
  const uint32_t mask = in[4];
  const uint32_t known = spv::ImageOperandsBiasMask | spv::ImageOperandsLodMask | spv::ImageOperandsGradMask |
                         spv::ImageOperandsConstOffsetMask;
  if ((mask & ~known) != 0) return Refuse(kShaderErrorProgram, "texture fetch offsets that are not constants are not supported yet");
  // next steps over the ids as they are used, so the blocks below must stay in this order: bias or
  // level, the two gradients, then the offset.
  uint32_t next = 5;
  if (mask & (spv::ImageOperandsBiasMask | spv::ImageOperandsLodMask)) {
    options.explicit_lod = (mask & spv::ImageOperandsLodMask) != 0;
    const uint32_t id = in[next++];
    auto literal = literals_.find(id);
    // A literal bias is counted in sixteenths: -0.5 gives -8, which fits the instruction. The 0.5
    // for anything but a scalar literal is no whole number, so it fails the test below and sends
    // the value to a register.
    const float bias = literal != literals_.end() && literal->second.size() == 1 ? literal->second[0] * kLodBiasUnits : 0.5f;
    // The instruction's own bias holds whole sixteenths from -64 to 63, that is -4 to 3.9375. A
    // literal of 0.3 gives 4.8 and goes through a register, as does an explicit level, even a
    // constant one.
    if (!options.explicit_lod && bias == std::floor(bias) && bias >= kLodBiasLow && bias <= kLodBiasHigh) {
      options.lod_bias = int32_t(bias);
    } else {
      const std::optional<Location> value = Value(id);
      if (!value || !(options.lod_register = InTemporary(*value))) return false;
    }
  }
  if (mask & spv::ImageOperandsGradMask) {
    // The declarators run left to right, so h takes the first id and v the second. Both registers
    // are set or the call fails, which lets TextureSample test gradient_h alone.
    const std::optional<Location> h = Value(in[next++]), v = Value(in[next++]);
    if (!h || !v || !(options.gradient_h = InTemporary(*h)) || !(options.gradient_v = InTemporary(*v))) return false;
  }
  if (mask & spv::ImageOperandsConstOffsetMask) {
    auto offsets = int_vectors_.find(in[next]);
    auto scalar = integers_.find(in[next]);
    std::vector<int32_t> values;
    if (offsets != int_vectors_.end()) values = offsets->second;
    if (scalar != integers_.end()) values = {int32_t(scalar->second)};
    if (values.empty() || values.size() > 3) return Refuse(kShaderErrorProgram, "a texel offset not supported yet");
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] < kOffsetLow || values[i] > kOffsetHigh) return Refuse(kShaderErrorProgram, "a texel offset past -8 to 7");
      // Offsets are kept doubled: 3 becomes 6, and the lowest, -8, becomes -16. Axes without a
      // value keep their default.
      options.offsets[i] = values[i] * 2;
    }
  }
  return true;
}

// A projected fetch's coordinates: the first n, times the reciprocal of the one after them (the
// rest are not read).
std::optional<Location> BackEnd::Projected(const Location& coordinates, uint32_t n) {
  if (coordinates.components <= n) {
    Refuse(kShaderErrorProgram, "a projected fetch without its divisor");
    return std::nullopt;
  }
  Location divisor = Broadcast(coordinates, 1);
  // The divisor is one component, picked through the source's swizzle: with n = 2 and a swizzle of
  // xyzw, it reads z.
  divisor.swizzle.fill(coordinates.swizzle[n]);
  const uint32_t reciprocal = ScratchId(), projected = ScratchId();
  if (!PerComponent(AluScalarOpcode::kRcp, reciprocal, 1, divisor)) return std::nullopt;
  pending_release_.push_back(reciprocal);
  Location leading = coordinates;
  leading.components = n;
  // Reads the reciprocal back from values_, so it has to follow the PerComponent call that makes
  // it.
  if (!Binary(AluVectorOpcode::kMul, projected, n, leading, Broadcast(values_[reciprocal], n))) return std::nullopt;
  pending_release_.push_back(projected);
  return values_[projected];
}

// A fetch through the texture's own fetch constant; the coordinates must be in a temporary.
bool BackEnd::TextureSample(const SpirvInstruction& in, uint32_t n) {
  // The value found here is the fetch constant's index; the level and gradient instructions below
  // must name the same one as the fetch itself.
  auto sampler = sampler_values_.find(in[2]);
  if (sampler == sampler_values_.end()) return Refuse(kShaderErrorProgram, "a texture fetch not supported yet");
  if (sampler->second >= kTextureFetchConstants) return Refuse(kShaderErrorLimit, "a sampler past register 31");
  FetchOptions options;
  if (!ReadFetchOptions(in, options)) return false;
  std::optional<Location> coordinates = Value(in[3]);
  const bool volume = volume_fetch_constants_.count(sampler->second) != 0;
  const bool cube = cube_fetch_constants_.count(sampler->second) != 0;
  if (coordinates && (in.op == spv::OpImageSampleProjImplicitLod || in.op == spv::OpImageSampleProjExplicitLod)) {
    if (cube) return Refuse(kShaderErrorProgram, "a projected cube fetch");
    // A projected value has exactly 3 components for a volume and 2 otherwise, so a projected
    // volume fetch passes the component check below.
    coordinates = Projected(*coordinates, volume ? 3 : 2);
  }
  if (!coordinates || !(coordinates = InTemporary(*coordinates))) return false;
  std::string source_swizzle = coordinates->Swizzle().substr(0, 3);
  if ((volume || cube) && coordinates->components < 3) {
    return Refuse(kShaderErrorProgram, "a 3D or cube fetch without three coordinates");
  }
  // Only an offset other than zero is refused; a constant offset of all zeros is the same as none.
  if (cube && options.offsets != std::array<int32_t, 3>{}) return Refuse(kShaderErrorProgram, "a cube fetch with a texel offset");
  if (cube) {
    coordinates = CubeFaceCoordinates(*coordinates);
    if (!coordinates) return false;
    source_swizzle = "yxw";
  }
  if (options.lod_register) {
    // One component repeated three times: a swizzle whose first entry is 1 gives yyy. The register
    // holds either an explicit level or a bias that did not fit the instruction; explicit_lod
    // tells the fetch below which, by turning the computed level off or leaving it on.
    const std::string lod(3, "xyzw"[options.lod_register->swizzle[0]]);
    Emit(gt::TextureFetch({.opcode = ucode::FetchOpcode::kSetTexLOD,
                           .dest = first_temp_,
                           .dest_swizzle = "____",
                           .src = options.lod_register->index,
                           .src_swizzle = lod,
                           .const_index = sampler->second}));
  }
  // Gradients go to the fetch's gradient registers, which the fetch then reads over the computed ones.
  for (const auto& [gradient, opcode] : {std::pair{options.gradient_h, ucode::FetchOpcode::kSetGradientH},
                                         std::pair{options.gradient_v, ucode::FetchOpcode::kSetGradientV}}) {
    if (!gradient) continue;
    const std::string swizzle = gradient->Swizzle().substr(0, 3);
    Emit(gt::TextureFetch({.opcode = opcode, .dest = first_temp_, .dest_swizzle = "____", .src = gradient->index,
                           .src_swizzle = swizzle, .const_index = sampler->second}));
  }
  const std::optional<Location> d = Define(in[1], n);
  if (!d) return false;
  // With gradients explicit_lod stays false, so the level is still computed, but from the gradient
  // registers set above. Those instructions have to come before this one.
  Emit(gt::TextureFetch({.dest = d->index,
                         .src = coordinates->index,
                         .src_swizzle = source_swizzle,
                         .const_index = sampler->second,
                         .dimension = cube     ? graphics::xenos::FetchOpDimension::kCube
                                      : volume ? graphics::xenos::FetchOpDimension::k3DOrStacked
                                               : graphics::xenos::FetchOpDimension::k2D,
                         .use_computed_lod = !options.explicit_lod,
                         .use_register_lod = options.lod_register.has_value(),
                         .use_register_gradients = options.gradient_h.has_value(),
                         .lod_bias = options.lod_bias,
                         .offset_x = options.offsets[0],
                         .offset_y = options.offsets[1],
                         .offset_z = options.offsets[2]}));
  // The result reaches the next instruction only after a wait.
  return true;
}

// A direction's face coordinates as the cube fetch reads them (.yxw): the cube instruction gives
// T, S, 2 * major axis and the face; both coordinates divided by twice the major axis's size and
// moved by 1.5 run from 1 to 2 across the face.
std::optional<Location> BackEnd::CubeFaceCoordinates(const Location& direction) {
  std::string storage;
  const gt::AluSource source = direction.Source(storage);
  auto swizzled = [&](const char* order, std::string& out) {
    out.clear();
    // Composes the order with the source's own swizzle: for a source of yzwx, zzxy becomes wwyz.
    // The order may use only x, y and z, since the letter's distance from x is the index.
    for (const char* c = order; *c != 0; ++c) out += source.swizzle[uint32_t(*c - 'x')];
    gt::AluSource s = source;
    s.swizzle = out;
    return s;
  };
  // Each operand has a string of its own, so that building the second swizzle does not overwrite
  // the first before the instruction is emitted.
  std::string zzxy, yxzz;
  const gt::AluSource a = swizzled("zzxy", zzxy), b = swizzled("yxzz", yxzz);
  const uint32_t id = ScratchId();
  const std::optional<Location> face = Define(id, 4);
  if (!face) return std::nullopt;
  pending_release_.push_back(id);
  Emit(gt::VectorAlu(AluVectorOpcode::kCube, gt::RegDest(face->index, 0b1111), {a, b}));
  // Replaces z alone with 1 / |2 * major axis|, leaving both coordinates and the face in place. It
  // must come after the cube instruction and before the multiply-add, which reads z as its factor.
  Emit(gt::ScalarAlu(AluScalarOpcode::kRcp, gt::RegDest(face->index, 0b0100),
                     gt::AluSource{true, face->index, "z"}.Abs()));
  const std::optional<Location> half = LiteralRegister({1.5f});
  if (!half) return std::nullopt;
  std::string sh;
  // Writes x and y only, so the face in w survives. A coordinate of 0.5 with a doubled major axis
  // of 2 gives 0.5 * 0.5 + 1.5 = 1.75.
  Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(face->index, 0b0011),
                     {gt::AluSource{true, face->index, "xyzw"}, gt::AluSource{true, face->index, "zzzz"},
                      Broadcast(*half, 4).Source(sh)}));
  return face;
}

// The spelling must match a key exactly; any other word gives no value, which VertexInput turns
// into a refusal.
std::optional<uint8_t> BackEnd::DeclarationUsage(const std::string& word) {
  static const std::map<std::string, uint8_t> kUsages = {
      {"POSITION", kUsagePosition}, {"NORMAL", kUsageNormal},         {"TEXCOORD", kUsageTexcoord},
      {"TANGENT", kUsageTangent},   {"BINORMAL", kUsageBinormal},     {"COLOR", kUsageColor},
      {"BLENDWEIGHT", kUsageBlendWeight}, {"BLENDINDICES", kUsageBlendIndices},
      {"SV_POSITION", kUsagePosition}};  // the position input, by its newer name
  auto it = kUsages.find(word);
  if (it == kUsages.end()) return std::nullopt;
  return it->second;
}

// A vertex element into a register, through a fetch the library points at the bound declaration.
bool BackEnd::VertexInput(uint32_t id, const Interface& io) {
  const auto [word, index] = SplitSemantic(io.semantic);
  const std::optional<uint8_t> usage = DeclarationUsage(word);
  if (!usage || index >= kSemanticIndexBound) return Refuse(kShaderErrorProgram, "a vertex input without a declaration usage: " + io.semantic);
  if (inputs_.size() == kGpuShaderMaxInputs) return Refuse(kShaderErrorLimit, "more than 32 vertex inputs");
  const std::optional<Location> d = Define(id, io.components);
  if (!d) return false;
  static constexpr graphics::xenos::VertexFormat kFormats[] = {
      graphics::xenos::VertexFormat::k_32_FLOAT, graphics::xenos::VertexFormat::k_32_32_FLOAT,
      graphics::xenos::VertexFormat::k_32_32_32_FLOAT, graphics::xenos::VertexFormat::k_32_32_32_32_FLOAT};
  // Taken before the input is added, so the first input gets 0, the second 4 and the fourth 12,
  // whatever their sizes.
  const uint32_t offset = uint32_t(inputs_.size()) * 4;
  // Records the slot count just before the fetch is emitted, which is the fetch's own position,
  // with the usage and index it stands for. Nothing may be emitted between this line and the
  // fetch.
  inputs_.push_back({uint32_t(slots_.size()), *usage, uint8_t(index)});
  // The component count, 1 to 4, picks both the format and the swizzle: 3 gives k_32_32_32_FLOAT
  // and xyz. The flat fetch number is split into a constant and a fetch within it by quotient and
  // remainder.
  Emit(gt::VertexFetch({.dest = d->index,
                        .dest_swizzle = std::string_view("xyzw").substr(0, io.components),
                        .src = kVertexIndexRegister,
                        .const_index = kLastVertexFetch / kFetchesPerConstant,
                        .const_select = kLastVertexFetch % kFetchesPerConstant,
                        .format = kFormats[io.components - 1],
                        .offset = int32_t(offset)}));
  return true;
}

}  // namespace orvix::console::back_end
