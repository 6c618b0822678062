// The world's two band sets. Every object entered into the world stands in one list of the
// activity set (bands 0 to 2, the active list, the dormant list), which decides whether it is
// simulated, and an object of a view-side kind also in one list of the view set (bands 0 to 2, the
// shown list, the hidden list), which decides whether its node is shown. Budgeted sweeps move an
// object one rung per visit and compact the swept list in place; each set holds one reference on
// each object standing in it.
#pragma once

#include <cstdint>

#include "game/math/object_transform.h"

namespace tarn::app {

enum class BandSet : uint8_t { kActivity, kView };

// List codes (GameObject::list_codes: activity code in the high nibble, view code in the low).
inline constexpr uint8_t kBandCodeTop = 14;      // the active or the shown list
inline constexpr uint8_t kBandCodeParking = 15;  // the dormant or the hidden list
inline constexpr uint16_t kNoBandIndex = 0xFFFF;
inline constexpr uint32_t kMidBand = 1;  // the only band the middle sweeps take

// Type-word bits of an object that takes part in the view set.
inline constexpr uint32_t kViewSideKinds = 0x00000008 | 0x00020000 | 0x10000000;

// Per-frame budgets, in percent of a list per call.
inline constexpr int32_t kSimActiveBudget = 100;
inline constexpr int32_t kSimBand2Budget = 10;
inline constexpr int32_t kSimBandMidBudget = 5;
inline constexpr int32_t kSimBand0Budget = 2;
inline constexpr int32_t kSimDormantBudget = 2;
inline constexpr int32_t kViewShownBudget = 34;
inline constexpr int32_t kViewBand2Budget = 10;
inline constexpr int32_t kViewBandMidBudget = 5;
inline constexpr int32_t kViewBand0Budget = 2;
inline constexpr int32_t kViewHiddenBudget = 2;
inline constexpr int32_t kFullBudget = 100;
inline constexpr uint32_t kFullRefreshPasses = 4;

// Scales of a viewer's range: an object enters the next band up within the enter base and leaves
// the band it stands in beyond the exit base (the larger one, for hysteresis).
inline constexpr float kViewEnterBase = 1.0f;
inline constexpr float kViewExitBase = 1.25f;
// A culled node leaves the shown list once its fade level times the fade scale reaches the end.
inline constexpr float kViewFadeScale = 1.0f / 255.0f;
inline constexpr float kViewFadeEnd = 0.0f;

// The list record of code in the set, or 0 for a code that names none.
uint32_t BandListAddress(uint32_t world, BandSet set, uint8_t code);
// Bytes of an entry of the list of code: {object, type word} in the top lists, else the object.
uint32_t BandEntrySize(uint8_t code);
uint8_t ObjectBandCode(uint32_t object, BandSet set);
uint16_t ObjectBandIndex(uint32_t object, BandSet set);

// The sweeps: each visits count × percent / 100 + 1 entries of its list from the read index (the
// product as an unsigned 32-bit value), decides for every live object, compacts the list in place
// and, at the list's end, truncates it to its live entries and starts over.
void SimBand0Sweep(uint32_t world, int32_t percent);
// Activity band k (1 only: the ladder has no band below 0 or above 2).
void BandListStep(uint32_t world, uint32_t band, int32_t percent);
void SimBand2Sweep(uint32_t world, int32_t percent);
void SimActiveSweep(uint32_t world, int32_t percent);
void SimDormantSweep(uint32_t world, int32_t percent);
void ViewBand0Sweep(uint32_t world, int32_t percent);
void ViewBandMidSweep(uint32_t world, uint32_t band, int32_t percent);
void ViewBand2Sweep(uint32_t world, int32_t percent);
void ViewShownSweep(uint32_t world, int32_t percent);
void ViewHiddenSweep(uint32_t world, int32_t percent);

// Both sets brought up to date at once: the viewer and source records, four full passes of each
// ladder, the parking lists, then every shown node un-culled and fully faded in.
void WorldBandsFullRefresh(uint32_t world);
// The view side of a frame, a per-frame job on the current world: unless the world's
// registration mode is set, the viewer records and the view sweeps at their budgets; returns 0.
uint32_t ViewBandJob(uint32_t);

}  // namespace tarn::app
