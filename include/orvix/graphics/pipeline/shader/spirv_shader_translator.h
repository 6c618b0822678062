// The SPIR-V back end of the microcode translator. One translation is one module with one entry
// point "main": the guest program runs inside a loop (a switch over a program counter when the
// program has labels), wrapped by the stage's prologue and epilogue.
//
// Resource interface of every module, shared with the command processor and the MSL stage:
//   set 0: binding 0 guest memory, binding 1 embedded render memory (interlock pixel shaders);
//   set 1: binding 0 system constants, 1 vertex float constants, 2 pixel float constants,
//          3 bool and loop constants, 4 fetch constants;
//   set 2 (vertex) and set 3 (pixel): textures from binding 0, then samplers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/spirv_builder.h"
#include "orvix/graphics/pipeline/shader/spirv_shader.h"
#include "orvix/graphics/pipeline/shader/translator.h"

namespace orvix::graphics {

class SpirvShaderTranslator : public ShaderTranslator {
 public:
  // Host capabilities that shape the generated code.
  struct Features {
    // true: everything a capable host offers; false: the least a host must offer.
    explicit Features(bool all);

    static constexpr uint32_t kSpirvVersion1_0 = 0x10000;
    static constexpr uint32_t kSpirvVersion1_3 = 0x10300;
    static constexpr uint32_t kSpirvVersion1_4 = 0x10400;
    static constexpr uint32_t kSpirvVersion1_5 = 0x10500;

    uint32_t spirv_version;
    uint32_t max_storage_buffer_range;
    bool full_32bit_vertex_indices;
    bool vertex_stage_storage_writes;
    bool fragment_stage_storage_writes;
    bool view_format_swizzle;
    bool float32_signed_zero_inf_nan_preserve;
    bool float32_denorm_flush_to_zero;
    bool float32_rounding_rte;
    bool sample_interlock;
    bool demote_to_helper;
    bool shader_sample_mask;
  };

  // The 64-bit translation key: host state compiled into the shader. Read as `vertex` for vertex
  // shaders and as `pixel` for pixel shaders; bits not named are zero.
  union Modification {
    using Storage = uint64_t;
    template <unsigned kStart, unsigned kSize, typename T = uint32_t>
    using Field = BitField<kStart, kSize, T, Storage>;

    enum class DepthStencilMode : uint32_t {
      kPlain = 0,
      kEarlyTests = 1,
      // Depth converted to the guest's 20e4 float, truncated (never larger) or rounded.
      kFloat24Truncate = 2,
      kFloat24Round = 3,
    };

    union VertexShaderModification {
      Storage value;
      Field<0, 16> interpolator_mask;
      Field<16, 1, bool> point_size_output;
      Field<17, 8> addressable_register_count;
      Field<25, 3> clip_plane_count;
      Field<28, 1, bool> clip_plane_cull_only;
      Field<29, 1, bool> vertex_kill_as_cull;
      Field<30, 1, bool> point_corner_cull_distances;
      Field<31, 1, bool> point_corner_clip_distances;
      Field<32, 4, Shader::HostVertexShaderType> host_vertex_shader_type;
      Field<36, 2> tessellation_mode;
      // No fetch constant the shader uses has a signed component: fetches sample the unsigned view alone.
      Field<38, 1, bool> textures_unsigned_only;
    };

    union PixelShaderModification {
      Storage value;
      Field<0, 16> interpolator_mask;
      Field<16, 16> centroid_interpolator_mask;
      Field<32, 8> addressable_register_count;
      Field<40, 1, bool> param_gen_enable;
      Field<41, 4> param_gen_interpolator;
      Field<45, 1, bool> param_gen_point;
      Field<46, 3, DepthStencilMode> depth_stencil_mode;
      Field<49, 5> rt0_rgb_premultiply;
      Field<54, 5> rt0_alpha_premultiply;
      // As in the vertex key.
      Field<59, 1, bool> textures_unsigned_only;
    };

    Storage value;
    VertexShaderModification vertex;
    PixelShaderModification pixel;

    constexpr explicit Modification(Storage modification_value = 0) : value(modification_value) {}
  };
  static_assert(sizeof(Modification) == sizeof(uint64_t));

  // Bits of the system constants' "flags" word; multi-bit fields have a _shift beside their mask.
  struct SystemFlag {
    static constexpr uint32_t index_fetch_full32 = 1u << 0;
    static constexpr uint32_t index_fetch = 1u << 1;
    static constexpr uint32_t index_32bit = 1u << 2;
    static constexpr uint32_t primitive_reset = 1u << 3;
    static constexpr uint32_t kernel_index_no_fetch = 1u << 4;
    static constexpr uint32_t kernel_index_in_r1 = 1u << 5;
    static constexpr uint32_t kernel_per_triangle = 1u << 6;
    static constexpr uint32_t kernel_per_quad = 1u << 7;
    static constexpr uint32_t xy_times_w = 1u << 8;
    static constexpr uint32_t z_times_w = 1u << 9;
    static constexpr uint32_t w_not_reciprocal = 1u << 10;
    static constexpr uint32_t primitive_polygonal = 1u << 11;
    static constexpr uint32_t primitive_line = 1u << 12;
    static constexpr uint32_t msaa_samples_shift = 13;
    static constexpr uint32_t msaa_samples = 3u << msaa_samples_shift;
    static constexpr uint32_t fsi_depth_float24 = 1u << 15;
    static constexpr uint32_t alpha_test_function_shift = 16;
    static constexpr uint32_t alpha_test_function = 7u << alpha_test_function_shift;
    static constexpr uint32_t convert_color_to_gamma_shift = 19;
    static constexpr uint32_t convert_color_to_gamma = 0xFu << convert_color_to_gamma_shift;
    static constexpr uint32_t fsi_depth_stencil = 1u << 23;
    static constexpr uint32_t fsi_depth_pass_if_less = 1u << 24;
    static constexpr uint32_t fsi_depth_pass_if_equal = 1u << 25;
    static constexpr uint32_t fsi_depth_pass_if_greater = 1u << 26;
    static constexpr uint32_t fsi_depth_write = 1u << 27;
    static constexpr uint32_t fsi_stencil_test = 1u << 28;
    static constexpr uint32_t fsi_depth_stencil_early_write = 1u << 29;
  };

