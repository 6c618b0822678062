// Guest draws through Vulkan. Each batch mirrors its attachments into Vulkan images (host storage
// stays the truth: they are uploaded before and written back after), reaches the bound buffers
// through imported host memory where it can (guest memory is never copied), and waits for the
// submission with a bound.
#include "src/vulkan_draws.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "orvix/base/wait_scale.h"
#include "src/objects.h"
#include "src/row_pool.h"
#include "src/texels.h"
#include "src/vulkan_pipelines.h"

namespace orvix::metal {
namespace {

std::mutex& ChoiceMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
std::string& ChosenName() {
  static std::string* name = new std::string();
  return *name;
}
// Generous for the software device, but no wait may hang.
std::atomic<uint64_t> fence_bound_ns{uint64_t(ScaledWait(std::chrono::nanoseconds(10'000'000'000)).count())};
// Kernels with SPIR-V on a software device: their host functions are faster there.
std::atomic<bool> kernels_on_cpu{false};

}  // namespace

void SetVulkanDeviceName(std::string name) {
  std::lock_guard lock(ChoiceMutex());
  ChosenName() = std::move(name);
}

void SetDeviceKernelsOnCpu(bool run) { kernels_on_cpu = run; }

void SetGuestDrawFenceBound(std::chrono::nanoseconds bound) {
  fence_bound_ns = uint64_t(std::max<int64_t>(bound.count(), 0));
}

namespace {
GuestDrawCounts CountsOf(const detail::VulkanContext& context) {
  return GuestDrawCounts{context.draws_run.load(),         context.draws_refused.load(),
                         context.draws_lost.load(),        context.usable(),
                         context.textures_uploaded.load(), context.descriptor_sets.load(),
                         context.descriptor_pools.load(),  context.samplers_made.load(),
                         context.attachment_images.load(), context.attachment_allocations.load(),
                         context.target_uploads.load(),    context.target_fetches.load(),
                         context.target_clears.load(),     context.kernels_run.load(),
                         context.target_region_fills.load(), context.target_reads.load(),
                         context.target_stores.load(),     context.late_running.load()};
}
}  // namespace

GuestDrawCounts GuestDrawCountsOf(MTL::Device* device) { return CountsOf(detail::DeviceImpl::Of(device)->Vulkan()); }

GuestDrawCounts GuestDrawCountsSoFar(MTL::Device* device) {
  const detail::VulkanContext* context = detail::DeviceImpl::Of(device)->MadeVulkan();
  return context ? CountsOf(*context) : GuestDrawCounts{};
}

namespace detail {
namespace {

// What a submission may cost: its draws' primitives times the pixels each can cover (the scissor
// within the attachments, every sample). The software device fills some 7e9 such pixels a second
// here, so that a batch takes well under a second and far less than the fence bound.
constexpr double kBatchCost = double(uint64_t(1) << 32);
// How long the end of a device or of a queue waits for batches that overran the bound.
constexpr uint64_t kSettleBoundNs = uint64_t(ScaledWait(std::chrono::nanoseconds(30'000'000'000)).count());
// The losses logged one by one; later ones are counted.
constexpr uint64_t kLossesLogged = 8;
// What is kept between batches: the attachment images of a frame's passes, and arena chunks of
// the standard size; the staging buffer is one, grown to the largest batch.
constexpr size_t kKeptImages = 16;
constexpr size_t kKeptChunks = 8;
constexpr VkDeviceSize kChunkBytes = VkDeviceSize(1) << 20;
constexpr VkDeviceSize kStagingGranule = VkDeviceSize(1) << 20;
// Larger ones, rare, are the batch's alone: kept, they would hold their memory for good.
constexpr VkDeviceSize kKeptStagingBytes = VkDeviceSize(64) << 20;
constexpr VkDeviceSize kKeptImageBytes = VkDeviceSize(32) << 20;
// The arena's larger chunks kept, in all: the copies of a frame's few large textures.
constexpr VkDeviceSize kKeptLargeChunkBytes = VkDeviceSize(64) << 20;
// Sampled textures' copies, past which the one sampled longest ago goes; samplers past the bound
// are the batch's alone.
constexpr VkDeviceSize kKeptTextureBytes = VkDeviceSize(256) << 20;
// Copies not sampled for this many batches go too: those of textures since destroyed are never
// sampled again.
constexpr uint64_t kIdleTextureBatches = 1024;
constexpr size_t kKeptSamplers = 1024;
// Descriptor pools: each holds many draws' sets; a batch takes another when one is full.
constexpr size_t kKeptPools = 8;
constexpr uint32_t kPoolSets = 512;
constexpr uint32_t kPoolDescriptors = 4096;  // of each type
// Render targets' device images, past which the one drawn into longest ago goes (its newer texels
// fetched first).
constexpr VkDeviceSize kResidentBytes = VkDeviceSize(512) << 20;

// The context whose lock this thread holds: a host access to a target's texels from within a batch
// (a draw sampling a target) fetches them without taking the lock again.
thread_local const VulkanContext* lock_holder = nullptr;
class ContextLock {
 public:
  explicit ContextLock(VulkanContext& context) : context_(context), nested_(lock_holder == &context) {
    if (nested_) return;
    context_.mutex.lock();
    lock_holder = &context_;
  }
  ~ContextLock() {
    if (nested_) return;
    lock_holder = nullptr;
    context_.mutex.unlock();
  }
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;
  bool nested() const { return nested_; }

 private:
  VulkanContext& context_;
  bool nested_;
};

// --- One batch

// An attachment mirrored into a Vulkan image, and where its texels lie in the staging buffer.
struct Attachment {
  const MTL::Texture* texture = nullptr;
  TexelImage image;
  uint32_t plane = 0;  // of 3D textures
  uint32_t sample = 0;  // of multisampled textures: the one the current pass draws
  VkFormat format = VK_FORMAT_UNDEFINED;
  bool depth = false, stencil = false;
  VkImage vk_image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkDeviceSize color_or_depth_offset = 0;  // in the staging buffer
  VkDeviceSize stencil_offset = 0;
  // A linear image's texels, mapped, in place of a part of the staging buffer (see KeptImage).
  std::byte* mapped = nullptr;
  VkDeviceSize row_pitch = 0;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // a mapped or aliased image's before the batch
  // A linear image made for the batch over the host texels themselves (imported host memory): the
  // device draws into the host's storage, with no copies at all.
  bool aliased = false;
  // Drawn without the staging buffer: aliased, or mapped.
  bool InPlace() const { return aliased || mapped; }
  // What the batch's scissors reach: only these texels go to Vulkan and back; of a resident target,
  // the host's texels its image lacks.
  VkRect2D region{};
  bool RegionIsWhole() const {
    return region.offset.x == 0 && region.offset.y == 0 && region.extent.width == image.width &&
           region.extent.height == image.height;
  }
  // A render target kept on the device (its image has a layer a sample), and whether the host's
  // texels go to it first.
  VulkanContext::ResidentTarget* resident = nullptr;
  bool upload = false;
  uint32_t layers = 1;
  // Copied through the staging buffer (or the fetches' buffer) at all.
  bool Staged() const { return !InPlace() && (!resident || upload); }
};

// The staging bytes of one sample of an attachment from `at` on: the offsets of its planes, and
// where the next begins.
VkDeviceSize PlaceInStaging(Attachment* a, VkDeviceSize at) {
  const VkDeviceSize texels = VkDeviceSize(a->region.extent.width) * a->region.extent.height;
  a->color_or_depth_offset = at;
  at += texels * (IsDepthFormat(a->format) ? 4 : a->image.bytes_per_sample);
  at = (at + 15) / 16 * 16;
  if (HasStencilPlane(a->format)) {
    a->stencil_offset = at;
    at = (at + texels + 15) / 16 * 16;
  }
  return at;
}

// The layout a kernel samples a target's image in: every plane of a depth image is read alike.
VkImageLayout SampledLayoutOf(VkFormat format) {
  return IsDepthFormat(format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// A resident target as an attachment over its whole image, for copies to and from the host.
Attachment WholeTarget(VulkanContext::ResidentTarget& target) {
  Attachment a;
  a.image = target.texels;
  a.format = target.format;
  a.vk_image = target.image;
  a.memory = target.memory;
  a.resident = &target;
  a.layers = target.texels.samples;
  a.region = target.Whole();
  return a;
}

// The refusals of one kind of sampled image: an image, or its view, that could not be made.
struct SampledImageTexts {
  const char* image;
  const char* view;
};
constexpr SampledImageTexts kUnboundTextureTexts{"vkCreateImage failed for an unbound texture",
                                                 "vkCreateImageView failed for an unbound texture"};
constexpr SampledImageTexts kSampledTextureTexts{"vkCreateImage failed for a sampled texture",
                                                 "vkCreateImageView failed for a sampled texture"};

struct BoundBytes;

class Batch {
 public:
  Batch(VulkanContext& context) : c_(context), vk_(*context.vulkan), device_(vk_.device) {}
  ~Batch() {
    if (keep_) return;  // the device may still use them
    for (VulkanContext::KeptImage& kept : c_.kept_images) {
      if (std::find(taken_.begin(), taken_.end(), kept.image) != taken_.end()) kept.in_use = false;
    }
    // Past the bound, the smallest go: the kept ones serve the largest copies.
    std::sort(large_chunks_.begin(), large_chunks_.end(),
              [](const VulkanContext::KeptBuffer& a, const VulkanContext::KeptBuffer& b) { return a.size > b.size; });
    for (const VulkanContext::KeptBuffer& chunk : large_chunks_) {
      if (c_.kept_large_chunk_bytes + chunk.size <= kKeptLargeChunkBytes) {
        c_.kept_large_chunks.push_back(chunk);
        c_.kept_large_chunk_bytes += chunk.size;
      } else {
        c_.DestroyBuffer(chunk);
      }
    }
    for (VkDescriptorPool pool : pools_) {
      if (c_.kept_pools.size() < kKeptPools && vkResetDescriptorPool(device_, pool, 0) == VK_SUCCESS) {
        c_.kept_pools.push_back(pool);
      } else {
        vkDestroyDescriptorPool(device_, pool, nullptr);
      }
    }
    for (auto it = cleanups_.rbegin(); it != cleanups_.rend(); ++it) (*it)();
  }

  bool Run(const MTL::RenderPassDescriptor* pass, const std::vector<GuestDraw>& draws);

 private:
  // A submission overran its bound: everything the batch holds (its cleanups, the kept images,
  // targets, textures, descriptor pools, staging and arena chunks it took, and the host objects it
  // reads in place) becomes the late work's, so that no later batch takes any of it while it runs.
  VulkanContext::Pending HandOver(VkFence fence);
  // A batch of draws overran its bound: handed over, its draws counted as lost.
  void KeepPending(VkFence fence, const std::vector<GuestDraw>& draws, uint64_t counted);
  // A command buffer of a fetch or clear, recording.
  bool BeginCommands(VkCommandBuffer* cb);
  // Ends, submits and waits for it. Past the fence bound what it uses (and `taken`, emptied) goes
  // to the pending ones, logged as `what`.
  bool SubmitCommands(VkCommandBuffer cb, const char* what, VulkanContext::KeptBuffer* taken = nullptr);
  // What every submission shares: ends cb, submits it with a fence of the batch's own and waits
  // up to the fence bound. VK_SUCCESS or VK_TIMEOUT with the fence; any other result failed (a
  // refused end or fence, or a lost submission, already reported); a failed wait is the caller's.
  VkResult SubmitAndWait(VkCommandBuffer cb, VkFence* fence);
  bool Check(VkResult result, const char* what) {
    if (result == VK_SUCCESS) return true;
    Refuse(what);
    return false;
  }
  // Before the draws are recorded a failure refuses all of them; while recording, the one.
  void Refuse(const char* reason) { c_.Refuse(reason, refuse_count_); }
  // batch_owned: freed with the batch; else the caller's.
  bool AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags, VkDeviceMemory* memory,
                      bool batch_owned = true);
  // A host-visible, mapped buffer that the caller owns; nothing is left made on failure.
  bool MakeHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VulkanContext::KeptBuffer* out);
  bool CreateStaging(VkDeviceSize size);
  // A kept image of the attachment's format and size that no other attachment of the batch holds,
  // or a new one, kept from now on.
  bool TakeImage(bool depth_stencil, bool linear, Attachment* out);
  // A linear image over the attachment's host texels, where the device can import them and lays
  // the image out as the host does; false, with nothing made, where it cannot.
  bool AliasImage(Attachment* out, bool batch_owned = true);
  // Whether the device renders to a linear image of the format, which the host can map.
  bool RendersToLinear(VkFormat format) const;
  bool MirrorAttachment(const MTL::RenderPassAttachmentDescriptor* a, bool depth, bool stencil, Attachment* out);
  // The render target's kept device image, found or made; mirrored where the host's writes to its
  // texels are not seen (texels over a buffer) and for 3D planes.
  enum class Residency { kKept, kMirrored, kFailed };
  // writable: one that kernels store into as well, made again if the kept one is not.
  Residency ResidentFor(const MTL::Texture* texture, Attachment* out, bool writable = false);
  bool MakeTarget(const Attachment& a, VulkanContext::ResidentTarget* out, bool writable);
  // Past the bound, the targets drawn into longest ago go, their newer texels fetched first.
  void EvictTargets();
  // Before the first sample's rendering: the host's texels of every sample to the image when it
  // wrote them, else the last batch's writes made visible.
  void BeginTarget(VkCommandBuffer cb, const Attachment& a, VkDeviceSize sample_stride, uint32_t samples);
  // After the batch, which drew within `drawn`: the image holds the newest texels.
  void EndTarget(const Attachment& a, const TextureImpl& texture, const VkRect2D& drawn);

 public:
  // Copies the texels a target's image holds newer ones of to the host; the host keeps its own when
  // that fails.
  bool Fetch(VulkanContext::ResidentTarget& target);
  // One dispatch of a kernel's compute module over the bound buffers.
  bool Dispatch(const std::shared_ptr<const SpirvSource>& kernel, MTL::Size grid, MTL::Size group,
                const StageBindings& bindings);
  // Clears the planes of a target's image on the device: its texels are the device's from now on.
  bool Clear(VulkanContext::ResidentTarget& target, VkImageAspectFlags planes, const VkClearValue& value);
  // Copies the host's texels of a region of a target to its image (which holds the newest
  // elsewhere), its own submission, before a device write that keeps some texels.
  bool TakeHostTexels(VulkanContext::ResidentTarget& target, const VkRect2D& region);
  // Fills the planes of a region of a target's image with one texel, in the host's encoding.
  bool FillRegion(VulkanContext::ResidentTarget& target, const VkRect2D& region, VkImageAspectFlags planes,
                  std::span<const std::byte> texel);

 private:
  // FillRegion's work for depth and stencil planes whose texel the device stores as it clears:
  // the device fills the texels in place, every sample, with no copy through a buffer.
  bool ClearDepthRegion(VulkanContext::ResidentTarget& target, const VkRect2D& region, VkImageAspectFlags planes,
                        const VkClearDepthStencilValue& value);
  // A buffer binding's descriptor: the bound buffer's imported host memory where it can be, else a
  // copy in the upload arena (of a buffer only when copy_buffers: a kernel's stores must reach it).
  bool BufferInfoFor(const BoundBytes& bytes, bool storage, bool copy_buffers, VkDescriptorBufferInfo* info);
  // The kernel's compute pipeline on this device, made at its first dispatch; null when it cannot be.
  const VulkanContext::KernelPipeline* KernelFor(const std::shared_ptr<const SpirvSource>& kernel);
  // A copy of host bytes in the upload arena, for bytes set inline and buffers that cannot be imported.
  bool CopyToArena(const std::byte* bytes, size_t size, VkDescriptorBufferInfo* info);
  // Room for `size` bytes in the upload arena, for the caller to fill (the bytes past them, to the
  // 16 that the smallest placing takes, are zero); null when no room can be made.
  std::byte* PlaceInArena(size_t size, VkDescriptorBufferInfo* info);
  bool Import(const BufferImpl* buffer, VkBuffer* vk_buffer, VkDeviceSize* delta);
  // A new import of host memory, the caller's; false, with nothing made, where the device cannot
  // take it.
  bool ImportHostBytes(std::span<const std::byte> bytes, VulkanContext::KeptImport* out);
  // A source for the device's copy of a level and layer of a texture: its host texels themselves,
  // imported for the batch, where they are large and laid out as a copy can read them; false
  // where they are to be packed into the arena.
  bool TexelsInPlace(const TextureImpl* texture, const TexelImage& t, VkBuffer* buffer, VkBufferImageCopy* copy);
  // A kept large arena chunk of at least `size` bytes, taken out for the batch; false for none.
  bool TakeLargeChunk(VkDeviceSize size, VulkanContext::KeptBuffer* out);
  // The factor records of a patch draw's patches, for its factor stage.
  bool FactorsFor(const GuestDraw& draw, VkDescriptorBufferInfo* info);
  // A set of the layout from the batch's pools, taking another pool when the last is full.
  bool AllocateSet(VkDescriptorSetLayout layout, VkDescriptorSet* out);
  // Before rendering begins: the draw's descriptor sets (those its pipeline uses), with the uploads
  // of the textures they name.
  bool PrepareDraw(VkCommandBuffer cb, const GuestDraw& draw, std::array<VkDescriptorSet, 8>* sets);
  // shift moves the viewport, in pixels: a pass of one sample of a multisampled target.
  bool RecordDraw(VkCommandBuffer cb, VkPipeline pipeline, const GuestDraw& draw,
                  const std::array<VkDescriptorSet, 8>& sets, const std::array<float, 2>& shift);
  // The view a shader samples a bound texture through (null: one that reads zero); with
  // sample_layers a multisampled texture's samples are the layers of a 2D array.
  bool SampledViewFor(VkCommandBuffer cb, const TextureImpl* texture, SpirvImageDimension dimension, bool sample_layers,
                      VkDescriptorImageInfo* out);
  bool TextureFor(VkCommandBuffer cb, const TextureImpl* texture, SpirvImageDimension dimension, VkImageView* view);
  // A kernel's read of a render target the device keeps, from its image, with no copy through the
  // host: a 2D array of its samples, of the plane the texture views. False where the host's texels
  // are the newer ones, or the image is not one a kernel can sample. The image is laid out for
  // reading once per dispatch (`read` lists those that were) and goes back after it.
  bool ResidentViewFor(VkCommandBuffer cb, const MTL::Texture* texture, SpirvImageDimension dimension,
                       VkDescriptorImageInfo* out, std::vector<VulkanContext::ResidentTarget*>* read);
  // A kernel's write of a single-sample 2D texture, into the device's image of it (found or made,
  // the host's newer texels uploaded first), laid out for storing; `written` lists those that were.
  // False, with a refusal, where the device cannot store the format.
  bool StorageViewFor(VkCommandBuffer cb, const MTL::Texture* texture, SpirvImageDimension dimension,
                      VkDescriptorImageInfo* out, std::vector<VulkanContext::ResidentTarget*>* written);
  // The kept copy of a texture as a shader views it, found or added, and its texels' write count
  // now; null for texels whose writes are not seen, copied for the batch alone.
  VulkanContext::KeptTexture* KeepTexture(const TextureImpl* texture, SpirvImageDimension dimension, uint64_t* writes);
  // A kept copy whose making failed: what was made goes.
  void DropTexture(const TextureImpl* texture, SpirvImageDimension dimension);
  // The copy holds the texels as of `writes`; past the bound, the copies sampled longest ago go.
  void Kept(VulkanContext::KeptTexture* kept, uint64_t writes);
  // A multisampled texture as a 2D array of one layer a sample, for a shader that fetches samples.
  bool SampleLayersFor(VkCommandBuffer cb, const TextureImpl* texture, VkImageView* view);
  // Null: the default state (nearest, clamped to the edge).
  bool SamplerFor(const SamplerStateImpl* sampler, VkSampler* out);
  // What an unbound texture reads as: zero.
  bool ZeroTextureFor(VkCommandBuffer cb, SpirvImageDimension dimension, VkImageView* view);
  // A device-local image of the shader's dimension that transfers fill and shaders sample, and a
  // view of it; destroyed with the batch, or recorded in `kept` when it is given.
  bool NewSampledImage(SpirvImageDimension dimension, VkFormat format, VkExtent3D extent, uint32_t levels,
                       uint32_t layers, const SampledImageTexts& texts, VkImage* out,
                       VulkanContext::KeptTexture* kept = nullptr);
  bool NewSampledView(VkImage image, SpirvImageDimension dimension, VkFormat format, VkComponentMapping components,
                      const VkImageSubresourceRange& range, const SampledImageTexts& texts, VkImageView* out,
                      VulkanContext::KeptTexture* kept = nullptr);

  VulkanContext& c_;
  const VulkanDevice& vk_;
  VkDevice device_;
  bool keep_ = false;
  // Textures whose host texels the device draws into, or copies from, in place.
  std::vector<const MTL::Texture*> in_place_;
  uint64_t refuse_count_ = 0;
  std::vector<std::function<void()>> cleanups_;
  std::vector<VkImage> taken_;  // kept images this batch holds
  std::vector<VulkanContext::ResidentTarget*> targets_;  // resident targets it draws into
  size_t next_chunk_ = 0;  // the next kept arena chunk to take
  std::vector<VulkanContext::KeptBuffer> large_chunks_;  // given back to the context after the batch
  VkBuffer staging_ = VK_NULL_HANDLE;
  std::byte* staging_data_ = nullptr;
  std::vector<Attachment> colors_;
  std::vector<uint32_t> color_slots_;
  std::optional<Attachment> depth_stencil_;
  struct Imported {
    VkBuffer buffer;
    VkDeviceSize delta;
  };
  std::unordered_map<const BufferImpl*, std::optional<Imported>> imports_;
  struct ArenaChunk {
    VkBuffer buffer;
    std::byte* data;
    VkDeviceSize size, used;
  };
  std::vector<ArenaChunk> arena_;
  std::vector<VkDescriptorPool> pools_;  // taken from the kept ones or made; the last has room
  std::map<std::pair<const TextureImpl*, SpirvImageDimension>, VkImageView> textures_;
  std::map<SpirvImageDimension, VkImageView> zero_textures_;
  std::map<const SamplerStateImpl*, VkSampler> samplers_;
};

bool Batch::AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags,
                           VkDeviceMemory* memory, bool batch_owned) {
  std::optional<uint32_t> type = vk_.FindMemoryType(requirements.memoryTypeBits, flags);
  if (!type) {
    Refuse("no fitting Vulkan memory type");
    return false;
  }
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, *type};
  if (!Check(vkAllocateMemory(device_, &info, nullptr, memory), "vkAllocateMemory failed")) return false;
  if (!batch_owned) return true;
  VkDeviceMemory made = *memory;
  cleanups_.push_back([d = device_, made] { vkFreeMemory(d, made, nullptr); });
  return true;
}

bool Batch::MakeHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VulkanContext::KeptBuffer* out) {
  VulkanContext::KeptBuffer made;
  made.size = std::max<VkDeviceSize>(size, 16);
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = made.size;
  info.usage = usage;
  if (!Check(vkCreateBuffer(device_, &info, nullptr, &made.buffer), "vkCreateBuffer failed")) return false;
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device_, made.buffer, &requirements);
  std::optional<uint32_t> type = vk_.FindMemoryType(
      requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) {
    Refuse("no fitting Vulkan memory type");
    c_.DestroyBuffer(made);
    return false;
  }
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, *type};
  void* mapping = nullptr;
  if (!Check(vkAllocateMemory(device_, &allocate, nullptr, &made.memory), "vkAllocateMemory failed") ||
      !Check(vkBindBufferMemory(device_, made.buffer, made.memory, 0), "vkBindBufferMemory failed") ||
      !Check(vkMapMemory(device_, made.memory, 0, VK_WHOLE_SIZE, 0, &mapping), "vkMapMemory failed")) {
    c_.DestroyBuffer(made);
    return false;
  }
  made.data = static_cast<std::byte*>(mapping);
  *out = made;
  return true;
}

bool Batch::CreateStaging(VkDeviceSize size) {
  if (size > kKeptStagingBytes) {
    VulkanContext::KeptBuffer made;
    if (!MakeHostBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, &made)) return false;
    cleanups_.push_back([c = &c_, made] { c->DestroyBuffer(made); });
    staging_ = made.buffer;
    staging_data_ = made.data;
    return true;
  }
  VulkanContext::KeptBuffer& kept = c_.kept_staging;
  if (kept.size < size || !kept.buffer) {
    c_.DestroyBuffer(kept);  // the last batch that used it has finished
    kept = {};
    const VkDeviceSize granules = (std::max<VkDeviceSize>(size, 1) + kStagingGranule - 1) / kStagingGranule;
    if (!MakeHostBuffer(granules * kStagingGranule, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                        &kept)) {
      return false;
    }
  }
  staging_ = kept.buffer;
  staging_data_ = kept.data;
  return true;
}

bool Batch::RendersToLinear(VkFormat format) const {
  VkImageFormatProperties properties;
  return vkGetPhysicalDeviceImageFormatProperties(
             vk_.physical_device, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_LINEAR,
             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, &properties) == VK_SUCCESS &&
         vk_.FindMemoryType(~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

bool Batch::AliasImage(Attachment* out, bool batch_owned) {
  const TexelImage& texels = out->image;
  if (!vk_.host_memory_import || !c_.host_pointer_properties || out->plane != 0 || texels.height == 0) return false;
  // The device must take host allocations for linear colour images of the format.
  VkPhysicalDeviceExternalImageFormatInfo external_format{};
  external_format.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO;
  external_format.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
  VkPhysicalDeviceImageFormatInfo2 format_info{};
  format_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
  format_info.pNext = &external_format;
  format_info.format = out->format;
  format_info.type = VK_IMAGE_TYPE_2D;
  format_info.tiling = VK_IMAGE_TILING_LINEAR;
  format_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  VkExternalImageFormatProperties external_properties{};
  external_properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES;
  VkImageFormatProperties2 format_properties{};
  format_properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
  format_properties.pNext = &external_properties;
  if (vkGetPhysicalDeviceImageFormatProperties2(vk_.physical_device, &format_info, &format_properties) != VK_SUCCESS ||
      !(external_properties.externalMemoryProperties.externalMemoryFeatures &
        VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT)) {
    return false;
  }
  VkExternalMemoryImageCreateInfo external{};
  external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
  external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.pNext = &external;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = out->format;
  info.extent = {texels.width, texels.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_LINEAR;
  info.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
  info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  VkImage image;
  if (vkCreateImage(device_, &info, nullptr, &image) != VK_SUCCESS) return false;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  auto give_up = [&] {
    vkDestroyImage(device_, image, nullptr);
    if (memory) vkFreeMemory(device_, memory, nullptr);
    return false;
  };
  // The image must see the host's rows where the host keeps them, and end within the host's rows.
  const VkImageSubresource colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
  VkSubresourceLayout layout;
  vkGetImageSubresourceLayout(device_, image, &colour, &layout);
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, image, &requirements);
  const VkDeviceSize host_bytes = VkDeviceSize(texels.bytes_per_row) * texels.height;
  if (layout.offset != 0 || layout.rowPitch != texels.bytes_per_row || requirements.size > host_bytes) {
    return give_up();
  }
  const VkDeviceSize alignment = std::max<VkDeviceSize>(vk_.host_pointer_alignment, 1);
  const uintptr_t start = reinterpret_cast<uintptr_t>(texels.data);
  const uintptr_t base = start / alignment * alignment;
  const VkDeviceSize offset = start - base;
  if (offset % std::max<VkDeviceSize>(requirements.alignment, 1) != 0) return give_up();
  const VkDeviceSize size = (offset + requirements.size + alignment - 1) / alignment * alignment;
  VkMemoryHostPointerPropertiesEXT properties{};
  properties.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
  if (c_.host_pointer_properties(device_, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                 reinterpret_cast<void*>(base), &properties) != VK_SUCCESS) {
    return give_up();
  }
  std::optional<uint32_t> type = vk_.FindMemoryType(requirements.memoryTypeBits & properties.memoryTypeBits,
                                                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  if (!type) return give_up();
  VkImportMemoryHostPointerInfoEXT import{};
  import.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
  import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
  import.pHostPointer = reinterpret_cast<void*>(base);
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &import, size, *type};
  if (vkAllocateMemory(device_, &allocate, nullptr, &memory) != VK_SUCCESS) {
    memory = VK_NULL_HANDLE;
    return give_up();
  }
  if (vkBindImageMemory(device_, image, memory, offset) != VK_SUCCESS) return give_up();
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = out->format;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView made_view;
  if (vkCreateImageView(device_, &view, nullptr, &made_view) != VK_SUCCESS) return give_up();
  ++c_.attachment_images;
  ++c_.attachment_allocations;
  if (batch_owned) {
    cleanups_.push_back([d = device_, image, memory, made_view] {
      vkDestroyImageView(d, made_view, nullptr);
      vkDestroyImage(d, image, nullptr);
      vkFreeMemory(d, memory, nullptr);
    });
  }
  out->vk_image = image;
  out->memory = memory;
  out->view = made_view;
  out->aliased = true;
  out->layout = VK_IMAGE_LAYOUT_PREINITIALIZED;
  return true;
}

bool Batch::TakeImage(bool depth_stencil, bool linear, Attachment* out) {
  const uint32_t width = out->image.width, height = out->image.height;
  for (VulkanContext::KeptImage& kept : c_.kept_images) {
    if (kept.in_use || kept.format != out->format || kept.width != width || kept.height != height ||
        kept.depth_stencil != depth_stencil || (kept.mapped != nullptr) != linear) {
      continue;
    }
    kept.in_use = true;
    kept.last_used = c_.batches;
    taken_.push_back(kept.image);
    out->vk_image = kept.image;
    out->memory = kept.memory;
    out->view = kept.view;
    out->mapped = kept.mapped;
    out->row_pitch = kept.row_pitch;
    out->layout = kept.general ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_PREINITIALIZED;
    return true;
  }
  VulkanContext::KeptImage made{out->format, width, height, depth_stencil, VK_NULL_HANDLE, VK_NULL_HANDLE,
                                VK_NULL_HANDLE, true, c_.batches};
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = out->format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = linear ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
  info.initialLayout = linear ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED;
  info.usage = linear ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT
                      : VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                            (depth_stencil ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                           : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  if (!Check(vkCreateImage(device_, &info, nullptr, &made.image), "vkCreateImage failed")) return false;
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, made.image, &requirements);
  const VkMemoryPropertyFlags flags = linear ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                             : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  std::optional<uint32_t> type = vk_.FindMemoryType(requirements.memoryTypeBits, flags);
  if (!type) {
    Refuse("no fitting Vulkan memory type");
    c_.DestroyImage(made);
    return false;
  }
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, *type};
  ++c_.attachment_images;
  ++c_.attachment_allocations;
  if (!Check(vkAllocateMemory(device_, &allocate, nullptr, &made.memory), "vkAllocateMemory failed") ||
      !Check(vkBindImageMemory(device_, made.image, made.memory, 0), "vkBindImageMemory failed")) {
    c_.DestroyImage(made);
    return false;
  }
  if (linear) {
    void* data = nullptr;
    if (!Check(vkMapMemory(device_, made.memory, 0, VK_WHOLE_SIZE, 0, &data), "vkMapMemory failed")) {
      c_.DestroyImage(made);
      return false;
    }
    const VkImageSubresource colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout;
    vkGetImageSubresourceLayout(device_, made.image, &colour, &layout);
    made.mapped = static_cast<std::byte*>(data) + layout.offset;
    made.row_pitch = layout.rowPitch;
  }
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = made.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = out->format;
  VkImageAspectFlags aspects = IsDepthFormat(out->format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  if (HasStencilPlane(out->format)) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  view.subresourceRange = {aspects, 0, 1, 0, 1};
  if (!Check(vkCreateImageView(device_, &view, nullptr, &made.view), "vkCreateImageView failed")) {
    c_.DestroyImage(made);
    return false;
  }
  out->vk_image = made.image;
  out->memory = made.memory;
  out->view = made.view;
  out->mapped = made.mapped;
  out->row_pitch = made.row_pitch;
  out->layout = VK_IMAGE_LAYOUT_PREINITIALIZED;
  if (requirements.size > kKeptImageBytes) {
    cleanups_.push_back([c = &c_, made] { c->DestroyImage(made); });
    return true;
  }
  // Past the bound, the image unused longest goes.
  std::vector<VulkanContext::KeptImage>& kept = c_.kept_images;
  if (kept.size() >= kKeptImages) {
    auto oldest = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (!it->in_use && (oldest == kept.end() || it->last_used < oldest->last_used)) oldest = it;
    }
    if (oldest != kept.end()) {
      c_.DestroyImage(*oldest);
      kept.erase(oldest);
    }
  }
  kept.push_back(made);
  taken_.push_back(made.image);
  return true;
}

bool Batch::MirrorAttachment(const MTL::RenderPassAttachmentDescriptor* a, bool depth, bool stencil, Attachment* out) {
  const MTL::Texture* texture = a->texture();
  out->texture = texture;
  // In place: a resident target's texels are the device's until the host reads them.
  const TextureImpl* impl = TextureImpl::Of(texture);
  if (texture->textureType() == MTL::TextureType3D) {
    out->image = impl->ImageInPlace(a->level(), 0);
    out->plane = uint32_t(a->depthPlane());
  } else {
    out->image = impl->ImageInPlace(a->level(), a->slice());
  }
  if (!out->image.data || out->plane >= std::max(out->image.depth, 1u)) {
    Refuse("an attachment names a level, slice or plane its texture lacks");
    return false;
  }
  out->format = VulkanFormat(out->image.format);
  if (out->format == VK_FORMAT_UNDEFINED) {
    Refuse("an attachment's pixel format has no Vulkan counterpart");
    return false;
  }
  out->depth = depth;
  out->stencil = stencil;
  switch (ResidentFor(texture, out)) {
    case Residency::kKept: return true;
    case Residency::kFailed: return false;
    case Residency::kMirrored: break;
  }
  // A single-sample colour target is drawn in place of its mapped image: no staging copies, and
  // none by the device between the staging buffer and the image.
  const bool linear = !depth && !stencil && !IsDepthFormat(out->format) && out->image.samples == 1 &&
                      RendersToLinear(out->format);
  if (linear && AliasImage(out)) {
    in_place_.push_back(texture);
    return true;
  }
  return TakeImage(depth || stencil, linear, out);
}


Batch::Residency Batch::ResidentFor(const MTL::Texture* texture, Attachment* out, bool writable) {
  const TextureImpl& storage = TextureImpl::Of(texture)->Storage();
  if (texture->textureType() == MTL::TextureType3D) return Residency::kMirrored;
  const std::optional<uint64_t> writes = storage.WatchWrites();
  if (!writes) return Residency::kMirrored;
  c_.DropForgotten();
  const VulkanContext::TargetKey key{storage.serial(), out->image.data};
  auto it = c_.resident_targets.find(key);
  if (it != c_.resident_targets.end()) {
    const TexelImage& kept = it->second.texels;
    if (it->second.format != out->format || kept.width != out->image.width || kept.height != out->image.height ||
        kept.samples != out->image.samples || kept.bytes_per_row != out->image.bytes_per_row ||
        (writable && !it->second.writable)) {
      // Viewed otherwise now: the old image's texels go to the host first.
      if (it->second.device_newer && !Fetch(it->second)) return Residency::kFailed;
      c_.resident_bytes -= it->second.bytes;
      c_.DestroyTarget(it->second);
      c_.resident_targets.erase(it);
      it = c_.resident_targets.end();
    }
  }
  if (it == c_.resident_targets.end()) {
    VulkanContext::ResidentTarget made;
    if (!MakeTarget(*out, &made, writable)) return Residency::kFailed;
    made.storage = &storage;
    storage.SetResident();
    c_.resident_bytes += made.bytes;
    it = c_.resident_targets.emplace(key, std::move(made)).first;
  }
  VulkanContext::ResidentTarget& target = it->second;
  target.last_used = c_.batches;
  targets_.push_back(&target);
  out->resident = &target;
  out->vk_image = target.image;
  out->memory = target.memory;
  out->view = target.views.front();
  out->layers = target.aliased ? 1 : out->image.samples;
  out->aliased = target.aliased;
  out->layout = target.layout;
  out->region = target.Whole();
  out->upload = false;
  if (!target.aliased && target.writes != writes) {
    const std::optional<TexelRect> written =
        target.writes ? storage.WrittenSince(*target.writes, target.texels.data) : std::nullopt;
    if (written) out->region = target.Clipped(*written);
    out->upload = !written || (out->region.extent.width > 0 && out->region.extent.height > 0);
  }
  if (target.aliased) in_place_.push_back(texture);
  EvictTargets();
  return Residency::kKept;
}

bool Batch::MakeTarget(const Attachment& a, VulkanContext::ResidentTarget* out, bool writable) {
  out->texels = a.image;
  out->format = a.format;
  out->writable = writable;
  // A single-sample colour target the device can draw into where the host keeps it needs no copies.
  if (!writable && !IsDepthFormat(a.format) && a.image.samples == 1 && RendersToLinear(a.format)) {
    Attachment aliased = a;
    if (AliasImage(&aliased, false)) {
      out->image = aliased.vk_image;
      out->memory = aliased.memory;
      out->views = {aliased.view};
      out->aliased = true;
      out->layout = VK_IMAGE_LAYOUT_PREINITIALIZED;
      return true;
    }
  }
  const uint32_t layers = a.image.samples;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = a.format;
  info.extent = {a.image.width, a.image.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               (IsDepthFormat(a.format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                        : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  VkFormatProperties features;
  vkGetPhysicalDeviceFormatProperties(vk_.physical_device, a.format, &features);
  out->sampled = (features.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
  if (out->sampled) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (writable) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (!Check(vkCreateImage(device_, &info, nullptr, &out->image), "vkCreateImage failed")) return false;
  ++c_.attachment_images;
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, out->image, &requirements);
  if (!AllocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &out->memory, false) ||
      !Check(vkBindImageMemory(device_, out->image, out->memory, 0), "vkBindImageMemory failed")) {
    c_.DestroyTarget(*out);
    return false;
  }
  ++c_.attachment_allocations;
  out->bytes = requirements.size;
  VkImageAspectFlags aspects = IsDepthFormat(a.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  if (HasStencilPlane(a.format)) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  for (uint32_t layer = 0; layer < layers; ++layer) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = out->image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = a.format;
    view.subresourceRange = {aspects, 0, 1, layer, 1};
    VkImageView made;
    if (!Check(vkCreateImageView(device_, &view, nullptr, &made), "vkCreateImageView failed")) {
      c_.DestroyTarget(*out);
      return false;
    }
    out->views.push_back(made);
  }
  return true;
}

void Batch::EvictTargets() {
  while (c_.resident_bytes > kResidentBytes) {
    auto oldest = c_.resident_targets.end();
    for (auto it = c_.resident_targets.begin(); it != c_.resident_targets.end(); ++it) {
      if (std::find(targets_.begin(), targets_.end(), &it->second) != targets_.end()) continue;
      if (oldest == c_.resident_targets.end() || it->second.last_used < oldest->second.last_used) oldest = it;
    }
    if (oldest == c_.resident_targets.end()) return;
    if (oldest->second.device_newer && !Fetch(oldest->second)) return;
    c_.resident_bytes -= oldest->second.bytes;
    c_.DestroyTarget(oldest->second);
    c_.resident_targets.erase(oldest);
  }
}


// Copies between a single-sample attachment's host texels and its mapped linear image.
void CopyMappedTexels(const Attachment& a, bool to_image) {
  const TexelImage& image = a.image;
  const uint32_t x0 = uint32_t(a.region.offset.x), y0 = uint32_t(a.region.offset.y);
  const size_t bytes = size_t(a.region.extent.width) * image.bytes_per_sample;
  for (uint32_t y = y0; y < y0 + a.region.extent.height; ++y) {
    std::byte* mapped = a.mapped + y * a.row_pitch + size_t(x0) * image.bytes_per_sample;
    std::byte* texels = image.Texel(x0, y, a.plane);
    if (to_image) {
      std::memcpy(mapped, texels, bytes);
    } else {
      std::memcpy(texels, mapped, bytes);
    }
  }
}

// One row of depth texels (`step` bytes apart in the host's texels) to or from Vulkan's depth and
// stencil planes: the format chosen once a row, so that the loops stay plain copies.
void CopyDepthRow(VkFormat format, std::byte* texel, size_t step, std::byte* depth, std::byte* stencil, uint32_t w,
                  bool to_staging) {
  switch (format) {
    case VK_FORMAT_D32_SFLOAT:
      for (uint32_t x = 0; x < w; ++x, texel += step) {
        if (to_staging) {
          std::memcpy(depth + x * 4, texel, 4);
        } else {
          std::memcpy(texel, depth + x * 4, 4);
        }
      }
      return;
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      for (uint32_t x = 0; x < w; ++x, texel += step) {
        if (to_staging) {
          std::memcpy(depth + x * 4, texel, 4);
          stencil[x] = texel[4];
        } else {
          std::memcpy(texel, depth + x * 4, 4);
          texel[4] = stencil[x];
        }
      }
      return;
    case VK_FORMAT_D24_UNORM_S8_UINT:
      for (uint32_t x = 0; x < w; ++x, texel += step) {
        uint32_t word;
        if (to_staging) {
          std::memcpy(&word, texel, 4);
          const uint32_t d = word & 0x00FFFFFFu;
          std::memcpy(depth + x * 4, &d, 4);
          stencil[x] = std::byte(word >> 24);
        } else {
          uint32_t d;
          std::memcpy(&d, depth + x * 4, 4);
          word = (d & 0x00FFFFFFu) | uint32_t(uint8_t(stencil[x])) << 24;
          std::memcpy(texel, &word, 4);
        }
      }
      return;
    default: return;
  }
}

// Copies between an attachment's host texels and its place in the staging buffer; depth and
// stencil planes are apart in Vulkan's copies and together in the host's texels.
void CopyTexels(const Attachment& a, std::byte* staging, bool to_staging, RowPool* rows) {
  if (a.aliased) return;  // the host's texels are the image's
  if (a.mapped) return CopyMappedTexels(a, to_staging);
  const TexelImage& image = a.image;
  const uint32_t x0 = uint32_t(a.region.offset.x), y0 = uint32_t(a.region.offset.y);
  const uint32_t w = a.region.extent.width, h = a.region.extent.height;
  auto copy_rows = [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      if (!IsDepthFormat(a.format)) {
        std::byte* s = staging + a.color_or_depth_offset + size_t(y) * w * image.bytes_per_sample;
        // A multisampled image keeps a pixel's samples together: one sample is every samples-th texel.
        const uint32_t runs = image.samples == 1 ? 1 : w;
        const size_t run_bytes = size_t(image.samples == 1 ? w : 1) * image.bytes_per_sample;
        for (uint32_t x = 0; x < runs; ++x) {
          std::byte* texel = image.Texel(x0 + x, y0 + y, a.plane, a.sample);
          if (to_staging) {
            std::memcpy(s + x * run_bytes, texel, run_bytes);
          } else {
            std::memcpy(texel, s + x * run_bytes, run_bytes);
          }
        }
        continue;
      }
      std::byte* depth = staging + a.color_or_depth_offset + size_t(y) * w * 4;
      std::byte* stencil = staging + a.stencil_offset + size_t(y) * w;
      CopyDepthRow(a.format, image.Texel(x0, y0 + y, a.plane, a.sample),
                   size_t(image.samples) * image.bytes_per_sample, depth, stencil, w, to_staging);
    }
  };
  // A whole target's texels are megabytes: the device's row threads share them (rows apart).
  if (rows) {
    rows->Run(h, copy_rows);
  } else {
    copy_rows(0, h);
  }
}

bool Batch::Import(const BufferImpl* buffer, VkBuffer* vk_buffer, VkDeviceSize* delta) {
  auto found = imports_.find(buffer);
  if (found != imports_.end()) {
    if (!found->second) return false;
    *vk_buffer = found->second->buffer;
    *delta = found->second->delta;
    return true;
  }
  std::optional<Imported>& entry = imports_[buffer];
  if (!vk_.host_memory_import || !c_.host_pointer_properties || buffer->size() == 0) return false;
  // A buffer that ended may have left its address to this one.
  c_.DropForgotten();
  auto kept = c_.kept_imports.find(buffer);
  if (kept == c_.kept_imports.end()) {
    VulkanContext::KeptImport made;
    if (!ImportHostBytes({buffer->storage(), buffer->size()}, &made)) return false;
    kept = c_.kept_imports.emplace(buffer, made).first;
    buffer->SetImported();
  }
  entry = Imported{kept->second.buffer, kept->second.delta};
  *vk_buffer = entry->buffer;
  *delta = entry->delta;
  return true;
}

bool Batch::ImportHostBytes(std::span<const std::byte> bytes, VulkanContext::KeptImport* out) {
  const VkDeviceSize alignment = std::max<VkDeviceSize>(vk_.host_pointer_alignment, 1);
  const uintptr_t start = reinterpret_cast<uintptr_t>(bytes.data());
  const uintptr_t base = start / alignment * alignment;
  const VkDeviceSize size = (start - base + bytes.size() + alignment - 1) / alignment * alignment;
  VkMemoryHostPointerPropertiesEXT properties{};
  properties.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
  if (c_.host_pointer_properties(device_, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                 reinterpret_cast<void*>(base), &properties) != VK_SUCCESS) {
    return false;
  }
  VkExternalMemoryBufferCreateInfo external{};
  external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO;
  external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.pNext = &external;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
               VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VulkanContext::KeptImport made;
  if (vkCreateBuffer(device_, &info, nullptr, &made.buffer) != VK_SUCCESS) return false;
  auto give_up = [&] {
    c_.DestroyImport(made);
    return false;
  };
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device_, made.buffer, &requirements);
  const uint32_t bits = requirements.memoryTypeBits & properties.memoryTypeBits;
  std::optional<uint32_t> type = vk_.FindMemoryType(bits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  if (!type || requirements.size > size) return give_up();
  VkImportMemoryHostPointerInfoEXT import{};
  import.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
  import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
  import.pHostPointer = reinterpret_cast<void*>(base);
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &import, size, *type};
  if (vkAllocateMemory(device_, &allocate, nullptr, &made.memory) != VK_SUCCESS) {
    made.memory = VK_NULL_HANDLE;
    return give_up();
  }
  if (vkBindBufferMemory(device_, made.buffer, made.memory, 0) != VK_SUCCESS) return give_up();
  made.delta = VkDeviceSize(start - base);
  *out = made;
  return true;
}

bool Batch::CopyToArena(const std::byte* bytes, size_t size, VkDescriptorBufferInfo* info) {
  std::byte* placed = PlaceInArena(size, info);
  if (placed && size) std::memcpy(placed, bytes, size);
  return placed != nullptr;
}

bool Batch::TakeLargeChunk(VkDeviceSize size, VulkanContext::KeptBuffer* out) {
  std::vector<VulkanContext::KeptBuffer>& kept = c_.kept_large_chunks;
  auto best = kept.end();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->size >= size && (best == kept.end() || it->size < best->size)) best = it;
  }
  if (best == kept.end()) return false;
  *out = *best;
  c_.kept_large_chunk_bytes -= best->size;
  kept.erase(best);
  return true;
}

std::byte* Batch::PlaceInArena(size_t size, VkDescriptorBufferInfo* info) {
  const VkDeviceSize alignment = std::max<VkDeviceSize>(
      {vk_.properties.limits.minUniformBufferOffsetAlignment, vk_.properties.limits.minStorageBufferOffsetAlignment, 16});
  const VkDeviceSize need = std::max<VkDeviceSize>(size, 16);
  ArenaChunk* chunk = arena_.empty() ? nullptr : &arena_.back();
  VkDeviceSize at = chunk ? (chunk->used + alignment - 1) / alignment * alignment : 0;
  if (!chunk || at + need > chunk->size) {
    VulkanContext::KeptBuffer made;
    if (need <= kChunkBytes && next_chunk_ < c_.kept_chunks.size()) {
      made = c_.kept_chunks[next_chunk_++];
    } else if (need > kChunkBytes && TakeLargeChunk(need, &made)) {
      large_chunks_.push_back(made);
    } else {
      constexpr VkBufferUsageFlags kUsage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                            VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                            VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      // Whole megabytes, so that a later copy a little larger takes it too.
      const VkDeviceSize bytes = (need + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
      if (!MakeHostBuffer(bytes, kUsage, &made)) return nullptr;
      if (need > kChunkBytes) {
        large_chunks_.push_back(made);
      } else if (c_.kept_chunks.size() < kKeptChunks) {
        c_.kept_chunks.push_back(made);
        next_chunk_ = c_.kept_chunks.size();
      } else {
        cleanups_.push_back([c = &c_, made] { c->DestroyBuffer(made); });
      }
    }
    arena_.push_back(ArenaChunk{made.buffer, made.data, made.size, 0});
    chunk = &arena_.back();
    at = 0;
  }
  std::memset(chunk->data + at + size, 0, need - size);
  chunk->used = at + need;
  *info = {chunk->buffer, at, need};
  return chunk->data + at;
}

// What a stage has bound at a binding's Metal index: buffer, offset and the bytes from there on.
struct BoundBytes {
  const BufferImpl* buffer = nullptr;
  size_t offset = 0;
  std::span<const std::byte> bytes;
};

BoundBytes Bound(const StageBindings& stage, uint32_t index) {
  BoundBytes b;
  b.bytes = stage.Bytes(index);
  // A buffer bound past its end gives no bytes: it reads as the zeros of a copy.
  MTL::Buffer* buffer = stage.Buffer(index);
  if (buffer && !b.bytes.empty()) {
    b.buffer = BufferImpl::Of(buffer);
    b.offset = size_t(b.bytes.data() - b.buffer->storage());
  }
  return b;
}

// What entry `index` of an argument buffer holds: nothing (as a stage without that texture or
// sampler bound), a live object of the kind, or something else (the draw is refused).
enum class Entry { kNull, kLive, kInvalid };

Entry ArgumentEntry(const StageBindings& stage, const SpirvResourceBinding& b, bool (*live)(const void*),
                    const void** object) {
  const std::span<const std::byte> bytes = stage.Bytes(b.argument_buffer);
  if (!RangeFits(uint64_t(b.metal_index) * kArgumentEntryBytes, kArgumentEntryBytes, bytes.size())) {
    return Entry::kInvalid;
  }
  uint64_t value;
  std::memcpy(&value, bytes.data() + size_t(b.metal_index) * kArgumentEntryBytes, sizeof(value));
  if (value == 0) return Entry::kNull;
  *object = reinterpret_cast<const void*>(uintptr_t(value));
  return live(*object) ? Entry::kLive : Entry::kInvalid;
}

bool Batch::AllocateSet(VkDescriptorSetLayout layout, VkDescriptorSet* out) {
  VkDescriptorSetAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &layout;
  if (!pools_.empty()) {
    allocate.descriptorPool = pools_.back();
    const VkResult result = vkAllocateDescriptorSets(device_, &allocate, out);
    if (result == VK_SUCCESS) {
      ++c_.descriptor_sets;
      return true;
    }
    if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
      return Check(result, "vkAllocateDescriptorSets failed");
    }
  }
  // The last pool is full, or there is none yet.
  VkDescriptorPool pool;
  if (!c_.kept_pools.empty()) {
    pool = c_.kept_pools.back();
    c_.kept_pools.pop_back();
  } else {
    VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kPoolDescriptors},
                                    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kPoolDescriptors},
                                    {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kPoolDescriptors},
                                    {VK_DESCRIPTOR_TYPE_SAMPLER, kPoolDescriptors}};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = kPoolSets;
    info.poolSizeCount = uint32_t(std::size(sizes));
    info.pPoolSizes = sizes;
    if (!Check(vkCreateDescriptorPool(device_, &info, nullptr, &pool), "vkCreateDescriptorPool failed")) return false;
    ++c_.descriptor_pools;
  }
  pools_.push_back(pool);
  allocate.descriptorPool = pool;
  if (!Check(vkAllocateDescriptorSets(device_, &allocate, out), "vkAllocateDescriptorSets failed")) return false;
  ++c_.descriptor_sets;
  return true;
}

