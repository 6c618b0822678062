// The vertex and tessellation-evaluation stage: its interface, the prologue that hands the guest
// shader its vertex index or domain coordinates, and the epilogue that turns the guest's position
// into host clip space with its clip distances and point-sprite corners.
#include <bit>
#include <string>

#include <fmt/format.h>
#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

using HostVertexShaderType = Shader::HostVertexShaderType;

// Vertex indices keep 24 bits once the base is added.
constexpr uint32_t kVertexIndexMask = 0xFFFFFF;
// A w of NaN discards every primitive of the vertex.
constexpr uint32_t kQuietNaN = 0x7FC00000;
// One edge of the 3D dispatch grid of a memory-export kernel.
constexpr uint32_t kComputeGridWidth = 65535;

}  // namespace

// Sizes the clip distance array and bounds the loop that writes it. The count comes from the
// modification key, so it is fixed for a translated shader, and at 0 the output block has no such
// member.
uint32_t SpirvShaderTranslator::GetClipDistanceCount() const {
  return GetSpirvShaderModification().vertex.clip_plane_count;
}

// At 0 a killed vertex is signalled through a NaN w instead; see
// CompleteVertexOrTessEvalShaderInMain.
uint32_t SpirvShaderTranslator::GetCullDistanceCount() const {
  return GetSpirvShaderModification().vertex.vertex_kill_as_cull ? 1 : 0;
}

// Emits a test on the flag word held in main_system_constant_flags_, which must be set before the
// first call. The result is a boolean id, true when at least one bit of the flag is set.
spv::Id SpirvShaderTranslator::IsSystemFlagSet(uint32_t flag) {
  SpirvBuilder& b = builder();
  return b.createBinOp(spv::OpINotEqual, type_bool_,
                       b.createBinOp(spv::OpBitwiseAnd, type_uint_, main_system_constant_flags_, b.makeUintConstant(flag)),
                       const_uint_0_);
}

// Emits a fresh access chain and load at the current build point. The optional indices go deeper
// into the member, as for one clip plane of the plane array, and type has to be the type found at
// the end of the chain.
spv::Id SpirvShaderTranslator::LoadSystemConstant(SystemConstantIndex member, spv::Id type,
                                                  std::initializer_list<spv::Id> indices) {
  SpirvBuilder& b = builder();
  std::vector<spv::Id> chain = {b.makeIntConstant(int(member))};
  chain.insert(chain.end(), indices.begin(), indices.end());
  auto access = std::make_unique<spv::Instruction>(b.getUniqueId(), b.makePointer(spv::StorageClassUniform, type),
                                                   spv::OpAccessChain);
  access->addIdOperand(uniform_system_constants_);
  for (spv::Id index : chain) access->addIdOperand(index);
  // The id is read before the move, because the block owns the instruction afterward and the local
  // pointer is empty.
  spv::Id pointer = access->getResultId();
  b.getBuildPoint()->addInstruction(std::move(access));
  return b.createLoad(pointer, spv::NoPrecision);
}

// Collects the conditions under which this invocation may export. NoResult stands for no condition
// yet, so the first one is taken as it is and later ones are combined with AND. A condition can be
// added but not removed.
void SpirvShaderTranslator::NarrowMemExportCondition(spv::Id condition) {
  memexport_condition_ = memexport_condition_ == spv::NoResult
                             ? condition
                             : builder().createBinOp(spv::OpLogicalAnd, type_bool_, memexport_condition_, condition);
}

// Reads one index of the guest's index buffer and returns it in host byte order, so callers must
// not swap it again. With 16-bit indices at byte address 0x1000, vertex 5 is at 0x100A: the load
// takes word 0x402, and the shift of 16 selects its upper half.
spv::Id SpirvShaderTranslator::FetchGuestVertexIndex(spv::Id guest_vertex) {
  SpirvBuilder& b = builder();
  spv::Id index_32bit = IsSystemFlagSet(SystemFlag::index_32bit);
  spv::Id address = b.createBinOp(
      spv::OpIAdd, type_uint_, LoadSystemConstant(kSystemConstantVertexIndexLoadAddress, type_uint_),
      b.createBinOp(spv::OpShiftLeftLogical, type_uint_, guest_vertex,
                    b.createTriOp(spv::OpSelect, type_uint_, index_32bit, b.makeUintConstant(2), b.makeUintConstant(1))));
  // The shared loader counts in words, so the byte address loses its low two bits here. Bit 1 is
  // still needed below to choose the half.
  spv::Id dword = LoadUint32FromSharedMemory(b.createUnaryOp(
      spv::OpBitcast, type_int_, b.createBinOp(spv::OpShiftRightLogical, type_uint_, address, b.makeUintConstant(2))));
  // A 16-bit index is the half of the dword that its address names.
  spv::Id half_shift = b.createBinOp(spv::OpShiftLeftLogical, type_uint_,
                                     b.createBinOp(spv::OpBitwiseAnd, type_uint_, address, b.makeUintConstant(2)),
                                     b.makeUintConstant(3));
  spv::Id index = b.createTriOp(spv::OpSelect, type_uint_, index_32bit, dword,
                                b.createTriOp(spv::OpBitFieldUExtract, type_uint_, dword, half_shift,
                                              b.makeUintConstant(16)));
  // A 16-bit index arrives zero-extended, and a k8in16 swap keeps it in the low half: 0x0000AABB
  // becomes 0x0000BBAA.
  return EndianSwap32Uint(index, LoadSystemConstant(kSystemConstantVertexIndexEndian, type_uint_));
}

