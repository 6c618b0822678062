// The batch source's lock and key arrays as the particle and instance code need them: the lock of
// the reference counts, the arrays' release with the source and the default keys of a fresh array.
// The references and the collector's mark routine, declared with the record, are defined beside
// them.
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

// KeyArrayInit(array, kind) and two keys {a, b, c, 0, 0} at times 0 and 1 with words 6 and 10. x is
// not read.
void KeyArrayInitDefault(uint32_t x, uint32_t array, uint32_t kind, float a, float b, float c);

}  // namespace tarn::render
