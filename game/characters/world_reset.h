// The world reset: what a world switch or a reset request leaves of the loaded world. Every object
// that is not persistent leaves the world, the object lists are emptied and compacted, the tube
// slot table and the physics world start afresh, and the per-world state of the character side,
// animation, render, sound, HUD and media managers is cleared.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The percentage of the one compaction slice per group list: the whole list at once.
inline constexpr uint32_t kResetCompactPercent = 100;
// The two distances the colour range takes (one value of the game data for both), in the clock's
// seconds: the reset world is held black, then fades in, for that long each.
inline constexpr double kResetColourRange = 0.5;

// Runs on the caller's thread; mode is stored in the world and handed to the object removals and
// the script runtime's reset. The world switch passes 0, the frame-start job the world's reset-mode
// byte. A world of 0 does nothing.
void GameWorldReset(uint32_t world, uint8_t mode);

}  // namespace tarn::characters
