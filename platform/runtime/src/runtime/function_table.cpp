#include "orvix/runtime/function_table.h"

#include <atomic>

#include "orvix/log.h"
#include "orvix/memory/memory.h"

namespace orvix::runtime {
namespace {

std::atomic<FunctionTable*> g_active_table{nullptr};

constexpr uint32_t kSlotBytes = 4;  // one guest instruction
constexpr uint32_t kEntryBytes = sizeof(RecompiledFunction);
static_assert(kEntryBytes == 8, "the table holds 8-byte host pointers");

}  // namespace

FunctionTable::~FunctionTable() {
  FunctionTable* self = this;
  g_active_table.compare_exchange_strong(self, nullptr);
}

FunctionTable* FunctionTable::active() { return g_active_table.load(std::memory_order_acquire); }

bool FunctionTable::Initialize(memory::Memory& memory, const PPCImageInfo& image) {
  memory_ = &memory;
  image_ = image;
  table_address_ = image.image_base + image.image_size;
  table_size_ = (image.code_size + kSyntheticCodeRange + kSlotBytes - 1) / kSlotBytes * kEntryBytes;
  if (!memory.Commit(table_address_, table_size_, memory::kProtectReadWrite)) {
    ORVIX_LOG_ERROR(log::core(), "FunctionTable: cannot commit the indirect-call table at {:#010x}+{:#x}",
                    table_address_, table_size_);
    return false;
  }
  g_active_table.store(this, std::memory_order_release);
  return true;
}

bool FunctionTable::InTable(uint32_t guest_address) const {
  if (guest_address & (kSlotBytes - 1)) return false;  // never read half an entry
  return guest_address - image_.code_base < image_.code_size + kSyntheticCodeRange;
}

RecompiledFunction* FunctionTable::Slot(uint32_t guest_address) const {
  const uint32_t offset = guest_address - image_.code_base;
  return memory_->At<RecompiledFunction>(table_address_ + offset / kSlotBytes * kEntryBytes);
}

void FunctionTable::RegisterMappings(const FuncMappingEntry* mappings) {
  for (const FuncMappingEntry* e = mappings; e && e->guest != 0; ++e) {
    RegisterFunction(uint32_t(e->guest), e->host);
  }
}

void FunctionTable::RegisterFunction(uint32_t guest_address, RecompiledFunction host) {
  if (!host) {
    ORVIX_LOG_WARN(log::core(), "FunctionTable: null host function for {:#010x} ignored", guest_address);
    return;
  }
  std::lock_guard lock(mutex_);
  if (InTable(guest_address) && !sealed_) {
    *Slot(guest_address) = host;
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
  outside_table_[guest_address] = host;
}

bool FunctionTable::Seal() {
  std::lock_guard lock(mutex_);
  if (!memory_->Protect(table_address_, table_size_, memory::kProtectRead)) {
    ORVIX_LOG_ERROR(log::core(), "FunctionTable: cannot write-protect the indirect-call table");
    return false;
  }
  sealed_ = true;
  return true;
}

RecompiledFunction FunctionTable::Lookup(uint32_t guest_address) const {
  std::lock_guard lock(mutex_);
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
