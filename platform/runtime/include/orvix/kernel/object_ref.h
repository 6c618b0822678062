// An owning reference to a kernel object: releases its reference when it goes.
#pragma once

#include <utility>

namespace orvix::kernel {

template <typename T>
class object_ref {
 public:
  object_ref() = default;
  // Takes over one reference that the caller holds (a new object's, or one from Retain).
  explicit object_ref(T* adopted) : object_(adopted) {}
  object_ref(const object_ref& other) : object_(other.object_) {
    if (object_) object_->Retain();
  }
  object_ref(object_ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  object_ref& operator=(object_ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~object_ref() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  // Hands the reference back to the caller without releasing it.
  T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A new reference to an object the caller does not own.
template <typename T>
object_ref<T> retain_object(T* object) {
  if (object) object->Retain();
  return object_ref<T>(object);
}

}  // namespace orvix::kernel
