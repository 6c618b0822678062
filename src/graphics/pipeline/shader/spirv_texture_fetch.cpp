// Texture fetch instructions: host sampling plus the arithmetic the host sampler lacks (texel
// offsets, unnormalized coordinates, stacked 3D textures with their own filter between layers, the
// guest's cube coordinates, per-component signedness and gamma, swizzles, resolution-scaled
// textures and the fetch constant's exponent bias). Only the result components that are used and
// can be non-zero are computed.
#include <array>
#include <bit>
#include <memory>
#include <utility>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"

namespace orvix::graphics {

namespace {

using ucode::FetchOpcode;
using xenos::FetchOpDimension;
using xenos::TextureFilter;

using FetchConstant = xenos::vn_gpu_texture_fetch_t;
using FetchSizeWord = decltype(FetchConstant::dword_2);
using FetchWord3 = decltype(FetchConstant::dword_3);
using FetchWord4 = decltype(FetchConstant::dword_4);
using FetchWord5 = decltype(FetchConstant::dword_5);

// A fetch-constant field as the generated code extracts it.
struct WordField {
  // Index of the 32-bit word within one fetch constant.
  uint32_t dword;
  // Lowest bit of the field, counted from the least significant bit of that word.
  uint32_t offset;
  uint32_t count;
};
// Takes the bit position and width from the field's own type, so the layout is not repeated here.
// The word index cannot be derived that way: it must be the word that really holds the field, as
// nothing checks it.
template <typename Field>
constexpr WordField MakeWordField(uint32_t dword) {
  return {dword, Field::kStartBit, Field::kBitCount};
}
// The size fields hold the size minus one; the code that loads them adds the one back.
constexpr WordField kWidth1D = MakeWordField<decltype(FetchSizeWord::width_1d)>(2);
constexpr WordField kWidth2D = MakeWordField<decltype(FetchSizeWord::width_2d)>(2);
constexpr WordField kHeight2D = MakeWordField<decltype(FetchSizeWord::height_2d)>(2);
constexpr WordField kDepthStacked = MakeWordField<decltype(FetchSizeWord::depth_stacked)>(2);
// Width, height and depth share word 2 in every layout, but a real 3D texture divides its bits
// differently from a 2D or stacked one. The right set is known only once the texture's dimension
// is.
constexpr WordField kWidth3D = MakeWordField<decltype(FetchSizeWord::width_3d)>(2);
constexpr WordField kHeight3D = MakeWordField<decltype(FetchSizeWord::height_3d)>(2);
constexpr WordField kDepth3D = MakeWordField<decltype(FetchSizeWord::depth_3d)>(2);
// Read with sign extension, like the LOD bias: both can be negative.
constexpr WordField kExpAdjust = MakeWordField<decltype(FetchWord3::exp_adjust)>(3);
constexpr WordField kVolMagFilter = MakeWordField<decltype(FetchWord4::vol_mag_filter)>(4);
constexpr WordField kVolMinFilter = MakeWordField<decltype(FetchWord4::vol_min_filter)>(4);
constexpr WordField kLodBias = MakeWordField<decltype(FetchWord4::lod_bias)>(4);
// Tells a real 3D texture from a stacked one at run time, as the fetch instruction has a single
// dimension for both.
constexpr WordField kDimension = MakeWordField<decltype(FetchWord5::dimension)>(5);
// Distance in words between consecutive fetch constants in the uniform buffer.
constexpr uint32_t kFetchConstantDwords = sizeof(FetchConstant) / sizeof(uint32_t);
constexpr uint32_t kDimension3D = uint32_t(xenos::DataDimension::k3D);

// Added to every offset that is used: the guest's sampling point lies this far past the host's.
constexpr float kOffsetBias = 1.5f / 1024.0f;
// 1.5 * 2^-10 is exact in a float: exponent field 117 and a fraction of one half give this
// pattern, so the constant carries no rounding of its own.
static_assert(std::bit_cast<uint32_t>(kOffsetBias) == 0x3AC00000);
// The fetch constant's LOD bias is in 1/32.
constexpr float kLodBiasUnit = 1.0f / 32.0f;

// Signedness codes of "texture_swizzled_signs".
constexpr uint32_t kSignSigned = 1;
// The sampled value v becomes 2v - 1.
constexpr uint32_t kSignUnsignedBiased = 2;
constexpr uint32_t kSignGamma = 3;
// Four two-bit codes of 1 side by side: 0b01010101.
constexpr uint32_t kSwizzledSignsAllSigned = 0x55;

// Components of the coordinates each guest dimension reads.
uint32_t DimensionAxes(FetchOpDimension dimension) {
  // Bit 0 stands for x, bit 1 for y and bit 2 for z. The default covers 3D, stacked and cube
  // fetches.
  switch (dimension) {
    case FetchOpDimension::k1D: return 0b001;
    case FetchOpDimension::k2D: return 0b011;
    default: return 0b111;
  }
}

}  // namespace

// The buffer is addressed as an array of four-word vectors, so the flat word index is split into a
// vector and a lane: word 27 is vector 6, component 3. The load yields the raw unsigned word.
spv::Id SpirvShaderTranslator::LoadFetchConstantWord(uint32_t fetch_constant, uint32_t dword) {
  SpirvBuilder& b = builder();
  uint32_t index = kFetchConstantDwords * fetch_constant + dword;
  return b.createLoad(CreateAccessChain(spv::StorageClassUniform, uniform_fetch_constants_,
                                        {const_int_0_, b.makeIntConstant(int(index >> 2)),
                                         b.makeIntConstant(int(index & 3))},
                                        type_uint_),
                      spv::NoPrecision);
}

// The result's type follows is_signed: an int id when true, a uint id otherwise. Callers must pick
// the matching conversion to float. A four-bit field holding 0b1111 reads as -1 signed and as 15
// unsigned.
spv::Id SpirvShaderTranslator::LoadFetchConstantField(uint32_t fetch_constant, uint32_t dword, uint32_t offset,
                                                      uint32_t count, bool is_signed) {
  SpirvBuilder& b = builder();
  spv::Id word = LoadFetchConstantWord(fetch_constant, dword);
  if (!is_signed) {
    return b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word, b.makeUintConstant(offset),
                         b.makeUintConstant(count));
  }
  // The word is reinterpreted as int first, because the extraction's base operand must have the
  // same type as its result.
  return b.createTriOp(spv::OpBitFieldSExtract, type_int_, b.createUnaryOp(spv::OpBitcast, type_int_, word),
                       b.makeUintConstant(offset), b.makeUintConstant(count));
}

// Reaches one lane of a block member that is an array of uint4: member picks the array, vector its
// element and component the lane.
spv::Id SpirvShaderTranslator::LoadSystemConstantUint4Component(uint32_t member, uint32_t vector,
                                                                uint32_t component) {
  SpirvBuilder& b = builder();
  return b.createLoad(CreateAccessChain(spv::StorageClassUniform, uniform_system_constants_,
                                        {b.makeIntConstant(int(member)), b.makeIntConstant(int(vector)),
                                         b.makeIntConstant(int(component))},
                                        type_uint_),
                      spv::NoPrecision);
}

// Each pair is a value and the block control comes from. The pairs must cover every predecessor of
// the current block, and the call must come before any other kind of instruction in that block,
// since SPIR-V requires phis first. Callers therefore use it right after closing a switch.
spv::Id SpirvShaderTranslator::CreatePhi(spv::Id type, const std::vector<std::pair<spv::Id, spv::Id>>& sources) {
  SpirvBuilder& b = builder();
  auto phi = std::make_unique<spv::Instruction>(b.getUniqueId(), type, spv::OpPhi);
  for (const auto& [value, block] : sources) {
    phi->addIdOperand(value);
    phi->addIdOperand(block);
  }
  // The id has to be read before the instruction is moved into the block. The same holds for
  // SampleImage.
  spv::Id result = phi->getResultId();
  b.getBuildPoint()->addInstruction(std::move(phi));
  return result;
}

