// The manager's pan computation for positional sounds: where a position lies around a listener,
// as the pan record that a voice output chain applies to its pan stage and converter. It turns
// the position into a target angle only: no distance attenuation and no pitch change yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_output_params.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundPanModeBalance = 0;
inline constexpr uint32_t kSoundPanModeAngle = 2;
inline constexpr uint8_t kSoundPanCentre = 64;
inline constexpr uint32_t kSoundPanUnitPitch = 0x10000;  // 16.16: the sound's own rate
inline constexpr float kSoundPanFullTurnDegrees = 360.0f;

// What a pan computation hands a chain: pitch for the converter, level and where to pan.
struct SoundOutPanRecord {
  be<uint32_t> pitch;  // 16.16 ratio
  be<int32_t> level;   // 16.16 engine level, 0 = full
  be<uint32_t> mode;   // kSoundPanModeBalance or kSoundPanModeAngle
  be<uint32_t> where;  // balance: position 0..128 in the first byte; angle: degrees
};
static_assert(offsetof(SoundOutPanRecord, level) == 4 && offsetof(SoundOutPanRecord, mode) == 8);
static_assert(offsetof(SoundOutPanRecord, where) == 12 && sizeof(SoundOutPanRecord) == 16);

// A listener of the manager's list (the first one is the one positional sounds are heard by);
// its right axis is the record's top vector (+36).
using SoundMgrListener = SoundManagerListener;

// Fills the record for a position ({x, y, z}) around the listener: unit pitch, full level, angle
// mode with the angle in whole degrees from the listener's front toward its right, 0..359.
// Without a listener (0) the sound is centred in balance mode.
void SoundMgrComputePan(uint32_t position, uint32_t record, uint32_t listener, uint32_t descriptor);
// Degrees in [0, 360) from the front toward the right, of an offset given by its parts along the
// front and right axes; 0 for no offset or one that is not finite.
float SoundMgrPanAngle(float forward, float rightward);

}  // namespace tarn::sound
