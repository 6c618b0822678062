// The presenter's settings, category "Metal", registered when the plug-in loads. Read through their
// storage where they are used; nothing caches them.
#pragma once

#include <cstdint>
#include <string>

#include "orvix/cvar.h"

namespace orvix::ui::metal::cvars {

extern cvar::Flag<bool> metal_presenter_force_10bpc;
extern cvar::Flag<bool> metal_presenter_use_metalfx;
extern cvar::Flag<int32_t> metal_presenter_metalfx_color_processing;
extern cvar::Flag<int32_t> metal_presenter_metalfx_scale_x;
extern cvar::Flag<int32_t> metal_presenter_metalfx_scale_y;
extern cvar::Flag<bool> metal_presenter_use_backing_scale;
extern cvar::Flag<bool> metal_presenter_debug_markers;
// The frame dump (frame_dump.h): which front buffers, and the folder their PNG files go to.
extern cvar::Flag<std::string> dump_frames;
extern cvar::Flag<std::string> dump_frames_dir;

}  // namespace orvix::ui::metal::cvars
