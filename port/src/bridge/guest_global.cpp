/*
 * Collects the globals that need a place in guest memory and lays them out in one reserved region.
 * Registration only records a name, a size and a pointer to the owner's address field;
 * PlaceGuestGlobals later sorts the records by name, assigns offsets, then reserves and commits
 * the memory. The addresses are written last, so a run that fails changes none of them. One mutex
 * guards the list throughout.
 */
#include "bridge/guest_global.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "orvix/log.h"

namespace tarn::bridge {
namespace {

static_assert(kPlacedGlobalsBase >= orvix::ppc::kIndirectTableBase +
                                        (orvix::ppc::kIndirectTableLastOffset + 1) / 4 * sizeof(RecompiledFunction),
              "placed globals lie past the indirect-call table");
static_assert(kPlacedGlobalsBase % 0x10000 == 0 && kPlacedGlobalsSize % 0x10000 == 0);

struct PlacedGlobal {
  std::string name;
  uint32_t size;
  // Points into the owner and also identifies the record on removal, so the owner must stay where
  // it is while registered.
  uint32_t* address;
};

struct Registry {
  std::mutex mutex;
  std::vector<PlacedGlobal> globals;
};

// Created by the first registration, during static initialisation, so it outlives every global.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

// The alignment must be a power of two: 20 with alignment 16 gives 35 & ~15 = 32.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Placed before: a reservation of exactly the region, which nothing else makes.
bool IsOwnReservation(const orvix::memory::Memory& memory) {
  constexpr uint32_t kEnd = kPlacedGlobalsBase + kPlacedGlobalsSize;
  const orvix::memory::RegionInfo after = memory.Query(kEnd);
  // The first and last byte must share the allocation base and the byte past the end must not,
  // which rules out a larger reservation starting at the same address.
  return memory.Query(kPlacedGlobalsBase).allocation_base == kPlacedGlobalsBase &&
         memory.Query(kEnd - 1).allocation_base == kPlacedGlobalsBase &&
         (after.state == orvix::memory::PageState::kFree || after.allocation_base != kPlacedGlobalsBase);
}

bool ReserveRegion(orvix::memory::Memory& memory) {
  if (memory.Query(kPlacedGlobalsBase).state == orvix::memory::PageState::kFree) {
    return memory.Reserve(kPlacedGlobalsBase, kPlacedGlobalsSize);
  }
  if (IsOwnReservation(memory)) return true;
  ORVIX_LOG_ERROR(orvix::log::core(), "TARN bridge: guest memory at {:#010x}+{:#x} is taken by another reservation",
                  kPlacedGlobalsBase, kPlacedGlobalsSize);
  return false;
}

}  // namespace

void RegisterPlacedGlobal(std::string_view name, uint32_t size, uint32_t* address) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  registry.globals.push_back({std::string(name), size, address});
}

void UnregisterPlacedGlobal(uint32_t* address) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.globals, [&](const PlacedGlobal& g) { return g.address == address; });
}

bool PlaceGuestGlobals(orvix::memory::Memory& memory) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<PlacedGlobal*> order;
  for (PlacedGlobal& g : registry.globals) order.push_back(&g);
  // Static initialisation order across source files is not fixed, so the offsets follow the names;
  // sorting also puts equal names side by side for the check below.
  std::sort(order.begin(), order.end(), [](const PlacedGlobal* a, const PlacedGlobal* b) { return a->name < b->name; });

  std::vector<uint32_t> offsets;
  uint64_t end = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && order[i]->name == order[i - 1]->name) {
      ORVIX_LOG_ERROR(orvix::log::core(), "TARN bridge: two placed guest globals are named \"{}\"", order[i]->name);
      return false;
    }
    const uint64_t at = AlignUp(end, kPlacedGlobalAlignment);
    // A size of 0 still takes one byte, so no two globals share an address. Sizes 20 and 4 land at
    // offsets 0 and 32, and end is then 36.
    end = at + std::max<uint32_t>(order[i]->size, 1);
    if (end > kPlacedGlobalsSize) {
      ORVIX_LOG_ERROR(orvix::log::core(), "TARN bridge: placed guest global \"{}\" ({} bytes) does not fit in {:#x} bytes",
                      order[i]->name, order[i]->size, kPlacedGlobalsSize);
      return false;
    }
    offsets.push_back(uint32_t(at));
  }
  // With nothing registered the region is still reserved, but no page is committed.
  if (!ReserveRegion(memory) ||
      (end > 0 && !memory.Commit(kPlacedGlobalsBase, uint32_t(end), orvix::memory::kProtectReadWrite))) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN bridge: cannot commit the placed guest globals at {:#010x}+{:#x}",
                    kPlacedGlobalsBase, end);
    return false;
  }
  for (size_t i = 0; i < order.size(); ++i) *order[i]->address = kPlacedGlobalsBase + offsets[i];
  return true;
}

}  // namespace tarn::bridge
