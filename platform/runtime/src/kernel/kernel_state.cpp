/*
 * Keeps the list of a title's threads and the count of host threads still running, both under the
 * dispatcher lock, and ends them. TerminateTitle raises a flag that stops new guest threads and
 * terminates the listed ones; they unwind by themselves, leave the list and report through
 * HostThreadExited. The two waits differ: EndTitleAndWait watches the list for guest threads and
 * gives up after a bound, while the destructor waits without limit for the count to reach 0. The
 * newest state is also published for the process-wide lookup.
 */
#include "orvix/kernel/kernel_state.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "dispatcher.h"
#include "orvix/kernel/xam.h"
#include "orvix/log.h"

namespace orvix::kernel {
namespace {

std::atomic<KernelState*> process_kernel_state{nullptr};

// How long destruction waits for threads before it says what it is waiting for.
constexpr std::chrono::seconds kThreadEndReport{5};

}  // namespace

KernelState::KernelState(memory::Memory* memory) : memory_(memory), guest_stacks_(*memory) {
  modules_.emplace_back(new XamModule);
  process_kernel_state.store(this, std::memory_order_release);
}

KernelState::~KernelState() {
  KernelState* self = this;
  // Clears the process-wide pointer only while it still names this state, so that a state made
  // later stays published.
  process_kernel_state.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  TerminateTitle();
  std::unique_lock lock(Dispatcher::mutex());
  // The count rather than the list: a thread leaves the list before it has finished with this
  // object, and the count covers host threads, which TerminateTitle leaves to end by themselves.
  const auto all_ended = [this] { return running_host_threads_ == 0; };
  if (!host_thread_exited_.wait_for(lock, kThreadEndReport, all_ended)) {
    ORVIX_LOG_WARN(log::core(), "KernelState: still waiting for {} threads to end", running_host_threads_);
    host_thread_exited_.wait(lock, all_ended);
  }
}

object_ref<KernelModule> KernelState::GetKernelModule(std::string_view name) const {
  for (const object_ref<KernelModule>& module : modules_) {
    if (module->name() == name) return retain_object(module.get());
  }
  return {};
}

XThread* KernelState::CreateThread(const XThread::CreationParams& params, uint32_t* status) {
  auto* thread = new XThread(this, params);
  const uint32_t result = thread->Create();
  if (status) *status = result;
  if (StatusFailed(result)) {
    // Gives up the creator's reference, so that a refused thread is gone and the caller gets null;
    // status is written in both cases.
    thread->Release();
    return nullptr;
  }
  return thread;
}

void KernelState::TerminateTitle() {
  // Set before the lock is taken. XThread::Create checks the flag again under that lock, so a
  // guest thread either sees it and is refused or is already in the list for the loop below.
  terminating_.store(true, std::memory_order_release);
  const XThread* caller = XThread::GetCurrentThread();
  std::lock_guard lock(Dispatcher::mutex());
  for (XThread* thread : threads_) {
    // The caller is left out, so that a guest thread that ends its own title can unwind by
    // throwing.
    if (thread->is_guest_thread() && thread != caller) thread->TerminateLocked();
  }
}

bool KernelState::EndTitleAndWait(std::chrono::milliseconds bound) {
  TerminateTitle();
  std::unique_lock lock(Dispatcher::mutex());
  const auto no_guest_thread = [this] {
    // A guest thread that calls this stays in the list itself and so waits out the whole bound.
    return std::none_of(threads_.begin(), threads_.end(), [](const XThread* t) { return t->is_guest_thread(); });
  };
  if (host_thread_exited_.wait_for(lock, bound, no_guest_thread)) return true;
  ORVIX_LOG_WARN(log::core(), "KernelState: guest threads still run {} ms after the title was ended", bound.count());
  return false;
}

bool KernelState::EndTitleFromCallingThread() {
  const XThread* caller = XThread::GetCurrentThread();
  // False means that nothing was done. For a guest thread of this state the call does not return:
  // the exception unwinds to XThread::Run, which catches it.
  if (!caller || !caller->is_guest_thread() || caller->kernel_state() != this) return false;
  TerminateTitle();
  throw ThreadTerminated{};
}

void KernelState::AddThreadLocked(XThread* thread) {
  threads_.push_back(thread);
  ++running_host_threads_;
}

void KernelState::RemoveThreadLocked(XThread* thread) { std::erase(threads_, thread); }

void KernelState::HostThreadExited() {
  std::lock_guard lock(Dispatcher::mutex());
  --running_host_threads_;
  // Notified under the lock, so that the destructor cannot pass its wait and destroy the condition
  // variable while it is still in use here.
  host_thread_exited_.notify_all();
}

}  // namespace orvix::kernel

namespace orvix::system {

KernelState* kernel_state() { return kernel::process_kernel_state.load(std::memory_order_acquire); }

}  // namespace orvix::system
