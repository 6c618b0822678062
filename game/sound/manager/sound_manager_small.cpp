#include "game/sound/manager/sound_manager_small.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_transfers.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kTaggedBlockReport = 8;
constexpr char kTaggedBlockText[] = "sound manager: release of a block that is not live";

// Shifts as the engine's 32-bit words do: bits past the top are lost.
int32_t Shl16(int32_t v) { return int32_t(uint32_t(v) << 16); }
int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

}  // namespace

uint32_t SoundMgrConditionTest(int32_t bit, uint32_t negate, uint32_t state) {
  if (bit == -1 || state == 0) return 1;
  const uint32_t n = uint32_t(bit) & 63;
  const uint32_t mask = n < 32 ? 1u << n : 0;
  const uint32_t r = (GuestRef<SoundVariableBlock>(state).state_mask & mask) != 0 ? 1 : 0;
  return negate != 0 ? 1 - r : r;
}

int32_t SoundMgrLerpPoints(const SoundModifierPoint& p, const SoundModifierPoint& q, int32_t x, uint32_t mode) {
  const int32_t px = p.key, py = p.value, qx = q.key, qy = q.value;
  // A vertical segment would divide by zero inside the ratio.
  if (px == qx) return py;
  const int32_t run = Shl16(Sub(qx, px));
  if (mode < 2) {
    // The ratio reads its operands as signed 32-bit words, so the rise is their wrapped difference.
    const int32_t slope = SoundScaledRatioToInt(Sub(qy, py), run);
    return Add(Sub(py, FixedMul16(slope, Shl16(px))), FixedMul16(slope, Shl16(x)));
  }
  const int32_t slope = SoundScaledRatioToInt(Shl16(Sub(qy, py)), run);
  return Add(Sub(Shl16(py), FixedMul16(slope, Shl16(px))), FixedMul16(slope, Shl16(x))) >> 16;
}

uint32_t SoundMgrPhysAlloc2K(uint32_t size) { return SoundPhysAlloc(size, kSoundMemoryAlignment); }

// Only the final states 0, 1 and 3 are named; the content word stands for its own state, so a
// caller may rely on a final content being answered as final and any other as not.
uint32_t SoundMgrTaggedState(uint32_t content) { return content; }

uint32_t SoundMgrTaggedBlockRelease(uint32_t block) {
  SoundMgrTaggedBlock* b = core::GuestRecordOrNull<SoundMgrTaggedBlock>(block);
  if (b == nullptr || b->tag != kSoundMgrTagLive) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "{} ({}): {:08X}", kTaggedBlockText, kTaggedBlockReport, block);
    return 0;
  }
  const uint32_t state = SoundMgrTaggedState(b->content);
  if (state == 0 || state == 1 || state == 3) {
    b->tag = kSoundMgrTagDead;
    SoundHeapFree(block);
  }
  return state;
}

}  // namespace tarn::sound