// Turns a host-order index into the float that the guest shader sees: add the base, wrap to 24
// bits, clamp, convert. Index 0xFFFFFF with base 2 wraps to 1 before the clamp. Integers of 24
// bits are exact in a 32-bit float. The minimum must not exceed the maximum, as the clamp is
// undefined otherwise.
spv::Id SpirvShaderTranslator::FinishVertexIndex(spv::Id index) {
  SpirvBuilder& b = builder();
  // A negative base works through unsigned wraparound: index 10 with base -3 gives 7.
  spv::Id based = b.createBinOp(
      spv::OpBitwiseAnd, type_uint_,
      b.createBinOp(spv::OpIAdd, type_uint_, index,
                    b.createUnaryOp(spv::OpBitcast, type_uint_, LoadSystemConstant(kSystemConstantVertexBaseIndex, type_int_))),
      b.makeUintConstant(kVertexIndexMask));
  spv::Id clamped = b.createTriBuiltinCall(type_uint_, ext_inst_glsl_std_450_, GLSLstd450UClamp, based,
                                           LoadSystemConstant(kSystemConstantVertexIndexMin, type_uint_),
                                           LoadSystemConstant(kSystemConstantVertexIndexMax, type_uint_));
  return b.createUnaryOp(spv::OpConvertUToF, type_float_, clamped);
}

