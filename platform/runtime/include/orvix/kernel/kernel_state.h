// The kernel's state for one title: its guest stacks and its threads. The runtime creates one; it
// is the process's instance (system::kernel_state()) while it exists.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "orvix/kernel/guest_stacks.h"
#include "orvix/kernel/kernel_module.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xevent.h"
#include "orvix/kernel/xobject.h"
#include "orvix/kernel/xthread.h"

namespace orvix::memory {
class Memory;
}
namespace orvix::system {
class IInputSystem;
}

namespace orvix::kernel {

class KernelState {
 public:
  // memory must be initialised and outlive this object.
  explicit KernelState(memory::Memory* memory);
  // Terminates the title and waits until every thread of this kernel state has ended; host threads
  // must have been told to stop by their owners.
  ~KernelState();
  KernelState(const KernelState&) = delete;
  KernelState& operator=(const KernelState&) = delete;

  memory::Memory* memory() const { return memory_; }
  GuestStacks& guest_stacks() { return guest_stacks_; }

  uint32_t title_id() const { return title_id_.load(std::memory_order_relaxed); }
  void set_title_id(uint32_t title_id) { title_id_.store(title_id, std::memory_order_relaxed); }

  // The system-software module of that name ("xam.xex"), or null.
  object_ref<KernelModule> GetKernelModule(std::string_view name) const;

  // The runtime's input system while it exists, for the runtime's own dialogs; null without one.
  system::IInputSystem* input_system() const { return input_system_.load(std::memory_order_acquire); }
  void set_input_system(system::IInputSystem* input_system) {
    input_system_.store(input_system, std::memory_order_release);
  }

  // Creates and starts a guest thread. The reference returned is the caller's; null on failure,
  // with the status in *status when given.
  XThread* CreateThread(const XThread::CreationParams& params, uint32_t* status = nullptr);

  // Ends the title: every guest thread but the caller is terminated. Their objects are signalled
  // at once (exit code 0), so waits on them end; a thread blocked in a kernel wait or held
  // suspended ends there, and one running guest code ends at its next kernel wait. New guest
  // threads are refused from now on. Host threads are not touched.
  void TerminateTitle();
  bool is_terminating() const { return terminating_.load(std::memory_order_acquire); }
  // TerminateTitle, then waits at most bound for every guest thread to end (a thread that runs
  // guest code ends at its next kernel wait): true once none is left. Devices whose registers the
  // title writes go only after this, so no store of a late thread finds them gone.
  bool EndTitleAndWait(std::chrono::milliseconds bound);
  // Ends the title from one of its own guest threads: TerminateTitle, then the calling thread
  // leaves its entry as a terminated thread does (exit code 0); it does not return. False, with
  // nothing ended, when the caller is not a guest thread of this kernel state.
  bool EndTitleFromCallingThread();

 private:
  friend class XThread;

  uint32_t AllocateThreadId() { return next_thread_id_.fetch_add(1, std::memory_order_relaxed); }
  // The dispatcher lock is held for these.
  void AddThreadLocked(XThread* thread);
  void RemoveThreadLocked(XThread* thread);
  // Called by a host thread as the last thing it does.
  void HostThreadExited();

  memory::Memory* const memory_;
  GuestStacks guest_stacks_;
  std::atomic<uint32_t> title_id_{0};
  std::atomic<uint32_t> next_thread_id_{1};
  std::atomic<bool> terminating_{false};
  std::vector<object_ref<KernelModule>> modules_;  // fixed at construction
  std::atomic<system::IInputSystem*> input_system_{nullptr};

  // Guarded by the dispatcher lock.
  std::vector<XThread*> threads_;  // started and not yet ended
  size_t running_host_threads_ = 0;
  std::condition_variable host_thread_exited_;
};

}  // namespace orvix::kernel

namespace orvix::system {

// The names under which the rest of the runtime's interface knows the kernel's objects.
using kernel::KernelState;
using kernel::XEvent;
using kernel::XHostThread;
using kernel::XObject;
using kernel::XThread;

// The process's kernel state; null before the runtime creates it.
KernelState* kernel_state();

}  // namespace orvix::system
