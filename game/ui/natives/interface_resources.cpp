/*
 * Connects the resource registry to the interface. The page and image handlers have two modes:
 * while the owner is loading they only copy the entry's payload into the caller's stream;
 * otherwise they point the shared stream buffer at the payload in place, run the page load or
 * entry acquire that needs it, and release the directory index last. The remaining code acquires a
 * list of ids through chained deferred calls and empties the owner's layers, owned objects and
 * page table.
 */
#include "game/ui/natives/interface_resources.h"

#include <cstring>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_root.h"
#include "game/ui/interface_streams.h"
#include "game/ui/natives/interface_pages.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

namespace {

inline constexpr uint32_t kCountWordSize = 4;
inline constexpr uint32_t kPreloadCountdown = 1;

// Pages are numbered by their entry's id.
inline constexpr uint32_t kNestedPageLoad = 1;

uint32_t EntryNumber(uint32_t element) {
  const core::IdRegistryEntry* e = core::DirectoryEntry(*core::g_object_directory, element);
  return e != nullptr ? uint32_t(e->id) : 0u;
}

uint32_t PageRootFind(int32_t key) {
  const uint32_t owner = *render::g_element_owner;
  // -1 is no page: as a byte it would name key 255.
  if (owner == 0 || key < 0) return 0;
  return FindEntryByByteKey(owner, uint8_t(key));
}

inline constexpr uint32_t kDeletingDestroy = 1;

// The table words of the block the directory fetched last: they lie between the count word and
// the payload.
uint32_t PayloadTableWords() {
  const core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  // This describes only the latest fetch, so it must be called before another block is fetched. A
  // word table at 0x1010 and a payload at 0x101C give 3 words.
  return (uint32_t(d.payload_start) - uint32_t(d.word_table)) / kCountWordSize;
}

// Points the stream buffer at element's payload (0 and size 0 without a block); the buffer's size
// is the payload's own, so a read from it never passes the block.
void StreamBufferFetch(uint32_t dir, uint32_t element) {
  bridge::GuestStackFrame frame;
  auto size = frame.Local<be<uint32_t>>();
  *size = 0;
  const uint32_t payload = core::RegistryBlockFetch(dir, element, size.address());
  InterfaceStreamBuffer& buffer = *g_interface_stream_buffer;
  buffer.data = payload;
  // The remainder is read directly after the fetch, while the directory still describes this
  // block; the size the fetch wrote is not used.
  buffer.size = payload != 0 ? uint32_t(GuestRef<core::IdRegistry>(dir).block_remainder) : 0u;
}

void OwnedObjectsDestroy(uint32_t owner) {
  const uint32_t sentinel = GuestRef<render::ElementOwner>(owner).owned_list;
  if (sentinel == 0) return;
  uint32_t node = GuestRef<render::ElementOwnedNode>(sentinel).next;
  uint32_t walked = 0;
  // The list is a ring closed by the sentinel, so an empty one ends at once. The tests for 0 and
  // for the limit stop the walk on a chain that never returns to it.
  for (; node != sentinel && node != 0 && walked < kOwnedObjectLimit; ++walked) {
    const render::ElementOwnedNode& n = GuestRef<render::ElementOwnedNode>(node);
    // Object and successor are copied out first, so the walk does not depend on what the
    // destruction does to the node.
    const uint32_t object = n.object, next = n.next;
    if (object != 0) {
      // The object's first word addresses its class table, whose first entry is the destroy
      // function called here.
      bridge::GuestInvoke<uint32_t>(GuestRef<be<uint32_t>>(GuestRef<be<uint32_t>>(object)), object, kDeletingDestroy);
    }
    node = next;
  }
  if (node != sentinel) ORVIX_LOG_ERROR(core::CoreLog(), "Interface owner: owned list broken after {} nodes", walked);
  // The nodes are the framework's (MallocThunk): they go back to the runtime heap.
  ElementOwnedListClear(owner);
}

}  // namespace

uint32_t InterfaceNodeCopy(uint32_t payload, uint32_t size, uint32_t words) {
  const uint32_t block = core::NewLocked(size);
  if (block == 0) return 0;
  uint8_t* out = &GuestRef<uint8_t>(block);
  // The payload is 4 bytes per table word shorter than the size the fetch gives: those are zero.
  if (words > size / kCountWordSize) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface resource: a payload of {} bytes follows {} table words; zeroed", size,
                    words);
    std::memset(out, 0, size);
    return block;
  }
  // The test above keeps this subtraction from wrapping below zero. With a size of 100 and 3 table
  // words, 88 bytes are copied and the last 12 are zeroed.
  const uint32_t kept = size - kCountWordSize * words;
  std::memcpy(out, &GuestRef<uint8_t>(payload), kept);
  std::memset(out + kept, 0, size - kept);
  return block;
}

uint32_t InterfaceResourceCopy(uint32_t element, uint32_t stream) {
  InterfaceStream& s = GuestRef<InterfaceStream>(stream);
  bridge::GuestStackFrame frame;
  auto size = frame.Local<be<uint32_t>>();
  *size = 0;
  const uint32_t payload = core::RegistryBlockFetch(*core::g_object_directory, element, size.address());
  // The table words are counted only after a successful fetch, since they come from the state that
  // fetch left in the directory.
  const uint32_t block = payload != 0 ? InterfaceNodeCopy(payload, *size, PayloadTableWords()) : 0;
  if (block == 0) ORVIX_LOG_ERROR(core::CoreLog(), "Interface resource: element {} gives no copy", element);
  s.size = block != 0 ? uint32_t(*size) : 0u;
  // The stream now holds the only record of the new block besides the return value; nothing here
  // frees it.
  s.data = block;
  return block;
}