// Expects image_operands to be exactly Lod, Grad or none. With none, a bias is attached if
// parameters.bias is set. The image and sampler must already be combined into sampled_image.
spv::Id SpirvShaderTranslator::SampleImage(spv::Id sampled_image, const spv::Builder::TextureParameters& parameters,
                                           spv::ImageOperandsMask image_operands) {
  SpirvBuilder& b = builder();
  // SPIR-V allows Lod and Grad operands on the explicit form only for these samples, and that form
  // requires one of them; Bias belongs to the implicit form.
  bool explicit_lod = image_operands != spv::ImageOperandsMaskNone;
  auto sample = std::make_unique<spv::Instruction>(
      b.getUniqueId(), type_float4_, explicit_lod ? spv::OpImageSampleExplicitLod : spv::OpImageSampleImplicitLod);
  sample->addIdOperand(sampled_image);
  sample->addIdOperand(parameters.coords);
  if (image_operands == spv::ImageOperandsLodMask) {
    sample->addImmediateOperand(spv::ImageOperandsLodMask);
    sample->addIdOperand(parameters.lod);
  } else if (image_operands == spv::ImageOperandsGradMask) {
    sample->addImmediateOperand(spv::ImageOperandsGradMask);
    sample->addIdOperand(parameters.gradX);
    sample->addIdOperand(parameters.gradY);
  } else if (parameters.bias != spv::NoResult) {
    // Reached without an explicit operand. The parameters start out zeroed, so a bias nobody set
    // compares equal to NoResult and adds nothing.
    sample->addImmediateOperand(spv::ImageOperandsBiasMask);
    sample->addIdOperand(parameters.bias);
  }
  spv::Id result = sample->getResultId();
  b.getBuildPoint()->addInstruction(std::move(sample));
  return result;
}

// Depends on the shader's modification key, so it is fixed for one translation. When false,
// callers leave the signed textures at NoResult, and that value is what the sampling helpers test.
bool SpirvShaderTranslator::TextureFetchesMaySampleSigned() const {
  const Modification key = GetSpirvShaderModification();
  return !(is_pixel_shader() ? key.pixel.textures_unsigned_only : key.vertex.textures_unsigned_only);
}

// Uses parameters.coords as set by the caller and overwrites parameters.sampler. Without a signed
// texture it emits one query and ignores all_signed; otherwise it branches at run time and queries
// one of the two views. For 2D array views the coordinates must leave out the layer.
spv::Id SpirvShaderTranslator::QueryTextureLod(spv::Builder::TextureParameters& parameters, spv::Id texture_unsigned,
                                               spv::Id texture_signed, spv::Id sampler, spv::Id all_signed) {
  SpirvBuilder& b = builder();
  b.addCapability(spv::CapabilityImageQuery);
  auto query = [&](spv::Id texture) {
    // SPIR-V requires a combined sampled image to be used in the block that creates it. Combining
    // inside the lambda keeps it in whichever branch does the query; hoisting it above the branch
    // would make the module invalid.
    parameters.sampler = b.createBinOp(spv::OpSampledImage, b.makeSampledImageType(b.getTypeId(texture)), texture,
                                       sampler);
    spv::Id lod = b.createBinOp(spv::OpImageQueryLod, type_float2_, parameters.sampler, parameters.coords);
    // Component 1: relative to the base level, before clamping to the texture's levels.
    return b.createCompositeExtract(lod, type_float_, 1);
  };
  if (texture_signed == spv::NoResult) return query(texture_unsigned);
  SpirvBuilder::IfBuilder signed_if(all_signed, spv::SelectionControlDontFlattenMask, b);
  spv::Id lod_signed = query(texture_signed);
  signed_if.makeBeginElse();
  spv::Id lod_unsigned = query(texture_unsigned);
  signed_if.makeEndIf();
  return signed_if.createMergePhi(lod_signed, lod_unsigned);
}

// Samples the unsigned and signed views of one texture, each only if some component wants it, and
// optionally blends each result with an earlier sample. parameters.sampler is overwritten. With no
// signed texture the wants are ignored, and out_signed is NoResult.
void SpirvShaderTranslator::SampleTexture(spv::Builder::TextureParameters& parameters,
                                          spv::ImageOperandsMask image_operands, spv::Id texture_unsigned,
                                          spv::Id texture_signed, spv::Id sampler, spv::Id want_unsigned,
                                          spv::Id want_signed, spv::Id& out_unsigned, spv::Id& out_signed,
                                          spv::Id blend_factor, spv::Id blend_base_unsigned,
                                          spv::Id blend_base_signed) {
  SpirvBuilder& b = builder();
  auto sample = [&](spv::Id texture, spv::Id blend_base) {
    // Combined anew for each sample, so that it lies in the same block as the sampling instruction
    // even inside a branch.
    parameters.sampler = b.createBinOp(spv::OpSampledImage, b.makeSampledImageType(b.getTypeId(texture)), texture,
                                       sampler);
    spv::Id result = SampleImage(parameters.sampler, parameters, image_operands);
    if (blend_factor != spv::NoResult && blend_base != spv::NoResult) {
      // Blends as base + (sample - base) * factor: base 0.2, sample 0.6 and factor 0.25 give 0.3.
      // The operations are marked against contraction, so the driver may not fuse them and change
      // the rounding.
      spv::Id difference = b.createNoContractionBinOp(spv::OpFSub, type_float4_, result, blend_base);
      result = b.createNoContractionBinOp(
          spv::OpFAdd, type_float4_, blend_base,
          b.createNoContractionBinOp(spv::OpVectorTimesScalar, type_float4_, difference, blend_factor));
    }
    return result;
  };
  if (texture_signed == spv::NoResult) {
    out_unsigned = sample(texture_unsigned, blend_base_unsigned);
    out_signed = spv::NoResult;
    return;
  }
  auto sample_if_wanted = [&](spv::Id texture, spv::Id want, spv::Id blend_base) {
    // The blend is inside the branch as well. A view that is not wanted costs neither, and its
    // result is a zero vector that later code does not select.
    SpirvBuilder::IfBuilder want_if(want, spv::SelectionControlDontFlattenMask, b);
    spv::Id result = sample(texture, blend_base);
    want_if.makeEndIf();
    return want_if.createMergePhi(result, const_float_vectors_0_[3]);
  };
  // Both samples can run in one fetch: if x is signed and y is not, each view supplies one of
  // them.
  out_unsigned = sample_if_wanted(texture_unsigned, want_unsigned, blend_base_unsigned);
  out_signed = sample_if_wanted(texture_signed, want_signed, blend_base_signed);
}

// Packs just the components that the result reads, in ascending order. With used = 0b1010 the
// stored value is a two-component vector of components[1] and components[3], so StoreResult
// receives no gaps.
void SpirvShaderTranslator::StoreTextureFetchResult(const ParsedTextureFetchInstruction& instr,
                                                    const std::array<spv::Id, 4>& components) {
  SpirvBuilder& b = builder();
  uint32_t used = instr.result.GetWrittenSourceComponents();
  // With no component read from the fetch, the constant lanes of the result are still written.
  spv::Id value = spv::NoResult;
  // A single component is passed as a scalar, since SPIR-V has no one-component vectors.
  if (std::popcount(used) == 1) {
    value = components[uint32_t(std::countr_zero(used))];
  } else if (used) {
    std::vector<spv::Id> parts;
    for (uint32_t i = 0; i < 4; ++i) {
      if ((used >> i) & 1) parts.push_back(components[i]);
    }
    value = b.createCompositeConstruct(type_float_vectors_[parts.size() - 1], parts);
  }
  StoreResult(instr.result, value, false);
}

