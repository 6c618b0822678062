// Drains what a scope autoreleased (command buffers, encoders, drawables, strings) at its end: the
// presenter's threads have no pool of their own.
#pragma once

#include "Foundation/Foundation.hpp"

namespace orvix::ui::metal {

class AutoreleaseScope {
 public:
  AutoreleaseScope() : pool_(NS::AutoreleasePool::alloc()->init()) {}
  ~AutoreleaseScope() { pool_->release(); }
  AutoreleaseScope(const AutoreleaseScope&) = delete;
  AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;

 private:
  NS::AutoreleasePool* pool_;
};

}  // namespace orvix::ui::metal
