// Mapped device ranges sit on the process's MMIO handler; each registration keeps its callbacks in
// a record that the handler's trampolines receive as their context.
#include <map>
#include <memory>
#include <mutex>

#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/mmio_handler.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::memory {
namespace {

// Must stay at one address while registered, because the handler holds a raw pointer to it.
struct MappedRange {
  void* context;
  Memory::MappedReadCallback read;
  Memory::MappedWriteCallback write;
};

std::mutex& RangesMutex() {
  static std::mutex mutex;
  return mutex;
}
// Keyed by the range's guest base address; accessed with RangesMutex held. The unique_ptr keeps a
// record in place.
std::map<uint32_t, std::unique_ptr<MappedRange>>& Ranges() {
  static std::map<uint32_t, std::unique_ptr<MappedRange>> ranges;
  return ranges;
}

// Null when the accessing thread has no ThreadState, so callbacks can receive a null first
// argument.
void* CallingContext() {
  runtime::ThreadState* state = runtime::ThreadState::Get();
  return state ? state->context() : nullptr;
}

uint32_t ReadTrampoline(void* record, uint32_t address) {
  auto* range = static_cast<MappedRange*>(record);
  return range->read(CallingContext(), range->context, address);
}

void WriteTrampoline(void* record, uint32_t address, uint32_t value) {
  auto* range = static_cast<MappedRange*>(record);
  range->write(CallingContext(), range->context, address, value);
}

}  // namespace

bool Memory::AddVirtualMappedRange(uint32_t base, uint32_t mask, uint32_t size, void* context,
                                   MappedReadCallback read, MappedWriteCallback write) {
  // Computed in 64 bits: mask 0xFFFF0000 gives 0x10000, and mask 0 gives 0x100000000 instead of
  // wrapping to 0.
  const uint64_t block_size = uint64_t(~mask) + 1;
  // The base must lie on a block boundary and the size must fit in one block: with mask
  // 0xFFFF0000, base 0x7FC81000 is refused.
  if (!read || !write || (base & ~mask) != 0 || size == 0 || size > block_size) {
    ORVIX_LOG_ERROR(log::core(), "Memory: mapped range {:#010x}+{:#x} (mask {:#010x}) is malformed", base, size,
                    mask);
    return false;
  }
  std::lock_guard lock(RangesMutex());
  // Built before registration, since an access may reach the trampolines as soon as the handler
  // knows the range. If registration fails, the record is freed on return.
  auto record = std::make_unique<MappedRange>(MappedRange{context, read, write});
  if (!runtime::MMIOHandler::global_handler()->RegisterRange(base, size, record.get(), &ReadTrampoline,
                                                             &WriteTrampoline)) {
    return false;
  }
  Ranges()[base] = std::move(record);
  return true;
}

// A base that was never added, or is already removed, is ignored.
void Memory::RemoveVirtualMappedRange(uint32_t base) {
  std::lock_guard lock(RangesMutex());
  auto it = Ranges().find(base);
  if (it == Ranges().end()) return;
  // The handler's lock waits for callbacks in flight, so the record can go afterwards.
  runtime::MMIOHandler::global_handler()->UnregisterRange(base);
  Ranges().erase(it);
}

}  // namespace orvix::memory