// Works in stages that leave early for the simpler opcodes: register writes, gradients and weights
// finish before any sampling, the LOD query once coordinates are normalized. Only tfetch goes on
// to signedness, LOD, sampling, swizzle, sign conversion and exponent bias. The predicate is
// applied first, so everything emitted afterwards falls under it.
void SpirvShaderTranslator::ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instr) {
  UpdateInstructionPredication(instr.is_predicated, instr.predicate_condition);
  EnsureBuildPointAvailable();
  SpirvBuilder& b = builder();
  const ParsedTextureFetchInstruction::Attributes& attributes = instr.attributes;
  const InstructionOperand& source = instr.operands[0];

  // An opcode the parser does not know decodes to nothing, not even a result.
  if (!instr.is_decoded()) {
    EmitTranslationError("Unknown texture fetch operation", true);
    return;
  }

  // The per-invocation fetch registers.
  switch (instr.opcode) {
    // Emits a store and no result. The value stays in the variable for later fetches that ask for
    // the register LOD.
    case FetchOpcode::kSetTexLOD:
      b.createStore(GetOperandComponents(LoadOperandStorage(source), source, 0b0001), var_main_.tfetch_lod);
      return;
    case FetchOpcode::kSetGradientH:
    case FetchOpcode::kSetGradientV:
      // All three components are kept whatever the texture's dimension, because the fetch that
      // will use the gradients is not known yet. SampleGradients drops the surplus.
      b.createStore(GetOperandComponents(LoadOperandStorage(source), source, 0b0111),
                    instr.opcode == FetchOpcode::kSetGradientH ? var_main_.tfetch_gradients_h
                                                               : var_main_.tfetch_gradients_v);
      return;
    default:
      break;
  }

  std::array<spv::Id, 4> result;
  // Zero is the answer for components that are not computed, so each early exit below can store
  // the array as it stands.
  result.fill(const_float_0_);
  // Mask of the components worth computing; most loops below skip the axes or lanes it lacks.
  uint32_t needed = instr.GetNonZeroResultComponents();
  switch (instr.opcode) {
    case FetchOpcode::kTextureFetch:
    case FetchOpcode::kGetCompTexLOD:
    case FetchOpcode::kGetGradients:
      break;
    case FetchOpcode::kGetWeights:
      // The weight between mip levels is always 0.
      needed &= 0b0111;
      break;
    case FetchOpcode::kGetBCF:
      EmitTranslationError("getBCF is unimplemented", false);
      StoreTextureFetchResult(instr, result);
      return;
    default:
      EmitTranslationError("Unknown texture fetch operation", true);
      StoreTextureFetchResult(instr, result);
      return;
  }
  // Leaving here creates no texture or sampler binding, yet the constant lanes of the destination
  // still get written.
  if (!needed) {
    StoreTextureFetchResult(instr, result);
    return;
  }

  if (instr.opcode == FetchOpcode::kGetGradients) {
    // Derivatives exist only in pixel shaders: elsewhere the gradients are zero.
    if (is_pixel_shader()) {
      spv::Id storage = LoadOperandStorage(source);
      b.addCapability(spv::CapabilityDerivativeControl);
      // Results 0 and 1 are the horizontal and vertical derivatives of x, results 2 and 3 those of
      // y. With needed = 0b1000, axis 0 is skipped, and axis 1 computes only result[3], the
      // vertical derivative of y.
      for (uint32_t axis = 0; axis < 2; ++axis) {
        uint32_t axis_results = needed & (0b0011u << (2 * axis));
        if (!axis_results) continue;
        spv::Id coordinate = GetOperandComponents(storage, source, 1u << axis);
        if (axis_results & (0b01u << (2 * axis))) {
          result[2 * axis] = b.createUnaryOp(spv::OpDPdxCoarse, type_float_, coordinate);
        }
        if (axis_results & (0b10u << (2 * axis))) {
          result[2 * axis + 1] = b.createUnaryOp(spv::OpDPdyCoarse, type_float_, coordinate);
        }
      }
    }
    StoreTextureFetchResult(instr, result);
    return;
  }

  // Implicit derivatives need a pixel shader. In other stages a computed LOD survives only when
  // the gradients come from registers; otherwise the fetch uses an explicit LOD.
  const bool computed_lod = attributes.use_computed_lod && (is_pixel_shader() || attributes.use_register_gradients);
  // The query relies on implicit derivatives of the coordinates, so it cannot honour an explicit
  // LOD or register gradients. Zeros are stored in that case.
  if (instr.opcode == FetchOpcode::kGetCompTexLOD && (!computed_lod || attributes.use_register_gradients)) {
    EmitTranslationError("getCompTexLOD used with explicit LOD or gradients - contradicts MSDN", false);
    StoreTextureFetchResult(instr, result);
    return;
  }

  // The second operand's index names the fetch constant; the first operand holds the coordinates.
  const uint32_t fetch_constant = instr.operands[1].storage_index;
  const FetchOpDimension dimension = instr.dimension;
  const bool is_3d_or_stacked = dimension == FetchOpDimension::k3DOrStacked;
  const bool is_cube = dimension == FetchOpDimension::kCube;
  const bool is_weights = instr.opcode == FetchOpcode::kGetWeights;
  const bool unnormalized = attributes.unnormalized_coordinates;

  // Bindings; weights read no texture.
  spv::Id sampler = spv::NoResult;
  spv::Id texture_2d_unsigned = spv::NoResult, texture_2d_signed = spv::NoResult;
  spv::Id texture_3d_unsigned = spv::NoResult, texture_3d_signed = spv::NoResult;
  if (!is_weights) {
    // The LOD query takes a linear mip filter whatever the instruction says, so it may use a
    // different sampler from a tfetch of the same constant.
    TextureFilter mip_filter =
        instr.opcode == FetchOpcode::kGetCompTexLOD ? TextureFilter::kLinear : attributes.mip_filter;
    // Anisotropy is part of the key only with a computed LOD. Explicit-LOD fetches that differ in
    // nothing but their anisotropy thus share one sampler.
    size_t sampler_index =
        FindOrAddSamplerBinding(fetch_constant, attributes.mag_filter, attributes.min_filter, mip_filter,
                                computed_lod ? attributes.aniso_filter : xenos::AnisoFilter::kDisabled);
    // Every variant declares the signed views too: a shader's bindings are those of its first translation.
    const bool signed_views = TextureFetchesMaySampleSigned();
    // The instruction cannot tell real 3D from stacked, so both kinds of view are bound: a 2D
    // array for stacked layers here and a 3D view below. The generated code picks one at run time.
    FetchOpDimension view = is_3d_or_stacked ? FetchOpDimension::k2D : dimension;
    size_t unsigned_2d = FindOrAddTextureBinding(fetch_constant, view, false);
    size_t signed_2d = FindOrAddTextureBinding(fetch_constant, view, true);
    sampler = b.createLoad(sampler_bindings_[sampler_index].variable, spv::NoPrecision);
    texture_2d_unsigned = b.createLoad(texture_bindings_[unsigned_2d].variable, spv::NoPrecision);
    // Left at NoResult when signed views are excluded, which switches off every signed path
    // further down, even though the variable is declared.
    if (signed_views) texture_2d_signed = b.createLoad(texture_bindings_[signed_2d].variable, spv::NoPrecision);
    if (is_3d_or_stacked) {
      size_t unsigned_3d = FindOrAddTextureBinding(fetch_constant, FetchOpDimension::k3DOrStacked, false);
      size_t signed_3d = FindOrAddTextureBinding(fetch_constant, FetchOpDimension::k3DOrStacked, true);
      texture_3d_unsigned = b.createLoad(texture_bindings_[unsigned_3d].variable, spv::NoPrecision);
      if (signed_views) texture_3d_signed = b.createLoad(texture_bindings_[signed_3d].variable, spv::NoPrecision);
    }
  }

  // Offsets in texels.
  std::array<float, 3> offsets = {};
  // The LOD query ignores offsets: they stay 0 and add neither arithmetic nor size loads.
  if (instr.opcode != FetchOpcode::kGetCompTexLOD) {
    const float guest_offsets[3] = {attributes.offset_x, attributes.offset_y, attributes.offset_z};
    uint32_t offset_axes = is_cube ? 0b011 : DimensionAxes(dimension);
    for (uint32_t axis = 0; axis < 3; ++axis) {
      if (!((offset_axes >> axis) & 1)) continue;
      // The bias applies even to a guest offset of 0, which becomes 0.00146484375. Most fetches
      // therefore have a non-zero offset and need the texture's size.
      offsets[axis] = guest_offsets[axis] + kOffsetBias;
      // Weights are measured between texel centres, half a texel from the edges. A texel position
      // of 3.75 becomes about 3.2515, so its weight is about 0.2515.
      if (is_weights) offsets[axis] -= 0.5f;
    }
    // The cube's face offset is an offset of the face index.
    if (is_cube && !is_weights) offsets[2] = attributes.offset_z;
  }

  // Sizes that the offsets, unnormalized coordinates or weights need.
  uint32_t size_needed = 0;
  if (is_weights) {
    // Unnormalized coordinates are already in texels, so weights need no size then. A cube's face
    // index has none in any case.
    size_needed = unnormalized ? 0 : needed & (is_cube ? 0b011u : DimensionAxes(dimension));
  } else {
    uint32_t plane = dimension == FetchOpDimension::k1D ? 0b001 : 0b011;
    for (uint32_t axis = 0; axis < 2; ++axis) {
      if (((plane >> axis) & 1) && (unnormalized || offsets[axis] != 0.0f)) size_needed |= 1u << axis;
    }
    // One side of the later 3D branch needs the depth in either case: normalized coordinates are
    // multiplied by it for stacked textures, unnormalized ones divided by it for real 3D.
    if (is_3d_or_stacked) size_needed |= 0b100;
  }
  spv::Id is_3d = spv::NoResult;
  // For weights the dimension matters only for choosing the size fields, so the test is left out
  // when no size is loaded.
  if (is_3d_or_stacked && (size_needed || !is_weights)) {
    is_3d = b.createBinOp(spv::OpIEqual, type_bool_,
                          LoadFetchConstantField(fetch_constant, kDimension.dword, kDimension.offset, kDimension.count),
                          b.makeUintConstant(kDimension3D));
  }
  std::array<spv::Id, 3> sizes = {spv::NoResult, spv::NoResult, spv::NoResult};
  for (uint32_t axis = 0; axis < 3; ++axis) {
    if (!((size_needed >> axis) & 1)) continue;
    auto load = [&](const WordField& field) {
      return LoadFetchConstantField(fetch_constant, field.dword, field.offset, field.count);
    };
    spv::Id minus_1;
    if (dimension == FetchOpDimension::k1D) {
      minus_1 = load(kWidth1D);
    } else if (is_3d_or_stacked) {
      // Both readings of the size word are extracted and one is selected, since the layout is
      // known only at run time.
      const WordField real[3] = {kWidth3D, kHeight3D, kDepth3D};
      const WordField stacked[3] = {kWidth2D, kHeight2D, kDepthStacked};
      minus_1 = b.createTriOp(spv::OpSelect, type_uint_, is_3d, load(real[axis]), load(stacked[axis]));
    } else {
      minus_1 = load(axis ? kHeight2D : kWidth2D);
    }
    // The stored field is the size minus one, so 255 becomes 256.0. This also keeps every divisor
    // below at 1 or more.
    sizes[axis] = b.createUnaryOp(spv::OpConvertUToF, type_float_,
                                  b.createBinOp(spv::OpIAdd, type_uint_, minus_1, b.makeUintConstant(1)));
  }

  // Coordinates.
  std::array<spv::Id, 3> coordinates = {const_float_0_, const_float_0_, const_float_0_};
  {
    // Axes that are not loaded keep the constant 0. A 1D fetch thus samples y = 0, and 1D and 2D
    // fetches read layer 0 of their array view.
    uint32_t coordinate_components = is_weights ? needed : (is_cube ? 0b111u : DimensionAxes(dimension));
    spv::Id storage = LoadOperandStorage(source);
    for (uint32_t axis = 0; axis < 3; ++axis) {
      if ((coordinate_components >> axis) & 1) coordinates[axis] = GetOperandComponents(storage, source, 1u << axis);
    }
  }

  // Resolution-scaled textures.
  const uint32_t scales[2] = {draw_resolution_scale_x(), draw_resolution_scale_y()};
  // Stays NoResult when neither axis is scaled. Code that uses scale_if_scaled must check for that
  // first, because the select needs a real condition.
  spv::Id is_scaled = spv::NoResult;
  if (scales[0] > 1 || scales[1] > 1) {
    spv::Id scaled_bits = b.createLoad(CreateAccessChain(spv::StorageClassUniform, uniform_system_constants_,
                                                 {b.makeIntConstant(int(kSystemConstantTexturesResolutionScaled))},
                                                 type_uint_),
                               spv::NoPrecision);
    // One bit per fetch constant tells whether its texture is resolution-scaled. It is tested at
    // run time, as the same shader can meet scaled and unscaled textures.
    is_scaled = b.createBinOp(
        spv::OpINotEqual, type_bool_,
        b.createBinOp(spv::OpBitwiseAnd, type_uint_, scaled_bits, b.makeUintConstant(1u << fetch_constant)),
        const_uint_0_);
  }
  auto scale_if_scaled = [&](spv::Id value, float factor) {
    // Computes the scaled value unconditionally and selects it only if the texture is scaled.
    spv::Id scaled = b.createNoContractionBinOp(spv::OpFMul, type_float_, value, b.makeFloatConstant(factor));
    return b.createTriOp(spv::OpSelect, type_float_, is_scaled, scaled, value);
  };

  if (is_weights) {
    for (uint32_t axis = 0; axis < 2; ++axis) {
      if (is_scaled == spv::NoResult || scales[axis] <= 1 || !((needed >> axis) & 1)) continue;
      // Weights must be those between the texels of the scaled texture, so either the texel
      // coordinate or the size is enlarged. At scale 2, coordinate 0.3 on 8 texels becomes 0.3 *
      // 16 = 4.8 instead of 2.4. Depth is not scaled. The offset is added later, in scaled texels.
      if (unnormalized) {
        coordinates[axis] = scale_if_scaled(coordinates[axis], float(scales[axis]));
      } else {
        sizes[axis] = scale_if_scaled(sizes[axis], float(scales[axis]));
      }
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
      if (!((needed >> axis) & 1)) continue;
      // Position in texels, to which the offset, already lowered by half a texel, is added.
      spv::Id texels = unnormalized ? coordinates[axis]
                                    : b.createNoContractionBinOp(spv::OpFMul, type_float_, coordinates[axis],
                                                                 sizes[axis]);
      if (offsets[axis] != 0.0f) {
        texels = b.createNoContractionBinOp(spv::OpFAdd, type_float_, texels, b.makeFloatConstant(offsets[axis]));
      }
      // Fract is x - floor(x), so a position left of the first centre still gives a weight from 0
      // up: -0.25 gives 0.75.
      result[axis] = b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450Fract, texels);
    }
    StoreTextureFetchResult(instr, result);
    return;
  }

  // Offsets and unnormalized coordinates to normalized coordinates.
  for (uint32_t axis = 0; axis < (dimension == FetchOpDimension::k1D ? 1u : 2u); ++axis) {
    // A reference, so the normalized value replaces the coordinate for all later steps,
    // derivatives included.
    spv::Id& coordinate = coordinates[axis];
    if (offsets[axis] != 0.0f) {
      spv::Id offset = b.makeFloatConstant(offsets[axis]);
      // The size is the guest's, so the offset is divided by the scale to remain a distance in
      // host texels: at scale 2, one texel becomes half a guest texel.
      if (is_scaled != spv::NoResult && scales[axis] > 1) {
        offset = scale_if_scaled(offset, 1.0f / float(scales[axis]));
      }
      if (unnormalized) {
        // Unnormalized: the offset joins the texel coordinate before the single division.
        coordinate = b.createNoContractionBinOp(
            spv::OpFDiv, type_float_, b.createNoContractionBinOp(spv::OpFAdd, type_float_, coordinate, offset),
            sizes[axis]);
      } else {
        // Normalized: only the offset is divided by the size. For cubes this shifts the face
        // coordinate before it is turned into a direction.
        coordinate = b.createNoContractionBinOp(
            spv::OpFAdd, type_float_, coordinate,
            b.createNoContractionBinOp(spv::OpFDiv, type_float_, offset, sizes[axis]));
      }
    } else if (unnormalized) {
      coordinate = b.createNoContractionBinOp(spv::OpFDiv, type_float_, coordinate, sizes[axis]);
    }
  }
  if (is_3d_or_stacked) {
    // Real 3D: a normalized depth; stacked: a layer index.
    spv::Id z = coordinates[2];
    spv::Id offset_z = offsets[2] != 0.0f ? b.makeFloatConstant(offsets[2]) : spv::NoResult;
    auto add = [&](spv::Id a, spv::Id c) { return b.createNoContractionBinOp(spv::OpFAdd, type_float_, a, c); };
    // Both kinds of texture need this same sum when coordinates are unnormalized, so it is emitted
    // once, ahead of the branch.
    if (unnormalized && offset_z != spv::NoResult) z = add(z, offset_z);
    SpirvBuilder::IfBuilder is_3d_if(is_3d, spv::SelectionControlDontFlattenMask, b);
    spv::Id z_3d = z;
    if (unnormalized) {
      // A real 3D view takes a normalized depth: unnormalized z is divided by the depth here,
      // while normalized z has just its offset divided, below.
      z_3d = b.createNoContractionBinOp(spv::OpFDiv, type_float_, z, sizes[2]);
    } else if (offset_z != spv::NoResult) {
      z_3d = add(z, b.createNoContractionBinOp(spv::OpFDiv, type_float_, offset_z, sizes[2]));
    }
    is_3d_if.makeBeginElse();
    spv::Id z_stacked = z;
    if (!unnormalized) {
      // Normalized z is spread over the layers: 0.5 of 8 layers is 4.0. The offset is then in
      // layers and can be added directly.
      z_stacked = b.createNoContractionBinOp(spv::OpFMul, type_float_, z, sizes[2]);
      if (offset_z != spv::NoResult) z_stacked = add(z_stacked, offset_z);
    }
    is_3d_if.makeEndIf();
    // From here on, z is a normalized depth or a layer position depending on is_3d. Code that
    // reads it must branch on the same condition.
    coordinates[2] = is_3d_if.createMergePhi(z_3d, z_stacked);
  } else if (is_cube) {
    // Must come after the offsets of x and y, which apply to face coordinates and not to a
    // direction.
    coordinates = CubeFaceCoordinatesToDirection(coordinates, offsets[2]);
  }

  // The fetch constant's byte of the swizzled signs.
  auto load_signs_word = [&] {
    // Each fetch constant has one byte, so a four-word vector serves 16. Constant 21 is in vector
    // 1, component 1, and signs_shift below is 8, its second byte.
    return LoadSystemConstantUint4Component(kSystemConstantTextureSwizzledSigns, fetch_constant >> 4,
                                            (fetch_constant >> 2) & 3);
  };
  const uint32_t signs_shift = 8 * (fetch_constant & 3);
  // The unsigned and signed textures are loaded in step for the 2D and 3D views, so testing one of
  // them is enough.
  const bool signed_views = texture_2d_signed != spv::NoResult;

  // Zero-initialized so that unset ids equal NoResult; SampleImage depends on this for the bias.
  spv::Builder::TextureParameters parameters = {};

  if (instr.opcode == FetchOpcode::kGetCompTexLOD) {
    spv::Id all_signed = spv::NoResult;
    if (signed_views) {
      const spv::Id signs_word = load_signs_word();
      // Compares the whole byte, whichever components are used: the signed view is queried only if
      // all four codes are signed.
      all_signed = b.createBinOp(spv::OpIEqual, type_bool_,
                                 b.createTriOp(spv::OpBitFieldUExtract, type_uint_, signs_word,
                                               b.makeUintConstant(signs_shift), b.makeUintConstant(8)),
                                 b.makeUintConstant(kSwizzledSignsAllSigned));
    }
    // LOD queries take no array layer, so 1D, 2D and stacked textures pass two components here,
    // unlike the three passed for sampling.
    spv::Id coordinates_2d = b.createCompositeConstruct(type_float2_, {coordinates[0], coordinates[1]});
    if (is_3d_or_stacked) {
      SpirvBuilder::IfBuilder is_3d_if(is_3d, spv::SelectionControlDontFlattenMask, b);
      parameters.coords = b.createCompositeConstruct(type_float3_, {coordinates[0], coordinates[1], coordinates[2]});
      spv::Id lod_3d = QueryTextureLod(parameters, texture_3d_unsigned, texture_3d_signed, sampler, all_signed);
      is_3d_if.makeBeginElse();
      parameters.coords = coordinates_2d;
      spv::Id lod_stacked = QueryTextureLod(parameters, texture_2d_unsigned, texture_2d_signed, sampler, all_signed);
      is_3d_if.makeEndIf();
      result[0] = is_3d_if.createMergePhi(lod_3d, lod_stacked);
    } else {
      parameters.coords =
          is_cube ? b.createCompositeConstruct(type_float3_, {coordinates[0], coordinates[1], coordinates[2]})
                  : coordinates_2d;
      result[0] = QueryTextureLod(parameters, texture_2d_unsigned, texture_2d_signed, sampler, all_signed);
    }
    StoreTextureFetchResult(instr, result);
    return;
  }

  // tfetch. Signedness of each needed component; without signed views only the conversions of
  // the unsigned codes are left.
  const spv::Id signs_word = load_signs_word();
  // Entries for components that are not needed stay at 0 and must not be used, hence the same test
  // on needed in the later loops.
  std::array<spv::Id, 4> signs{}, is_signed{};
  spv::Id want_signed = spv::NoResult, all_signed = spv::NoResult;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((needed >> i) & 1)) continue;
    // Two bits per result component: for constant 21, component 2 begins at bit 8 + 4 = 12.
    signs[i] = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, signs_word, b.makeUintConstant(signs_shift + 2 * i),
                             b.makeUintConstant(2));
    if (!signed_views) continue;
    is_signed[i] = b.createBinOp(spv::OpIEqual, type_bool_, signs[i], b.makeUintConstant(kSignSigned));
    // want_signed is true if any needed component is signed, all_signed if every one is. As needed
    // is not empty here, both have a value after the loop when signed views exist.
    want_signed = want_signed == spv::NoResult
                      ? is_signed[i]
                      : b.createBinOp(spv::OpLogicalOr, type_bool_, want_signed, is_signed[i]);
    all_signed = all_signed == spv::NoResult ? is_signed[i]
                                             : b.createBinOp(spv::OpLogicalAnd, type_bool_, all_signed, is_signed[i]);
  }
  // The unsigned view is skipped only when all needed components are signed.
  spv::Id want_unsigned =
      signed_views ? b.createUnaryOp(spv::OpLogicalNot, type_bool_, all_signed) : spv::NoResult;

  // Level of detail: the fetch constant's bias, the register and the instruction's bias.
  spv::Id lod = b.createNoContractionBinOp(
      spv::OpFMul, type_float_,
      b.createUnaryOp(spv::OpConvertSToF, type_float_,
                      LoadFetchConstantField(fetch_constant, kLodBias.dword, kLodBias.offset, kLodBias.count, true)),
      b.makeFloatConstant(kLodBiasUnit));
  // The register's LOD is added to the fetch constant's bias, so in the explicit mode below the
  // sum is the level itself.
  if (attributes.use_register_lod) {
    lod = b.createNoContractionBinOp(spv::OpFAdd, type_float_, b.createLoad(var_main_.tfetch_lod, spv::NoPrecision),
                                     lod);
  }
  if (attributes.lod_bias != 0.0f) {
    lod = b.createNoContractionBinOp(spv::OpFAdd, type_float_, lod, b.makeFloatConstant(attributes.lod_bias));
  }

  spv::ImageOperandsMask image_operands;
  // Three ways to convey the LOD. An implicit LOD with a bias serves pixel shaders on everything
  // but 3D and stacked textures. Those go through explicit gradients, whose z part the layer
  // filter of SampleTexture3DOrStacked reads.
  if (computed_lod && is_pixel_shader() && !attributes.use_register_gradients && !is_3d_or_stacked) {
    image_operands = spv::ImageOperandsMaskNone;
    parameters.bias = lod;
  } else if (!computed_lod) {
    // With no computed LOD, the sum of biases and register is the absolute mip level.
    image_operands = spv::ImageOperandsLodMask;
    parameters.lod = lod;
  } else {
    image_operands = spv::ImageOperandsGradMask;
    // Gradients have no bias operand next to them, so lod is folded into their length.
    SampleGradients(attributes, dimension, coordinates, sizes, lod, parameters.gradX, parameters.gradY);
  }

  spv::Id sample_unsigned, sample_signed;
  if (!is_3d_or_stacked) {
    // All non-3D views take three components: x, y and layer for the 2D arrays, or a direction for
    // cubes.
    parameters.coords = b.createCompositeConstruct(type_float3_, {coordinates[0], coordinates[1], coordinates[2]});
    SampleTexture(parameters, image_operands, texture_2d_unsigned, texture_2d_signed, sampler, want_unsigned,
                  want_signed, sample_unsigned, sample_signed);
  } else {
    SampleTexture3DOrStacked(attributes, fetch_constant, image_operands, parameters, coordinates, sizes, is_3d,
                             {texture_2d_unsigned, texture_2d_signed, texture_3d_unsigned, texture_3d_signed}, sampler,
                             want_unsigned, want_signed, sample_unsigned, sample_signed);
  }

  // Swizzles that the host view does not apply, then the signedness conversions.
  spv::Id swizzles_word = spv::NoResult;
  if (!features().view_format_swizzle) {
    // Twelve bits of swizzle per fetch constant, two constants to a word and eight to a vector.
    // Constant 21 is in vector 2, component 2, and being odd it begins at bit 12.
    swizzles_word =
        LoadSystemConstantUint4Component(kSystemConstantTextureSwizzles, fetch_constant >> 3, (fetch_constant >> 1) & 3);
  }
  const uint32_t swizzle_shift = (fetch_constant & 1) ? 12 : 0;
  spv::Id type_bool4 = type_bool_vectors_[3];
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((needed >> i) & 1)) continue;
    spv::Id value;
    if (swizzles_word != spv::NoResult) {
      auto swizzle_bit = [&](uint32_t bit) {
        // Tests one bit of component i's three-bit code. Bit 2 set means a constant: 4 is 0.0 and
        // 5 is 1.0. Otherwise bits 1 and 0 number the sampled component, so 2 is z.
        return b.createBinOp(
            spv::OpINotEqual, type_bool_,
            b.createTriOp(spv::OpBitFieldUExtract, type_uint_, swizzles_word,
                          b.makeUintConstant(swizzle_shift + 3 * i + bit), b.makeUintConstant(1)),
            const_uint_0_);
      };
      spv::Id bit_0 = swizzle_bit(0), bit_1 = swizzle_bit(1), is_constant = swizzle_bit(2);
      SpirvBuilder::IfBuilder constant_if(is_constant, spv::SelectionControlDontFlattenMask, b);
      spv::Id constant = b.createTriOp(spv::OpSelect, type_float_, bit_0, const_float_1_, const_float_0_);
      constant_if.makeBeginElse();
      // Signedness belongs to the result component, after the swizzle. The whole source vector is
      // therefore chosen by is_signed[i] before a component is picked from it.
      spv::Id sample = signed_views ? b.createTriOp(spv::OpSelect, type_float4_,
                                                    b.smearScalar(spv::NoPrecision, is_signed[i], type_bool4),
                                                    sample_signed, sample_unsigned)
                                    : sample_unsigned;
      auto component = [&](uint32_t c) { return b.createCompositeExtract(sample, type_float_, c); };
      // Bit 0 chooses within each pair and bit 1 between the pairs, so a run-time component index
      // needs no dynamic vector access.
      spv::Id xy = b.createTriOp(spv::OpSelect, type_float_, bit_0, component(1), component(0));
      spv::Id zw = b.createTriOp(spv::OpSelect, type_float_, bit_0, component(3), component(2));
      spv::Id swizzled = b.createTriOp(spv::OpSelect, type_float_, bit_1, zw, xy);
      constant_if.makeEndIf();
      value = constant_if.createMergePhi(constant, swizzled);
    } else {
      // The view has already swizzled, so component i is taken as it is. A signed component
      // replaces this value in the switch below.
      value = b.createCompositeExtract(sample_unsigned, type_float_, i);
    }

    std::vector<std::pair<spv::Id, spv::Id>> converted;
    SpirvBuilder::SwitchBuilder sign_switch(signs[i], spv::SelectionControlDontFlattenMask, b);
    // With shader swizzles the signed sample has been selected already, so that code needs no case
    // and passes through the default.
    if (swizzles_word == spv::NoResult && signed_views) {
      sign_switch.makeBeginCase(kSignSigned);
      converted.emplace_back(b.createCompositeExtract(sample_signed, type_float_, i), b.getBuildPoint()->getId());
    }
    sign_switch.makeBeginCase(kSignUnsignedBiased);
    // Maps 0 to -1, 0.5 to 0 and 1 to 1.
    converted.emplace_back(
        b.createNoContractionBinOp(spv::OpFAdd, type_float_,
                                   b.createNoContractionBinOp(spv::OpFMul, type_float_, value, b.makeFloatConstant(2.0f)),
                                   b.makeFloatConstant(-1.0f)),
        b.getBuildPoint()->getId());
    sign_switch.makeBeginCase(kSignGamma);
    converted.emplace_back(PWLGammaToLinear(value, false), b.getBuildPoint()->getId());
    sign_switch.makeEndSwitch();
    // Codes without a case leave the value unchanged. It arrives from the block that leads to the
    // merge by default, and the phi has to name that block.
    converted.emplace_back(value, sign_switch.getDefaultPhiParent());
    result[i] = CreatePhi(type_float_, converted);
  }

  // The exponent bias, constant components included.
  spv::Id exp_adjust =
      LoadFetchConstantField(fetch_constant, kExpAdjust.dword, kExpAdjust.offset, kExpAdjust.count, true);
  // Builds 2^exp_adjust once for all components: -1 gives 0.5 and 3 gives 8.
  spv::Id exp_factor = b.createBinBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450Ldexp, const_float_1_,
                                             exp_adjust);
  for (uint32_t i = 0; i < 4; ++i) {
    // Comes after the sign conversion: the biased form's -1 must be added before scaling, or the
    // range would no longer be centred on 0.
    if ((needed >> i) & 1) result[i] = b.createNoContractionBinOp(spv::OpFMul, type_float_, result[i], exp_factor);
  }
  StoreTextureFetchResult(instr, result);
}

