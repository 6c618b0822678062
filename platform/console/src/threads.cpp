/*
 * Gives guest code its threads, events, semaphores and waits, with kernel objects named by 32-bit
 * handles in one process-wide table. A create routine makes the object and hands its reference to
 * AddKernelHandle. Later calls turn the handle back into a counted reference, work on that and
 * drop it on return, so a close on another thread cannot free the object under them. A guest
 * routine given a bad handle sets the last error and returns its failure value.
 */
#include "orvix/console/threads.h"

#include <array>
#include <chrono>
#include <atomic>
#include <mutex>
#include <span>

#include "console_log.h"
#include "kernel_handles.h"
#include "orvix/console/errors.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/thread_priority.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/status.h"
#include "orvix/kernel/xevent.h"
#include "orvix/kernel/xsemaphore.h"
#include "orvix/kernel/xthread.h"
#include "orvix/memory/memory.h"
#include "orvix/thread/read_mostly_lock.h"

namespace orvix::console {
namespace {

constexpr uint32_t kFirstKernelHandle = 0xE0000004;
constexpr uint32_t kKernelHandleStep = 4;
constexpr uint32_t kErrorTooManyPosts = 298;
constexpr uint32_t kHardwareThreadCount = 6;
// Failure value where 0 is a valid answer, as it is for processor 0.
constexpr uint32_t kNoPreviousValue = 0xFFFFFFFF;

// A lookup (one per handle of every wait and release, from every thread) reads the slot and takes
// its reference as a reader of the read-mostly lock, which costs it plain stores to its thread's
// own slot; a close empties the slot as the lock's writer, so that no lookup is between the load
// and the reference while the table's reference goes. Additions take the table's add lock. Slots
// come in chunks made as the handles reach them.
constexpr uint32_t kHandleChunkBits = 12;
constexpr uint32_t kHandleChunkSlots = 1u << kHandleChunkBits;
constexpr uint32_t kLastKernelHandle = 0xFFFFFFFC;
constexpr uint32_t kHandleSlots = (kLastKernelHandle - kFirstKernelHandle) / kKernelHandleStep + 1;
// (0xFFFFFFFC - 0xE0000004) / 4 + 1 is 0x7FFFFFF slots, which rounds up to 32768 chunks of 4096.
// Only the chunk pointers take room from the start.
constexpr uint32_t kHandleChunks = (kHandleSlots + kHandleChunkSlots - 1) / kHandleChunkSlots;

// A null entry is a free slot. A non-null entry owns one reference to its object.
struct HandleChunk {
  std::array<std::atomic<kernel::XObject*>, kHandleChunkSlots> objects{};
};

// Once stored, a chunk stays until the destructor, so a slot's address remains valid for the
// table's life. add_mutex guards next and the making of chunks, while the writer side of lookups
// guards the emptying of slots.
struct HandleTable {
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;
  // Gives back the reference of every handle still open, then the chunks. The relaxed loads rely
  // on no other thread using the table any more.
  ~HandleTable() {
    for (std::atomic<HandleChunk*>& chunk : chunks) {
      HandleChunk* c = chunk.load(std::memory_order_relaxed);
      if (!c) continue;
      for (std::atomic<kernel::XObject*>& object : c->objects) {
        if (kernel::XObject* o = object.load(std::memory_order_relaxed)) o->Release();
      }
      delete c;
    }
  }

