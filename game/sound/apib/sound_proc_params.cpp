#include "game/sound/apib/sound_proc_params.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

constexpr float kPeriodUnitsPerSecond = kSoundFixedScale;
constexpr double kLongestPeriod = 2147483646.0;

}  // namespace

float SoundProcRateSet(uint32_t engine, float rate) {
  SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  const float previous = kPathUnit / (float(int32_t(e.period)) * (kPathUnit / kPeriodUnitsPerSecond));
  const float units = (kPathUnit / rate) * kPeriodUnitsPerSecond;
  // A rate of 0 would stop the worker for hours, a negative or NaN one would let it never sleep.
  if (!(rate > kPathZero) || !(units >= kPathUnit) || !(double(units) <= kLongestPeriod)) {
    ORVIX_LOG_WARN(orvix::log::core(), "processing rate {} refused; the period stays {}", rate, int32_t(e.period));
    return previous;
  }
  e.period = int32_t(units);
  return previous;
}

float SoundApiBRateSet(float rate) {
  const SoundApiBLockScope lock;
  const uint32_t engine = *g_sound_proc_engine;
  if (!lock || engine == 0) return kPathZero;
  return SoundProcRateSet(engine, rate);
}

}  // namespace tarn::sound
