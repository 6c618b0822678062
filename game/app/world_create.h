// The creation of a world record: every field's at-creation value, its owned storage (view slots,
// HUD pass list, map tree, the two colour records, hide-request queue) and its registration with
// the world controller.
#pragma once

#include <cstdint>

#include "game/app/map_tree.h"
#include "game/app/world_record.h"

namespace tarn::app {

// Constants of the world's data, chosen here.
inline constexpr float kWorldSourceRadius = 100.0f;    // an unused source entry's radius
inline constexpr float kWorldLightingValue = 1.0f;
inline constexpr float kWorldFadeZero = 0.0f;  // below kWorldFadeFull
inline constexpr float kWorldFadeFull = 1.0f;
// The saved view block: the first constant three times, then the second: the map's square.
inline constexpr float kWorldSavedViewFirst = -float(kMapRootExtent);
inline constexpr float kWorldSavedViewSecond = float(kMapRootExtent);
inline constexpr uint32_t kWorldAmbientColour = 0xFF404040;  // packed ARGB
inline constexpr uint32_t kWorldWord372AtCreation = 0xFF000000;
inline constexpr uint32_t kWorldNoTexture = 0xFFFFFFFF;
inline constexpr uint32_t kWorldNoDataWord = 0xFFFFFFFF;  // until the loader sets the data word

inline constexpr uint32_t kHideRequestSize = 8;     // {object, kind byte, flag byte}

// Creates, initialises and registers a world record; noMap 1 leaves it without a map tree.
// 0 (logged, nothing kept) when there is no controller, the controller already holds its 64
// worlds, or the heap cannot supply the record or its storage.
uint32_t WorldCreate(uint8_t no_map);

}  // namespace tarn::app
