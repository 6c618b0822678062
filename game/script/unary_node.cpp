// The one-operand operator node (not, negation, square, increment and decrement of a variable,
// vector component) and the conversion node (integer to float, vector and matrix values to
// temporary copies in two rings).
#include <bit>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/script/expression_nodes.h"
#include "game/script/script_arithmetic.h"

namespace tarn::script {
namespace {

using core::GuestRef;
using Type = ScriptValueType;

enum class UnaryOperator : uint8_t {
  kBitwiseNot = 1,
  kLogicalNot = 2,
  kNegate = 3,
  kSquare = 4,
  kComponent = 5,  // the operand selects x, y or z
  kPostIncrement = 6,
  kPostDecrement = 7,
  kPreIncrement = 8,
  kPreDecrement = 9,
};
constexpr uint8_t kDiscardResult = 0x01;  // byte 0 of an increment or decrement

constexpr uint32_t kVectorRingRecords = 8;
constexpr uint32_t kMatrixRingRecords = 4;

// The temporaries of conversions: a converted value stays valid until its ring comes back to it.
struct ConvertRings {
  orvix::be<uint32_t> vectors[kVectorRingRecords][kVectorWords];
  orvix::be<uint32_t> vector_index;
  orvix::be<uint32_t> matrices[kMatrixRingRecords][kMatrixWords];
  orvix::be<uint32_t> matrix_index;
};
static_assert(offsetof(ConvertRings, vector_index) == 96);
static_assert(offsetof(ConvertRings, matrices) == 100);
static_assert(sizeof(ConvertRings) == 360);

bridge::PlacedGuestGlobal<ConvertRings> g_convert_rings{"script.convert_rings"};

// The variable's value by its type: a bit variable is the top bit of its byte. Types past the
// integer ones are taken as a whole 32-bit word, and bit and byte variables are written as their
// whole byte.
Type CountedType(Type type) {
  if (type == Type::kBit) return Type::kUInt8;
  return IsIntegerType(type) ? type : Type::kInt32;
}
int32_t LoadCounted(Type type, const uint8_t* variable) {
  if (type == Type::kBit) return *variable >> 7;
  return LoadInteger(CountedType(type), variable);
}

void IncrementOrDecrement(uint32_t vm, UnaryOperator op, Type type, bool discard) {
  const uint32_t a = VmPop(vm);
  uint8_t* const variable = IntegerVariable(vm, CountedType(type), a);
  const int32_t old_value = LoadCounted(type, variable);
  const bool increment = op == UnaryOperator::kPostIncrement || op == UnaryOperator::kPreIncrement;
  StoreInteger(CountedType(type), variable, int32_t(uint32_t(old_value) + (increment ? 1u : ~0u)));
  vm_internal::AfterStore(vm, a, 4);
  // The new value as the variable holds it: wrapped to its width.
  const int32_t new_value = type == Type::kBit ? *variable : LoadCounted(type, variable);
  if (discard) return;
  const bool post = op == UnaryOperator::kPostIncrement || op == UnaryOperator::kPostDecrement;
  VmPush(vm, uint32_t(post ? old_value : new_value));
}

uint32_t ScalarResult(UnaryOperator op, Type type, uint32_t word) {
  if (type == Type::kFloat) {
    const float f = std::bit_cast<float>(word);
    if (op == UnaryOperator::kNegate) return std::bit_cast<uint32_t>(-f);
    if (op == UnaryOperator::kSquare) return std::bit_cast<uint32_t>(ScriptFloatMultiply(f, f));
    return word;
  }
  switch (op) {
    case UnaryOperator::kBitwiseNot:
      return ~word;
    case UnaryOperator::kLogicalNot:
      return word == 0;
    case UnaryOperator::kNegate:
      return 0u - word;
    case UnaryOperator::kSquare:
      return word * word;
    default:
      return word;
  }
}

// One ring of ConvertRings: where its records lie, their size and number, and its index.
struct Ring {
  uint32_t records_offset;
  uint32_t words;
  uint32_t count;
  orvix::be<uint32_t>& index;
};

// Copies the value on top of the stack into the ring's next record, moves the ring on past it and
// pushes the record's address.
void ConvertToTemporary(uint32_t vm, const Ring& ring) {
  uint32_t words[kMatrixWords];
  if (!VmPopWords(vm, words, ring.words)) return;
  const uint32_t i = ring.index % ring.count;
  ring.index = (i + 1) % ring.count;
  const uint32_t record = g_convert_rings.address() + ring.records_offset + i * 4 * ring.words;
  for (uint32_t k = 0; k < ring.words; ++k) GuestRef<orvix::be<uint32_t>>(record + 4 * k) = words[k];
  VmPush(vm, record);
}

}  // namespace

uint32_t VmOpUnary(uint32_t vm, uint32_t node) {
  const ScriptNode& header = GuestRef<ScriptNode>(node);
  const UnaryOperator op = UnaryOperator(header.flags);
  const Type type = Type(OperandByte1(header));
  const bool discard = (OperandByte0(header) & kDiscardResult) != 0;
  const uint16_t component = header.operand;
  const uint32_t next = VmDispatch(vm, node + kNodeHeaderBytes);
  switch (op) {
    case UnaryOperator::kComponent: {
      uint32_t v[kVectorWords];
      if (!VmPopWords(vm, v, kVectorWords)) break;
      // Past z there is no component of the vector: 0.
      VmPush(vm, component < kVectorWords ? v[component] : 0);
      break;
    }
    case UnaryOperator::kPostIncrement:
    case UnaryOperator::kPostDecrement:
    case UnaryOperator::kPreIncrement:
    case UnaryOperator::kPreDecrement:
      IncrementOrDecrement(vm, op, type, discard);
      break;
    default:
      VmPush(vm, ScalarResult(op, type, VmPop(vm)));
      break;
  }
  return next;
}
TARN_GUEST_FUNCTION(VmOpUnary);

uint32_t VmOpConvert(uint32_t vm, uint32_t node) {
  const ScriptNode& header = GuestRef<ScriptNode>(node);
  const Type to = Type(OperandByte0(header));
  const Type from = Type(OperandByte1(header));
  const uint32_t next = VmDispatch(vm, node + kNodeHeaderBytes);
  ConvertRings& rings = *g_convert_rings;
  if (from == Type::kInt32 && to == Type::kFloat) {
    VmPushFloat(vm, float(int32_t(VmPop(vm))));
  } else if (from == Type::kVector && to == Type::kVector) {
    ConvertToTemporary(vm, {offsetof(ConvertRings, vectors), kVectorWords, kVectorRingRecords, rings.vector_index});
  } else if (from == Type::kMatrix && to == Type::kMatrix) {
    ConvertToTemporary(vm, {offsetof(ConvertRings, matrices), kMatrixWords, kMatrixRingRecords, rings.matrix_index});
  }
  return next;
}
TARN_GUEST_FUNCTION(VmOpConvert);

}  // namespace tarn::script
