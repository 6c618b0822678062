/*
 * Builds fonts and parts objects from the block of a directory element. Each loader first fetches
 * the block and gives up when its length is 0, then hands over to a reader that takes the data
 * through a LoadStream. The readers commit their stream before the material is acquired or the
 * parts are loaded. A failure on the way frees what the reader allocated and gives 0.
 */
#include "game/render/resources/font_load.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/effects/parts_object.h"
#include "game/render/material_set.h"
#include "game/render/resources/mesh_resource_load.h"
#include "game/render/text_mesh_state.h"

namespace tarn::render {

namespace {

using core::GuestRef;

// The size of the element's block, fetched for reading; 0 when there is none.
uint32_t FetchBlock(uint32_t handle) {
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return 0;
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  *length = 0;
  // The handle is masked down to its element number. length starts at 0 and stays so when the
  // fetch writes nothing, which the callers take as an empty block.
  core::RegistryBlockFetch(dir, handle & kLoadHandleElementMask, length.address());
  return *length;
}

}  // namespace

uint32_t FontLoadFromStream(uint32_t handle, uint32_t) {
  if (FetchBlock(handle) == 0) return 0;
  return FontReadStream(handle);
}
TARN_GUEST_FUNCTION(FontLoadFromStream);

uint32_t FontReadStream(uint32_t handle) {
  const uint32_t font = core::NewLocked(sizeof(FontResource));
  if (font == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "FontLoadFromStream: no room for a font");
    return 0;
  }
  FontResource& f = GuestRef<FontResource>(font);
  f.ref_count = 0;
  f.material = 0;
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t material_id = s.Id();
  // Everything is read before the acquisition: a registry that delivers at once runs other loaders.
  for (auto& word : f.header) word = s.U32();
  for (GlyphEntry& g : f.glyphs) {
    g.v_top = s.F32();
    g.v_bottom = s.F32();
    g.u_left = s.F32();
    g.u_right = s.F32();
  }
  const bool whole = s.ok();
  // Committed for a cut-short font too; whole is taken beforehand so that the check can come
  // after.
  s.Commit();
  if (!whole) {
    ORVIX_LOG_ERROR(core::CoreLog(), "FontLoadFromStream: the font of element {:#x} is cut short", handle);
    core::HeapFreeLocked(font);
    return 0;
  }
  const uint32_t slot = font + uint32_t(offsetof(FontResource, material));
  // The material is a material set: marked and released as one with the font.
  if (core::RegistryAcquireByIdOfKind(material_id, kMaterialSetType, core::RequestState::kAddReference, 0, slot) == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "FontLoadFromStream: no material {:#x} for the font of element {:#x}", material_id,
                    handle);
    core::HeapFreeLocked(font);
    return 0;
  }
  return font;
}

uint32_t PartsObjectLoadFromStream(uint32_t handle, uint32_t) {
  if (FetchBlock(handle) == 0) return 0;
  return PartsObjectReadStream(handle);
}
TARN_GUEST_FUNCTION(PartsObjectLoadFromStream);

uint32_t PartsObjectReadStream(uint32_t handle) {
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t flags = s.U16();
  const uint8_t n = s.U8();
  s.Commit();
  const uint32_t holder = core::NewLocked(sizeof(PartsObjectHolder));
  // Tried only with a holder in hand, so object == 0 covers both failures and the holder is the
  // one block left to give back.
  const uint32_t object = holder != 0 ? PartsObjectCreate(n) : 0u;
  if (object == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PartsObjectLoadFromStream: no room for a parts object of {} parts", n);
    if (holder != 0) core::HeapFreeLocked(holder);
    return 0;
  }
  GuestRef<PartsObjectHolder>(holder) = {0, {}, object};
  PartsPropagateWord(object, 0);
  PartsObject& p = GuestRef<PartsObject>(object);
  // Added to the bits the new object already has rather than replacing them.
  p.settings = uint16_t(p.settings | flags);
  const core::IdRegistryEntry* entry = core::DirectoryEntry(*core::g_object_directory, handle & kLoadHandleElementMask);
  // The element's id is handed to each part; it is 0 when the directory has no entry for the
  // element.
  const uint32_t word = entry != nullptr ? uint32_t(entry->id) : 0u;
  for (uint32_t i = 0; i < n; ++i) PartLoad(PartsObjectPart(object, i), word, object);
  return holder;
}

void PartsObjectHolderRelease(uint32_t holder) {
  PartsObjectHolder& h = GuestRef<PartsObjectHolder>(holder);
  const uint16_t old = h.ref_count;
  h.ref_count = uint16_t(old - 1);
  if (old != 1) return;
  // The last reference is gone. The holder's block is freed at the end, as its object field and
  // its address are needed until then.
  if (const uint32_t object = h.object; object != 0) RenderNodeDelete(object, 0);
  core::RegistryReleaseById(*core::g_object_directory, holder);
  core::HeapFreeLocked(holder);
}

}  // namespace tarn::render
