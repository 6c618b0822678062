/*
 * Defines the settings of the graphics code, each with its default, category, help text and the
 * point at which a change takes effect, some with a list or range of accepted values. Other
 * graphics code reads them through the cvars namespace, as the command processor does with
 * readback_resolve. The function at the end combines one setting with the detection of RenderDoc
 * into a single answer.
 */
#include "orvix/graphics/flags.h"

#include "orvix/base/renderdoc_api.h"
#include "orvix/log.h"

namespace orvix::graphics::cvars {

using cvar::allowed;
using cvar::range;
// Short names for the lifecycle argument that each definition below passes on.
constexpr uint32_t kLive = cvar::kLifecycleLive;
constexpr uint32_t kRestart = cvar::kLifecycleRestart;
constexpr uint32_t kTitleRestart = cvar::kLifecycleTitleRestart;

// Common GPU settings.
ORVIX_FLAG(bool, gpu_allow_invalid_fetch_constants, false, "GPU", "Allow invalid fetch constants", kLive);
ORVIX_FLAG(bool, native_2x_msaa, true, "GPU", "Enable native 2x MSAA", kLive);
ORVIX_FLAG(bool, depth_float24_round, false, "GPU", "Round float24 depth values", kLive);
ORVIX_FLAG(bool, depth_float24_convert_in_pixel_shader, false, "GPU", "Convert float24 depth in pixel shader",
           kLive);
ORVIX_FLAG(bool, depth_transfer_not_equal_test, true, "GPU", "Use not-equal test for depth transfer", kLive);
// The 16-bit format takes 8 bytes a pixel, twice as much as an 8-bit sRGB target.
ORVIX_FLAG(bool, gamma_render_target_as_unorm16, true, "GPU",
           "Use R16G16B16A16_UNORM for gamma render targets (more accurate than sRGB)", kRestart);
ORVIX_FLAG(bool, use_fuzzy_alpha_epsilon, false, "GPU",
           "Use approximate compare for alpha test values to prevent flickering on NVIDIA graphics cards", kLive);
// Code that emits markers should ask IsGpuDebugMarkersEnabled rather than read this: false here
// still leaves markers on under RenderDoc.
ORVIX_FLAG(bool, gpu_debug_markers, false, "GPU",
           "Insert debug markers into GPU command streams for tools like PIX and RenderDoc. Automatically enabled "
           "when RenderDoc is detected.",
           kLive);

// The graphics system's.
ORVIX_FLAG(std::string, swap_post_effect, "none", "GPU", "Swap post effect: none, fxaa, fxaa_extreme", kTitleRestart,
           {allowed({"none", "fxaa", "fxaa_extreme"})});
ORVIX_FLAG(bool, store_shaders, true, "GPU",
           "Store shaders persistently and load them when loading games to avoid runtime spikes and freezes when "
           "playing the game not for the first time.",
           kLive);
ORVIX_FLAG(bool, vsync, true, "GPU", "Enable vertical sync", kLive);

// The command processor's.
ORVIX_FLAG(bool, clear_memory_page_state, true, "GPU",
           "Refresh page-valid state from GPU-written memory at frame end. Disable for minor CPU overhead "
           "reduction, but may break memory coherency.",
           kRestart);
ORVIX_FLAG(bool, occlusion_query_enable, true, "GPU", "Enable host occlusion query handling", kRestart);
// GetReadbackResolveMode compares these names as text and turns fast, some and full into 1, 2 and
// 3. A name added to the list also needs a branch there, or it would act like none.
ORVIX_FLAG(std::string, readback_resolve, "none", "GPU",
           "Controls CPU readback of render-to-texture resolve results.\n"
           " none: Disable readback (default)\n"
           " fast: Read previous frame (delayed, copy every frame)\n"
           " some: Read previous frame (delayed, copy on cache miss)\n"
           " full: Immediate sync readback (accurate but stalls)",
           kRestart, {allowed({"none", "fast", "some", "full"})});
ORVIX_FLAG(bool, readback_resolve_half_pixel_offset, false, "GPU",
           "When draw resolution scaling is active, sample from the center of each scaled block during resolve "
           "readback downscale",
           kRestart);
ORVIX_FLAG(bool, readback_memexport, true, "GPU",
           "Enable CPU readback of shader memexport writes for guest memory coherency (can reduce correctness "
           "issues, but may add GPU/CPU sync cost)",
           kRestart);
ORVIX_FLAG(bool, readback_memexport_fast, true, "GPU",
           "Use fast double-buffered memexport readback when possible, with automatic fallback to full "
           "synchronous readback",
           kRestart);
// The range leaves out 0, because an occlusion query that reports no samples tells the guest that
// the object is hidden.
ORVIX_FLAG(int32_t, query_occlusion_fake_sample_count, 1000, "GPU", "Fake sample count for occlusion queries",
           kRestart, {range(1.0, 100000.0)});
ORVIX_FLAG(bool, async_shader_compilation, true, "GPU",
           "Compile shaders and create pipelines asynchronously in background threads. This reduces stutter but "
           "may cause brief visual artifacts while pipelines are being prepared.",
           kRestart);

// The Metal back end's.
ORVIX_FLAG(std::string, metal_vulkan_device, "", "Metal",
           "The Vulkan device that runs the translated guest shaders on this machine: one whose name contains "
           "this text. Empty: the machine's GPU, else the software device.",
           kRestart);
ORVIX_FLAG(bool, metal_device_kernels_on_cpu, false, "Metal",
           "Run the plug-in's device kernels (the resolve) on a software Vulkan device too. On a GPU they always "
           "run there; on the software device their C++ implementations take less of the CPU.",
           kRestart);
ORVIX_FLAG(bool, metal_shader_disk_cache, true, "Metal",
           "Cache compiled Metal shader libraries (metallib) to disk when store_shaders is enabled.", kLive);
// The archive holds compiled pipelines, while the disk cache below holds the keys that say which
// ones to prepare; the keys are of use only together with the archive.
ORVIX_FLAG(bool, metal_pipeline_binary_archive, true, "Metal",
           "Use MTLBinaryArchive for Metal pipeline compilation caching. Requires store_shaders and a compatible "
           "OS/driver.",
           kLive);
ORVIX_FLAG(bool, metal_pipeline_disk_cache, true, "Metal",
           "Store Metal render pipeline descriptor keys to disk so the binary archive can be prewarmed on the next "
           "run.",
           kLive);
ORVIX_FLAG(int32_t, metal_draw_ring_count, 128, "Metal",
           "Metal per-command-buffer draw ring size (descriptor-table pages). Higher reduces ring churn but uses "
           "more memory.",
           kLive);
ORVIX_FLAG(bool, metal_use_heaps, true, "Metal",
           "Use MTLHeap-backed texture allocations in Metal to reduce allocation overhead and fragmentation.", kLive);
// Metal wraps existing memory without a copy only if its address and length are page-aligned,
// hence "when possible".
ORVIX_FLAG(bool, metal_shared_memory_zero_copy, true, "Metal",
           "Use MTLBuffer bytes-no-copy for guest memory on unified memory devices when possible.", kLive);
// The default is 32 * 1024 * 1024, or 32 MiB. As a signed 32-bit value the setting stays just
// below 2 GiB.
ORVIX_FLAG(int32_t, metal_heap_min_bytes, 33554432, "Metal", "Minimum heap size (bytes) for Metal heap allocations.",
           kLive);
// The CPU cannot write to private textures, so replaceRegion does not work on them; they have to
// be filled by the GPU, as the blit upload below does.
ORVIX_FLAG(bool, metal_texture_cache_use_private, true, "Metal",
           "Use MTLStorageModePrivate for Metal texture cache textures when GPU upload paths support it.", kLive);
ORVIX_FLAG(bool, metal_texture_upload_via_blit, true, "Metal",
           "Upload textures via staging buffers and GPU blit copies instead of CPU replaceRegion.", kLive);
// Such a boundary is the end of one batch from the ring, where ExecutePrimaryBuffer calls
// OnPrimaryBufferEnd.
ORVIX_FLAG(bool, submit_on_primary_buffer_end, true, "GPU", "Submit commands at primary buffer boundaries", kLive);

}  // namespace orvix::graphics::cvars

namespace orvix::graphics {

// Decides on the first call and gives that answer for the rest of the run. Initialising a local
// static is thread-safe in C++, so threads that arrive together get one decision and one log line.
bool IsGpuDebugMarkersEnabled() {
  static const bool enabled = [] {
    if (cvars::gpu_debug_markers.get()) {
      ORVIX_LOG_INFO(log::core(), "GPU debug markers enabled via CVar");
      return true;
    }
    // Tried only when the setting is off, so a setting that is on never touches the RenderDoc
    // interface here. A null result means that RenderDoc is not attached.
    if (RenderDocAPI::CreateIfConnected()) {
      ORVIX_LOG_INFO(log::core(), "GPU debug markers auto-enabled (RenderDoc detected)");
      return true;
    }
    return false;
  }();
  return enabled;
}

}  // namespace orvix::graphics
