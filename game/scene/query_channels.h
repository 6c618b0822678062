// The occlusion query channels of the scene renderer: per channel the owners (game objects) whose
// entries the occlusion pass tested and, in step, one GPU query each. The frame step collects the
// current channel's results into the entries' hidden bits (RenderObject::channel_bits, bit c for
// channel c) and lets each channel's reappearance count decay; a reset returns a channel's queries
// unread. Queries go back to the pool vector of the query set that the channel's mask bit names.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/objects/game_object.h"
#include "game/render/renderer.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kQueryChannelCount = render::kChannelCount;
inline constexpr uint8_t kUntrackedChannel = render::kMainViewChannel;  // never in the channel mask
inline constexpr uint32_t kNoQuery = 0xFFFFFFFF;
inline constexpr uint32_t kVisiblePixelMinimum = 5;  // fewer pixels: hidden
inline constexpr uint8_t kVisibleMark = 0xFF;
// An owner with these flags may not stay listed: the upkeep puts null in its place.
inline constexpr uint8_t kOwnerNotListed = objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo;
// The reappearance count: +2 per hidden entry seen again, seven eighths kept per frame, at most 32.
inline constexpr uint32_t kReappearanceStep = 2;
inline constexpr uint32_t kReappearanceKeptEighths = 7;
inline constexpr uint32_t kReappearanceCap = 32;

struct ChannelFrameWords {
  orvix::be<uint32_t> words[kQueryChannelCount];
};
extern bridge::PlacedGuestGlobal<ChannelFrameWords> g_channel_frame_words;  // channelFrameWords

// Reads the current channel's results in list order, up to the first that is not ready, and
// returns how many entries were taken (the caller drops them from the front). pooled selects how
// an owner reaches its entry (app::ObjectNodeResolve). Uses the global renderer.
uint32_t QueryChannelCollect(uint32_t ignored, uint32_t pooled);
// Empties channel c of the renderer: clears the owners' hidden bit c (not for the untracked
// channel), marks them visible and returns the queries unread. A channel past 15 is refused.
void QueryChannelReset(uint32_t renderer, uint32_t channel);
// Puts null in place of every listed owner that may not stay, and lets the tracked channels'
// reappearance counts decay (0 for a channel whose queries are not from the second pool).
void ChannelTableFrameUpdate(uint32_t ignored);
// Resets channels 0 to 15 of the global renderer.
void ChannelTableResetAll(uint32_t ignored);

}  // namespace tarn::scene
