/*
 * Maps guest code addresses to host functions. Two parallel arrays share one slot number per guest
 * instruction: host pointers in guest memory directly behind the image, and typed entries in a
 * separate host mapping. Initialize creates and publishes both, the Register functions fill them,
 * and Seal turns them read-only. Addresses that cannot use a slot go to a map, guarded by the same
 * mutex. Lookup searches map and slots, and Resolve replaces a miss with a function that logs and
 * returns.
 */
#include "orvix/runtime/function_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"

namespace orvix::runtime {
namespace {

std::atomic<FunctionTable*> g_active_table{nullptr};

constexpr uint32_t kSlotBytes = 4;  // one guest instruction
constexpr uint32_t kEntryBytes = sizeof(RecompiledFunction);
static_assert(kEntryBytes == 8, "the table holds 8-byte host pointers");

}  // namespace

FunctionTable::~FunctionTable() {
  FunctionTable* self = this;
  // Cleared only while it still names this table, so destroying an older table does not withdraw a
  // newer one. The typed entries below follow the same rule, and lose their global pointer before
  // they are unmapped.
  g_active_table.compare_exchange_strong(self, nullptr);
  if (typed_entries_) {
    const TypedEntry* mine = typed_entries_;
    detail::g_typed_entries.compare_exchange_strong(mine, nullptr);
    munmap(typed_entries_, typed_entries_size_);
  }
}

FunctionTable* FunctionTable::active() { return g_active_table.load(std::memory_order_acquire); }

bool FunctionTable::Initialize(memory::Memory& memory, const PPCImageInfo& image) {
  memory_ = &memory;
  image_ = image;
  table_address_ = image.image_base + image.image_size;
  // Rounded up to whole slots before scaling: 0x1001 bytes of code and synthetic range give 0x401
  // slots, hence 0x2008 bytes of table.
  table_size_ = (image.code_size + kSyntheticCodeRange + kSlotBytes - 1) / kSlotBytes * kEntryBytes;
  if (!memory.Commit(table_address_, table_size_, memory::kProtectReadWrite)) {
    ORVIX_LOG_ERROR(log::core(), "FunctionTable: cannot commit the indirect-call table at {:#010x}+{:#x}",
                    table_address_, table_size_);
    return false;
  }
  // Untouched pages cost nothing: only the slots of typed routines are written.
  // Host calls index them from the console's code base, as they read the indirect-call table.
  const size_t slots = std::max<size_t>(table_size_ / kEntryBytes, (ppc::kIndirectTableLastOffset >> 2) + 1);
  typed_entries_size_ = slots * sizeof(TypedEntry);
  void* typed = mmap(nullptr, typed_entries_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (typed == MAP_FAILED) {
    ORVIX_LOG_ERROR(log::core(), "FunctionTable: cannot map the typed entries ({:#x} bytes)", typed_entries_size_);
    typed_entries_size_ = 0;
    return false;
  }
  typed_entries_ = static_cast<TypedEntry*>(typed);
  // Published only after both arrays exist; the release store pairs with the acquire load in
  // active(), so a thread that sees the pointer also sees the fields set above.
  g_active_table.store(this, std::memory_order_release);
  detail::g_typed_entries.store(typed_entries_, std::memory_order_release);
  return true;
}

bool FunctionTable::InTable(uint32_t guest_address) const {
  if (guest_address & (kSlotBytes - 1)) return false;  // never read half an entry
  // One unsigned comparison checks both ends: an address below code_base wraps to a huge offset
  // and fails.
  return guest_address - image_.code_base < image_.code_size + kSyntheticCodeRange;
}

// Requires InTable to hold, as nothing is checked here. Four bytes of code become eight of table:
// offset 0x10 is slot 4, at byte 0x20.
RecompiledFunction* FunctionTable::Slot(uint32_t guest_address) const {
  const uint32_t offset = guest_address - image_.code_base;
  return memory_->At<RecompiledFunction>(table_address_ + offset / kSlotBytes * kEntryBytes);
}

void FunctionTable::RegisterMappings(const FuncMappingEntry* mappings) {
  // The list ends at the first entry whose guest address is 0; a null list registers nothing.
  for (const FuncMappingEntry* e = mappings; e && e->guest != 0; ++e) {
    Register(uint32_t(e->guest), e->host, e->typed);
  }
}

void FunctionTable::RegisterFunction(uint32_t guest_address, RecompiledFunction host) {
  Register(guest_address, host, nullptr);
}

void FunctionTable::RegisterTypedFunction(uint32_t guest_address, RecompiledFunction host,
                                          const TypedRoutine& typed) {
  Register(guest_address, host, &typed);
}

void FunctionTable::Register(uint32_t guest_address, RecompiledFunction host, const TypedRoutine* typed) {
  if (!host) {
    ORVIX_LOG_WARN(log::core(), "FunctionTable: null host function for {:#010x} ignored", guest_address);
    return;
  }
  std::lock_guard lock(mutex_);
  if (InTable(guest_address) && !sealed_) {
    *Slot(guest_address) = host;
    // A slot registered again without a typed side loses the old one.
    TypedEntry& entry = typed_entries_[(guest_address - image_.code_base) / kSlotBytes];
    entry = {};
    // The typed side is kept only if its adapter is the very function being registered; otherwise
    // the entry stays empty and the two arrays cannot describe different routines for one address.
    if (typed && typed->adapter == host) {
      entry.adapter = host;
      entry.signature = typed->signature;
      static_assert(sizeof(entry.host) == sizeof(RecompiledFunction), "function pointers are one size");
      std::memcpy(&entry.host, typed->host, sizeof(entry.host));  // the typed pointer's bytes
    }
    return;
  }
  if (InTable(guest_address)) {
    // The fast path reads the sealed slot: a second function here would answer only the slow path.
    if (*Slot(guest_address)) {
      ORVIX_LOG_ERROR(log::core(), "FunctionTable: {:#010x} is already registered in the sealed table; refused",
                      guest_address);
      return;
    }
    ORVIX_LOG_WARN(log::core(), "FunctionTable: {:#010x} registered after sealing; resolved slowly", guest_address);
  }
  // Reached for addresses outside the table and for slots still empty at sealing. The last
  // registration wins, and no typed side is kept.
  outside_table_[guest_address] = host;
}

bool FunctionTable::Seal() {
  std::lock_guard lock(mutex_);
  if (!memory_->Protect(table_address_, table_size_, memory::kProtectRead)) {
    ORVIX_LOG_ERROR(log::core(), "FunctionTable: cannot write-protect the indirect-call table");
    return false;
  }
  if (mprotect(typed_entries_, typed_entries_size_, PROT_READ) != 0) {
    ORVIX_LOG_ERROR(log::core(), "FunctionTable: cannot write-protect the typed entries");
    return false;
  }
  // Set only once both arrays are read-only; from here on Register no longer writes to a slot.
  sealed_ = true;
  return true;
}

RecompiledFunction FunctionTable::Lookup(uint32_t guest_address) const {
  std::lock_guard lock(mutex_);
  // An address is never in both places, because the map takes an in-table address only when its
  // sealed slot is empty. An empty slot yields null, like an unknown address.
  if (auto it = outside_table_.find(guest_address); it != outside_table_.end()) return it->second;
  if (InTable(guest_address)) return *Slot(guest_address);
  return nullptr;
}

RecompiledFunction FunctionTable::Resolve(uint32_t guest_address) const {
  RecompiledFunction f = Lookup(guest_address);
  return f ? f : &UnresolvedGuestCall;
}

RecompiledFunction ResolveIndirectFunction(uint32_t guest_address) {
  FunctionTable* table = FunctionTable::active();
  return table ? table->Resolve(guest_address) : &UnresolvedGuestCall;
}

// Stands in for a missing function: it leaves the context untouched, so the guest caller continues
// with whatever r3 held. Each pending_target is logged once, however often and from whichever
// thread it is called.
void UnresolvedGuestCall(PPCContext& ctx, uint8_t*) {
  static std::mutex mutex;
  static std::unordered_set<uint32_t> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(ctx.pending_target).second) return;
  }
  ORVIX_LOG_ERROR(log::cpu(), "call to unregistered guest function {:#010x} (lr {:#010x}) skipped",
                  ctx.pending_target, uint32_t(ctx.lr));
}

}  // namespace orvix::runtime
