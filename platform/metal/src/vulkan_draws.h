// Guest draws through Vulkan: the device's Vulkan context, the pipelines made from render pipeline
// states whose functions carry SPIR-V, and running one batch of a render pass's guest draws.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "Metal/Metal.hpp"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/spirv_library.h"
#include "orvix/metal/texels.h"
#include "orvix/metal/vulkan_device.h"
#include "src/storage_ranges.h"
#include "src/tessellation_stages.h"

namespace orvix::metal::detail {

class BufferImpl;
class RenderPipelineStateImpl;
class RowPool;
class TextureImpl;
struct TexelRect;

// Once made, the Vulkan side of one MTL::Device; `vulkan` is null when there is no device.
class VulkanContext {
 public:
  VulkanContext();
  ~VulkanContext();
  VulkanContext(const VulkanContext&) = delete;
  VulkanContext& operator=(const VulkanContext&) = delete;

  bool usable() const { return vulkan && !lost.load(); }
  // Guest draws that are not run: counted, and each reason logged once.
  void Refuse(const char* reason, uint64_t draws = 1);
  // The device failed a submission: no more draws on it, and nothing that may be in use is freed.
  void Lose(const char* what, VkResult result);
  // After a loss, a new device for the next batch: the lost one is let go with everything it was
  // given, none of it freed. False (the draws stop) when no new device can be made, or after a few.
  // Called under `mutex`.
  bool Replace();

  // A submission that overran its fence bound: its pixels are lost, but what it uses stays until its
  // fence signals (the device's own objects, and the host objects whose memory it reads).
  struct Pending {
    VkFence fence;
    std::vector<std::function<void()>> cleanups;  // run in reverse once the fence has signalled
    std::vector<Ref<NS::Object>> held;
  };
  // Frees what the finished ones used, waiting up to `bound_ns` for them; true when none is left.
  // Called under `mutex`.
  bool RetirePending(uint64_t bound_ns);
  // Called under `mutex`.
  void AddPending(Pending late);

  std::unique_ptr<VulkanDevice> vulkan;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  PFN_vkGetMemoryHostPointerPropertiesEXT host_pointer_properties = nullptr;
  // The device's row threads, which the copies of a target's host texels share; they outlive it.
  RowPool* rows = nullptr;
  // One pass at a time: queues of several threads share the device's one queue and pool.
  std::mutex mutex;
  std::atomic<bool> lost{false};
  std::atomic<uint64_t> draws_run{0};
  std::atomic<uint64_t> draws_refused{0};
  std::atomic<uint64_t> draws_lost{0};
  // What batches made: for the frame's summary, and for tests of what is kept.
  std::atomic<uint64_t> textures_uploaded{0};
  std::atomic<uint64_t> descriptor_sets{0};
  std::atomic<uint64_t> descriptor_pools{0};
  std::atomic<uint64_t> samplers_made{0};
  // Attachments' images and memory made, and render targets' whole copies to the device (the host
  // wrote them) and back (the host reads them).
  std::atomic<uint64_t> attachment_images{0};
  std::atomic<uint64_t> attachment_allocations{0};
  std::atomic<uint64_t> target_uploads{0};
  std::atomic<uint64_t> target_fetches{0};
  std::atomic<uint64_t> target_clears{0};
  std::atomic<uint64_t> target_region_fills{0};  // regions of targets filled on the device
  std::atomic<uint64_t> kernels_run{0};  // dispatches of kernels' compute modules
  std::atomic<uint64_t> target_reads{0};  // kernels' reads of targets straight from their images
  std::atomic<uint64_t> target_stores{0};  // kernels' writes of targets straight into their images

