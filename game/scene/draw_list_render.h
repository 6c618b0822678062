// The draw-list rendering: one of the renderer's six buckets of queued mesh elements, sorted by
// priority and depth (bucket 4 in queue order), drawn record by record and pass by pass with each
// pass's blend states saved and given back, entries that need it drawn into depth first, once a
// frame. The bucket is emptied afterwards (bucket 0 may be kept for the map view).
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kUnsortedBucket = 4;
inline constexpr uint32_t kNoDepthTestBucket = 3;
inline constexpr uint32_t kRetainedBucket = 0;
inline constexpr uint32_t kRetainListIndex = 5;  // of render_object_lists: while it holds entries, bucket 0 may stay

// A record's opacity below this is the mark of a forced blend; the record keeps the absolute value.
inline constexpr float kOpacityThreshold = 0.0f;
// An entry's blend factor below kBlendFactorThreshold (entry_draw_shared.h) draws blended.
inline constexpr uint8_t kOpaqueBlendFactor = 0xFF;

// SceneEntry flag-word and flags2 bits read here.
struct DrawListEntryFlags {
  static constexpr uint32_t kNodeStreams = 0x8;
  static constexpr uint32_t kNeedsDepthPrePass = 0x20000000;
};
inline constexpr uint16_t kDepthPrePassDone = 0x80;  // SceneEntry::flags2; cleared each frame by the view pass

// Render-object (MaterialSet) flag byte bits that choose a pass's blend states.
struct DrawListObjectFlags {
  static constexpr uint8_t kOwnBlend = 0x01;  // the bits below choose the blend; not blended by itself
  static constexpr uint8_t kMaterialState = 0x04;
  static constexpr uint8_t kAdditive = 0x08;
  static constexpr uint8_t kBlendAlways = 0x10;
  static constexpr uint8_t kLit = 0x20;
  static constexpr uint8_t kBlendByFactor = 0x80;  // with kOwnBlend: the entry's blend factor decides
};
inline constexpr uint32_t kObjectWordFlag = 0x40;  // MaterialSet::flags_word, RenderObjectWordFlag's

// The library's blend factors the draws set states 72 and 76 to.
struct BlendFactor {
  static constexpr uint32_t kOne = 1;
  static constexpr uint32_t kSrcAlpha = 6;
  static constexpr uint32_t kInvSrcAlpha = 7;
  static constexpr uint32_t kInvDestColour = 9;
};

// The main light's flag (LoadedRecord::flags) that stops a per-light view's drawing.
inline constexpr uint16_t kStopsPerLightView = 0x1000;

// 1 when the render object's flag word has bit 0x40; the mask is not read.
uint8_t RenderObjectWordFlag(uint32_t object, uint32_t mask);

// Draws bucket (0 to 5) of the renderer and empties it. A bucket past the six is refused (logged).
void DrawListRender(uint32_t renderer, uint32_t bucket);

}  // namespace tarn::scene
