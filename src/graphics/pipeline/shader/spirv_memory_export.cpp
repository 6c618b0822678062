// Memory export: the eM registers written since the last flush go to the stream that eA
// describes, packed into its element format and byte order, through word stores and, for
// elements smaller than a word, atomic and-or pairs.
#include <array>
#include <bit>
#include <memory>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/xenos.h"

namespace orvix::graphics {

namespace {

// eA.z, the stream's element description.
union MemExportStreamFormat {
  // BitField takes the first bit and then the width, so the format occupies bits 8 to 13.
  uint32_t value;
  BitField<0, 3> endian;
  BitField<8, 6> format;
  BitField<16, 1, bool> is_signed;
  BitField<17, 1, bool> is_integer;
  BitField<19, 1, bool> swap_red_blue;
};
using StreamField = BitField<0, 23>;
// A float of 2^23 + n has n in its low 23 bits, so the shader can pass integers by adding 2^23.
// For n = 5 the bits are 0x4B000005, and shifting them right by 23 gives 0x96.
constexpr uint32_t kStreamMarker = 0x96;  // eA.y, z and w: floats of 2^23 to 2^24
constexpr uint32_t kStreamMarkerShift = 23;
constexpr uint32_t kAddressMarker = 1;  // eA.x bits 30-31
constexpr uint32_t kAddressMarkerShift = 30;
// Element size log2 that stores nothing.
constexpr uint32_t kNoElementSize = 5;
constexpr uint32_t kMaxElementsPerFlush = 5;
constexpr uint32_t kEndian8in64 = 4;
constexpr uint32_t kEndian8in128 = 5;

using ElementKind = SpirvShaderTranslator::MemExportElementKind;
// One way of packing and the format codes that share it. For fixed-point formats the widths add up
// to 8 << size_log2 bits.
struct ElementFormat {
  std::vector<uint32_t> codes;
  ElementKind kind;
  std::vector<uint32_t> widths;  // fixed-point components from bit 0 up; half/float: component count
  uint32_t size_log2;
};

// ExportToMemory turns each entry into a switch case, so a code may appear only once in the table.
// Codes that aren't listed store nothing.
const std::vector<ElementFormat>& ElementFormats() {
  static const std::vector<ElementFormat> formats = {
      {{2, 8, 9}, ElementKind::kFixed, {8}, 0},
      {{3}, ElementKind::kFixed, {5, 5, 5, 1}, 1},
      {{4}, ElementKind::kFixed, {5, 6, 5}, 1},
      {{5}, ElementKind::kFixed, {5, 5, 6}, 1},
      {{10}, ElementKind::kFixed, {8, 8}, 1},
      {{15}, ElementKind::kFixed, {4, 4, 4, 4}, 1},
      {{24}, ElementKind::kFixed, {16}, 1},
      {{6, 14, 50}, ElementKind::kFixed, {8, 8, 8, 8}, 2},
      {{7, 54}, ElementKind::kFixed, {10, 10, 10, 2}, 2},
      {{16, 55}, ElementKind::kFixed, {11, 11, 10}, 2},
      {{17, 56}, ElementKind::kFixed, {10, 11, 11}, 2},
      {{25}, ElementKind::kFixed, {16, 16}, 2},
      {{26}, ElementKind::kFixed, {16, 16, 16, 16}, 3},
      {{30}, ElementKind::kHalf, {1}, 1},
      {{31}, ElementKind::kHalf, {2}, 2},
      {{32}, ElementKind::kHalf, {4}, 3},
      {{36}, ElementKind::kFloat, {1}, 2},
      {{37}, ElementKind::kFloat, {2}, 3},
      {{38}, ElementKind::kFloat, {4}, 4},
  };
  return formats;
}

}  // namespace

// Reorders whole words first and then swaps bytes within each word. For 8-in-64, words 0 and 1
// trade places and each is byte-reversed, which reverses all 8 bytes; 8-in-128 does the same over
// four words. Other endian codes go to EndianSwap32Uint unchanged.
spv::Id SpirvShaderTranslator::EndianSwap128Uint4(spv::Id value, spv::Id endian) {
  SpirvBuilder& b = builder();
  // Selecting between vectors takes a vector condition before SPIR-V 1.4, so the scalar is
  // repeated.
  auto bool4 = [&](spv::Id condition) {
    return b.createCompositeConstruct(type_bool_vectors_[3], {condition, condition, condition, condition});
  };
  auto shuffle = [&](spv::Id v, std::array<uint32_t, 4> order) {
    return b.createOp(spv::OpVectorShuffle, type_uint4_,
                      {{true, v}, {true, v}, {false, order[0]}, {false, order[1]}, {false, order[2]}, {false, order[3]}});
  };
  spv::Id is_8in64 = b.createBinOp(spv::OpIEqual, type_bool_, endian, b.makeUintConstant(kEndian8in64));
  spv::Id is_8in128 = b.createBinOp(spv::OpIEqual, type_bool_, endian, b.makeUintConstant(kEndian8in128));
  value = b.createTriOp(spv::OpSelect, type_uint4_, bool4(is_8in64), shuffle(value, {1, 0, 3, 2}), value);
  value = b.createTriOp(spv::OpSelect, type_uint4_, bool4(is_8in128), shuffle(value, {3, 2, 1, 0}), value);
  spv::Id word_endian =
      b.createTriOp(spv::OpSelect, type_uint_, b.createBinOp(spv::OpLogicalOr, type_bool_, is_8in64, is_8in128),
                    b.makeUintConstant(uint32_t(xenos::Endian::k8in32)), endian);
  return EndianSwap32Uint(value, word_endian);
}

// word_address counts dwords. With NoResult as replace_mask the whole word is stored; otherwise
// only the bits set in the mask change, through atomics. The address is wrapped with an AND, which
// relies on the memory size being a power of two.
void SpirvShaderTranslator::StoreUint32ToSharedMemory(spv::Id value, spv::Id word_address, spv::Id replace_mask) {
  SpirvBuilder& b = builder();
  spv::StorageClass storage_class = features_.spirv_version >= Features::kSpirvVersion1_3
                                        ? spv::StorageClassStorageBuffer
                                        : spv::StorageClassUniform;
  spv::Id keep_mask = spv::NoResult;
  if (replace_mask != spv::NoResult) {
    // Bits outside the mask must be zero, or the OR would set them in bytes that belong to others.
    value = b.createBinOp(spv::OpBitwiseAnd, type_uint_, value, replace_mask);
    keep_mask = b.createUnaryOp(spv::OpNot, type_uint_, replace_mask);
  }
  // Stores stay inside guest physical memory whatever address the shader computed.
  word_address = b.createBinOp(spv::OpBitwiseAnd, type_int_, word_address,
                               b.makeIntConstant(int(kSharedMemorySize / sizeof(uint32_t) - 1)));
  auto store = [&](std::initializer_list<spv::Id> indices) {
    spv::Id pointer = CreateAccessChain(storage_class, buffers_shared_memory_, indices, type_uint_);
    if (replace_mask == spv::NoResult) {
      b.createStore(value, pointer);
      return;
    }
    // Invocations writing other bytes of the same word keep theirs.
    spv::Id scope = b.makeUintConstant(uint32_t(spv::ScopeDevice));
    spv::Id semantics = const_uint_0_;
    // The AND clears the replaced bits and the OR fills them. With a mask of 0xFF00 and a value of
    // 0x1200, 0xAABBCCDD becomes 0xAABB00DD and then 0xAABB12DD.
    b.createOp(spv::OpAtomicAnd, type_uint_, {pointer, scope, semantics, keep_mask});
    b.createOp(spv::OpAtomicOr, type_uint_, {pointer, scope, semantics, value});
  };
  // The memory is split over several bindings when the device's largest storage buffer range is
  // too small for it.
  uint32_t buffer_count = GetSharedMemoryStorageBufferCount(features_.max_storage_buffer_range);
  if (buffer_count == 1) {
    store({const_int_0_, word_address});
    return;
  }
  // Four buffers hold 2^25 words (128 MiB) each; otherwise each holds 2^26 (256 MiB). With four,
  // word address 0x2000001 is word 1 of buffer 1.
  uint32_t shift = buffer_count == 4 ? 25 : 26;
  spv::Id buffer = b.createBinOp(spv::OpShiftRightLogical, type_uint_,
                                 b.createUnaryOp(spv::OpBitcast, type_uint_, word_address), b.makeUintConstant(shift));
  spv::Id word =
      b.createBinOp(spv::OpBitwiseAnd, type_int_, word_address, b.makeIntConstant(int((1u << shift) - 1)));
  // Each case uses a constant buffer index, so the shader needs no dynamic indexing of storage
  // buffers.
  SpirvBuilder::SwitchBuilder buffer_switch(buffer, spv::SelectionControlDontFlattenMask, b);
  for (uint32_t i = 0; i < buffer_count; ++i) {
    buffer_switch.makeBeginCase(i);
    store({b.makeIntConstant(int(i)), const_int_0_, word});
  }
  buffer_switch.makeEndSwitch();
}

// Checks first that anything may be exported, then that eA describes a stream. The registers are
// packed in a switch over the format, byte-swapped, cut off at the stream's count, and stored in a
// second switch over the element size. eM_written_mask is known at translation and limits the code
// emitted; which registers were really written is read at run time from data_written.
void SpirvShaderTranslator::ExportToMemory(uint8_t eM_written_mask) {
  if (!memexport_allowed_) return;
  // Only registers the shader writes have variables.
  uint8_t mask = 0;
  for (uint32_t i = 0; i < var_main_memexport_.data.size(); ++i) {
    if ((eM_written_mask >> i) & 1 && var_main_memexport_.data[i] != spv::NoResult) mask |= uint8_t(1u << i);
  }
  if (!mask) return;
  SpirvBuilder& b = builder();
  EnsureBuildPointAvailable();

  // Held by pointer because each exists only in some shaders. They nest in this order and must be
  // closed in reverse.
  std::unique_ptr<SpirvBuilder::IfBuilder> condition_if, not_killed_if;
  if (memexport_condition_ != spv::NoResult) {
    condition_if = std::make_unique<SpirvBuilder::IfBuilder>(memexport_condition_,
                                                             spv::SelectionControlDontFlattenMask, b);
  }
  // A pixel that has been killed by this point exports nothing.
  if (fragment_.kill_pixel != spv::NoResult) {
    not_killed_if = std::make_unique<SpirvBuilder::IfBuilder>(
        b.createUnaryOp(spv::OpLogicalNot, type_bool_, b.createLoad(fragment_.kill_pixel, spv::NoPrecision)),
        spv::SelectionControlDontFlattenMask, b);
  }

  spv::Id ea = b.createUnaryOp(spv::OpBitcast, type_uint4_, b.createLoad(var_main_memexport_.address, spv::NoPrecision));
  auto uint4_constant = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return b.makeCompositeConstant(type_uint4_, {b.makeUintConstant(x), b.makeUintConstant(y), b.makeUintConstant(z),
                                                 b.makeUintConstant(w)});
  };
  // x is shifted by 30 and the other three by 23, leaving the marker of each component.
  spv::Id markers = b.createBinOp(spv::OpShiftRightLogical, type_uint4_, ea,
                                  uint4_constant(kAddressMarkerShift, kStreamMarkerShift, kStreamMarkerShift,
                                                 kStreamMarkerShift));
  // All four markers must match, so a shader that has put no valid description in eA stores
  // nothing.
  spv::Id valid = b.createUnaryOp(
      spv::OpAll, type_bool_,
      b.createBinOp(spv::OpIEqual, type_bool_vectors_[3], markers,
                    uint4_constant(kAddressMarker, kStreamMarker, kStreamMarker, kStreamMarker)));
  SpirvBuilder::IfBuilder valid_if(valid, spv::SelectionControlDontFlattenMask, b, 2, 1);

