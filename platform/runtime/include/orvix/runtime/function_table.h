// The indirect-call table: one 8-byte host function pointer per 4-byte guest code slot, in guest
// memory right after the image, covering the code and the synthetic range past its end. Targets it
// does not cover go to the resolver, which never hands out null.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "orvix/ppc/context.h"
#include "orvix/runtime/image_info.h"

namespace orvix::memory {
class Memory;
}

namespace orvix::runtime {

class IModuleRegistrar {
 public:
  virtual ~IModuleRegistrar() = default;
  virtual void RegisterFunction(uint32_t guest_address, RecompiledFunction host) = 0;
  // An adapter with its typed side; a registrar that keeps no typed entries keeps the adapter.
  virtual void RegisterTypedFunction(uint32_t guest_address, RecompiledFunction host, const TypedRoutine&) {
    RegisterFunction(guest_address, host);
  }
};

// Slack after the code that the table also covers, for host routines without a console address.
inline constexpr uint32_t kSyntheticCodeRange = 0x10000;

// The typed entry of a table slot, beside the slot's adapter: the adapter it stands for (a call
// goes straight only while the slot still holds it), the signature tag and the typed function.
// An empty entry has a null signature.
struct TypedEntry {
  RecompiledFunction adapter;
  const void* signature;
  void (*host)();  // the typed function's pointer, to be converted back to its own type
};

namespace detail {
inline std::atomic<const TypedEntry*> g_typed_entries{nullptr};
}

// The active table's typed entries, one per 4-byte slot from the code base, as the indirect-call
// table's slots; null before a table is initialized.
inline const TypedEntry* ActiveTypedEntries() { return detail::g_typed_entries.load(std::memory_order_acquire); }

class FunctionTable final : public IModuleRegistrar {
 public:
  FunctionTable() = default;
  ~FunctionTable() override;
  FunctionTable(const FunctionTable&) = delete;
  FunctionTable& operator=(const FunctionTable&) = delete;

  // Commits the table's guest memory and makes this table the process's resolver.
  bool Initialize(memory::Memory& memory, const PPCImageInfo& image);
  // Registers every entry of a mapping table up to its terminator.
  void RegisterMappings(const FuncMappingEntry* mappings);
  void RegisterFunction(uint32_t guest_address, RecompiledFunction host) override;
  void RegisterTypedFunction(uint32_t guest_address, RecompiledFunction host, const TypedRoutine& typed) override;
  // Write-protects the table once it is filled; later registrations go to the resolver only, and
  // one for a slot the table already fills is refused.
  bool Seal();

  // The host function for a guest address: the table's slot, a registration outside it, or the
  // unresolved-call trap.
  RecompiledFunction Resolve(uint32_t guest_address) const;
  // Null when the address has no registration (the lookup behind Resolve).
  RecompiledFunction Lookup(uint32_t guest_address) const;
  bool InTable(uint32_t guest_address) const;
  uint32_t table_address() const { return table_address_; }
  uint32_t table_size() const { return table_size_; }

  static FunctionTable* active();

 private:
  RecompiledFunction* Slot(uint32_t guest_address) const;
  void Register(uint32_t guest_address, RecompiledFunction host, const TypedRoutine* typed);

  memory::Memory* memory_ = nullptr;
  PPCImageInfo image_{};
  uint32_t table_address_ = 0;
  uint32_t table_size_ = 0;
  TypedEntry* typed_entries_ = nullptr;  // host memory, mapped for every slot, read-only once sealed
  size_t typed_entries_size_ = 0;
  bool sealed_ = false;
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, RecompiledFunction> outside_table_;
};

// Never null: an address without a function gets one that logs it once and returns as a trap does.
RecompiledFunction ResolveIndirectFunction(uint32_t guest_address);

// What an unresolved guest call runs: logs ctx.pending_target once per address.
void UnresolvedGuestCall(PPCContext& ctx, uint8_t* base);

}  // namespace orvix::runtime
