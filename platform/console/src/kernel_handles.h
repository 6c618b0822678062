// The handles of the kernel objects that the console calls create (threads and semaphores): one
// table per process, each entry holding a reference to its object.
#pragma once

#include <cstdint>

#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xobject.h"

namespace orvix::console {

uint32_t AddKernelHandle(kernel::object_ref<kernel::XObject> object);
// A new reference to the handle's object; empty for an unknown handle.
kernel::object_ref<kernel::XObject> KernelHandleObject(uint32_t handle);
// The handle's object without a new reference; null for an unknown handle. No kernel handle is
// ever closed, so the table keeps every object it names for the life of the process: the calls
// that use an object only while they run (waits, releases) take none, and share no counter line.
kernel::XObject* KernelHandleKept(uint32_t handle);

template <typename T>
T* KernelHandleKeptAs(uint32_t handle) {
  return dynamic_cast<T*>(KernelHandleKept(handle));
}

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