  // Device objects kept from batch to batch, so that a frame's passes neither allocate their
  // attachment images and host buffers anew nor fault their pages in again. Used under `mutex`.
  struct KeptImage {
    VkFormat format;
    uint32_t width, height;
    bool depth_stencil;  // made for depth and stencil use, not colour
    VkImage image;
    VkDeviceMemory memory;
    VkImageView view;
    bool in_use;
    uint64_t last_used;  // the batch that last took it
    // A linear colour image that the host writes and reads in place, without staging copies: its
    // mapped texels and the bytes between rows; null for the others. Such an image is made in the
    // preinitialised layout and stays in the general one once a batch has run on it.
    std::byte* mapped = nullptr;
    VkDeviceSize row_pitch = 0;
    bool general = false;
  };
  struct KeptBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::byte* data = nullptr;  // mapped for the host
    VkDeviceSize size = 0;
  };
  // A sampled texture's device copy, kept until its texels are written.
  struct KeptTexture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceSize bytes = 0;
    std::optional<uint64_t> writes;  // the texture's write count at the copy; none: no copy yet
    uint64_t last_used = 0;         // the batch that last sampled it
  };
  // A render target's device image, kept across batches and frames by the texture's storage and the
  // texels' place in it: the target's texels stay on the device from batch to batch and go to the
  // host only when the host reads them (TextureImpl::Fetch), and back only after the host wrote
  // them: the rectangle it marked written (TextureImpl::WrittenSince), or all of them.
  struct ResidentTarget {
    const TextureImpl* storage = nullptr;  // valid until ForgetTargets
    TexelImage texels;                     // the host's
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;  // a layer a sample
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::vector<VkImageView> views;  // one a sample
    // Kernels sample the image itself (not aliased ones): the planes' views of every sample as
    // the layers of a 2D array, made at their first read.
    bool sampled = false;
    std::map<VkImageAspectFlags, VkImageView> sampled_views;
    VkDeviceSize bytes = 0;
    // Over the host texels themselves (imported host memory): host and device see the same bytes.
    bool aliased = false;
    // Made for kernels' writes too (never aliased): kernels bind it as a storage image.
    bool writable = false;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // after the last batch
    std::optional<uint64_t> writes;  // the storage's write count the image holds; none: never filled
    bool device_newer = false;
    // While device_newer: what the device wrote since its texels and the host's were last the same.
    // Only these go to the host at a fetch.
    VkRect2D newer{};
    uint64_t last_used = 0;
    // The device wrote the region (a batch's render area, a fill, a clear): it holds the newer texels.
    void DeviceWrote(const VkRect2D& region);
    VkRect2D Whole() const { return {{0, 0}, {texels.width, texels.height}}; }
    // A rectangle of the host's texels, within the image.
    VkRect2D Clipped(const TexelRect& rect) const;
    // The host's texels the image has not taken since, where the host's are the newer ones: an
    // empty rectangle for none, nullopt for all of them.
    std::optional<VkRect2D> HostWritten() const;
    bool HostWrote() const;
  };
  using TargetKey = std::pair<uint64_t, const std::byte*>;
  std::map<TargetKey, ResidentTarget> resident_targets;
  VkDeviceSize resident_bytes = 0;
  // Serials of textures that ended while this thread ran a batch: their targets go at the next
  // safe point (DropForgotten).
  std::vector<uint64_t> forgotten;
  // A buffer's host memory as the device sees it, imported at its first binding and kept while the
  // buffer lives. It goes when the buffer ends, when no submission can be using it: a batch's
  // buffers are held until its fence signals (the late ones' too).
  struct KeptImport {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize delta = 0;  // from the import's start to the buffer's
  };
  std::unordered_map<const BufferImpl*, KeptImport> kept_imports;
  // Buffers that ended while this thread ran a batch: their imports go at the next safe point.
  std::vector<const BufferImpl*> forgotten_buffers;
  KeptBuffer kept_readback;  // the fetches' own, apart from the batches' staging
  // Compute pipelines of kernels that carry SPIR-V, made at their first dispatch; the source is
  // held so that its address stays its own.
  struct KernelPipeline {
    std::shared_ptr<const SpirvSource> source;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;  // null: it failed and is not retried
    std::array<uint32_t, 3> local_size{};
  };
  std::vector<KernelPipeline> kernel_pipelines;
  void DestroyKernel(const KernelPipeline& kernel) const;
  void DestroyTarget(const ResidentTarget& target) const;
  void DropForgotten();
  std::vector<KeptImage> kept_images;
  // By texture serial and the dimension the shader views it in.
  std::map<std::pair<uint64_t, uint32_t>, KeptTexture> kept_textures;
  VkDeviceSize kept_texture_bytes = 0;
  // Samplers by their create info's fields; pools reset by the batch that last used them.
  std::map<std::vector<uint32_t>, VkSampler> kept_samplers;
  std::vector<VkDescriptorPool> kept_pools;
  KeptBuffer kept_staging;
  std::vector<KeptBuffer> kept_chunks;  // the upload arena's chunks of the standard size
  // Its larger chunks (a large texture's copy), whole megabytes, up to a bound in all; a batch
  // takes them out while it uses them.
  std::vector<KeptBuffer> kept_large_chunks;
  VkDeviceSize kept_large_chunk_bytes = 0;
  uint64_t batches = 0;
  std::vector<Pending> pending;
  // pending.size(), read without the lock: a command buffer ends only once its late work has.
  std::atomic<size_t> late_running{0};
  uint64_t batches_lost = 0;
  void DestroyImage(const KeptImage& image) const;
  void DestroyBuffer(const KeptBuffer& buffer) const;
  void DestroyTexture(const KeptTexture& texture) const;
  void DestroyImport(const KeptImport& import) const;

 private:
  std::mutex refusal_mutex_;
  std::vector<std::string> refusals_logged_;
  uint32_t replacements_ = 0;
  // What Replace let go: the lost devices are never destroyed, their pending batches' host objects
  // stay held while the context lives.
  std::vector<VulkanDevice*> lost_devices_;
  std::vector<Pending> lost_pending_;
  // Makes `vulkan` and the command pool; on failure `vulkan` is null and the reason is logged.
  void Open();
};

