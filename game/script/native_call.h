// Native calls: the native-call node's fields, the 7-bit argument-signature code and the call of a
// native routine by that code. A code with n argument words (0 to 6) is 128 - 2^(n+1) + mask, the
// mask's most significant bit belonging to the first argument; a set bit is a float argument.
//
// Register placement of a call: integer argument k goes into r(3 + k), floats in their order into
// f1, f2 and so on (widened to double), and r3 always receives the first argument word. Every
// other argument register (r3 to r10, f1 to f13: a float position's own general register, those
// past the arity) is cleared, so that what a native reads never depends on the call before. A
// native whose integers follow a float reads them by position (TARN_GUEST_FUNCTION_POSITIONAL);
// one whose floats all come after its integers reads the same registers in either form.
#pragma once

#include <cstdint>

#include "game/script/script_vm.h"

namespace tarn::script {

inline constexpr uint32_t kMaxNativeArgs = 6;
inline constexpr uint32_t kNativeCodeCount = 127;  // valid codes 0 to 126
inline constexpr uint32_t kNoArgumentCode = 126;
inline constexpr uint32_t kBlock12Bytes = 12;
inline constexpr uint32_t kBlock64Bytes = 64;

enum class NativeResultKind : uint8_t {
  kBlock64 = 0,  // a 64-byte block through a hidden result address
  kInt = 1,
  kBool = 2,  // bit 0 of the result
  kByte = 3,  // low 8 bits
  kHalf = 4,  // low 16 bits
  kWord = 5,
  kFloat = 6,  // single precision, from f1
  kBlock12 = 7,
};

constexpr bool IsBlockResult(NativeResultKind kind) {
  return kind == NativeResultKind::kBlock64 || kind == NativeResultKind::kBlock12;
}

// The arity of each pair of codes (code / 2): both codes of a pair have the same arity.
inline constexpr uint8_t kNativeArityByPair[64] = {
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,  // 0 to 63
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,                                                  // 64 to 95
    4, 4, 4, 4, 4, 4, 4, 4,                                                                          // 96 to 111
    3, 3, 3, 3,                                                                                      // 112 to 119
    2, 2,                                                                                            // 120 to 123
    1,                                                                                               // 124, 125
    0,                                                                                               // 126, 127
};

// Codes past 127 have no arguments (and no call).
constexpr uint32_t NativeArity(uint32_t code) { return code < 128 ? kNativeArityByPair[code / 2] : 0; }

// NativeSignatureCode.
struct NativeSignature {
  uint32_t code = 0;

  constexpr uint32_t arity() const { return NativeArity(code); }
  // The float mask: bit (arity - 1 - k) belongs to argument k.
  constexpr uint32_t float_mask() const { return code - (128 - (2u << arity())); }
  constexpr bool is_float(uint32_t k) const { return (float_mask() >> (arity() - 1 - k)) & 1; }
  constexpr bool valid() const { return code < kNativeCodeCount; }
  // The code of the same arguments behind a leading integer, the hidden result address; past 126
  // (unsigned) when there is no such code.
  constexpr NativeSignature with_result_address() const { return {code - (2u << arity())}; }
};

// The operand and flags of a native-call node, decoded.
struct NativeCallFields {
  static constexpr uint32_t kNativeRefMask = 0x1FFF;
  static constexpr uint32_t kCodeHighShift = 13;  // operand bits 15 to 13: code bits 6 to 4
  static constexpr uint32_t kCodeLowMask = 0x0F;  // flags bits 3 to 0: code bits 3 to 0
  static constexpr uint32_t kResultKindShift = 4;
  static constexpr uint32_t kResultKindMask = 7;
  static constexpr uint8_t kPushResult = 0x80;

  uint16_t operand = 0;
  uint8_t flags = 0;

  uint32_t native_ref() const { return operand & kNativeRefMask; }
  NativeSignature signature() const { return {(uint32_t(operand) >> kCodeHighShift) * 16 + (flags & kCodeLowMask)}; }
  NativeResultKind result_kind() const { return NativeResultKind((flags >> kResultKindShift) & kResultKindMask); }
  bool push_result() const { return (flags & kPushResult) != 0; }

  static NativeCallFields Make(uint32_t native_ref, uint32_t code, NativeResultKind kind, bool push) {
    return {uint16_t(((code >> 4) << kCodeHighShift) | (native_ref & kNativeRefMask)),
            uint8_t((push ? kPushResult : 0) | (uint32_t(kind) << kResultKindShift) | (code & kCodeLowMask))};
  }
};

// Calls the routine at guest address routine with the argument words args (as many as the code's
// arity, first argument first) placed by code, through the indirect-call path of the calling guest
// thread. The result is r3's low word, or for float_result f1 narrowed to single precision and
// returned as its bit pattern. A code past 126 calls nothing and gives 0.
uint32_t NativeCallBySignature(uint32_t code, const uint32_t* args, uint32_t routine, bool float_result);

// Native-call nodes refused so far, in this process, because their id lies past the table or holds
// no routine (the first refusal is logged).
uint32_t RefusedNativeCallCount();
// The native-call nodes whose routine was called, since the process started (the frame summary
// shows them); any thread.
uint64_t NativeCallsMade();

}  // namespace tarn::script
