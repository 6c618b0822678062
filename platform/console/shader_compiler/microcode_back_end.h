// The back end's translator of legal SPIR-V to microcode, shared by the files that hold its parts:
// the values it keeps while it reads the module and selects the body, and its routines by concern.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_library.h"
#include "shader_compiler_internal.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::console {
// Hidden: none of it is the library's interface, though it spans files.
namespace back_end __attribute__((visibility("hidden"))) {

namespace gt = graphics::test;
namespace ucode = graphics::ucode;
using gt::AluScalarOpcode;
using gt::AluVectorOpcode;

constexpr uint32_t kSpirvHeaderWords = 5;
constexpr uint32_t kExecSlotBound = 6;  // slots one exec instruction may name
constexpr uint32_t kInterpolatorCount = 16;
constexpr uint32_t kColorOutputCount = 4;
constexpr uint32_t kLastVertexFetch = 95;  // stream 0; the library points fetches at their stream when drawing
constexpr uint32_t kFetchesPerConstant = 3;
constexpr uint32_t kSemanticIndexBound = 16;
constexpr uint32_t kTextureFetchConstants = 32;
constexpr uint32_t kVertexIndexRegister = 0;

// Vertex declaration usages, as the game's declarations name them.
constexpr uint8_t kUsagePosition = 0, kUsageNormal = 3, kUsageTexcoord = 5, kUsageTangent = 6, kUsageBinormal = 7,
                  kUsageColor = 10, kUsageBlendWeight = 1, kUsageBlendIndices = 2;

struct SpirvInstruction {
  spv::Op op;
  const uint32_t* operands;
  uint32_t count;  // operand words
  uint32_t operator[](uint32_t i) const { return i < count ? operands[i] : 0; }
};

struct Type {
  spv::Op op = spv::OpNop;
  uint32_t components = 0;  // float scalars 1, vectors 2-4
  uint32_t element = 0;     // pointers: the pointee; vectors and arrays: the element type
  uint32_t storage = 0;     // pointers
  uint32_t image_dim = 0;   // images
  std::vector<uint32_t> members;
  uint32_t length = 0;      // arrays
};

// An array among the constants: one register per element from first_register.
struct ConstantArray {
  uint32_t first_register = 0;
  uint32_t length = 0;
  uint32_t components = 0;  // of an element
};

// An element of an array of constants at an index only known when drawing: the array's first
// register relative to aL (the innermost loop's counter), or to a0 set from a float's whole part.
struct RelativeElement {
  ConstantArray array;
  std::optional<uint32_t> address;  // the int made of a float, whose register a0 takes; none: aL
  std::optional<uint32_t> component;
};

// An element of an array of temporaries: its register (the array's first, when relative to aL),
// or one component of it.
struct LocalElement {
  uint32_t first_register = 0;
  uint32_t components = 0;
  bool relative = false;
  std::optional<uint32_t> component;
};

// Where a value is: a register and which of its components makes component i of the value.
struct Location {
  bool temp = true;
  uint32_t index = 0;
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
  uint32_t components = 1;
  std::string Swizzle() const {
    std::string s;
    for (uint32_t i = 0; i < 4; ++i) s += "xyzw"[swizzle[std::min(i, components - 1)]];
    return s;
  }
  gt::AluSource Source(std::string& storage) const {
    storage = Swizzle();
    return {temp, index, storage};
  }
};

// One component of a value being gathered: component c of a located value, or none where the
// module leaves it undefined (OpUndef), which then reads whatever costs nothing.
using GatherPart = std::optional<std::pair<Location, uint32_t>>;

// Ids of the columns of null and undefined matrices, by their rows (past the ids of any module the
// optimiser gives: its bound stays below 2^22).
constexpr uint32_t kNullColumns = 0x40000000, kUndefinedColumns = 0x40000010;

// A shuffle's component that the module leaves undefined.
constexpr uint32_t kUndefinedShuffleComponent = 0xFFFFFFFF;

// A matrix, in SPIR-V's terms: one register per row when row_major, else one per column; among the
// constants registers from first_register, or else the values that hold them.
struct Matrix {
  uint32_t first_register = 0;
  uint32_t rows = 0, columns = 0;
  bool row_major = false;
  // An element of an array of matrices at a float made an int: the int whose whole part, times
  // the registers of an element, a0 takes.
  std::optional<uint32_t> address{};
  // A matrix of values (built, set in part, a constant composite): the ids of its registers' values.
  std::vector<uint32_t> values{};
  uint32_t Registers() const { return row_major ? rows : columns; }
};

// An array of matrices among the constants: its first element, and how many.
struct MatrixArray {
  Matrix first;
  uint32_t length = 0;
};

struct Interface {
  uint32_t storage = 0;
  std::optional<uint32_t> builtin;
  std::string semantic;
  uint32_t components = 0;
};

// Where a conditional exec or jump goes ahead: the predicate, or a bool constant, equal to value.
struct CfCondition {
  std::optional<uint32_t> bool_constant;
  bool value = true;
  CfCondition Negated() const { return {bool_constant, !value}; }
};

// A control-flow instruction to be: an exec of slots [first_slot, end_slot), or a jump to a block;
// either under a condition when one is given.
struct CfItem {
  size_t first_slot = 0, end_slot = 0;
  std::optional<uint32_t> target;
  std::optional<CfCondition> condition;
  // A loop's start (its target the block after the loop) or end (its target the item after the
  // start; under a condition, it also leaves the loop where the predicate holds it).
  enum class Loop { kNone, kStart, kEnd } loop = Loop::kNone;
  uint32_t loop_constant = 0;
  std::optional<size_t> item_target;  // a jump to an item of cf_ rather than to a block: a break's
};

// A loop of a count from an int constant: the header's block and the loop's range in the body.
struct LoopRange {
  uint32_t merge = 0, continue_target = 0;
  size_t first = 0, last = 0;  // of the body's instructions
  bool breaks = false;  // a block of the body branches to the merge
};

// A loop being selected: its header, its start among the control-flow items, its counter and the
// counter's step.
struct ActiveLoop {
  LoopRange range;
  uint32_t header = 0;
  size_t start_item = 0;
  std::optional<uint32_t> counter;
  uint32_t counter_step = 0;
  std::vector<size_t> breaks;  // jumps of cf_ to the loop's end
  // Counted down from an int constant's x to 0 (the counter read by nothing): that constant.
  std::optional<uint32_t> down_from;
  int64_t start = 0;  // the counter's literal start
};

// Each stage has its half of the GPU's bool and loop constants, as the library's setters place
// them: a pixel program's register N is constant N past the vertex stage's.
constexpr uint32_t kBoolConstantsPerStage = 128;
constexpr uint32_t kLoopConstantsPerStage = 16;

// Jumps there go past the last block.
constexpr uint32_t kProgramEnd = 0;

// A semantic name split into its word and index ("TEXCOORD3" -> TEXCOORD, 3), upper case.
std::pair<std::string, uint32_t> SplitSemantic(std::string semantic);

class BackEnd {
 public:
  BackEnd(const std::vector<uint32_t>& spirv, uint32_t type, const std::vector<HlslRegisterBinding>& bindings)
      : spirv_(spirv), type_(type), register_bindings_(bindings) {}