  // "VnSystemConstants" as the host fills it: 32-bit little-endian values, no padding.
  struct SystemConstants {
    uint32_t flags;
    uint32_t vertex_index_load_address;
    uint32_t vertex_index_endian;
    uint32_t line_loop_closing_index;
    int32_t vertex_base_index;
    uint32_t vertex_index_reset;
    uint32_t compute_memexport_vertex_count;
    float user_clip_planes[6][4];
    float ndc_scale[3];
    float point_vertex_diameter_min;
    float ndc_offset[3];
    float point_vertex_diameter_max;
    float point_constant_diameter[2];
    float point_screen_diameter_to_ndc_radius[2];
    uint32_t textures_resolution_scaled;
    uint32_t texture_swizzled_signs[8];
    uint32_t texture_swizzles[16];
    float alpha_test_reference;
    uint32_t alpha_to_mask;
    uint32_t edram_32bpp_tile_pitch_dwords_scaled;
    uint32_t edram_depth_base_dwords_scaled;
    float color_exp_bias[4];
    float edram_poly_offset_front_scale;
    float edram_poly_offset_back_scale;
    float edram_poly_offset_front_offset;
    float edram_poly_offset_back_offset;
    uint32_t edram_stencil_front[2];
    uint32_t edram_stencil_back[2];
    uint32_t edram_rt_base_dwords_scaled[4];
    uint32_t edram_rt_format_flags[4];
    uint32_t edram_rt_blend_factors_ops[4];
    uint32_t edram_rt_keep_mask[4][2];
    float edram_rt_clamp[4][4];
    float edram_blend_constant[4];
    uint32_t vertex_index_min;
    uint32_t vertex_index_max;
  };
  static_assert(offsetof(SystemConstants, user_clip_planes) == 28);
  static_assert(offsetof(SystemConstants, ndc_scale) == 124);
  static_assert(offsetof(SystemConstants, textures_resolution_scaled) == 172);
  static_assert(offsetof(SystemConstants, texture_swizzles) == 208);
  static_assert(offsetof(SystemConstants, alpha_test_reference) == 272);
  static_assert(offsetof(SystemConstants, color_exp_bias) == 288);
  static_assert(offsetof(SystemConstants, edram_stencil_front) == 320);
  static_assert(offsetof(SystemConstants, edram_rt_keep_mask) == 384);
  static_assert(offsetof(SystemConstants, edram_rt_clamp) == 416);
  static_assert(offsetof(SystemConstants, edram_blend_constant) == 480);
  static_assert(offsetof(SystemConstants, vertex_index_min) == 496);
  static_assert(sizeof(SystemConstants) == 504);

  // Members of "VnSystemConstants" in declaration order (not offset order: the vertex index
  // clamps lie at the end of the block).
  enum SystemConstantIndex : uint32_t {
    kSystemConstantFlags,
    kSystemConstantVertexIndexLoadAddress,
    kSystemConstantVertexIndexEndian,
    kSystemConstantLineLoopClosingIndex,
    kSystemConstantVertexBaseIndex,
    kSystemConstantVertexIndexReset,
    kSystemConstantComputeMemExportVertexCount,
    kSystemConstantUserClipPlanes,
    kSystemConstantVertexIndexMin,
    kSystemConstantVertexIndexMax,
    kSystemConstantNdcScale,
    kSystemConstantPointVertexDiameterMin,
    kSystemConstantNdcOffset,
    kSystemConstantPointVertexDiameterMax,
    kSystemConstantPointConstantDiameter,
    kSystemConstantPointScreenDiameterToNdcRadius,
    kSystemConstantTexturesResolutionScaled,
    kSystemConstantTextureSwizzledSigns,
    kSystemConstantTextureSwizzles,
    kSystemConstantAlphaTestReference,
    kSystemConstantAlphaToMask,
    kSystemConstantEdram32bppTilePitchDwordsScaled,
    kSystemConstantEdramDepthBaseDwordsScaled,
    kSystemConstantColorExpBias,
    kSystemConstantEdramPolyOffsetFrontScale,
    kSystemConstantEdramPolyOffsetBackScale,
    kSystemConstantEdramPolyOffsetFrontOffset,
    kSystemConstantEdramPolyOffsetBackOffset,
    kSystemConstantEdramStencilFront,
    kSystemConstantEdramStencilBack,
    kSystemConstantEdramRTBaseDwordsScaled,
    kSystemConstantEdramRTFormatFlags,
    kSystemConstantEdramRTBlendFactorsOps,
    kSystemConstantEdramRTKeepMask,
    kSystemConstantEdramRTClamp,
    kSystemConstantEdramBlendConstant,
    kSystemConstantCount,
  };