bool Batch::BufferInfoFor(const BoundBytes& bytes, bool storage, bool copy_buffers, VkDescriptorBufferInfo* out) {
  const VkPhysicalDeviceLimits& limits = vk_.properties.limits;
  VkDescriptorBufferInfo info{};
  const VkDeviceSize alignment = storage ? limits.minStorageBufferOffsetAlignment : limits.minUniformBufferOffsetAlignment;
  const VkDeviceSize max_range = storage ? limits.maxStorageBufferRange : limits.maxUniformBufferRange;
  VkBuffer imported;
  VkDeviceSize delta;
  if (bytes.buffer && Import(bytes.buffer, &imported, &delta) && (delta + bytes.offset) % alignment == 0) {
    info = {imported, delta + bytes.offset, std::min<VkDeviceSize>(bytes.bytes.size(), max_range)};
  }
  if (!info.buffer) {
    if (bytes.buffer && !copy_buffers) {
      Refuse("a kernel's buffer could not be imported into Vulkan");
      return false;
    }
    constexpr size_t kMaxCopiedStorageBytes = size_t(64) << 20;
    if (storage && bytes.bytes.size() > kMaxCopiedStorageBytes) {
      Refuse("a large storage buffer could not be imported into Vulkan");
      return false;
    }
    const size_t size = std::min<size_t>(bytes.bytes.size(), storage ? bytes.bytes.size() : size_t(max_range));
    if (!CopyToArena(bytes.bytes.data(), size, &info)) return false;
  }
  *out = info;
  return true;
}