  ShaderCompileResult Run();

 private:
  // The run, its errors and the code emitted (microcode_back_end.cpp).
  bool Refuse(uint32_t number, std::string text);
  // A refusal of an instruction the back end has no case for, named as HLSL writes it.
  bool Unsupported(spv::Op op, std::string_view where);
  ShaderCompileResult Failed();
  ShaderCompileResult Finish();

  // Reading the module; where the constants go (back_end_module.cpp).
  bool Parse();
  bool Declaration(const SpirvInstruction& in, bool& in_function);
  bool IsFloat(const Type& t);
  bool MatrixOfValues(uint32_t type, uint32_t id, std::vector<uint32_t> columns);
  bool Variable(const SpirvInstruction& in);
  bool ConstantBlock(uint32_t id, uint32_t block_type);
  bool BlockMember(uint32_t block_type, uint32_t m);
  // A declaration the module holds and the back end does not take yet: refused where the body
  // first reads it, so that the refusal names the construct's place rather than the entry's.
  bool RefuseAtUse(uint32_t id, std::string text);
  bool RefusedAtUse(const SpirvInstruction& in);
  uint32_t StageOffset(const std::string& name, uint32_t offset) const;
  bool BoolOrIntConstant(const std::string& name, uint32_t m);
  bool ArrayConstant(uint32_t block_type, uint32_t m, uint32_t array_type, uint32_t offset);
  bool MatrixArrayConstant(uint32_t block_type, uint32_t m, uint32_t array_type, uint32_t offset);
  bool MatrixConstant(uint32_t block_type, uint32_t m, const Type& member, uint32_t offset);