  enum DescriptorSet : uint32_t {
    kDescriptorSetSharedMemoryAndEdram = 0,
    kDescriptorSetConstants = 1,
    kDescriptorSetTexturesVertex = 2,
    kDescriptorSetTexturesPixel = 3,
    kDescriptorSetCount,
  };
  enum ConstantBuffer : uint32_t {
    kConstantBufferSystem = 0,
    kConstantBufferFloatVertex = 1,
    kConstantBufferFloatPixel = 2,
    kConstantBufferBoolLoop = 3,
    kConstantBufferFetch = 4,
    kConstantBufferCount,
  };
  static constexpr uint32_t kSharedMemoryBinding = 0;
  static constexpr uint32_t kEdramBinding = 1;
  // Guest physical memory that "vn_shared_memory" covers.
  static constexpr uint32_t kSharedMemorySize = 0x20000000;
  // How an element format of a memory-export stream stores its components.
  enum class MemExportElementKind { kFixed, kHalf, kFloat };

  SpirvShaderTranslator(const Features& features, bool msaa_2x, bool msaa_2x_interlock, bool edram_interlock,
                        uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y);
  ~SpirvShaderTranslator() override;

  uint64_t GetDefaultVertexShaderModification(uint32_t dynamic_register_count,
                                              Shader::HostVertexShaderType host_vertex_shader_type) const override;
  uint64_t GetDefaultPixelShaderModification(uint32_t dynamic_register_count) const override;

  // A whole pixel shader that does only what mode asks of depth.
  std::vector<uint8_t> CreateDepthOnlyFragmentShader(Modification::DepthStencilMode mode);

  const Features& features() const { return features_; }
  bool msaa_2x() const { return msaa_2x_; }
  bool msaa_2x_interlock() const { return msaa_2x_interlock_; }
  bool edram_interlock() const { return edram_interlock_; }
  uint32_t draw_resolution_scale_x() const { return draw_resolution_scale_x_; }
  uint32_t draw_resolution_scale_y() const { return draw_resolution_scale_y_; }

  // How many buffers "vn_shared_memory" is split into for a largest storage buffer of range bytes.
  static uint32_t GetSharedMemoryStorageBufferCount(uint32_t max_storage_buffer_range);

  // Packed float and gamma conversions (spirv_packed_float.cpp). Each appends straight-line code
  // to the current block and returns the result's id; glsl_set is the imported "GLSL.std.450".
  // saturated: the input is already in [0, 1]. The gamma curve takes a float scalar or vector.
  static spv::Id PWLGammaToLinear(SpirvBuilder& builder, spv::Id value, bool saturated, spv::Id glsl_set);
  static spv::Id LinearToPWLGamma(SpirvBuilder& builder, spv::Id value, bool saturated, spv::Id glsl_set);
  // 7e3 (7-bit mantissa, 3-bit exponent, bias 3) in the low 10 bits of a uint, rounded to
  // nearest even; the pre-clamped form takes a value already in [0, 31.875], not NaN.
  static spv::Id PreClampedFloat32To7e3(SpirvBuilder& builder, spv::Id value, spv::Id glsl_set);
  static spv::Id UnclampedFloat32To7e3(SpirvBuilder& builder, spv::Id value, spv::Id glsl_set);
  // The 7e3 value at bit_offset of packed, as a float or (as_uint) its bits.
  static spv::Id Float7e3To32(SpirvBuilder& builder, spv::Id packed, uint32_t bit_offset, bool as_uint,
                              spv::Id glsl_set);
  // 20e4 depth (20-bit mantissa, 4-bit exponent, bias 15) of a value in [0, 1], or in [0, 0.5]
  // for half_range, truncated or (round_even) rounded to nearest even.
  static spv::Id PreClampedDepthTo20e4(SpirvBuilder& builder, spv::Id value, bool round_even, bool half_range,
                                       spv::Id glsl_set);
  static spv::Id Depth20e4To32(SpirvBuilder& builder, spv::Id packed, uint32_t bit_offset, bool half_range,
                               bool as_uint, spv::Id glsl_set);

 protected:
  void Reset() override;
  uint32_t GetModificationRegisterCount() const override;
  void StartTranslation() override;
  std::vector<uint8_t> CompleteTranslation() override;

  // Closes the open predicated-instruction block, then the open exec conditional.
  void CloseExecConditionals();

  // Control flow.
  void PostTranslation() override;
  void ProcessLabel(uint32_t cf_index) override;
  void ProcessExecInstructionBegin(const ParsedExecInstruction& instr) override;
  void ProcessExecInstructionEnd(const ParsedExecInstruction& instr) override;
  void ProcessLoopStartInstruction(const ParsedLoopStartInstruction& instr) override;
  void ProcessLoopEndInstruction(const ParsedLoopEndInstruction& instr) override;
  void ProcessJumpInstruction(const ParsedJumpInstruction& instr) override;
  void ProcessAllocInstruction(const ParsedAllocInstruction& instr, uint8_t export_eM) override;
  void ProcessAluInstruction(const ParsedAluInstruction& instr,
                             uint8_t memexport_eM_potentially_written_before) override;

