// The emulated GPU's registers: one flat array of 32-bit words indexed by register number, written
// by guest threads through the register window and by the command thread at once, so every word is
// read and written atomically (relaxed: the words are independent).
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::graphics {

struct RegisterInfo {
  enum class Type : uint32_t {
    kDword = 0,
    kFloat = 1,
  };
  Type type;
  const char* name;  // upper case, as the hardware names it
};

class RegisterFile {
 public:
  static constexpr uint32_t kRegisterCount = 0x5003;

  RegisterFile();

  // The named register's record, or null for an unnamed index or one of kRegisterCount and above.
  static const RegisterInfo* GetRegisterInfo(uint32_t index);

  // index < kRegisterCount.
  uint32_t Read(uint32_t index) const { return Word(index).load(std::memory_order_relaxed); }
  float ReadFloat(uint32_t index) const { return std::bit_cast<float>(Read(index)); }
  void Write(uint32_t index, uint32_t value) { Word(index).store(value, std::memory_order_relaxed); }
  // count big-endian words (of any alignment) into the registers from first_index on, in order;
  // first_index + count <= kRegisterCount.
  // Four words a step: a packet's block is a few registers, and the step's loop costs as much as
  // a word's swap and store.
  [[gnu::always_inline]] void WriteBigEndian(uint32_t first_index, const uint32_t* big_endian_values, uint32_t count) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      const uint32_t* from = big_endian_values + i;
      const uint32_t a = load_be<uint32_t>(from), b = load_be<uint32_t>(from + 1);
      const uint32_t c = load_be<uint32_t>(from + 2), d = load_be<uint32_t>(from + 3);
      Write(first_index + i, a);
      Write(first_index + i + 1, b);
      Write(first_index + i + 2, c);
      Write(first_index + i + 3, d);
    }
    for (; i < count; ++i) Write(first_index + i, load_be<uint32_t>(big_endian_values + i));
  }

  // A register word with named fields (a union with kRegisterIndex).
  template <typename Register>
  Register Get() const {
    Register r;
    r.value = Read(Register::kRegisterIndex);
    return r;
  }

 private:
  std::atomic_ref<uint32_t> Word(uint32_t index) const {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(values_[index]));
  }

  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t values_[kRegisterCount];
};

}  // namespace orvix::graphics
