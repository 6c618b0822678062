/*
 * Defines the presenter's settings as process-wide flags in the category "Metal", each with its
 * default and help text and all with the same live lifecycle, so that presenter code can read a
 * flag's present value at the point of use.
 */
#include "orvix/ui/metal/metal_presenter_flags.h"

namespace orvix::ui::metal::cvars {

constexpr uint32_t kLive = cvar::kLifecycleLive;

// GuestOutputTextureFor reads this at each refresh: true gives an RGB10A2Unorm slot texture, false
// an RGBA8Unorm one. A slot whose texture has the other format gets a new one at its next refresh,
// so after a change the slots follow one by one.
ORVIX_FLAG(bool, metal_presenter_force_10bpc, true, "Metal",
           "Force RGB10A2 guest output for presenter (reduces gamma conversion cost).", kLive);
ORVIX_FLAG(bool, metal_presenter_use_metalfx, false, "Metal",
           "Use MetalFX spatial scaling when upscaling guest output.", kLive);
ORVIX_FLAG(int32_t, metal_presenter_metalfx_color_processing, 0, "Metal",
           "MetalFX color processing mode: 0=perceptual, 1=linear.", kLive);
ORVIX_FLAG(int32_t, metal_presenter_metalfx_scale_x, 0, "Metal",
           "MetalFX scale factor X (1=1x, 2=2x, etc). 0 = Fit Window.", kLive);
ORVIX_FLAG(int32_t, metal_presenter_metalfx_scale_y, 0, "Metal",
           "MetalFX scale factor Y (1=1x, 2=2x, etc). 0 = Fit Window.", kLive);
ORVIX_FLAG(bool, metal_presenter_use_backing_scale, false, "Metal",
           "Use macOS backing scale (Retina) for CAMetalLayer drawable size. If false, drawable size equals logical "
           "window size (lower GPU cost, less sharp).",
           kLive);
ORVIX_FLAG(bool, metal_presenter_debug_markers, false, "Metal",
           "Add Metal debug markers for presenter passes and conversions.", kLive);
ORVIX_FLAG(std::string, dump_frames, "", "Metal",
           "Front buffers to write as PNG files: \"300\" every 300th frame, \"60,120\" those frames, \"60,\" frame "
           "60 alone; empty: none.",
           kLive);
ORVIX_FLAG(std::string, dump_frames_dir, "frames", "Metal",
           "Folder the frame dump writes frame_NNNNNN.png files into; made when missing.", kLive);

}  // namespace orvix::ui::metal::cvars