  spv::Id ea_x = b.createCompositeExtract(ea, type_uint_, 0);
  spv::Id ea_y = b.createCompositeExtract(ea, type_uint_, 1);
  spv::Id ea_z = b.createCompositeExtract(ea, type_uint_, 2);
  spv::Id ea_w = b.createCompositeExtract(ea, type_uint_, 3);
  auto format_bit = [&](uint32_t mask_bits) {
    return b.createBinOp(spv::OpINotEqual, type_bool_,
                         b.createBinOp(spv::OpBitwiseAnd, type_uint_, ea_z, b.makeUintConstant(mask_bits)),
                         const_uint_0_);
  };
  using Format = MemExportStreamFormat;
  spv::Id swap_red_blue = format_bit(decltype(Format::swap_red_blue)::kMask);
  spv::Id swap_red_blue4 =
      b.createCompositeConstruct(type_bool_vectors_[3], {swap_red_blue, swap_red_blue, swap_red_blue, swap_red_blue});

  // data[r] is the value of eM register registers[r]. The register number must be kept, because it
  // places the element in the stream: eM3 goes three elements past the index even if it is the
  // only one written.
  std::vector<uint32_t> registers;
  std::vector<spv::Id> data;
  for (uint32_t i = 0; i < var_main_memexport_.data.size(); ++i) {
    if (!((mask >> i) & 1)) continue;
    spv::Id value = b.createLoad(var_main_memexport_.data[i], spv::NoPrecision);
    spv::Id swapped = b.createOp(spv::OpVectorShuffle, type_float4_,
                                 {{true, value}, {true, value}, {false, 2}, {false, 1}, {false, 0}, {false, 3}});
    registers.push_back(i);
    data.push_back(b.createTriOp(spv::OpSelect, type_float4_, swap_red_blue4, swapped, value));
  }
  spv::Id is_signed = format_bit(decltype(Format::is_signed)::kMask);
  spv::Id is_normalized = b.createUnaryOp(spv::OpLogicalNot, type_bool_, format_bit(decltype(Format::is_integer)::kMask));