bool Batch::PrepareDraw(VkCommandBuffer cb, const GuestDraw& draw, std::array<VkDescriptorSet, 8>* out) {
  std::array<VkDescriptorSet, 8>& sets = *out;
  const GuestPipeline& p = *draw.pipeline->guest;
  const VkPhysicalDeviceLimits& limits = vk_.properties.limits;
  // A shader's instance index is signed, and its top bit is the index its uniform blocks are read by.
  if (draw.instance_count > (NS::UInteger(1) << 31) - std::min(draw.base_instance, NS::UInteger(1) << 31)) {
    Refuse("instances past the shaders' signed instance index");
    return false;
  }
  for (size_t set = 0; set < sets.size(); ++set) {
    sets[set] = VK_NULL_HANDLE;
    if ((p.used_sets >> set & 1) && !AllocateSet(p.set_layouts[set], &sets[set])) return false;
  }
  std::vector<VkWriteDescriptorSet> writes;
  std::vector<std::vector<VkDescriptorBufferInfo>> infos;
  std::vector<VkDescriptorImageInfo> images;
  infos.reserve(64);
  images.reserve(StageBindings::kTextures * 2 + StageBindings::kSamplers * 2);
  const std::vector<StageOf> stages = StagesOf(p);
  for (size_t stage_index = 0; stage_index < stages.size(); ++stage_index) {
    const StageOf& stage = stages[stage_index];
    const StageBindings& bound = stage.stage == VK_SHADER_STAGE_FRAGMENT_BIT ? draw.fragment : draw.vertex;
    for (const SpirvResourceBinding& b : stage.source->bindings) {
      const bool storage = b.kind == SpirvResourceKind::kStorageBuffer;
      VkWriteDescriptorSet write{};
      write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      write.dstSet = sets[stage.set_base + b.set];
      write.dstBinding = b.binding;
      write.descriptorType = DescriptorType(b.kind);
      if (b.kind == SpirvResourceKind::kSampledImage || b.kind == SpirvResourceKind::kSampler) {
        if (b.array_size != 1 || b.argument_buffer == kNoArgumentBuffer) {
          Refuse("a texture or sampler not reached through an argument buffer");
          return false;
        }
        VkDescriptorImageInfo image{};
        const bool sampler = b.kind == SpirvResourceKind::kSampler;
        const void* object = nullptr;
        const Entry entry = ArgumentEntry(bound, b, sampler ? IsLiveSampler : IsLiveTexture, &object);
        if (entry == Entry::kInvalid) {
          Refuse(sampler ? "an argument buffer names no live sampler state" : "an argument buffer names no live texture");
          return false;
        }
        if (sampler) {
          const SamplerStateImpl* state =
              entry == Entry::kLive ? SamplerStateImpl::Of(static_cast<const MTL::SamplerState*>(object)) : nullptr;
          if (!SamplerFor(state, &image.sampler)) return false;
        } else {
          const TextureImpl* texture =
              entry == Entry::kLive ? TextureImpl::Of(static_cast<const MTL::Texture*>(object)) : nullptr;
          if (!SampledViewFor(cb, texture, b.dimension, ReadsSampleLayers(p, stage_index, b), &image)) return false;
        }
        images.push_back(image);
        write.descriptorCount = 1;
        write.pImageInfo = &images.back();
        writes.push_back(write);
        continue;
      }
      if (b.kind == SpirvResourceKind::kCombinedImageSampler) {
        Refuse("a combined image sampler in a translated shader");
        return false;
      }
      const BoundBytes bytes = Bound(bound, b.metal_index);
      VkDescriptorBufferInfo info{};
      if (!BufferInfoFor(bytes, storage, true, &info)) return false;
      if (const SplitBinding* split = SplitOf(p, stage_index, b)) {
        // Range k of the buffer at its own binding; ranges past a shorter buffer's end repeat its last.
        const VkDeviceSize step = RangeBytes(RangeWordShift(limits));
        const VkDeviceSize size = bytes.bytes.size();
        if (size > step * split->ranges) {
          Refuse("a storage buffer longer than the ranges its pipeline was made for");
          return false;
        }
        const VkDeviceSize last = size == 0 ? 0 : (size - 1) / step * step;
        for (uint32_t range = 0; range < split->ranges; ++range) {
          const VkDeviceSize start = std::min(step * range, last);
          infos.emplace_back(1, VkDescriptorBufferInfo{info.buffer, info.offset + start, std::min(step, size - start)});
          write.dstBinding = split->BindingOf(range);
          write.descriptorCount = 1;
          write.pBufferInfo = infos.back().data();
          writes.push_back(write);
        }
        continue;
      }
      const VkDeviceSize max_range = storage ? limits.maxStorageBufferRange : limits.maxUniformBufferRange;
      if (storage && bytes.bytes.size() > max_range) {
        Refuse("a storage buffer past the device's range limit, bound whole by its pipeline");
        return false;
      }
      infos.emplace_back(b.array_size, info);
      write.descriptorCount = b.array_size;
      write.pBufferInfo = infos.back().data();
      writes.push_back(write);
    }
  }
  if (p.domain != TessDomain::kNone && draw.control_points) {
    VkDescriptorBufferInfo info{};
    if (!FactorsFor(draw, &info)) return false;
    infos.emplace_back(1, info);
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = sets[0];
    write.dstBinding = p.factor_binding;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.descriptorCount = 1;
    write.pBufferInfo = infos.back().data();
    writes.push_back(write);
  }
  vkUpdateDescriptorSets(device_, uint32_t(writes.size()), writes.data(), 0, nullptr);
  return true;
}

