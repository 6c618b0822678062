/*
 * Implements reference-counted objects, the small value classes built on them and the autorelease
 * pools that delay a release. An object starts with a reference owned by whoever called alloc; the
 * static makers pass that reference to autorelease, which files the object in the innermost pool
 * of the current thread, or in a per-thread list when no pool is open. Destroying the pool, or
 * ending the thread, gives the reference up. Pools belong to the thread that made them and nest as
 * a stack.
 */
#include "Foundation/Foundation.hpp"

#include <algorithm>
#include <cstdio>

namespace NS {
namespace {

// Far from both zero and overflow, so that stray retains and releases never reach either.
constexpr UInteger kImmortalReferences = UInteger(1) << (sizeof(UInteger) * 8 - 2);

// The open pools of this thread, innermost last, and the objects autoreleased outside any pool,
// released when the thread ends.
struct ThreadPools {
  std::vector<AutoreleasePool*> stack;
  std::vector<Object*> orphans;
  ~ThreadPools() {
    while (!orphans.empty()) {
      // Swapped out first, because a release can autorelease more objects and grow the list while
      // it is being walked.
      std::vector<Object*> batch;
      batch.swap(orphans);
      for (Object* object : batch) object->release();
    }
  }
};

ThreadPools& CurrentThreadPools() {
  thread_local ThreadPools pools;
  return pools;
}

}  // namespace

Object::~Object() = default;

Object* Object::retain() {
  references_.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void Object::release() {
  // The acquire and release ordering lets the thread that deletes the object see what other
  // threads wrote before dropping their references. A retain can be relaxed, as its caller already
  // holds one.
  UInteger before = references_.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) {
    delete this;
  } else if (before == 0) {
    std::fprintf(stderr, "NS::Object: release of an object that was already freed\n");
  }
}

Object* Object::autorelease() {
  AutoreleasePool::addObject(this);
  return this;
}

// Overwrites the count instead of adding to it, so it belongs right after creation. With an 8-byte
// UInteger the count becomes 2^62.
void Object::MakeImmortal() { references_.store(kImmortalReferences, std::memory_order_relaxed); }

// --- String

String* String::alloc() { return new String(); }
String* String::string() { return alloc()->init()->autorelease(); }
String* String::string(const char* text, StringEncoding encoding) {
  return alloc()->init(text, encoding)->autorelease();
}
String* String::init() { return this; }
String* String::init(const char* text, StringEncoding) {
  text_ = text ? text : "";
  return this;
}
String* String::copy() const { return alloc()->init(text_.c_str(), UTF8StringEncoding); }

String* String::Constant(const char* text) {
  String* constant = alloc()->init(text, UTF8StringEncoding);
  constant->MakeImmortal();
  return constant;
}

// --- Error

Error* Error::error(const char* domain, Integer code, const char* description) {
  Error* e = new Error();
  e->code_ = code;
  // The error owns these two strings from alloc and gives them up in its destructor.
  e->domain_ = String::alloc()->init(domain, UTF8StringEncoding);
  e->description_ = String::alloc()->init(description, UTF8StringEncoding);
  return e->autorelease();
}

Error::~Error() {
  domain_->release();
  description_->release();
}

// --- URL

URL* URL::alloc() { return new URL(); }
URL* URL::fileURLWithPath(const String* path) { return alloc()->initFileURLWithPath(path)->autorelease(); }
URL* URL::initFileURLWithPath(const String* path) {
  path_ = path ? path->utf8String() : "";
  return this;
}

// --- Array

Array* Array::alloc() { return new Array(); }
Array* Array::array() { return alloc()->init()->autorelease(); }
Array* Array::array(const Object* object) { return array(&object, 1); }
Array* Array::array(const Object* const* objects, UInteger count) {
  return alloc()->init(objects, count)->autorelease();
}
Array* Array::init() { return this; }
Array* Array::init(const Object* const* objects, UInteger count) {
  objects_.reserve(count);
  for (UInteger i = 0; i < count; ++i) {
    Object* object = const_cast<Object*>(objects[i]);
    if (!object) continue;  // arrays cannot hold nil
    // The array holds its own reference to each element, balanced in its destructor.
    objects_.push_back(object->retain());
  }
  return this;
}
Array::~Array() {
  for (Object* object : objects_) object->release();
}

// --- AutoreleasePool

AutoreleasePool* AutoreleasePool::alloc() { return new AutoreleasePool(); }

AutoreleasePool::AutoreleasePool() { CurrentThreadPools().stack.push_back(this); }

AutoreleasePool::~AutoreleasePool() {
  ThreadPools& pools = CurrentThreadPools();
  auto self = std::find(pools.stack.begin(), pools.stack.end(), this);
  if (self == pools.stack.end()) {
    std::fprintf(stderr, "NS::AutoreleasePool: released on a thread that did not make it\n");
    Drain();
    return;
  }
  // Pools made inside this one go first, innermost first.
  while (pools.stack.back() != this) {
    AutoreleasePool* inner = pools.stack.back();
    inner->release();
    if (pools.stack.back() == inner) pools.stack.pop_back();  // someone else still holds it
  }
  // Drained while still on the stack, so that objects autoreleased meanwhile land in this pool and
  // not in an outer one.
  Drain();
  pools.stack.pop_back();
}

// Objects released here may autorelease others into this same pool; keep going until it is empty.
void AutoreleasePool::Drain() {
  while (!objects_.empty()) {
    std::vector<Object*> batch;
    batch.swap(objects_);
    for (Object* object : batch) object->release();
  }
}

// Takes over a reference the caller already has, without a retain. Adding an object twice
// therefore releases it twice.
void AutoreleasePool::addObject(Object* object) {
  if (!object) return;
  ThreadPools& pools = CurrentThreadPools();
  if (pools.stack.empty()) {
    pools.orphans.push_back(object);
  } else {
    pools.stack.back()->objects_.push_back(object);
  }
}

}  // namespace NS
