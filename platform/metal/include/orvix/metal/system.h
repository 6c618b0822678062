// What the machine's device answers, allocation failures that tests inject, and where presented
// drawables go.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Metal/MTLPixelFormat.hpp"
#include "Metal/MTLTypes.hpp"

namespace CA {
class MetalLayer;
}
namespace MTL {
class Device;
class Texture;
}  // namespace MTL

namespace orvix::metal {

struct DeviceTraits {
  bool present = true;  // false: CreateSystemDefaultDevice returns null
  std::string name = "Orvix CPU Device";
  bool unified_memory = true;
  uint64_t recommended_max_working_set_size = uint64_t(16) << 30;
  bool shared_events = true;
  MTL::ArgumentBuffersTier argument_buffers = MTL::ArgumentBuffersTier2;
  std::vector<MTL::GPUFamily> families = {MTL::GPUFamilyApple7, MTL::GPUFamilyApple8,
                                          MTL::GPUFamilyMac2, MTL::GPUFamilyCommon3,
                                          MTL::GPUFamilyMetal3};
  bool spatial_scaler = true;  // the scaler descriptor's supportsDevice
  bool bc_texture_compression = true;
  std::vector<NS::UInteger> texture_sample_counts = {1, 2, 4, 8};
  // Longest buffer the device makes; longer requests fail.
  uint64_t max_buffer_length = uint64_t(8) << 30;
  // Formats the device refuses textures of, though the stand-in has storage for them.
  std::vector<MTL::PixelFormat> unsupported_pixel_formats;
};

DeviceTraits DefaultDeviceTraits();
// The system device is made anew from these traits at the next CreateSystemDefaultDevice; devices
// handed out before keep theirs.
void SetDefaultDeviceTraits(const DeviceTraits& traits);
// Changes the answers of one existing device.
void SetDeviceTraits(MTL::Device* device, const DeviceTraits& traits);

enum class Allocation {
  kBuffer,
  kTexture,
  kTextureView,
  kHeap,
  kSamplerState,
  kDepthStencilState,
  kSharedEvent,
  kCommandQueue,
  kCommandBuffer,
  kRenderCommandEncoder,
  kComputeCommandEncoder,
  kBlitCommandEncoder,
  kLibrary,
  kRenderPipelineState,
  kComputePipelineState,
  kDrawable,
  kSpatialScaler,
};

struct AllocationRequest {
  Allocation kind;
  uint64_t bytes;  // length of buffers, heaps and texture storage; 0 for the rest
};

// Returns true to make the request fail. Called on the allocating thread; null: nothing fails.
using AllocationFilter = std::function<bool(const AllocationRequest&)>;
void SetAllocationFilter(AllocationFilter filter);

// Returns true to make a committed command buffer fail as a GPU error would: its work is not done and
// it ends with status 5 (error); its events are still signalled and its handlers still run. Called on
// the queue's thread; null: none fail.
using CommandBufferFaultFilter = std::function<bool(MTL::CommandBuffer* buffer)>;
void SetCommandBufferFaultFilter(CommandBufferFaultFilter filter);

// Whether the shared capture manager takes captures into GPU trace documents (off at start).
void SetGpuTraceCapture(bool supported);

// Receives each presented drawable's texture, on the thread that presents it (a queue's thread
// when presented through a command buffer).
using DrawableSink = std::function<void(MTL::Texture* texture)>;
void SetDrawableSink(CA::MetalLayer* layer, DrawableSink sink);

// The Vulkan device that runs guest draws: one whose name holds this text; empty (the default): the
// machine's GPU, else the software device. Read when a device makes its Vulkan context, at its
// first guest draw.
void SetVulkanDeviceName(std::string name);

// Whether kernels that carry SPIR-V run on a software (CPU) Vulkan device too; on a GPU they always
// do. Off unless set: there the kernels' host functions take less of the CPU.
void SetDeviceKernelsOnCpu(bool run);

// How long one submission of guest draws may run on the device before its batch is lost: its
// pixels are not written back, and what it uses is kept until it finishes. 10 s unless set.
void SetGuestDrawFenceBound(std::chrono::nanoseconds bound);

// Guest draws are those of render pipelines whose functions carry SPIR-V.
struct GuestDrawCounts {
  uint64_t run = 0;
  uint64_t refused = 0;  // not run: the pipeline, an attachment or a resource could not be mirrored
  uint64_t lost = 0;     // their submission overran the fence bound
  bool vulkan = false;   // a usable Vulkan device runs them; false: recorded only
  // What their batches made: sampled textures copied to the device, descriptor sets and pools, and
  // samplers. Textures, pools and samplers are kept across batches.
  uint64_t textures_uploaded = 0;
  uint64_t descriptor_sets = 0;
  uint64_t descriptor_pools = 0;
  uint64_t samplers_made = 0;
  // Attachments' Vulkan images and memory allocations made (render targets keep theirs across
  // batches and frames), and render targets copied whole to the device after the host wrote them
  // and back when the host reads them.
  uint64_t attachment_images = 0;
  uint64_t attachment_allocations = 0;
  uint64_t target_uploads = 0;
  uint64_t target_fetches = 0;
  uint64_t target_clears = 0;  // load actions' clears run on the device
  uint64_t kernels_run = 0;    // dispatches of kernels that carry SPIR-V, run on the device
  uint64_t target_region_fills = 0;  // regions of targets filled on the device (FillRegionOnDevice)
  uint64_t target_reads = 0;  // kernels' reads of targets the device keeps, from its images, uncopied
  uint64_t target_stores = 0;  // kernels' writes of textures into the images the device keeps of them
  uint64_t late_running = 0;   // submissions past the fence bound that the device still runs
};
// Makes the device's Vulkan context if it has none yet.
GuestDrawCounts GuestDrawCountsOf(MTL::Device* device);
// The same without making the context: zeros until the device's first guest draw or kernel made
// it, so that a reader on another thread does not become the thread the Vulkan device is made on.
GuestDrawCounts GuestDrawCountsSoFar(MTL::Device* device);

// Level 0, slice 0 as an 8-bit RGBA PNG. False (with a message) for formats without colour
// channels or when the file cannot be written.
bool WriteTexturePng(const MTL::Texture* texture, const std::filesystem::path& path);

}  // namespace orvix::metal
