#include "game/render/movie_shaders.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_threads.h"

namespace tarn::render {

void GcMarkMovieQueueHead(uint32_t slot) {
  // Each slot is visited once, so a list that loops ends too.
  while (slot >= core::kGcPlainNumberLimit && core::GcVisitObject(slot)) {
    core::MovieSlot& s = core::GuestRef<core::MovieSlot>(slot);
    const uint32_t movie = core::GcRelocateField(s.movie);
    if (movie >= core::kGcPlainNumberLimit) core::GcVisitObject(movie);
    slot = core::GcRelocateField(s.next);
  }
}

}  // namespace tarn::render
