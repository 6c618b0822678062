#include "game/ui/natives/interface_resources.h"

#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/frame_step_records.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

namespace {

inline constexpr uint32_t kCountWordSize = 4;
inline constexpr uint32_t kPreloadCountdown = 1;

bool PageLoading() {
  const uint32_t owner = *render::g_element_owner;
  return owner != 0 && GuestRef<render::ElementOwner>(owner).page_loading != 0;
}

}  // namespace

uint32_t InterfaceNodeCopy(uint32_t node, uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block == 0) return 0;
  uint8_t* out = &GuestRef<uint8_t>(block);
  const uint32_t n = size >= kCountWordSize ? core::GuestLe32(node) : 0;
  // The count word is the archive's: 4n may pass the node, or wrap.
  if (size < kCountWordSize || n > size / kCountWordSize) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface resource: a node of {} bytes claims {} trailing words; zeroed", size,
                    n);
    std::memset(out, 0, size);
    return block;
  }
  const uint32_t kept = size - kCountWordSize * n;
  std::memcpy(out, &GuestRef<uint8_t>(node), kept);
  std::memset(out + kept, 0, size - kept);
  return block;
}

uint32_t InterfaceResourceCopy(uint32_t element, uint32_t request) {
  InterfaceResourceRequest& r = GuestRef<InterfaceResourceRequest>(request);
  bridge::GuestStackFrame frame;
  auto size = frame.Local<be<uint32_t>>();
  *size = 0;
  const uint32_t node = core::RegistryBlockTake(*core::g_object_directory, element, size.address());
  const uint32_t block = node != 0 ? InterfaceNodeCopy(node, *size) : 0;
  if (block == 0) ORVIX_LOG_ERROR(core::CoreLog(), "Interface resource: element {} gives no copy", element);
  r.words[kRequestSizeWord] = block != 0 ? uint32_t(*size) : 0u;
  r.words[kRequestBlockWord] = block;
  return block;
}

void InterfaceResourcePreloadStep(uint32_t ids, uint32_t count) {
  if (PageLoading() || count == 0) return;
  // An empty pool posts nothing: this id is still acquired and the chain ends with it.
  core::DeferredCallPost(TARN_GUEST_ADDRESS(InterfaceResourcePreloadStep), kPreloadCountdown,
                         ids + uint32_t(sizeof(be<uint32_t>)), count - 1, 0, 0);
  core::RegistryAcquireById(*core::g_resource_registry, GuestRef<be<uint32_t>>(ids), 0, 0, 0);
}
TARN_GUEST_FUNCTION(InterfaceResourcePreloadStep);

}  // namespace tarn::ui