// With ids at 0x1000 and a count of 3, the next call gets 0x1004 and 2. The last id still posts a
// call with a count of 0, which returns at once. Only the address is handed on, so the list must
// stay in place until the chain ends.
void InterfaceResourcePreloadStep(uint32_t ids, uint32_t count) {
  if (InterfaceOwnerLoading() || count == 0) return;
  // An empty pool posts nothing: this id is still acquired and the chain ends with it.
  core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(InterfaceResourcePreloadStep),
                            kPreloadCountdown, ids + uint32_t(sizeof(be<uint32_t>)), count - 1, 0, 0);
  // The acquire comes after the post, so the rest of the chain is already scheduled whatever this
  // id's acquire does.
  core::RegistryAcquireById(*core::g_resource_registry, GuestRef<be<uint32_t>>(ids), 0, 0, 0);
}
TARN_GUEST_FUNCTION(InterfaceResourcePreloadStep);

uint32_t InterfacePageResourceHandler(uint32_t element, uint32_t request) {
  if (InterfaceOwnerLoading()) return InterfaceResourceCopy(element, request);
  const uint32_t dir = *core::g_object_directory;
  InterfaceStreamBuffer& buffer = *g_interface_stream_buffer;
  const uint32_t number = EntryNumber(element);
  buffer.id = int32_t(number);
  StreamBufferFetch(dir, element);
  // The buffer must be filled before this call, because a page not yet in the table is loaded now.
  // A failed load gives -1, which PageRootFind turns into 0.
  const uint32_t root = PageRootFind(InterfacePageFindOrLoad(int32_t(number), kNestedPageLoad));
  // The index is released only after the load, which may read the payload in place through the
  // buffer.
  core::RegistryReleaseIndex(dir, element);
  return root;
}
TARN_GUEST_FUNCTION(InterfacePageResourceHandler);

uint32_t InterfaceImageResourceHandler(uint32_t element, uint32_t request) {
  if (InterfaceOwnerLoading()) return InterfaceResourceCopy(element, request);
  const uint32_t dir = *core::g_object_directory;
  StreamBufferFetch(dir, element);
  g_interface_stream_buffer->id = int32_t(EntryNumber(element));
  // The request is needed only on this path. The block has been fetched by now, so the early exit
  // has to release the index too.
  if (request == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface image: element {} comes without its request", element);
    core::RegistryReleaseIndex(dir, element);
    return 0;
  }
  const InterfaceEntryRequest& r = GuestRef<InterfaceEntryRequest>(request);
  // The name is passed as an address inside the request, so the request must outlive this call.
  ElementNamedEntryAcquire(r.requester, r.context, request + uint32_t(offsetof(InterfaceEntryRequest, name)), r.flags,
                           r.count, r.words, r.label);
  // The requester is saved before the request is freed, because r refers to that memory.
  const uint32_t result = r.requester;
  // The two copies are freed before the request that holds their addresses; 0 means there is none.
  for (const uint32_t owned : {uint32_t(r.words), uint32_t(r.label)}) {
    if (owned != 0) core::HeapFreeLocked(owned);
  }
  core::HeapFreeLocked(request);
  core::RegistryReleaseIndex(dir, element);
  return result;
}
TARN_GUEST_FUNCTION(InterfaceImageResourceHandler);

void InterfaceResourceHandlersInstall() {
  const uint32_t registry = *core::g_resource_registry;
  if (registry == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface: no resource registry to install the handlers in");
    return;
  }
  // The handler table is embedded in the registry, so its address is the registry's plus the
  // field's offset.
  const uint32_t table = registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
  struct Handler {
    uint16_t type;
    uint32_t function;
  };
  const Handler handlers[] = {{kInterfacePageTypeA, TARN_GUEST_ADDRESS(InterfacePageResourceHandler)},
                              {kInterfacePageTypeB, TARN_GUEST_ADDRESS(InterfacePageResourceHandler)},
                              {kInterfaceImageType, TARN_GUEST_ADDRESS(InterfaceImageResourceHandler)}};
  // A full bucket is logged by the registry; the type then finds no handler.
  for (const Handler& h : handlers) core::ResourceHandlerRegister(table, h.type, h.function);
}

}  // namespace tarn::ui

namespace tarn::ui {

void MediaManagerClear(uint8_t full) {
  const uint32_t owner = *render::g_element_owner;
  if (owner == 0) return;
  for (size_t layer : {offsetof(render::ElementOwner, base_draw_layer), offsetof(render::ElementOwner, base_input_layer),
                       offsetof(render::ElementOwner, top_draw_layer), offsetof(render::ElementOwner, top_input_layer)}) {
    // The layers are emptied on every call, and before a full clear destroys the owned objects.
    ElementLayerStackPop(owner + uint32_t(layer), 1, 0);
  }
  if (full == 0) return;
  OwnedObjectsDestroy(owner);
  render::ElementOwner& o = GuestRef<render::ElementOwner>(owner);
  if (o.page_table.data != 0) core::HeapFreeLocked(o.page_table.data);
  // With the table emptied, a second full clear has nothing to free here, and
  // InterfacePageFindOrLoad matches no old page and loads anew.
  o.page_table = core::ShortArray{};
  o.page_key_counter = 0u;
}

}  // namespace tarn::ui
