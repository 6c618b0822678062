// Guest memory: one 4 GiB (+ 0x1000) reservation in which guest address a lives at base + a, plus
// 0x1000 from 0xE0000000 on. The three physical views (0xA0000000, 0xC0000000, 0xE0000000) are
// mappings of one shared-memory object, so a store through one is seen through the others. A fourth
// mapping of it, outside the reservation, is the GPU's view (physical_membase()).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "orvix/memory/byte_order.h"
#include "orvix/memory/physical_watches.h"

namespace orvix::memory {

inline constexpr uint64_t kReservationSize = 0x100001000ull;
inline constexpr uint32_t kPageSize = 0x1000;
inline constexpr uint32_t kPhysicalSize = 0x20000000;
inline constexpr uint32_t kPhysicalMask = kPhysicalSize - 1;
inline constexpr uint32_t kFirstPhysicalView = 0xA0000000;
inline constexpr uint32_t kHighViewStart = 0xE0000000;
inline constexpr uint32_t kHighViewHostOffset = 0x1000;

// Host offset of guest address a from base: the high physical view sits one page further. Every
// guest access computes it, so without a compare: a + (2^32 - kHighViewStart) carries into bit 32
// exactly from the high view on, and that bit shifted down to the page's is the offset.
constexpr uint64_t GuestToHostOffset(uint32_t a) {
  constexpr uint64_t kCarryFromHighView = 0x100000000ull - kHighViewStart;
  constexpr uint32_t kCarryToPageShift = 32 - 12;
  static_assert(kHighViewHostOffset == 1u << 12);
  return uint64_t(a) + (((uint64_t(a) + kCarryFromHighView) >> kCarryToPageShift) & kHighViewHostOffset);
}
inline uint8_t* Translate(uint8_t* base, uint32_t a) { return base + GuestToHostOffset(a); }

// True when [address, address + size) begins below the high view and ends inside it: two host
// spans, the second one page further on than its guest address says.
constexpr bool CrossesHighViewStart(uint64_t address, uint64_t size) {
  return address < kHighViewStart && address + size > kHighViewStart;
}

enum Protect : uint32_t {
  kProtectNone = 0,
  kProtectRead = 1,
  kProtectWrite = 2,
  kProtectReadWrite = kProtectRead | kProtectWrite,
};

enum class PageState : uint8_t { kFree = 0, kReserved = 1, kCommitted = 2 };

struct RegionInfo {
  uint32_t base_address = 0;      // first page of the run that shares state and protection
  uint32_t allocation_base = 0;   // first page of the reservation the address belongs to
  uint32_t region_size = 0;       // bytes of that run
  PageState state = PageState::kFree;
  uint32_t protect = kProtectNone;
};

class Memory {
 public:
  Memory() = default;
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Reserves the address space and maps the physical views. False (and logged) on failure. The
  // last memory initialised is the process's guest memory (active()) until it is destroyed.
  bool Initialize();
  // Inline: every guest-memory reach of game code asks for it.
  static Memory* active() { return active_.load(std::memory_order_acquire); }
  // Counts up with every Initialize in the process: host state kept for one guest memory can tell
  // it from a later memory that the allocator happened to put at the same host address.
  uint64_t serial() const { return serial_; }

  uint8_t* virtual_membase() const { return base_; }
  // Host address of guest physical address 0 in the GPU's view: all 512 MiB readable and writable
  // whatever the guest's protection (uncommitted pages read as zeros), and never write-watched, so
  // that what the GPU stores lands without running the watches that guest stores run. Null before
  // Initialize.
  uint8_t* physical_membase() const { return physical_base_; }
  // The runs (offset, length) of physical memory that may hold data, ascending; the rest reads as
  // zeros. All of it when the system cannot tell.
  std::vector<std::pair<uint32_t, uint32_t>> PhysicalDataRuns() const;
  // Host view of guest physical address p (taken modulo the physical size).
  uint8_t* TranslatePhysical(uint32_t p) const { return base_ + kFirstPhysicalView + (p & kPhysicalMask); }
  uint8_t* TranslateVirtual(uint32_t a) const { return Translate(base_, a); }
  template <typename T>
  T* At(uint32_t a) const {
    return reinterpret_cast<T*>(TranslateVirtual(a));
  }
  // Guest address of a host pointer into the reservation (0 when outside it).
  uint32_t HostToGuestVirtual(const void* host) const;

  // Write watches of physical memory (physical_watches.h); there once Initialize succeeded.
  PhysicalWatches& physical_watches() const { return *watches_; }
  // Withholds (watched) or gives back host write access to the physical pages of [p, p + size) in
  // every view, keeping their recorded protection: Commit and Protect keep a watched page read-only.
  void SetPhysicalWriteWatch(uint32_t p, uint32_t size, bool watched);
  bool IsPhysicalWriteWatched(uint32_t p) const;
  // The runs (start, length) of watched pages among the physical pages of [p, p + size).
  std::vector<std::pair<uint32_t, uint32_t>> PhysicalWriteWatchedRuns(uint32_t p, uint32_t size) const;

