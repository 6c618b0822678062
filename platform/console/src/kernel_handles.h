// The handles of the kernel objects that the console calls create (threads, events, semaphores,
// mutexes): one table per process, each entry holding a reference to its object until it is closed.
#pragma once

#include <cstdint>

#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xobject.h"

namespace orvix::console {

// A new handle holding the table's reference to the object.
uint32_t AddKernelHandle(kernel::object_ref<kernel::XObject> object);
// A new reference to the handle's object; empty for an unknown handle. Every user of an object
// holds one for as long as it uses it, so that a close meanwhile cannot take the object away.
kernel::object_ref<kernel::XObject> KernelHandleObject(uint32_t handle);
// Closes the handle: the table lets go of its reference, and the object goes once the last of its
// other users (waits, pending requests, a running thread) has let go too. False for an unknown
// handle.
bool CloseKernelHandle(uint32_t handle);

// The same, typed; empty for an unknown handle or an object of another kind.
template <typename T>
kernel::object_ref<T> KernelHandleAs(uint32_t handle) {
  kernel::object_ref<kernel::XObject> object = KernelHandleObject(handle);
  T* typed = dynamic_cast<T*>(object.get());
  if (!typed) return {};
  object.release();
  return kernel::object_ref<T>(typed);
}

}  // namespace orvix::console
