// The GPU plug-in's settings of the categories "GPU" and "Metal" (dump_shaders, also "GPU", is
// shader analysis's: pipeline/shader/shader_flags.h). Read them through their storage when needed;
// nothing caches them unless its reader says so.
#pragma once

#include <cstdint>
#include <string>

#include <orvix/cvar.h>

namespace orvix::graphics::cvars {

// Common GPU settings.
extern cvar::Flag<bool> gpu_allow_invalid_fetch_constants;
extern cvar::Flag<bool> native_2x_msaa;
extern cvar::Flag<bool> depth_float24_round;
extern cvar::Flag<bool> depth_float24_convert_in_pixel_shader;
extern cvar::Flag<bool> depth_transfer_not_equal_test;
extern cvar::Flag<bool> gamma_render_target_as_unorm16;
extern cvar::Flag<bool> use_fuzzy_alpha_epsilon;
extern cvar::Flag<bool> gpu_debug_markers;

// The graphics system's.
extern cvar::Flag<std::string> swap_post_effect;
extern cvar::Flag<bool> store_shaders;
extern cvar::Flag<bool> vsync;

// The command processor's.
extern cvar::Flag<bool> clear_memory_page_state;
extern cvar::Flag<bool> occlusion_query_enable;
extern cvar::Flag<std::string> readback_resolve;
extern cvar::Flag<bool> readback_resolve_half_pixel_offset;
extern cvar::Flag<bool> readback_memexport;
extern cvar::Flag<bool> readback_memexport_fast;
extern cvar::Flag<int32_t> query_occlusion_fake_sample_count;
extern cvar::Flag<bool> async_shader_compilation;

// The Metal back end's.
extern cvar::Flag<std::string> metal_vulkan_device;
extern cvar::Flag<bool> metal_device_kernels_on_cpu;
extern cvar::Flag<bool> metal_shader_disk_cache;
extern cvar::Flag<bool> metal_pipeline_binary_archive;
extern cvar::Flag<bool> metal_pipeline_disk_cache;
extern cvar::Flag<int32_t> metal_draw_ring_count;
extern cvar::Flag<bool> metal_use_heaps;
extern cvar::Flag<bool> metal_shared_memory_zero_copy;
extern cvar::Flag<int32_t> metal_heap_min_bytes;
extern cvar::Flag<bool> metal_texture_cache_use_private;
extern cvar::Flag<bool> metal_texture_upload_via_blit;
extern cvar::Flag<bool> submit_on_primary_buffer_end;

}  // namespace orvix::graphics::cvars

namespace orvix::graphics {

// Whether to insert debug markers into GPU command streams: the setting, or else a frame-capture
// layer attached to the process. Worked out on the first call and kept for the life of the process.
bool IsGpuDebugMarkersEnabled();

}  // namespace orvix::graphics