// Turns two face coordinates and a face index into a direction for the host's cube view. Face 3
// with (1.5, 1.25) gives x = 0 and y = -0.5; 3 is axis 1, negative, so the direction is (0, -1,
// 0.5).
std::array<spv::Id, 3> SpirvShaderTranslator::CubeFaceCoordinatesToDirection(const std::array<spv::Id, 3>& coordinates,
                                                                            float face_offset) {
  SpirvBuilder& b = builder();
  // Face coordinates run from 1 to 2.
  auto to_signed = [&](spv::Id coordinate) {
    // 2c - 3 maps 1 to -1, 1.5 to 0 and 2 to 1.
    return b.createNoContractionBinOp(
        spv::OpFSub, type_float_,
        b.createNoContractionBinOp(spv::OpFMul, type_float_, coordinate, b.makeFloatConstant(2.0f)),
        b.makeFloatConstant(3.0f));
  };
  spv::Id x = to_signed(coordinates[0]), y = to_signed(coordinates[1]);
  spv::Id face = coordinates[2];
  if (face_offset != 0.0f) {
    face = b.createNoContractionBinOp(spv::OpFAdd, type_float_, face, b.makeFloatConstant(face_offset));
  }
  // Clamping precedes the conversion because converting a float outside the unsigned range is
  // undefined. NClamp also turns a NaN into the lower bound, face 0. The conversion truncates, so
  // 2.9 is face 2.
  face = b.createUnaryOp(spv::OpConvertFToU, type_uint_,
                         b.createTriBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450NClamp, face,
                                                const_float_0_, b.makeFloatConstant(5.0f)));
  // Faces come in pairs: the upper bits give the axis, 0 to 2, and the lowest bit is set for the
  // negative side.
  spv::Id axis = b.createBinOp(spv::OpShiftRightLogical, type_uint_, face, b.makeUintConstant(1));
  spv::Id negative = b.createBinOp(spv::OpINotEqual, type_bool_,
                                   b.createBinOp(spv::OpBitwiseAnd, type_uint_, face, b.makeUintConstant(1)),
                                   const_uint_0_);
  spv::Id sign = b.createTriOp(spv::OpSelect, type_float_, negative, b.makeFloatConstant(-1.0f), const_float_1_);
  auto negate = [&](spv::Id value) { return b.createNoContractionUnaryOp(spv::OpFNegate, type_float_, value); };
  auto negative_select = [&](spv::Id if_negative, spv::Id if_positive) {
    return b.createTriOp(spv::OpSelect, type_float_, negative, if_negative, if_positive);
  };

  std::array<std::vector<std::pair<spv::Id, spv::Id>>, 3> direction;
  // Records the direction for the block being built, so it must be called inside the case it
  // belongs to. The lists later become the phi operands.
  auto add_case = [&](spv::Id dx, spv::Id dy, spv::Id dz) {
    spv::Id block = b.getBuildPoint()->getId();
    direction[0].emplace_back(dx, block);
    direction[1].emplace_back(dy, block);
    direction[2].emplace_back(dz, block);
  };
  SpirvBuilder::SwitchBuilder axis_switch(axis, spv::SelectionControlMaskNone, b);
  axis_switch.makeBeginCase(0);
  // X faces: (1, -y, -x) on the positive side and (-1, -y, x) on the negative.
  add_case(sign, negate(y), negative_select(x, negate(x)));
  axis_switch.makeBeginCase(1);
  // Y faces: (x, 1, y) and (x, -1, -y). These are the only ones whose second face coordinate ends
  // up in z.
  add_case(x, sign, negative_select(negate(y), y));
  // After the clamp the axis is at most 2, so the default is exactly the Z pair. Using it as the
  // last case leaves no path to the merge without a direction.
  axis_switch.makeBeginDefault();
  add_case(negative_select(negate(x), x), negate(y), sign);
  axis_switch.makeEndSwitch();
  // The three phis follow each other at the start of the merge block, with nothing emitted in
  // between.
  return {CreatePhi(type_float_, direction[0]), CreatePhi(type_float_, direction[1]),
          CreatePhi(type_float_, direction[2])};
}

