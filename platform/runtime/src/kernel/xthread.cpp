/*
 * Runs guest and host functions on detached pthreads, each with a guest stack and a thread state.
 * Create allocates these, enters the thread in the kernel state's list and starts the pthread; Run
 * waits out a suspended start, calls Execute, runs the end hooks and tears everything down in a
 * fixed order. Suspension, termination, the end and the exit code are guarded by the dispatcher
 * lock. Termination is cooperative: TerminateLocked marks a thread and wakes it, and the thread
 * unwinds with ThreadTerminated from its next kernel wait.
 */
#include "orvix/kernel/xthread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>

#include "dispatcher.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/fp_control.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/thread/signal_stack.h"

namespace orvix::kernel {
namespace {

// Null on threads that Run did not start, and again once Run has finished its teardown.
thread_local XThread* current_thread = nullptr;

// Host thread names hold 15 characters.
constexpr size_t kHostNameLength = 15;

template <typename T>
T RoundUpToPage(T size) {
  return (size + memory::kPageSize - 1) & ~T(memory::kPageSize - 1);
}

// Whole pages, at least the minimum; a size beyond the stack range stays too large, so that its
// allocation fails instead of handing out less.
uint32_t GuestStackSize(uint32_t requested) {
  if (requested == 0) return XThread::kDefaultGuestStackSize;
  // With 0x1000-byte pages a request of 0xFFFFFFFF rounds to 0x100000000, which the cast below
  // would turn into 0; the cap makes it 0xFFFFF000.
  constexpr uint64_t kLargest = UINT32_MAX & ~uint64_t(memory::kPageSize - 1);
  const uint64_t rounded = std::min(RoundUpToPage(uint64_t(requested)), kLargest);
  return uint32_t(std::max<uint64_t>(rounded, XThread::kMinimumGuestStackSize));
}

size_t HostStackSize(size_t requested) {
  if (requested == 0) return XThread::kDefaultHostStackSize;
  // pthread_attr_setstacksize refuses a stack below the system minimum, which may be known only at
  // run time; the constant serves when sysconf has no answer.
  const long minimum = sysconf(_SC_THREAD_STACK_MIN);
  return std::max(RoundUpToPage(requested), minimum > 0 ? size_t(minimum) : size_t(PTHREAD_STACK_MIN));
}

}  // namespace

XThread::XThread(KernelState* kernel_state, const CreationParams& params)
    : kernel_state_(kernel_state),
      thread_id_(kernel_state->AllocateThreadId()),
      guest_(true),
      creation_flags_(params.creation_flags),
      guest_stack_size_(GuestStackSize(params.stack_size)),
      host_stack_size_(kDefaultHostStackSize),
      start_address_(params.start_address),
      start_context_(params.start_context) {}

XThread::XThread(KernelState* kernel_state, uint32_t guest_stack_size, uint32_t creation_flags, size_t host_stack_size,
                 bool guest)
    : kernel_state_(kernel_state),
      thread_id_(kernel_state->AllocateThreadId()),
      guest_(guest),
      creation_flags_(creation_flags),
      guest_stack_size_(GuestStackSize(guest_stack_size)),
      host_stack_size_(HostStackSize(host_stack_size)) {}

XThread::~XThread() = default;

XThread* XThread::GetCurrentThread() { return current_thread; }

// Hooks run in reverse order of registration. The list needs no lock, because a thread adds only
// to its own and empties it in Run.
bool XThread::AtCurrentThreadEnd(std::function<void()> hook) {
  if (!current_thread) return false;
  current_thread->end_hooks_.push_back(std::move(hook));
  return true;
}

bool XThread::IsInThread() const { return current_thread == this; }

uint32_t XThread::exit_code() const {
  std::lock_guard lock(Dispatcher::mutex());
  return exit_code_;
}

void XThread::set_name(std::string name) {
  {
    std::lock_guard lock(name_mutex_);
    name_ = std::move(name);
  }
  // Another thread's call only stores the name: a thread not yet started applies it in Run. The
  // scope above has released name_mutex_, which ApplyHostName takes again through name().
  if (IsInThread()) ApplyHostName();
}

std::string XThread::name() const {
  std::lock_guard lock(name_mutex_);
  return name_;
}

// Must run on the thread itself, since it names pthread_self().
void XThread::ApplyHostName() {
  const std::string full = name();
  if (full.empty()) return;
  if (thread_state_) thread_state_->set_name(full);
  // Cut to fit, because Linux refuses a longer name outright instead of shortening it.
  pthread_setname_np(pthread_self(), full.substr(0, kHostNameLength).c_str());
}

uint32_t XThread::Create() {
  // An early way out that saves the allocation; the check under the lock below is the one that
  // decides.
  if (guest_ && kernel_state_->is_terminating()) return kStatusThreadIsTerminating;
  const uint32_t stack_limit = kernel_state_->guest_stacks().Allocate(guest_stack_size_);
  if (stack_limit == 0) return kStatusNoMemory;
  auto state =
      std::make_unique<runtime::ThreadState>(*kernel_state_->memory(), thread_id_, stack_limit, guest_stack_size_);
  if (guest_) state->context()->r3.u64 = start_context_;

  {
    // Checking and joining the list are one step under the lock, so that TerminateTitle cannot
    // slip in between and miss this thread.
    std::lock_guard lock(Dispatcher::mutex());
    uint32_t refusal = kStatusSuccess;
    if (started_) {
      ORVIX_LOG_ERROR(log::core(), "XThread: thread {} created twice", thread_id_);
      refusal = kStatusUnsuccessful;
    } else if (guest_ && kernel_state_->is_terminating()) {
      refusal = kStatusThreadIsTerminating;
    }
    if (refusal != kStatusSuccess) {
      // Frees the stack allocated by this call, not stack_limit_, which on a second Create belongs
      // to the thread already started.
      kernel_state_->guest_stacks().Free(stack_limit, guest_stack_size_);
      return refusal;
    }
    started_ = true;
    // The host thread starts all the same and waits in Run until Resume brings the count back to
    // 0.
    if (creation_flags_ & kCreateSuspended) ++suspend_count_;
    thread_state_ = std::move(state);
    stack_limit_ = stack_limit;
    kernel_state_->AddThreadLocked(this);
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, host_stack_size_);
  if (error == 0) error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Taken before pthread_create, as the new thread may run to its end and release it before that
  // call returns.
  Retain();  // the host thread's own reference, given up as the thread ends
  pthread_t handle;
  if (error == 0) error = pthread_create(&handle, &attributes, &XThread::HostEntry, this);
  pthread_attr_destroy(&attributes);
  if (error == 0) return kStatusSuccess;

  ORVIX_LOG_ERROR(log::core(), "XThread: cannot start thread {} with a {:#x}-byte host stack (error {})", thread_id_,
                  host_stack_size_, error);
  {
    std::lock_guard lock(Dispatcher::mutex());
    kernel_state_->RemoveThreadLocked(this);
    // Signals the end although the thread never ran, so that anyone already waiting on it is let
    // go.
    EndLocked(0);
  }
  kernel_state_->guest_stacks().Free(stack_limit_, guest_stack_size_);
  // Takes back the count from AddThreadLocked, after the stack is returned: at 0 the kernel
  // state's destructor may go on.
  kernel_state_->HostThreadExited();
  Release();
  return kStatusNoMemory;
}

void* XThread::HostEntry(void* self) {
  static_cast<XThread*>(self)->Run();
  return nullptr;
}

void XThread::Run() {
  thread::EnsureSignalStack();
  current_thread = this;
  runtime::ThreadState::Bind(thread_state_.get());
  ApplyHostName();
  // A new host thread inherits its creator's mode; every kernel thread starts from the default.
  ppc::WriteHostFpControl(thread_state_->context()->fpcr_image);

  bool runnable;
  {
    std::unique_lock lock(Dispatcher::mutex());
    // False when a guest thread was terminated before it began; Execute is then skipped, but the
    // hooks and the teardown still run.
    runnable = WaitWhileSuspendedLocked(lock);
  }
  uint32_t exit_code = 0;
  if (runnable) {
    try {
      exit_code = Execute();
    } catch (const ThreadTerminated&) {
      exit_code = 0;
    }
  }

  while (!end_hooks_.empty()) {
    // Moved out and popped before the call, so that a hook may itself register another, which this
    // loop then runs. The thread state is still bound and the guest stack still there.
    const std::function<void()> hook = std::move(end_hooks_.back());
    end_hooks_.pop_back();
    hook();
  }
  // The stack goes before the end is signalled, so that whoever waited for the end finds it gone.
  KernelState* const kernel_state = kernel_state_;
  kernel_state->guest_stacks().Free(stack_limit_, guest_stack_size_);
  {
    std::lock_guard lock(Dispatcher::mutex());
    // Changes nothing for a thread that TerminateLocked has already ended with exit code 0.
    EndLocked(exit_code);
    kernel_state->RemoveThreadLocked(this);
  }
  runtime::ThreadState::Bind(nullptr);
  current_thread = nullptr;
  // May destroy this object, so nothing after it touches a member; kernel_state was copied to a
  // local for that reason.
  Release();
  // Last, because once the count reaches 0 the kernel state may be destroyed.
  kernel_state->HostThreadExited();
}

uint32_t XThread::Execute() {
  PPCContext& ctx = *thread_state_->context();
  // Guest code takes its first argument in r3 and returns its result there; the low 32 bits become
  // the exit code.
  ctx.r3.u64 = start_context_;
  ctx.pending_target = start_address_;
  runtime::ResolveIndirectFunction(start_address_)(ctx, thread_state_->base());
  return ctx.r3.u32;
}

// Returns false when a terminated guest thread must unwind instead of running on, even with its
// suspend count above 0. Host threads ignore termination here. The lock is released while waiting
// and held again on return.
bool XThread::WaitWhileSuspendedLocked(std::unique_lock<std::mutex>& lock) {
  while (suspend_count_ > 0 && !(guest_ && terminated_)) resume_.wait(lock);
  return !(guest_ && terminated_);
}

uint32_t XThread::Resume(uint32_t* previous_suspend_count) {
  std::lock_guard lock(Dispatcher::mutex());
  const uint32_t previous = suspend_count_;
  // Only the step from 1 to 0 wakes the thread. From 2 it goes to 1, reports 2 and the thread
  // sleeps on; at 0 it stays 0, so an extra Resume is not saved up for a later Suspend.
  if (suspend_count_ > 0 && --suspend_count_ == 0) resume_.notify_all();
  if (previous_suspend_count) *previous_suspend_count = previous;
  return kStatusSuccess;
}

// Works on the calling thread alone and returns once other threads have resumed it;
// previous_suspend_count gets the count before this call.
uint32_t XThread::Suspend(uint32_t* previous_suspend_count) {
  if (!IsInThread()) {
    ORVIX_LOG_ERROR(log::core(), "XThread: thread {} can only be suspended by itself", thread_id_);
    return kStatusNotImplemented;
  }
  std::unique_lock lock(Dispatcher::mutex());
  // A thread already marked for termination unwinds here, before its count changes.
  Dispatcher::ThrowIfTerminatedLocked(this);
  if (previous_suspend_count) *previous_suspend_count = suspend_count_;
  ++suspend_count_;
  if (!WaitWhileSuspendedLocked(lock)) throw ThreadTerminated{};
  return kStatusSuccess;
}

void XThread::EndLocked(uint32_t exit_code) {
  // The first end wins: its exit code stays and the waiters are woken once, though both
  // termination and Run come here.
  if (ended_) return;
  ended_ = true;
  exit_code_ = exit_code;
  WakeWaitersLocked();
}

// Covers the places where the thread may sleep: a suspension through resume_ and a kernel wait
// through its wait block. A thread that is running guest code goes on until its next wait. Waiters
// see it as ended at once, before it has unwound.
void XThread::TerminateLocked() {
  terminated_ = true;
  EndLocked(0);
  resume_.notify_all();
  if (current_wait_) Dispatcher::InterruptLocked(*current_wait_);
}

// Passes guest as false, so TerminateTitle leaves the thread alone and ending the title does not
// stop its creation.
XHostThread::XHostThread(KernelState* kernel_state, uint32_t host_stack_size, uint32_t creation_flags,
                         std::function<int()> function)
    : XThread(kernel_state, kDefaultGuestStackSize, creation_flags, host_stack_size, false),
      function_(std::move(function)) {}

// A negative result wraps: -1 becomes 0xFFFFFFFF.
uint32_t XHostThread::Execute() { return uint32_t(function_()); }

}  // namespace orvix::kernel