// What the stand-in makes from a render pipeline state whose vertex function carries SPIR-V.
struct GuestPipeline {
  explicit GuestPipeline(std::shared_ptr<const SpirvSource> vertex, std::shared_ptr<const SpirvSource> fragment)
      : vertex(std::move(vertex)), fragment(std::move(fragment)), domain(TessDomainOf(this->vertex->words)) {}
  ~GuestPipeline();

  std::shared_ptr<const SpirvSource> vertex;
  std::shared_ptr<const SpirvSource> fragment;  // null: no fragment stage
  // Not kNone: the vertex function is a post-tessellation one, run as the evaluation stage after
  // the stand-in's control-point and factor stages; the factors are at set 0, `factor_binding`.
  TessDomain domain;
  uint32_t factor_binding = 0;

  std::mutex mutex;
  VulkanContext* context = nullptr;  // set with the first Vulkan object
  VkDevice device = VK_NULL_HANDLE;  // the one its objects belong to
  bool layout_failed = false;
  // The storage blocks bound in ranges on this device, by stage (vertex, fragment): those whose
  // buffer at the pipeline's first draw was past the device's range limit.
  std::array<std::vector<SplitBinding>, 2> split;
  // The multisampled images read as arrays of one layer a sample, by stage: (set, binding).
  std::array<std::vector<std::pair<uint32_t, uint32_t>>, 2> sample_layers;
  std::array<VkDescriptorSetLayout, 8> set_layouts{};
  // Bit n: set n has bindings. Only those sets are allocated and bound.
  uint32_t used_sets = 0;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkShaderModule modules[2]{};
  VkShaderModule control_point_module = VK_NULL_HANDLE;
  std::map<uint32_t, VkShaderModule> factor_modules;  // by control points per patch
  // By topology class, fill mode, depth clamp and control points; VK_NULL_HANDLE: it failed and is
  // not retried.
  std::map<uint32_t, VkPipeline> pipelines;
};

struct GuestDraw {
  const RenderPipelineStateImpl* pipeline;
  MTL::Viewport viewport;
  MTL::ScissorRect scissor;
  MTL::CullMode cull;
  MTL::Winding winding;
  MTL::TriangleFillMode fill;
  float depth_bias, slope_scale, bias_clamp;
  MTL::DepthClipMode clip;
  const MTL::DepthStencilState* depth_stencil;
  uint32_t stencil_front, stencil_back;
  std::array<float, 4> blend_color;
  StageBindings vertex, fragment;
  MTL::PrimitiveType primitive;
  NS::UInteger vertex_start, count, instance_count, base_instance;
  bool indexed;
  MTL::IndexType index_type;
  const MTL::Buffer* index_buffer;
  NS::UInteger index_offset;
  NS::Integer base_vertex;
  // False for the pieces of a draw split across submissions but its last: a draw counts once.
  bool counts = true;
  // Patches (drawPatches): control points per patch (0: not patches), and the factor buffer. The
  // draw's vertices are its patches' control points, from the first patch's.
  uint32_t control_points = 0;
  const MTL::Buffer* factor_buffer = nullptr;
  NS::UInteger factor_offset = 0;
};

// Null when the pipeline's functions carry no SPIR-V: the draw is not a guest draw.
std::shared_ptr<GuestPipeline> MakeGuestPipeline(const MTL::RenderPipelineDescriptor* descriptor);

// Runs the draws into the pass's attachments and writes the attachments back. The host load actions
// have run already. Without a usable Vulkan device nothing happens.
void RunGuestDraws(MTL::Device* device, const MTL::RenderPassDescriptor* pass, const std::vector<GuestDraw>& draws);

// Waits, with a bound, for the batches that ran past their fence bound, and frees what they used;
// true when none is left running.
bool SettleGuestDraws(VulkanContext& context);

// A load action's clear of a render target the device keeps, run there so that its texels need not
// come to the host and go back: `texel` is what the host would store (colour), or the depth (a
// float) or stencil (a byte). False, with nothing done, where the host is to clear it.
enum class ClearPlane { kColor, kDepth, kStencil };
bool ClearTarget(const MTL::RenderPassAttachmentDescriptor* a, ClearPlane plane, const std::byte* texel);

// A dispatch of a kernel whose function carries SPIR-V, run on the device; false, with nothing
// run, where it cannot be (no usable device, a buffer that cannot be imported, a grid of partial
// groups): the caller runs its host function.
bool RunDeviceKernel(MTL::Device* device, const std::shared_ptr<const SpirvSource>& kernel, MTL::Size grid,
                     MTL::Size group, const StageBindings& bindings);

// FillRegionOnDevice's work.
bool FillRegion(const MTL::Texture* texture, uint32_t level, uint32_t slice, MTL::ScissorRect region,
                const TexelFill& fill);

// The texture's render targets whose device images hold newer texels: copied to the host.
void FetchTargets(VulkanContext& context, const TextureImpl& storage);
// The texture ends: its render targets' images go.
void ForgetTargets(VulkanContext& context, uint64_t serial);
// The buffer ends: the import of its host memory goes.
void ForgetImports(VulkanContext& context, const BufferImpl* buffer);

}  // namespace orvix::metal::detail