  // Values and registers (back_end_registers.cpp).
  std::optional<uint32_t> AllocateRegister();
  std::optional<Location> Define(uint32_t id, uint32_t components);
  void Bind(uint32_t id, const Location& l);
  void Release(uint32_t id);
  std::optional<Location> Value(uint32_t id);
  std::optional<Location> BoolConstantValue(uint32_t id, const CfCondition& condition);
  std::optional<Location> LiteralRegister(const std::vector<float>& values);
  void Emit(gt::Slot slot) { slots_.push_back(std::move(slot)); }
  std::optional<Location> Scratch(uint32_t components);
  static Location Broadcast(const Location& l, uint32_t n);
  std::optional<Location> InTemporary(const Location& value);
  bool WithinConstantReads(const Location& a, const Location& b, std::optional<Location>& c);
  uint32_t ScratchId() { return 0x80000000u + scratch_ids_++; }
  std::optional<Location> Negated(const Location& a);

  // Selection of the body (back_end_selection.cpp).
  bool Select();
  bool Instruction(const SpirvInstruction& in);

  // ALU operations (back_end_alu.cpp).
  bool Binary(AluVectorOpcode op, uint32_t id, uint32_t n, const Location& a, const Location& b);
  bool Unary(AluVectorOpcode op, uint32_t id, uint32_t n, const Location& a);
  bool PerComponent(AluScalarOpcode op, uint32_t id, uint32_t n, const Location& a);
  bool Dot(uint32_t id, const Location& a, const Location& b);
  bool BoolConstantCondition(const SpirvInstruction& in);
  bool Compare(const SpirvInstruction& in, uint32_t n);
  bool Compared(spv::Op op, uint32_t id, uint32_t n, const Location& a, const Location& b);
  bool Select(const SpirvInstruction& in, uint32_t n);
  bool Derivative(const SpirvInstruction& in, uint32_t n);
  bool Remainder(const SpirvInstruction& in, uint32_t n);
  bool AnyOrAll(const SpirvInstruction& in);

  // Extended instructions (back_end_intrinsics.cpp).
  bool Extended(const SpirvInstruction& in, uint32_t n);
  std::optional<Location> Temp(AluVectorOpcode op, uint32_t n, std::vector<Location> sources);
  std::optional<Location> ScalarTemp(AluScalarOpcode op, uint32_t n, const Location& a);
  std::optional<Location> Literal(float value, uint32_t n);
  std::optional<Location> AbsoluteValue(const Location& a, uint32_t n);
  std::optional<Location> WithSignOf(const Location& sign, const Location& value, uint32_t n);
  std::optional<Location> Choose(const Location& condition, const Location& if_zero, const Location& otherwise, uint32_t n);
  std::optional<Location> LessFrom(float angle, const Location& value, uint32_t n);
  std::optional<Location> AtanOfUnit(const Location& z, uint32_t n);
  std::optional<Location> Atan2(const Location& y, const Location& x, uint32_t n);
  std::optional<Location> CoSine(const Location& x, uint32_t n);
  std::optional<Location> BuiltIntrinsic(uint32_t instruction, uint32_t n, const Location& x);
  std::optional<Location> FaceForward(const Location& normal, const Location& incident, const Location& reference, uint32_t n);
  std::optional<Location> Refract(const Location& incident, const Location& normal, const Location& eta, uint32_t n);

  // Blocks and branches (back_end_control_flow.cpp).
  bool BeginBlock(uint32_t label);
  bool SetPredicate(bool value);
  uint32_t NextBlock() const { return block_index_ + 1 < block_order_.size() ? block_order_[block_index_ + 1] : 0; }
  bool SelectionMerge(uint32_t merge);
  void CloseExecRun();
  bool Jump(uint32_t label, std::optional<CfCondition> condition = std::nullopt);
  bool Branch(uint32_t target);
  bool PredicatedArm(uint32_t arm, uint32_t next) const;
  bool BranchConditional(const SpirvInstruction& in);
  // This block's values of the merges in the target into their registers.
  bool WriteMergedValues(uint32_t target) { return WriteMergedValues(target, block_); }
  bool WriteMergedValues(uint32_t target, uint32_t from);
  std::optional<Location> MergedRegister(uint32_t phi, uint32_t n);
  bool WriteMergedMatrix(uint32_t merged_id, uint32_t value);
  bool ReadsMergedRegister(const std::vector<size_t>& phis, uint32_t merged, uint32_t value);
  bool MatrixReadsMergedRegister(const std::vector<size_t>& phis, uint32_t merged, uint32_t value);
  bool IsMergedRegister(const std::vector<size_t>& phis, uint32_t index, uint32_t merged, std::optional<uint32_t> slot);
  bool Phi(const SpirvInstruction& in);
  bool Kill();