bool Batch::FactorsFor(const GuestDraw& draw, VkDescriptorBufferInfo* info) {
  const TessDomain domain = draw.pipeline->guest->domain;
  const uint64_t record = FactorRecordBytes(domain);
  const uint64_t first_patch = draw.vertex_start / draw.control_points;
  const uint64_t patches = draw.count / draw.control_points;
  const BufferImpl* buffer = draw.factor_buffer ? BufferImpl::Of(draw.factor_buffer) : nullptr;
  const uint64_t offset = uint64_t(draw.factor_offset) + first_patch * record;
  if (!buffer || patches == 0 || !RangeFits(offset, patches * record, buffer->size())) {
    Refuse("a tessellated draw's factors lie outside its factor buffer");
    return false;
  }
  VkBuffer imported;
  VkDeviceSize delta;
  const VkDeviceSize alignment = vk_.properties.limits.minStorageBufferOffsetAlignment;
  if (Import(buffer, &imported, &delta) && (delta + offset) % std::max<VkDeviceSize>(alignment, 1) == 0) {
    *info = {imported, delta + offset, patches * record};
    return true;
  }
  return CopyToArena(buffer->storage() + offset, size_t(patches * record), info);
}

bool Batch::RecordDraw(VkCommandBuffer cb, VkPipeline pipeline, const GuestDraw& draw,
                       const std::array<VkDescriptorSet, 8>& sets, const std::array<float, 2>& shift) {
  const GuestPipeline& p = *draw.pipeline->guest;
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  // The used sets in runs of consecutive ones: the others have no bindings.
  for (uint32_t first = 0; first < sets.size();) {
    if (!(p.used_sets >> first & 1)) {
      ++first;
      continue;
    }
    uint32_t end = first;
    while (end < sets.size() && (p.used_sets >> end & 1)) ++end;
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, first, end - first, sets.data() + first, 0,
                            nullptr);
    first = end;
  }
  // Metal's clip space has y up: a flipped viewport makes the same image.
  const MTL::Viewport& v = draw.viewport;
  const VkViewport viewport{float(v.originX) + shift[0], float(v.originY + v.height) + shift[1], float(v.width),
                            float(-v.height),
                            std::clamp(float(v.znear), 0.0f, 1.0f), std::clamp(float(v.zfar), 0.0f, 1.0f)};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  const VkRect2D scissor{{int32_t(std::min<NS::UInteger>(draw.scissor.x, INT32_MAX)),
                          int32_t(std::min<NS::UInteger>(draw.scissor.y, INT32_MAX))},
                         {uint32_t(std::min<NS::UInteger>(draw.scissor.width, UINT32_MAX)),
                          uint32_t(std::min<NS::UInteger>(draw.scissor.height, UINT32_MAX))}};
  vkCmdSetScissor(cb, 0, 1, &scissor);
  vkCmdSetBlendConstants(cb, draw.blend_color.data());
  vkCmdSetCullMode(cb, draw.cull == MTL::CullModeFront  ? VK_CULL_MODE_FRONT_BIT
                       : draw.cull == MTL::CullModeBack ? VK_CULL_MODE_BACK_BIT
                                                        : VK_CULL_MODE_NONE);
  vkCmdSetFrontFace(cb, draw.winding == MTL::WindingClockwise ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE);
  const bool patches = draw.control_points != 0;
  vkCmdSetPrimitiveTopology(cb, patches ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST : Topology(draw.primitive));
  vkCmdSetPrimitiveRestartEnable(cb, !patches && draw.indexed && IsStrip(draw.primitive));
  const bool bias = draw.depth_bias != 0.0f || draw.slope_scale != 0.0f;
  vkCmdSetDepthBiasEnable(cb, bias);
  vkCmdSetDepthBias(cb, draw.depth_bias, vk_.features.depthBiasClamp ? draw.bias_clamp : 0.0f, draw.slope_scale);

  const MTL::DepthStencilDescriptor* ds =
      draw.depth_stencil ? DepthStencilStateImpl::Of(draw.depth_stencil)->descriptor.get() : nullptr;
  const bool has_depth = depth_stencil_ && IsDepthFormat(depth_stencil_->format) && depth_stencil_->depth;
  const bool has_stencil = depth_stencil_ && HasStencilPlane(depth_stencil_->format) && depth_stencil_->stencil;
  vkCmdSetDepthTestEnable(cb, has_depth && ds);
  vkCmdSetDepthWriteEnable(cb, has_depth && ds && ds->isDepthWriteEnabled());
  vkCmdSetDepthCompareOp(cb, ds ? CompareOp(ds->depthCompareFunction()) : VK_COMPARE_OP_ALWAYS);
  vkCmdSetStencilTestEnable(cb, has_stencil && ds);
  for (const auto& [face, stencil, reference] :
       {std::tuple{VK_STENCIL_FACE_FRONT_BIT, ds ? ds->frontFaceStencil() : nullptr, draw.stencil_front},
        std::tuple{VK_STENCIL_FACE_BACK_BIT, ds ? ds->backFaceStencil() : nullptr, draw.stencil_back}}) {
    if (stencil) {
      vkCmdSetStencilOp(cb, face, StencilOp(stencil->stencilFailureOperation()),
                        StencilOp(stencil->depthStencilPassOperation()), StencilOp(stencil->depthFailureOperation()),
                        CompareOp(stencil->stencilCompareFunction()));
      vkCmdSetStencilCompareMask(cb, face, stencil->readMask());
      vkCmdSetStencilWriteMask(cb, face, stencil->writeMask());
    } else {
      vkCmdSetStencilOp(cb, face, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS);
      vkCmdSetStencilCompareMask(cb, face, 0xFF);
      vkCmdSetStencilWriteMask(cb, face, 0);
    }
    vkCmdSetStencilReference(cb, face, reference);
  }

  if (const MTL::VertexDescriptor* vd = patches ? nullptr : draw.pipeline->descriptor->vertexDescriptor()) {
    for (NS::UInteger i = 0; i < MTL::kMaxBufferBindings; ++i) {
      const MTL::VertexBufferLayoutDescriptor* l = vd->layouts()->object(i);
      if (!l || l->stride() == 0) continue;
      const BoundBytes bytes = Bound(draw.vertex, uint32_t(i));
      VkDescriptorBufferInfo info{};
      VkBuffer imported;
      VkDeviceSize delta;
      if (bytes.buffer && Import(bytes.buffer, &imported, &delta)) {
        info = {imported, delta + bytes.offset, bytes.bytes.size()};
      } else if (!CopyToArena(bytes.bytes.data(), bytes.bytes.size(), &info)) {
        return false;
      }
      vkCmdBindVertexBuffers(cb, uint32_t(i), 1, &info.buffer, &info.offset);
    }
  }
  if (draw.indexed) {
    const BufferImpl* indices = BufferImpl::Of(draw.index_buffer);
    const size_t index_bytes = draw.index_type == MTL::IndexTypeUInt32 ? 4 : 2;
    if (draw.count > indices->size() || !RangeFits(draw.index_offset, draw.count * index_bytes, indices->size())) {
      Refuse("an indexed draw reads past its index buffer");
      return false;
    }
    VkDescriptorBufferInfo info{};
    VkBuffer imported;
    VkDeviceSize delta;
    if (Import(indices, &imported, &delta) && (delta + draw.index_offset) % index_bytes == 0) {
      info = {imported, delta + draw.index_offset, draw.count * index_bytes};
    } else if (!CopyToArena(indices->storage() + draw.index_offset, draw.count * index_bytes, &info)) {
      return false;
    }
    vkCmdBindIndexBuffer(cb, info.buffer, info.offset,
                         draw.index_type == MTL::IndexTypeUInt32 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(cb, uint32_t(draw.count), uint32_t(draw.instance_count), 0, int32_t(draw.base_vertex),
                     uint32_t(draw.base_instance));
  } else {
    vkCmdDraw(cb, uint32_t(draw.count), uint32_t(draw.instance_count), uint32_t(draw.vertex_start),
              uint32_t(draw.base_instance));
  }
  return true;
}

VkSamplerAddressMode AddressMode(MTL::SamplerAddressMode mode) {
  switch (mode) {
    case MTL::SamplerAddressModeClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case MTL::SamplerAddressModeMirrorClampToEdge: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    case MTL::SamplerAddressModeRepeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case MTL::SamplerAddressModeMirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case MTL::SamplerAddressModeClampToZero:
    case MTL::SamplerAddressModeClampToBorderColor: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

bool Batch::SamplerFor(const SamplerStateImpl* sampler, VkSampler* out) {
  if (auto found = samplers_.find(sampler); found != samplers_.end()) {
    *out = found->second;
    return true;
  }
  Ref<MTL::SamplerDescriptor> defaults;
  if (!sampler) defaults = Ref<MTL::SamplerDescriptor>::Adopt(MTL::SamplerDescriptor::alloc()->init());
  const MTL::SamplerDescriptor* d = sampler ? sampler->descriptor.get() : defaults.get();
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = d->magFilter() == MTL::SamplerMinMagFilterLinear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.minFilter = d->minFilter() == MTL::SamplerMinMagFilterLinear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.mipmapMode = d->mipFilter() == MTL::SamplerMipFilterLinear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                   : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = AddressMode(d->sAddressMode());
  info.addressModeV = AddressMode(d->tAddressMode());
  info.addressModeW = AddressMode(d->rAddressMode());
  info.anisotropyEnable = d->maxAnisotropy() > 1 && vk_.features.samplerAnisotropy;
  info.maxAnisotropy = std::min(float(d->maxAnisotropy()), vk_.properties.limits.maxSamplerAnisotropy);
  info.minLod = d->lodMinClamp();
  info.maxLod = d->mipFilter() == MTL::SamplerMipFilterNotMipmapped ? 0.25f : d->lodMaxClamp();
  info.borderColor = d->borderColor() == MTL::SamplerBorderColorOpaqueWhite   ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                     : d->borderColor() == MTL::SamplerBorderColorOpaqueBlack ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                                                                              : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  if (d->sAddressMode() == MTL::SamplerAddressModeClampToZero) info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  // States alike share one sampler, across batches.
  const std::vector<uint32_t> key{uint32_t(info.magFilter),    uint32_t(info.minFilter),
                                  uint32_t(info.mipmapMode),   uint32_t(info.addressModeU),
                                  uint32_t(info.addressModeV), uint32_t(info.addressModeW),
                                  info.anisotropyEnable,       std::bit_cast<uint32_t>(info.maxAnisotropy),
                                  std::bit_cast<uint32_t>(info.minLod), std::bit_cast<uint32_t>(info.maxLod),
                                  uint32_t(info.borderColor)};
  if (auto found = c_.kept_samplers.find(key); found != c_.kept_samplers.end()) {
    *out = found->second;
    samplers_.emplace(sampler, *out);
    return true;
  }
  if (!Check(vkCreateSampler(device_, &info, nullptr, out), "vkCreateSampler failed")) return false;
  ++c_.samplers_made;
  VkSampler made = *out;
  if (c_.kept_samplers.size() < kKeptSamplers) {
    c_.kept_samplers.emplace(key, made);
  } else {
    cleanups_.push_back([d = device_, made] { vkDestroySampler(d, made, nullptr); });
  }
  samplers_.emplace(sampler, made);
  return true;
}

VkComponentSwizzle Swizzle(MTL::TextureSwizzle s) { return VkComponentSwizzle(uint32_t(s) + 1); }

// A sampled image's layout change: before the transfers that fill it, or from them to the shaders.
void SampledImageBarrier(VkCommandBuffer cb, VkImage image, const VkImageSubresourceRange& range, bool to_shaders) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = to_shaders ? VK_ACCESS_TRANSFER_WRITE_BIT : 0;
  barrier.dstAccessMask = to_shaders ? VK_ACCESS_SHADER_READ_BIT : VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.oldLayout = to_shaders ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = to_shaders ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = range;
  vkCmdPipelineBarrier(cb, to_shaders ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       to_shaders ? VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT
                                  : VK_PIPELINE_STAGE_TRANSFER_BIT,
                       0, 0, nullptr,
                       0, nullptr, 1, &barrier);
}

bool Batch::NewSampledImage(SpirvImageDimension dimension, VkFormat format, VkExtent3D extent, uint32_t levels,
                            uint32_t layers, const SampledImageTexts& texts, VkImage* out,
                            VulkanContext::KeptTexture* kept) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.flags = dimension == SpirvImageDimension::kCube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  info.imageType = dimension == SpirvImageDimension::k3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = extent;
  info.mipLevels = levels;
  info.arrayLayers = layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  VkImage image;
  if (!Check(vkCreateImage(device_, &info, nullptr, &image), texts.image)) return false;
  if (kept) {
    kept->image = image;
  } else {
    cleanups_.push_back([d = device_, image] { vkDestroyImage(d, image, nullptr); });
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, image, &requirements);
  VkDeviceMemory memory;
  if (!AllocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &memory, !kept)) return false;
  if (kept) {
    kept->memory = memory;
    kept->bytes = requirements.size;
    c_.kept_texture_bytes += requirements.size;
  }
  if (!Check(vkBindImageMemory(device_, image, memory, 0), "vkBindImageMemory failed")) return false;
  *out = image;
  return true;
}

bool Batch::NewSampledView(VkImage image, SpirvImageDimension dimension, VkFormat format, VkComponentMapping components,
                           const VkImageSubresourceRange& range, const SampledImageTexts& texts, VkImageView* out,
                           VulkanContext::KeptTexture* kept) {
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = image;
  view.viewType = dimension == SpirvImageDimension::k3D       ? VK_IMAGE_VIEW_TYPE_3D
                  : dimension == SpirvImageDimension::kCube   ? VK_IMAGE_VIEW_TYPE_CUBE
                  : dimension == SpirvImageDimension::k2DArray ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                               : VK_IMAGE_VIEW_TYPE_2D;
  view.format = format;
  view.components = components;
  view.subresourceRange = range;
  if (!Check(vkCreateImageView(device_, &view, nullptr, out), texts.view)) return false;
  VkImageView made = *out;
  if (kept) {
    kept->view = made;
    return true;
  }
  cleanups_.push_back([d = device_, made] { vkDestroyImageView(d, made, nullptr); });
  return true;
}

bool Batch::ZeroTextureFor(VkCommandBuffer cb, SpirvImageDimension dimension, VkImageView* out) {
  if (auto found = zero_textures_.find(dimension); found != zero_textures_.end()) {
    *out = found->second;
    return true;
  }
  constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_UNORM;
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0,
                                      dimension == SpirvImageDimension::kCube ? 6u : 1u};
  VkImage image;
  if (!NewSampledImage(dimension, kFormat, {1, 1, 1}, 1, range.layerCount, kUnboundTextureTexts, &image)) {
    return false;
  }
  SampledImageBarrier(cb, image, range, false);
  const VkClearColorValue zero{};
  vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
  SampledImageBarrier(cb, image, range, true);
  if (!NewSampledView(image, dimension, kFormat, {}, range, kUnboundTextureTexts, out)) return false;
  zero_textures_.emplace(dimension, *out);
  return true;
}

VulkanContext::KeptTexture* Batch::KeepTexture(const TextureImpl* texture, SpirvImageDimension dimension,
                                               uint64_t* writes) {
  const std::optional<uint64_t> now = texture->WatchWrites();
  if (!now) return nullptr;
  *writes = *now;
  VulkanContext::KeptTexture& kept = c_.kept_textures[{texture->serial(), uint32_t(dimension)}];
  kept.last_used = c_.batches;
  return &kept;
}

void Batch::DropTexture(const TextureImpl* texture, SpirvImageDimension dimension) {
  const auto found = c_.kept_textures.find({texture->serial(), uint32_t(dimension)});
  if (found == c_.kept_textures.end()) return;
  c_.kept_texture_bytes -= found->second.bytes;
  c_.DestroyTexture(found->second);
  c_.kept_textures.erase(found);
}

void Batch::Kept(VulkanContext::KeptTexture* kept, uint64_t writes) {
  ++c_.textures_uploaded;
  if (!kept) return;
  kept->writes = writes;
  while (c_.kept_texture_bytes > kKeptTextureBytes) {
    auto oldest = c_.kept_textures.end();
    for (auto it = c_.kept_textures.begin(); it != c_.kept_textures.end(); ++it) {
      if (it->second.last_used != c_.batches &&
          (oldest == c_.kept_textures.end() || it->second.last_used < oldest->second.last_used)) {
        oldest = it;
      }
    }
    if (oldest == c_.kept_textures.end()) return;  // all the batch's own
    c_.kept_texture_bytes -= oldest->second.bytes;
    c_.DestroyTexture(oldest->second);
    c_.kept_textures.erase(oldest);
  }
}

bool Batch::SampledViewFor(VkCommandBuffer cb, const TextureImpl* texture, SpirvImageDimension dimension,
                           bool sample_layers, VkDescriptorImageInfo* out) {
  const bool made = !texture ? ZeroTextureFor(cb, sample_layers ? SpirvImageDimension::k2DArray : dimension,
                                              &out->imageView)
                    : sample_layers ? SampleLayersFor(cb, texture, &out->imageView)
                                    : TextureFor(cb, texture, dimension, &out->imageView);
  out->imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return made;
}

