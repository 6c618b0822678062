/*
 * Resolves what was drawn into a texture record's render target, settling the destination, the
 * clear flags and the clear colour before one RttResolve call does the work.
 */
#include "game/render/resources/render_to_texture.h"

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/render_target_resolve.h"
#include "game/render/resources/texture.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

namespace {

// The resolve flags of the callers' clears.
constexpr uint32_t kDepthTextureClears = 6;
constexpr uint32_t kColourClear = kRttResolveClearColour;
constexpr uint32_t kAllClears = 7;

// The depth texture's clear colour is read from guest memory.
struct ClearColour {
  orvix::be<float> rgba[4];
};
bridge::PlacedGuestGlobal<ClearColour> g_render_to_texture_clear{"render.render_to_texture_clear"};

}  // namespace

void BeginRenderToTexture(uint32_t texture, uint8_t clear, uint32_t rect, uint8_t colour_only) {
  core::LeastFormCallRecord("BeginRenderToTexture", texture, clear, rect);
  const uint32_t record = *g_device_record_pointer;
  if (texture == 0 || record == 0) return;
  const TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  // Both paths below pass render_target on, so neither may run while it is 0.
  if (t.cube != 0 || t.render_target == 0) return;
  if (const uint32_t depth = t.depth_texture; depth != 0) {
    // The colour is written on each such call because RttResolve takes it by guest address, not by
    // value.
    ClearColour& c = *g_render_to_texture_clear;
    for (auto& channel : c.rgba) channel = kDeviceConstantB;
    RttResolve(record, depth, t.render_target, clear != 0 ? kDepthTextureClears : 0,
               g_render_to_texture_clear.address(), 0, 0, rect);
    return;
  }
  // colour_only counts only when clear is set: clear 1 gives kColourClear or 7 by colour_only, and
  // clear 0 gives 0 whatever colour_only holds.
  const uint32_t flags = clear == 0 ? 0 : colour_only != 0 ? kColourClear : kAllClears;
  RttResolve(record, texture, t.render_target, flags, 0, 0, 0, rect);
}

}  // namespace tarn::render