// Produces the two gradients for explicit-gradient sampling, from the fetch registers or from
// derivatives of the final coordinates. The LOD bias is applied by scaling both with 2^lod: a bias
// of 1 doubles them, which moves the sample one mip level down the chain.
void SpirvShaderTranslator::SampleGradients(const ParsedTextureFetchInstruction::Attributes& attributes,
                                            FetchOpDimension dimension, const std::array<spv::Id, 3>& coordinates,
                                            const std::array<spv::Id, 3>& sizes, spv::Id lod, spv::Id& gradient_h,
                                            spv::Id& gradient_v) {
  SpirvBuilder& b = builder();
  // Components per gradient; 3D, stacked and cube textures use three.
  const uint32_t width = dimension == FetchOpDimension::k1D ? 1 : dimension == FetchOpDimension::k2D ? 2 : 3;
  const spv::Id type = type_float_vectors_[width - 1];
  auto from_register = [&](spv::Id variable) {
    spv::Id value = b.createLoad(variable, spv::NoPrecision);
    if (width == 1) {
      value = b.createCompositeExtract(value, type_float_, 0);
    } else if (width == 2) {
      // Keeps x and y. Entries marked true are ids and those marked false literal indices, so the
      // vector is given twice and indices 0 and 1 both pick from the first copy.
      value = b.createOp(spv::OpVectorShuffle, type_float2_, {{true, value}, {true, value}, {false, 0}, {false, 1}});
    }
    // Unnormalized register gradients are in texels; cube gradients are directions already.
    if (attributes.unnormalized_coordinates && dimension != FetchOpDimension::kCube) {
      // The sizes are present here because unnormalized coordinates make the caller load one for
      // every axis within width.
      spv::Id divisor = sizes[0];
      if (width > 1) {
        std::vector<spv::Id> parts(sizes.begin(), sizes.begin() + width);
        divisor = b.createCompositeConstruct(type, parts);
      }
      value = b.createNoContractionBinOp(spv::OpFDiv, type, value, divisor);
    }
    return value;
  };
  if (attributes.use_register_gradients) {
    gradient_h = from_register(var_main_.tfetch_gradients_h);
    gradient_v = from_register(var_main_.tfetch_gradients_v);
  } else {
    b.addCapability(spv::CapabilityDerivativeControl);
    // A one-component gradient must be a plain scalar, so a vector is built only for wider ones.
    spv::Id position = coordinates[0];
    if (width > 1) {
      position = b.createCompositeConstruct(
          type, std::vector<spv::Id>(coordinates.begin(), coordinates.begin() + width));
    }
    // Coarse derivatives are taken from the coordinates after offsets, normalization and, for
    // cubes, conversion to a direction.
    gradient_h = b.createUnaryOp(spv::OpDPdxCoarse, type, position);
    gradient_v = b.createUnaryOp(spv::OpDPdyCoarse, type, position);
  }
  spv::Id scale = b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450Exp2, lod);
  for (spv::Id* gradient : {&gradient_h, &gradient_v}) {
    if (width == 1) {
      // The 2D array that holds a 1D texture takes two-component gradients.
      *gradient = b.createCompositeConstruct(
          type_float2_, {b.createNoContractionBinOp(spv::OpFMul, type_float_, *gradient, scale), const_float_0_});
    } else {
      *gradient = b.createNoContractionBinOp(spv::OpVectorTimesScalar, type, *gradient, scale);
    }
  }
}