  std::mutex add_mutex;
  uint32_t next = kFirstKernelHandle;  // under add_mutex
  // Counts apart from the slots, so a reader may see it a moment before or after the slot itself
  // changes.
  std::atomic<uint32_t> open{0};       // handles that name an object
  std::array<std::atomic<HandleChunk*>, kHandleChunks> chunks{};
  thread::ReadMostlyLock lookups;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Stores an optional result: address 0 or a range that cannot be written is passed over without an
// error. A routine whose output is required has to check the range first, as
// GuestGetExitCodeThread does.
void WriteWord(uint32_t address, uint32_t value) {
  if (address == 0) return;
  memory::Memory& memory = *memory::Memory::active();
  if (!GuestRangeOk(memory, address, 4, memory::kProtectReadWrite)) return;
  *memory.At<be<uint32_t>>(address) = value;
}

// The slot of a kernel handle, or null for a value that names none; made when make is set (under
// the table's add lock).
std::atomic<kernel::XObject*>* HandleSlot(HandleTable& table, uint32_t handle, bool make) {
  // Handles go in steps of 4, so 0xE0000006 leaves a remainder of 2 and names nothing. No upper
  // test is needed: the largest value that passes is 0xFFFFFFFC, whose index 0x7FFFFFE lies in the
  // last chunk.
  if (handle < kFirstKernelHandle || (handle - kFirstKernelHandle) % kKernelHandleStep != 0) return nullptr;
  const uint32_t index = (handle - kFirstKernelHandle) / kKernelHandleStep;
  // The index's high bits pick the chunk and its low 12 bits the slot: 0xE0004004 has index
  // 0x1000, so it is slot 0 of chunk 1.
  std::atomic<HandleChunk*>& chunk = table.chunks[index >> kHandleChunkBits];
  HandleChunk* c = chunk.load(std::memory_order_acquire);
  if (!c) {
    if (!make) return nullptr;
    c = new HandleChunk;
    // Pairs with the acquire load above, so a lookup that does not hold add_mutex and sees the
    // pointer also sees the chunk's slots set to null.
    chunk.store(c, std::memory_order_release);
  }
  return &c->objects[index & (kHandleChunkSlots - 1)];
}

}  // namespace

// Takes over the caller's reference, which stays in the slot until CloseKernelHandle or the
// table's end.
uint32_t AddKernelHandle(kernel::object_ref<kernel::XObject> object) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.add_mutex);
  // Past the last handle the numbers start again at the first, passing over those in use.
  for (;;) {
    // The step after 0xFFFFFFFC wraps next round to 0, and this test brings it back to the first
    // handle.
    if (table.next < kFirstKernelHandle) table.next = kFirstKernelHandle;
    std::atomic<kernel::XObject*>* slot = HandleSlot(table, table.next, true);
    const uint32_t handle = table.next;
    table.next += kKernelHandleStep;
    // A close does not hold add_mutex, so the slot may be emptied just after this load; the search
    // then merely passes over it. It cannot be filled by another thread, since additions hold the
    // mutex.
    if (slot->load(std::memory_order_relaxed) != nullptr) continue;
    // release() gives up the reference without lowering the count, so the slot now owns it. The
    // release order lets a lookup on another thread see the finished object.
    slot->store(object.release(), std::memory_order_release);
    table.open.fetch_add(1, std::memory_order_relaxed);
    return handle;
  }
}

kernel::object_ref<kernel::XObject> KernelHandleObject(uint32_t handle) {
  HandleTable& table = Handles();
  return table.lookups.WhileReading([&table, handle] {
    std::atomic<kernel::XObject*>* slot = HandleSlot(table, handle, false);
    // A value that names no slot and a slot that is empty both give an empty reference, which
    // callers have to test.
    return kernel::retain_object(slot ? slot->load(std::memory_order_acquire) : nullptr);
  });
}

bool CloseKernelHandle(uint32_t handle) {
  HandleTable& table = Handles();
  // Declared outside the locked block so that the table's reference is dropped after the writer
  // lock is let go. An object's destruction may take time, and under the lock it would hold up
  // every lookup.
  kernel::object_ref<kernel::XObject> closed;
  {
    std::lock_guard lock(table.lookups);
    std::atomic<kernel::XObject*>* slot = HandleSlot(table, handle, false);
    if (!slot) return false;
    // The exchange hands the object to one caller only. A second close of the same handle gets
    // null, returns false and leaves the count of open handles alone.
    closed = kernel::object_ref<kernel::XObject>(slot->exchange(nullptr, std::memory_order_acq_rel));
  }
  if (!closed) return false;
  table.open.fetch_sub(1, std::memory_order_relaxed);
  return true;  // the object goes with its last reference, here or where another user lets go
}

uint32_t OpenKernelHandleCount() { return Handles().open.load(std::memory_order_relaxed); }

