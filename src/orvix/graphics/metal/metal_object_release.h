#pragma once

namespace orvix::graphics::metal {

// Drops one reference of a retained Metal object and forgets it, so that a second release is a no-op.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->release();
  object = nullptr;
}

}  // namespace orvix::graphics::metal
