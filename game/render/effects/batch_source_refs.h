// The effect template's lifetime: the lock of the reference counts, the release of what a template
// owns, and the collector's routines. The references and the mark routine are declared with the
// record and defined beside these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/effects/batch_source.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {

// The sixteen sampled tracks lie one after the other from colour_a.
inline constexpr uint32_t kBatchSourceTracks = 16;
inline constexpr uint32_t kBatchSourceTracksOffset = offsetof(BatchSource, colour_a);
static_assert(offsetof(BatchSource, spin_b) ==
              kBatchSourceTracksOffset + (kBatchSourceTracks - 1) * sizeof(scene::KeyTrack));

// Guards every change of a source's reference count (one lock for all sources).
inline constexpr bridge::GuestGlobal<orvix::console::GuestCriticalSection> kBatchSourceLock{0x828F2780};
// Static initialiser of the batch-source lock: runs before the game's main.
void BatchSourceLockStaticInit();

// Frees what the template owns: its forty key arrays and its child slots' arrays (the slots
// cleared), its render object's reference, its parameter records and its baked block. The child
// templates are not released here.
void BatchSourceFreeArrays(uint32_t source);
// The collector's child walk on a word that holds a BatchBinding or a small number.
void GcMarkBatchBindingField(uint32_t field);

}  // namespace tarn::render