// Emits both ways to sample and lets is_3d choose at run time. Real 3D is one sample of the 3D
// view. Stacked reads one layer of the 2D array view or blends two neighbouring ones, since the
// host does not filter between array layers. textures holds 2D unsigned, 2D signed, 3D unsigned
// and 3D signed, in that order.
void SpirvShaderTranslator::SampleTexture3DOrStacked(const ParsedTextureFetchInstruction::Attributes& attributes,
                                                     uint32_t fetch_constant, spv::ImageOperandsMask image_operands,
                                                     spv::Builder::TextureParameters& parameters,
                                                     const std::array<spv::Id, 3>& coordinates,
                                                     const std::array<spv::Id, 3>& sizes, spv::Id is_3d,
                                                     const std::array<spv::Id, 4>& textures, spv::Id sampler,
                                                     spv::Id want_unsigned, spv::Id want_signed,
                                                     spv::Id& out_unsigned, spv::Id& out_signed) {
  SpirvBuilder& b = builder();
  const spv::Id texture_2d_unsigned = textures[0], texture_2d_signed = textures[1];
  const spv::Id texture_3d_unsigned = textures[2], texture_3d_signed = textures[3];
  spv::Id coordinates_3d = b.createCompositeConstruct(type_float3_, {coordinates[0], coordinates[1], coordinates[2]});
  // A copy of the caller's parameters, because sampling the 3D side changes coords and sampler.
  // The stacked side starts again from this copy.
  const spv::Builder::TextureParameters parameters_3d = parameters;

  SpirvBuilder::IfBuilder is_3d_if(is_3d, spv::SelectionControlDontFlattenMask, b);
  // The gradients still have three components here, as a 3D view requires.
  parameters.coords = coordinates_3d;
  spv::Id real_unsigned, real_signed;
  SampleTexture(parameters, image_operands, texture_3d_unsigned, texture_3d_signed, sampler, want_unsigned, want_signed,
                real_unsigned, real_signed);
  is_3d_if.makeBeginElse();

  // Stacked layers: gradients of the layer plane only, and a filter between layers of its own.
  parameters = parameters_3d;
  spv::Id gradient_z_h = spv::NoResult, gradient_z_v = spv::NoResult;
  if (image_operands == spv::ImageOperandsGradMask) {
    // The z parts are taken out before the gradients are cut to two components, the width a 2D
    // array view expects.
    gradient_z_h = b.createCompositeExtract(parameters.gradX, type_float_, 2);
    gradient_z_v = b.createCompositeExtract(parameters.gradY, type_float_, 2);
    auto plane = [&](spv::Id gradient) {
      return b.createOp(spv::OpVectorShuffle, type_float2_,
                        {{true, gradient}, {true, gradient}, {false, 0}, {false, 1}});
    };
    parameters.gradX = plane(parameters.gradX);
    parameters.gradY = plane(parameters.gradY);
  }
  // The fetch constant's volume filter bit, or the instruction's filter.
  auto volume_filter_linear = [&](TextureFilter filter, const WordField& field) -> spv::Id {
    if (filter == TextureFilter::kUseFetchConst) {
      // A non-zero filter field in the fetch constant means linear.
      return b.createBinOp(spv::OpINotEqual, type_bool_,
                           LoadFetchConstantField(fetch_constant, field.dword, field.offset, field.count),
                           const_uint_0_);
    }
    // A filter fixed by the instruction gives a constant condition, so it can be mixed with one
    // read at run time.
    return b.makeBoolConstant(filter == TextureFilter::kLinear);
  };
  // Filtering between layers is decided here (static_linear) or at run time (dynamic_linear).
  bool static_linear = false;
  spv::Id dynamic_linear = spv::NoResult;
  // An explicit LOD comes without gradients, so there is nothing to tell magnification from
  // minification, and the magnification filter decides alone.
  if (image_operands != spv::ImageOperandsGradMask) {
    if (attributes.vol_mag_filter == TextureFilter::kUseFetchConst) {
      dynamic_linear = volume_filter_linear(attributes.vol_mag_filter, kVolMagFilter);
    } else {
      static_linear = attributes.vol_mag_filter == TextureFilter::kLinear;
    }
  } else if (attributes.vol_mag_filter != TextureFilter::kUseFetchConst &&
             attributes.vol_min_filter != TextureFilter::kUseFetchConst &&
             (attributes.vol_mag_filter == TextureFilter::kLinear) ==
                 (attributes.vol_min_filter == TextureFilter::kLinear)) {
    // Both filters are fixed and agree, so the gradient along z cannot change the outcome and no
    // test is emitted.
    static_linear = attributes.vol_mag_filter == TextureFilter::kLinear;
  } else {
    spv::Id z_change = b.createBinBuiltinCall(
        type_float_, ext_inst_glsl_std_450_, GLSLstd450FMax,
        b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FAbs, gradient_z_h),
        b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FAbs, gradient_z_v));
    if (!attributes.unnormalized_coordinates) {
      z_change = b.createNoContractionBinOp(spv::OpFMul, type_float_, z_change, sizes[2]);
    }
    // Magnified along z: less than one layer per pixel.
    spv::Id magnified = b.createBinOp(spv::OpFOrdLessThan, type_bool_, z_change, const_float_1_);
    dynamic_linear = b.createTriOp(spv::OpSelect, type_bool_, magnified,
                                   volume_filter_linear(attributes.vol_mag_filter, kVolMagFilter),
                                   volume_filter_linear(attributes.vol_min_filter, kVolMinFilter));
  }
  // When false, layers are known to be point-sampled, and no code for a second layer is emitted.
  const bool layers_maybe_linear = static_linear || dynamic_linear != spv::NoResult;

  spv::Id z = coordinates[2];
  if (layers_maybe_linear) {
    // Layer centres lie at half positions. For a linear filter, z = 2.25 becomes 1.75: layer 1
    // blended with layer 2 at a factor of 0.75. Point sampling keeps z, so 2.25 reads layer 2.
    spv::Id z_centred = b.createNoContractionBinOp(spv::OpFSub, type_float_, z, b.makeFloatConstant(0.5f));
    z = static_linear ? z_centred : b.createTriOp(spv::OpSelect, type_float_, dynamic_linear, z_centred, z);
  }
  // The host rounds an array layer to the nearest integer, so without the floor a z of 2.75 would
  // read layer 3 instead of layer 2.
  spv::Id layer = b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450Floor, z);
  parameters.coords = b.createCompositeConstruct(type_float3_, {coordinates[0], coordinates[1], layer});
  spv::Id stacked_unsigned, stacked_signed;
  SampleTexture(parameters, image_operands, texture_2d_unsigned, texture_2d_signed, sampler, want_unsigned, want_signed,
                stacked_unsigned, stacked_signed);
  if (layers_maybe_linear) {
    // Uses the centred z, which makes it the distance from the centre of the first layer.
    spv::Id blend_factor = b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450Fract, z);
    spv::Id next_layer = b.createNoContractionBinOp(spv::OpFAdd, type_float_, layer, const_float_1_);
    // The second sample writes to the same output variables, so the first layer's results are kept
    // for the blend and for the phi of the point-sampled path.
    spv::Id first_unsigned = stacked_unsigned, first_signed = stacked_signed;
    std::unique_ptr<SpirvBuilder::IfBuilder> linear_if;
    // A branch is needed only for a run-time decision. With a static linear filter, the second
    // sample is emitted straight into the current block.
    if (dynamic_linear != spv::NoResult) {
      linear_if = std::make_unique<SpirvBuilder::IfBuilder>(dynamic_linear, spv::SelectionControlDontFlattenMask, b);
    }
    parameters.coords = b.createCompositeConstruct(type_float3_, {coordinates[0], coordinates[1], next_layer});
    // The same wants are passed as for the first layer, so a view skipped there is skipped here
    // too. SampleTexture does the blend, with the first layer as its base.
    SampleTexture(parameters, image_operands, texture_2d_unsigned, texture_2d_signed, sampler, want_unsigned,
                  want_signed, stacked_unsigned, stacked_signed, blend_factor, first_unsigned, first_signed);
    if (linear_if) {
      linear_if->makeEndIf();
      // If the branch was not taken, the first layer's sample is the result.
      stacked_unsigned = linear_if->createMergePhi(stacked_unsigned, first_unsigned);
      // Without signed views both values are NoResult, which a phi cannot take as operands.
      if (texture_2d_signed != spv::NoResult) stacked_signed = linear_if->createMergePhi(stacked_signed, first_signed);
    }
  }
  is_3d_if.makeEndIf();
  // Joins the two kinds of texture; the caller need not know which one was sampled.
  out_unsigned = is_3d_if.createMergePhi(real_unsigned, stacked_unsigned);
  out_signed = texture_2d_signed != spv::NoResult ? is_3d_if.createMergePhi(real_signed, stacked_signed) : spv::NoResult;
}

}  // namespace orvix::graphics
