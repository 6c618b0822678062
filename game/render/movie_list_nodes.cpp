#include "game/render/movie_list_nodes.h"

#include <cstddef>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_threads.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/material_set.h"
#include "game/render/movie_object.h"

namespace tarn::render {

using core::GuestRef;

MaterialRecord* MovieBoundLevel(uint32_t material_set, uint32_t level) {
  const uint32_t count = GuestRef<MaterialSet>(material_set).record_count;
  // Without records there is nothing to bind to; count - 1 would wrap.
  if (count == 0) return nullptr;
  return &GuestRef<MaterialRecord>(MaterialSetRecord(material_set, level < count ? level : count - 1));
}

TextureSlot* MovieBoundSlot(const MaterialRecord& level, uint32_t slot) {
  if (level.stages == 0u || slot >= level.stage_count) return nullptr;
  return &GuestRef<TextureSlot>(MaterialStageAddress(level.stages, slot) + uint32_t(offsetof(MaterialStage, slot)));
}

// The render job marks the record shown while a movie thread's bind reads it.
bool MovieLevelShown(const MaterialRecord& level) {
  return (orvix::load_shared<uint8_t>(&level.flags) & kMaterialRecordShown) != 0;
}

namespace {

// Clears the slot the node bound when it still shows the movie's texture.
void Unbind(const core::MovieSlot& n, uint32_t object, uint32_t movie) {
  const MaterialRecord* level = MovieBoundLevel(object, n.scene_level);
  if (level == nullptr || !MovieLevelShown(*level)) return;
  TextureSlot* entry = MovieBoundSlot(*level, n.material_slot);
  const uint32_t texture = GuestRef<MovieObject>(movie).texture;
  if (entry != nullptr && orvix::load_shared_be(entry->fallback) == texture) orvix::store_shared_be(entry->fallback, 0u);
}

void VisitMovie(uint32_t movie) {
  const uint32_t table = GuestRef<MovieObject>(movie).class_table;
  const uint32_t visit = table != 0 ? uint32_t(GuestRef<MovieClassTable>(table).slots[kMovieClassSlotCollectorVisit]) : 0;
  // A class without a visit of its own still keeps the movie's block.
  if (visit == 0) {
    core::GcVisitObject(movie);
    return;
  }
  bridge::GuestInvoke(visit, movie);
}

}  // namespace

void MovieNodeRelease(uint32_t node) {
  core::MovieSlot& n = GuestRef<core::MovieSlot>(node);
  if (const uint32_t object = n.scene_object; object != 0) {
    if (const uint32_t movie = n.movie; movie != 0) Unbind(n, object, movie);
    RefObjectRelease(object);
    n.scene_object = 0u;
  }
  if (const uint32_t movie = n.movie; movie != 0) {
    core::MovieDestroy(movie);
    n.movie = 0u;
  }
  n.key = core::kNoMovieKey;
}

void MovieNodeCollectorVisit(uint32_t node) {
  // A marked node ends the walk, so a chain that loops ends too.
  while (node >= core::kGcPlainNumberLimit && core::GcVisitObject(node)) {
    core::MovieSlot& n = GuestRef<core::MovieSlot>(node);
    const uint32_t next = core::GcRelocateField(n.next);
    if (const uint32_t movie = core::GcRelocateField(n.movie); movie >= core::kGcPlainNumberLimit) VisitMovie(movie);
    core::GcRelocateField(n.scene_object);
    node = next;
  }
}

}  // namespace tarn::render
