/*
 * Loads a sound emitter's bindings in two stages: ids and floats are checked for and taken from
 * the load stream, then the ids become registry references that land in the emitter's slots. The
 * emitter is not written to before the size check has passed.
 */
#include "game/objects/object_part_readers.h"

#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"

namespace tarn::objects {

namespace {

// Has to match the number of s.Id() calls in ObjectBindingsRead, just as kTuningBytes (3 * 4 = 12)
// has to cover the floats read into tuning.
constexpr uint32_t kBindingIds = 2;
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kTuningBytes = 3 * sizeof(float);

void BindRecord(uint32_t id, uint16_t kind, uint32_t creation_argument, uint32_t slot) {
  // Cleared first, so kNoId leaves the slot at 0.
  core::GuestRef<orvix::be<uint32_t>>(slot) = 0;
  if (id == kNoId) return;
  core::RegistryAcquireByIdOfKind(id, kind, core::RequestState::kAddReference, creation_argument, slot);
}

}  // namespace

bool ObjectBindingsRead(uint32_t emitter, uint32_t creation_argument, uint32_t, uint32_t) {
  core::LoadStream s = core::LoadStream::Open();
  // Checked before anything is bound: a pending acquisition would write into a refused object.
  if (emitter == 0 || s.ids_left() < kBindingIds || s.bytes_left() < kTuningBytes) {
    ORVIX_LOG_WARN(core::CoreLog(),
                   "ObjectBindingsRead: the bindings block of emitter {:#010x} is not held whole ({} ids and {} "
                   "bytes left); the object is refused",
                   emitter, s.ids_left(), s.bytes_left());
    return false;
  }
  const uint32_t record_a = s.Id();
  const uint32_t record_b = s.Id();
  SoundEmitter& e = core::GuestRef<SoundEmitter>(emitter);
  for (orvix::be<float>& t : e.tuning) t = s.F32();
  // Moves the cursors past the block before the binds start; the refusal path returns without
  // reaching it.
  s.Commit();
  BindRecord(record_a, kStreamRecord168Kind, creation_argument, emitter + uint32_t(offsetof(SoundEmitter, record_a)));
  BindRecord(record_b, kStreamRecord264Kind, creation_argument, emitter + uint32_t(offsetof(SoundEmitter, record_b)));
  return true;
}

}  // namespace tarn::objects
