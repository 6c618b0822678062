/*
 * Lays out the 32-bit guest address space inside one host reservation and tracks each page as
 * free, reserved or committed. Physical memory is a single memfd, mapped at three guest views and
 * once more for the GPU, so a store through one mapping shows in the others. Methods that change
 * pages hold mutex_ while they update host protection and the page table, then publish each page's
 * access byte, which IsAccessibleRange reads without a lock. Initialize must succeed before the
 * memory is used, and whatever it created before a failure is left to the destructor.
 */
#include "orvix/memory/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "orvix/log.h"
#include "orvix/memory/physical_watches.h"
#include "orvix/memory/teardown_callbacks.h"
#include "orvix/thread/global_critical_region.h"

namespace orvix::memory {
namespace {

// The console never maps its first 64 KiB page, so a null guest pointer faults.
constexpr uint32_t kNullGuardSize = 0x10000;
// The same physical byte appears in each view: offset 0x1000 is at 0xA0001000, 0xC0001000 and
// 0xE0001000.
constexpr uint32_t kPhysicalViews[] = {0xA0000000, 0xC0000000, 0xE0000000};
constexpr size_t kPhysicalPages = kPhysicalSize / kPageSize;

// Write access brings read access with it, so a write-only request becomes readable too. Without
// either bit the pages stay inaccessible.
int HostProtection(uint32_t protect) {
  int prot = PROT_NONE;
  if (protect & kProtectRead) prot |= PROT_READ;
  if (protect & kProtectWrite) prot |= PROT_READ | PROT_WRITE;
  return prot;
}

bool IsPhysical(uint32_t a) { return a >= kFirstPhysicalView; }

// Splits [address, address + size) at the view boundaries and calls f(segment_address, segment_size).
template <typename F>
bool ForEachViewSegment(uint32_t address, uint32_t size, F&& f) {
  // Held in 64 bits so that a range ending exactly at 4 GiB does not wrap to 0 and end the loop
  // early.
  uint64_t a = address;
  const uint64_t end = uint64_t(address) + size;
  while (a < end) {
    // Everything below the first physical view is one segment. When a view spans 0x20000000 bytes,
    // 0xBFFFF000+0x2000 becomes 0xBFFFF000+0x1000 and 0xC0000000+0x1000. The split matters because
    // each piece is then masked to a physical offset of its own.
    uint64_t boundary = a < kFirstPhysicalView ? kFirstPhysicalView : (a & ~uint64_t(kPhysicalMask)) + kPhysicalSize;
    uint64_t segment_end = std::min(end, boundary);
    if (!f(uint32_t(a), uint32_t(segment_end - a))) return false;
    a = segment_end;
  }
  return true;
}

uint32_t PageFloor(uint32_t a) { return a & ~(kPageSize - 1); }

// Plain atomics: a memory destroyed during the process's exit still finds them.
std::atomic<TeardownCallback> g_teardown_callbacks[kMaxTeardownCallbacks];

void RunTeardownCallbacks(Memory& memory) {
  for (auto& slot : g_teardown_callbacks) {
    if (const TeardownCallback callback = slot.load(std::memory_order_acquire)) callback(memory);
  }
}

}  // namespace

bool AddTeardownCallback(TeardownCallback callback) {
  for (auto& slot : g_teardown_callbacks) {
    // Set anew for each slot, because a failed exchange overwrites it with the callback found
    // there. Slots are claimed without a lock, and a callback added twice runs twice.
    TeardownCallback empty = nullptr;
    if (slot.compare_exchange_strong(empty, callback, std::memory_order_acq_rel)) return true;
  }
  ORVIX_LOG_ERROR(log::core(), "Memory: no room for another teardown callback");
  return false;
}

Memory::~Memory() {
  Memory* self = this;
  // Clears the active memory only if it is still this one, so a newer instance that has taken over
  // stays active.
  active_.compare_exchange_strong(self, nullptr);
  // Threads of host services may still be storing here; they stop before anything goes.
  RunTeardownCallbacks(*this);
  watches_.reset();
  // The guest's physical views lie inside the reservation, so this unmaps them as well. The checks
  // let a partly initialised memory be destroyed.
  if (base_) munmap(base_, kReservationSize);
  if (physical_base_) munmap(physical_base_, kPhysicalSize);
  if (physical_fd_ >= 0) close(physical_fd_);
}

// Lists the stretches of physical memory that may hold data, as offset and length. What lies
// between them are holes in the memfd, which read as zero: data from 0x10000 to 0x30000 gives the
// pair 0x10000, 0x20000.
std::vector<std::pair<uint32_t, uint32_t>> Memory::PhysicalDataRuns() const {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  const off_t size = off_t(kPhysicalSize);
  off_t offset = 0;
  while (offset < size) {
    const off_t data = lseek(physical_fd_, offset, SEEK_DATA);
    if (data < 0) {
      // ENXIO: only a hole is left; anything else: the system cannot tell, so everything counts.
      if (errno != ENXIO) return {{0, uint32_t(kPhysicalSize)}};
      break;
    }
    if (data >= size) break;
    off_t hole = lseek(physical_fd_, data, SEEK_HOLE);
    // Without a usable answer the rest of the memory counts as data, so nothing is missed.
    if (hole < 0 || hole > size) hole = size;
    runs.emplace_back(uint32_t(data), uint32_t(hole - data));
    offset = hole;
  }
  return runs;
}

bool Memory::Initialize() {
  // Only claims addresses: PROT_NONE makes each access fault until a commit opens the page, and
  // MAP_NORESERVE keeps the range from counting as used swap.
  void* reservation = mmap(nullptr, kReservationSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reservation == MAP_FAILED) {
    ORVIX_LOG_ERROR(log::core(), "Memory: cannot reserve {:#x} bytes of address space", kReservationSize);
    return false;
  }
  base_ = static_cast<uint8_t*>(reservation);
  physical_fd_ = memfd_create("orvix-physical", MFD_CLOEXEC);
  if (physical_fd_ < 0 || ftruncate(physical_fd_, kPhysicalSize) != 0) {
    ORVIX_LOG_ERROR(log::core(), "Memory: cannot create the physical memory object");
    return false;
  }
  for (uint32_t view : kPhysicalViews) {
    void* at = base_ + GuestToHostOffset(view);
    // MAP_FIXED replaces that part of the reservation in place. The offset helper is needed
    // because the highest view is shifted on the host.
    if (mmap(at, kPhysicalSize, PROT_NONE, MAP_SHARED | MAP_FIXED, physical_fd_, 0) == MAP_FAILED) {
      ORVIX_LOG_ERROR(log::core(), "Memory: cannot map the physical view at {:#010x}", view);
      return false;
    }
  }
  // Always readable and writable, so neither guest protection nor write watching affects accesses
  // through it.
  void* gpu_view = mmap(nullptr, kPhysicalSize, PROT_READ | PROT_WRITE, MAP_SHARED, physical_fd_, 0);
  if (gpu_view == MAP_FAILED) {
    ORVIX_LOG_ERROR(log::core(), "Memory: cannot map the GPU's view of physical memory");
    return false;
  }
  physical_base_ = static_cast<uint8_t*>(gpu_view);
  // One entry per virtual page, followed by one per physical page. The three views share the
  // physical entries, so a change made through one holds for the others.
  pages_.assign(kVirtualPages + kPhysicalPages, PageEntry{});
  access_ = std::make_unique<std::atomic<uint8_t>[]>(pages_.size());  // zero: nothing committed
  write_watched_.assign(kPhysicalPages, false);
  watches_ = std::make_unique<PhysicalWatches>(*this);
  serial_ = next_serial_.fetch_add(1, std::memory_order_relaxed);
  // Published last, with release order, so that a thread that loads this pointer with acquire
  // finds every member set up.
  active_.store(this, std::memory_order_release);
  return true;
}

// Returns 0 for a host pointer outside the guest's address space, which callers cannot tell from
// guest address 0.
uint32_t Memory::HostToGuestVirtual(const void* host) const {
  auto p = static_cast<const uint8_t*>(host);
  if (p < base_ || p >= base_ + kReservationSize) return 0;
  const uint64_t offset = uint64_t(p - base_);
  if (offset >= GuestToHostOffset(kHighViewStart)) return uint32_t(offset - kHighViewHostOffset);
  if (offset >= kHighViewStart) return 0;  // the unmapped page before the high view
  return uint32_t(offset);
}

bool Memory::ValidRange(uint32_t address, uint64_t size) const {
  // The sum is 64 bits wide, so an end of exactly 4 GiB passes and anything beyond it fails
  // instead of wrapping.
  if (size == 0 || address + size > 0x100000000ull) return false;
  return address >= kNullGuardSize;
}

bool Memory::SetHostProtection(uint32_t address, uint32_t size, uint32_t protect) {
  return ForEachViewSegment(address, size, [&](uint32_t a, uint32_t n) {
    const int prot = HostProtection(protect);
    if (!IsPhysical(a)) return mprotect(base_ + a, n, prot) == 0;
    // Changing physical pages through one view changes their protection in all three.
    return SetPhysicalHostProtection(a & kPhysicalMask, n, protect);
  });
}

// Takes a physical offset, not a guest address. With kRecordedProtect each page gets back the
// protection noted in pages_, which reapplies the write watches without altering what the guest
// asked for.
bool Memory::SetPhysicalHostProtection(uint32_t p, uint32_t size, uint32_t protect) {
  const size_t first = p / kPageSize;
  const size_t end = (uint64_t(p) + size + kPageSize - 1) / kPageSize;
  auto host_protection_of = [&](size_t page) {
    const uint32_t recorded = protect == kRecordedProtect ? pages_[kVirtualPages + page].protect : protect;
    const int prot = HostProtection(recorded);
    // A watched page stays read-only on the host even if the guest may write it, so that a guest
    // store faults. The entry in pages_ keeps the guest's protection.
    return write_watched_[page] ? prot & ~PROT_WRITE : prot;
  };
  // Neighbouring pages with equal host protection are changed together, once per view: two
  // read-only pages followed by a writable one take two runs and six mprotect calls.
  for (size_t run = first; run < end;) {
    const int prot = host_protection_of(run);
    size_t run_end = run + 1;
    while (run_end < end && host_protection_of(run_end) == prot) ++run_end;
    for (uint32_t view : kPhysicalViews) {
      if (mprotect(TranslateVirtual(view + uint32_t(run * kPageSize)), (run_end - run) * kPageSize, prot) != 0) {
        return false;
      }
    }
    run = run_end;
  }
  return true;
}

void Memory::DiscardHostPages(uint32_t address, uint32_t size) {
  ForEachViewSegment(address, size, [&](uint32_t a, uint32_t n) {
    if (IsPhysical(a)) {
      // MADV_DONTNEED on a shared mapping would leave the data in the memfd. Punching a hole frees
      // it for all views, which then read zero; the kernel requires the keep-size flag with it.
      fallocate(physical_fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, a & kPhysicalMask, n);
    } else {
      // Private anonymous pages are dropped and come back filled with zeros at the next access.
      madvise(base_ + a, n, MADV_DONTNEED);
    }
    return true;
  });
}

bool Memory::Reserve(uint32_t address, uint32_t size) {
  std::lock_guard lock(mutex_);
  const uint32_t first = PageFloor(address);
  // The start is rounded down to its page, and the size grows by the same distance so that the end
  // stays where the caller put it.
  if (!ValidRange(first, uint64_t(size) + (address - first))) return false;
  const uint32_t last = PageFloor(address + size - 1);
  for (uint64_t a = first; a <= last; a += kPageSize) {
    // Every page is checked before the first is marked, so a refused call changes nothing.
    if (pages_[PageIndex(uint32_t(a))].state != PageState::kFree) return false;
  }
  for (uint64_t a = first; a <= last; a += kPageSize) {
    // Each page records the start of its reservation, which Query reports and ReserveFreeRange
    // uses to step over it. The access byte needs no update, since neither free nor reserved pages
    // grant access.
    pages_[PageIndex(uint32_t(a))] = PageEntry{PageState::kReserved, kProtectNone, first};
  }
  return true;
}

bool Memory::Commit(uint32_t address, uint32_t size, uint32_t protect) {
  std::lock_guard lock(mutex_);
  const uint32_t first = PageFloor(address);
  if (!ValidRange(first, uint64_t(size) + (address - first))) return false;
  const uint32_t last = PageFloor(address + size - 1);
  const uint32_t span = last - first + kPageSize;
  // Host protection comes before the records, so an access byte never announces a commit whose
  // mprotect failed.
  if (!SetHostProtection(first, span, protect)) {
    ORVIX_LOG_ERROR(log::core(), "Memory: commit of {:#010x}+{:#x} failed", address, size);
    return false;
  }
  for (uint64_t a = first; a <= last; a += kPageSize) {
    PageEntry& page = pages_[PageIndex(uint32_t(a))];
    // A free page may be committed without a Reserve, and this call then becomes its allocation.
    // Reserved pages keep the base they have, and committed ones just take the new protection.
    if (page.state == PageState::kFree) page.allocation_base = first;
    page.state = PageState::kCommitted;
    page.protect = uint8_t(protect);
    PublishAccessLocked(PageIndex(uint32_t(a)));
  }
  return true;
}

bool Memory::Decommit(uint32_t address, uint32_t size) {
  const uint32_t first = PageFloor(address);
  if (!ValidRange(first, uint64_t(size) + (address - first))) return false;
  const uint32_t last = PageFloor(address + size - 1);
  const uint32_t span = last - first + kPageSize;
  // Caches of the physical pages drop them before their contents go; the global critical region
  // stays held so that none re-validates them before they are gone.
  std::unique_lock<std::recursive_mutex> global_lock;
  // Only ranges that reach into the physical views have watches to invalidate. The global critical
  // region is taken before mutex_; taking them the other way round elsewhere could deadlock.
  if (watches_ && uint64_t(first) + span > kFirstPhysicalView) {
    global_lock = std::unique_lock(thread::global_critical_region::mutex());
    ForEachViewSegment(first, span, [&](uint32_t a, uint32_t n) {
      if (IsPhysical(a)) watches_->InvalidateWatchedRanges(a & kPhysicalMask, n);
      return true;
    });
  }
  std::lock_guard lock(mutex_);
  DiscardHostPages(first, span);
  SetHostProtection(first, span, kProtectNone);
  for (uint64_t a = first; a <= last; a += kPageSize) {
    PageEntry& page = pages_[PageIndex(uint32_t(a))];
    // The allocation base stays, so the pages can be committed again within the same reservation.
    // Free pages in the range remain free.
    if (page.state == PageState::kCommitted) page.state = PageState::kReserved;
    page.protect = kProtectNone;
    PublishAccessLocked(PageIndex(uint32_t(a)));
  }
  return true;
}

// Works on the given pages, not on the whole reservation they belong to. Decommit takes and
// releases mutex_ itself, so the lock can only be taken after it returns.
bool Memory::Release(uint32_t address, uint32_t size) {
  if (!Decommit(address, size)) return false;
  std::lock_guard lock(mutex_);
  const uint32_t first = PageFloor(address);
  const uint32_t last = PageFloor(address + size - 1);
  for (uint64_t a = first; a <= last; a += kPageSize) {
    pages_[PageIndex(uint32_t(a))] = PageEntry{};
    PublishAccessLocked(PageIndex(uint32_t(a)));
  }
  return true;
}

bool Memory::Protect(uint32_t address, uint32_t size, uint32_t protect) {
  std::lock_guard lock(mutex_);
  const uint32_t first = PageFloor(address);
  if (!ValidRange(first, uint64_t(size) + (address - first))) return false;
  const uint32_t last = PageFloor(address + size - 1);
  for (uint64_t a = first; a <= last; a += kPageSize) {
    // One page that is not committed refuses the whole call before any protection changes.
    if (pages_[PageIndex(uint32_t(a))].state != PageState::kCommitted) return false;
  }
  if (!SetHostProtection(first, last - first + kPageSize, protect)) return false;
  for (uint64_t a = first; a <= last; a += kPageSize) {
    pages_[PageIndex(uint32_t(a))].protect = uint8_t(protect);
    PublishAccessLocked(PageIndex(uint32_t(a)));
  }
  return true;
}

// Counts free virtual pages from address on, up to limit, and never runs into the physical
// entries. The caller must hold mutex_.
uint32_t Memory::FreePagesFrom(uint32_t address, uint32_t limit) const {
  const size_t first = address / kPageSize;
  const size_t end = std::min(kVirtualPages, first + limit);
  size_t page = first;
  while (page < end && pages_[page].state == PageState::kFree) ++page;
  return uint32_t(page - first);
}

// Finds and reserves a range under one lock, so no other thread can take it in between. Returns 0
// on failure, which cannot be a result because low must lie above the null guard.
uint32_t Memory::ReserveFreeRange(uint32_t low, uint32_t high, uint32_t size, uint32_t alignment, bool top_down) {
  if (size == 0 || low < kNullGuardSize || high > kFirstPhysicalView || low >= high || size > high - low ||
      alignment < kPageSize || (alignment & (alignment - 1)) != 0) {
    return 0;
  }
  std::lock_guard lock(mutex_);
  // The page table is empty until Initialize has filled it.
  if (pages_.empty()) return 0;
  const uint32_t pages = uint32_t((uint64_t(size) + kPageSize - 1) / kPageSize);
  const uint64_t align_mask = alignment - 1;
  auto reserve_at = [&](uint32_t at) {
    for (uint32_t page = 0; page < pages; ++page) pages_[at / kPageSize + page] = PageEntry{PageState::kReserved, kProtectNone, at};
    return at;
  };
  if (!top_down) {
    for (uint64_t at = low; at + size <= high;) {
      const uint32_t free = FreePagesFrom(uint32_t(at), pages);
      if (free >= pages) return reserve_at(uint32_t(at));
      // A run too short for the request ends at a taken page, and the search resumes from there.
      uint64_t run_end = at + uint64_t(free) * kPageSize;
      if (free == 0) {
        // Past the run of pages that share the taken page's state, protection and reservation.
        const PageEntry start = pages_[at / kPageSize];
        while (run_end < high) {
          const PageEntry& page = pages_[run_end / kPageSize];
          if (page.state != start.state || page.protect != start.protect || page.allocation_base != start.allocation_base) {
            break;
          }
          run_end += kPageSize;
        }
      }
      // Rounds up to the alignment: a run ending at 0x23000 with alignment 0x10000 continues at
      // 0x30000.
      at = (run_end + align_mask) & ~align_mask;
    }
    return 0;
  }
  // The highest aligned start that still fits: high 0x80000000 and size 0x18000 give 0x7FFE8000,
  // rounded down to 0x7FFE0000 for alignment 0x10000. Signed 64-bit values let the search pass
  // below low without wrapping.
  int64_t at = int64_t((high - size) & ~align_mask);
  while (at >= int64_t(low)) {
    const uint32_t free = FreePagesFrom(uint32_t(at), pages);
    if (free >= pages) return reserve_at(uint32_t(at));
    // The lowest taken address at or above at; the range must end at or below it.
    const int64_t taken = free > 0 ? at + int64_t(free) * kPageSize : int64_t(pages_[at / kPageSize].allocation_base);
    if (taken - int64_t(size) < int64_t(low)) break;
    // Moves down so that the range ends at or below the obstacle: taken 0x50000 and size 0x18000
    // give 0x38000, then 0x30000. Rounding may land below low, which ends the loop.
    at = (taken - int64_t(size)) & ~int64_t(align_mask);
  }
  return 0;
}

RegionInfo Memory::Query(uint32_t address) const {
  std::lock_guard lock(mutex_);
  RegionInfo info;
  const uint32_t first = PageFloor(address);
  const PageEntry start = pages_[PageIndex(first)];
  info.base_address = first;
  info.allocation_base = start.state == PageState::kFree ? 0 : start.allocation_base;
  info.state = start.state;
  info.protect = start.protect;
  uint64_t a = first;
  while (a < 0x100000000ull) {
    const PageEntry& page = pages_[PageIndex(uint32_t(a))];
    // The region ends at the first page that differs in state, protection or allocation, so two
    // adjacent reservations are reported separately.
    if (page.state != start.state || page.protect != start.protect || page.allocation_base != start.allocation_base) break;
    a += kPageSize;
  }
  // A region covering all 4 GiB would become 0 in 32 bits, so the size is capped just below that.
  info.region_size = uint32_t(std::min<uint64_t>(a - first, 0xFFFFF000u));
  return info;
}

// Called with mutex_ held after an entry changes. The extra committed bit tells a committed page
// without access from one that is not committed, whose byte is 0.
void Memory::PublishAccessLocked(size_t index) {
  const PageEntry& page = pages_[index];
  const uint8_t access = page.state == PageState::kCommitted ? uint8_t(page.protect | kAccessCommitted) : 0;
  access_[index].store(access, std::memory_order_release);
}

// Takes no lock, so the answer is a snapshot that another thread's Protect or Decommit can outdate
// at once.
bool Memory::IsAccessibleRange(uint32_t address, uint32_t size, uint32_t protect) const {
  if (size == 0) return true;
  const uint64_t end = uint64_t(address) + size;
  // The requested bits must stay below the committed bit, or the two could not be told apart in
  // the mask.
  if (end > 0x100000000ull || !access_ || protect >= kAccessCommitted) return false;
  // The high view sits one page further on the host than its guest address says: a range across
  // its start is two host spans, and no caller may read it as one.
  if (CrossesHighViewStart(address, size)) return false;
  const uint8_t wanted = uint8_t(protect | kAccessCommitted);
  const uint32_t last = PageFloor(address + size - 1);
  for (uint64_t a = PageFloor(address); a <= last; a += kPageSize) {
    // Each wanted bit must be present: asking for read and write fails on a read-only page, while
    // asking for no access only tests that the pages are committed.
    if ((access_[PageIndex(uint32_t(a))].load(std::memory_order_acquire) & wanted) != wanted) return false;
  }
  return true;
}

}  // namespace orvix::memory