  // Page-granular virtual-memory operations; ranges are widened to whole pages. An address in a
  // physical view acts on the physical pages, and so on every view that aliases them. Decommit and
  // Release of watched physical pages run their invalidation callbacks first.
  bool Reserve(uint32_t address, uint32_t size);
  bool Commit(uint32_t address, uint32_t size, uint32_t protect = kProtectReadWrite);
  bool Decommit(uint32_t address, uint32_t size);
  bool Release(uint32_t address, uint32_t size);
  bool Protect(uint32_t address, uint32_t size, uint32_t protect);
  // Reserves size bytes at an alignment-aligned place of [low, high) (high at most the first
  // physical view), searched under one lock; the reserved address, or 0 when there is none.
  // Bottom-up takes the lowest place whose pages are all free. Top-down starts at the highest
  // aligned start and, at a taken page, continues below the start of its reservation, or at a free
  // run too short, below the run's end.
  uint32_t ReserveFreeRange(uint32_t low, uint32_t high, uint32_t size, uint32_t alignment, bool top_down);
  RegionInfo Query(uint32_t address) const;
  // True when every byte of [address, address + size) is committed with the given access and the
  // range is one host span from TranslateVirtual(address): a range across kHighViewStart is refused
  // (the caller splits it there). Without the lock: each page's access is read once, as the last
  // change of it left it.
  bool IsAccessible(uint32_t address, uint32_t size, uint32_t protect = kProtectRead) const {
    // Within one page, the usual case, without a call: such a range cannot wrap or cross the seam.
    if (size - 1 < kPageSize - (address & (kPageSize - 1)) && access_ && protect < kAccessCommitted) {
      const uint8_t wanted = uint8_t(protect | kAccessCommitted);
      return (access_[PageIndex(address)].load(std::memory_order_acquire) & wanted) == wanted;
    }
    return IsAccessibleRange(address, size, protect);
  }

  // Device registers at guest addresses [base, base + size) within one block of the mask (base &
  // ~mask is 0): guest loads and stores there call read and write with the calling thread's register
  // context (null on host threads), context and the address. False, logged, when the range is
  // malformed or taken.
  using MappedReadCallback = uint32_t (*)(void* ppc_context, void* context, uint32_t address);
  using MappedWriteCallback = void (*)(void* ppc_context, void* context, uint32_t address, uint32_t value);
  bool AddVirtualMappedRange(uint32_t base, uint32_t mask, uint32_t size, void* context, MappedReadCallback read,
                             MappedWriteCallback write);
  // Once it returns, no callback of the range runs any more.
  void RemoveVirtualMappedRange(uint32_t base);

 private:
  struct PageEntry {
    PageState state = PageState::kFree;
    uint8_t protect = kProtectNone;
    uint32_t allocation_base = 0;
  };
  static size_t PageIndex(uint32_t a) {
    if (a < kFirstPhysicalView) return a / kPageSize;
    return kVirtualPages + (a & kPhysicalMask) / kPageSize;
  }
  // A page's access as IsAccessible reads it: its protection, with this bit when committed.
  static constexpr uint8_t kAccessCommitted = 0x80;
  // IsAccessible of any range.
  bool IsAccessibleRange(uint32_t address, uint32_t size, uint32_t protect) const;
  // Stores the access of page index from its entry; the caller holds mutex_.
  void PublishAccessLocked(size_t index);
  // Free pages from the virtual page at address on, counting at most limit.
  uint32_t FreePagesFrom(uint32_t address, uint32_t limit) const;
  static constexpr size_t kVirtualPages = kFirstPhysicalView / kPageSize;
  static inline std::atomic<Memory*> active_{nullptr};
  static inline std::atomic<uint64_t> next_serial_{1};
  uint64_t serial_ = 0;
  // size in 64 bits: a page-widened size may not fit 32.
  bool ValidRange(uint32_t address, uint64_t size) const;
  bool SetHostProtection(uint32_t address, uint32_t size, uint32_t protect);
  void DiscardHostPages(uint32_t address, uint32_t size);
  // mprotects the physical pages of [p, p + size) in every view to protect (kRecordedProtect: each
  // page's own), less write access on watched pages. The caller holds mutex_.
  static constexpr uint32_t kRecordedProtect = 0xFFFFFFFF;
  bool SetPhysicalHostProtection(uint32_t p, uint32_t size, uint32_t protect);

  uint8_t* base_ = nullptr;
  uint8_t* physical_base_ = nullptr;
  int physical_fd_ = -1;
  mutable std::mutex mutex_;
  std::vector<PageEntry> pages_;
  std::unique_ptr<std::atomic<uint8_t>[]> access_;  // per entry of pages_, written under mutex_
  std::vector<bool> write_watched_;  // per physical page
  std::unique_ptr<PhysicalWatches> watches_;
};

}  // namespace orvix::memory