  // Loops over int constants (back_end_loops.cpp).
  ActiveLoop* InnermostLoop() { return active_loops_.empty() ? nullptr : &active_loops_.back(); }
  bool CounterPhi(const SpirvInstruction& in);
  ActiveLoop* CounterLoop(uint32_t id);
  bool CounterStep(const SpirvInstruction& in);
  std::pair<uint32_t, int64_t> IndexBase(uint32_t id) const;
  std::optional<uint32_t> MovedRegister(uint32_t first, int64_t offset, uint32_t bound);
  bool CounterValue(const SpirvInstruction& in);
  bool ComparesSteppedCounter(const SpirvInstruction& in);
  bool LoopCondition(const SpirvInstruction& in);
  bool LiteralCount(const SpirvInstruction& in, spv::Op op, int32_t limit);
  std::optional<uint32_t> LiteralLoopConstant(uint32_t count, uint32_t start);
  bool LoopBranch(const SpirvInstruction& in);
  bool LoopEnd(uint32_t header);
  bool Break(ActiveLoop& loop);
  bool ConditionalBreak(const SpirvInstruction& in, ActiveLoop& loop);
  bool WriteCounter(uint32_t counter, uint32_t incoming);

  // Access chains and loads (back_end_access.cpp).
  bool ArrayAccess(const SpirvInstruction& in, const ConstantArray& array);
  bool RelativeAccess(const SpirvInstruction& in, const ConstantArray& array);
  bool AddressIndex(const SpirvInstruction& in);
  bool IntegerArithmetic(const SpirvInstruction& in, uint32_t n);
  bool IntegerQuotient(const SpirvInstruction& in, uint32_t n);
  bool IntCompare(const SpirvInstruction& in) const;
  bool IntegerCompare(const SpirvInstruction& in, uint32_t n);
  bool IntResult(const SpirvInstruction& in) const;
  bool KeepsIntValues(const SpirvInstruction& in);
  void IntValue(const SpirvInstruction& in);
  std::optional<Location> IntegerOperand(uint32_t id, uint32_t n);
  bool RelativeLoad(uint32_t id, const RelativeElement& element);
  bool MatrixArrayAccess(const SpirvInstruction& in, const MatrixArray& array);
  bool LoadRelativeMatrix(uint32_t id, Matrix matrix);
  bool MatrixColumnAccess(uint32_t pointer, const Matrix& matrix, uint32_t index_id);
  bool LoadMatrixColumn(const SpirvInstruction& in, const Matrix& matrix, uint32_t column);
  bool SetMatrixAddress(const Matrix& matrix);
  bool PlaceLocalArrays();
  bool LocalAccess(const SpirvInstruction& in, const ConstantArray& array);
  bool LocalLoad(uint32_t id, const LocalElement& element);
  bool LocalStore(const SpirvInstruction& in);
  bool AccessChain(const SpirvInstruction& in);
  bool MatrixAccess(const SpirvInstruction& in, const Matrix& matrix, bool column);
  bool Load(const SpirvInstruction& in);

  // Composites and matrix products (back_end_composites.cpp).
  bool Shuffle(const SpirvInstruction& in);
  bool Construct(const SpirvInstruction& in);
  std::optional<std::vector<GatherPart>> Parts(uint32_t id);
  bool Gather(uint32_t id, const std::vector<GatherPart>& parts);
  std::optional<Location> MatrixRegister(const Matrix& matrix, uint32_t r, uint32_t n);
  std::optional<Location> MatrixComponent(const Matrix& matrix, uint32_t r, uint32_t c);
  bool MatrixProduct(const SpirvInstruction& in, uint32_t n);
  bool MatrixTimesMatrix(const SpirvInstruction& in);
  std::optional<Location> MatrixColumn(const Matrix& m, uint32_t j, uint32_t owner);
  bool MatrixVectorProduct(uint32_t id, const Matrix& m, const Location& v, bool vector_first, uint32_t n);
  bool Determinant(const SpirvInstruction& in);
  bool DifferenceOfProducts(uint32_t id, const Location& a, const Location& b, const std::array<uint8_t, 4>& p,
                            const std::array<uint8_t, 4>& q, uint32_t n);
  bool MatrixExtract(const SpirvInstruction& in, const Matrix& matrix);
  bool MatrixOfColumns(const SpirvInstruction& in);
  std::optional<Matrix> FirstColumns(const SpirvInstruction& in);
  std::optional<Matrix> Materialised(const Matrix& m, uint32_t owner);
  bool MatrixTimesScalar(const SpirvInstruction& in);
  bool MatrixInsert(const SpirvInstruction& in, const Matrix& of);
  bool Transpose(const SpirvInstruction& in);