  // Opens, keeps or closes the exec-level conditional (type as ParsedExecInstruction::Type).
  void UpdateExecConditionals(ParsedExecInstruction::Type type, uint32_t bool_constant_index, bool condition);
  // The same for one predicated instruction; every instruction handler calls it first.
  void UpdateInstructionPredication(bool predicated, bool condition);
  void CloseInstructionPredication();
  // Code after a jump, a loop branch or a kill still needs a block to go into.
  void EnsureBuildPointAvailable();

  // Operands and results.
  spv::Id GetStorageAddressingIndex(InstructionStorageAddressingMode mode, uint32_t storage_index,
                                    bool is_float_constant);
  spv::Id LoadOperandStorage(const InstructionOperand& operand);
  spv::Id GetUnmodifiedOperandComponents(spv::Id storage, const InstructionOperand& operand, uint32_t component_mask);
  spv::Id ApplyOperandModifiers(spv::Id value, const InstructionOperand& operand, bool invert_negate = false,
                                bool force_absolute = false);
  spv::Id GetOperandComponents(spv::Id storage, const InstructionOperand& operand, uint32_t component_mask,
                               bool invert_negate = false, bool force_absolute = false) {
    return ApplyOperandModifiers(GetUnmodifiedOperandComponents(storage, operand, component_mask), operand,
                                 invert_negate, force_absolute);
  }
  void GetOperandScalarXY(spv::Id storage, const InstructionOperand& operand, spv::Id& a, spv::Id& b,
                          bool invert_negate = false, bool force_absolute = false);
  spv::Id GetAbsoluteOperand(spv::Id value, const InstructionOperand& operand);
  void StoreResult(const InstructionResult& result, spv::Id value, bool can_store_memexport_address = true);
  spv::Id SpirvSmearScalarResultOrConstant(spv::Id scalar, spv::Id vector_type);
  // The register that receives the generated pixel parameters, or 0xFFFFFFFF.
  uint32_t GetPsParamGenInterpolator() const;

  // The ALU.
  spv::Id ProcessVectorAluOperation(const ParsedAluInstruction& instr, uint8_t eM, bool& predicate_written);
  spv::Id ProcessScalarAluOperation(const ParsedAluInstruction& instr, uint8_t eM, bool& predicate_written);
  // Guest multiplication: zero times anything, infinity and NaN included, is +0.0.
  spv::Id ZeroIfAnyOperandIsZero(spv::Id value, spv::Id absolute_operand_a, spv::Id absolute_operand_b);
  void KillPixel(spv::Id condition, uint8_t eM);

  // The gamma conversions with the translation's builder and instruction set.
  spv::Id PWLGammaToLinear(spv::Id value, bool saturated);
  spv::Id LinearToPWLGamma(spv::Id value, bool saturated);

  // Texture fetches (spirv_texture_fetch.cpp).
  void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instr) override;
  // Whether the key leaves fetches their signed views (else they read the unsigned view alone).
  bool TextureFetchesMaySampleSigned() const;
  // The level of detail the host sampler would use, relative to the base level: from the signed
  // view when all_signed is true, else (or without a signed view) from the unsigned one.
  spv::Id QueryTextureLod(spv::Builder::TextureParameters& parameters, spv::Id texture_unsigned,
                          spv::Id texture_signed, spv::Id sampler, spv::Id all_signed);
  // Samples each view only when asked for (else the result is zero); with a blend factor and a
  // view's blend base, the result is base + (sample - base) x factor. Without a signed view the
  // unsigned one is sampled unconditionally and out_signed is spv::NoResult.
  void SampleTexture(spv::Builder::TextureParameters& parameters, spv::ImageOperandsMask image_operands,
                     spv::Id texture_unsigned, spv::Id texture_signed, spv::Id sampler, spv::Id want_unsigned,
                     spv::Id want_signed, spv::Id& out_unsigned, spv::Id& out_signed,
                     spv::Id blend_factor = spv::NoResult, spv::Id blend_base_unsigned = spv::NoResult,
                     spv::Id blend_base_signed = spv::NoResult);