  // Packing: one case per element format, each giving every register's words and the size.
  using FormatField = decltype(Format::format);
  spv::Id format_code = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, ea_z, b.makeUintConstant(FormatField::kStartBit),
                                      b.makeUintConstant(FormatField::kBitCount));
  // For each register, the packed words and the block they come from, one pair per switch case.
  std::vector<std::vector<std::pair<spv::Id, spv::Id>>> packed_sources(data.size());
  std::vector<std::pair<spv::Id, spv::Id>> size_sources;
  SpirvBuilder::SwitchBuilder format_switch(format_code, spv::SelectionControlDontFlattenMask, b);
  for (const ElementFormat& format : ElementFormats()) {
    // The codes of one entry share a block, so the packing is emitted once for them all.
    format_switch.makeBeginCase(format.codes[0]);
    for (size_t k = 1; k < format.codes.size(); ++k) format_switch.addCurrentCaseLiteral(format.codes[k]);
    std::vector<spv::Id> packed;
    for (spv::Id value : data) packed.push_back(PackMemExportElement(value, format.kind, format.widths, is_signed,
                                                                      is_normalized));
    // Recorded after all the registers are packed: packing opens blocks of its own, and the phis
    // need the block that leaves the case, which is the last one.
    for (size_t r = 0; r < data.size(); ++r) packed_sources[r].emplace_back(packed[r], b.getBuildPoint()->getId());
    size_sources.emplace_back(b.makeUintConstant(format.size_log2), b.getBuildPoint()->getId());
  }
  format_switch.makeEndSwitch();
  spv::Id no_format_parent = format_switch.getDefaultPhiParent();
  std::vector<spv::Id> packed(data.size());
  // Every phi of the switch's merge block before the byte swaps open blocks of their own.
  for (size_t r = 0; r < data.size(); ++r) {
    // A format code outside the table arrives with zero words and, below, a size that no store
    // case matches.
    packed_sources[r].emplace_back(const_uint4_0_, no_format_parent);
    packed[r] = CreatePhi(type_uint4_, packed_sources[r]);
  }
  size_sources.emplace_back(b.makeUintConstant(kNoElementSize), no_format_parent);
  spv::Id size_log2 = CreatePhi(type_uint_, size_sources);
  spv::Id endian = b.createBinOp(spv::OpBitwiseAnd, type_uint_, ea_z,
                                 b.makeUintConstant(uint32_t(decltype(Format::endian)::kMask)));
  for (spv::Id& words : packed) words = EndianSwap128Uint4(words, endian);

  // Only elements below the stream's count are written.
  spv::Id index = b.createBinOp(spv::OpBitwiseAnd, type_uint_, ea_y, b.makeUintConstant(StreamField::kValueMask));
  spv::Id count = b.createBinOp(spv::OpBitwiseAnd, type_uint_, ea_w, b.makeUintConstant(StreamField::kValueMask));
  // Clamped at both ends: with a count of 100 and an index of 98, two elements remain, and with an
  // index at or past the count, none. Both numbers are below 2^23, so the signed subtraction can't
  // overflow.
  spv::Id remaining = b.createTriBuiltinCall(
      type_int_, ext_inst_glsl_std_450_, GLSLstd450SClamp,
      b.createBinOp(spv::OpISub, type_int_, b.createUnaryOp(spv::OpBitcast, type_int_, count),
                    b.createUnaryOp(spv::OpBitcast, type_int_, index)),
      const_int_0_, b.makeIntConstant(int(kMaxElementsPerFlush)));
  // Keeps the lowest bits only, one for each remaining element: 0b10111 with 2 remaining gives
  // 0b11, so eM2 and eM4 are dropped. Extracting zero bits gives 0.
  spv::Id written = b.createTriOp(spv::OpBitFieldUExtract, type_uint_,
                                  b.createLoad(var_main_memexport_.data_written, spv::NoPrecision), const_int_0_,
                                  remaining);
  // In bytes; the marker bits of eA.x shift out.
  spv::Id address = b.createBinOp(spv::OpIAdd, type_uint_,
                                  b.createBinOp(spv::OpShiftLeftLogical, type_uint_, ea_x, b.makeUintConstant(2)),
                                  b.createBinOp(spv::OpShiftLeftLogical, type_uint_, index, size_log2));

  auto uint_op = [&](spv::Op op, spv::Id a, uint32_t c) { return b.createBinOp(op, type_uint_, a, b.makeUintConstant(c)); };
  auto as_int = [&](spv::Id v) { return b.createUnaryOp(spv::OpBitcast, type_int_, v); };
  // Sizes rather than formats are enough here, as the words are already packed. The case numbers
  // are the logarithm of the element size in bytes, so kNoElementSize falls through without a
  // store.
  SpirvBuilder::SwitchBuilder size_switch(size_log2, spv::SelectionControlDontFlattenMask, b);
  for (uint32_t size = 0; size < kNoElementSize; ++size) {
    size_switch.makeBeginCase(size);
    for (size_t r = 0; r < data.size(); ++r) {
      uint32_t i = registers[r];
      // The register is in the translation-time mask, but control flow may have skipped its write
      // in this invocation.
      spv::Id is_written = b.createBinOp(spv::OpINotEqual, type_bool_, uint_op(spv::OpBitwiseAnd, written, 1u << i),
                                         const_uint_0_);
      SpirvBuilder::IfBuilder written_if(is_written, spv::SelectionControlDontFlattenMask, b, 2, 1);
      auto word = [&](uint32_t w) { return b.createCompositeExtract(packed[r], type_uint_, w); };
      switch (size) {
        case 0: {
          // Bytes count from the low end of the word. At address 0x1002, eM1 goes to byte 0x1003,
          // which is word 0x400 with a shift of 24 and a mask of 0xFF000000.
          spv::Id byte = uint_op(spv::OpIAdd, address, i);
          spv::Id shift = uint_op(spv::OpShiftLeftLogical, uint_op(spv::OpBitwiseAnd, byte, 3), 3);
          StoreUint32ToSharedMemory(b.createBinOp(spv::OpShiftLeftLogical, type_uint_, word(0), shift),
                                    as_int(uint_op(spv::OpShiftRightLogical, byte, 2)),
                                    b.createBinOp(spv::OpShiftLeftLogical, type_uint_, b.makeUintConstant(0xFF), shift));
          break;
        }
        case 1: {
          // The same in units of 16 bits: at address 0x1002, eM0 is half 0x801, the upper half of
          // word 0x400.
          spv::Id half = uint_op(spv::OpIAdd, uint_op(spv::OpShiftRightLogical, address, 1), i);
          spv::Id shift = uint_op(spv::OpShiftLeftLogical, uint_op(spv::OpBitwiseAnd, half, 1), 4);
          StoreUint32ToSharedMemory(b.createBinOp(spv::OpShiftLeftLogical, type_uint_, word(0), shift),
                                    as_int(uint_op(spv::OpShiftRightLogical, half, 1)),
                                    b.createBinOp(spv::OpShiftLeftLogical, type_uint_, b.makeUintConstant(0xFFFF), shift));
          break;
        }
        default: {
          // 1, 2 or 4 words for sizes 2, 3 and 4. With two words per element, eM2 starts 4 words
          // after the address.
          uint32_t words = 1u << (size - 2);
          spv::Id first = uint_op(spv::OpIAdd, uint_op(spv::OpShiftRightLogical, address, 2), words * i);
          for (uint32_t w = 0; w < words; ++w) {
            // These elements cover whole words, so no neighbour's bytes have to be kept and a
            // plain store is enough.
            StoreUint32ToSharedMemory(word(w), as_int(w ? uint_op(spv::OpIAdd, first, w) : first), spv::NoResult);
          }
          break;
        }
      }
      written_if.makeEndIf();
    }
  }
  size_switch.makeEndSwitch();

  valid_if.makeEndIf();
  if (not_killed_if) not_killed_if->makeEndIf();
  if (condition_if) condition_if->makeEndIf();
}

