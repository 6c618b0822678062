/*
 * Builds the frame of a SPIR-V module around a translated guest program: types, constants,
 * resources, the main function with its loop, the entry point and the execution modes.
 * StartTranslation creates the builder and leaves the build point where guest code is to be
 * appended, and CompleteTranslation closes the loop, writes the epilogue and returns the module as
 * bytes. In between, the methods share state through ids and block pointers that belong to the
 * current builder, with spv::NoResult marking what was not declared. Reset drops all of it before
 * the next shader. The modification value selects the register count and the kind of host shader.
 */
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>
#include <orvix/log.h>

namespace orvix::graphics {

namespace {

// No registered generator tool, version 1.
constexpr unsigned int kSpirvGeneratorWord = 0x00000001;

using HostVertexShaderType = Shader::HostVertexShaderType;

// Ids of the blocks that the module will hold: those control flow reaches from the entry, and
// the merge and continue blocks of their constructs. Code after a jump, a loop branch or a kill
// lives in blocks that are left out.
std::unordered_set<spv::Id> GetEmittedBlocks(spv::Function& function) {
  std::unordered_set<spv::Id> emitted;
  // The glslang writer walks a function in this same order when it dumps the module, so the set
  // matches the blocks that end up in the binary. The walk follows the successor lists of the
  // blocks, not the operands of their branch instructions.
  spv::inReadableOrder(function.getEntryBlock(),
                       [&emitted](spv::Block* block, spv::ReachReason, spv::Block*) { emitted.insert(block->getId()); });
  return emitted;
}

}  // namespace

// With all false this is the baseline: SPIR-V 1.0, no optional feature, and a storage buffer range
// of 2^27 bytes, the least that Vulkan guarantees. With all true every option is on and the range
// is the largest 32-bit value.
SpirvShaderTranslator::Features::Features(bool all)
    : spirv_version(all ? kSpirvVersion1_5 : kSpirvVersion1_0),
      max_storage_buffer_range(all ? 0xFFFFFFFFu : 0x8000000u),
      full_32bit_vertex_indices(all),
      vertex_stage_storage_writes(all),
      fragment_stage_storage_writes(all),
      view_format_swizzle(all),
      float32_signed_zero_inf_nan_preserve(all),
      float32_denorm_flush_to_zero(all),
      float32_rounding_rte(all),
      sample_interlock(all),
      demote_to_helper(all),
      shader_sample_mask(all) {}

// A scale of 0 is raised to 1, so later code can multiply or divide by the scales without a check.
SpirvShaderTranslator::SpirvShaderTranslator(const Features& features, bool msaa_2x, bool msaa_2x_interlock,
                                             bool edram_interlock, uint32_t draw_resolution_scale_x,
                                             uint32_t draw_resolution_scale_y)
    : features_(features),
      msaa_2x_(msaa_2x),
      msaa_2x_interlock_(msaa_2x_interlock),
      edram_interlock_(edram_interlock),
      draw_resolution_scale_x_(std::max(draw_resolution_scale_x, 1u)),
      draw_resolution_scale_y_(std::max(draw_resolution_scale_y, 1u)) {}

SpirvShaderTranslator::~SpirvShaderTranslator() = default;

// The masks match the value to the width of its field. A register count has to stay within 255, as
// 256 would be stored as 0.
uint64_t SpirvShaderTranslator::GetDefaultVertexShaderModification(
    uint32_t dynamic_register_count, Shader::HostVertexShaderType host_vertex_shader_type) const {
  Modification modification;
  modification.vertex.addressable_register_count = dynamic_register_count & 0xFF;
  modification.vertex.host_vertex_shader_type =
      static_cast<HostVertexShaderType>(static_cast<uint32_t>(host_vertex_shader_type) & 0xF);
  return modification.value;
}

uint64_t SpirvShaderTranslator::GetDefaultPixelShaderModification(uint32_t dynamic_register_count) const {
  Modification modification;
  modification.pixel.addressable_register_count = dynamic_register_count & 0xFF;
  return modification.value;
}

// The vertex and pixel layouts share one value, so the count has to be read through the member
// that fits the shader's stage.
uint32_t SpirvShaderTranslator::GetModificationRegisterCount() const {
  Modification modification = GetSpirvShaderModification();
  return is_vertex_shader() ? modification.vertex.addressable_register_count
                            : modification.pixel.addressable_register_count;
}

// Runs the normal translation on a pixel shader with no microcode. depth_only_pixel_shader_ must
// be set before TranslateAnalyzedShader and cleared after it: while it is set, the guest
// constants, shared memory, guest variables and main loop are left out, and only the pixel
// epilogue fills main. The shader is local, so the binary is returned by value.
std::vector<uint8_t> SpirvShaderTranslator::CreateDepthOnlyFragmentShader(Modification::DepthStencilMode mode) {
  depth_only_pixel_shader_ = true;
  SpirvShader shader(xenos::ShaderType::kPixel, 0, nullptr, 0, std::endian::big);
  StringBuffer buffer;
  shader.AnalyzeUcode(buffer);
  Modification modification(GetDefaultPixelShaderModification(0));
  modification.pixel.depth_stencil_mode =
      static_cast<Modification::DepthStencilMode>(static_cast<uint32_t>(mode) & 0x7);
  Shader::Translation& translation = *shader.GetOrCreateTranslation(modification.value);
  TranslateAnalyzedShader(translation);
  depth_only_pixel_shader_ = false;
  return translation.translated_binary();
}

// Splits the guest memory over enough buffers for each to fit the device's range. The full size
// needs one, half of it up to just below the full size gives two, and anything smaller gives four,
// which presumes a range of at least a quarter.
uint32_t SpirvShaderTranslator::GetSharedMemoryStorageBufferCount(uint32_t max_storage_buffer_range) {
  if (max_storage_buffer_range >= kSharedMemorySize) return 1;
  return max_storage_buffer_range >= kSharedMemorySize / 2 ? 2 : 4;
}

// Meaningful for vertex shaders only, since a pixel modification uses the same bits for other
// fields. The predicates below test is_vertex_shader() first for this reason.
Shader::HostVertexShaderType SpirvShaderTranslator::GetHostVertexShaderType() const {
  return GetSpirvShaderModification().vertex.host_vertex_shader_type;
}

bool SpirvShaderTranslator::IsSpirvTessEvalShader() const {
  if (!is_vertex_shader()) return false;
  switch (GetHostVertexShaderType()) {
    case HostVertexShaderType::kTessLineCpIndexed:
    case HostVertexShaderType::kTessLinePatchIndexed:
    case HostVertexShaderType::kTessTriangleCpIndexed:
    case HostVertexShaderType::kTessTrianglePatchIndexed:
    case HostVertexShaderType::kTessQuadCpIndexed:
    case HostVertexShaderType::kTessQuadPatchIndexed:
      return true;
    default:
      return false;
  }
}

// A guest vertex program can be translated to a compute shader, and is_vertex_shader() stays true
// for it. Code that writes vertex outputs therefore has to exclude this case itself, as
// CompleteTranslation does.
bool SpirvShaderTranslator::IsSpirvComputeShader() const {
  return is_vertex_shader() && GetHostVertexShaderType() == HostVertexShaderType::kMemExportCompute;
}

bool SpirvShaderTranslator::IsRectangleTranslation() const {
  return is_vertex_shader() && GetHostVertexShaderType() == HostVertexShaderType::kRectangleList;
}

// Ids mean something only within the builder that issued them, and many steps test for
// spv::NoResult to learn whether a thing was declared. A member left out here would carry an id
// from the previous module into the next one, so each new id or block pointer needs its line.
void SpirvShaderTranslator::Reset() {
  ShaderTranslator::Reset();
  // The open selection refers to the builder.
  fsi_early_quad_if_.reset();
  builder_.reset();

  type_void_ = spv::NoResult;
  type_bool_vectors_ = {};
  type_int_vectors_ = {};
  type_uint_vectors_ = {};
  type_float_vectors_ = {};
  type_bool_ = type_int_ = type_int4_ = type_uint_ = type_uint2_ = type_uint4_ = spv::NoResult;
  type_float_ = type_float2_ = type_float3_ = type_float4_ = spv::NoResult;
  const_int_0_ = const_int4_0_ = const_uint_0_ = const_uint4_0_ = spv::NoResult;
  const_float_vectors_0_ = {};
  const_float_vectors_1_ = {};
  const_float_0_ = const_float_1_ = const_float2_0_1_ = spv::NoResult;
  ext_inst_glsl_std_450_ = spv::NoResult;

  uniform_system_constants_ = uniform_float_constants_ = spv::NoResult;
  uniform_bool_loop_constants_ = uniform_fetch_constants_ = spv::NoResult;
  buffers_shared_memory_ = spv::NoResult;
  output_fragment_depth_ = spv::NoResult;

  // The function and its blocks belong to the module of the builder released above, so this
  // pointer and the block pointers further down are dangling until they are cleared.
  function_main_ = nullptr;
  main_system_constant_flags_ = spv::NoResult;
  var_main_ = {};
  var_main_rectangle_ = {};
  var_main_memexport_ = {};

  interface_ids_.clear();
  texture_bindings_.clear();
  sampler_bindings_.clear();

  main_loop_ = {};
  exec_conditional_merge_ = nullptr;
  instruction_predication_merge_ = nullptr;
  exec_predicate_written_ = false;
  exec_conditional_bool_index_ = kExecConditionalPredicate;
  exec_conditional_value_ = false;
  instruction_predication_value_ = false;
  fragment_ = {};
  vertex_ = {};
  memexport_condition_ = spv::NoResult;
  msaa_samples_ = spv::NoResult;
  fsi_sample_mask_ = fsi_depth_address_ = spv::NoResult;
  fsi_color_address_32bpp_ = fsi_color_address_64bpp_ = spv::NoResult;
  fsi_late_depth_stencil_ = {};
  memexport_allowed_ = false;
}

// The collected ids become operands of the entry point in CompleteTranslation. Pass each variable
// once, since SPIR-V 1.4 and later forbid duplicates in that list.
void SpirvShaderTranslator::AddResourceToInterface(spv::Id variable) {
  // From 1.4 on, the entry point lists every global variable it uses, not only inputs and outputs.
  if (features_.spirv_version >= Features::kSpirvVersion1_4) interface_ids_.push_back(variable);
}

// The pointee type comes from the caller and is not checked against what the indices lead to. The
// chain is placed at the current build point, so the result can be used only in blocks which that
// block dominates.
spv::Id SpirvShaderTranslator::CreateAccessChain(spv::StorageClass storage_class, spv::Id base,
                                                 std::initializer_list<spv::Id> indices, spv::Id pointee_type) {
  auto chain = std::make_unique<spv::Instruction>(builder_->getUniqueId(),
                                                  builder_->makePointer(storage_class, pointee_type),
                                                  spv::OpAccessChain);
  chain->addIdOperand(base);
  for (spv::Id index : indices) chain->addIdOperand(index);
  spv::Id result = chain->getResultId();
  builder_->getBuildPoint()->addInstruction(std::move(chain));
  return result;
}

// The stride is in bytes, 16 for an array of four-component vectors in a uniform block. Zero means
// no layout, as wanted for function variables and for arrays of buffers. Each call makes a
// distinct type, so two arrays that must share a type have to share the returned id.
spv::Id SpirvShaderTranslator::MakeArrayType(spv::Id element_type, uint32_t length, uint32_t stride) {
  // Asked for no stride, the base builder reuses an existing array type of the same shape, which may
  // be a laid-out one (a register file would then carry a uniform block's stride). A non-zero
  // argument makes it create a fresh type; it decorates nothing itself.
  constexpr int kFreshArrayType = 1;
  spv::Id type = builder_->makeArrayType(element_type, builder_->makeUintConstant(length), kFreshArrayType);
  if (stride) builder_->addDecoration(type, spv::DecorationArrayStride, int(stride));
  return type;
}

// Prepares the module in dependency order: types, constants, global variables, then main with its
// local variables and the head of the loop. On return the build point is where the first guest
// instruction goes, or, for the depth-only shader, the entry block of main.
void SpirvShaderTranslator::StartTranslation() {
  const Shader& shader = current_shader();
  builder_ = std::make_unique<SpirvBuilder>(features_.spirv_version, kSpirvGeneratorWord, nullptr);
  SpirvBuilder& b = *builder_;

  // Tessellation implies the Shader capability, so one of the two is enough.
  b.addCapability(IsSpirvTessEvalShader() ? spv::CapabilityTessellation : spv::CapabilityShader);
  // Float controls became part of the core in SPIR-V 1.4, so the extension is named for older
  // versions only. The matching capabilities and modes are added in AddExecutionModes, and the two
  // conditions must cover the same features.
  if (features_.spirv_version < Features::kSpirvVersion1_4 &&
      (features_.float32_signed_zero_inf_nan_preserve || features_.float32_denorm_flush_to_zero ||
       features_.float32_rounding_rte)) {
    b.addExtension("SPV_KHR_float_controls");
  }
  ext_inst_glsl_std_450_ = b.import("GLSL.std.450");
  b.setMemoryModel(spv::AddressingModelLogical, spv::MemoryModelGLSL450);
  b.setSource(spv::SourceLanguageUnknown, 0);

  type_void_ = b.makeVoidType();
  type_bool_ = b.makeBoolType();
  type_int_ = b.makeIntType(32);
  type_uint_ = b.makeUintType(32);
  type_float_ = b.makeFloatType(32);
  type_bool_vectors_[0] = type_bool_;
  type_int_vectors_[0] = type_int_;
  type_uint_vectors_[0] = type_uint_;
  type_float_vectors_[0] = type_float_;
  // The arrays are indexed by component count minus one, so element 0 is the scalar and element 3
  // the four-component vector.
  for (int size = 2; size <= 4; ++size) {
    type_bool_vectors_[size - 1] = b.makeVectorType(type_bool_, size);
    type_int_vectors_[size - 1] = b.makeVectorType(type_int_, size);
    type_uint_vectors_[size - 1] = b.makeVectorType(type_uint_, size);
    type_float_vectors_[size - 1] = b.makeVectorType(type_float_, size);
  }
  type_int4_ = type_int_vectors_[3];
  type_uint2_ = type_uint_vectors_[1];
  type_uint4_ = type_uint_vectors_[3];
  type_float2_ = type_float_vectors_[1];
  type_float3_ = type_float_vectors_[2];
  type_float4_ = type_float_vectors_[3];

  const_int_0_ = b.makeIntConstant(0);
  const_int4_0_ = b.makeCompositeConstant(type_int4_, std::vector<spv::Id>(4, const_int_0_));
  const_uint_0_ = b.makeUintConstant(0);
  const_uint4_0_ = b.makeCompositeConstant(type_uint4_, std::vector<spv::Id>(4, const_uint_0_));
  const_float_0_ = b.makeFloatConstant(0.0f);
  const_float_1_ = b.makeFloatConstant(1.0f);
  const_float_vectors_0_[0] = const_float_0_;
  const_float_vectors_1_[0] = const_float_1_;
  for (size_t size = 2; size <= 4; ++size) {
    const_float_vectors_0_[size - 1] =
        b.makeCompositeConstant(type_float_vectors_[size - 1], std::vector<spv::Id>(size, const_float_0_));
    const_float_vectors_1_[size - 1] =
        b.makeCompositeConstant(type_float_vectors_[size - 1], std::vector<spv::Id>(size, const_float_1_));
  }
  const_float2_0_1_ = b.makeCompositeConstant(type_float2_, {const_float_0_, const_float_1_});

  // Declared for the depth-only shader too, because main loads the flags from this block in either
  // case.
  DeclareSystemConstants();

  // Has to be settled before DeclareSharedMemory, which marks the buffer as read-only when nothing
  // is exported. A compute shader may write storage buffers without the vertex stage feature,
  // hence the separate test.
  memexport_allowed_ = shader.memexport_eM_written() != 0 &&
                       (is_pixel_shader() ? features_.fragment_stage_storage_writes
                                          : features_.vertex_stage_storage_writes || IsSpirvComputeShader());

  if (!depth_only_pixel_shader_) {
    DeclareGuestConstants();
    DeclareSharedMemory();
  }
  // The depth-only pixel shader too declares its stage interface: its epilogue writes depth.
  if (is_pixel_shader()) {
    StartFragmentShaderBeforeMain();
  } else {
    StartVertexOrTessEvalShaderBeforeMain();
  }

  spv::Block* entry_block = nullptr;
  // main must exist before the local variables are created, since the builder puts a variable of
  // the Function class into the function that holds the build point.
  function_main_ = b.makeFunctionEntry(spv::NoPrecision, type_void_, "main", {}, {}, {}, &entry_block);
  b.setBuildPoint(entry_block);
  // Loaded once in the entry block, which dominates all other blocks, so the value can be reused
  // anywhere in main without another load.
  main_system_constant_flags_ =
      b.createLoad(CreateAccessChain(spv::StorageClassUniform, uniform_system_constants_,
                                     {b.makeIntConstant(int(kSystemConstantFlags))}, type_uint_),
                   spv::NoPrecision);

  if (!depth_only_pixel_shader_) {
    DeclareMainFunctionVariables();
    // The variables come before the code that starts the stage, and the loop comes last, as
    // StartMainLoop takes the current block as the loop's predecessor.
    if (IsRectangleTranslation()) DeclareRectangleVariables();
    if (memexport_allowed_) DeclareMemExportVariables();
    if (is_pixel_shader()) {
      StartFragmentShaderInMain();
    } else {
      StartVertexOrTessEvalShaderInMain();
    }
    StartMainLoop();
  }
}

// Mirrors the C++ SystemConstants struct as a uniform block. The offsets are taken with offsetof,
// so moving a field in the struct moves it in the shader as well, but the types in the table have
// to be kept equal to the fields by hand.
void SpirvShaderTranslator::DeclareSystemConstants() {
  SpirvBuilder& b = *builder_;
  struct Member {
    const char* name;
    spv::Id type;
    uint32_t offset;
  };
  // Made once and used by two members, because every MakeArrayType call would otherwise add
  // another type.
  const spv::Id type_uint4_array_2 = MakeArrayType(type_uint4_, 2, 16);
  // Indexed by SystemConstantIndex.
  const Member members[] = {
      {"flags", type_uint_, offsetof(SystemConstants, flags)},
      {"vertex_index_load_address", type_uint_, offsetof(SystemConstants, vertex_index_load_address)},
      {"vertex_index_endian", type_uint_, offsetof(SystemConstants, vertex_index_endian)},
      {"line_loop_closing_index", type_uint_, offsetof(SystemConstants, line_loop_closing_index)},
      {"vertex_base_index", type_int_, offsetof(SystemConstants, vertex_base_index)},
      {"vertex_index_reset", type_uint_, offsetof(SystemConstants, vertex_index_reset)},
      {"compute_memexport_vertex_count", type_uint_, offsetof(SystemConstants, compute_memexport_vertex_count)},
      {"user_clip_planes", MakeArrayType(type_float4_, 6, 16), offsetof(SystemConstants, user_clip_planes)},
      {"vertex_index_min", type_uint_, offsetof(SystemConstants, vertex_index_min)},
      {"vertex_index_max", type_uint_, offsetof(SystemConstants, vertex_index_max)},
      {"ndc_scale", type_float3_, offsetof(SystemConstants, ndc_scale)},
      {"point_vertex_diameter_min", type_float_, offsetof(SystemConstants, point_vertex_diameter_min)},
      {"ndc_offset", type_float3_, offsetof(SystemConstants, ndc_offset)},
      {"point_vertex_diameter_max", type_float_, offsetof(SystemConstants, point_vertex_diameter_max)},
      {"point_constant_diameter", type_float2_, offsetof(SystemConstants, point_constant_diameter)},
      {"point_screen_diameter_to_ndc_radius", type_float2_,
       offsetof(SystemConstants, point_screen_diameter_to_ndc_radius)},
      {"textures_resolution_scaled", type_uint_, offsetof(SystemConstants, textures_resolution_scaled)},
      {"texture_swizzled_signs", type_uint4_array_2, offsetof(SystemConstants, texture_swizzled_signs)},
      {"texture_swizzles", MakeArrayType(type_uint4_, 4, 16), offsetof(SystemConstants, texture_swizzles)},
      {"alpha_test_reference", type_float_, offsetof(SystemConstants, alpha_test_reference)},
      {"alpha_to_mask", type_uint_, offsetof(SystemConstants, alpha_to_mask)},
      {"edram_32bpp_tile_pitch_dwords_scaled", type_uint_,
       offsetof(SystemConstants, edram_32bpp_tile_pitch_dwords_scaled)},
      {"edram_depth_base_dwords_scaled", type_uint_, offsetof(SystemConstants, edram_depth_base_dwords_scaled)},
      {"color_exp_bias", type_float4_, offsetof(SystemConstants, color_exp_bias)},
      {"edram_poly_offset_front_scale", type_float_, offsetof(SystemConstants, edram_poly_offset_front_scale)},
      {"edram_poly_offset_back_scale", type_float_, offsetof(SystemConstants, edram_poly_offset_back_scale)},
      {"edram_poly_offset_front_offset", type_float_, offsetof(SystemConstants, edram_poly_offset_front_offset)},
      {"edram_poly_offset_back_offset", type_float_, offsetof(SystemConstants, edram_poly_offset_back_offset)},
      {"edram_stencil_front", type_uint2_, offsetof(SystemConstants, edram_stencil_front)},
      {"edram_stencil_back", type_uint2_, offsetof(SystemConstants, edram_stencil_back)},
      {"edram_rt_base_dwords_scaled", type_uint4_, offsetof(SystemConstants, edram_rt_base_dwords_scaled)},
      {"edram_rt_format_flags", type_uint4_, offsetof(SystemConstants, edram_rt_format_flags)},
      {"edram_rt_blend_factors_ops", type_uint4_, offsetof(SystemConstants, edram_rt_blend_factors_ops)},
      {"edram_rt_keep_mask", type_uint4_array_2, offsetof(SystemConstants, edram_rt_keep_mask)},
      {"edram_rt_clamp", MakeArrayType(type_float4_, 4, 16), offsetof(SystemConstants, edram_rt_clamp)},
      {"edram_blend_constant", type_float4_, offsetof(SystemConstants, edram_blend_constant)},
  };
  // This catches a missing or surplus entry, but not two entries in the wrong order. Access chains
  // use the enum value as the member index, so the table must follow the enum exactly.
  static_assert(std::size(members) == kSystemConstantCount);

  std::vector<spv::Id> member_types;
  for (const Member& member : members) member_types.push_back(member.type);
  spv::Id type_struct = b.makeStructType(member_types, "VnSystemConstants");
  for (uint32_t i = 0; i < kSystemConstantCount; ++i) {
    b.addMemberName(type_struct, int(i), members[i].name);
    b.addMemberDecoration(type_struct, i, spv::DecorationOffset, int(members[i].offset));
  }
  b.addDecoration(type_struct, spv::DecorationBlock);
  // Uniform blocks need the Block decoration on the struct type, while set and binding go on the
  // variable.
  uniform_system_constants_ =
      b.createVariable(spv::NoPrecision, spv::StorageClassUniform, type_struct, "vn_uniform_system_constants");
  b.addDecoration(uniform_system_constants_, spv::DecorationDescriptorSet, int(kDescriptorSetConstants));
  b.addDecoration(uniform_system_constants_, spv::DecorationBinding, int(kConstantBufferSystem));
  AddResourceToInterface(uniform_system_constants_);
}

void SpirvShaderTranslator::DeclareGuestConstants() {
  SpirvBuilder& b = *builder_;
  // One uniform block per constant kind, each a struct of explicitly laid-out arrays.
  auto declare_block = [&](const char* type_name, std::initializer_list<std::pair<const char*, spv::Id>> members,
                           std::initializer_list<uint32_t> offsets) {
    std::vector<spv::Id> member_types;
    for (const auto& member : members) member_types.push_back(member.second);
    spv::Id type_struct = b.makeStructType(member_types, type_name);
    int index = 0;
    auto offset = offsets.begin();
    for (const auto& member : members) {
      b.addMemberName(type_struct, index, member.first);
      // Offsets are consumed in step with the members, so both lists must have the same length; a
      // shorter offset list would be read past its end.
      b.addMemberDecoration(type_struct, unsigned(index), spv::DecorationOffset, int(*offset++));
      ++index;
    }
    b.addDecoration(type_struct, spv::DecorationBlock);
    return type_struct;
  };
  auto declare_variable = [&](spv::Id type_struct, const char* name, uint32_t binding) {
    spv::Id variable = b.createVariable(spv::NoPrecision, spv::StorageClassUniform, type_struct, name);
    b.addDecoration(variable, spv::DecorationDescriptorSet, int(kDescriptorSetConstants));
    b.addDecoration(variable, spv::DecorationBinding, int(binding));
    AddResourceToInterface(variable);
    return variable;
  };

  // SPIR-V has no arrays of length zero, so a program without float constants gets no block and
  // the id stays spv::NoResult. The binding depends on the stage, so a vertex and a pixel shader
  // can each have their own set.
  uint32_t float_constant_count = current_shader().constant_register_map().float_count;
  if (float_constant_count) {
    spv::Id type = declare_block("VnFloatConstants",
                                 {{"float_constants", MakeArrayType(type_float4_, float_constant_count, 16)}}, {0});
    uniform_float_constants_ =
        declare_variable(type, "vn_uniform_float_constants",
                         is_pixel_shader() ? kConstantBufferFloatPixel : kConstantBufferFloatVertex);
  }

  // The first array takes 2 * 16 = 32 bytes, which is why the second one starts at offset 32. It
  // adds 8 * 16 = 128 bytes, for 160 in all.
  spv::Id bool_loop_type = declare_block("VnBoolLoopConstants",
                                         {{"bool_constants", MakeArrayType(type_uint4_, 2, 16)},
                                          {"loop_constants", MakeArrayType(type_uint4_, 8, 16)}},
                                         {0, 32});
  uniform_bool_loop_constants_ =
      declare_variable(bool_loop_type, "vn_uniform_bool_loop_constants", kConstantBufferBoolLoop);

  // 48 vectors of 16 bytes make 768 bytes, or 192 dwords.
  spv::Id fetch_type =
      declare_block("VnFetchConstants", {{"fetch_constants", MakeArrayType(type_uint4_, 48, 16)}}, {0});
  uniform_fetch_constants_ = declare_variable(fetch_type, "vn_uniform_fetch_constants", kConstantBufferFetch);
}

// Declares guest memory as a runtime array of dwords. SPIR-V 1.3 brought the StorageBuffer class
// into the core, where the struct is a Block; before that, a storage buffer is a Uniform variable
// whose struct is a BufferBlock. Class and decoration have to change together.
void SpirvShaderTranslator::DeclareSharedMemory() {
  SpirvBuilder& b = *builder_;
  bool storage_buffer_class = features_.spirv_version >= Features::kSpirvVersion1_3;
  spv::Id type_array = b.makeRuntimeArray(type_uint_);
  b.addDecoration(type_array, spv::DecorationArrayStride, int(sizeof(uint32_t)));
  spv::Id type_struct = b.makeStructType({type_array}, "VnSharedMemory");
  b.addMemberName(type_struct, 0, "shared_memory");
  b.addMemberDecoration(type_struct, 0, spv::DecorationOffset, 0);
  // Besides telling the driver that nothing is written, this is needed on devices that do not
  // allow stores in the vertex or fragment stage, where Vulkan accepts only read-only storage
  // buffers.
  if (!memexport_allowed_) b.addMemberDecoration(type_struct, 0, spv::DecorationNonWritable);
  b.addDecoration(type_struct, storage_buffer_class ? spv::DecorationBlock : spv::DecorationBufferBlock);

  uint32_t buffer_count = GetSharedMemoryStorageBufferCount(features_.max_storage_buffer_range);
  // With several buffers the variable is an array of structs and an access needs one index more
  // than with a single buffer. Elements of such an array are separate descriptors, so it has no
  // stride.
  spv::Id type_variable = buffer_count > 1 ? MakeArrayType(type_struct, buffer_count, 0) : type_struct;
  buffers_shared_memory_ =
      b.createVariable(spv::NoPrecision, storage_buffer_class ? spv::StorageClassStorageBuffer : spv::StorageClassUniform,
                       type_variable, "vn_shared_memory");
  b.addDecoration(buffers_shared_memory_, spv::DecorationRestrict);
  b.addDecoration(buffers_shared_memory_, spv::DecorationDescriptorSet, int(kDescriptorSetSharedMemoryAndEdram));
  b.addDecoration(buffers_shared_memory_, spv::DecorationBinding, int(kSharedMemoryBinding));
  AddResourceToInterface(buffers_shared_memory_);
}

// Declares the guest state that lives through the whole program. The initializers apply on entry
// to main only; CompleteRectangleListVertex repeats them for its second and third runs.
void SpirvShaderTranslator::DeclareMainFunctionVariables() {
  SpirvBuilder& b = *builder_;
  auto variable = [&](spv::Id type, const char* name, spv::Id initializer) {
    return b.createVariable(spv::NoPrecision, spv::StorageClassFunction, type, name, initializer);
  };
  var_main_.predicate = variable(type_bool_, "vn_var_predicate", b.makeBoolConstant(false));
  var_main_.loop_count = variable(type_uint4_, "vn_var_loop_count", const_uint4_0_);
  var_main_.address_register = variable(type_int_, "vn_var_address_register", const_int_0_);
  var_main_.loop_address = variable(type_int4_, "vn_var_loop_address", const_int4_0_);
  var_main_.previous_scalar = variable(type_float_, "vn_var_previous_scalar", const_float_0_);
  var_main_.vfetch_address = variable(type_int_, "vn_var_vfetch_address", const_int_0_);
  var_main_.tfetch_lod = variable(type_float_, "vn_var_tfetch_lod", const_float_0_);
  var_main_.tfetch_gradients_h = variable(type_float3_, "vn_var_tfetch_gradients_h", const_float_vectors_0_[2]);
  var_main_.tfetch_gradients_v = variable(type_float3_, "vn_var_tfetch_gradients_v", const_float_vectors_0_[2]);
  // A zero-length array cannot be declared, so a program without registers has no register
  // variable, and code that touches it must check the count first.
  if (register_count()) {
    var_main_.registers =
        variable(MakeArrayType(type_float4_, register_count(), 0), "vn_var_registers", spv::NoResult);
  }
}

// Each value is an array of three, indexed by the guest vertex that wrote it. The arrays need no
// initializer, as every run stores its element before the last run reads all three.
void SpirvShaderTranslator::DeclareRectangleVariables() {
  SpirvBuilder& b = *builder_;
  Modification::VertexShaderModification key = GetSpirvShaderModification().vertex;
  auto variable = [&](spv::Id type, const std::string& name, spv::Id initializer) {
    return b.createVariable(spv::NoPrecision, spv::StorageClassFunction, type, name.c_str(), initializer);
  };
  const spv::Id type_float_array_3 = MakeArrayType(type_float_, 3, 0);
  const spv::Id type_float4_array_3 = MakeArrayType(type_float4_, 3, 0);
  var_main_rectangle_.guest_vertex_index =
      variable(type_uint_, "vn_var_rectangle_guest_vertex_index", const_uint_0_);
  var_main_rectangle_.per_vertex = variable(type_float4_array_3, "vn_var_rectangle_per_vertex", spv::NoResult);
  uint32_t clip_distance_count = GetClipDistanceCount();
  uint32_t cull_distance_count = GetCullDistanceCount();
  for (uint32_t i = 0; i < clip_distance_count; ++i) {
    var_main_rectangle_.clip_distances.push_back(
        variable(type_float_array_3, fmt::format("vn_var_rectangle_clip_distance_{}", i), spv::NoResult));
  }
  for (uint32_t i = 0; i < cull_distance_count; ++i) {
    var_main_rectangle_.cull_distances.push_back(
        variable(type_float_array_3, fmt::format("vn_var_rectangle_cull_distance_{}", i), spv::NoResult));
  }
  for (uint32_t i = 0; i < 16; ++i) {
    // Only interpolators in the mask get an array: mask 0x5 declares 0 and 2, and the others stay
    // spv::NoResult, which makes CompleteRectangleListVertex skip them.
    if (!((key.interpolator_mask >> i) & 1)) continue;
    var_main_rectangle_.interpolators[i] =
        variable(type_float4_array_3, fmt::format("vn_var_rectangle_interpolator_{}", i), spv::NoResult);
  }
}

// Called only when export is allowed. Data variables exist just for the elements that the program
// writes: a mask of 0x3 declares 0 and 1, and the rest stay spv::NoResult and have to be tested
// before use.
void SpirvShaderTranslator::DeclareMemExportVariables() {
  SpirvBuilder& b = *builder_;
  var_main_memexport_.address = b.createVariable(spv::NoPrecision, spv::StorageClassFunction, type_float4_,
                                                 "vn_var_memexport_address", const_float_vectors_0_[3]);
  uint8_t eM_written = current_shader().memexport_eM_written();
  for (uint32_t i = 0; i < var_main_memexport_.data.size(); ++i) {
    if (!((eM_written >> i) & 1)) continue;
    var_main_memexport_.data[i] =
        b.createVariable(spv::NoPrecision, spv::StorageClassFunction, type_float4_,
                         fmt::format("vn_var_memexport_data_{}", i).c_str(), const_float_vectors_0_[3]);
  }
  var_main_memexport_.data_written = b.createVariable(spv::NoPrecision, spv::StorageClassFunction, type_uint_,
                                                      "vn_var_memexport_data_written", const_uint_0_);
}

// Wraps the guest program in a loop with a switch on a program counter, since SPIR-V has no free
// jumps. A jump records its target and branches to the continue block, whose phi hands the value
// to the header for the next pass. Without labels there is no switch and the body runs once in a
// straight line.
void SpirvShaderTranslator::StartMainLoop() {
  SpirvBuilder& b = *builder_;
  // A rectangle translation's program end is no merge of the loop, so the guest program always
  // sits in a switch there: an exec that ends the program inside a conditional leaves through
  // the switch's merge.
  bool has_labels = !current_shader().label_addresses().empty() || IsRectangleTranslation();
  // Kept before the branch below ends this block, as the header's phi has to name it as the source
  // of the initial counter 0.
  spv::Block& pre_header = *b.getBuildPoint();

  // A block passes to the function's ownership with addBlock, so each one created here must be
  // added sooner or later. The continue, end and merge blocks are added in CompleteMainLoop, after
  // the guest code, to keep them behind the blocks that dominate them.
  main_loop_.header = new spv::Block(b.getUniqueId(), *function_main_);
  auto* body = new spv::Block(b.getUniqueId(), *function_main_);
  main_loop_.continue_block = new spv::Block(b.getUniqueId(), *function_main_);
  main_loop_.end = new spv::Block(b.getUniqueId(), *function_main_);
  main_loop_.merge =
      IsRectangleTranslation() ? new spv::Block(b.getUniqueId(), *function_main_) : main_loop_.end;
  b.createBranch(main_loop_.header);

  function_main_->addBlock(main_loop_.header);
  b.setBuildPoint(main_loop_.header);
  spv::Id pc = spv::NoResult;
  if (has_labels) {
    // The phi needs the id of a value that is computed only in the continue block, so the id is
    // reserved now and its instruction is built in CompleteMainLoop.
    main_loop_.pc_next = b.getUniqueId();
    pc = b.createQuadOp(spv::OpPhi, type_int_, const_int_0_, pre_header.getId(), main_loop_.pc_next,
                        main_loop_.continue_block->getId());
  }
  // SPIR-V wants phis first in a block and the merge instruction directly before the final branch,
  // which fixes the order of these steps.
  b.createLoopMerge(main_loop_.merge, main_loop_.continue_block, spv::LoopControlDontUnrollMask, {});
  b.createBranch(body);

  function_main_->addBlock(body);
  b.setBuildPoint(body);
  if (!has_labels) return;
  main_loop_.switch_header = body;
  main_loop_.switch_merge = new spv::Block(b.getUniqueId(), *function_main_);
  b.createSelectionMerge(main_loop_.switch_merge, spv::SelectionControlDontFlattenMask);
  // The switch ends the body block, but its list of cases keeps growing while labels are
  // translated. It is therefore held aside and put into the block in CompleteMainLoop. Its
  // operands are the selector, the default target, then pairs of literal and block.
  main_loop_.switch_op = std::make_unique<spv::Instruction>(spv::OpSwitch);
  main_loop_.switch_op->addIdOperand(pc);
  main_loop_.switch_op->addIdOperand(main_loop_.switch_merge->getId());
  // As the switch is not made through the builder, the edges have to be recorded by hand. The
  // block walk depends on them, and a target without a recorded edge could be taken for
  // unreachable and dropped from the module.
  main_loop_.switch_merge->addPredecessor(body);
  auto* case_0 = new spv::Block(b.getUniqueId(), *function_main_);
  // Case 0 is the start of the program, chosen on the first pass and again at each restart for a
  // rectangle.
  main_loop_.switch_op->addImmediateOperand(0);
  main_loop_.switch_op->addIdOperand(case_0->getId());
  case_0->addPredecessor(body);
  function_main_->addBlock(case_0);
  b.setBuildPoint(case_0);
}

// Closes the loop opened by StartMainLoop. The order matters: the open conditionals first, then
// the finished switch, then the end block with any rectangle restarts, and the continue block
// last. On return the build point is behind the guest program, ready for the epilogue.
void SpirvShaderTranslator::CompleteMainLoop() {
  SpirvBuilder& b = *builder_;
  bool has_labels = main_loop_.switch_header != nullptr;

  CloseExecConditionals();
  // A program that already ended in a jump has a terminated block, and a second terminator would
  // be invalid. Otherwise control falls out to the end here.
  if (!b.getBuildPoint()->isTerminated()) b.createBranch(has_labels ? main_loop_.switch_merge : main_loop_.end);
  if (has_labels) {
    // All labels have been translated by now, so the case list is final. The switch lands directly
    // behind the selection merge placed in StartMainLoop.
    main_loop_.switch_header->addInstruction(std::move(main_loop_.switch_op));
    function_main_->addBlock(main_loop_.switch_merge);
    b.setBuildPoint(main_loop_.switch_merge);
    b.createBranch(main_loop_.end);
  }

  // The continue block is filled last, once every jump into it has recorded its program counter.
  function_main_->addBlock(main_loop_.continue_block);
  function_main_->addBlock(main_loop_.end);
  b.setBuildPoint(main_loop_.end);
  // A rectangle runs the guest program once per guest vertex; the restarts branch to the continue
  // block, so they come before its program counter is defined.
  if (IsRectangleTranslation()) CompleteRectangleListVertex();
  // The rectangle code leaves the build point in a new block, so it is saved here and restored
  // after the continue block is written.
  spv::Block* after_program = b.getBuildPoint();

  b.setBuildPoint(main_loop_.continue_block);
  if (has_labels) {
    // Branches out of blocks that the module leaves out are no predecessors of the continue block.
    std::unordered_set<spv::Id> emitted = GetEmittedBlocks(*function_main_);
    // A phi must list exactly the predecessors of its block; an entry for a left-out block would
    // refer to a label that is not in the module.
    std::erase_if(main_loop_.pc_next_sources, [&](const auto& source) { return !emitted.count(source.second); });
    // If nothing jumps to the continue block, a phi would have no operands, yet the header's phi
    // still needs this id defined. A copy of a constant serves, and its value is not used because
    // the block is not reached.
    auto pc_next = std::make_unique<spv::Instruction>(
        main_loop_.pc_next, type_int_, main_loop_.pc_next_sources.empty() ? spv::OpCopyObject : spv::OpPhi);
    if (main_loop_.pc_next_sources.empty()) {
      pc_next->addIdOperand(b.makeIntConstant(-1));
    } else {
      for (const auto& [value, predecessor] : main_loop_.pc_next_sources) {
        pc_next->addIdOperand(value);
        pc_next->addIdOperand(predecessor);
      }
    }
    main_loop_.continue_block->addInstruction(std::move(pc_next));
  }
  // This is the back edge of the loop, which has to come from the continue block.
  b.createBranch(main_loop_.header);
  b.setBuildPoint(after_program);

  // True for rectangles only. Their end block lies inside the loop, because it may still branch
  // back for the next guest vertex, so the real loop merge follows once the last run is done.
  if (main_loop_.end != main_loop_.merge) {
    if (!b.getBuildPoint()->isTerminated()) b.createBranch(main_loop_.merge);
    function_main_->addBlock(main_loop_.merge);
    b.setBuildPoint(main_loop_.merge);
  }
}

// The guest part is finished first, then the stage's outputs, then the module-level parts that
// depend on what main turned out to contain. Rectangle outputs are already complete at this point,
// since CompleteMainLoop wrote them inside the loop, and a compute shader has none.
std::vector<uint8_t> SpirvShaderTranslator::CompleteTranslation() {
  SpirvBuilder& b = *builder_;
  if (!depth_only_pixel_shader_) {
    CompleteMainLoop();
    // For a rectangle this covers the third guest vertex; the first two were exported before their
    // restarts.
    ExportToMemory(current_shader().memexport_eM_potentially_written_before_end());
    if (is_vertex_shader() && !IsSpirvComputeShader() && !IsRectangleTranslation()) {
      CompleteVertexOrTessEvalShaderInMain();
    }
  }
  if (is_pixel_shader()) CompleteFragmentShaderInMain();

  b.leaveFunction();

  // Results of left-out blocks must carry no decorations either.
  std::unordered_set<spv::Id> emitted = GetEmittedBlocks(*function_main_);
  std::unordered_set<spv::Id> left_out_results;
  // Decorations are kept at module level, apart from the function body. One that stayed behind for
  // a left-out block would name an id that no instruction defines, which makes the module invalid.
  for (spv::Block* block : function_main_->getBlocks()) {
    if (emitted.count(block->getId())) continue;
    for (const std::unique_ptr<spv::Instruction>& instruction : block->getInstructions()) {
      // Instructions such as stores and branches have no result id and so nothing to decorate.
      if (instruction->getResultId() != spv::NoResult) left_out_results.insert(instruction->getResultId());
    }
  }
  b.removeDecorationsOf(left_out_results);

  spv::ExecutionModel execution_model;
  // Comes after the epilogue because the modes depend on what it declared, such as the depth
  // output. Every branch inside sets execution_model, which the entry point needs.
  AddExecutionModes(execution_model);
  spv::Instruction* entry_point = b.addEntryPoint(execution_model, function_main_, "main");
  for (spv::Id id : interface_ids_) entry_point->addIdOperand(id);

  if (!depth_only_pixel_shader_) {
    auto texture_count = uint32_t(texture_bindings_.size());
    // Samplers are numbered after the textures, and the number of textures is known only once the
    // whole program is translated. With 3 textures and 2 samplers, the samplers get bindings 3 and
    // 4.
    for (size_t i = 0; i < sampler_bindings_.size(); ++i) {
      b.addDecoration(sampler_bindings_[i].variable, spv::DecorationBinding, int(texture_count + i));
    }
  }

  std::vector<unsigned int> words;
  b.dump(words);
  std::vector<uint8_t> bytes(words.size() * sizeof(uint32_t));
  // The words keep the host's byte order, which SPIR-V readers detect from the magic number.
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// Selects the execution model from the stage and host shader type, then adds the modes and
// capabilities that go with it. The float controls at the end apply to all stages.
void SpirvShaderTranslator::AddExecutionModes(spv::ExecutionModel& execution_model) {
  SpirvBuilder& b = *builder_;
  const Shader& shader = current_shader();
  Modification modification = GetSpirvShaderModification();
  if (is_pixel_shader()) {
    execution_model = spv::ExecutionModelFragment;
    // Vulkan requires this origin for fragment shaders.
    b.addExecutionMode(function_main_, spv::ExecutionModeOriginUpperLeft);
    Modification::DepthStencilMode depth_stencil_mode = modification.pixel.depth_stencil_mode;
    if (output_fragment_depth_ != spv::NoResult) {
      b.addExecutionMode(function_main_, spv::ExecutionModeDepthReplacing);
      // DepthLess promises that the written depth is not above the rasterized one, which lets the
      // device still reject pixels early. Truncation can only lower a non-negative depth, so the
      // promise holds, but a depth computed by the guest has no such relation.
      if (!shader.writes_depth() && depth_stencil_mode == Modification::DepthStencilMode::kFloat24Truncate) {
        b.addExecutionMode(function_main_, spv::ExecutionModeDepthLess);
      }
    }
    // Early tests would update depth and stencil before the shader runs. That is wrong if the
    // shader can kill the pixel or write its own depth, and it would suppress memory exports of
    // pixels that fail. With the interlock path, depth is not left to the fixed-function tests.
    if (depth_stencil_mode == Modification::DepthStencilMode::kEarlyTests && !edram_interlock_ &&
        !shader.kills_pixels() && !shader.writes_depth() && !shader.uses_memexport()) {
      b.addExecutionMode(function_main_, spv::ExecutionModeEarlyFragmentTests);
    }
    if (edram_interlock_) {
      b.addExtension("SPV_EXT_fragment_shader_interlock");
      // Sample interlock orders only invocations that share samples, while the fallback orders all
      // that cover the same pixel. Capability and execution mode must be of the same kind.
      if (features_.sample_interlock) {
        b.addCapability(spv::CapabilityFragmentShaderSampleInterlockEXT);
        b.addExecutionMode(function_main_, spv::ExecutionModeSampleInterlockOrderedEXT);
      } else {
        b.addCapability(spv::CapabilityFragmentShaderPixelInterlockEXT);
        b.addExecutionMode(function_main_, spv::ExecutionModePixelInterlockOrderedEXT);
      }
    }
  } else if (IsSpirvComputeShader()) {
    execution_model = spv::ExecutionModelGLCompute;
    // With a group size of 1, the number of groups in a dispatch is the number of invocations.
    b.addExecutionMode(function_main_, spv::ExecutionModeLocalSize, 1, 1, 1);
  } else if (IsSpirvTessEvalShader()) {
    execution_model = spv::ExecutionModelTessellationEvaluation;
    switch (GetHostVertexShaderType()) {
      case HostVertexShaderType::kTessLineCpIndexed:
      case HostVertexShaderType::kTessLinePatchIndexed:
        b.addExecutionMode(function_main_, spv::ExecutionModeIsolines);
        break;
      case HostVertexShaderType::kTessTriangleCpIndexed:
      case HostVertexShaderType::kTessTrianglePatchIndexed:
        b.addExecutionMode(function_main_, spv::ExecutionModeTriangles);
        break;
      // IsSpirvTessEvalShader accepts just the line, triangle and quad types, so only the two quad
      // types arrive here.
      default:
        b.addExecutionMode(function_main_, spv::ExecutionModeQuads);
        break;
    }
    // Mode 0 is equal spacing; any other value takes the fractional even one.
    b.addExecutionMode(function_main_, modification.vertex.tessellation_mode == 0
                                           ? spv::ExecutionModeSpacingEqual
                                           : spv::ExecutionModeSpacingFractionalEven);
    b.addExecutionMode(function_main_, spv::ExecutionModeVertexOrderCw);
  } else {
    execution_model = spv::ExecutionModelVertex;
  }

  struct FloatControl {
    bool enabled;
    spv::Capability capability;
    spv::ExecutionMode mode;
  };
  // A mode without its capability is invalid, so each row holds the pair together with the feature
  // that enables it.
  const FloatControl float_controls[] = {
      {features_.float32_denorm_flush_to_zero, spv::CapabilityDenormFlushToZero, spv::ExecutionModeDenormFlushToZero},
      {features_.float32_signed_zero_inf_nan_preserve, spv::CapabilitySignedZeroInfNanPreserve,
       spv::ExecutionModeSignedZeroInfNanPreserve},
      {features_.float32_rounding_rte, spv::CapabilityRoundingModeRTE, spv::ExecutionModeRoundingModeRTE},
  };
  for (const FloatControl& control : float_controls) {
    if (!control.enabled) continue;
    b.addCapability(control.capability);
    // 32 is the float width that the mode applies to; other widths keep their default behaviour.
    b.addExecutionMode(function_main_, control.mode, 32);
  }
}

}  // namespace orvix::graphics
