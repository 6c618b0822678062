// Kernel threads. A guest thread is a host thread with a large host stack that runs a recompiled
// function on its own register context and guest stack; a host thread (XHostThread) runs a host
// function on a host stack of the size asked for, with a register context of its own so that it
// can call into guest code (interrupt callbacks).
//
// Each running thread holds a reference to its object, so the object lives until the thread has
// ended however early its creator releases it. The object is signalled when the thread ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvix/kernel/xobject.h"

namespace orvix::runtime {
class ThreadState;
}

namespace orvix::kernel {

class KernelState;

class XThread : public XObject {
 public:
  // Creation flag: the thread waits for its first Resume before it runs.
  static constexpr uint32_t kCreateSuspended = 0x1;
  // The exit code while the thread has not ended.
  static constexpr uint32_t kStillActive = 0x103;
  // Guest stack size when none is given, and the smallest one handed out.
  static constexpr uint32_t kDefaultGuestStackSize = 0x40000;
  static constexpr uint32_t kMinimumGuestStackSize = 0x4000;
  // Host stack of every guest thread (recompiled code nests deeply), and of host threads that ask
  // for none.
  static constexpr size_t kDefaultHostStackSize = 16u << 20;

  struct CreationParams {
    uint32_t start_address = 0;  // guest address of the entry, resolved like an indirect call
    uint32_t start_context = 0;  // the entry's argument, in r3
    uint32_t stack_size = 0;     // guest stack bytes; 0 takes the default
    uint32_t creation_flags = 0;
  };

  // A guest thread; Create starts it. Use KernelState::CreateThread to do both.
  XThread(KernelState* kernel_state, const CreationParams& params);

  // Allocates the guest stack and context and starts the host thread (held at its start when
  // created suspended). kStatusSuccess, or the failure, logged.
  uint32_t Create();
  // Takes back one suspension; the thread runs again when none is left.
  uint32_t Resume(uint32_t* previous_suspend_count = nullptr);
  // Suspends the calling thread until it is resumed from another one. A thread can only suspend
  // itself here: kStatusNotImplemented for any other.
  uint32_t Suspend(uint32_t* previous_suspend_count = nullptr);

  // The processor the guest believes the thread runs on.
  void SetActiveCpu(uint8_t cpu) { active_cpu_.store(cpu, std::memory_order_relaxed); }
  uint8_t active_cpu() const { return active_cpu_.load(std::memory_order_relaxed); }
  // True when called on this thread.
  bool IsInThread() const;
  // The kernel thread running the caller, or null on other host threads.
  static XThread* GetCurrentThread();
  // Runs hook on the calling kernel thread as it ends, after its body has returned and while its
  // guest stack is still there; hooks run last-added first. False, and nothing kept, on a host
  // thread that is not a kernel thread.
  static bool AtCurrentThreadEnd(std::function<void()> hook);

  // The title's main thread, marked by the runtime when it launches the module.
  bool is_main_thread() const { return main_thread_; }
  void set_main_thread(bool main_thread) { main_thread_ = main_thread; }
  bool is_guest_thread() const { return guest_; }
  KernelState* kernel_state() const { return kernel_state_; }
  uint32_t thread_id() const { return thread_id_; }
  // kStillActive until the thread ends; then the entry's result (r3), or 0 for a terminated thread.
  uint32_t exit_code() const;
  // The thread's context and guest stack, from Create on; the stack itself is decommitted once the
  // thread has ended.
  runtime::ThreadState* thread_state() const { return thread_state_.get(); }
  uint32_t creation_flags() const { return creation_flags_; }

  // Takes effect when the thread starts, or at once when called on the thread itself.
  void set_name(std::string name);
  std::string name() const;

 protected:
  XThread(KernelState* kernel_state, uint32_t guest_stack_size, uint32_t creation_flags, size_t host_stack_size,
          bool guest);
  ~XThread() override;

  // The thread's body; its result is the exit code.
  virtual uint32_t Execute();

 private:
  friend class Dispatcher;
  friend class KernelState;

  static void* HostEntry(void* self);
  void Run();
  // Waits while the thread is suspended; false when the title was terminated meanwhile.
  bool WaitWhileSuspendedLocked(std::unique_lock<std::mutex>& lock);
  void EndLocked(uint32_t exit_code);
  void TerminateLocked();
  void ApplyHostName();
  bool IsSignaledLocked() const override { return ended_; }

  KernelState* const kernel_state_;
  const uint32_t thread_id_;
  const bool guest_;
  const uint32_t creation_flags_;
  const uint32_t guest_stack_size_;
  const size_t host_stack_size_;
  const uint32_t start_address_ = 0;
  const uint32_t start_context_ = 0;
  std::atomic<bool> main_thread_{false};
  std::atomic<uint8_t> active_cpu_{0};
  std::unique_ptr<runtime::ThreadState> thread_state_;
  uint32_t stack_limit_ = 0;
  std::vector<std::function<void()>> end_hooks_;  // only the thread itself touches them

  mutable std::mutex name_mutex_;
  std::string name_;

  // Guarded by the dispatcher lock.
  bool started_ = false;
  bool ended_ = false;
  std::atomic<bool> terminated_{false};  // also read without the lock by a wait's first try
  uint32_t exit_code_ = kStillActive;
  uint32_t suspend_count_ = 0;
  std::condition_variable resume_;
  WaitBlock* current_wait_ = nullptr;
};

class XHostThread final : public XThread {
 public:
  // host_stack_size 0 takes kDefaultHostStackSize; the function's result is the exit code.
  XHostThread(KernelState* kernel_state, uint32_t host_stack_size, uint32_t creation_flags,
              std::function<int()> function);

 private:
  ~XHostThread() override = default;
  uint32_t Execute() override;

  std::function<int()> function_;
};

}  // namespace orvix::kernel
