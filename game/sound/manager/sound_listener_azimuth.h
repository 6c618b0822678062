// The manager's listener update and the angle at which the first listener hears a position:
// measured from the listener's front axis (+24) toward its right axis (+36), in degrees.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The engine's angle constants, in its angle unit (degrees).
inline constexpr float kSoundAngleZero = 0.0f;
inline constexpr float kSoundAngleQuarterTurn = 90.0f;
inline constexpr float kSoundAngleHalfTurn = 180.0f;
inline constexpr float kSoundAngleThreeQuarterTurn = 270.0f;
inline constexpr float kSoundAngleFullTurn = 360.0f;

// The engine's arctangent in its angle unit: (-quarter turn, quarter turn).
float SoundMgrArcTan(float ratio);

// A listener on the manager's list takes the 48-byte placement (12 words over +0 ... +47) and its
// state word (+48) is cleared; a listener that is not on the list is left untouched (logged).
void SoundMgrListenerUpdate(uint32_t listener, uint32_t placement);

// The angle of the position {x, y, z} around the first listener of the list, in
// [0, full turn): 0 straight ahead, a quarter turn to the right. Zero without a listener.
float SoundMgrListenerAzimuth(uint32_t position);

}  // namespace tarn::sound
