/*
 * Builds a list of texture references from a stored block. The handler opens the block in the
 * object directory; the reader then takes the count from the block's size, copies the ids out,
 * allocates the list and acquires one texture per id. The open block is state shared through the
 * directory, so the reader must directly follow a fetch.
 */
#include "game/render/resources/resource_ref_list.h"

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/resources/texture.h"

namespace tarn::render {

using core::GuestRef;

namespace {

constexpr uint32_t kElementSize = 4;

uint32_t BlockSize(uint32_t element) {
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return 0;
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  *length = 0;
  core::RegistryBlockFetch(dir, element, length.address());
  return *length;
}

// The placeholder stands in with a reference of its own, so that every element is released alike.
void PlaceholderInto(uint32_t slot) {
  const uint32_t placeholder = *g_placeholder_texture;
  GuestRef<orvix::be<uint32_t>>(slot) = placeholder;
  // With no placeholder set the element stays 0 and there is no count to raise.
  if (placeholder == 0) return;
  orvix::be<uint16_t>& count = GuestRef<TextureRecord>(placeholder).ref_count;
  count = uint16_t(count + 1);
}

}  // namespace

uint32_t ResourceRefListLoad(uint32_t element) {
  const uint32_t size = BlockSize(element);
  if (size == 0) return 0;
  return ResourceRefListReadStream(size);
}
TARN_GUEST_FUNCTION(ResourceRefListLoad);

uint32_t ResourceRefListReadStream(uint32_t size) {
  // Checked before the subtraction below, which would wrap for a size under 8.
  if (size < kResourceRefListHeader) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ResourceRefListLoad: a block of {} bytes is shorter than the list's header", size);
    return 0;
  }
  // Whole elements only, kept to 8 bits: 40 bytes give (40 - 8) / 8 = 4, while 2064 bytes give
  // 257, which is stored as 1.
  const uint8_t count = uint8_t((size - kResourceRefListHeader) / kResourceRefListElementBytes);
  // The ids are read before any acquisition: a registry that delivers at once runs other loaders.
  core::LoadStream s = core::LoadStream::Open();
  s.Skip(kResourceRefListHeader);
  std::vector<uint32_t> ids(count);
  for (uint32_t& id : ids) {
    id = s.Id();
    s.Skip(kElementSize);
  }
  s.Commit();
  const uint32_t list = core::NewLocked(sizeof(ResourceRefList));
  const uint32_t elements = count != 0 && list != 0 ? core::NewLocked(kElementSize * count) : 0;
  // An empty list has no element array, so a 0 in elements is a failure only when count is not 0.
  if (list == 0 || (count != 0 && elements == 0)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ResourceRefListLoad: no room for a list of {} elements", count);
    if (list != 0) core::HeapFreeLocked(list);
    return 0;
  }
  GuestRef<ResourceRefList>(list) = {0, count, 0, elements};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = elements + kElementSize * i;
    // Nothing has cleared the array yet, so the slot gets a known value before the registry is
    // handed its address.
    GuestRef<orvix::be<uint32_t>>(slot) = 0;
    // A reference is requested for each occurrence of an id, so an id stored twice is acquired
    // twice.
    if (core::RegistryAcquireByIdOfKind(ids[i], kTextureResourceType, core::RequestState::kAddReference, 0, slot) == 0) {
      PlaceholderInto(slot);
    }
  }
  return list;
}

}  // namespace tarn::render