bool Batch::TextureFor(VkCommandBuffer cb, const TextureImpl* texture, SpirvImageDimension dimension,
                       VkImageView* out) {
  const auto key = std::pair{texture, dimension};
  if (auto found = textures_.find(key); found != textures_.end()) {
    *out = found->second;
    return true;
  }
  const TextureShape& shape = texture->shape();
  const MTL::Texture* api = texture;
  const TexelImage first = texture->ImageForCopy(0, 0);
  if (!first.data || first.samples != 1) {
    Refuse("a sampled texture without storage, or multisampled");
    return false;
  }
  const VkFormat format = VulkanFormat(first.format);
  if (format == VK_FORMAT_UNDEFINED) {
    Refuse("a sampled texture's pixel format has no Vulkan counterpart");
    return false;
  }
  const bool three_d = shape.type == MTL::TextureType3D;
  if (three_d != (dimension == SpirvImageDimension::k3D)) {
    Refuse("a sampled texture's type differs from the shader's");
    return false;
  }
  const uint32_t levels = std::max(uint32_t(api->mipmapLevelCount()), 1u);
  const uint32_t layers = std::max(three_d ? 1 : SlicesOf(shape.type, uint32_t(api->arrayLength())), 1u);
  if (dimension == SpirvImageDimension::kCube && layers % 6 != 0) {
    Refuse("a cube texture without six faces");
    return false;
  }
  uint64_t writes = 0;
  VulkanContext::KeptTexture* kept = KeepTexture(texture, dimension, &writes);
  if (kept && kept->writes == writes) {
    textures_.emplace(key, kept->view);
    *out = kept->view;
    return true;
  }
  const bool depth = IsDepthFormat(format);
  const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  const VkComponentMapping components{Swizzle(first.swizzle.red), Swizzle(first.swizzle.green),
                                      Swizzle(first.swizzle.blue), Swizzle(first.swizzle.alpha)};
  const uint32_t view_layers = dimension == SpirvImageDimension::k2D     ? 1
                               : dimension == SpirvImageDimension::kCube ? 6
                                                                         : layers;
  // A stale copy takes the new texels in its own image: the shape of a texture never changes.
  VkImage image = kept ? kept->image : VK_NULL_HANDLE;
  if (!image && (!NewSampledImage(dimension, format, {first.width, first.height, three_d ? first.depth : 1}, levels,
                                  layers, kSampledTextureTexts, &image, kept) ||
                 !NewSampledView(image, dimension, format, components, {aspect, 0, levels, 0, view_layers},
                                 kSampledTextureTexts, out, kept))) {
    DropTexture(texture, dimension);
    return false;
  }
  if (kept) {
    kept->writes.reset();  // until the copy below is recorded whole
    *out = kept->view;
  }
  // Every level and layer through the arena, rows packed.
  const VkImageSubresourceRange whole{aspect, 0, levels, 0, layers};
  std::vector<VkBufferImageCopy> copies;
  VkBuffer source = VK_NULL_HANDLE;
  bool in_transfer_layout = false;
  for (uint32_t level = 0; level < levels; ++level) {
    for (uint32_t layer = 0; layer < layers; ++layer) {
      const TexelImage t = texture->ImageForCopy(level, layer);
      if (!t.data) continue;
      const uint32_t texel_bytes = depth ? 4 : t.bytes_per_sample;
      VkBufferImageCopy copy{};
      VkBuffer from = VK_NULL_HANDLE;
      if (depth || !TexelsInPlace(texture, t, &from, &copy)) {
        VkDescriptorBufferInfo placed;
        std::byte* packed = PlaceInArena(size_t(t.width) * t.height * std::max(t.depth, 1u) * texel_bytes, &placed);
        if (!packed) return false;
        for (uint32_t z = 0; z < std::max(t.depth, 1u); ++z) {
          for (uint32_t y = 0; y < t.height; ++y) {
            std::byte* row = packed + (size_t(z) * t.height + y) * t.width * texel_bytes;
            if (depth) {
              for (uint32_t x = 0; x < t.width; ++x) std::memcpy(row + x * 4, t.Texel(x, y, z), 4);
            } else {
              std::memcpy(row, t.Texel(0, y, z), size_t(t.width) * texel_bytes);
            }
          }
        }
        from = placed.buffer;
        copy.bufferOffset = placed.offset;
      }
      if (source && from != source) {
        vkCmdCopyBufferToImage(cb, source, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()),
                               copies.data());
        copies.clear();
      }
      if (!in_transfer_layout) {
        in_transfer_layout = true;
        SampledImageBarrier(cb, image, whole, false);
      }
      source = from;
      copy.imageSubresource = {aspect, level, layer, 1};
      copy.imageExtent = {t.width, t.height, std::max(t.depth, 1u)};
      copies.push_back(copy);
    }
  }
  if (!copies.empty()) {
    vkCmdCopyBufferToImage(cb, source, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()),
                           copies.data());
  }
  SampledImageBarrier(cb, image, whole, true);
  Kept(kept, writes);
  textures_.emplace(key, *out);
  return true;
}

bool Batch::TexelsInPlace(const TextureImpl* texture, const TexelImage& t, VkBuffer* buffer, VkBufferImageCopy* copy) {
  const uint32_t planes = std::max(t.depth, 1u);
  const size_t texel_bytes = t.bytes_per_sample;
  const size_t row_bytes = size_t(t.width) * texel_bytes;
  // Small ones are packed at once; the device copies only whole texels at whole rows and planes.
  if (!vk_.host_memory_import || !c_.host_pointer_properties || row_bytes * t.height * planes <= kChunkBytes ||
      texel_bytes == 0 || t.bytes_per_row % texel_bytes != 0 || (planes > 1 && t.bytes_per_image % t.bytes_per_row != 0)) {
    return false;
  }
  const VkDeviceSize alignment = std::max<VkDeviceSize>(vk_.host_pointer_alignment, 1);
  if (reinterpret_cast<uintptr_t>(t.data) % alignment % texel_bytes != 0) return false;
  const size_t span = (planes - 1) * t.bytes_per_image + (t.height - 1) * t.bytes_per_row + row_bytes;
  VulkanContext::KeptImport import;
  if (!ImportHostBytes({t.data, span}, &import)) return false;
  cleanups_.push_back([c = &c_, import] { c->DestroyImport(import); });
  // Late work reads them until its fence.
  in_place_.push_back(texture);
  *buffer = import.buffer;
  copy->bufferOffset = import.delta;
  copy->bufferRowLength = uint32_t(t.bytes_per_row / texel_bytes);
  copy->bufferImageHeight = planes > 1 ? uint32_t(t.bytes_per_image / t.bytes_per_row) : 0;
  return true;
}

bool Batch::SampleLayersFor(VkCommandBuffer cb, const TextureImpl* texture, VkImageView* out) {
  const auto key = std::pair{texture, SpirvImageDimension::k2DArray};
  if (auto found = textures_.find(key); found != textures_.end()) {
    *out = found->second;
    return true;
  }
  const TexelImage t = texture->ImageForCopy(0, 0);
  const VkFormat format = VulkanFormat(t.format);
  if (!t.data || t.samples == 1 || format == VK_FORMAT_UNDEFINED || IsDepthFormat(format)) {
    Refuse("a texture whose samples a shader fetches is no multisampled colour texture");
    return false;
  }
  uint64_t writes = 0;
  VulkanContext::KeptTexture* kept = KeepTexture(texture, SpirvImageDimension::k2DArray, &writes);
  if (kept && kept->writes == writes) {
    textures_.emplace(key, kept->view);
    *out = kept->view;
    return true;
  }
  const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, t.samples};
  const VkComponentMapping components{Swizzle(t.swizzle.red), Swizzle(t.swizzle.green), Swizzle(t.swizzle.blue),
                                      Swizzle(t.swizzle.alpha)};
  VkImage image = kept ? kept->image : VK_NULL_HANDLE;
  if (!image && (!NewSampledImage(SpirvImageDimension::k2DArray, format, {t.width, t.height, 1}, 1, t.samples,
                                  kSampledTextureTexts, &image, kept) ||
                 !NewSampledView(image, SpirvImageDimension::k2DArray, format, components, whole,
                                 kSampledTextureTexts, out, kept))) {
    DropTexture(texture, SpirvImageDimension::k2DArray);
    return false;
  }
  if (kept) {
    kept->writes.reset();
    *out = kept->view;
  }
  // Layer s holds sample s of every texel, rows packed.
  VkDescriptorBufferInfo placed;
  std::byte* to = PlaceInArena(size_t(t.width) * t.height * t.samples * t.bytes_per_sample, &placed);
  if (!to) return false;
  for (uint32_t sample = 0; sample < t.samples; ++sample) {
    for (uint32_t y = 0; y < t.height; ++y) {
      for (uint32_t x = 0; x < t.width; ++x, to += t.bytes_per_sample) {
        std::memcpy(to, t.Texel(x, y, 0, sample), t.bytes_per_sample);
      }
    }
  }
  SampledImageBarrier(cb, image, whole, false);
  VkBufferImageCopy copy{};
  copy.bufferOffset = placed.offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, t.samples};
  copy.imageExtent = {t.width, t.height, 1};
  vkCmdCopyBufferToImage(cb, placed.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  SampledImageBarrier(cb, image, whole, true);
  Kept(kept, writes);
  textures_.emplace(key, *out);
  return true;
}