// The first argument is ignored. A zero thread_id_address means that the caller does not want the
// id.
uint32_t GuestCreateThread(uint32_t, uint32_t stack_size, uint32_t entry, uint32_t parameter, uint32_t flags,
                           uint32_t thread_id_address) {
  kernel::KernelState* kernel = system::kernel_state();
  if (!kernel || entry == 0) {
    GuestSetLastError(kErrorInvalidParameter);
    return 0;
  }
  kernel::XThread::CreationParams params;
  params.start_address = entry;
  params.start_context = parameter;
  params.stack_size = stack_size;
  // Only the suspended bit is translated to the kernel's own flag; the other guest bits are not
  // passed on.
  params.creation_flags = (flags & kCreateSuspended) ? kernel::XThread::kCreateSuspended : 0;
  uint32_t status = kernel::kStatusSuccess;
  kernel::XThread* thread = kernel->CreateThread(params, &status);
  if (!thread) {
    ORVIX_LOG_ERROR(LogCategory(), "GuestCreateThread: entry {:#010x} did not start (status {:#010x})", entry, status);
    GuestSetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  // The id is read while this call still holds the reference. After AddKernelHandle the table owns
  // it, and a close could end the object.
  WriteWord(thread_id_address, thread->thread_id());
  return AddKernelHandle(kernel::object_ref<kernel::XObject>(thread));
}

uint32_t GuestBeginThread(uint32_t security, uint32_t stack_size, uint32_t entry, uint32_t parameter,
                          uint32_t flags, uint32_t thread_id_address) {
  return GuestCreateThread(security, stack_size, entry, parameter, flags, thread_id_address);
}

uint32_t GuestResumeThread(uint32_t handle) {
  const auto thread = KernelHandleAs<kernel::XThread>(handle);
  if (!thread) {
    GuestSetLastError(kErrorInvalidHandle);
    return kNoPreviousValue;
  }
  uint32_t previous = 0;
  if (thread->Resume(&previous) != kernel::kStatusSuccess) return kNoPreviousValue;
  return previous;
}

uint32_t GuestSetThreadProcessor(uint32_t handle, uint32_t processor) {
  const auto thread = KernelHandleAs<kernel::XThread>(handle);
  if (!thread || processor >= kHardwareThreadCount) {
    // A bad handle is reported ahead of a bad processor number, so when both are wrong the guest
    // sees kErrorInvalidHandle.
    GuestSetLastError(thread ? kErrorInvalidParameter : kErrorInvalidHandle);
    return kNoPreviousValue;
  }
  // Read before the change, since the routine returns the processor that the thread had until now.
  const uint32_t previous = thread->active_cpu();
  thread->SetActiveCpu(uint8_t(processor));
  return previous;
}

uint32_t GuestGetExitCodeThread(uint32_t handle, uint32_t exit_code) {
  const auto thread = KernelHandleAs<kernel::XThread>(handle);
  memory::Memory* memory = memory::Memory::active();
  if (!thread || !memory || !GuestRangeOk(*memory, exit_code, 4, memory::kProtectReadWrite)) {
    GuestSetLastError(thread ? kErrorInvalidParameter : kErrorInvalidHandle);
    return 0;
  }
  // The kernel's exit code is passed on unchanged, so the guest's value for a running thread has
  // to equal the kernel's.
  static_assert(kStillActive == kernel::XThread::kStillActive);
  WriteWord(exit_code, thread->exit_code());
  return 1;
}

uint32_t GuestCreateEvent(uint32_t, uint32_t manual_reset, uint32_t initial_state, uint32_t) {
  const auto mode = manual_reset != 0 ? kernel::XEvent::ResetMode::kManual : kernel::XEvent::ResetMode::kAuto;
  // The handle's reference is the one the new object starts with; object_ref takes it over without
  // raising the count.
  return AddKernelHandle(kernel::object_ref<kernel::XObject>(new kernel::XEvent(mode, initial_state != 0)));
}

uint32_t GuestSetEvent(uint32_t handle) {
  const auto event = KernelHandleAs<kernel::XEvent>(handle);
  if (!event) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  event->Set();
  return 1;
}

uint32_t GuestCreateSemaphore(uint32_t, int32_t initial, int32_t maximum, uint32_t) {
  // An initial count equal to the maximum is accepted, as is 0. An initial 3 with a maximum of 2
  // is refused before any object is made.
  if (maximum < 1 || initial < 0 || initial > maximum) {
    GuestSetLastError(kErrorInvalidParameter);
    return 0;
  }
  return AddKernelHandle(kernel::object_ref<kernel::XObject>(new kernel::XSemaphore(initial, maximum)));
}

uint32_t GuestReleaseSemaphore(uint32_t handle, int32_t count, uint32_t previous_address) {
  const auto semaphore = KernelHandleAs<kernel::XSemaphore>(handle);
  if (!semaphore) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  int32_t previous = 0;
  const bool released = semaphore->Post(count, &previous);
  // Written before the outcome is tested, so a refused release stores a previous count too: the
  // one Post gave, or the initial 0 if it gave none.
  WriteWord(previous_address, uint32_t(previous));
  if (!released) {
    // A count below 1 is a bad argument; with a valid count the refusal is put down to the
    // semaphore's maximum.
    GuestSetLastError(count < 1 ? kErrorInvalidParameter : kErrorTooManyPosts);
    return 0;
  }
  return 1;
}

uint32_t GuestWaitForSingleObject(uint32_t handle, uint32_t milliseconds) {
  // The wait holds its own reference: a close of the handle meanwhile leaves the object to it.
  const kernel::object_ref<kernel::XObject> held = KernelHandleObject(handle);
  kernel::XObject* const object[] = {held.get()};
  if (!object[0]) {
    GuestSetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  kernel::Timeout timeout;
  // A timeout left unset stands for a wait without end, so kInfinite must not be turned into a
  // duration. 0 milliseconds does become one, of no length.
  if (milliseconds != kInfinite) timeout = std::chrono::milliseconds(milliseconds);
  const uint32_t status = kernel::WaitMultipleKept(object, kernel::WaitType::kAny, timeout);
  return status == kernel::kStatusTimeout ? kWaitTimeout : kWaitObject0;
}

void GuestSleep(uint32_t milliseconds) { kernel::Delay(std::chrono::milliseconds(milliseconds)); }

uint32_t GuestWaitForMultipleObjectsThunk(uint32_t count, uint32_t handles, uint32_t wait_all, uint32_t milliseconds) {
  memory::Memory* memory = memory::Memory::active();
  // The count is bounded before count * 4 is worked out for the range check, so the product cannot
  // overflow, and it also fits the fixed arrays below.
  if (count == 0 || count > kMaximumWaitObjects || !memory ||
      !GuestRangeOk(*memory, handles, count * 4, memory::kProtectRead)) {
    ORVIX_LOG_ERROR(LogCategory(), "GuestWaitForMultipleObjectsThunk: {} handles at {:#010x} refused", count, handles);
    GuestSetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  // Keeps a reference to each object for the whole wait, while objects holds the bare pointers
  // that the wait takes. The two arrays run in step.
  std::array<kernel::object_ref<kernel::XObject>, kMaximumWaitObjects> held;
  std::array<kernel::XObject*, kMaximumWaitObjects> objects{};
  const be<uint32_t>* words = memory->At<be<uint32_t>>(handles);
  for (uint32_t i = 0; i < count; ++i) {
    held[i] = KernelHandleObject(words[i]);
    objects[i] = held[i].get();
    // One bad handle refuses the whole wait before it starts. The references already taken go when
    // held is destroyed.
    if (!objects[i]) {
      GuestSetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
  }
  kernel::Timeout timeout;
  if (milliseconds != kInfinite) timeout = std::chrono::milliseconds(milliseconds);
  // Only the first count entries are passed; those after them are null.
  const uint32_t status = kernel::WaitMultipleKept(std::span<kernel::XObject* const>(objects.data(), count),
                                               wait_all ? kernel::WaitType::kAll : kernel::WaitType::kAny, timeout);
  if (status == kernel::kStatusTimeout) return kWaitTimeout;
  if (kernel::StatusFailed(status)) {
    GuestSetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  // Carries the index of the object that ended the wait: kStatusWait0 + 2 becomes kWaitObject0 +
  // 2, the third handle in the guest's array.
  return kWaitObject0 + (status - kernel::kStatusWait0);
}

uint32_t GuestDuplicateHandle(uint32_t source_process, uint32_t source, uint32_t target_process, uint32_t target,
                              uint32_t, uint32_t, uint32_t) {
  memory::Memory* memory = memory::Memory::active();
  if (source_process != kCurrentProcessHandle || target_process != kCurrentProcessHandle || !memory ||
      !GuestRangeOk(*memory, target, 4, memory::kProtectReadWrite)) {
    GuestSetLastError(kErrorInvalidParameter);
    return 0;
  }
  kernel::object_ref<kernel::XObject> object;
  // kCurrentThreadHandle means whichever thread uses it. Duplicating it gives a table handle that
  // names this thread from any other thread as well.
  if (source == kCurrentThreadHandle) {
    // GetCurrentThread gives a bare pointer, so a reference is taken first. The release and rewrap
    // pass that same reference on as an XObject without changing the count.
    object = kernel::object_ref<kernel::XObject>(kernel::retain_object(kernel::XThread::GetCurrentThread()).release());
  } else {
    object = KernelHandleObject(source);
  }
  if (!object) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  // The new handle has a reference of its own to the same object, so closing either handle leaves
  // the other usable.
  WriteWord(target, AddKernelHandle(std::move(object)));
  return 1;
}

}  // namespace orvix::console