  // Fetches (back_end_fetches.cpp).
  // What a fetch's image operands ask: a level of detail or a bias (in the fetch's register, or a
  // bias of the instruction's own when it is a literal of sixteenths in its range) and texel
  // offsets (in halves of a texel in the instruction).
  struct FetchOptions {
    std::optional<Location> lod_register;
    std::optional<Location> gradient_h, gradient_v;  // in temporaries
    bool explicit_lod = false;
    int32_t lod_bias = 0;  // sixteenths
    std::array<int32_t, 3> offsets{};
  };
  bool ReadFetchOptions(const SpirvInstruction& in, FetchOptions& options);
  std::optional<Location> Projected(const Location& coordinates, uint32_t n);
  bool TextureSample(const SpirvInstruction& in, uint32_t n);
  std::optional<Location> CubeFaceCoordinates(const Location& direction);
  std::optional<uint8_t> DeclarationUsage(const std::string& word);
  bool VertexInput(uint32_t id, const Interface& io);

  // The pixel inputs and the exports (back_end_interface.cpp).
  std::optional<uint32_t> Interpolator(const std::string& semantic);
  // The pixel's position (VPOS) and face (VFACE, or SV_IsFrontFace's bool) come from the register
  // the GPU writes them to: x the column with the sign set on back faces, y the row.
  enum class Parameter { kNone, kPosition, kCentre, kFace, kFrontFacing };
  static Parameter PixelParameterOf(const Interface& io);
  static bool PixelParameter(const Interface& io) { return PixelParameterOf(io) != Parameter::kNone; }
  bool ParameterInput(uint32_t id, const Interface& io);
  bool ReadsOnlyTwoComponents(uint32_t id) const;
  bool PixelInput(uint32_t id, const Interface& io);
  bool Store(const SpirvInstruction& in);

