// The Foundation part of the CPU stand-in for the host graphics API: reference-counted objects,
// autorelease pools, strings, errors, URLs and arrays, with the names the GPU plug-in calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace NS {

using Integer = std::intptr_t;
using UInteger = std::uintptr_t;
using TimeInterval = double;

inline constexpr UInteger UIntegerMax = UINTPTR_MAX;
inline constexpr Integer IntegerMax = INTPTR_MAX;
inline constexpr Integer NotFound = IntegerMax;

struct Range {
  static Range Make(UInteger location, UInteger length) { return Range{location, length}; }
  UInteger location;
  UInteger length;
};

enum StringEncoding : UInteger {
  ASCIIStringEncoding = 1,
  UTF8StringEncoding = 4,
};

// Every object starts with one reference (its creator's) and is deleted by the release that
// drops the count to zero. Objects are thread-safe to retain and release.
class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Object* retain();
  void release();
  Object* autorelease();
  UInteger retainCount() const { return references_.load(std::memory_order_relaxed); }

 protected:
  Object() = default;
  virtual ~Object();
  // Constant objects (string literals) ignore retain and release.
  void MakeImmortal();

 private:
  std::atomic<UInteger> references_{1};
};

// retain and autorelease that return the caller's own type.
template <class Derived, class Base = Object>
class Referencing : public Base {
 public:
  Derived* retain() {
    Object::retain();
    return static_cast<Derived*>(this);
  }
  Derived* autorelease() {
    Object::autorelease();
    return static_cast<Derived*>(this);
  }
};

class String : public Referencing<String> {
 public:
  static String* alloc();
  static String* string();                                         // autoreleased
  static String* string(const char* text, StringEncoding encoding);  // autoreleased
  String* init();
  String* init(const char* text, StringEncoding encoding);
  String* copy() const;

  const char* utf8String() const { return text_.c_str(); }
  const char* cString(StringEncoding) const { return text_.c_str(); }
  UInteger length() const { return text_.size(); }
  bool isEqualToString(const String* other) const { return other && other->text_ == text_; }

  // A string that lives for the whole process, for literals (see MTLSTR).
  static String* Constant(const char* text);

 private:
  String() = default;
  std::string text_;
};

class Error : public Referencing<Error> {
 public:
  // domain, code and a description; autoreleased, as the errors the API hands out are.
  static Error* error(const char* domain, Integer code, const char* description);

  Integer code() const { return code_; }
  String* domain() const { return domain_; }
  String* localizedDescription() const { return description_; }

 private:
  Error() = default;
  ~Error() override;
  Integer code_ = 0;
  String* domain_ = nullptr;
  String* description_ = nullptr;
};

class URL : public Referencing<URL> {
 public:
  static URL* alloc();
  static URL* fileURLWithPath(const String* path);  // autoreleased
  URL* initFileURLWithPath(const String* path);
  const char* fileSystemRepresentation() const { return path_.c_str(); }

 private:
  URL() = default;
  std::string path_;
};

// An immutable array that holds one reference to each element.
class Array : public Referencing<Array> {
 public:
  static Array* alloc();
  static Array* array();                                          // autoreleased
  static Array* array(const Object* object);                      // autoreleased
  static Array* array(const Object* const* objects, UInteger count);  // autoreleased
  Array* init();
  Array* init(const Object* const* objects, UInteger count);

  UInteger count() const { return objects_.size(); }
  template <class T = Object>
  T* object(UInteger index) const {
    return index < objects_.size() ? static_cast<T*>(objects_[index]) : nullptr;
  }

 private:
  Array() = default;
  ~Array() override;
  std::vector<Object*> objects_;
};

// Pools nest per thread: autorelease puts an object into the innermost pool of the calling thread,
// and releasing (draining) a pool releases its objects, and first any pool made inside it that is
// still open. An object autoreleased while the thread has no pool is released when the thread ends.
class AutoreleasePool : public Referencing<AutoreleasePool> {
 public:
  static AutoreleasePool* alloc();
  AutoreleasePool* init() { return this; }
  void drain() { release(); }
  static void addObject(Object* object);

 private:
  AutoreleasePool();
  ~AutoreleasePool() override;
  void Drain();
  std::vector<Object*> objects_;
};

}  // namespace NS

// A string literal as an object that needs no pool and is never freed.
#define MTLSTR(literal)                                                      \
  ([]() -> ::NS::String* {                                                   \
    static ::NS::String* const orvix_constant_ = ::NS::String::Constant("" literal ""); \
    return orvix_constant_;                                                  \
  }())
