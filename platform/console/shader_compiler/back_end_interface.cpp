// The back end's interface: the pixel stage's inputs (interpolators, position and face) and the
// stores to the exports.
#include <cctype>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

std::pair<std::string, uint32_t> SplitSemantic(std::string semantic) {
  for (char& c : semantic) c = char(std::toupper(static_cast<unsigned char>(c)));
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
  uint32_t index = 0;
  for (size_t i = digits; i < semantic.size() && index < 1000; ++i) index = index * 10 + uint32_t(semantic[i] - '0');
  return {semantic.substr(0, digits), index};
}

// TEXCOORDn is interpolator n, COLORn interpolator 8 + n: both stages place them alike.
std::optional<uint32_t> BackEnd::Interpolator(const std::string& semantic) {
  const auto [word, index] = SplitSemantic(semantic);
  if (word == "TEXCOORD" && index < kInterpolatorCount / 2) return index;
  if (word == "COLOR" && index < kInterpolatorCount / 2) return kInterpolatorCount / 2 + index;
  Refuse(kShaderErrorProgram, "an interpolated value without a TEXCOORD or COLOR semantic: " + semantic);
  return std::nullopt;
}

BackEnd::Parameter BackEnd::PixelParameterOf(const Interface& io) {
  const std::string word = SplitSemantic(io.semantic).first;
  if (io.builtin == spv::BuiltInFrontFacing) return Parameter::kFrontFacing;
  if (io.builtin == spv::BuiltInFragCoord) return Parameter::kCentre;
  if (io.builtin) return Parameter::kNone;
  if (word == "VPOS") return Parameter::kPosition;
  if (word == "VFACE") return Parameter::kFace;
  return Parameter::kNone;
}

bool BackEnd::ParameterInput(uint32_t id, const Interface& io) {
  const Location parameters{true, *parameter_register_, {0, 1, 2, 3}, 4};
  std::string sp;
  const gt::AluSource p = parameters.Source(sp);
  if (PixelParameterOf(io) == Parameter::kCentre) {
    // SV_Position: the pixel's centre; the GPU gives no depth or w with it.
    if (!ReadsOnlyTwoComponents(id)) {
      return Refuse(kShaderErrorProgram, "SV_Position's z or w in a pixel program (the GPU gives the pixel's x and y only)");
    }
    const std::optional<Location> half = LiteralRegister({0.5f});
    const std::optional<Location> d = half ? Define(id, 4) : std::nullopt;
    if (!d) return false;
    std::string sh;
    Emit(gt::VectorAlu(AluVectorOpcode::kAdd, gt::RegDest(d->index, 0b0011), {p.Abs(), Broadcast(*half, 4).Source(sh)}));
    return true;
  }
  if (PixelParameterOf(io) == Parameter::kPosition) {
    // Both without their signs (the row has one for points only).
    if (io.components > 2) return Refuse(kShaderErrorProgram, "a VPOS of more than two components");
    const std::optional<Location> d = Define(id, io.components);
    if (!d) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << io.components) - 1), {p.Abs(), p.Abs()}));
    return true;
  }
  // The column's sign, also of a zero: 1 / x keeps it in its infinities.
  if (io.components != 1) return Refuse(kShaderErrorProgram, "a VFACE of more than one component");
  const std::optional<Location> zero = LiteralRegister({0.0f});
  if (!zero) return false;
  const uint32_t reciprocal = ScratchId();
  const std::optional<Location> r = Define(reciprocal, 1);
  if (!r) return false;
  pending_release_.push_back(reciprocal);
  Emit(gt::ScalarAlu(AluScalarOpcode::kRcp, gt::RegDest(r->index, 1), {true, *parameter_register_, "x"}));
  std::string sr, sz;
  const gt::AluSource rs = Broadcast(*r, 1).Source(sr), zs = Broadcast(*zero, 1).Source(sz);
  if (PixelParameterOf(io) == Parameter::kFrontFacing) {
    const std::optional<Location> d = Define(id, 1);
    if (!d) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kSge, gt::RegDest(d->index, 1), {rs, zs}));
    return true;
  }
  // VFACE: 1.0 for a front face, -1.0 for a back one.
  const std::optional<Location> two = LiteralRegister({2.0f}), minus_one = LiteralRegister({-1.0f});
  if (!two || !minus_one) return false;
  const uint32_t front = ScratchId();
  const std::optional<Location> f = Define(front, 1);
  if (!f) return false;
  pending_release_.push_back(front);
  Emit(gt::VectorAlu(AluVectorOpcode::kSge, gt::RegDest(f->index, 1), {rs, zs}));
  const std::optional<Location> d = Define(id, 1);
  if (!d) return false;
  std::string sf, st, sm;
  Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, 1),
                     {Broadcast(*f, 1).Source(sf), Broadcast(*two, 1).Source(st), Broadcast(*minus_one, 1).Source(sm)}));
  return true;
}

