// The draw callbacks of the secondary views (picture-in-picture views and video feeds, which
// render the scene again every few frames) and the map panels' messages, which queue their
// screen rectangles for the map drawing. A callback record has the form of a HUD pass entry
// {callback, view, draw flags, render flags, render argument} and lives in the same lists.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::app {

struct ViewDrawState {
  uint8_t layer_select;      // a feed ends its view's second layer
  uint8_t draw_flag;         // bit 0 of the draw flags while a view is drawn
  uint8_t feed_in_progress;  // bit 0 of the feed's kind while it is drawn
  uint8_t second_feed;
};
extern bridge::PlacedGuestGlobal<ViewDrawState> g_view_draw_state;

inline constexpr uint32_t kFeedRefreshesMap = 0x20;  // render flags: refresh the map tree after a feed

// Appends {ViewDrawCallback, view, draw flags, 0, 0} to the list (the owner's own when 0). False
// when the list cannot grow.
bool ViewDrawCallbackRegister(uint32_t owner, uint32_t view, uint32_t draw_flags, uint32_t list);
// 1 when the view was drawn: enabled, with a view, draw flags and a pixel size.
uint32_t ViewDrawCallback(uint32_t owner, uint32_t record, uint32_t enabled);
// 1 while enabled; the feed renders the scene on the frames its period divides.
uint32_t ViewFeedDrawCallback(uint32_t owner, uint32_t record, uint32_t enabled);
// Queues the message's rectangle for its target panel while enabled; passes the chain on.
uint32_t MapPanelMessage(uint32_t receiver, uint32_t message, uint32_t enabled);

}  // namespace tarn::app
