#include "orvix/thread/signal_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "orvix/log.h"

namespace orvix::thread {
namespace {

// How far below the stack's lowest address an overflow's fault may land: a large frame steps over
// the guard page.
constexpr uintptr_t kOverflowReach = 1024 * 1024;

// The lowest address of the calling thread's stack, read by the fault handler: a plain word, set
// before the alternate stack.
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t t_stack_low = 0;

// Read once, so that the handler makes no call for it.
const size_t g_page_size = size_t(sysconf(_SC_PAGESIZE));

void RecordThreadStack() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0) t_stack_low = reinterpret_cast<uintptr_t>(low);
  pthread_attr_destroy(&attributes);
}

// The thread's alternate stack: a mapping of a guard page and the stack above it.
class SignalStack {
 public:
  SignalStack() {
    RecordThreadStack();
    const size_t guard = g_page_size;
    const size_t size = guard + kSignalStackSize;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                         -1, 0);
    if (mapping == MAP_FAILED) {
      ORVIX_LOG_ERROR(log::core(), "Signal stack: no room for {} KiB (errno {}); a stack overflow on this thread "
                      "ends the process unreported", kSignalStackSize / 1024, errno);
      return;
    }
    // An overflow of the handlers' own stack faults rather than writing below it.
    mprotect(mapping, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<uint8_t*>(mapping) + guard;
    stack.ss_size = kSignalStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, &previous_) != 0) {
      ORVIX_LOG_ERROR(log::core(), "Signal stack: sigaltstack failed (errno {})", errno);
      munmap(mapping, size);
      return;
    }
    mapping_ = mapping;
    mapping_size_ = size;
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;
  ~SignalStack() {
    if (!mapping_) return;
    // The thread's earlier stack comes back; its owner gives it back itself.
    if ((previous_.ss_flags & SS_DISABLE) != 0) {
      previous_ = {};
      previous_.ss_flags = SS_DISABLE;
    }
    if (sigaltstack(&previous_, nullptr) != 0) return;  // still in use: leave the mapping
    munmap(mapping_, mapping_size_);
  }

 private:
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  stack_t previous_{};
};

}  // namespace

void EnsureSignalStack() { static thread_local SignalStack stack; }

bool IsStackOverflowAddress(const void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  const uintptr_t low = t_stack_low;
  if (low == 0) return false;
  const uintptr_t reach = low > kOverflowReach ? low - kOverflowReach : 0;
  return a >= reach && a < low + g_page_size;
}

}  // namespace orvix::thread