void ImageBarrier(VkCommandBuffer cb, const Attachment& a, VkImageLayout from, VkImageLayout to,
                  VkPipelineStageFlags from_stage, VkPipelineStageFlags to_stage, VkAccessFlags from_access,
                  VkAccessFlags to_access) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = from_access;
  barrier.dstAccessMask = to_access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = a.vk_image;
  VkImageAspectFlags aspects = IsDepthFormat(a.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  if (HasStencilPlane(a.format)) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  barrier.subresourceRange = {aspects, 0, 1, 0, a.layers};
  vkCmdPipelineBarrier(cb, from_stage, to_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

bool IdentitySwizzle(const MTL::TextureSwizzleChannels& s) {
  return s.red == MTL::TextureSwizzleRed && s.green == MTL::TextureSwizzleGreen && s.blue == MTL::TextureSwizzleBlue &&
         s.alpha == MTL::TextureSwizzleAlpha;
}

bool Batch::ResidentViewFor(VkCommandBuffer cb, const MTL::Texture* texture, SpirvImageDimension dimension,
                            VkDescriptorImageInfo* out, std::vector<VulkanContext::ResidentTarget*>* read) {
  if (!texture || dimension != SpirvImageDimension::k2DArray || texture->textureType() == MTL::TextureType3D) {
    return false;
  }
  const TextureImpl* impl = TextureImpl::Of(texture);
  const TexelImage image = impl->ImageInPlace(0, 0);
  if (!image.data || !IdentitySwizzle(image.swizzle)) return false;
  const TextureImpl& storage = impl->Storage();
  c_.DropForgotten();
  auto it = c_.resident_targets.find({storage.serial(), image.data});
  if (it == c_.resident_targets.end()) return false;
  VulkanContext::ResidentTarget& target = it->second;
  if (target.aliased || !target.sampled || !target.writes || target.texels.width != image.width ||
      target.texels.height != image.height || target.texels.samples != image.samples) {
    return false;
  }
  VkImageAspectFlags aspect;
  if (VulkanFormat(image.format) == target.format) {
    aspect = IsDepthFormat(target.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  } else if (HasStencilPlane(target.format) && image.format == MTL::PixelFormatX32_Stencil8) {
    aspect = VK_IMAGE_ASPECT_STENCIL_BIT;
  } else {
    return false;
  }
  // Host writes the image has not taken make the host's texels the newer ones.
  if (!target.device_newer && target.HostWrote()) return false;
  VkImageView& view = target.sampled_views[aspect];
  if (!view) {
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = target.image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    info.format = target.format;
    info.subresourceRange = {aspect, 0, 1, 0, target.texels.samples};
    if (!Check(vkCreateImageView(device_, &info, nullptr, &view), "vkCreateImageView failed for a kernel's read")) {
      target.sampled_views.erase(aspect);
      return false;
    }
  }
  const VkImageLayout layout = SampledLayoutOf(target.format);
  if (std::find(read->begin(), read->end(), &target) == read->end()) {
    ImageBarrier(cb, WholeTarget(target), target.layout, layout, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
    read->push_back(&target);
  }
  target.last_used = c_.batches;
  out->imageView = view;
  out->imageLayout = layout;
  out->sampler = VK_NULL_HANDLE;
  ++c_.target_reads;
  return true;
}

// base: where the staging buffer's part for the attachment's current sample begins.
std::vector<VkBufferImageCopy> CopiesOf(const Attachment& a, VkDeviceSize base) {
  VkBufferImageCopy copy{};
  copy.imageOffset = {a.region.offset.x, a.region.offset.y, 0};
  copy.imageExtent = {a.region.extent.width, a.region.extent.height, 1};
  copy.bufferOffset = base + a.color_or_depth_offset;
  // A resident target keeps each sample in a layer of its own.
  const uint32_t layer = a.layers > 1 ? a.sample : 0;
  if (!IsDepthFormat(a.format)) {
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
    return {copy};
  }
  copy.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, layer, 1};
  std::vector<VkBufferImageCopy> copies{copy};
  if (HasStencilPlane(a.format)) {
    copy.bufferOffset = base + a.stencil_offset;
    copy.imageSubresource = {VK_IMAGE_ASPECT_STENCIL_BIT, 0, layer, 1};
    copies.push_back(copy);
  }
  return copies;
}

bool Batch::StorageViewFor(VkCommandBuffer cb, const MTL::Texture* texture, SpirvImageDimension dimension,
                           VkDescriptorImageInfo* out, std::vector<VulkanContext::ResidentTarget*>* written) {
  if (!texture || dimension != SpirvImageDimension::k2D || texture->textureType() != MTL::TextureType2D) {
    Refuse("a kernel writes other than a 2D texture");
    return false;
  }
  const TextureImpl* impl = TextureImpl::Of(texture);
  Attachment a;
  a.texture = texture;
  a.image = impl->ImageInPlace(0, 0);
  a.format = VulkanFormat(a.image.format);
  VkFormatProperties features{};
  if (a.format != VK_FORMAT_UNDEFINED) vkGetPhysicalDeviceFormatProperties(vk_.physical_device, a.format, &features);
  if (!a.image.data || !IdentitySwizzle(a.image.swizzle) || IsDepthFormat(a.format) ||
      !(features.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) {
    Refuse("a kernel writes a texture the device cannot store");
    return false;
  }
  if (ResidentFor(texture, &a, true) != Residency::kKept) {
    Refuse("a kernel writes a texture whose writes are not seen");
    return false;
  }
  VulkanContext::ResidentTarget& target = *a.resident;
  if (std::find(written->begin(), written->end(), &target) == written->end()) {
    if (a.upload) {
      // The kernel may store only some texels: the host's newer ones (the region) are the rest.
      const VkDeviceSize bytes = PlaceInStaging(&a, 0);
      if (!CreateStaging(bytes)) return false;
      CopyTexels(a, staging_data_, true, c_.rows);
      ImageBarrier(cb, a, a.RegionIsWhole() ? VK_IMAGE_LAYOUT_UNDEFINED : target.layout,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
      const std::vector<VkBufferImageCopy> copies = CopiesOf(a, 0);
      vkCmdCopyBufferToImage(cb, staging_, a.vk_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()),
                             copies.data());
      ImageBarrier(cb, a, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
      ++c_.target_uploads;
    } else {
      ImageBarrier(cb, a, target.layout, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT,
                   VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    }
    written->push_back(&target);
  }
  out->imageView = target.views.front();
  out->imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  out->sampler = VK_NULL_HANDLE;
  ++c_.target_stores;
  return true;
}

// The standard sample positions within a pixel (Metal's and Vulkan's alike), or null for a count
// without them here.
const std::array<float, 2>* SamplePositions(uint32_t samples) {
  static constexpr std::array<float, 2> kOne[] = {{0.5f, 0.5f}};
  static constexpr std::array<float, 2> kTwo[] = {{0.75f, 0.75f}, {0.25f, 0.25f}};
  static constexpr std::array<float, 2> kFour[] = {
      {0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
  switch (samples) {
    case 1: return kOne;
    case 2: return kTwo;
    case 4: return kFour;
    default: return nullptr;
  }
}

bool Batch::Run(const MTL::RenderPassDescriptor* pass, const std::vector<GuestDraw>& draws) {
  const uint64_t counted = uint64_t(std::count_if(draws.begin(), draws.end(), [](const GuestDraw& d) { return d.counts; }));
  refuse_count_ = counted;
  ++c_.batches;
  c_.DropForgotten();
  std::erase_if(c_.kept_textures, [this](const auto& entry) {
    if (entry.second.last_used + kIdleTextureBatches >= c_.batches) return false;
    c_.kept_texture_bytes -= entry.second.bytes;
    c_.DestroyTexture(entry.second);
    return true;
  });
  // Attachments: the pass's colour targets, and its depth and stencil (one image when both name the
  // same texture).
  for (NS::UInteger i = 0; i < MTL::kMaxColorAttachments; ++i) {
    const MTL::RenderPassColorAttachmentDescriptor* a = pass->colorAttachments()->object(i);
    if (!a->texture()) continue;
    Attachment made;
    if (!MirrorAttachment(a, false, false, &made)) return false;
    colors_.push_back(made);
    color_slots_.push_back(uint32_t(i));
  }
  const MTL::RenderPassDepthAttachmentDescriptor* depth = pass->depthAttachment();
  const MTL::RenderPassStencilAttachmentDescriptor* stencil = pass->stencilAttachment();
  if (depth->texture() && stencil->texture() && depth->texture() != stencil->texture()) {
    Refuse("depth and stencil attachments in different textures");
    return false;
  }
  if (depth->texture() || stencil->texture()) {
    const MTL::RenderPassAttachmentDescriptor* a = depth->texture() ? static_cast<const MTL::RenderPassAttachmentDescriptor*>(depth) : stencil;
    Attachment made;
    if (!MirrorAttachment(a, depth->texture() != nullptr, stencil->texture() != nullptr, &made)) return false;
    if (!IsDepthFormat(made.format)) {
      Refuse("a depth or stencil attachment of a colour format");
      return false;
    }
    depth_stencil_ = made;
  }
  std::vector<Attachment*> all;
  for (Attachment& a : colors_) all.push_back(&a);
  if (depth_stencil_) all.push_back(&*depth_stencil_);
  const uint32_t samples = all.empty() ? 1 : all.front()->image.samples;
  const std::array<float, 2>* positions = SamplePositions(samples);
  const auto other_count = [&](const Attachment* a) { return a->image.samples != samples; };
  if (!positions || std::any_of(all.begin(), all.end(), other_count)) {
    Refuse("attachments of different sample counts, or of a count other than 1, 2 or 4");
    return false;
  }
  // Rasterisation stays inside the scissors and the smallest attachment, so the texels outside
  // them need no round trip.
  uint32_t width = UINT32_MAX, height = UINT32_MAX;
  for (const Attachment* a : all) {
    width = std::min(width, a->image.width);
    height = std::min(height, a->image.height);
  }
  uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (const GuestDraw& draw : draws) {
    const MTL::ScissorRect& r = draw.scissor;
    if (r.x >= width || r.y >= height || r.width == 0 || r.height == 0) continue;
    x0 = std::min(x0, uint32_t(r.x));
    y0 = std::min(y0, uint32_t(r.y));
    x1 = std::max(x1, uint32_t(std::min<NS::UInteger>(r.x + std::min<NS::UInteger>(r.width, width), width)));
    y1 = std::max(y1, uint32_t(std::min<NS::UInteger>(r.y + std::min<NS::UInteger>(r.height, height), height)));
  }
  if (all.empty() || x1 <= x0 || y1 <= y0) {
    // Nothing can be drawn: every draw is done.
    c_.draws_run += counted;
    return true;
  }
  const VkRect2D region{{int32_t(x0), int32_t(y0)}, {x1 - x0, y1 - y0}};
  VkDeviceSize staging_size = 0;
  for (Attachment* a : all) {
    // A resident target takes the host's texels its image lacks: it stays on the device after the batch.
    if (!a->resident) a->region = region;
    if (a->Staged()) staging_size = PlaceInStaging(a, staging_size);
  }
  // Each sample has its own part of the staging buffer.
  const VkDeviceSize sample_stride = staging_size;
  if (!CreateStaging(sample_stride * samples)) return false;
  for (uint32_t sample = 0; sample < samples; ++sample) {
    for (Attachment* a : all) {
      a->sample = sample;
      if (a->Staged()) CopyTexels(*a, staging_data_ + sample_stride * sample, true, c_.rows);
    }
  }

  // The pipelines first: a draw's descriptors depend on the ranges its pipeline binds buffers in.
  std::vector<VkPipeline> pipelines;
  pipelines.reserve(draws.size());
  for (const GuestDraw& draw : draws) pipelines.push_back(PipelineFor(c_, draw));

  VkCommandBufferAllocateInfo cb_info{};
  cb_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  cb_info.commandPool = c_.command_pool;
  cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cb_info.commandBufferCount = 1;
  VkCommandBuffer cb;
  if (!Check(vkAllocateCommandBuffers(device_, &cb_info, &cb), "vkAllocateCommandBuffers failed")) return false;
  cleanups_.push_back([d = device_, command_pool = c_.command_pool, cb] { vkFreeCommandBuffers(d, command_pool, 1, &cb); });
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &begin);
  std::vector<VkRenderingAttachmentInfo> color_infos;
  // Colour slots without a texture stay in the list, without a view, so that locations keep their slot.
  VkRenderingAttachmentInfo no_view{};
  no_view.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  if (!color_slots_.empty()) color_infos.resize(color_slots_.back() + 1, no_view);
  for (size_t i = 0; i < colors_.size(); ++i) {
    VkRenderingAttachmentInfo& info = color_infos[color_slots_[i]];
    info.imageView = colors_[i].view;
    info.imageLayout = colors_[i].InPlace() ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    info.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  }
  VkRenderingAttachmentInfo depth_info{};
  depth_info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  VkRenderingAttachmentInfo stencil_info{};
  stencil_info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  if (depth_stencil_) {
    for (VkRenderingAttachmentInfo* info : {&depth_info, &stencil_info}) {
      info->imageView = depth_stencil_->view;
      info->imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
      info->loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
      info->storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
  }
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = region;
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = uint32_t(color_infos.size());
  rendering.pColorAttachments = color_infos.data();
  if (depth_stencil_ && depth_stencil_->depth) rendering.pDepthAttachment = &depth_info;
  if (depth_stencil_ && depth_stencil_->stencil && HasStencilPlane(depth_stencil_->format)) {
    rendering.pStencilAttachment = &stencil_info;
  }
  // Every draw's pipeline and descriptors first: the textures they name are uploaded outside the
  // rendering.
  struct Prepared {
    const GuestDraw* draw;
    VkPipeline pipeline;
    std::array<VkDescriptorSet, 8> sets;
  };
  std::vector<Prepared> prepared;
  for (size_t i = 0; i < draws.size(); ++i) {
    const GuestDraw& draw = draws[i];
    refuse_count_ = draw.counts;
    Prepared p{&draw, pipelines[i], {}};
    if (!p.pipeline) {
      Refuse("a render pipeline state could not be made into a Vulkan pipeline");
      continue;
    }
    if (PrepareDraw(cb, draw, &p.sets)) prepared.push_back(p);
  }
  // A multisampled target runs one single-sample pass per sample, its viewport moved so that pixel
  // centres fall on the sample's position: coverage, depth and stencil are per sample as on a
  // multisampled target, and the pixel program runs once per sample.
  uint64_t run = 0;
  for (uint32_t sample = 0; sample < samples; ++sample) {
    for (Attachment* a : all) {
      a->sample = sample;
      const bool ds = IsDepthFormat(a->format);
      if (a->resident && !a->InPlace()) {
        if (sample == 0) BeginTarget(cb, *a, sample_stride, samples);
        continue;
      }
      if (a->InPlace()) {
        // The host's writes before the submission are visible to it.
        ImageBarrier(cb, *a, a->layout, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_HOST_BIT,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_HOST_WRITE_BIT,
                     VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
        continue;
      }
      // After the first sample the image still holds the last one, being copied out.
      ImageBarrier(cb, *a, sample ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   sample ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, sample ? VK_ACCESS_TRANSFER_READ_BIT : 0,
                   VK_ACCESS_TRANSFER_WRITE_BIT);
      const std::vector<VkBufferImageCopy> copies = CopiesOf(*a, sample_stride * sample);
      vkCmdCopyBufferToImage(cb, staging_, a->vk_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()),
                             copies.data());
      ImageBarrier(cb, *a, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   ds ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   ds ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                      : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    }
    // A resident target draws each sample into its own layer.
    for (size_t i = 0; i < colors_.size(); ++i) {
      if (colors_[i].layers > 1) color_infos[color_slots_[i]].imageView = colors_[i].resident->views[sample];
    }
    if (depth_stencil_ && depth_stencil_->layers > 1) {
      depth_info.imageView = stencil_info.imageView = depth_stencil_->resident->views[sample];
    }
    const std::array<float, 2> shift{0.5f - positions[sample][0], 0.5f - positions[sample][1]};
    vkCmdBeginRendering(cb, &rendering);
    uint64_t recorded = 0;
    for (const Prepared& p : prepared) {
      refuse_count_ = p.draw->counts;
      if (RecordDraw(cb, p.pipeline, *p.draw, p.sets, shift)) recorded += p.draw->counts;
    }
    vkCmdEndRendering(cb);
    if (sample == 0) run = recorded;
    for (Attachment* a : all) {
      const bool ds = IsDepthFormat(a->format);
      if (a->resident && !a->InPlace()) continue;  // it stays on the device
      if (a->InPlace()) {
        ImageBarrier(cb, *a, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
        continue;
      }
      ImageBarrier(cb, *a,
                   ds ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT,
                   ds ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                   VK_ACCESS_TRANSFER_READ_BIT);
      const std::vector<VkBufferImageCopy> copies = CopiesOf(*a, sample_stride * sample);
      vkCmdCopyImageToBuffer(cb, a->vk_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging_, uint32_t(copies.size()),
                             copies.data());
    }
  }
  refuse_count_ = run;
  VkMemoryBarrier host{};
  host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                       VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0, nullptr);
  VkFence fence = VK_NULL_HANDLE;
  if (VkResult result = SubmitAndWait(cb, &fence); result != VK_SUCCESS) {
    if (fence == VK_NULL_HANDLE) return false;
    if (result == VK_TIMEOUT) {
      KeepPending(fence, draws, run);
      return false;
    }
    keep_ = true;
    c_.Lose("waiting for a batch of guest draws", result);
    return false;
  }
  for (VulkanContext::KeptImage& kept : c_.kept_images) {
    if (kept.mapped && std::find(taken_.begin(), taken_.end(), kept.image) != taken_.end()) kept.general = true;
  }
  for (uint32_t sample = 0; sample < samples; ++sample) {
    for (Attachment* a : all) {
      a->sample = sample;
      if (!a->resident) CopyTexels(*a, staging_data_ + sample_stride * sample, false, c_.rows);
    }
  }
  // The device's pixels are the texels' newest writes: kept copies of them are stale.
  for (Attachment* a : all) {
    const TextureImpl* texture = TextureImpl::Of(a->texture);
    texture->MarkWritten();
    if (a->resident) EndTarget(*a, *texture, region);
  }
  c_.draws_run += run;
  return true;
}

void Batch::BeginTarget(VkCommandBuffer cb, const Attachment& a, VkDeviceSize sample_stride, uint32_t samples) {
  const bool ds = IsDepthFormat(a.format);
  const VkImageLayout drawn = ds ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  const VkAccessFlags drawing = ds ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                                   : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  if (!a.upload) {
    ImageBarrier(cb, a, a.layout, drawn, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                 VK_ACCESS_MEMORY_WRITE_BIT, drawing);
    return;
  }
  // Texels outside the region keep what the device drew.
  ImageBarrier(cb, a, a.RegionIsWhole() ? VK_IMAGE_LAYOUT_UNDEFINED : a.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
               VK_ACCESS_TRANSFER_WRITE_BIT);
  Attachment sample = a;
  for (sample.sample = 0; sample.sample < samples; ++sample.sample) {
    const std::vector<VkBufferImageCopy> copies = CopiesOf(sample, sample_stride * sample.sample);
    vkCmdCopyBufferToImage(cb, staging_, a.vk_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()),
                           copies.data());
  }
  ImageBarrier(cb, a, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, drawn, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, drawing);
}

void Batch::EndTarget(const Attachment& a, const TextureImpl& texture, const VkRect2D& drawn) {
  VulkanContext::ResidentTarget& target = *a.resident;
  if (a.upload) ++c_.target_uploads;
  target.writes = texture.WatchWrites();
  if (target.aliased) {
    target.layout = VK_IMAGE_LAYOUT_GENERAL;
    return;
  }
  target.layout = IsDepthFormat(a.format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                          : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  target.DeviceWrote(drawn);
}

namespace {
// The workgroup size a compute module declares (OpExecutionMode LocalSize); zeros when none.
std::array<uint32_t, 3> LocalSizeOf(const std::vector<uint32_t>& words) {
  constexpr uint32_t kOpExecutionMode = 16, kLocalSize = 17;
  for (size_t at = 5; at < words.size();) {
    const uint32_t count = words[at] >> 16, opcode = words[at] & 0xFFFF;
    if (count == 0 || at + count > words.size()) break;
    if (opcode == kOpExecutionMode && count == 6 && words[at + 2] == kLocalSize) {
      return {words[at + 3], words[at + 4], words[at + 5]};
    }
    at += count;
  }
  return {0, 0, 0};
}

// Whether a module declares the capability, among its leading OpCapability instructions.
bool DeclaresCapability(const std::vector<uint32_t>& words, uint32_t capability) {
  constexpr uint32_t kOpCapability = 17;
  for (size_t at = 5; at < words.size();) {
    const uint32_t count = words[at] >> 16, opcode = words[at] & 0xFFFF;
    if (count != 2 || opcode != kOpCapability || at + count > words.size()) break;
    if (words[at + 1] == capability) return true;
    at += count;
  }
  return false;
}
}  // namespace

const VulkanContext::KernelPipeline* Batch::KernelFor(const std::shared_ptr<const SpirvSource>& kernel) {
  for (const VulkanContext::KernelPipeline& k : c_.kernel_pipelines) {
    if (k.source == kernel) return k.pipeline ? &k : nullptr;
  }
  VulkanContext::KernelPipeline made;
  made.source = kernel;
  made.local_size = LocalSizeOf(kernel->words);
  auto keep = [&]() -> const VulkanContext::KernelPipeline* {
    c_.kernel_pipelines.push_back(made);
    return made.pipeline ? &c_.kernel_pipelines.back() : nullptr;
  };
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const SpirvResourceBinding& b : kernel->bindings) {
    // Textures sit in the encoder's own slots, not in argument buffers.
    const bool image = (b.kind == SpirvResourceKind::kSampledImage || b.kind == SpirvResourceKind::kStorageImage) &&
                       b.argument_buffer == kNoArgumentBuffer && b.array_size == 1;
    if (b.set != 0 ||
        (!image && b.kind != SpirvResourceKind::kStorageBuffer && b.kind != SpirvResourceKind::kUniformBuffer)) {
      Refuse("a kernel's module binds other than buffers and textures of set 0");
      return keep();
    }
    bindings.push_back({b.binding, DescriptorType(b.kind), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
  }
  constexpr uint32_t kStorageImageWriteWithoutFormat = 56;
  if (!vk_.features.shaderStorageImageWriteWithoutFormat &&
      DeclaresCapability(kernel->words, kStorageImageWriteWithoutFormat)) {
    Refuse("a kernel stores into images without a format, which the device cannot");
    return keep();
  }
  VkDescriptorSetLayoutCreateInfo set_info{};
  set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  set_info.bindingCount = uint32_t(bindings.size());
  set_info.pBindings = bindings.data();
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &made.set_layout;
  VkShaderModuleCreateInfo module_info{};
  module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  module_info.codeSize = kernel->words.size() * sizeof(uint32_t);
  module_info.pCode = kernel->words.data();
  if (made.local_size[0] == 0 ||
      !Check(vkCreateDescriptorSetLayout(device_, &set_info, nullptr, &made.set_layout),
             "vkCreateDescriptorSetLayout failed for a kernel") ||
      !Check(vkCreatePipelineLayout(device_, &layout_info, nullptr, &made.layout), "vkCreatePipelineLayout failed for a kernel") ||
      !Check(vkCreateShaderModule(device_, &module_info, nullptr, &made.module), "vkCreateShaderModule failed for a kernel")) {
    return keep();
  }
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = made.module;
  info.stage.pName = kernel->entry_point.c_str();
  info.layout = made.layout;
  if (!Check(vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &made.pipeline),
             "vkCreateComputePipelines failed for a kernel")) {
    made.pipeline = VK_NULL_HANDLE;
  }
  return keep();
}

bool Batch::Dispatch(const std::shared_ptr<const SpirvSource>& kernel, MTL::Size grid, MTL::Size group,
                     const StageBindings& bindings) {
  const VulkanContext::KernelPipeline* k = KernelFor(kernel);
  if (!k) return false;
  // The module's groups are the dispatch's, and the grid is whole groups: no thread runs past it.
  if (group.width != k->local_size[0] || group.height != k->local_size[1] || group.depth != k->local_size[2] ||
      grid.width % group.width || grid.height % group.height || grid.depth % group.depth) {
    Refuse("a kernel dispatched in groups other than its module's, or in partial groups");
    return false;
  }
  VkDescriptorSet set;
  VkCommandBuffer cb;
  if (!AllocateSet(k->set_layout, &set) || !BeginCommands(&cb)) return false;
  // The textures' uploads are recorded ahead of the dispatch, in its command buffer.
  std::vector<VkDescriptorBufferInfo> infos(kernel->bindings.size());
  std::vector<VkDescriptorImageInfo> images(kernel->bindings.size());
  std::vector<VkWriteDescriptorSet> writes;
  std::vector<VulkanContext::ResidentTarget*> read, written;
  for (size_t i = 0; i < kernel->bindings.size(); ++i) {
    const SpirvResourceBinding& b = kernel->bindings[i];
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = b.binding;
    write.descriptorCount = 1;
    write.descriptorType = DescriptorType(b.kind);
    if (b.kind == SpirvResourceKind::kStorageImage) {
      if (!StorageViewFor(cb, bindings.Texture(b.metal_index), b.dimension, &images[i], &written)) return false;
      write.pImageInfo = &images[i];
    } else if (b.kind == SpirvResourceKind::kSampledImage) {
      const MTL::Texture* bound = bindings.Texture(b.metal_index);
      const TextureImpl* texture = bound ? TextureImpl::Of(bound) : nullptr;
      // A kernel reads a multisampled texture's samples as the layers of a 2D array.
      const bool layers = texture && bound->sampleCount() > 1;
      if (layers && b.dimension != SpirvImageDimension::k2DArray) {
        Refuse("a kernel reads a multisampled texture other than as a 2D array");
        return false;
      }
      if (!ResidentViewFor(cb, bound, b.dimension, &images[i], &read) &&
          !SampledViewFor(cb, texture, b.dimension, layers, &images[i])) {
        return false;
      }
      write.pImageInfo = &images[i];
    } else {
      if (!BufferInfoFor(Bound(bindings, b.metal_index), b.kind == SpirvResourceKind::kStorageBuffer, false, &infos[i])) {
        return false;
      }
      write.pBufferInfo = &infos[i];
    }
    writes.push_back(write);
  }
  vkUpdateDescriptorSets(device_, uint32_t(writes.size()), writes.data(), 0, nullptr);
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, k->pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, k->layout, 0, 1, &set, 0, nullptr);
  vkCmdDispatch(cb, uint32_t(grid.width / group.width), uint32_t(grid.height / group.height),
                uint32_t(grid.depth / group.depth));
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                       nullptr, 0, nullptr);
  for (VulkanContext::ResidentTarget* target : read) {
    ImageBarrier(cb, WholeTarget(*target), SampledLayoutOf(target->format), target->layout,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0);
  }
  // The stores are visible to every later reader of the images: draws, kernels' reads, fetches.
  for (VulkanContext::ResidentTarget* target : written) {
    ImageBarrier(cb, WholeTarget(*target), VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                 VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
    target->layout = VK_IMAGE_LAYOUT_GENERAL;
  }
  const bool submitted = SubmitCommands(cb, "a kernel's dispatch");
  // Copies of the written textures made before are stale; the images hold their newest texels, or,
  // when the dispatch failed, none that the host's do not.
  for (VulkanContext::ResidentTarget* target : written) {
    target->storage->MarkWritten();
    if (submitted) {
      target->writes = target->storage->WatchWrites();
    } else {
      target->writes.reset();
    }
    if (submitted) {
      target->DeviceWrote(target->Whole());
    } else {
      target->device_newer = false;
      target->storage->SetDeviceNewer(false);
    }
  }
  if (!submitted) return false;
  ++c_.kernels_run;
  return true;
}

bool Batch::BeginCommands(VkCommandBuffer* cb) {
  VkCommandBufferAllocateInfo cb_info{};
  cb_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  cb_info.commandPool = c_.command_pool;
  cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cb_info.commandBufferCount = 1;
  if (!Check(vkAllocateCommandBuffers(device_, &cb_info, cb), "vkAllocateCommandBuffers failed")) return false;
  cleanups_.push_back([d = device_, command_pool = c_.command_pool, made = *cb] {
    vkFreeCommandBuffers(d, command_pool, 1, &made);
  });
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  return Check(vkBeginCommandBuffer(*cb, &begin), "vkBeginCommandBuffer failed");
}

VkResult Batch::SubmitAndWait(VkCommandBuffer cb, VkFence* fence) {
  *fence = VK_NULL_HANDLE;
  if (VkResult result = vkEndCommandBuffer(cb); !Check(result, "vkEndCommandBuffer failed")) return result;
  VkFenceCreateInfo fence_info{};
  fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  VkFence created;
  if (VkResult result = vkCreateFence(device_, &fence_info, nullptr, &created); !Check(result, "vkCreateFence failed")) {
    return result;
  }
  cleanups_.push_back([d = device_, created] { vkDestroyFence(d, created, nullptr); });
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cb;
  if (VkResult result = vkQueueSubmit(vk_.queue, 1, &submit, created); result != VK_SUCCESS) {
    c_.Lose("vkQueueSubmit", result);
    return result;
  }
  *fence = created;
  return vkWaitForFences(device_, 1, fence, VK_TRUE, fence_bound_ns.load());
}

bool Batch::SubmitCommands(VkCommandBuffer cb, const char* what, VulkanContext::KeptBuffer* taken) {
  VkFence fence = VK_NULL_HANDLE;
  const VkResult result = SubmitAndWait(cb, &fence);
  if (result == VK_SUCCESS) return true;
  if (fence == VK_NULL_HANDLE) return false;
  if (result != VK_TIMEOUT) {
    keep_ = true;
    c_.Lose(what, result);
    return false;
  }
  // The work still runs: it keeps what it uses until its fence signals.
  VulkanContext::Pending p = HandOver(fence);
  if (taken) {
    p.cleanups.push_back([c = &c_, buffer = *taken] { c->DestroyBuffer(buffer); });
    *taken = {};
  }
  c_.AddPending(std::move(p));
  Report("%s ran past the %.1f s fence bound", what, double(fence_bound_ns.load()) / 1e9);
  return false;
}

bool Batch::Clear(VulkanContext::ResidentTarget& target, VkImageAspectFlags planes, const VkClearValue& value) {
  Attachment a = WholeTarget(target);
  const bool ds = IsDepthFormat(target.format);
  const VkImageLayout drawn = ds ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  VkCommandBuffer cb;
  if (!BeginCommands(&cb)) return false;
  ImageBarrier(cb, a, target.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  const VkImageSubresourceRange range{planes, 0, 1, 0, a.layers};
  if (ds) {
    vkCmdClearDepthStencilImage(cb, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value.depthStencil, 1, &range);
  } else {
    vkCmdClearColorImage(cb, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value.color, 1, &range);
  }
  ImageBarrier(cb, a, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, drawn, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT);
  // Laid out for drawing whatever happens: a failed clear leaves the image's texels undefined, and
  // the host's (kept) are the truth then.
  target.layout = drawn;
  if (!SubmitCommands(cb, "clearing a render target")) {
    target.writes.reset();
    target.device_newer = false;
    target.storage->SetDeviceNewer(false);
    return false;
  }
  target.storage->MarkWritten();
  target.writes = target.storage->WatchWrites();
  target.DeviceWrote(target.Whole());
  ++c_.target_clears;
  return true;
}

// The clear value that makes the device store a depth target's texel, given in the host's
// encoding, as it is; false where a clear would store another (a 24-bit depth between the ends,
// which the device rounds by its own rule; a float out of the clear range, or one that a clear
// keeps otherwise: a negative zero, a denormal): the texel is copied then.
bool DepthClearValueOf(VkFormat format, std::span<const std::byte> texel, VkClearDepthStencilValue* out) {
  std::array<std::byte, 8> host{};
  if (texel.size() < (format == VK_FORMAT_D32_SFLOAT_S8_UINT ? 5u : 4u)) return false;
  std::memcpy(host.data(), texel.data(), std::min(texel.size(), host.size()));
  std::array<std::byte, 4> depth{};
  std::byte stencil{};
  CopyDepthRow(format, host.data(), host.size(), depth.data(), &stencil, 1, true);
  uint32_t bits;
  std::memcpy(&bits, depth.data(), 4);
  float value;
  if (format == VK_FORMAT_D24_UNORM_S8_UINT) {
    if (bits != 0 && bits != 0x00FFFFFFu) return false;
    value = bits == 0 ? 0.0f : 1.0f;
  } else {
    std::memcpy(&value, &bits, 4);
    if (bits != 0 && (std::fpclassify(value) != FP_NORMAL || value < 0.0f || value > 1.0f)) return false;
  }
  *out = {value, uint32_t(uint8_t(stencil))};
  return true;
}

bool Batch::ClearDepthRegion(VulkanContext::ResidentTarget& target, const VkRect2D& region, VkImageAspectFlags planes,
                             const VkClearDepthStencilValue& value) {
  constexpr VkImageLayout kDrawn = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  constexpr VkAccessFlags kDrawing =
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  const Attachment a = WholeTarget(target);
  VkCommandBuffer cb;
  if (!BeginCommands(&cb)) return false;
  ImageBarrier(cb, a, target.layout, kDrawn, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
               VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT, kDrawing);
  VkRenderingAttachmentInfo attachment{};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageLayout = kDrawn;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = region;
  rendering.layerCount = 1;
  rendering.pDepthAttachment = &attachment;
  if (HasStencilPlane(target.format)) rendering.pStencilAttachment = &attachment;
  VkClearAttachment clear{};
  clear.aspectMask = planes;
  clear.clearValue.depthStencil = value;
  const VkClearRect rect{region, 0, 1};
  // A layer a sample, each viewed alone.
  for (VkImageView view : target.views) {
    attachment.imageView = view;
    vkCmdBeginRendering(cb, &rendering);
    vkCmdClearAttachments(cb, 1, &clear, 1, &rect);
    vkCmdEndRendering(cb);
  }
  ImageBarrier(cb, a, kDrawn, target.layout, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
               VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT);
  if (!SubmitCommands(cb, "clearing a region of a render target")) return false;
  ++c_.target_region_fills;
  return true;
}

bool Batch::FillRegion(VulkanContext::ResidentTarget& target, const VkRect2D& region, VkImageAspectFlags planes,
                       std::span<const std::byte> texel) {
  VkClearDepthStencilValue value;
  if (IsDepthFormat(target.format) && DepthClearValueOf(target.format, texel, &value)) {
    return ClearDepthRegion(target, region, planes, value);
  }
  // One row of the region in the host's layout, through the copies' own conversion to each plane's;
  // every row of the region is copied from it.
  Attachment a = WholeTarget(target);
  const uint32_t width = region.extent.width;
  std::vector<std::byte> row(size_t(width) * a.image.samples * texel.size());
  for (size_t at = 0; at < row.size(); at += texel.size()) std::memcpy(row.data() + at, texel.data(), texel.size());
  a.image.data = row.data();
  a.image.width = width;
  a.image.height = a.image.depth = 1;
  a.image.bytes_per_row = a.image.bytes_per_image = row.size();
  a.region = {{0, 0}, {width, 1}};
  const VkDeviceSize sample_stride = PlaceInStaging(&a, 0);
  if (!CreateStaging(sample_stride * a.layers)) return false;
  std::vector<VkBufferImageCopy> copies;
  for (a.sample = 0; a.sample < a.layers; ++a.sample) {
    CopyTexels(a, staging_data_ + sample_stride * a.sample, true, c_.rows);
    for (VkBufferImageCopy copy : CopiesOf(a, sample_stride * a.sample)) {
      if (!(copy.imageSubresource.aspectMask & planes)) continue;
      for (uint32_t y = 0; y < region.extent.height; ++y) {
        copy.imageOffset = {region.offset.x, region.offset.y + int32_t(y), 0};
        copies.push_back(copy);
      }
    }
  }
  VkCommandBuffer cb;
  if (copies.empty() || !BeginCommands(&cb)) return false;
  ImageBarrier(cb, a, target.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT,
               VK_ACCESS_TRANSFER_WRITE_BIT);
  vkCmdCopyBufferToImage(cb, staging_, a.vk_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()),
                         copies.data());
  ImageBarrier(cb, a, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, target.layout, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT);
  if (!SubmitCommands(cb, "filling a region of a render target")) return false;
  ++c_.target_region_fills;
  return true;
}

bool Batch::TakeHostTexels(VulkanContext::ResidentTarget& target, const VkRect2D& region) {
  Attachment a = WholeTarget(target);
  a.region = region;
  const VkDeviceSize sample_stride = PlaceInStaging(&a, 0);
  if (!CreateStaging(sample_stride * a.layers)) return false;
  VkCommandBuffer cb;
  if (!BeginCommands(&cb)) return false;
  ImageBarrier(cb, a, target.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT,
               VK_ACCESS_TRANSFER_WRITE_BIT);
  for (a.sample = 0; a.sample < a.layers; ++a.sample) {
    CopyTexels(a, staging_data_ + sample_stride * a.sample, true, c_.rows);
    const std::vector<VkBufferImageCopy> copies = CopiesOf(a, sample_stride * a.sample);
    vkCmdCopyBufferToImage(cb, staging_, a.vk_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()),
                           copies.data());
  }
  ImageBarrier(cb, a, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, target.layout, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT);
  if (!SubmitCommands(cb, "copying the texels the host wrote to a render target")) return false;
  ++c_.target_uploads;
  return true;
}

bool Batch::Fetch(VulkanContext::ResidentTarget& target) {
  // Whatever happens the host's texels are the truth from now on: no access fetches again.
  target.device_newer = false;
  target.storage->SetDeviceNewer(false);
  Attachment a = WholeTarget(target);
  a.region = target.newer;
  const VkDeviceSize sample_stride = PlaceInStaging(&a, 0);
  VulkanContext::KeptBuffer& readback = c_.kept_readback;
  if (readback.size < sample_stride * a.layers || !readback.buffer) {
    c_.DestroyBuffer(readback);  // the last fetch has finished
    readback = {};
    const VkDeviceSize granules = (sample_stride * a.layers + kStagingGranule - 1) / kStagingGranule;
    if (!MakeHostBuffer(granules * kStagingGranule, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &readback)) return false;
  }
  VkCommandBuffer cb;
  if (!BeginCommands(&cb)) return false;
  ImageBarrier(cb, a, target.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
  for (a.sample = 0; a.sample < a.layers; ++a.sample) {
    const std::vector<VkBufferImageCopy> copies = CopiesOf(a, sample_stride * a.sample);
    vkCmdCopyImageToBuffer(cb, a.vk_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer,
                           uint32_t(copies.size()), copies.data());
  }
  ImageBarrier(cb, a, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.layout, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0);
  VkMemoryBarrier host{};
  host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0,
                       nullptr);
  if (!SubmitCommands(cb, "fetching a render target's texels (the host keeps its own)", &readback)) return false;
  for (a.sample = 0; a.sample < a.layers; ++a.sample) CopyTexels(a, readback.data + sample_stride * a.sample, false, c_.rows);
  ++c_.target_fetches;
  return true;
}

VulkanContext::Pending Batch::HandOver(VkFence fence) {
  VulkanContext::Pending p{fence, std::move(cleanups_), {}};
  cleanups_.clear();
  // The kept images, staging and arena chunks it uses are its own from now on: no later batch may
  // take them while it runs.
  std::vector<VulkanContext::KeptImage>& images = c_.kept_images;
  for (auto it = images.begin(); it != images.end();) {
    if (std::find(taken_.begin(), taken_.end(), it->image) == taken_.end()) {
      ++it;
      continue;
    }
    p.cleanups.push_back([c = &c_, image = *it] { c->DestroyImage(image); });
    it = images.erase(it);
  }
  taken_.clear();
  // Its targets' images are its own too; their texels since the host last read them are lost.
  for (auto it = c_.resident_targets.begin(); it != c_.resident_targets.end();) {
    if (std::find(targets_.begin(), targets_.end(), &it->second) == targets_.end()) {
      ++it;
      continue;
    }
    it->second.storage->SetDeviceNewer(false);
    c_.resident_bytes -= it->second.bytes;
    p.cleanups.push_back([c = &c_, target = it->second] { c->DestroyTarget(target); });
    it = c_.resident_targets.erase(it);
  }
  targets_.clear();
  for (auto it = c_.kept_textures.begin(); it != c_.kept_textures.end();) {
    if (it->second.last_used != c_.batches) {
      ++it;
      continue;
    }
    c_.kept_texture_bytes -= it->second.bytes;
    p.cleanups.push_back([c = &c_, texture = it->second] { c->DestroyTexture(texture); });
    it = c_.kept_textures.erase(it);
  }
  for (VkDescriptorPool pool : pools_) {
    p.cleanups.push_back([d = device_, pool] { vkDestroyDescriptorPool(d, pool, nullptr); });
  }
  pools_.clear();
  if (staging_ && staging_ == c_.kept_staging.buffer) {
    p.cleanups.push_back([c = &c_, buffer = c_.kept_staging] { c->DestroyBuffer(buffer); });
    c_.kept_staging = {};
  }
  for (size_t i = 0; i < next_chunk_; ++i) {
    p.cleanups.push_back([c = &c_, chunk = c_.kept_chunks[i]] { c->DestroyBuffer(chunk); });
  }
  c_.kept_chunks.erase(c_.kept_chunks.begin(), c_.kept_chunks.begin() + ptrdiff_t(next_chunk_));
  next_chunk_ = 0;
  for (const VulkanContext::KeptBuffer& chunk : large_chunks_) {
    p.cleanups.push_back([c = &c_, chunk] { c->DestroyBuffer(chunk); });
  }
  large_chunks_.clear();
  // The host memory it reads and writes in place.
  for (const auto& [buffer, imported] : imports_) {
    if (imported) p.held.emplace_back(buffer);
  }
  for (const MTL::Texture* texture : in_place_) p.held.emplace_back(texture);
  return p;
}

void Batch::KeepPending(VkFence fence, const std::vector<GuestDraw>& draws, uint64_t counted) {
  c_.AddPending(HandOver(fence));
  const uint64_t losses = ++c_.batches_lost;
  c_.draws_lost += counted;
  if (losses > kLossesLogged) return;
  uint64_t vertices = 0;
  for (const GuestDraw& d : draws) vertices += uint64_t(d.count) * std::max<NS::UInteger>(d.instance_count, 1);
  // What it drew into, so that a slow pass can be told apart: "640x360 f44 x2" a target.
  std::string targets;
  auto describe = [&](const Attachment& a) {
    targets += std::to_string(a.region.extent.width) + "x" + std::to_string(a.region.extent.height) + " f" +
               std::to_string(int(a.format)) + " x" + std::to_string(std::max<uint32_t>(a.image.samples, 1)) + " ";
  };
  for (const Attachment& a : colors_) describe(a);
  if (depth_stencil_) describe(*depth_stencil_);
  Report("a batch of %zu guest draws (%llu vertices) into %sran past the %.1f s fence bound: its pixels are lost, what "
         "it uses is kept until the device finishes it, and drawing goes on%s",
         draws.size(), static_cast<unsigned long long>(vertices), targets.c_str(), double(fence_bound_ns.load()) / 1e9,
         losses == kLossesLogged ? " (later losses are counted only)" : "");
}

// One instance for the process, never destroyed: destroying it unloads the driver, whose own
// allocations then read as leaks of an unknown module. Each device's VkDevice is its own.
VkInstance ProcessInstance(std::string* reason) {
  static std::mutex* mutex = new std::mutex();
  static VkInstance instance = VK_NULL_HANDLE;
  std::lock_guard lock(*mutex);
  if (!instance) instance = VulkanDevice::CreateInstance(reason);
  return instance;
}

}  // namespace

VulkanContext::VulkanContext() { Open(); }

void VulkanContext::Open() {
  std::string name;
  {
    std::lock_guard lock(ChoiceMutex());
    name = ChosenName();
  }
  std::string reason;
  bool no_device = false;
  if (VkInstance instance = ProcessInstance(&reason)) {
    vulkan = VulkanDevice::Create(VulkanDeviceChoice{.name = name, .prefer_cpu = false}, &reason, &no_device, instance);
  }
  if (vulkan && !vulkan->vulkan_1_3) {
    reason = "the Vulkan device lacks dynamic rendering";
    vulkan.reset();
  }
  if (vulkan) {
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.queueFamilyIndex = vulkan->queue_family;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (vkCreateCommandPool(vulkan->device, &pool, nullptr, &command_pool) != VK_SUCCESS) {
      reason = "vkCreateCommandPool failed";
      vulkan.reset();
    }
  }
  if (!vulkan) {
    Report("no Vulkan device for guest draws (%s): they are recorded only", reason.c_str());
    return;
  }
  host_pointer_properties = nullptr;
  if (vulkan->host_memory_import) {
    host_pointer_properties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
        vkGetDeviceProcAddr(vulkan->device, "vkGetMemoryHostPointerPropertiesEXT"));
  }
}

bool VulkanContext::Replace() {
  constexpr uint32_t kMostReplacements = 3;
  if (!vulkan || replacements_ == kMostReplacements) return false;
  ++replacements_;
  // The lost device may still run what it was given: it, its kept objects and what its pending
  // batches hold are let go for good rather than freed.
  lost_devices_.push_back(vulkan.release());
  for (Pending& p : pending) lost_pending_.push_back(std::move(p));
  pending.clear();
  late_running = 0;
  kept_images.clear();
  kept_textures.clear();
  kept_texture_bytes = 0;
  kept_samplers.clear();
  kept_pools.clear();
  kept_staging = {};
  kept_chunks.clear();
  kept_large_chunks.clear();
  kept_large_chunk_bytes = 0;
  kept_imports.clear();
  // The targets' newer texels were the lost device's.
  DropForgotten();
  for (auto& [key, target] : resident_targets) target.storage->SetDeviceNewer(false);
  resident_targets.clear();
  resident_bytes = 0;
  kept_readback = {};
  kernel_pipelines.clear();
  command_pool = VK_NULL_HANDLE;
  Open();
  if (!vulkan) return false;
  lost = false;
  Report("a new Vulkan device takes the guest draws (%u of at most %u)", replacements_, kMostReplacements);
  return true;
}

VulkanContext::~VulkanContext() {
  if (!vulkan) return;
  // A device that stopped answering may still use what it was given: it is let go unwaited.
  if (!lost && !RetirePending(kSettleBoundNs)) {
    Report("guest draws that ran past the fence bound are still running: the Vulkan device is let go unwaited");
    lost = true;
  }
  if (lost) {
    (void)vulkan.release();
    return;
  }
  vkDeviceWaitIdle(vulkan->device);
  for (const KeptImage& image : kept_images) DestroyImage(image);
  for (const auto& [key, texture] : kept_textures) DestroyTexture(texture);
  for (const auto& [key, sampler] : kept_samplers) vkDestroySampler(vulkan->device, sampler, nullptr);
  for (VkDescriptorPool pool : kept_pools) vkDestroyDescriptorPool(vulkan->device, pool, nullptr);
  DestroyBuffer(kept_staging);
  DestroyBuffer(kept_readback);
  for (const auto& [key, target] : resident_targets) DestroyTarget(target);
  for (const KernelPipeline& kernel : kernel_pipelines) DestroyKernel(kernel);
  for (const KeptBuffer& chunk : kept_chunks) DestroyBuffer(chunk);
  for (const KeptBuffer& chunk : kept_large_chunks) DestroyBuffer(chunk);
  for (const auto& [buffer, import] : kept_imports) DestroyImport(import);
  if (command_pool) vkDestroyCommandPool(vulkan->device, command_pool, nullptr);
}

void VulkanContext::DestroyImage(const KeptImage& image) const {
  if (image.view) vkDestroyImageView(vulkan->device, image.view, nullptr);
  if (image.image) vkDestroyImage(vulkan->device, image.image, nullptr);
  if (image.memory) vkFreeMemory(vulkan->device, image.memory, nullptr);
}

void VulkanContext::DestroyTarget(const ResidentTarget& target) const {
  for (VkImageView view : target.views) vkDestroyImageView(vulkan->device, view, nullptr);
  for (const auto& [aspect, view] : target.sampled_views) vkDestroyImageView(vulkan->device, view, nullptr);
  if (target.image) vkDestroyImage(vulkan->device, target.image, nullptr);
  if (target.memory) vkFreeMemory(vulkan->device, target.memory, nullptr);
}

void VulkanContext::ResidentTarget::DeviceWrote(const VkRect2D& region) {
  if (device_newer) {
    const int32_t x0 = std::min(newer.offset.x, region.offset.x), y0 = std::min(newer.offset.y, region.offset.y);
    const int32_t x1 =
        std::max(newer.offset.x + int32_t(newer.extent.width), region.offset.x + int32_t(region.extent.width));
    const int32_t y1 =
        std::max(newer.offset.y + int32_t(newer.extent.height), region.offset.y + int32_t(region.extent.height));
    newer = {{x0, y0}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
  } else {
    newer = region;
  }
  device_newer = true;
  storage->SetDeviceNewer(true);
}

VkRect2D VulkanContext::ResidentTarget::Clipped(const TexelRect& rect) const {
  const uint32_t x1 = std::min(rect.x1, texels.width), y1 = std::min(rect.y1, texels.height);
  if (rect.x0 >= x1 || rect.y0 >= y1) return {};
  return {{int32_t(rect.x0), int32_t(rect.y0)}, {x1 - rect.x0, y1 - rect.y0}};
}

std::optional<VkRect2D> VulkanContext::ResidentTarget::HostWritten() const {
  const std::optional<uint64_t> now = storage->WatchWrites();
  if (writes == now) return VkRect2D{};
  const std::optional<TexelRect> written = writes ? storage->WrittenSince(*writes, texels.data) : std::nullopt;
  if (!written) return std::nullopt;
  return Clipped(*written);
}

bool VulkanContext::ResidentTarget::HostWrote() const {
  const std::optional<VkRect2D> written = HostWritten();
  return !written || written->extent.width > 0;
}

void VulkanContext::DropForgotten() {
  for (uint64_t serial : forgotten) {
    auto it = resident_targets.lower_bound({serial, nullptr});
    while (it != resident_targets.end() && it->first.first == serial) {
      resident_bytes -= it->second.bytes;
      if (vulkan && !lost) DestroyTarget(it->second);  // a lost device's objects are let go
      it = resident_targets.erase(it);
    }
  }
  forgotten.clear();
  for (const BufferImpl* buffer : forgotten_buffers) {
    auto it = kept_imports.find(buffer);
    if (it == kept_imports.end()) continue;
    if (vulkan && !lost) DestroyImport(it->second);
    kept_imports.erase(it);
  }
  forgotten_buffers.clear();
}

namespace {
// The clear value that makes the device store what the host would: the host's texel read back
// (exact in every format the device clears). False for a depth the device would round otherwise.
bool ClearValueOf(MTL::PixelFormat format, ClearPlane plane, const std::byte* texel, VkClearValue* value,
                  VkImageAspectFlags* planes) {
  switch (plane) {
    case ClearPlane::kColor: {
      *planes = VK_IMAGE_ASPECT_COLOR_BIT;
      Uint4 whole;
      if (DecodeTexelUint(format, texel, whole)) {
        for (int i = 0; i < 4; ++i) value->color.uint32[i] = whole[i];
        return true;
      }
      const Float4 f = DecodeTexel(format, texel);
      for (int i = 0; i < 4; ++i) value->color.float32[i] = f[i];
      return true;
    }
    case ClearPlane::kDepth: {
      *planes = VK_IMAGE_ASPECT_DEPTH_BIT;
      float depth;
      std::memcpy(&depth, texel, sizeof(depth));
      // 24-bit depths between the ends round by the device's rule, which need not be the host's.
      if (format == MTL::PixelFormatDepth24Unorm_Stencil8 && depth != 0.0f && depth != 1.0f) return false;
      value->depthStencil = {depth, 0};
      return true;
    }
    case ClearPlane::kStencil:
      *planes = VK_IMAGE_ASPECT_STENCIL_BIT;
      value->depthStencil = {0.0f, uint32_t(uint8_t(texel[0]))};
      return true;
  }
  return false;
}

// Whether `inner` lies within `outer`.
bool Contains(const VkRect2D& outer, const VkRect2D& inner) {
  return inner.offset.x >= outer.offset.x && inner.offset.y >= outer.offset.y &&
         int64_t(inner.offset.x) + inner.extent.width <= int64_t(outer.offset.x) + outer.extent.width &&
         int64_t(inner.offset.y) + inner.extent.height <= int64_t(outer.offset.y) + outer.extent.height;
}

// Before a device write of a target that keeps texels (all but those of `overwritten`, when it is
// given): the texels the host wrote since the image took them go to it, so that it holds the
// newest everywhere. A device-newer image holds them already (the host's writes fetch first); one
// never filled is left to the host.
bool TakeHostWrites(Batch& batch, VulkanContext::ResidentTarget& target, const VkRect2D* overwritten = nullptr) {
  if (target.device_newer) return true;
  if (!target.writes) return false;
  const VkRect2D written = target.HostWritten().value_or(target.Whole());
  if (written.extent.width == 0 || (overwritten && Contains(*overwritten, written))) return true;
  return batch.TakeHostTexels(target, written);
}

// The target the device keeps for these host texels, as the host views them now, under the
// context's lock; null for none, and for one over the host's texels, which the host writes as fast.
VulkanContext::ResidentTarget* KeptTargetOf(VulkanContext& context, const TextureImpl& storage,
                                            const TexelImage& image) {
  context.DropForgotten();
  auto it = context.resident_targets.find({storage.serial(), image.data});
  if (it == context.resident_targets.end()) return nullptr;
  VulkanContext::ResidentTarget& target = it->second;
  const bool same_view = target.format == VulkanFormat(image.format) && target.texels.width == image.width &&
                         target.texels.height == image.height;
  return !target.aliased && same_view ? &target : nullptr;
}

}  // namespace

bool ClearTarget(const MTL::RenderPassAttachmentDescriptor* a, ClearPlane plane, const std::byte* texel) {
  const MTL::Texture* texture = a->texture();
  if (texture->textureType() == MTL::TextureType3D) return false;
  VulkanContext* context = DeviceImpl::Of(texture->device())->MadeVulkan();
  if (!context) return false;
  const TextureImpl* impl = TextureImpl::Of(texture);
  const TexelImage image = impl->ImageInPlace(a->level(), a->slice());
  if (!image.data) return false;
  ContextLock lock(*context);
  if (!context->usable()) return false;
  const TextureImpl& storage = impl->Storage();
  VulkanContext::ResidentTarget* kept = KeptTargetOf(*context, storage, image);
  if (!kept) return false;
  VulkanContext::ResidentTarget& target = *kept;
  if (plane == ClearPlane::kStencil && !HasStencilPlane(target.format)) return false;
  VkClearValue value{};
  VkImageAspectFlags planes = 0;
  if (!ClearValueOf(image.format, plane, texel, &value, &planes)) return false;
  // The host's newer texels of a plane the clear leaves are the host's to keep.
  const bool whole = plane == ClearPlane::kColor || !HasStencilPlane(target.format);
  if (!whole && target.HostWrote()) return false;
  return Batch(*context).Clear(target, planes, value);
}

bool RunDeviceKernel(MTL::Device* device, const std::shared_ptr<const SpirvSource>& kernel, MTL::Size grid,
                     MTL::Size group, const StageBindings& bindings) {
  VulkanContext& context = DeviceImpl::Of(device)->Vulkan();
  ContextLock lock(context);
  if (!context.vulkan || (context.lost && !context.Replace())) return false;
  context.RetirePending(0);
  if (!context.usable()) return false;
  if (context.vulkan->properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU && !kernels_on_cpu.load()) return false;
  return Batch(context).Dispatch(kernel, grid, group, bindings);
}

bool FillRegion(const MTL::Texture* texture, uint32_t level, uint32_t slice, MTL::ScissorRect region,
                const TexelFill& fill) {
  if (!texture || texture->textureType() == MTL::TextureType3D) return false;
  VulkanContext* context = DeviceImpl::Of(texture->device())->MadeVulkan();
  if (!context) return false;
  const TextureImpl* impl = TextureImpl::Of(texture);
  const TexelImage image = impl->ImageInPlace(level, slice);
  if (!image.data || image.bytes_per_sample == 0 || region.width == 0 || region.height == 0 ||
      !RangeFits(region.x, region.width, image.width) || !RangeFits(region.y, region.height, image.height)) {
    return false;
  }
  ContextLock lock(*context);
  if (!context->usable()) return false;
  const TextureImpl& storage = impl->Storage();
  VulkanContext::ResidentTarget* kept = KeptTargetOf(*context, storage, image);
  if (!kept || kept->texels.samples != image.samples) return false;
  VulkanContext::ResidentTarget& target = *kept;
  std::vector<std::byte> texel(image.bytes_per_sample);
  const uint32_t planes = fill(image, texel);
  VkImageAspectFlags aspects = 0;
  if (planes & kTexelPlaneColor) aspects |= VK_IMAGE_ASPECT_COLOR_BIT;
  if (planes & kTexelPlaneDepth) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (planes & kTexelPlaneStencil) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  const VkRect2D rect{{int32_t(region.x), int32_t(region.y)}, {uint32_t(region.width), uint32_t(region.height)}};
  if (aspects == 0) return false;
  // Texels the host wrote go to the image first, but for those the fill stores whole.
  const VkImageAspectFlags every =
      !IsDepthFormat(target.format)   ? VK_IMAGE_ASPECT_COLOR_BIT
      : HasStencilPlane(target.format) ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                       : VK_IMAGE_ASPECT_DEPTH_BIT;
  Batch batch(*context);
  if (!TakeHostWrites(batch, target, aspects == every ? &rect : nullptr) ||
      !batch.FillRegion(target, rect, aspects, texel)) {
    return false;
  }
  // The device's texels are the newest now; kept sampled copies of the old ones are stale.
  storage.MarkWritten();
  target.writes = storage.WatchWrites();
  target.DeviceWrote(rect);
  return true;
}

void FetchTargets(VulkanContext& context, const TextureImpl& storage) {
  ContextLock lock(context);
  context.DropForgotten();
  std::vector<VulkanContext::ResidentTarget*> newer;
  for (auto it = context.resident_targets.lower_bound({storage.serial(), nullptr});
       it != context.resident_targets.end() && it->first.first == storage.serial(); ++it) {
    if (it->second.device_newer) newer.push_back(&it->second);
  }
  storage.SetDeviceNewer(false);
  if (newer.empty()) return;
  if (!context.usable()) {
    // The device is gone, and its texels with it.
    for (VulkanContext::ResidentTarget* target : newer) target->device_newer = false;
    return;
  }
  Batch batch(context);
  for (VulkanContext::ResidentTarget* target : newer) batch.Fetch(*target);
}

void ForgetTargets(VulkanContext& context, uint64_t serial) {
  ContextLock lock(context);
  context.forgotten.push_back(serial);
  // Within a batch on this thread the targets may be in use: they go at its next safe point.
  if (!lock.nested()) context.DropForgotten();
}

void ForgetImports(VulkanContext& context, const BufferImpl* buffer) {
  ContextLock lock(context);
  context.forgotten_buffers.push_back(buffer);
  // Let go within a batch on this thread (a late batch's buffers): it goes at the next safe point.
  if (!lock.nested()) context.DropForgotten();
}

void VulkanContext::DestroyKernel(const KernelPipeline& kernel) const {
  if (kernel.pipeline) vkDestroyPipeline(vulkan->device, kernel.pipeline, nullptr);
  if (kernel.module) vkDestroyShaderModule(vulkan->device, kernel.module, nullptr);
  if (kernel.layout) vkDestroyPipelineLayout(vulkan->device, kernel.layout, nullptr);
  if (kernel.set_layout) vkDestroyDescriptorSetLayout(vulkan->device, kernel.set_layout, nullptr);
}

void VulkanContext::DestroyTexture(const KeptTexture& texture) const {
  if (texture.view) vkDestroyImageView(vulkan->device, texture.view, nullptr);
  if (texture.image) vkDestroyImage(vulkan->device, texture.image, nullptr);
  if (texture.memory) vkFreeMemory(vulkan->device, texture.memory, nullptr);
}

void VulkanContext::DestroyImport(const KeptImport& import) const {
  if (import.buffer) vkDestroyBuffer(vulkan->device, import.buffer, nullptr);
  if (import.memory) vkFreeMemory(vulkan->device, import.memory, nullptr);
}

void VulkanContext::DestroyBuffer(const KeptBuffer& buffer) const {
  if (buffer.buffer) vkDestroyBuffer(vulkan->device, buffer.buffer, nullptr);
  if (buffer.memory) vkFreeMemory(vulkan->device, buffer.memory, nullptr);
}

bool VulkanContext::RetirePending(uint64_t bound_ns) {
  while (!pending.empty()) {
    Pending& oldest = pending.front();
    const VkResult result = vkWaitForFences(vulkan->device, 1, &oldest.fence, VK_TRUE, bound_ns);
    if (result == VK_TIMEOUT) return false;  // the later ones run after it
    if (result != VK_SUCCESS) {
      Lose("waiting for guest draws that ran past the fence bound", result);
      return false;
    }
    for (auto it = oldest.cleanups.rbegin(); it != oldest.cleanups.rend(); ++it) (*it)();
    pending.erase(pending.begin());
    late_running = pending.size();
  }
  return true;
}

void VulkanContext::AddPending(Pending late) {
  pending.push_back(std::move(late));
  late_running = pending.size();
}

bool SettleGuestDraws(VulkanContext& context) {
  if (context.late_running.load() == 0) return true;
  // Under the lock: Replace changes `vulkan`. A texture that only the retired work still held ends
  // within RetirePending, its targets going once that is done.
  ContextLock lock(context);
  if (context.vulkan && !context.lost) context.RetirePending(kSettleBoundNs);
  if (!lock.nested()) context.DropForgotten();
  return context.pending.empty();
}

void VulkanContext::Refuse(const char* reason, uint64_t draws) {
  draws_refused += draws;
  std::lock_guard lock(refusal_mutex_);
  if (std::find(refusals_logged_.begin(), refusals_logged_.end(), reason) != refusals_logged_.end()) return;
  refusals_logged_.emplace_back(reason);
  Report("not run on the Vulkan device: %s (logged once; later ones are counted)", reason);
}

void VulkanContext::Lose(const char* what, VkResult result) {
  if (!lost.exchange(true)) {
    Report("Vulkan device lost while %s (result %d): the next batch takes a new device", what, int(result));
  }
}

GuestPipeline::~GuestPipeline() {
  if (!context) return;
  // Under the lock: a batch on another queue may be replacing the lost device this compares with.
  std::lock_guard lock(context->mutex);
  if (!context->vulkan || context->lost || context->vulkan->device != device) return;
  std::vector<VkShaderModule> shaders(std::begin(modules), std::end(modules));
  shaders.push_back(control_point_module);
  for (const auto& [control_points, module] : factor_modules) shaders.push_back(module);
  auto destroy = [d = device, made = std::move(pipelines), shaders = std::move(shaders), pipeline_layout = layout,
                  sets = set_layouts] {
    for (const auto& [key, pipeline] : made) {
      if (pipeline) vkDestroyPipeline(d, pipeline, nullptr);
    }
    for (VkShaderModule module : shaders) {
      if (module) vkDestroyShaderModule(d, module, nullptr);
    }
    if (pipeline_layout) vkDestroyPipelineLayout(d, pipeline_layout, nullptr);
    for (VkDescriptorSetLayout set_layout : sets) {
      if (set_layout) vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
    }
  };
  // A batch past its fence bound may still run the pipeline: it goes once the last such batch has
  // finished, whose fence follows all earlier work of the queue.
  if (!context->pending.empty()) {
    context->pending.back().cleanups.push_back(std::move(destroy));
  } else {
    destroy();
  }
}

std::shared_ptr<GuestPipeline> MakeGuestPipeline(const MTL::RenderPipelineDescriptor* descriptor) {
  const MTL::Function* vertex = descriptor->vertexFunction();
  if (!vertex || !FunctionImpl::Of(vertex)->spirv) return nullptr;
  const MTL::Function* fragment = descriptor->fragmentFunction();
  std::shared_ptr<const SpirvSource> fragment_spirv = fragment ? FunctionImpl::Of(fragment)->spirv : nullptr;
  return std::make_shared<GuestPipeline>(FunctionImpl::Of(vertex)->spirv, std::move(fragment_spirv));
}

namespace {

// The vertices each primitive of a type adds, and those it shares with the one before.
struct PrimitiveShape {
  uint64_t step, shared;
};
PrimitiveShape ShapeOf(MTL::PrimitiveType type) {
  switch (type) {
    case MTL::PrimitiveTypePoint: return {1, 0};
    case MTL::PrimitiveTypeLine: return {2, 0};
    case MTL::PrimitiveTypeLineStrip: return {1, 1};
    case MTL::PrimitiveTypeTriangle: return {3, 0};
    case MTL::PrimitiveTypeTriangleStrip: return {1, 2};
  }
  return {1, 0};
}

PrimitiveShape ShapeOf(const GuestDraw& d) {
  // A patch is one primitive: its factors, read on the device, are not known here.
  return d.control_points ? PrimitiveShape{d.control_points, 0} : ShapeOf(d.primitive);
}

uint64_t PrimitivesOf(const GuestDraw& d) {
  const PrimitiveShape shape = ShapeOf(d);
  return d.count > shape.shared ? (d.count - shape.shared) / shape.step : 0;
}

uint64_t InstancesOf(const GuestDraw& d) { return std::max<uint64_t>(d.instance_count, 1); }

struct PassExtent {
  uint64_t width = UINT32_MAX, height = UINT32_MAX, samples = 1;
};
PassExtent ExtentOf(const MTL::RenderPassDescriptor* pass) {
  PassExtent e;
  auto take = [&](const MTL::Texture* t) {
    if (!t) return;
    e.width = std::min<uint64_t>(e.width, t->width());
    e.height = std::min<uint64_t>(e.height, t->height());
    e.samples = std::max<uint64_t>(e.samples, t->sampleCount());
  };
  for (NS::UInteger i = 0; i < MTL::kMaxColorAttachments; ++i) take(pass->colorAttachments()->object(i)->texture());
  take(pass->depthAttachment()->texture());
  take(pass->stencilAttachment()->texture());
  return e;
}

// The pixels one primitive of the draw can cover, every sample counted.
double PixelsOf(const PassExtent& e, const GuestDraw& d) {
  const double width = double(std::min<uint64_t>(d.scissor.width, e.width));
  const double height = double(std::min<uint64_t>(d.scissor.height, e.height));
  return std::max(width * height, 1.0) * double(e.samples);
}

double CostOf(const PassExtent& e, const GuestDraw& d) {
  return double(PrimitivesOf(d)) * double(InstancesOf(d)) * PixelsOf(e, d);
}

// A one-instance draw in pieces of ranges of its primitives, each within a batch's cost. Kept whole
// where it fits, and for indexed strips: they restart where their indices say, so a piece could
// not know its first triangle's winding.
void SplitPrimitives(const GuestDraw& draw, double pixels, std::vector<GuestDraw>* out) {
  const PrimitiveShape shape = ShapeOf(draw);
  const uint64_t primitives = PrimitivesOf(draw);
  if (double(primitives) * pixels <= kBatchCost || (draw.indexed && shape.shared)) {
    out->push_back(draw);
    return;
  }
  uint64_t per_piece = std::max<uint64_t>(uint64_t(kBatchCost / pixels), 1);
  // Pieces of a triangle strip begin at even triangles, so that each keeps its winding.
  if (!draw.control_points && draw.primitive == MTL::PrimitiveTypeTriangleStrip) per_piece = std::max<uint64_t>(per_piece & ~uint64_t(1), 2);
  const uint64_t index_bytes = draw.index_type == MTL::IndexTypeUInt32 ? 4 : 2;
  for (uint64_t first = 0; first < primitives; first += per_piece) {
    const uint64_t taken = std::min(per_piece, primitives - first);
    GuestDraw piece = draw;
    piece.count = taken * shape.step + shape.shared;
    if (draw.indexed) {
      piece.index_offset = draw.index_offset + first * shape.step * index_bytes;
    } else {
      piece.vertex_start = draw.vertex_start + first * shape.step;
    }
    piece.counts = draw.counts && first + taken == primitives;
    out->push_back(piece);
  }
}

// The draw in pieces that each fit a batch: whole instances while one fits, else each instance
// split into ranges of primitives.
void AppendPieces(const GuestDraw& draw, const PassExtent& extent, std::vector<GuestDraw>* out) {
  const double pixels = PixelsOf(extent, draw);
  const uint64_t instances = InstancesOf(draw);
  const double per_instance = double(PrimitivesOf(draw)) * pixels;
  if (instances == 1 || per_instance * double(instances) <= kBatchCost) {
    if (instances == 1) {
      SplitPrimitives(draw, pixels, out);
    } else {
      out->push_back(draw);
    }
    return;
  }
  const uint64_t per_piece = std::max<uint64_t>(uint64_t(kBatchCost / per_instance), 1);
  for (uint64_t first = 0; first < instances; first += per_piece) {
    GuestDraw piece = draw;
    piece.base_instance = draw.base_instance + first;
    piece.instance_count = std::min(per_piece, instances - first);
    piece.counts = draw.counts && first + piece.instance_count == instances;
    if (piece.instance_count == 1) {
      SplitPrimitives(piece, pixels, out);
    } else {
      out->push_back(piece);
    }
  }
}

}  // namespace

void RunGuestDraws(MTL::Device* device, const MTL::RenderPassDescriptor* pass, const std::vector<GuestDraw>& draws) {
  if (draws.empty()) return;
  VulkanContext& context = DeviceImpl::Of(device)->Vulkan();
  ContextLock lock(context);
  if (!context.vulkan || (context.lost && !context.Replace())) return;
  context.RetirePending(0);
  // The draws in batches of bounded cost, each its own submission: no fence wait need be long.
  const PassExtent extent = ExtentOf(pass);
  std::vector<GuestDraw> batch, pieces;
  double cost = 0;
  auto run = [&] {
    if (!batch.empty() && context.usable()) Batch(context).Run(pass, batch);
    batch.clear();
    cost = 0;
  };
  for (const GuestDraw& draw : draws) {
    pieces.clear();
    AppendPieces(draw, extent, &pieces);
    for (const GuestDraw& piece : pieces) {
      const double piece_cost = CostOf(extent, piece);
      if (!batch.empty() && cost + piece_cost > kBatchCost) run();
      batch.push_back(piece);
      cost += piece_cost;
    }
  }
  run();
}

}  // namespace detail
}  // namespace orvix::metal
