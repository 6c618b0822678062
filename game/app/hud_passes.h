// The HUD pass list: the world record's short list of pass entries, rebuilt once per frame and
// walked by the render-and-present job. Each entry names a pass callback (a guest routine called
// with the world record, the entry and the previous callback's result), the panel it works on and
// three words. A panel that is not due this frame switches off the chained passes after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

struct HudPassEntry {
  orvix::be<uint32_t> callback;  // guest routine (world record, entry, chain) -> chain
  orvix::be<uint32_t> panel;     // render::ViewRecord, or 0
  orvix::be<uint32_t> word_a, word_b, word_c;
};
static_assert(offsetof(HudPassEntry, word_a) == 8 && sizeof(HudPassEntry) == 20);

// The walk's state; one instance.
struct HudPassState {
  uint8_t busy;            // a walk is running: another returns at once
  uint8_t world_paused;    // the current world's step hold, during the walk
  uint8_t map_panel_mask;  // bit 0 of the map panel's option word: the scene pass drops 0x10
  uint8_t panel_marker;    // the first view set-up pass's panel has the marker bit
  uint8_t focus;           // during the panel scene pass: the panel has the focus
  uint8_t padding[3];
  orvix::be<uint32_t> current_panel;
};
static_assert(offsetof(HudPassState, current_panel) == 8);
extern bridge::PlacedGuestGlobal<HudPassState> g_hud_pass_state;

inline constexpr uint32_t kPanelSceneFlags = 383;      // the built list's second scene pass
inline constexpr uint32_t kSceneFlagMapMask = 0x10;    // dropped while the map-panel mask is set
inline constexpr uint32_t kSceneFlagAgeMarks = 0x20;   // the scene pass ages the channel's marks
inline constexpr uint32_t kMapPanelWordC = 0x80000000;  // HudPassAddMapPanel: the option bit 0x20
inline constexpr uint32_t kMapPanelOption = 0x20;
inline constexpr float kPanelZoomFixed = 1.0f;          // a panel at other zooms draws its map
inline constexpr uint8_t kNoFocus = 255;

// The new last entry (contents not set), growing the list by doubling; 0, with the list as it
// was, when it holds 0xFFFF entries or the heap cannot grow it.
uint32_t HudPassListAppend(uint32_t list);
// Releases what the texture-pass entries own and empties the world's list (storage kept).
void HudPassListReset(uint32_t world);
// Rebuilds the frame's fixed pass sequence when the world asks for it (its rebuild byte).
void HudPassListBuild(uint32_t world);
// Runs every entry of the list in order, chaining their results.
void HudPassListExecute(uint32_t world, uint32_t list);

// Append one entry each; list 0 means the world record's own. False when it cannot grow.
bool HudPassAddMapPanel(uint32_t world, uint32_t panel, uint32_t ignored, uint32_t list, uint32_t option);
bool HudPassAddOverlay(uint32_t world, uint32_t panel, uint32_t second, uint32_t list);
// To the current world's list: a map panel message with the rectangle (a, b, c, d) in 16-bit floats.
bool HudPassAddPanelMessage(float a, float b, float c, float d, uint32_t panel, uint8_t mode);

// The HUD's 16-bit float: sign in bit 15; NaN, infinity and magnitudes above 65504 give the
// magnitude 0x7FFF; no rounding, denormals down to 2^-24, smaller magnitudes 0.
uint16_t HudHalfFromFloat(float value);
// The graphics format's 16-bit float: exponent 0 is a signed zero, exponent 31 an ordinary one.
float HudHalfToFloat(uint16_t half);

// The pass callbacks (the built list's fourth entry is the title's GuestReturnOne).
uint32_t PanelViewSetup(uint32_t world, uint32_t entry, uint32_t chain);
uint32_t PanelViewSetupB(uint32_t world, uint32_t entry, uint32_t chain);
uint32_t PanelScenePass(uint32_t world, uint32_t entry, uint32_t chain);
uint32_t PanelScenePassB(uint32_t world, uint32_t entry, uint32_t chain);
uint32_t PanelOverlayPass(uint32_t world, uint32_t entry, uint32_t chain);
uint32_t HudFlagPass(uint32_t world, uint32_t entry, uint32_t chain);
uint32_t TexturePass(uint32_t world, uint32_t entry, uint32_t chain);
uint32_t HudFrameDrawPass(uint32_t world, uint32_t entry, uint32_t chain);
// A pass callback: a non-zero low byte of its third argument asks the renderer's scene draw pass
// for the interface overlay (the renderer's overlay_request becomes 1); returns that argument.
// PanelScenePass calls it before the scene with 1 while a page is on a draw layer.
uint32_t OverlayRequestSet(uint32_t world, uint32_t entry, uint32_t request);

// The panel's update period guarded: 0 is taken as 1 (logged once); due when it divides the
// game clock's frame counter.
bool PanelDue(uint32_t panel);

}  // namespace tarn::app