// Whether the module reads only x and y of a value: extracts of them and shuffles choosing them.
bool BackEnd::ReadsOnlyTwoComponents(uint32_t id) const {
  for (const SpirvInstruction& in : body_) {
    if (in.op == spv::OpLoad && in[1] == id) continue;  // its definition
    bool reads = false;
    for (uint32_t i = 0; i < in.count; ++i) reads = reads || in[i] == id;
    if (!reads) continue;
    if (in.op == spv::OpCompositeExtract && in.count == 4 && in[2] == id && in[3] < 2) continue;
    // A shuffle of the value with itself or with another after it (whose components start at 4).
    if (in.op != spv::OpVectorShuffle || in[2] != id) return false;
    for (uint32_t i = 4; i < in.count; ++i) {
      const uint32_t c = in[i];
      const bool from_second = c >= 4 && c != kUndefinedShuffleComponent;
      if ((c < 4 && c >= 2) || (from_second && in[3] == id && c - 4 >= 2)) return false;
    }
  }
  return true;
}

bool BackEnd::PixelInput(uint32_t id, const Interface& io) {
  const std::optional<uint32_t> interpolator = Interpolator(io.semantic);
  if (!interpolator) return false;
  Bind(id, Location{true, *interpolator, {0, 1, 2, 3}, io.components});
  return true;
}

bool BackEnd::Store(const SpirvInstruction& in) {
  if (local_arrays_.count(in[0]) || local_pointers_.count(in[0])) return LocalStore(in);
  auto io = interface_.find(in[0]);
  if (io == interface_.end() || io->second.storage != spv::StorageClassOutput) {
    return Refuse(kShaderErrorProgram, "a store of a kind not supported yet");
  }
  const std::optional<Location> value = Value(in[1]);
  if (!value) return false;
  const auto [word, index] = SplitSemantic(io->second.semantic);
  const bool position = (io->second.builtin && *io->second.builtin == spv::BuiltInPosition) ||
                        word == "POSITION" || word == "SV_POSITION";
  const bool depth = (io->second.builtin && *io->second.builtin == spv::BuiltInFragDepth) || word == "DEPTH" ||
                     word == "SV_DEPTH";
  uint32_t export_register = 0;
  const bool point_size = (io->second.builtin && *io->second.builtin == spv::BuiltInPointSize) || word == "PSIZE";
  if (type_ == kGpuShaderTypeVertex) {
    if (position) {
      export_register = uint32_t(ucode::ExportRegister::kVSPosition);
    } else if (word == "FOG") {
      // The GPU has no fog of its own and no pixel program reads a FOG input: it goes nowhere.
      return true;
    } else if (point_size) {
      // x of the point-size export: its other components are the edge flag and the vertex kill.
      if (value->components != 1) return Refuse(kShaderErrorProgram, "a point size that is not one float");
      export_register = uint32_t(ucode::ExportRegister::kVSPointSizeEdgeFlagKillVertex);
    } else {
      const std::optional<uint32_t> interpolator = Interpolator(io->second.semantic);
      if (!interpolator) return false;
      export_register = *interpolator;
    }
  } else if (depth) {
    export_register = uint32_t(ucode::ExportRegister::kPSDepth);
  } else if ((word == "COLOR" || word == "SV_TARGET") && index < kColorOutputCount) {
    export_register = index;
  } else {
    return Refuse(kShaderErrorProgram, "a pixel output that is not a colour or depth: " + io->second.semantic);
  }
  std::string s;
  const gt::AluSource source = value->Source(s);
  Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::Export(export_register, (1u << value->components) - 1),
                     {source, source}));
  return true;
}

}  // namespace orvix::console::back_end