// Declares the inputs and outputs before main exists and records their ids in vertex_ for the two
// InMain methods. The declared set depends on the stage, the host vertex shader type and the
// modification key, so the later methods have to test the same conditions or check for a missing
// id.
void SpirvShaderTranslator::StartVertexOrTessEvalShaderBeforeMain() {
  SpirvBuilder& b = builder();
  Modification::VertexShaderModification key = GetSpirvShaderModification().vertex;
  HostVertexShaderType host_type = GetHostVertexShaderType();

  // The entry point must list its input and output variables, so each one declared here also goes
  // into interface_ids_.
  auto declare = [&](spv::StorageClass storage_class, spv::Id type, const std::string& name) {
    spv::Id variable = b.createVariable(spv::NoPrecision, storage_class, type, name.c_str());
    interface_ids_.push_back(variable);
    return variable;
  };
  auto declare_built_in = [&](spv::StorageClass storage_class, spv::Id type, const char* name,
                              spv::BuiltIn built_in) {
    spv::Id variable = declare(storage_class, type, name);
    b.addDecoration(variable, spv::DecorationBuiltIn, int(built_in));
    return variable;
  };

  // A kernel has neither interpolators nor a position, so the invocation id is its whole
  // interface.
  if (IsSpirvComputeShader()) {
    vertex_.input_global_invocation_id = declare_built_in(spv::StorageClassInput, type_uint_vectors_[2],
                                                          "gl_GlobalInvocationID", spv::BuiltInGlobalInvocationId);
    return;
  }
  if (IsSpirvTessEvalShader()) {
    vertex_.input_primitive_id =
        declare_built_in(spv::StorageClassInput, type_int_, "gl_PrimitiveID", spv::BuiltInPrimitiveId);
    vertex_.input_tess_coord =
        declare_built_in(spv::StorageClassInput, type_float3_, "gl_TessCoord", spv::BuiltInTessCoord);
    // Holds one value for the whole patch, hence the Patch decoration. The previous stage has to
    // write it at location 0.
    vertex_.input_patch_control_point_indices =
        declare(spv::StorageClassInput, type_float4_, "vn_in_patch_control_point_indices");
    b.addDecoration(vertex_.input_patch_control_point_indices, spv::DecorationLocation, 0);
    b.addDecoration(vertex_.input_patch_control_point_indices, spv::DecorationPatch);
  } else {
    vertex_.input_vertex_index =
        declare_built_in(spv::StorageClassInput, type_int_, "gl_VertexIndex", spv::BuiltInVertexIndex);
  }

  // Interpolators at their rank among those the pixel shader reads, as it declares them.
  uint32_t location = 0;
  // A mask of 0b1010 puts interpolator 1 at location 0 and interpolator 3 at location 1. Locations
  // match between the stages only if both use the same mask.
  for (uint32_t i = 0; i < 16; ++i) {
    if (!((key.interpolator_mask >> i) & 1)) continue;
    spv::Id output = declare(spv::StorageClassOutput, type_float4_, fmt::format("vn_out_interpolator_{}", i));
    b.addDecoration(output, spv::DecorationLocation, int(location++));
    b.addDecoration(output, spv::DecorationInvariant);
    vertex_.output_interpolators[i] = output;
  }
  // Takes the location after the last interpolator. Point sprites expanded in this shader pass on
  // their corner coordinates; other types pass the size itself, as an ordinary output and not as
  // the built-in point size.
  if (key.point_size_output) {
    spv::Id& output = host_type == HostVertexShaderType::kPointSprite ? vertex_.output_point_coordinates
                                                                     : vertex_.output_point_size;
    output = host_type == HostVertexShaderType::kPointSprite
                 ? declare(spv::StorageClassOutput, type_float2_, "vn_out_point_coordinates")
                 : declare(spv::StorageClassOutput, type_float_, "vn_out_point_size");
    b.addDecoration(output, spv::DecorationLocation, int(location));
    b.addDecoration(output, spv::DecorationInvariant);
  }

  // Position is member 0. The clip array, when present, is member 1, and the cull array takes the
  // next free place, 1 or 2. The recorded numbers are used later in access chains, so the order of
  // these pushes matters.
  std::vector<spv::Id> members = {type_float4_};
  uint32_t clip_count = GetClipDistanceCount(), cull_count = GetCullDistanceCount();
  if (clip_count) {
    vertex_.clip_distance_member = uint32_t(members.size());
    members.push_back(MakeArrayType(type_float_, clip_count, sizeof(float)));
    b.addCapability(spv::CapabilityClipDistance);
  }
  if (cull_count) {
    vertex_.cull_distance_member = uint32_t(members.size());
    members.push_back(MakeArrayType(type_float_, cull_count, sizeof(float)));
    b.addCapability(spv::CapabilityCullDistance);
  }
  spv::Id type_per_vertex = b.makeStructType(members, "gl_PerVertex");
  b.addDecoration(type_per_vertex, spv::DecorationBlock);
  b.addMemberName(type_per_vertex, 0, "gl_Position");
  b.addMemberDecoration(type_per_vertex, 0, spv::DecorationBuiltIn, int(spv::BuiltInPosition));
  if (clip_count) {
    b.addMemberName(type_per_vertex, vertex_.clip_distance_member, "gl_ClipDistance");
    b.addMemberDecoration(type_per_vertex, vertex_.clip_distance_member, spv::DecorationBuiltIn,
                          int(spv::BuiltInClipDistance));
  }
  if (cull_count) {
    b.addMemberName(type_per_vertex, vertex_.cull_distance_member, "gl_CullDistance");
    b.addMemberDecoration(type_per_vertex, vertex_.cull_distance_member, spv::DecorationBuiltIn,
                          int(spv::BuiltInCullDistance));
  }
  vertex_.output_per_vertex = declare(spv::StorageClassOutput, type_per_vertex, "");
  // Invariance lets separate pipelines with the same position math produce identical positions,
  // which passes with an equal depth test rely on.
  b.addDecoration(vertex_.output_per_vertex, spv::DecorationInvariant);
}