  // Vertex fetch and loads from guest memory.
  void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instr) override;
  // The word at a signed word index into guest physical memory (the index wraps within it).
  spv::Id LoadUint32FromSharedMemory(spv::Id address_words);
  // value (uint or uintN) in the byte order of endian (a uint holding an endian mode).
  spv::Id EndianSwap32Uint(spv::Id value, spv::Id endian);
  // Word 0 or 1 of a vertex fetch constant.
  spv::Id LoadVertexFetchConstantWord(uint32_t fetch_constant, uint32_t word);

  // The vertex and tessellation-evaluation stage: interface, prologue and epilogue.
  void StartVertexOrTessEvalShaderBeforeMain();
  void StartVertexOrTessEvalShaderInMain();
  void CompleteVertexOrTessEvalShaderInMain();
  // Distances the per-vertex block carries: user planes are always clip distances (cull-only ones
  // too, as some hosts have no cull distances); a culling kill flag is the one cull distance.
  uint32_t GetClipDistanceCount() const;
  uint32_t GetCullDistanceCount() const;
  // (flags & flag) != 0, of the flags loaded at the start of main.
  spv::Id IsSystemFlagSet(uint32_t flag);
  spv::Id LoadSystemConstant(SystemConstantIndex member, spv::Id type, std::initializer_list<spv::Id> indices = {});
  // Narrows the condition under which memory export takes place.
  void NarrowMemExportCondition(spv::Id condition);
  // The guest index of guest vertex g of an expanded primitive, read from the guest index buffer
  // and put into host byte order.
  spv::Id FetchGuestVertexIndex(spv::Id guest_vertex);
  // (index + base) & 0xFFFFFF clamped to the index limits, as float.
  spv::Id FinishVertexIndex(spv::Id index);
  // After the guest program of a rectangle translation: keeps the current guest vertex's outputs
  // and runs the program again for the next one, or, after the third, outputs the host vertex's
  // corner of the rectangle.
  void CompleteRectangleListVertex();

  // Memory export: writes the eM registers of the mask (bit i: eM i) that were written since the
  // last flush to the stream that eA describes.
  void ExportToMemory(uint8_t eM_written_mask);
  // Stores value (uint) at a signed word index into guest memory, replacing only the bits of
  // replace_mask (a uint id, NoResult for the whole word) through atomics.
  void StoreUint32ToSharedMemory(spv::Id value, spv::Id word_address, spv::Id replace_mask);
  // A uint4 in a 128-bit byte order (0 to 3 as the 32-bit ones, 4 8-in-64, 5 8-in-128).
  spv::Id EndianSwap128Uint4(spv::Id value, spv::Id endian);
  // One eM register (float4) packed into the words of an element (uint4). widths: the bit widths
  // of fixed-point components from bit 0 up, else the component count; is_signed and
  // is_normalized are bool ids.
  spv::Id PackMemExportElement(spv::Id value, MemExportElementKind kind, const std::vector<uint32_t>& widths,
                               spv::Id is_signed, spv::Id is_normalized);

  // Pixel-shader completion, after the guest program: what the render back end does to the pixel.
  void CompleteFragmentShaderInMain();
  // On the host path (mask NoResult) a failing pixel is killed; on the interlock path the result
  // is mask narrowed by the test.
  spv::Id CompleteAlphaTest(spv::Id color_0, spv::Id mask);
  spv::Id CompleteAlphaToCoverage(spv::Id color_0, spv::Id sample_mask_pointer, spv::Id mask);
  // The guest sample count code of the flags (0 one, 1 two, 2 four), loaded once per translation.
  spv::Id LoadMsaaSamplesFromFlags();
  // Ends the invocation with OpKill at the current block.
  void KillInvocation();
  // The guest program's invocation becomes a helper (the extension's demote).
  void DemoteToHelperInvocation();
  // OpBeginInvocationInterlockEXT or OpEndInvocationInterlockEXT at the current block.
  void EmitInvocationInterlock(spv::Op op);
  // The interlock path of the completion: coverage after kills and the alpha tests, the depth and
  // stencil test in late mode (or the deferred writes of early mode), then the colour targets.
  void CompleteFragmentShaderInterlock();

  // The render back end in the pixel shader (the interlock path, spirv_interlock_*.cpp).
  // Early mode: the depth and stencil test runs before the guest program.
  bool FSI_IsEarlyDepthStencil() const;
  // The guest coverage of the pixel from the host's, in guest sample numbering; also the new
  // fsi_sample_mask.
  spv::Id FSI_LoadSampleMask(spv::Id msaa_samples);
  // Sets fsi_depth_address_ and, when colour is written, the colour addresses relative to a target.
  void FSI_LoadEdramOffsets(spv::Id msaa_samples);
  // The int dword address of sample sample_index given that of sample 0; is_64bpp a bool id or
  // NoResult for 32-bit data.
  spv::Id FSI_AddSampleOffset(spv::Id sample_0_address, uint32_t sample_index, spv::Id is_64bpp);
  // Sample 0 of colour target n (int), wrapped to the embedded memory.
  spv::Id FSI_ColorTargetSampleAddress(uint32_t target, spv::Id is_64bpp);
  // Pointer to the uint at an int dword address of "vn_edram".
  spv::Id FSI_EdramWordPointer(spv::Id address);
  // The depth and stencil test of every covered sample; sets fsi_sample_mask_ (and, in early mode,
  // fsi_late_depth_stencil_).
  void FSI_DepthStencilTest(spv::Id msaa_samples, bool sample_mask_potentially_narrowed);
  // Colour of a target's format-and-flags word from its packed (low, high) dwords, and back.
  std::array<spv::Id, 4> FSI_UnpackColor(const std::array<spv::Id, 2>& packed, spv::Id format_flags);
  std::array<spv::Id, 2> FSI_ClampAndPackColor(spv::Id color, spv::Id format_flags);
  // value (float or vec3), with NaN as 0 and clamped, when is_fixed_point is true at run time.
  spv::Id FSI_FlushNaNClampAndInBlending(spv::Id value, spv::Id is_fixed_point, spv::Id min_value,
                                         spv::Id max_value);
  spv::Id FSI_ApplyColorBlendFactor(spv::Id value, spv::Id is_fixed_point, spv::Id clamp_min, spv::Id clamp_max,
                                    spv::Id factor, spv::Id source_color, spv::Id source_alpha, spv::Id dest_color,
                                    spv::Id dest_alpha, spv::Id constant_color, spv::Id constant_alpha);
  spv::Id FSI_ApplyAlphaBlendFactor(spv::Id value, spv::Id is_fixed_point, spv::Id clamp_min, spv::Id clamp_max,
                                    spv::Id factor, spv::Id source_alpha, spv::Id dest_alpha,
                                    spv::Id constant_alpha);
  // Colour (vec3) when source_color_clamped is an id, else alpha (float); not clamped.
  spv::Id FSI_BlendColorOrAlphaWithUnclampedResult(spv::Id is_fixed_point, spv::Id clamp_min, spv::Id clamp_max,
                                                   spv::Id source_color_clamped, spv::Id source_alpha_clamped,
                                                   spv::Id dest_color, spv::Id dest_alpha,
                                                   spv::Id constant_color_clamped, spv::Id constant_alpha_clamped,
                                                   spv::Id equation, spv::Id source_factor, spv::Id dest_factor);
  // Blends and writes colour target n (color already biased) into every covered sample.
  void FSI_WriteColorTarget(uint32_t target, spv::Id color, const std::array<spv::Id, 4>& sample_covered);

  Modification GetSpirvShaderModification() const {
    return Modification(current_translation()->modification());
  }
  bool is_vertex_shader() const { return current_shader().type() == xenos::ShaderType::kVertex; }
  bool is_pixel_shader() const { return current_shader().type() == xenos::ShaderType::kPixel; }
  Shader::HostVertexShaderType GetHostVertexShaderType() const;
  bool IsSpirvTessEvalShader() const;
  bool IsSpirvComputeShader() const;
  bool IsRectangleTranslation() const;
  bool memexport_allowed() const { return memexport_allowed_; }

  // The function-scope guest state of main, which later passes load and store.
  struct GuestState {
    spv::Id predicate = spv::NoResult;
    spv::Id loop_count = spv::NoResult;
    spv::Id address_register = spv::NoResult;
    spv::Id loop_address = spv::NoResult;
    spv::Id previous_scalar = spv::NoResult;
    spv::Id vfetch_address = spv::NoResult;
    spv::Id tfetch_lod = spv::NoResult;
    spv::Id tfetch_gradients_h = spv::NoResult;
    spv::Id tfetch_gradients_v = spv::NoResult;
    spv::Id registers = spv::NoResult;  // absent when the translation has no registers
  };

  struct RectangleState {
    spv::Id guest_vertex_index = spv::NoResult;
    spv::Id per_vertex = spv::NoResult;
    std::vector<spv::Id> clip_distances;
    std::vector<spv::Id> cull_distances;
    std::array<spv::Id, 16> interpolators{};  // by interpolator number; absent ones are NoResult
  };

  struct MemExportState {
    spv::Id address = spv::NoResult;
    std::array<spv::Id, 5> data{};  // eM0-eM4 that the shader writes
    spv::Id data_written = spv::NoResult;
  };

  // The main loop around the guest program and its program-counter switch.
  struct MainLoop {
    spv::Block* header = nullptr;
    spv::Block* continue_block = nullptr;
    spv::Block* end = nullptr;
    spv::Block* merge = nullptr;  // the end block except for rectangle translations
    spv::Id pc_next = spv::NoResult;
    spv::Block* switch_header = nullptr;
    spv::Block* switch_merge = nullptr;
    std::unique_ptr<spv::Instruction> switch_op;
    std::vector<std::pair<spv::Id, spv::Id>> pc_next_sources;  // (value, predecessor block)
  };

  SpirvBuilder& builder() { return *builder_; }

  // An OpAccessChain into base, emitted directly: the base builder's access chains keep state of
  // their own that the translator does not use.
  spv::Id CreateAccessChain(spv::StorageClass storage_class, spv::Id base, std::initializer_list<spv::Id> indices,
                            spv::Id pointee_type);
  // An array type with an explicit ArrayStride (0: none, for arrays that need no layout).
  spv::Id MakeArrayType(spv::Id element_type, uint32_t length, uint32_t stride);

  // Adds a global variable to the entry point's interface when the SPIR-V version requires every
  // global there; stage inputs and outputs always go through interface_ids_ directly.
  void AddResourceToInterface(spv::Id variable);

  // Types and constants every pass uses.
  spv::Id type_void_ = spv::NoResult;
  std::array<spv::Id, 4> type_bool_vectors_{};
  std::array<spv::Id, 4> type_int_vectors_{};
  std::array<spv::Id, 4> type_uint_vectors_{};
  std::array<spv::Id, 4> type_float_vectors_{};
  spv::Id type_bool_ = spv::NoResult;
  spv::Id type_int_ = spv::NoResult;
  spv::Id type_int4_ = spv::NoResult;
  spv::Id type_uint_ = spv::NoResult;
  spv::Id type_uint2_ = spv::NoResult;
  spv::Id type_uint4_ = spv::NoResult;
  spv::Id type_float_ = spv::NoResult;
  spv::Id type_float2_ = spv::NoResult;
  spv::Id type_float3_ = spv::NoResult;
  spv::Id type_float4_ = spv::NoResult;

  spv::Id const_int_0_ = spv::NoResult;
  spv::Id const_int4_0_ = spv::NoResult;
  spv::Id const_uint_0_ = spv::NoResult;
  spv::Id const_uint4_0_ = spv::NoResult;
  std::array<spv::Id, 4> const_float_vectors_0_{};
  std::array<spv::Id, 4> const_float_vectors_1_{};
  spv::Id const_float_0_ = spv::NoResult;
  spv::Id const_float_1_ = spv::NoResult;
  spv::Id const_float2_0_1_ = spv::NoResult;

  spv::Id ext_inst_glsl_std_450_ = spv::NoResult;

  spv::Id uniform_system_constants_ = spv::NoResult;
  spv::Id uniform_float_constants_ = spv::NoResult;
  spv::Id uniform_bool_loop_constants_ = spv::NoResult;
  spv::Id uniform_fetch_constants_ = spv::NoResult;
  spv::Id buffers_shared_memory_ = spv::NoResult;

  // Set by the fragment prologue when it declares a fragment depth output.
  spv::Id output_fragment_depth_ = spv::NoResult;

  // Stage interface and state of pixel shaders (absent ones are NoResult).
  struct FragmentState {
    std::array<spv::Id, 16> input_interpolators{};  // by interpolator number
    spv::Id input_point_coordinates = spv::NoResult;
    spv::Id input_fragment_coordinates = spv::NoResult;
    spv::Id input_front_facing = spv::NoResult;
    spv::Id input_sample_id = spv::NoResult;
    spv::Id input_sample_mask = spv::NoResult;
    std::array<spv::Id, 4> output_fragment_data{};
    spv::Id output_sample_mask = spv::NoResult;
    spv::Id buffer_edram = spv::NoResult;
    // Function variables of main.
    spv::Id kill_pixel = spv::NoResult;
    spv::Id fragment_depth = spv::NoResult;  // interlock: stands for the depth output
    std::array<spv::Id, 4> fragment_data{};  // interlock: stand for the colour outputs
    spv::Id fsi_color_written = spv::NoResult;
  };
  FragmentState fragment_;

  // Stage interface and state of vertex and tessellation-evaluation shaders.
  struct VertexState {
    spv::Id input_vertex_index = spv::NoResult;
    spv::Id input_global_invocation_id = spv::NoResult;
    spv::Id input_primitive_id = spv::NoResult;
    spv::Id input_tess_coord = spv::NoResult;
    spv::Id input_patch_control_point_indices = spv::NoResult;
    std::array<spv::Id, 16> output_interpolators{};  // by interpolator number
    spv::Id output_point_coordinates = spv::NoResult;
    spv::Id output_point_size = spv::NoResult;
    spv::Id output_per_vertex = spv::NoResult;
    static constexpr uint32_t kNoMember = ~0u;
    uint32_t clip_distance_member = kNoMember;
    uint32_t cull_distance_member = kNoMember;
    // Function variable of main: x point size, y edge flag, z kill flag.
    spv::Id point_size_edge_flag_kill_vertex = spv::NoResult;
  };
  VertexState vertex_;
  // Where memory export takes place: NoResult for always.
  spv::Id memexport_condition_ = spv::NoResult;
  spv::Id msaa_samples_ = spv::NoResult;
  // Interlock path state while main is built.
  spv::Id fsi_sample_mask_ = spv::NoResult;
  spv::Id fsi_depth_address_ = spv::NoResult;
  spv::Id fsi_color_address_32bpp_ = spv::NoResult;
  spv::Id fsi_color_address_64bpp_ = spv::NoResult;
  std::array<spv::Id, 4> fsi_late_depth_stencil_{};
  // The prologue's selection that runs the guest program only for quads with coverage.
  std::unique_ptr<SpirvBuilder::IfBuilder> fsi_early_quad_if_;

  spv::Function* function_main_ = nullptr;
  spv::Id main_system_constant_flags_ = spv::NoResult;
  GuestState var_main_;
  RectangleState var_main_rectangle_;
  MemExportState var_main_memexport_;

  std::vector<spv::Id> interface_ids_;
  // Texture and sampler resources of the translation (spirv_texture_bindings.cpp), by binding
  // index; the samplers' bindings follow the textures'.
  struct TextureBinding {
    uint32_t fetch_constant;
    // The host view: k2D (a 2D array, also for 1D and stacked textures), k3DOrStacked (3D) or kCube.
    xenos::FetchOpDimension dimension;
    bool is_signed;
    spv::Id variable;
  };
  struct SamplerBinding {
    uint32_t fetch_constant;
    xenos::TextureFilter mag_filter;
    xenos::TextureFilter min_filter;
    xenos::TextureFilter mip_filter;
    xenos::AnisoFilter aniso_filter;
    spv::Id variable;
  };
  // The index of the binding, created with its variable on first use. Guest 1D and 2D fetches
  // share the 2D-array view; 3D asks for the real 3D view.
  size_t FindOrAddTextureBinding(uint32_t fetch_constant, xenos::FetchOpDimension dimension, bool is_signed);
  size_t FindOrAddSamplerBinding(uint32_t fetch_constant, xenos::TextureFilter mag_filter,
                                 xenos::TextureFilter min_filter, xenos::TextureFilter mip_filter,
                                 xenos::AnisoFilter aniso_filter);
  // The bindings as the translated shader keeps them.
  std::vector<SpirvShader::TextureBinding> PackedTextureBindings() const;
  std::vector<SpirvShader::SamplerBinding> PackedSamplerBindings() const;
  std::vector<TextureBinding> texture_bindings_;
  std::vector<SamplerBinding> sampler_bindings_;

  MainLoop main_loop_;
  // Merge blocks of the open exec-level conditional and predicated instruction run.
  spv::Block* exec_conditional_merge_ = nullptr;
  spv::Block* instruction_predication_merge_ = nullptr;
  bool exec_predicate_written_ = false;
  static constexpr uint32_t kExecConditionalPredicate = 0xFFFFFFFF;
  // The bool constant the open exec conditional tests, or kExecConditionalPredicate.
  uint32_t exec_conditional_bool_index_ = kExecConditionalPredicate;
  bool exec_conditional_value_ = false;
  bool instruction_predication_value_ = false;

 private:
  void DeclareSystemConstants();
  void DeclareGuestConstants();
  void DeclareSharedMemory();
  void DeclareMainFunctionVariables();
  void DeclareRectangleVariables();
  void DeclareMemExportVariables();
  void StartMainLoop();
  void StartFragmentShaderBeforeMain();
  void StartFragmentShaderInMain();
  // Interlock early mode: the depth and stencil test before the guest program, which then runs
  // only for quads with coverage.
  void StartFragmentShaderEarlyDepthStencil();
  void CloseConditional(spv::Block*& merge);
  // Branches to the loop's continue block with the given next program counter.
  void BranchToMainLoopContinue(uint32_t next_address);
  // Loads word component of the bool and loop constant block's member (bool or loop words).
  spv::Id LoadBoolLoopConstantWord(uint32_t member, uint32_t word_index);
  spv::Id LoadLoopConstant(uint32_t loop_constant_index);
  // The packed 0.0 or 1.0 of a comparison's per-component result.
  spv::Id SelectOneOrZero(spv::Id condition, uint32_t component_count);
  spv::Id MultiplyWithZeroRule(spv::Id a, spv::Id b, const InstructionOperand& operand_a,
                               const InstructionOperand& operand_b, uint32_t components);
  spv::Id VectorMaxMin(const ParsedAluInstruction& instr, spv::Id a, spv::Id b, spv::Op comparison,
                       uint32_t components);
  spv::Id VectorDotProduct(const ParsedAluInstruction& instr, const std::array<spv::Id, 3>& storages,
                           uint32_t component_count);
  spv::Id VectorCube(const ParsedAluInstruction& instr, spv::Id storage, uint32_t used_components);
  // a0 := int(NClamp(value, -256.0, 255.0)) of value already rounded.
  void StoreAddressRegister(spv::Id rounded_value);
  // Texture fetch parts (spirv_texture_fetch.cpp).
  spv::Id LoadFetchConstantWord(uint32_t fetch_constant, uint32_t dword);
  spv::Id LoadFetchConstantField(uint32_t fetch_constant, uint32_t dword, uint32_t offset, uint32_t count,
                                 bool is_signed = false);
  // Component of a uint4-array member of the system constants.
  spv::Id LoadSystemConstantUint4Component(uint32_t member, uint32_t vector, uint32_t component);
  // An OpPhi of (value, predecessor block) pairs.
  spv::Id CreatePhi(spv::Id type, const std::vector<std::pair<spv::Id, spv::Id>>& sources);
  spv::Id SampleImage(spv::Id sampled_image, const spv::Builder::TextureParameters& parameters,
                      spv::ImageOperandsMask image_operands);
  // Stores the used components of a fetch's result, in order.
  void StoreTextureFetchResult(const ParsedTextureFetchInstruction& instr, const std::array<spv::Id, 4>& components);
  // The guest's cube face coordinates (1 to 2) and face index to a direction.
  std::array<spv::Id, 3> CubeFaceCoordinatesToDirection(const std::array<spv::Id, 3>& coordinates, float face_offset);
  // Explicit gradients from the registers or the coordinates' derivatives, scaled by 2^lod.
  void SampleGradients(const ParsedTextureFetchInstruction::Attributes& attributes, xenos::FetchOpDimension dimension,
                       const std::array<spv::Id, 3>& coordinates, const std::array<spv::Id, 3>& sizes, spv::Id lod,
                       spv::Id& gradient_h, spv::Id& gradient_v);
  // A 3D fetch: the real 3D view, or the stacked 2D layers with their filter between layers.
  // textures: 2D-array unsigned and signed, then 3D unsigned and signed; the signed ones are
  // spv::NoResult when the unsigned views are sampled alone.
  void SampleTexture3DOrStacked(const ParsedTextureFetchInstruction::Attributes& attributes, uint32_t fetch_constant,
                                spv::ImageOperandsMask image_operands, spv::Builder::TextureParameters& parameters,
                                const std::array<spv::Id, 3>& coordinates, const std::array<spv::Id, 3>& sizes,
                                spv::Id is_3d, const std::array<spv::Id, 4>& textures, spv::Id sampler,
                                spv::Id want_unsigned, spv::Id want_signed, spv::Id& out_unsigned,
                                spv::Id& out_signed);
  void CompleteMainLoop();
  void AddExecutionModes(spv::ExecutionModel& execution_model);

  Features features_;
  bool msaa_2x_;
  bool msaa_2x_interlock_;
  bool edram_interlock_;
  uint32_t draw_resolution_scale_x_;
  uint32_t draw_resolution_scale_y_;
  bool depth_only_pixel_shader_ = false;

  std::unique_ptr<SpirvBuilder> builder_;
  bool memexport_allowed_ = false;
};

}  // namespace orvix::graphics
