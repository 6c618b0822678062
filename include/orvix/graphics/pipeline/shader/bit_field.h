// A named field of a hardware word: a union holds the raw word and one BitField per field, so that
// code reads `instr.w0.vector_dest` instead of shifting and masking in the middle of an algorithm.
#pragma once

#include <cstdint>
#include <type_traits>

namespace orvix::graphics {

template <unsigned kStart, unsigned kSize, typename T = uint32_t, typename Storage = uint32_t>
class BitField {
  static_assert(std::is_unsigned_v<Storage>);
  static_assert(kSize > 0 && kStart + kSize <= sizeof(Storage) * 8, "field outside its word");

 public:
  using value_type = T;
  static constexpr unsigned kStartBit = kStart;
  static constexpr unsigned kBitCount = kSize;
  static constexpr Storage kValueMask =
      kSize == sizeof(Storage) * 8 ? ~Storage(0) : Storage((Storage(1) << kSize) - 1);
  static constexpr Storage kMask = Storage(kValueMask << kStart);

  constexpr T value() const {
    Storage bits = Storage(storage_ >> kStart) & kValueMask;
    if constexpr (std::is_same_v<T, bool>) {
      return bits != 0;
    } else if constexpr (std::is_enum_v<T>) {
      return static_cast<T>(bits);
    } else if constexpr (std::is_signed_v<T>) {
      // Sign-extend from the field's top bit.
      using Signed = std::make_signed_t<Storage>;
      constexpr unsigned kShift = sizeof(Storage) * 8 - kSize;
      return static_cast<T>(static_cast<Signed>(Storage(bits << kShift)) >> kShift);
    } else {
      return static_cast<T>(bits);
    }
  }
  constexpr operator T() const { return value(); }  // NOLINT: reads like the field
  // The raw bits of an enum field: uint32_t(register.enum_field).
  explicit constexpr operator Storage() const
    requires std::is_enum_v<T>
  {
    return Storage(storage_ >> kStart) & kValueMask;
  }

  // Writes only this field's bits. Copying a whole BitField (the defaulted copy, kept so that the
  // words stay trivially copyable) copies the whole word: assign values, not fields.
  constexpr BitField& operator=(T v) {
    Storage bits;
    if constexpr (std::is_enum_v<T>) {
      bits = static_cast<Storage>(static_cast<std::underlying_type_t<T>>(v));
    } else {
      bits = static_cast<Storage>(v);
    }
    storage_ = Storage((storage_ & ~kMask) | (Storage(bits << kStart) & kMask));
    return *this;
  }
  BitField& operator=(const BitField&) = default;

 private:
  Storage storage_;
};

}  // namespace orvix::graphics