// Clears the registers and interpolators, then fills r0 and r1 with what the guest shader expects
// on entry: domain coordinates and control point indices for tessellation, a vertex index for
// ordinary draws, or a vertex or primitive description for kernels. On the way it narrows the
// memory-export condition, so it must run before guest code that exports.
void SpirvShaderTranslator::StartVertexOrTessEvalShaderInMain() {
  SpirvBuilder& b = builder();
  const Shader& shader = current_shader();
  HostVertexShaderType host_type = GetHostVertexShaderType();

  if (shader.writes_point_size_edge_flag_kill_vertex()) {
    // A size of -1 means the shader set none, so the epilogue falls back to the constant diameter.
    // A kill value of 0 keeps the vertex.
    vertex_.point_size_edge_flag_kill_vertex = b.createVariable(
        spv::NoPrecision, spv::StorageClassFunction, type_float3_, "vn_var_point_size_edge_flag_kill_vertex",
        b.makeCompositeConstant(type_float3_, {b.makeFloatConstant(-1.0f), const_float_0_, const_float_0_}));
  }
  auto register_pointer = [&](uint32_t i) {
    return CreateAccessChain(spv::StorageClassFunction, var_main_.registers, {b.makeIntConstant(int(i))},
                             type_float4_);
  };
  auto store_register = [&](uint32_t i, spv::Id x, spv::Id y, spv::Id z) {
    b.createStore(b.createCompositeConstruct(type_float4_, {x, y, z, const_float_0_}), register_pointer(i));
  };
  // A guest shader may read a register it has not written, and the pixel shader may read an
  // interpolator left unwritten here. Both then see zeros and not undefined data.
  for (uint32_t i = 0; i < register_count(); ++i) b.createStore(const_float_vectors_0_[3], register_pointer(i));
  for (spv::Id output : vertex_.output_interpolators) {
    if (output != spv::NoResult) b.createStore(const_float_vectors_0_[3], output);
  }

  auto host_vertex_index = [&] {
    return b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(vertex_.input_vertex_index, spv::NoPrecision));
  };
  // These two types draw four host vertices for a guest primitive, so the host index is the
  // primitive number times four plus the corner.
  bool expanded = host_type == HostVertexShaderType::kPointSprite || host_type == HostVertexShaderType::kRectangleList;
  // Host vertices 8 to 11 all run the guest shader for primitive 2, and only vertex 8 may export.
  // Without this the same data would be exported four times.
  if (memexport_allowed_ && expanded) {
    // One host vertex of an expanded primitive exports for it.
    NarrowMemExportCondition(b.createBinOp(
        spv::OpIEqual, type_bool_, b.createBinOp(spv::OpBitwiseAnd, type_uint_, host_vertex_index(), b.makeUintConstant(3)),
        const_uint_0_));
  }
  if (!register_count()) return;
  bool two_registers = register_count() >= 2;

  // Tessellated shaders get no vertex index of their own. The previous stage supplies the indices
  // as floats, so no fetch, swap or clamp takes place here.
  if (IsSpirvTessEvalShader()) {
    spv::Id t = b.createLoad(vertex_.input_tess_coord, spv::NoPrecision);
    spv::Id c = b.createLoad(vertex_.input_patch_control_point_indices, spv::NoPrecision);
    auto tc = [&](uint32_t i) { return b.createCompositeExtract(t, type_float_, i); };
    auto cp = [&](uint32_t i) { return b.createCompositeExtract(c, type_float_, i); };
    switch (host_type) {
      case HostVertexShaderType::kTessTriangleCpIndexed:
        // Triangle coordinates go in reversed order. The per-triangle kernel path at the end of
        // this method uses the same layout.
        store_register(0, tc(2), tc(1), tc(0));
        if (two_registers) store_register(1, cp(0), cp(1), cp(2));
        break;
      case HostVertexShaderType::kTessTrianglePatchIndexed:
        store_register(0, tc(2), tc(1), tc(0));
        if (two_registers) store_register(1, cp(0), const_float_0_, const_float_0_);
        break;
      case HostVertexShaderType::kTessQuadCpIndexed:
        // Four indices do not fit beside the two coordinates, so the first goes in r0.z and the
        // other three in r1. The per-quad kernel path matches this.
        store_register(0, tc(0), tc(1), cp(0));
        if (two_registers) store_register(1, cp(1), cp(2), cp(3));
        break;
      case HostVertexShaderType::kTessQuadPatchIndexed:
        // Here the patch index comes first, in r0.x, and the coordinates follow in y and z, unlike
        // the case above.
        store_register(0, cp(0), tc(0), tc(1));
        if (two_registers) store_register(1, const_float_0_, const_float_0_, const_float_0_);
        break;
      default:
        // Isolines hand the shader nothing.
        break;
    }
    return;
  }

  bool compute = IsSpirvComputeShader();
  spv::Id index;
  if (compute) {
    spv::Id id = b.createLoad(vertex_.input_global_invocation_id, spv::NoPrecision);
    // Flattens the grid position into a vertex number: invocation (5, 2, 0) is vertex 5 + 2 *
    // 65535 = 131075. The factor for z, 65535 squared, still fits in 32 bits.
    index = b.createBinOp(
        spv::OpIAdd, type_uint_,
        b.createBinOp(spv::OpIAdd, type_uint_, b.createCompositeExtract(id, type_uint_, 0),
                      b.createBinOp(spv::OpIMul, type_uint_, b.createCompositeExtract(id, type_uint_, 1),
                                    b.makeUintConstant(kComputeGridWidth))),
        b.createBinOp(spv::OpIMul, type_uint_, b.createCompositeExtract(id, type_uint_, 2),
                      b.makeUintConstant(kComputeGridWidth * kComputeGridWidth)));
    // The grid can cover more invocations than there are vertices. The surplus ones export nothing
    // and continue as vertex 0, so their reads do not go past the real vertices. The comparison
    // has to use the index before it is replaced.
    spv::Id valid = b.createBinOp(spv::OpULessThan, type_bool_, index,
                                  LoadSystemConstant(kSystemConstantComputeMemExportVertexCount, type_uint_));
    NarrowMemExportCondition(valid);
    index = b.createTriOp(spv::OpSelect, type_uint_, valid, index, const_uint_0_);
  } else {
    index = host_vertex_index();
  }
  // Keeps the number from before the line-loop replacement, since the per-primitive path derives
  // the place within the primitive from it.
  spv::Id kernel_vertex = index;
  // The extra vertex that closes a line loop goes back to the start: for a loop of five vertices
  // with closing index 5, host vertex 5 becomes 0. The replacement precedes the index fetch, so
  // indexed loops close on their first index.
  index = b.createTriOp(
      spv::OpSelect, type_uint_,
      b.createBinOp(spv::OpIEqual, type_bool_, index, LoadSystemConstant(kSystemConstantLineLoopClosingIndex, type_uint_)),
      const_uint_0_, index);

  // A kernel reads its indices from guest memory unless told they are the vertex numbers.
  auto kernel_index = [&](spv::Id vertex) {
    spv::Id fetch = b.createBinOp(spv::OpLogicalAnd, type_bool_, IsSystemFlagSet(SystemFlag::index_fetch),
                                  b.createUnaryOp(spv::OpLogicalNot, type_bool_,
                                                  IsSystemFlagSet(SystemFlag::kernel_index_no_fetch)));
    // DontFlatten asks the driver to keep a real branch, so that guest memory is read only when
    // the index has to be fetched.
    SpirvBuilder::IfBuilder fetch_if(fetch, spv::SelectionControlDontFlattenMask, b);
    spv::Id fetched = FetchGuestVertexIndex(vertex);
    fetch_if.makeEndIf();
    return fetch_if.createMergePhi(fetched, vertex);
  };

  if (expanded) {
    // Shifting out the corner bits leaves the primitive number, which for a point is also its
    // guest vertex number.
    spv::Id guest_vertex = b.createBinOp(spv::OpShiftRightLogical, type_uint_, index, b.makeUintConstant(2));
    if (host_type == HostVertexShaderType::kRectangleList) {
      // A rectangle has three guest vertices. Host vertex 9 belongs to rectangle 2, and with 1 in
      // the variable it reads guest vertex 7. The variable must be set before this code runs.
      guest_vertex = b.createBinOp(spv::OpIAdd, type_uint_,
                                   b.createBinOp(spv::OpIMul, type_uint_, guest_vertex, b.makeUintConstant(3)),
                                   b.createLoad(var_main_rectangle_.guest_vertex_index, spv::NoPrecision));
    }
    // With the flag clear, the guest vertex number is itself the index and passes through the phi
    // unchanged.
    SpirvBuilder::IfBuilder fetch_if(IsSystemFlagSet(SystemFlag::index_fetch), spv::SelectionControlDontFlattenMask,
                                     b);
    spv::Id fetched = FetchGuestVertexIndex(guest_vertex);
    fetch_if.makeEndIf();
    index = fetch_if.createMergePhi(fetched, guest_vertex);
  } else if (compute) {
    index = kernel_index(index);
  } else {
    // The plain path performs its swap after this block, for fetched and host-supplied indices
    // alike. A draw without indices goes through that swap too, so its endian constant has to
    // select no swap.
    if (!features_.full_32bit_vertex_indices) {
      // The host cannot draw with 32-bit indices: the shader reads them itself.
      SpirvBuilder::IfBuilder fetch_if(IsSystemFlagSet(SystemFlag::index_fetch_full32),
                                       spv::SelectionControlDontFlattenMask, b);
      spv::Id address = b.createBinOp(
          spv::OpIAdd, type_uint_,
          b.createBinOp(spv::OpShiftRightLogical, type_uint_,
                        LoadSystemConstant(kSystemConstantVertexIndexLoadAddress, type_uint_), b.makeUintConstant(2)),
          index);
      // Uses the raw loader because the swap is still to come; FetchGuestVertexIndex would swap
      // the index a second time.
      spv::Id fetched = LoadUint32FromSharedMemory(b.createUnaryOp(spv::OpBitcast, type_int_, address));
      fetch_if.makeEndIf();
      index = fetch_if.createMergePhi(fetched, index);
    }
    // The host index buffer holds the guest's indices in guest byte order.
    index = EndianSwap32Uint(index, LoadSystemConstant(kSystemConstantVertexIndexEndian, type_uint_));
  }

  if (compute && current_shader().uses_memexport()) {
    // A primitive-reset index exports nothing.
    spv::Id index_32bit = IsSystemFlagSet(SystemFlag::index_32bit);
    spv::Id reset = LoadSystemConstant(kSystemConstantVertexIndexReset, type_uint_);
    // A 32-bit index is compared in its low 24 bits, so 0x00FFFFFF matches a reset value of
    // 0xFFFFFFFF. A 16-bit index is zero-extended and compared in full. The comparison uses the
    // swapped index without the base, so it must stay ahead of FinishVertexIndex.
    spv::Id compared_mask = b.createTriOp(spv::OpSelect, type_uint_, index_32bit, b.makeUintConstant(kVertexIndexMask),
                                          b.makeUintConstant(0xFFFFFFFFu));
    spv::Id differs = b.createBinOp(spv::OpINotEqual, type_bool_,
                                    b.createBinOp(spv::OpBitwiseAnd, type_uint_, index, compared_mask),
                                    b.createBinOp(spv::OpBitwiseAnd, type_uint_, reset, compared_mask));
    NarrowMemExportCondition(b.createBinOp(spv::OpLogicalOr, type_bool_,
                                           b.createUnaryOp(spv::OpLogicalNot, type_bool_,
                                                           IsSystemFlagSet(SystemFlag::primitive_reset)),
                                           differs));
  }

  spv::Id final_index = FinishVertexIndex(index);
  // Just r0.x is written; the other components keep the zeros stored at the start.
  if (!compute) {
    b.createStore(final_index, CreateAccessChain(spv::StorageClassFunction, var_main_.registers,
                                                 {const_int_0_, const_int_0_}, type_float_));
    return;
  }

  // Memory-export kernels: per-primitive kernels see the primitive's vertices and their place in it.
  spv::Id per_triangle = IsSystemFlagSet(SystemFlag::kernel_per_triangle);
  spv::Id per_primitive = b.createBinOp(spv::OpLogicalOr, type_bool_, per_triangle,
                                        IsSystemFlagSet(SystemFlag::kernel_per_quad));
  SpirvBuilder::IfBuilder primitive_if(per_primitive, spv::SelectionControlDontFlattenMask, b);
  {
    // Kernel vertex 7 of a triangle list has n = 3, q = 1 and first = 6, so its primitive is made
    // of vertices 6, 7 and 8. If both flags are set, the triangle wins.
    spv::Id n = b.createTriOp(spv::OpSelect, type_uint_, per_triangle, b.makeUintConstant(3), b.makeUintConstant(4));
    spv::Id q = b.createBinOp(spv::OpUMod, type_uint_, kernel_vertex, n);
    spv::Id first = b.createBinOp(spv::OpISub, type_uint_, kernel_vertex, q);
    spv::Id indices[4];
    // The primitive kind is known only at run time, so four indices are prepared even for a
    // triangle, and the selects below drop the fourth.
    for (uint32_t j = 0; j < 4; ++j) {
      spv::Id vertex = j ? b.createBinOp(spv::OpIAdd, type_uint_, first, b.makeUintConstant(j)) : first;
      // FetchGuestVertexIndex has already swapped a fetched index, so what comes back is in host
      // byte order on both paths and needs no further swap.
      spv::Id vertex_index = kernel_index(vertex);
      // A fetched index is in guest byte order; an unfetched one is the vertex number itself.
      indices[j] = FinishVertexIndex(vertex_index);
    }
    auto q_is = [&](uint32_t value) { return b.createBinOp(spv::OpIEqual, type_bool_, q, b.makeUintConstant(value)); };
    auto either = [&](uint32_t x, uint32_t y) {
      return SelectOneOrZero(b.createBinOp(spv::OpLogicalOr, type_bool_, q_is(x), q_is(y)), 1);
    };
    auto select = [&](spv::Id a, spv::Id c) { return b.createTriOp(spv::OpSelect, type_float_, per_triangle, a, c); };
    // For a triangle r0 is a one-hot mark of the vertex: q = 0 gives (0, 0, 1) and q = 2 gives (1,
    // 0, 0). For a quad x and y are the corner, running (0, 0), (1, 0), (1, 1), (0, 1) as q goes
    // from 0 to 3, and z holds the first index.
    store_register(0, select(SelectOneOrZero(q_is(2), 1), either(1, 2)),
                   select(SelectOneOrZero(q_is(1), 1), either(2, 3)), select(SelectOneOrZero(q_is(0), 1), indices[0]));
    if (two_registers) {
      store_register(1, select(indices[0], indices[1]), select(indices[1], indices[2]),
                     select(indices[2], indices[3]));
    }
  }
  primitive_if.makeBeginElse();
  {
    // With a single register there is no r1 to write, so the flag is ignored and the index goes to
    // r0.x.
    spv::Id in_r1 = two_registers ? IsSystemFlagSet(SystemFlag::kernel_index_in_r1) : b.makeBoolConstant(false);
    store_register(0, b.createTriOp(spv::OpSelect, type_float_, in_r1, const_float_0_, final_index), const_float_0_,
                   const_float_0_);
    if (two_registers) {
      store_register(1, b.createTriOp(spv::OpSelect, type_float_, in_r1, final_index, const_float_0_), const_float_0_,
                     const_float_0_);
    }
  }
  primitive_if.makeEndIf();
}

