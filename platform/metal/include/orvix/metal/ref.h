// An owning reference to an object of the graphics API: retains on copy, releases on destruction.
#pragma once

#include <utility>

#include "Foundation/Foundation.hpp"

namespace orvix::metal {

template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes a reference of its own.
  explicit Ref(const T* object) : object_(const_cast<T*>(object)) {
    if (object_) object_->retain();
  }
  // Takes over the caller's reference (+1 results of new... and copy).
  static Ref Adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const T* other) const { return object_ == other; }

 private:
  T* object_ = nullptr;
};

}  // namespace orvix::metal
