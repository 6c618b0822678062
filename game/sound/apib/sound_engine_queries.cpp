/*
 * Derives the engine's load figure and a source's squared audible range, and holds small list
 * helpers and slot fillers. Nothing here takes a lock or tests its engine, source or list address,
 * so callers must hold the locks and pass live records.
 */
#include "game/sound/apib/sound_engine_queries.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_commands.h"
#include "game/sound/apib/sound_placed_upkeep.h"
#include "game/sound/core/sound_audible_range.h"

namespace tarn::sound {

using core::GuestRef;
using orvix::be;

// The count is stored before the early return, so it is filled in even when no load is known yet.
// A busy time of 2 over a cycle of 8 gives 25.
float SoundProcLoadGet(uint32_t engine, uint32_t count_out) {
  const SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  if (count_out != 0) GuestRef<be<uint32_t>>(count_out) = uint32_t(e.sources.count);
  // The worker starts both times at zero and writes them at the end of each period.
  const float cycle = e.cycle_time;
  if (cycle == kPathZero) return kSoundProcNoValue;
  return float(e.busy_time) / cycle * kSoundProcLoadScale;
}

void SoundSourceRangeUpdate(uint32_t source) {
  bridge::GuestStackFrame frame;
  auto sound_word = frame.Local<be<uint32_t>>();
  // With answers of 20 and 30 the largest, 30, wins and r becomes 900; an empty instance list
  // leaves the marker in place and gives the default.
  float best = kSoundAudibleRangeNone;
  const SoundCommandQueue& instances = GuestRef<SoundSource>(source).instances;
  for (uint32_t node = instances.head; node != 0; node = GuestRef<SoundCommandNode>(node).next) {
    const SoundCommand& c = GuestRef<SoundCommandNode>(node).command;
    *sound_word = uint32_t(c.words[kSoundCommandSelector]);
    const float range = SoundAudibleRangeAsk(
        c.words[kSoundCommandOwner], c.words[kSoundCommandSoundHandle], sound_word.address(),
        c.words[kSoundCommandArg7], c.words[kSoundCommandSelector],
        std::bit_cast<float>(uint32_t(c.words[kSoundCommandTime])), c.words[kSoundCommandArg10],
        c.words[kSoundCommandArg9], c.words[kSoundCommandArg8]);
    if (range > best) best = range;
  }
  const float r = best == kSoundAudibleRangeNone ? kSoundDefaultRangeSquared : best * best;
  SoundPlaced& p = GuestRef<SoundSource>(source).placed;
  // The negated greater-than also returns on a NaN difference, so a NaN never replaces the stored
  // range.
  if (!(std::fabs(r - float(p.range)) > kSoundRangeTolerance)) return;
  if (r > float(p.range)) p.state[0] = 0;
  p.range = r;
}
TARN_GUEST_FUNCTION(SoundSourceRangeUpdate);

void SoundSourceAuxDeleteAll(uint32_t source) {
  SoundWordArrayDeleteAll(source + uint32_t(offsetof(SoundSource, aux_objects)));
}

void SoundListAddUnique(uint32_t, uint32_t value, uint32_t list) {
  for (uint32_t n = GuestRef<SoundList>(list).head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    if (GuestRef<SoundListNode>(n).payload == value) return;
  }
  SoundListAppendB(list, value);
}

void SoundProcNoOp() {}
TARN_GUEST_FUNCTION(SoundProcNoOp);

uint32_t SoundProcReturnZero() { return 0; }
TARN_GUEST_FUNCTION(SoundProcReturnZero);

}  // namespace tarn::sound