// Reads back the position that the guest code stored in the output block, restores plain clip
// coordinates, writes clip distances, applies the host transform and stores the position again. It
// has to run once, after the guest code, because a second pass would transform a position that is
// already converted.
void SpirvShaderTranslator::CompleteVertexOrTessEvalShaderInMain() {
  SpirvBuilder& b = builder();
  const Shader& shader = current_shader();
  Modification::VertexShaderModification key = GetSpirvShaderModification().vertex;
  spv::Id position_pointer =
      CreateAccessChain(spv::StorageClassOutput, vertex_.output_per_vertex, {const_int_0_}, type_float4_);
  spv::Id p = b.createLoad(position_pointer, spv::NoPrecision);

  spv::Id p_w = b.createCompositeExtract(p, type_float_, 3);
  // With the flag clear the shader supplied 1/w: a stored 0.25 gives w = 4. The steps below use
  // this restored w, so it comes first.
  spv::Id w = b.createTriOp(spv::OpSelect, type_float_, IsSystemFlagSet(SystemFlag::w_not_reciprocal), p_w,
                            b.createNoContractionBinOp(spv::OpFDiv, type_float_, const_float_1_, p_w));
  spv::Id p_xy = b.createOp(spv::OpVectorShuffle, type_float2_, {{true, p}, {true, p}, {false, 0}, {false, 1}});
  // Before SPIR-V 1.4 a vector select takes a vector condition.
  auto bool2 = [&](spv::Id condition) {
    return b.createCompositeConstruct(type_bool_vectors_[1], {condition, condition});
  };
  // Coordinates already divided by w are multiplied back, since the host divides again: 0.5 with w
  // = 4 becomes 2. Depth has its own flag just below.
  spv::Id xy = b.createTriOp(spv::OpSelect, type_float2_, bool2(IsSystemFlagSet(SystemFlag::xy_times_w)),
                             b.createNoContractionBinOp(spv::OpVectorTimesScalar, type_float2_, p_xy, w), p_xy);
  spv::Id p_z = b.createCompositeExtract(p, type_float_, 2);
  spv::Id z = b.createTriOp(spv::OpSelect, type_float_, IsSystemFlagSet(SystemFlag::z_times_w),
                            b.createNoContractionBinOp(spv::OpFMul, type_float_, p_z, w), p_z);

  uint32_t clip_count = GetClipDistanceCount();
  // A negative dot product puts the vertex outside plane k. The position passed in must be in the
  // guest's clip space, before the host scale and offset, since that is the space in which the
  // planes are applied here.
  auto write_clip_distances = [&](spv::Id guest_position) {
    for (uint32_t k = 0; k < clip_count; ++k) {
      spv::Id plane = LoadSystemConstant(kSystemConstantUserClipPlanes, type_float4_, {b.makeIntConstant(int(k))});
      b.createStore(b.createBinOp(spv::OpDot, type_float_, guest_position, plane),
                    CreateAccessChain(spv::StorageClassOutput, vertex_.output_per_vertex,
                                      {b.makeIntConstant(int(vertex_.clip_distance_member)), b.makeIntConstant(int(k))},
                                      type_float_));
    }
  };
  write_clip_distances(b.createCompositeConstruct(type_float4_, {xy, z, w}));

  spv::Id ndc_scale = LoadSystemConstant(kSystemConstantNdcScale, type_float3_);
  spv::Id ndc_offset = LoadSystemConstant(kSystemConstantNdcOffset, type_float3_);
  spv::Id xyz = b.createCompositeConstruct(type_float3_, {xy, z});
  // The offset is multiplied by w to survive the host's division. With x = 2, w = 4, scale 0.5 and
  // offset 0.1 the result is 1.4, which divides to 0.35, the same as 0.5 * 0.5 + 0.1.
  spv::Id ndc = b.createNoContractionBinOp(
      spv::OpFAdd, type_float3_, b.createNoContractionBinOp(spv::OpFMul, type_float3_, xyz, ndc_scale),
      b.createNoContractionBinOp(spv::OpVectorTimesScalar, type_float3_, ndc_offset, w));

  // The variable exists when the shader writes at least one of the three values, so a set bit in
  // the tests below implies that this load took place.
  spv::Id point_size_edge_flag_kill = spv::NoResult;
  if (vertex_.point_size_edge_flag_kill_vertex != spv::NoResult) {
    point_size_edge_flag_kill = b.createLoad(vertex_.point_size_edge_flag_kill_vertex, spv::NoPrecision);
  }
  if (shader.writes_point_size_edge_flag_kill_vertex() & 0b100) {
    // -0.0 keeps the vertex.
    spv::Id kill = b.createBinOp(
        spv::OpINotEqual, type_bool_,
        b.createBinOp(spv::OpBitwiseAnd, type_uint_,
                      b.createUnaryOp(spv::OpBitcast, type_uint_,
                                      b.createCompositeExtract(point_size_edge_flag_kill, type_float_, 2)),
                      b.makeUintConstant(0x7FFFFFFF)),
        const_uint_0_);
    // The two ways differ in effect. A negative cull distance drops a primitive only when all its
    // vertices have one, while a NaN w drops it for a single killed vertex.
    if (key.vertex_kill_as_cull && vertex_.cull_distance_member != VertexState::kNoMember) {
      b.createStore(b.createTriOp(spv::OpSelect, type_float_, kill, b.makeFloatConstant(-1.0f), const_float_0_),
                    CreateAccessChain(spv::StorageClassOutput, vertex_.output_per_vertex,
                                      {b.makeIntConstant(int(vertex_.cull_distance_member)), const_int_0_}, type_float_));
    } else {
      w = b.createTriOp(spv::OpSelect, type_float_, kill,
                        b.createUnaryOp(spv::OpBitcast, type_float_, b.makeUintConstant(kQuietNaN)), w);
    }
  }
  bool writes_point_size = shader.writes_point_size_edge_flag_kill_vertex() & 0b001;
  spv::Id point_size = writes_point_size ? b.createCompositeExtract(point_size_edge_flag_kill, type_float_, 0)
                                         : spv::NoResult;
  // A shader that writes no size sends -1, the same value the variable starts with, so the next
  // stage has one way to recognize an unset size.
  if (vertex_.output_point_size != spv::NoResult) {
    b.createStore(writes_point_size ? point_size : b.makeFloatConstant(-1.0f), vertex_.output_point_size);
  }

  if (GetHostVertexShaderType() != HostVertexShaderType::kPointSprite) {
    b.createStore(b.createCompositeConstruct(type_float4_, {ndc, w}), position_pointer);
    return;
  }

  // Point sprites: the host vertex index names the corner of the expanded quad.
  spv::Id host_vertex_index =
      b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(vertex_.input_vertex_index, spv::NoPrecision));
  auto corner_bit = [&](uint32_t bit) {
    return b.createBinOp(spv::OpINotEqual, type_bool_,
                         b.createBinOp(spv::OpBitwiseAnd, type_uint_, host_vertex_index, b.makeUintConstant(bit)),
                         const_uint_0_);
  };
  // Bit 1 of the host index chooses the side in x and bit 0 the side in y, so corners 0 to 3 are
  // (-, -), (-, +), (+, -) and (+, +).
  spv::Id corner = b.createCompositeConstruct(type_bool_vectors_[1], {corner_bit(2), corner_bit(1)});
  spv::Id diameter = LoadSystemConstant(kSystemConstantPointConstantDiameter, type_float2_);
  if (writes_point_size) {
    // A size of zero or more replaces the constant diameter in both directions. A negative size
    // fails the ordered comparison, and so does NaN, which leaves the constant in place.
    diameter = b.createTriOp(spv::OpSelect, type_float2_,
                             bool2(b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, point_size, const_float_0_)),
                             b.createCompositeConstruct(type_float2_, {point_size, point_size}), diameter);
  }
  // Multiplying by w cancels the host's division, so the sprite keeps its screen size at any
  // depth. With diameter 8, a factor of 1/1280 and w = 2 the offset is 0.0125, which divides to
  // 0.00625.
  spv::Id offset = b.createNoContractionBinOp(
      spv::OpVectorTimesScalar, type_float2_,
      b.createNoContractionBinOp(spv::OpFMul, type_float2_, diameter,
                                 LoadSystemConstant(kSystemConstantPointScreenDiameterToNdcRadius, type_float2_)),
      w);
  spv::Id ndc_xy = b.createOp(spv::OpVectorShuffle, type_float2_, {{true, ndc}, {true, ndc}, {false, 0}, {false, 1}});
  spv::Id corner_xy = b.createTriOp(spv::OpSelect, type_float2_, corner,
                                    b.createNoContractionBinOp(spv::OpFAdd, type_float2_, ndc_xy, offset),
                                    b.createNoContractionBinOp(spv::OpFSub, type_float2_, ndc_xy, offset));
  spv::Id ndc_z = b.createCompositeExtract(ndc, type_float_, 2);
  b.createStore(b.createCompositeConstruct(type_float4_, {corner_xy, ndc_z, w}), position_pointer);
  if (vertex_.output_point_coordinates != spv::NoResult) {
    // Uses the same corner flags as the position, so coordinate 1 lies on the side where the
    // offset was added: corner 2 gets (1, 0).
    b.createStore(b.createTriOp(spv::OpSelect, type_float2_, corner, const_float_vectors_1_[1],
                                const_float_vectors_0_[1]),
                  vertex_.output_point_coordinates);
  }
  // Unless this holds, the four corners keep the distances written earlier for the sprite's
  // center, and the planes treat the sprite as a single point.
  bool corner_distances = key.point_corner_clip_distances && clip_count &&
                          (!key.clip_plane_cull_only || key.point_corner_cull_distances);
  if (corner_distances) {
    spv::Id corner_xyz = b.createCompositeConstruct(type_float3_, {corner_xy, ndc_z});
    // Undoes the host transform to bring the corner back to guest clip space: (1.4 - 0.1 * 4) /
    // 0.5 returns 2. No component of the scale may be zero.
    spv::Id guest_xyz = b.createNoContractionBinOp(
        spv::OpFDiv, type_float3_,
        b.createNoContractionBinOp(spv::OpFSub, type_float3_, corner_xyz,
                                   b.createNoContractionBinOp(spv::OpVectorTimesScalar, type_float3_, ndc_offset, w)),
        ndc_scale);
    // Overwrites the distances of the center that were stored before the expansion.
    write_clip_distances(b.createCompositeConstruct(type_float4_, {guest_xyz, w}));
  }
}

}  // namespace orvix::graphics