  // What the module declares, and what selecting its body has made so far.
  const std::vector<uint32_t>& spirv_;
  uint32_t type_;
  std::optional<ShaderCompileError> error_;
  std::string diagnostic_;
  // Places in the text (line, column; column 0: the line's) from the module's OpLine: the one
  // being read or selected, the entry function's where no other is known, and each of body_'s.
  std::pair<uint32_t, uint32_t> position_{0, 0}, entry_position_{0, 0};
  std::vector<std::pair<uint32_t, uint32_t>> body_positions_;
  std::unordered_map<uint32_t, Type> types_;
  std::map<std::pair<uint32_t, uint32_t>, std::string> member_names_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> offsets_;
  std::unordered_map<uint32_t, uint32_t> builtins_, bindings_, integers_;
  std::unordered_map<uint32_t, std::string> semantics_, names_;
  std::unordered_map<uint32_t, std::vector<float>> literals_;
  std::unordered_map<uint32_t, std::vector<int32_t>> int_vectors_;
  std::unordered_map<uint32_t, Interface> interface_;
  std::map<uint32_t, uint32_t> samplers_;  // variable -> sampler register
  std::unordered_map<uint32_t, uint32_t> sampler_values_;
  std::set<uint32_t> sampler_states_;
  std::set<uint32_t> volume_fetch_constants_;  // of 3D textures
  std::set<uint32_t> cube_fetch_constants_;    // of cube textures
  std::map<uint32_t, uint32_t> uniform_members_;  // member -> byte offset
  std::set<std::pair<uint32_t, uint32_t>> row_major_members_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> matrix_strides_;
  std::map<uint32_t, Matrix> matrix_members_;
  std::map<uint32_t, MatrixArray> matrix_arrays_;
  std::map<uint32_t, ConstantArray> array_members_;
  std::unordered_map<uint32_t, uint32_t> array_strides_;
  std::unordered_map<uint32_t, Matrix> matrix_pointers_, matrices_;
  std::unordered_map<uint32_t, std::pair<Matrix, uint32_t>> matrix_column_pointers_;  // a matrix and its column
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> matrix_columns_;  // a column's matrix and index
  uint32_t uniform_block_ = 0;
  std::unordered_map<uint32_t, std::string> refused_ids_;          // -> the refusal's text
  std::map<uint32_t, ShaderCompileError> refused_members_;         // of the constants' block
  std::set<uint32_t> used_constant_registers_;
  std::vector<ShaderConstantTableEntry> table_;
  std::vector<gt::CompiledShaderConstant> literal_constants_;
  std::unordered_map<uint32_t, Location> constant_pointers_;
  std::unordered_map<uint32_t, RelativeElement> relative_pointers_;
  std::map<uint32_t, ConstantArray> local_arrays_;  // arrays of temporaries: their registers
  std::unordered_map<uint32_t, LocalElement> local_pointers_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> array_composites_;  // -> the elements' ids
  std::set<uint32_t> address_indexes_;  // ints made of floats: their whole parts in registers
  std::set<uint32_t> int_values_;       // ints of any size the GPU holds as floats: whole numbers in registers
  std::unordered_map<uint32_t, std::pair<uint32_t, int64_t>> index_offsets_;  // -> the index it moves, and by
  uint32_t functions_ = 0;
  // Blocks in order, the one being selected, and the merges of values at the start of each.
  std::vector<uint32_t> block_order_;
  std::unordered_map<uint32_t, size_t> block_indices_;
  size_t block_index_ = size_t(-1);
  uint32_t block_ = 0;
  bool selection_header_ = false;
  std::unordered_map<uint32_t, std::vector<size_t>> phis_;  // block -> its OpPhi in body_
  // Merged values that share a register: one whose block only goes on to the other's merge, which
  // takes it from there (and no loop's).
  std::vector<std::pair<uint32_t, uint32_t>> merge_shares_;
  std::unordered_map<uint32_t, uint32_t> undefined_;  // -> its components (0: not a number)
  uint32_t selection_merge_ = 0;
  std::unordered_map<uint32_t, uint32_t> branches_;  // block -> the block its unconditional branch goes to
  std::set<std::pair<uint32_t, uint32_t>> conditional_targets_;  // blocks and where their conditional branches go
  std::unordered_map<uint32_t, CfCondition> predicated_arms_;  // block -> the condition it runs under
  std::optional<CfCondition> run_condition_;
  // Bool constants: members -> registers, pointers and loads -> registers, and the conditions made
  // of them; int constants: members -> registers.
  const std::vector<HlslRegisterBinding>& register_bindings_;
  std::map<uint32_t, uint32_t> bool_members_, int_members_;
  std::unordered_map<uint32_t, uint32_t> bool_pointers_, bool_loads_;
  std::unordered_map<uint32_t, CfCondition> bool_conditions_;
  std::unordered_map<uint32_t, uint32_t> int_pointers_, int_loads_, loop_conditions_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> literal_loop_constants_;  // count and start -> the stage's int register
  // Loops: by header; the one being selected, its start among cf_, its counter and the counter's step.
  std::unordered_map<uint32_t, LoopRange> loops_;
  std::vector<ActiveLoop> active_loops_;  // the innermost last
  bool loop_header_ = false;
  std::set<uint32_t> counters_read_;  // int values the module converts to floats
  std::vector<CfItem> cf_;
  size_t exec_run_start_ = 0;
  std::unordered_map<uint32_t, size_t> block_cf_;  // block -> its first item of cf_
  std::vector<SpirvInstruction> body_;
  std::unordered_map<uint32_t, size_t> last_use_;
  std::unordered_map<uint32_t, Location> values_;
  std::set<uint32_t> released_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> owned_;  // -> values given back with it
  std::array<uint32_t, kGpuShaderMaxRegisters> register_users_{};
  uint32_t first_temp_ = 0;
  std::optional<uint32_t> parameter_register_;  // pixel programs reading their position or face
  uint32_t register_count_ = 0;
  uint32_t scratch_ids_ = 0;
  std::vector<uint32_t> pending_release_;
  std::vector<gt::Slot> slots_;
  std::vector<gt::CompiledShaderInput> inputs_;  // fetch_word holds the slot until the end
};

}  // namespace back_end
}  // namespace orvix::console
