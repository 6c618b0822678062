/*
 * Creates, publishes and retires the host state kept for a guest memory, and does its locked
 * lookups. Replace works under a global mutex and publishes the state through an atomic that Get
 * reads without a lock. Inside a state, mutex_ guards the maps kept by thread and by critical
 * section, while runtime heap calls are made outside it. The graphics library is built once under
 * that mutex and then reached through its own atomic pointer.
 */
#include "console_state.h"

#include <atomic>
#include <memory>
#include <vector>

#include "address_space.h"
#include "console_log.h"
#include "gpu_library.h"
#include "orvix/console/virtual_memory.h"
#include "orvix/kernel/xevent.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kDataBlockSize = kAllocationGranularity;
constexpr uint32_t kProcessHeapChunk = 4u << 20;
constexpr uint32_t kRuntimeHeapChunk = 16u << 20;

std::mutex g_state_mutex;
std::unique_ptr<ConsoleState> g_state;
// States of replaced memories stay alive: a thread may still be inside one of their calls.
std::vector<std::unique_ptr<ConsoleState>> g_retired_states;
std::atomic<uint64_t> g_next_serial{1};

}  // namespace

LogCategoryId LogCategory() {
  static const LogCategoryId id = RegisterLogCategory("console");
  return id;
}

ConsoleState* ConsoleState::Replace(memory::Memory& memory) {
  std::lock_guard lock(g_state_mutex);
  // Tested again under the lock: when two threads arrive together, the second finds the state the
  // first one made and keeps it.
  if (g_state && !g_state->IsFor(memory)) g_retired_states.push_back(std::move(g_state));
  if (!g_state) g_state = std::make_unique<ConsoleState>(memory);
  // The release store pairs with the acquire load in Get, so a thread that sees the pointer sees a
  // fully built state.
  current_.store(g_state.get(), std::memory_order_release);
  return g_state.get();
}

// visit runs with g_state_mutex held, so it must not lead to Replace, which takes the same
// non-recursive mutex.
void ConsoleState::ForEachGraphicsLibrary(const std::function<void(GraphicsLibrary&)>& visit) {
  std::lock_guard lock(g_state_mutex);
  const auto visit_made = [&visit](const ConsoleState* state) {
    if (GraphicsLibrary* made = state->graphics_made_.load(std::memory_order_acquire)) visit(*made);
  };
  for (const auto& retired : g_retired_states) visit_made(retired.get());
  if (g_state) visit_made(g_state.get());
}

ConsoleState::ConsoleState(memory::Memory& memory)
    : memory_(memory),
      serial_(g_next_serial.fetch_add(1)),
      memory_serial_(memory.serial()),
      process_heap_("process heap", kProcessHeapChunk),
      runtime_heap_("runtime heap", kRuntimeHeapChunk) {
  // The guest memory is active, and this state is not published yet: reserve directly.
  std::lock_guard lock(virtual_memory_mutex_);
  // If this fails the state is still made, with data_address_ and so process_heap_handle() left at
  // 0.
  const uint32_t at = ReserveFreeRange(memory_, kDataBlockSize, /*top_down=*/true);
  if (at != 0 && memory_.Commit(at, kDataBlockSize)) data_address_ = at;
  if (data_address_ == 0) {
    ORVIX_LOG_ERROR(LogCategory(), "Console: no guest memory for the libraries' data");
  }
}

ConsoleState::~ConsoleState() {
  // The map holds one reference to each event it created.
  for (auto& [address, event] : events_) event->Release();
}

GraphicsLibrary& ConsoleState::MakeGraphics() {
  std::lock_guard lock(mutex_);
  if (!graphics_) {
    graphics_ = std::make_unique<GraphicsLibrary>(memory_);
    graphics_made_.store(graphics_.get(), std::memory_order_release);
  }
  return *graphics_;
}

uint32_t ConsoleState::ErrnoAddress(uint32_t thread_id) {
  {
    std::lock_guard lock(mutex_);
    auto it = errno_addresses_.find(thread_id);
    if (it != errno_addresses_.end()) return it->second;
  }
  // The lock is dropped here so that the heap is not called under mutex_. Without room nothing is
  // recorded, and a later call tries again.
  const uint32_t address = runtime_heap_.Allocate(sizeof(uint32_t));
  if (address == 0) return 0;
  *memory_.At<be<uint32_t>>(address) = 0;
  {
    std::lock_guard lock(mutex_);
    errno_addresses_.emplace(thread_id, address);
  }
  return address;
}

void ConsoleState::ReleaseThreadRecords(uint32_t thread_id) {
  uint32_t address = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto it = errno_addresses_.find(thread_id); it != errno_addresses_.end()) {
      address = it->second;
      errno_addresses_.erase(it);
    }
    priorities_.erase(thread_id);
  }
  // The entry left the map under the lock, so no lookup can hand out the word once it is freed.
  if (address != 0) runtime_heap_.Free(address);
}

int32_t ConsoleState::ThreadPriority(uint32_t thread_id) {
  std::lock_guard lock(mutex_);
  auto it = priorities_.find(thread_id);
  return it == priorities_.end() ? 0 : it->second;
}

void ConsoleState::SetThreadPriority(uint32_t thread_id, int32_t priority) {
  std::lock_guard lock(mutex_);
  priorities_[thread_id] = priority;
}

kernel::XEvent& ConsoleState::CriticalSectionEvent(uint32_t address) {
  std::lock_guard lock(mutex_);
  kernel::XEvent*& event = events_[address];
  // The reference returned borrows the map's own count, which ForgetCriticalSection gives up.
  if (!event) event = new kernel::XEvent(kernel::XEvent::ResetMode::kAuto, false);
  return *event;
}

void ConsoleState::ForgetCriticalSection(uint32_t address) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(address);
  if (it == events_.end()) return;
  it->second->Release();
  events_.erase(it);
}

}  // namespace orvix::console
