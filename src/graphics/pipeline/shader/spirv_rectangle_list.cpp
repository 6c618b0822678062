// Rectangle lists: the host draws a guest rectangle as four vertices, and each host invocation runs
// the guest program for the rectangle's three guest vertices, then outputs its own corner, the
// fourth one completing the parallelogram opposite the right angle.
#include <array>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

constexpr uint32_t kRectangleGuestVertices = 3;

}  // namespace

// Emitted inside the main loop by CompleteMainLoop, where each run of the guest program arrives at
// its end. Every run stores its outputs under its guest vertex number. Runs 0 and 1 then reset the
// state and branch back to the loop's continue block, while run 2 rebuilds the outputs as those of
// this invocation's corner.
void SpirvShaderTranslator::CompleteRectangleListVertex() {
  SpirvBuilder& b = builder();
  CompleteVertexOrTessEvalShaderInMain();

  // Keep this guest vertex's outputs.
  spv::Id guest_vertex = b.createLoad(var_main_rectangle_.guest_vertex_index, spv::NoPrecision);
  // CreateAccessChain takes an initializer list, while this chain is a member index plus an
  // optional array element, so the instruction is assembled by hand.
  auto per_vertex_member = [&](uint32_t member, std::initializer_list<spv::Id> indices, spv::Id type) {
    std::vector<spv::Id> chain = {b.makeIntConstant(int(member))};
    chain.insert(chain.end(), indices.begin(), indices.end());
    auto access = std::make_unique<spv::Instruction>(b.getUniqueId(), b.makePointer(spv::StorageClassOutput, type),
                                                     spv::OpAccessChain);
    access->addIdOperand(vertex_.output_per_vertex);
    for (spv::Id index : chain) access->addIdOperand(index);
    spv::Id pointer = access->getResultId();
    b.getBuildPoint()->addInstruction(std::move(access));
    return pointer;
  };
  auto kept = [&](spv::Id variable, spv::Id index, spv::Id type) {
    return CreateAccessChain(spv::StorageClassFunction, variable, {index}, type);
  };
  // Every value a corner takes: (output pointer of the host vertex, per-guest-vertex variable, type).
  struct Kept {
    spv::Id output;
    spv::Id variable;
    spv::Id type;
  };
  // The output pointers are made here, before the branch below, because the copy that follows and
  // the stores of the last run both use them, and a SPIR-V id must be defined in a block that
  // dominates its uses.
  std::vector<Kept> values = {{per_vertex_member(0, {}, type_float4_), var_main_rectangle_.per_vertex, type_float4_}};
  for (size_t i = 0; i < var_main_rectangle_.clip_distances.size(); ++i) {
    values.push_back({per_vertex_member(vertex_.clip_distance_member, {b.makeIntConstant(int(i))}, type_float_),
                      var_main_rectangle_.clip_distances[i], type_float_});
  }
  for (size_t i = 0; i < var_main_rectangle_.cull_distances.size(); ++i) {
    values.push_back({per_vertex_member(vertex_.cull_distance_member, {b.makeIntConstant(int(i))}, type_float_),
                      var_main_rectangle_.cull_distances[i], type_float_});
  }
  for (uint32_t i = 0; i < 16; ++i) {
    if (var_main_rectangle_.interpolators[i] == spv::NoResult || vertex_.output_interpolators[i] == spv::NoResult) {
      continue;
    }
    values.push_back({vertex_.output_interpolators[i], var_main_rectangle_.interpolators[i], type_float4_});
  }
  for (const Kept& value : values) {
    b.createStore(b.createLoad(value.output, spv::NoPrecision), kept(value.variable, guest_vertex, value.type));
  }

  spv::Id host_vertex_index =
      b.createUnaryOp(spv::OpBitcast, type_uint_, b.createLoad(vertex_.input_vertex_index, spv::NoPrecision));
  // guest_vertex was loaded before any increment, so the test concerns the run that has just
  // ended: 0 and 1 go on, 2 finishes.
  SpirvBuilder::IfBuilder next_if(
      b.createBinOp(spv::OpINotEqual, type_bool_, guest_vertex, b.makeUintConstant(kRectangleGuestVertices - 1)),
      spv::SelectionControlDontFlattenMask, b);
  {
    spv::Id next_vertex = b.createBinOp(spv::OpIAdd, type_uint_, guest_vertex, b.makeUintConstant(1));
    b.createStore(next_vertex, var_main_rectangle_.guest_vertex_index);
    // The guest program starts again from its own initial state.
    b.createStore(b.makeBoolConstant(false), var_main_.predicate);
    // Variable initializers take effect once, on entry to main, and not when the loop comes round,
    // so the values are stored again. A variable added to DeclareMainFunctionVariables needs its
    // store here too, or the next vertex starts with the previous one's value.
    b.createStore(const_uint4_0_, var_main_.loop_count);
    b.createStore(const_int4_0_, var_main_.loop_address);
    b.createStore(const_int_0_, var_main_.address_register);
    b.createStore(const_float_0_, var_main_.previous_scalar);
    b.createStore(const_int_0_, var_main_.vfetch_address);
    b.createStore(const_float_0_, var_main_.tfetch_lod);
    b.createStore(const_float_vectors_0_[2], var_main_.tfetch_gradients_h);
    b.createStore(const_float_vectors_0_[2], var_main_.tfetch_gradients_v);
    for (uint32_t i = 0; i < register_count(); ++i) {
      b.createStore(const_float_vectors_0_[3],
                    CreateAccessChain(spv::StorageClassFunction, var_main_.registers, {b.makeIntConstant(int(i))},
                                      type_float4_));
    }
    // An interpolator that the next run does not write must read as zero and not as the last
    // vertex's value.
    for (spv::Id output : vertex_.output_interpolators) {
      if (output != spv::NoResult) b.createStore(const_float_vectors_0_[3], output);
    }
    if (vertex_.point_size_edge_flag_kill_vertex != spv::NoResult) {
      b.createStore(b.makeCompositeConstant(type_float3_, {b.makeFloatConstant(-1.0f), const_float_0_, const_float_0_}),
                    vertex_.point_size_edge_flag_kill_vertex);
    }
    if (memexport_allowed_) {
      // The export has to come before the stores below clear the address and data variables. The
      // last run is not exported here but by CompleteTranslation, after the loop.
      ExportToMemory(current_shader().memexport_eM_potentially_written_before_end());
      b.createStore(const_float_vectors_0_[3], var_main_memexport_.address);
      for (spv::Id data : var_main_memexport_.data) {
        if (data != spv::NoResult) b.createStore(const_float_vectors_0_[3], data);
      }
      b.createStore(const_uint_0_, var_main_memexport_.data_written);
    }
    if (register_count()) {
      // Host vertex 6 belongs to rectangle 6 >> 2 = 1, whose guest vertices are 3, 4 and 5; with
      // next_vertex 1 the index is 1 * 3 + 1 = 4.
      spv::Id index = b.createBinOp(
          spv::OpIAdd, type_uint_,
          b.createBinOp(spv::OpIMul, type_uint_,
                        b.createBinOp(spv::OpShiftRightLogical, type_uint_, host_vertex_index, b.makeUintConstant(2)),
                        b.makeUintConstant(kRectangleGuestVertices)),
          next_vertex);
      SpirvBuilder::IfBuilder fetch_if(IsSystemFlagSet(SystemFlag::index_fetch), spv::SelectionControlDontFlattenMask,
                                       b);
      spv::Id fetched = FetchGuestVertexIndex(index);
      fetch_if.makeEndIf();
      spv::Id final_index = FinishVertexIndex(fetch_if.createMergePhi(fetched, index));
      b.createStore(final_index, CreateAccessChain(spv::StorageClassFunction, var_main_.registers,
                                                   {const_int_0_, const_int_0_}, type_float_));
    }
    // Program counter 0 selects the first case of the main switch. The block id is read right
    // before the branch, since the index fetch above opens new blocks and the phi in the continue
    // block must name the block that really jumps there.
    main_loop_.pc_next_sources.emplace_back(const_int_0_, b.getBuildPoint()->getId());
    b.createBranch(main_loop_.continue_block);
  }
  next_if.makeBeginElse();
  {
    // The right angle is at the vertex opposite the longest edge (in x and y).
    auto position = [&](uint32_t g) {
      spv::Id p = b.createLoad(kept(var_main_rectangle_.per_vertex, b.makeIntConstant(int(g)), type_float4_),
                               spv::NoPrecision);
      return b.createOp(spv::OpVectorShuffle, type_float2_, {{true, p}, {true, p}, {false, 0}, {false, 1}});
    };
    std::array<spv::Id, 3> p = {position(0), position(1), position(2)};
    auto squared_length = [&](spv::Id from, spv::Id to) {
      spv::Id edge = b.createNoContractionBinOp(spv::OpFSub, type_float2_, to, from);
      return b.createBinOp(spv::OpDot, type_float_, edge, edge);
    };
    spv::Id e12 = squared_length(p[1], p[2]), e02 = squared_length(p[2], p[0]), e01 = squared_length(p[0], p[1]);
    auto greater = [&](spv::Id x, spv::Id y) { return b.createBinOp(spv::OpFOrdGreaterThan, type_bool_, x, y); };
    auto uint_select = [&](spv::Id condition, uint32_t x, spv::Id y) {
      return b.createTriOp(spv::OpSelect, type_uint_, condition, b.makeUintConstant(x), y);
    };
    // For p0 = (0, 0), p1 = (4, 0) and p2 = (0, 3) the squared lengths are e12 = 25, e02 = 9 and
    // e01 = 16, so k is 0. If all three are equal, or a NaN makes the comparisons false, k is 2.
    spv::Id k = uint_select(b.createBinOp(spv::OpLogicalAnd, type_bool_, greater(e12, e02), greater(e12, e01)), 0,
                            uint_select(greater(e02, e01), 1, b.makeUintConstant(2)));
    auto plus = [&](uint32_t n) {
      return b.createBinOp(spv::OpUMod, type_uint_, b.createBinOp(spv::OpIAdd, type_uint_, k, b.makeUintConstant(n)),
                           b.makeUintConstant(kRectangleGuestVertices));
    };
    // The other two vertices follow in cyclic order: k = 2 gives k1 = 0 and k2 = 1.
    spv::Id k1 = plus(1), k2 = plus(2);
    spv::Id corner = b.createBinOp(spv::OpBitwiseAnd, type_uint_, host_vertex_index, b.makeUintConstant(3));
    auto corner_is = [&](uint32_t c) {
      return b.createBinOp(spv::OpIEqual, type_bool_, corner, b.makeUintConstant(c));
    };
    for (const Kept& value : values) {
      spv::Id v0 = b.createLoad(kept(value.variable, k, value.type), spv::NoPrecision);
      spv::Id v1 = b.createLoad(kept(value.variable, k1, value.type), spv::NoPrecision);
      spv::Id v2 = b.createLoad(kept(value.variable, k2, value.type), spv::NoPrecision);
      // With right angle (0, 0) and neighbours (4, 0) and (0, 3) this gives (4, 3). The same sum
      // extends the interpolators and distances, so they stay linear over the whole rectangle.
      spv::Id fourth = b.createNoContractionBinOp(spv::OpFAdd, value.type,
                                                  b.createNoContractionBinOp(spv::OpFSub, value.type, v1, v0), v2);
      uint32_t width = value.type == type_float4_ ? 4 : 1;
      auto select = [&](spv::Id condition, spv::Id x, spv::Id y) {
        // Before SPIR-V 1.4, OpSelect on vectors needs a boolean vector of the same size as its
        // condition.
        if (width > 1) {
          condition = b.createCompositeConstruct(type_bool_vectors_[3], {condition, condition, condition, condition});
        }
        return b.createTriOp(spv::OpSelect, value.type, condition, x, y);
      };
      // Corners 1 and 2 are the ends of the longest edge, so corners 0, 1, 2 and 1, 2, 3 form the
      // two halves. The store replaces what the last guest run left in the output.
      b.createStore(select(corner_is(0), v0, select(corner_is(1), v1, select(corner_is(2), v2, fourth))),
                    value.output);
    }
  }
  next_if.makeEndIf();
}

}  // namespace orvix::graphics
