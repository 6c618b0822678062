/*
 * Counts a thread's wait down, carrying the remaining seconds between calls in a pool word
 * recorded in the thread's message record. The first call starts from the script's argument and
 * later ones from that word; both take off the frame step before testing.
 */
#include "game/natives/wait_natives.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/natives/thread_arguments.h"

namespace tarn::natives {

namespace {

bool WorldPaused() {
  const uint32_t world = *app::kCurrentWorld;
  return world != 0 && core::GuestRef<app::WorldRecord>(world).first_pause != 0;
}

}  // namespace

uint32_t NativeWaitElapsed() {
  const uint32_t thread = CurrentThread();
  script::MessageRecord* t = thread != 0 ? &core::GuestRef<script::MessageRecord>(thread) : nullptr;
  float remaining = kMissingFloatArg;
  uint32_t word = 0;
  // extra_count tells a claimed slot from a first call. The word holds the float's bit pattern,
  // hence the bit casts instead of conversions.
  if (t != nullptr && t->extra_count != 0 && ThreadSlotRead(t->extra_start, word)) {
    remaining = std::bit_cast<float>(word);
  } else {
    // The first call of this wait: the slot outlives the call, the message's removal frees it.
    if (t != nullptr && t->extra_count == 0 &&
        script::MessageWordsAlloc(*script::g_message_board, 1,
                                  thread + uint32_t(offsetof(script::MessageRecord, extra_start))) != 0)
      t->extra_count = 1;
    remaining = ThreadFloatArg(0);
  }
  if (!WorldPaused()) remaining = float(double(remaining) - core::ClampedFrameStep());
  if (remaining > kWaitExpiry) {
    // Only an unfinished wait is stored; the call that runs out leaves the word as it was.
    if (t != nullptr && t->extra_count != 0) ThreadSlotWrite(t->extra_start, std::bit_cast<uint32_t>(remaining));
    return 0;
  }
  return 1;  // run out, or not a number
}
TARN_GUEST_FUNCTION(NativeWaitElapsed);

}  // namespace tarn::natives
