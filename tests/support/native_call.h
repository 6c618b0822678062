// The call of a native as the VM makes it: arguments placed by their signature code, through the
// VM's native-call path.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "game/script/native_call.h"

namespace tarn::test {

// One argument word of a native call: an integer, or a float that goes to the f registers.
struct NativeArg {
  uint32_t bits;
  bool is_float = false;
  NativeArg(uint32_t v) : bits(v) {}
  NativeArg(int32_t v) : bits(uint32_t(v)) {}
  NativeArg(float v) : bits(std::bit_cast<uint32_t>(v)), is_float(true) {}
};

// The call of a native as the VM makes it, its result word (a float's bit pattern with
// float_result).
inline uint32_t CallNative(uint32_t routine, const std::vector<NativeArg>& args, bool float_result = false) {
  uint32_t code = 128 - (2u << args.size());
  std::vector<uint32_t> words;
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k].is_float) code += 1u << (args.size() - 1 - k);
    words.push_back(args[k].bits);
  }
  return script::NativeCallBySignature(code, words.data(), routine, float_result);
}

}  // namespace tarn::test
