#include "game/sound/output/sound_range_records.h"

#include "game/core/guest_ref.h"

namespace tarn::sound {

using core::GuestRef;

uint32_t SoundOutRangeContains(uint32_t range, double v) {
  const SoundOutRangeRecord& r = GuestRef<SoundOutRangeRecord>(range);
  const double low = float(r.low), high = float(r.high);
  bool inside = false;
  switch (uint32_t(r.kind)) {
    case kSoundOutRangeOpen: inside = low < v && v < high; break;
    case kSoundOutRangeOpenLow: inside = low < v && v <= high; break;
    case kSoundOutRangeOpenHigh: inside = low <= v && v < high; break;
    default: inside = low <= v && v <= high; break;
  }
  return inside ? 1 : 0;
}

void SoundOutRangeSet(uint32_t range, double low, double high, uint32_t kind_address, uint32_t valid_address) {
  SoundOutRangeRecord& r = GuestRef<SoundOutRangeRecord>(range);
  r.low = float(low);
  r.high = float(high);
  r.kind = uint32_t(GuestRef<be<uint32_t>>(kind_address));
  GuestRef<be<uint32_t>>(valid_address) = low <= high ? 1u : 0u;
}

}  // namespace tarn::sound
