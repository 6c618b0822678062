// What the console libraries keep on the host for one guest memory: their heaps, the kernel events
// of contended critical sections, and the threads' error numbers and priorities. It is created on
// first use for the active guest memory and created anew when that memory is replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "guest_arena.h"
#include "orvix/memory/memory.h"

namespace orvix::kernel {
class XEvent;
}

namespace orvix::console {

class GraphicsLibrary;

struct Reservation {
  uint32_t size = 0;
  uint32_t protect = 0;  // the protection asked for when it was made
};
using Reservations = std::map<uint32_t, Reservation>;  // by base address

class ConsoleState {
 public:
  // Null without active guest memory. Inline: every library call asks, and only a state to be
  // replaced leaves the common case.
  static ConsoleState* Get() {
    memory::Memory* memory = memory::Memory::active();
    if (!memory) return nullptr;
    ConsoleState* current = current_.load(std::memory_order_acquire);
    return current && current->IsFor(*memory) ? current : Replace(*memory);
  }

  memory::Memory& memory() const { return memory_; }
  // Counts the states created in this process, so that caches on threads can tell them apart.
  uint64_t serial() const { return serial_; }
  // Serialises the virtual-memory calls, and guards reservations().
  std::mutex& virtual_memory_mutex() { return virtual_memory_mutex_; }
  // Every reservation made through GuestVirtualAlloc and not yet released.
  Reservations& reservations() { return reservations_; }

  GuestArena& process_heap() { return process_heap_; }
  GuestArena& runtime_heap() { return runtime_heap_; }
  uint32_t process_heap_handle() const { return data_address_; }

  // The guest word holding thread_id's error number, allocated on first use; 0 without room.
  uint32_t ErrnoAddress(uint32_t thread_id);
  // Forgets what this state keeps for an ended thread: its error word and its priority.
  void ReleaseThreadRecords(uint32_t thread_id);
  int32_t ThreadPriority(uint32_t thread_id);
  void SetThreadPriority(uint32_t thread_id, int32_t priority);

  // Calls visit for the graphics library of every state made in this process that has one.
  static void ForEachGraphicsLibrary(const std::function<void(GraphicsLibrary&)>& visit);

  // The graphics library's host side, created on first use. Inline: every device call asks.
  GraphicsLibrary& graphics() {
    GraphicsLibrary* made = graphics_made_.load(std::memory_order_acquire);
    return made ? *made : MakeGraphics();
  }

  // The auto-reset event that waiters of the critical section at address sleep on.
  kernel::XEvent& CriticalSectionEvent(uint32_t address);
  void ForgetCriticalSection(uint32_t address);

  explicit ConsoleState(memory::Memory& memory);
  ~ConsoleState();
  ConsoleState(const ConsoleState&) = delete;
  ConsoleState& operator=(const ConsoleState&) = delete;

 private:
  // Whether memory is the one this state was made for, and not a later memory that the allocator
  // put at the same host address: its serial tells them apart without touching guest memory.
  bool IsFor(const memory::Memory& memory) const {
    return &memory == &memory_ && memory.serial() == memory_serial_;
  }
  // The active memory's state, made under the lock when the current one is another memory's.
  static ConsoleState* Replace(memory::Memory& memory);
  GraphicsLibrary& MakeGraphics();

  memory::Memory& memory_;
  const uint64_t serial_;
  const uint64_t memory_serial_;
  uint32_t data_address_ = 0;
  std::mutex virtual_memory_mutex_;
  Reservations reservations_;
  GuestArena process_heap_;
  GuestArena runtime_heap_;

  std::mutex mutex_;
  std::unordered_map<uint32_t, uint32_t> errno_addresses_;
  std::unordered_map<uint32_t, int32_t> priorities_;
  std::unordered_map<uint32_t, kernel::XEvent*> events_;
  std::unique_ptr<GraphicsLibrary> graphics_;  // made under mutex_
  std::atomic<GraphicsLibrary*> graphics_made_{nullptr};  // every device call asks: no lock once made
  // The state of the active memory for the look without the lock: a state, once made, lives to the end.
  static inline std::atomic<ConsoleState*> current_{nullptr};
};

}  // namespace orvix::console