// Returns the element in the low words of a uint4, with red and blue already swapped by the
// caller. Fixed-point packing branches on run-time bits, so the build point may be in another
// block afterwards; callers that build phis must fetch it again.
spv::Id SpirvShaderTranslator::PackMemExportElement(spv::Id value, MemExportElementKind kind,
                                                    const std::vector<uint32_t>& widths, spv::Id is_signed,
                                                    spv::Id is_normalized) {
  SpirvBuilder& b = builder();
  auto uint4_of = [&](std::vector<spv::Id> words) {
    while (words.size() < 4) words.push_back(const_uint_0_);
    return b.createCompositeConstruct(type_uint4_, words);
  };
  // All four components are passed on, and the element size decides how many of them are stored.
  if (kind == ElementKind::kFloat) return b.createUnaryOp(spv::OpBitcast, type_uint4_, value);
  auto component = [&](uint32_t c) { return b.createCompositeExtract(value, type_float_, c); };
  // The first argument goes to the low 16 bits.
  auto pack_half = [&](spv::Id x, spv::Id y) {
    return b.createUnaryBuiltinCall(type_uint_, ext_inst_glsl_std_450_, GLSLstd450PackHalf2x16,
                                    b.createCompositeConstruct(type_float2_, {x, y}));
  };
  if (kind == ElementKind::kHalf) {
    // For halves, the first width is the number of components.
    switch (widths[0]) {
      case 1:
        return uint4_of({pack_half(component(0), const_float_0_)});
      case 2:
        return uint4_of({pack_half(component(0), component(1))});
      default:
        return uint4_of({pack_half(component(0), component(1)), pack_half(component(2), component(3))});
    }
  }

  auto n = uint32_t(widths.size());
  spv::Id type_float_n = type_float_vectors_[n - 1];
  spv::Id type_uint_n = type_uint_vectors_[n - 1];
  spv::Id type_bool_n = type_bool_vectors_[n - 1];
  // SPIR-V has no vectors of one component, so a single component is handled as a scalar here and
  // below.
  auto float_n = [&](auto per_component) {
    if (n == 1) return b.makeFloatConstant(per_component(0));
    std::vector<spv::Id> ids;
    for (uint32_t c = 0; c < n; ++c) ids.push_back(b.makeFloatConstant(per_component(c)));
    return b.makeCompositeConstant(type_float_n, ids);
  };
  auto splat = [&](float v) { return float_n([v](uint32_t) { return v; }); };
  spv::Id v = n == 1 ? component(0)
                     : n == 4 ? value
                              : b.createOp(spv::OpVectorShuffle, type_float_n,
                                           [&] {
                                             std::vector<spv::IdImmediate> operands = {{true, value}, {true, value}};
                                             for (uint32_t c = 0; c < n; ++c) operands.push_back({false, c});
                                             return operands;
                                           }());
  // NaN becomes 0 before the clamp and the integer conversion, neither of which has a defined
  // result for it.
  v = b.createTriOp(spv::OpSelect, type_float_n, b.createUnaryOp(spv::OpIsNan, type_bool_n, v),
                    const_float_vectors_0_[n - 1], v);
  // Maps 1.0 to the largest code of each component: for 10 bits, 511 if signed and 1023 if not.
  // Signed values are clamped at -1.0, so 8 bits reach down to -127, not -128.
  auto scaled = [&](float low, bool signed_scale) {
    spv::Id clamped = b.createTriBuiltinCall(type_float_n, ext_inst_glsl_std_450_, GLSLstd450FClamp, v, splat(low),
                                             splat(1.0f));
    spv::Id scale = float_n([&](uint32_t c) {
      return float(signed_scale ? (1u << (widths[c] - 1)) - 1 : (uint64_t(1) << widths[c]) - 1);
    });
    return b.createNoContractionBinOp(spv::OpFMul, type_float_n, clamped, scale);
  };
  // Integer formats skip the clamp and the scale and use the component as it is. is_normalized is
  // known only at run time, hence the branch and the phi.
  auto normalize_if = [&](float low, bool signed_scale) {
    SpirvBuilder::IfBuilder normalized_if(is_normalized, spv::SelectionControlDontFlattenMask, b);
    spv::Id normalized = scaled(low, signed_scale);
    normalized_if.makeEndIf();
    return normalized_if.createMergePhi(normalized, v);
  };

  SpirvBuilder::IfBuilder signed_if(is_signed, spv::SelectionControlDontFlattenMask, b);
  spv::Id signed_value = normalize_if(-1.0f, true);
  // Rounded half away from zero.
  signed_value = b.createNoContractionBinOp(
      spv::OpFAdd, type_float_n, signed_value,
      b.createTriOp(spv::OpSelect, type_float_n,
                    b.createBinOp(spv::OpFOrdLessThan, type_bool_n, signed_value, const_float_vectors_0_[n - 1]),
                    splat(-0.5f), splat(0.5f)));
  // The conversion truncates toward zero, so the half added above does the rounding: -2.5 becomes
  // -3.0 and then -3. The bitcast keeps the two's complement bits for the field inserts.
  spv::Id signed_bits =
      b.createUnaryOp(spv::OpBitcast, type_uint_n, b.createUnaryOp(spv::OpConvertFToS, type_int_vectors_[n - 1], signed_value));
  signed_if.makeBeginElse();
  spv::Id unsigned_value = normalize_if(0.0f, false);
  // The values that normalization gives are not negative, so adding a half is enough: 0.5 in 8
  // bits is 127.5, then 128.
  unsigned_value = b.createNoContractionBinOp(spv::OpFAdd, type_float_n, unsigned_value, splat(0.5f));
  spv::Id unsigned_bits = b.createUnaryOp(spv::OpConvertFToU, type_uint_n, unsigned_value);
  signed_if.makeEndIf();
  spv::Id bits = signed_if.createMergePhi(signed_bits, unsigned_bits);

  auto bits_of = [&](uint32_t c) { return n == 1 ? bits : b.createCompositeExtract(bits, type_uint_, c); };
  auto insert = [&](spv::Id base, uint32_t c, uint32_t offset) {
    return b.createOp(spv::OpBitFieldInsert, type_uint_,
                      {base, bits_of(c), b.makeUintConstant(offset), b.makeUintConstant(widths[c])});
  };
  // The one fixed-point format larger than a word: components 0 and 1 fill the first word, 2 and 3
  // the second.
  if (n == 4 && widths[0] == 16) {
    return uint4_of({insert(bits_of(0), 1, 16), insert(bits_of(2), 3, 16)});
  }
  // The first component goes in without a mask. Its high bits, such as the sign bits of -1, are
  // overwritten by the inserts that follow, up to the width of the element.
  spv::Id word = bits_of(0);
  uint32_t offset = widths[0];
  for (uint32_t c = 1; c < n; ++c) {
    // Widths of 5, 6 and 5 give offsets of 0, 5 and 11, so components 31, 0 and 1 pack to 31 + (1
    // << 11) = 0x081F.
    word = insert(word, c, offset);
    offset += widths[c];
  }
  return uint4_of({word});
}

}  // namespace orvix::graphics
