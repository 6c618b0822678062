#include "game/types/deferred_acquire_chain.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/resource_registry.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

namespace {

// The one acquisition that the next link of the chain waits for.
constexpr uint32_t kOneAcquisition = 1;

}  // namespace

void DeferredAcquireChain(uint32_t ids, uint32_t remaining, uint32_t, uint32_t) {
  if (remaining == 0) return;
  if (remaining > 1) {
    // The next id of the chain's own list, not a record of the registry's.
    core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(DeferredAcquireChain), kOneAcquisition, ids + 4,
                              remaining - 1, 0, 0);
  }
  const uint32_t id = core::GuestRef<orvix::be<uint32_t>>(ids);
  core::RegistryAcquireById(*core::g_resource_registry, id, 0, 0, 0);
}
TARN_GUEST_FUNCTION(DeferredAcquireChain);

}  // namespace tarn::types
