// Big-endian guest values as host types. Every field stores its bytes as the guest does and has
// alignment 1, so a struct of them lays out exactly like the guest record it mirrors.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvix {

namespace detail {
template <typename T, bool = std::is_enum_v<T>>
struct integer_of {
  using type = T;
};
template <typename T>
struct integer_of<T, true> {
  using type = std::underlying_type_t<T>;
};
}  // namespace detail

template <typename T>
constexpr T byte_swap(T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (sizeof(T) == 1) {
    return value;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    using U = std::make_unsigned_t<typename detail::integer_of<T>::type>;
    U u = static_cast<U>(value);
    if constexpr (sizeof(T) == 2) u = __builtin_bswap16(u);
    if constexpr (sizeof(T) == 4) u = __builtin_bswap32(u);
    if constexpr (sizeof(T) == 8) u = __builtin_bswap64(u);
    return static_cast<T>(u);
  } else if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
  } else {
    static_assert(sizeof(T) == 8, "byte_swap: unsupported width");
    return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
  }
}

// Loads and stores of big-endian values at any host address, alignment-free.
template <typename T>
inline T load_be(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return byte_swap(v);
}
template <typename T>
inline void store_be(void* p, T v) {
  v = byte_swap(v);
  std::memcpy(p, &v, sizeof(T));
}

// Words that one thread polls while another stores them (the GPU's write-backs, its waits on guest
// memory), in guest byte order: one whole access, ordered after what the writer stored before it,
// where the word is aligned as the hardware's are; an unaligned one can only be copied.
template <typename T>
inline T load_shared(const void* p) {
  static_assert(std::is_integral_v<T>);
  if (reinterpret_cast<uintptr_t>(p) % sizeof(T) != 0) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
  }
  return __atomic_load_n(static_cast<const T*>(p), __ATOMIC_ACQUIRE);
}
template <typename T>
inline void store_shared(void* p, T v) {
  static_assert(std::is_integral_v<T>);
  if (reinterpret_cast<uintptr_t>(p) % sizeof(T) != 0) {
    std::memcpy(p, &v, sizeof(T));
    return;
  }
  __atomic_store_n(static_cast<T*>(p), v, __ATOMIC_RELEASE);
}

template <typename T>
class be {
 public:
  using value_type = T;
  be() = default;
  be(T v) { store_be(raw_, v); }  // NOLINT: implicit by design, reads like the guest field
  operator T() const { return load_be<T>(raw_); }
  T get() const { return load_be<T>(raw_); }
  be& operator=(T v) {
    store_be(raw_, v);
    return *this;
  }
  be& operator+=(T v) { return *this = T(get() + v); }
  be& operator-=(T v) { return *this = T(get() - v); }
  be& operator|=(T v) { return *this = T(get() | v); }
  be& operator&=(T v) { return *this = T(get() & v); }
  be& operator^=(T v) { return *this = T(get() ^ v); }
  be& operator++() { return *this += T(1); }
  be& operator--() { return *this -= T(1); }
  // Raw guest-order bytes, for atomics and copies.
  const unsigned char* raw() const { return raw_; }
  unsigned char* raw() { return raw_; }

 private:
  unsigned char raw_[sizeof(T)];
};

// A guest field that one thread polls while another stores it (see load_shared).
template <typename T>
inline T load_shared_be(const be<T>& field) {
  return byte_swap(load_shared<T>(field.raw()));
}
template <typename T>
inline void store_shared_be(be<T>& field, T v) {
  store_shared<T>(field.raw(), byte_swap(v));
}
// A guest counter that several threads move: delta added in one step (wrapping as the word does).
// An unaligned field has no atomic form; it is added as a plain word.
template <typename T>
inline void add_shared_be(be<T>& field, T delta) {
  static_assert(std::is_integral_v<T>);
  unsigned char* p = field.raw();
  if (reinterpret_cast<uintptr_t>(p) % sizeof(T) != 0) {
    field = T(field.get() + delta);
    return;
  }
  T* word = reinterpret_cast<T*>(p);
  T old = __atomic_load_n(word, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(word, &old, byte_swap(T(byte_swap(old) + delta)), true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
}

static_assert(sizeof(be<uint32_t>) == 4 && alignof(be<uint32_t>) == 1);
static_assert(sizeof(be<double>) == 8 && alignof(be<double>) == 1);

// A 32-bit guest address typed by what it points at; 0 is null. It is dereferenced through
// Memory::At, which knows where guest memory lies.
template <typename T>
class guest_ptr {
 public:
  using element_type = T;
  guest_ptr() = default;
  guest_ptr(uint32_t address) : address_(address) {}  // NOLINT: guest code assigns addresses freely
  uint32_t address() const { return address_; }
  operator uint32_t() const { return address_; }
  explicit operator bool() const { return address_.get() != 0; }
  guest_ptr& operator=(uint32_t address) {
    address_ = address;
    return *this;
  }

 private:
  be<uint32_t> address_;
};

static_assert(sizeof(guest_ptr<int>) == 4 && alignof(guest_ptr<int>) == 1);

}  // namespace orvix
