/*
 * Runs shaders on a Vulkan device for tests and hands back what they wrote. Get opens the device
 * once per process and builds the command pool, set layouts and pipeline layout that later calls
 * share. Draw, DrawScene and Dispatch each make a local Submission, which uploads the inputs,
 * records one command buffer, waits on a fence and frees its objects when it goes out of scope;
 * results are copied out of mapped buffers before that. A submission that outlasts its timeout
 * marks the device stuck, and from then on those three calls are refused.
 */
#include "tests/support/vulkan_harness.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include <vulkan/vulkan.h>

#include "orvix/metal/vulkan_device.h"

namespace orvix::test {

namespace {

using graphics::SpirvShaderTranslator;

// Generous for a software device, but no wait of a test may hang.
constexpr uint64_t kFenceTimeoutNs = 30'000'000'000ull;

// Sizes of the constant blocks: 256 four-float vectors make 4096 bytes, 40 words make 160 and 192
// words make 768. BindResources creates the uniform buffers at these sizes even when a test
// supplies less, so reads past the supplied values find zeros.
constexpr VkDeviceSize kFloatConstantsSize = 256 * 4 * sizeof(float);
constexpr VkDeviceSize kBoolLoopConstantsSize = (8 + 32) * sizeof(uint32_t);
constexpr VkDeviceSize kFetchConstantsSize = 192 * sizeof(uint32_t);

// The number is the raw VkResult, so a lost device on submit reads "vkQueueSubmit failed: -4".
std::string ResultText(const char* what, VkResult result) { return std::string(what) + " failed: " + std::to_string(int(result)); }

}  // namespace

// The state that outlives single submissions: the VulkanDevice, plain copies of its handles, and
// the objects Get creates on it. Handles start null so that the destructor can run on a half-built
// object, which happens when Get returns early after a failed creation.
struct VulkanHarness::Device {
  std::unique_ptr<metal::VulkanDevice> vulkan;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_properties{};
  // How many storage buffers guest memory is split over. It sizes the binding array in set 0, the
  // descriptor pool and the infos written there, and these must agree.
  uint32_t shared_memory_buffer_count = 1;
  // The bound that SubmitAndWait puts on its fence; set_submission_timeout replaces it.
  uint64_t fence_timeout_ns = kFenceTimeoutNs;
  // A submission ran past its bound: the device may still use that submission's objects, so they
  // are kept, and nothing more is submitted or waited for.
  bool stuck = false;
  // One layout per set index. BindTextures copies this array and replaces a single entry, so these
  // stay untouched and shared.
  VkDescriptorSetLayout set_layouts[SpirvShaderTranslator::kDescriptorSetCount]{};
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;

  // The body runs before the members are destroyed, so the VulkanDevice still exists while these
  // calls use its handle. Waiting for idle comes first because Vulkan forbids destroying objects
  // that pending work still uses.
  ~Device() {
    if (device) {
      vkDeviceWaitIdle(device);
      if (pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
      for (VkDescriptorSetLayout layout : set_layouts) {
        if (layout) vkDestroyDescriptorSetLayout(device, layout, nullptr);
      }
      if (command_pool) vkDestroyCommandPool(device, command_pool, nullptr);
    }
  }
};

// The objects of one draw or dispatch, destroyed in reverse order of creation.
struct VulkanHarness::Submission {
  explicit Submission(Device& device) : d(device) {}
  // On a stuck device the early return leaves the cleanups unrun and also skips vkDeviceWaitIdle,
  // which takes no timeout and could hang the test. Otherwise the cleanups run last-made first, so
  // that for instance an image view goes before its image.
  ~Submission() {
    if (d.stuck) return;
    vkDeviceWaitIdle(d.device);
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  }

  // Turns a result into a bool for chaining with ||, and keeps the name and code of the failed
  // call in error. Anything but VK_SUCCESS counts as a failure, positive status codes included.
  bool Check(VkResult result, const char* what) {
    if (result == VK_SUCCESS) return true;
    error = ResultText(what, result);
    return false;
  }

  // Allocates count sets of the given layouts from a pool of their own, destroyed with the submission.
  template <size_t kSizes>
  bool AllocateDescriptorSets(const VkDescriptorPoolSize (&pool_sizes)[kSizes], uint32_t count,
                              const VkDescriptorSetLayout* layouts, VkDescriptorSet* sets) {
    // All count sets come from this one pool, so pool_sizes must cover their descriptors added
    // together.
    VkDescriptorPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool_info.maxSets = count;
    pool_info.poolSizeCount = uint32_t(kSizes);
    pool_info.pPoolSizes = pool_sizes;
    VkDescriptorPool pool;
    if (!Check(vkCreateDescriptorPool(d.device, &pool_info, nullptr, &pool), "vkCreateDescriptorPool")) return false;
    // Destroying the pool frees its sets too, so they need no cleanup of their own. The cleanup is
    // registered before the allocation below, so a failed allocation still releases the pool.
    cleanups.push_back([this, pool] { vkDestroyDescriptorPool(d.device, pool, nullptr); });
    VkDescriptorSetAllocateInfo set_info{};
    set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    set_info.descriptorPool = pool;
    set_info.descriptorSetCount = count;
    set_info.pSetLayouts = layouts;
    return Check(vkAllocateDescriptorSets(d.device, &set_info, sets), "vkAllocateDescriptorSets");
  }

  // Plain handles; the struct frees nothing itself. CreateBuffer registers the destruction, and
  // the mapping ends when the memory is freed, so read mapping only while the Submission lives.
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapping = nullptr;
  };

  // Takes the first memory type that the resource allows and that has all the wanted flags. Say
  // memoryTypeBits is binary 110 and type 1 lacks a wanted flag: type 0 falls to the mask, type 1
  // to its flags, and type 2 is used. Flags of 0 accept whatever the mask allows.
  bool AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags, VkDeviceMemory& memory) {
    for (uint32_t i = 0; i < d.memory_properties.memoryTypeCount; ++i) {
      if (!(requirements.memoryTypeBits & (1u << i)) ||
          (d.memory_properties.memoryTypes[i].propertyFlags & flags) != flags) {
        continue;
      }
      VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, requirements.size, i};
      if (!Check(vkAllocateMemory(d.device, &info, nullptr, &memory), "vkAllocateMemory")) return false;
      // The cleanup keeps its own copy of the handle, since the caller's variable may be gone or
      // reused by the time it runs.
      VkDeviceMemory allocated = memory;
      cleanups.push_back([this, allocated] { vkFreeMemory(d.device, allocated, nullptr); });
      return true;
    }
    error = "no fitting memory type";
    return false;
  }

  // A 2D image of one level and layer with its memory and a view of the aspect, both destroyed with
  // the submission.
  bool CreateImage2D(uint32_t width, uint32_t height, VkSampleCountFlagBits samples, VkFormat format,
                     VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage& image, VkImageView& view) {
    // The order is fixed by Vulkan: the memory is sized from the created image's requirements and
    // must be bound before a view is made. The image starts in the undefined layout, so the render
    // pass has to move it to a usable one.
    VkImageCreateInfo image_info{};
    image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image_info.imageType = VK_IMAGE_TYPE_2D;
    image_info.format = format;
    image_info.extent = {width, height, 1};
    image_info.mipLevels = 1;
    image_info.arrayLayers = 1;
    image_info.samples = samples;
    image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    image_info.usage = usage;
    if (!Check(vkCreateImage(d.device, &image_info, nullptr, &image), "vkCreateImage")) return false;
    const VkImage made = image;
    cleanups.push_back([this, made] { vkDestroyImage(d.device, made, nullptr); });
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(d.device, image, &requirements);
    VkDeviceMemory memory;
    // No property flags are asked for because the host does not map images; their contents come
    // back through a copy into a mapped buffer.
    if (!AllocateMemory(requirements, 0, memory) ||
        !Check(vkBindImageMemory(d.device, image, memory, 0), "vkBindImageMemory")) {
      return false;
    }
    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format;
    view_info.subresourceRange = {aspect, 0, 1, 0, 1};
    if (!Check(vkCreateImageView(d.device, &view_info, nullptr, &view), "vkCreateImageView")) return false;
    const VkImageView made_view = view;
    cleanups.push_back([this, made_view] { vkDestroyImageView(d.device, made_view, nullptr); });
    return true;
  }

  // Host-visible and coherent, filled with data (zeros past its end).
  bool CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data, size_t data_size, Buffer& out) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // Vulkan rejects a buffer of size zero, so an empty input still gets 16 bytes. That keeps a
    // valid buffer behind each binding, as for the embedded memory when a test gives none.
    info.size = std::max<VkDeviceSize>(size, 16);
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!Check(vkCreateBuffer(d.device, &info, nullptr, &out.buffer), "vkCreateBuffer")) return false;
    VkBuffer buffer = out.buffer;
    cleanups.push_back([this, buffer] { vkDestroyBuffer(d.device, buffer, nullptr); });
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(d.device, out.buffer, &requirements);
    // Coherent memory spares the flush and invalidate calls. Host writes are seen by a later
    // submission, and device writes show in the mapping once a barrier to the host stage has run
    // and the fence has signalled.
    if (!AllocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                        out.memory) ||
        !Check(vkBindBufferMemory(d.device, out.buffer, out.memory, 0), "vkBindBufferMemory") ||
        !Check(vkMapMemory(d.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapping), "vkMapMemory")) {
      return false;
    }
    // Clears the whole buffer, then overlays the data, cut to the buffer's size. In a 4096-byte
    // block, 64 bytes of data leave bytes 64 to 4095 at zero, while 5000 bytes of data lose their
    // last 904. With a data_size of 0 the data pointer is not touched, so it may be null.
    std::memset(out.mapping, 0, size_t(info.size));
    if (data_size) std::memcpy(out.mapping, data, std::min<size_t>(data_size, size_t(info.size)));
    return true;
  }

  bool CreateShaderModule(const std::vector<uint8_t>& code, VkShaderModule& module) {
    // Vulkan wants a nonzero code size that is a multiple of 4, so an empty module or one of 10
    // bytes stops here with a readable error.
    if (code.empty() || code.size() % sizeof(uint32_t)) {
      error = "shader code is not a whole number of words";
      return false;
    }
    // pCode must point at aligned 32-bit words, which a byte vector's type does not promise. The
    // copy is needed only until vkCreateShaderModule returns.
    std::vector<uint32_t> words(code.size() / sizeof(uint32_t));
    std::memcpy(words.data(), code.data(), code.size());
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = code.size();
    info.pCode = words.data();
    if (!Check(vkCreateShaderModule(d.device, &info, nullptr, &module), "vkCreateShaderModule")) return false;
    cleanups.push_back([this, module] { vkDestroyShaderModule(d.device, module, nullptr); });
    return true;
  }

  // Guest memory, the embedded render memory (a placeholder without one) and the constant
  // blocks, bound as sets 0 and 1.
  bool BindResources(const Resources& resources, const std::vector<uint32_t>* edram_words = nullptr) {
    // Each call replaces shared_memory, edram and sets. DrawScene calls this once per draw and
    // copies the sets out before the next call; the earlier buffers stay alive through cleanups.
    if (!CreateBuffer(resources.shared_memory.size() * sizeof(uint32_t), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                      resources.shared_memory.data(), resources.shared_memory.size() * sizeof(uint32_t),
                      shared_memory)) {
      return false;
    }
    size_t edram_bytes = edram_words ? edram_words->size() * sizeof(uint32_t) : 0;
    if (!CreateBuffer(edram_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, edram_words ? edram_words->data() : nullptr,
                      edram_bytes, edram)) {
      return false;
    }
    // This array and block_sizes are both in binding order: entry i becomes binding i of set 1. A
    // block moved in one must move in the other.
    const std::pair<const void*, size_t> blocks[SpirvShaderTranslator::kConstantBufferCount] = {
        {&resources.system_constants, sizeof(resources.system_constants)},
        {resources.float_constants_vertex.data(), resources.float_constants_vertex.size() * sizeof(float)},
        {resources.float_constants_pixel.data(), resources.float_constants_pixel.size() * sizeof(float)},
        {resources.bool_loop_constants.data(), resources.bool_loop_constants.size() * sizeof(uint32_t)},
        {resources.fetch_constants.data(), resources.fetch_constants.size() * sizeof(uint32_t)},
    };
    const VkDeviceSize block_sizes[SpirvShaderTranslator::kConstantBufferCount] = {
        sizeof(resources.system_constants), kFloatConstantsSize, kFloatConstantsSize, kBoolLoopConstantsSize,
        kFetchConstantsSize};
    Buffer constant_buffers[SpirvShaderTranslator::kConstantBufferCount];
    for (uint32_t i = 0; i < SpirvShaderTranslator::kConstantBufferCount; ++i) {
      if (!CreateBuffer(block_sizes[i], VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, blocks[i].first, blocks[i].second,
                        constant_buffers[i])) {
        return false;
      }
    }

    // Room for both sets: the guest memory parts and the one embedded memory buffer of set 0, and
    // the constant blocks of set 1. With 4 guest memory parts that makes 5 storage buffers.
    VkDescriptorPoolSize pool_sizes[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, d.shared_memory_buffer_count + 1},
                                         {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, SpirvShaderTranslator::kConstantBufferCount}};
    if (!AllocateDescriptorSets(pool_sizes, 2, d.set_layouts, sets)) return false;

    // Every part of a split guest memory sees the same small buffer (tests use low addresses), or
    // its own window of it.
    std::vector<VkDescriptorBufferInfo> shared_infos(d.shared_memory_buffer_count,
                                                     {shared_memory.buffer, 0, VK_WHOLE_SIZE});
    // A nonzero word count gives part i its own window, starting at byte i * window. With 1024
    // words and 2 parts the window is 4096 bytes, part 1 starts at byte 4096, and the test's
    // memory must hold at least 2048 words. The offsets must also meet the device's alignment for
    // storage buffer offsets.
    if (VkDeviceSize window = VkDeviceSize(resources.shared_memory_buffer_words) * sizeof(uint32_t)) {
      for (uint32_t i = 0; i < d.shared_memory_buffer_count; ++i) {
        if ((i + 1) * window > resources.shared_memory.size() * sizeof(uint32_t)) {
          error = "the guest memory of the test is smaller than its buffer windows";
          return false;
        }
        shared_infos[i] = {shared_memory.buffer, i * window, window};
      }
    }
    VkDescriptorBufferInfo constant_infos[SpirvShaderTranslator::kConstantBufferCount];
    for (uint32_t i = 0; i < SpirvShaderTranslator::kConstantBufferCount; ++i) {
      constant_infos[i] = {constant_buffers[i].buffer, 0, VK_WHOLE_SIZE};
    }
    VkDescriptorBufferInfo edram_info{edram.buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet writes[3]{};
    writes[0].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[0].dstSet = sets[0];
    writes[0].dstBinding = SpirvShaderTranslator::kSharedMemoryBinding;
    writes[0].descriptorCount = d.shared_memory_buffer_count;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[0].pBufferInfo = shared_infos.data();
    writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[1].dstSet = sets[1];
    // No dstBinding is set, so this write starts at binding 0. A count above the one descriptor of
    // that binding runs on into the next bindings, which Vulkan allows because they share their
    // type and stages.
    writes[1].descriptorCount = SpirvShaderTranslator::kConstantBufferCount;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[1].pBufferInfo = constant_infos;
    writes[2].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[2].dstSet = sets[0];
    writes[2].dstBinding = SpirvShaderTranslator::kEdramBinding;
    writes[2].descriptorCount = 1;
    writes[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[2].pBufferInfo = &edram_info;
    // The info arrays are read during this call only, so they may be locals.
    vkUpdateDescriptorSets(d.device, 3, writes, 0, nullptr);
    return true;
  }

  // The pixel stage's textures and samplers as that stage's set, with a pipeline layout of its own
  // when there are any; their texels are copied in by RecordTextureUploads.
  bool BindTextures(const Resources& resources) {
    // With neither textures nor samplers, texture_set and pipeline_layout stay null and Draw falls
    // back on the device's shared layout.
    if (resources.pixel_textures.empty() && resources.pixel_samplers.empty()) return true;
    // The layout, pool and set are made first; then each texture and sampler is created and queued
    // as a descriptor write, and a single update applies them. The binding numbers come from the
    // test and must match those in the pixel shader.
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    uint32_t combined = 0;
    for (const Resources::Texture& texture : resources.pixel_textures) {
      bindings.push_back({texture.binding, TextureDescriptorType(texture), 1, VK_SHADER_STAGE_ALL, nullptr});
      combined += texture.combined ? 1 : 0;
    }
    for (const Resources::Sampler& sampler : resources.pixel_samplers) {
      bindings.push_back({sampler.binding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_ALL, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo set_layout_info{};
    set_layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set_layout_info.bindingCount = uint32_t(bindings.size());
    set_layout_info.pBindings = bindings.data();
    VkDescriptorSetLayout set_layout;
    if (!Check(vkCreateDescriptorSetLayout(d.device, &set_layout_info, nullptr, &set_layout),
               "vkCreateDescriptorSetLayout")) {
      return false;
    }
    cleanups.push_back([this, set_layout] { vkDestroyDescriptorSetLayout(d.device, set_layout, nullptr); });
    VkDescriptorSetLayout set_layouts[SpirvShaderTranslator::kDescriptorSetCount];
    // Sets 0 and 1 keep the shared layouts, so the descriptor sets made by BindResources also fit
    // the pipeline layout created here.
    std::copy(std::begin(d.set_layouts), std::end(d.set_layouts), set_layouts);
    set_layouts[SpirvShaderTranslator::kDescriptorSetTexturesPixel] = set_layout;
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout_info.setLayoutCount = SpirvShaderTranslator::kDescriptorSetCount;
    layout_info.pSetLayouts = set_layouts;
    if (!Check(vkCreatePipelineLayout(d.device, &layout_info, nullptr, &pipeline_layout), "vkCreatePipelineLayout")) {
      return false;
    }
    VkPipelineLayout created_layout = pipeline_layout;
    cleanups.push_back([this, created_layout] { vkDestroyPipelineLayout(d.device, created_layout, nullptr); });

    // A pool entry of zero descriptors is not allowed, hence the minimum of 1. The sampled-image
    // count takes in the combined textures as well, so it can exceed the need: 3 textures of which
    // 1 is combined ask for 3 and 1.
    VkDescriptorPoolSize pool_sizes[] = {
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, uint32_t(std::max<size_t>(resources.pixel_textures.size(), 1))},
        {VK_DESCRIPTOR_TYPE_SAMPLER, uint32_t(std::max<size_t>(resources.pixel_samplers.size(), 1))},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, std::max(combined, 1u)}};
    if (!AllocateDescriptorSets(pool_sizes, 1, &set_layout, &texture_set)) return false;

    // Sized in full up front because each write keeps a pointer into it until the update; growing
    // it inside the loops would leave those pointers dangling. Textures come first and samplers
    // after, so with 2 textures sampler 0 sits at index 2.
    std::vector<VkDescriptorImageInfo> image_infos(resources.pixel_textures.size() + resources.pixel_samplers.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (size_t i = 0; i < resources.pixel_textures.size(); ++i) {
      VkImageView view;
      if (!CreateTexture(resources.pixel_textures[i], view)) return false;
      VkSampler own_sampler = VK_NULL_HANDLE;
      // A combined descriptor carries a sampler along with the view, and this one filters to the
      // nearest texel. For a plain sampled image own_sampler stays null and Vulkan ignores it.
      if (resources.pixel_textures[i].combined && !CreateSampler({0, false}, own_sampler)) return false;
      // The layout named here is the one RecordTextureUploads leaves the image in. The two must
      // match when the draw samples it.
      image_infos[i] = {own_sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      VkWriteDescriptorSet write{};
      write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      write.dstSet = texture_set;
      write.dstBinding = resources.pixel_textures[i].binding;
      write.descriptorCount = 1;
      write.descriptorType = TextureDescriptorType(resources.pixel_textures[i]);
      write.pImageInfo = &image_infos[i];
      writes.push_back(write);
    }
    for (size_t i = 0; i < resources.pixel_samplers.size(); ++i) {
      VkSampler sampler;
      if (!CreateSampler(resources.pixel_samplers[i], sampler)) return false;
      size_t info_index = resources.pixel_textures.size() + i;
      // A sampler descriptor uses the sampler field alone, so the view and layout are left empty.
      image_infos[info_index] = {sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      VkWriteDescriptorSet write{};
      write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      write.dstSet = texture_set;
      write.dstBinding = resources.pixel_samplers[i].binding;
      write.descriptorCount = 1;
      write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
      write.pImageInfo = &image_infos[info_index];
      writes.push_back(write);
    }
    vkUpdateDescriptorSets(d.device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    return true;
  }

  // Used for the layout binding and for the descriptor write, which must name the same type.
  static VkDescriptorType TextureDescriptorType(const Resources::Texture& texture) {
    return texture.combined ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  }

  // One flag picks the filter for magnifying and shrinking alike. Coordinates outside the texture
  // take the edge texel on all axes, and the nearest mip mode costs nothing, as the textures made
  // here have one level.
  bool CreateSampler(const Resources::Sampler& description, VkSampler& sampler) {
    const VkFilter filter = description.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    VkSamplerCreateInfo sampler_info{};
    sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler_info.magFilter = filter;
    sampler_info.minFilter = filter;
    sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler_info.addressModeU = sampler_info.addressModeV = sampler_info.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (!Check(vkCreateSampler(d.device, &sampler_info, nullptr, &sampler), "vkCreateSampler")) return false;
    const VkSampler created = sampler;
    cleanups.push_back([this, created] { vkDestroySampler(d.device, created, nullptr); });
    return true;
  }

  // Makes the image, its memory and its view, but leaves the texels waiting in a staging buffer
  // with an entry in uploads. They reach the image only when RecordTextureUploads is recorded and
  // the commands run.
  bool CreateTexture(const Resources::Texture& texture, VkImageView& view) {
    using View = Resources::Texture::View;
    const size_t texel_count = size_t(texture.width) * texture.height * texture.layers;
    // Four floats per texel: a cube of 2 by 2 faces with 6 layers has 24 texels and needs 96
    // floats. The staging copy below reads exactly that many, so another count is refused.
    if (texture.texels.size() != texel_count * 4) {
      error = "a texture's texels do not match its size";
      return false;
    }
    if (texture.view == View::k2D && texture.layers != 1) {
      error = "a plain 2D texture has one layer";
      return false;
    }
    const bool is_3d = texture.view == View::k3D;
    VkImageCreateInfo image_info{};
    image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    // Vulkan allows a cube view only of an image created with this flag, which in turn requires
    // square faces and at least 6 layers.
    image_info.flags = texture.view == View::kCube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    image_info.imageType = is_3d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    image_info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    // The layers field means depth slices for a 3D texture and array layers otherwise. A value of
    // 8 gives depth 8 and one array layer in 3D, or depth 1 and 8 array layers.
    image_info.extent = {texture.width, texture.height, is_3d ? texture.layers : 1};
    image_info.mipLevels = 1;
    image_info.arrayLayers = is_3d ? 1 : texture.layers;
    image_info.samples = VK_SAMPLE_COUNT_1_BIT;
    image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    image_info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkImage image;
    if (!Check(vkCreateImage(d.device, &image_info, nullptr, &image), "vkCreateImage")) return false;
    cleanups.push_back([this, image] { vkDestroyImage(d.device, image, nullptr); });
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(d.device, image, &requirements);
    VkDeviceMemory memory;
    if (!AllocateMemory(requirements, 0, memory) ||
        !Check(vkBindImageMemory(d.device, image, memory, 0), "vkBindImageMemory")) {
      return false;
    }
    Buffer staging;
    if (!CreateBuffer(texel_count * 4 * sizeof(float), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, texture.texels.data(),
                      texel_count * 4 * sizeof(float), staging)) {
      return false;
    }
    // Extent and layer count are taken from image_info, where the 3D case is already settled, so
    // the upload needs to know nothing of the view type.
    uploads.push_back({image, staging.buffer, image_info.extent, image_info.arrayLayers});
    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = image;
    // The view type must fit the image made above. A plain 2D view shows one layer, which the
    // earlier check ensures; the 2D array is what remains and takes several.
    view_info.viewType = texture.view == View::kCube ? VK_IMAGE_VIEW_TYPE_CUBE
                         : is_3d                     ? VK_IMAGE_VIEW_TYPE_3D
                         : texture.view == View::k2D ? VK_IMAGE_VIEW_TYPE_2D
                                                     : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    view_info.format = image_info.format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, image_info.arrayLayers};
    if (!Check(vkCreateImageView(d.device, &view_info, nullptr, &view), "vkCreateImageView")) return false;
    VkImageView created = view;
    cleanups.push_back([this, created] { vkDestroyImageView(d.device, created, nullptr); });
    return true;
  }

  // After BeginCommands: the textures' texels, ready for sampling.
  void RecordTextureUploads() {
    // Has to be recorded before the render pass begins, because Vulkan forbids copies inside one.
    // Without textures the list is empty and nothing is recorded.
    for (const Upload& upload : uploads) {
      VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, upload.layers};
      VkImageMemoryBarrier to_transfer{};
      to_transfer.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
      to_transfer.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      // Starting from the undefined layout drops the former contents, which costs nothing here
      // because the copy fills the whole image. Nothing has used the image yet either, so there is
      // no earlier access to wait for.
      to_transfer.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      to_transfer.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      to_transfer.srcQueueFamilyIndex = to_transfer.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      to_transfer.image = upload.image;
      to_transfer.subresourceRange = range;
      vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                           0, nullptr, 1, &to_transfer);
      // Zero offset, row length and image height mean texels packed tightly from the start of the
      // staging buffer, just as CreateTexture stored them.
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, upload.layers};
      copy.imageExtent = upload.extent;
      vkCmdCopyBufferToImage(commands, upload.staging, upload.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
      // The second barrier makes the copy's writes visible to shader reads and moves the image to
      // its sampling layout. It takes over image, range and queue families from the first, so the
      // access masks and layouts must be set anew.
      VkImageMemoryBarrier to_shader = to_transfer;
      to_shader.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      to_shader.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
      to_shader.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      to_shader.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, 0, 0, nullptr,
                           0, nullptr, 1, &to_shader);
    }
  }

  // Takes a new command buffer from the shared pool and returns it on cleanup. The one-time flag
  // fits because SubmitAndWait submits it once. After true, commands is recording and ready for
  // the caller.
  bool BeginCommands() {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = d.command_pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    if (!Check(vkAllocateCommandBuffers(d.device, &info, &commands), "vkAllocateCommandBuffers")) return false;
    VkCommandBuffer allocated = commands;
    cleanups.push_back([this, allocated] { vkFreeCommandBuffers(d.device, d.command_pool, 1, &allocated); });
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return Check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
  }

  // Ends the recording, submits it and blocks until the device is done or the time is up. Only
  // after true may the mapped buffers be read for results; after false, error says which step
  // failed.
  bool SubmitAndWait() {
    if (!Check(vkEndCommandBuffer(commands), "vkEndCommandBuffer")) return false;
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkFence fence;
    if (!Check(vkCreateFence(d.device, &fence_info, nullptr, &fence), "vkCreateFence")) return false;
    cleanups.push_back([this, fence] { vkDestroyFence(d.device, fence, nullptr); });
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    if (!Check(vkQueueSubmit(d.queue, 1, &submit, fence), "vkQueueSubmit")) return false;
    VkResult result = vkWaitForFences(d.device, 1, &fence, VK_TRUE, d.fence_timeout_ns);
    // A timeout is told apart from real errors because the work may still be running. stuck must
    // be set before the return, as the destructor reads it to decide whether to destroy the
    // objects. The default bound of 30 seconds is reported as 30000 ms.
    if (result == VK_TIMEOUT) {
      d.stuck = true;
      error = "the submission did not finish within " + std::to_string(d.fence_timeout_ns / 1'000'000) + " ms";
      return false;
    }
    return Check(result, "vkWaitForFences");
  }

  // Held by reference, so the Device must outlive the Submission.
  Device& d;
  // Destruction calls in order of creation. Add one right after each successful create, before the
  // next step that can fail, so that an early return still releases what exists.
  std::vector<std::function<void()>> cleanups;
  // Set by the step that failed. Callers copy it out before the Submission is destroyed.
  std::string error;
  Buffer shared_memory;
  Buffer edram;
  // Set 0 has the storage buffers and set 1 the constant blocks; callers bind the two together
  // starting at index 0.
  VkDescriptorSet sets[2]{};
  // With pixel textures: their set and the pipeline layout that has it.
  VkDescriptorSet texture_set = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  // A pending copy from a staging buffer into an image. It owns neither handle; both are released
  // through cleanups.
  struct Upload {
    VkImage image;
    VkBuffer staging;
    VkExtent3D extent;
    uint32_t layers;
  };
  std::vector<Upload> uploads;
  VkCommandBuffer commands = VK_NULL_HANDLE;
};

namespace {

// Held for the whole of Get, so threads that call it at the same time wait for one setup and see
// the same outcome.
std::mutex harness_mutex;
// Kept for the whole process, never torn down at exit: destroying the instance unloads the driver,
// whose own allocations then show up as leaks of an unknown module.
VulkanHarness* harness = nullptr;
std::string harness_unavailable_reason;
// Taken from VulkanDevice::Create when it returns no device. The failures further on in Get leave
// it false, so they do not count as a missing device.
bool harness_no_device = false;
// Set on the first call whatever comes of it. A failed setup is thus remembered, and later calls
// return null at once with the same reason instead of trying again for each test.
bool harness_tried = false;

}  // namespace

VulkanHarness::VulkanHarness(std::unique_ptr<Device> device) : device_(std::move(device)) {}

// Defaulted here because Device is complete only in this source; a unique_ptr cannot destroy a
// type that is merely declared.
VulkanHarness::~VulkanHarness() = default;

// Applies to the submissions that follow; a device already stuck stays so. The count must not be
// negative, since it is cast to an unsigned number.
void VulkanHarness::set_submission_timeout(std::chrono::nanoseconds timeout) {
  device_->fence_timeout_ns = uint64_t(timeout.count());
}

// The first check in Draw, DrawScene and Dispatch, made before any object is created. Nothing sets
// stuck back to false, so after one timeout each later call ends here.
bool VulkanHarness::RefuseWhileStuck(std::string& error) const {
  if (!device_->stuck) return false;
  error = "the device still runs an earlier submission that did not finish in time";
  return true;
}

// Filled in by Get, so it has a meaning only after Get has returned null.
const std::string& VulkanHarness::unavailable_reason() { return harness_unavailable_reason; }

// Calls Get for its side effect, because the flag is settled only once the setup has been tried.
bool VulkanHarness::has_no_device() {
  Get();
  return harness_no_device;
}

// The first call does the setup and the later ones return its result. An early return drops the
// local Device, whose destructor releases whatever was created up to then.
VulkanHarness* VulkanHarness::Get() {
  std::lock_guard lock(harness_mutex);
  if (harness_tried) return harness;
  harness_tried = true;

  auto device = std::make_unique<Device>();
  bool no_device = false;
  // The reason goes straight into the static that unavailable_reason returns, while no_device
  // passes through a local and is kept only when no device came back.
  device->vulkan = metal::VulkanDevice::Create(metal::VulkanDeviceChoice{.name = {}, .prefer_cpu = true},
                                               &harness_unavailable_reason, &no_device);
  if (!device->vulkan) {
    harness_no_device = no_device;
    return nullptr;
  }
  // The VulkanDevice stays at its place on the heap when its owner is moved into the harness, so
  // this reference is still good for the reads at the end.
  const metal::VulkanDevice& vulkan = *device->vulkan;
  device->device = vulkan.device;
  device->queue_family = vulkan.queue_family;
  device->queue = vulkan.queue;
  device->memory_properties = vulkan.memory_properties;
  const VkPhysicalDeviceFeatures& core = vulkan.features;
  const VkPhysicalDeviceFloatControlsProperties& float_controls = vulkan.float_controls;

  VkCommandPoolCreateInfo pool_info{};

  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pool_info.queueFamilyIndex = device->queue_family;
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  if (vkCreateCommandPool(device->device, &pool_info, nullptr, &device->command_pool) != VK_SUCCESS) {
    harness_unavailable_reason = "vkCreateCommandPool failed";
    return nullptr;
  }

  // Starts from the constructor's false argument and then follows what the opened device reports,
  // unlike the fixed set in ProductionFeatures. The SPIR-V version and view_format_swizzle are set
  // without asking the device.
  SpirvShaderTranslator::Features features(false);
  features.spirv_version = SpirvShaderTranslator::Features::kSpirvVersion1_5;
  features.max_storage_buffer_range = vulkan.properties.limits.maxStorageBufferRange;
  features.full_32bit_vertex_indices = core.fullDrawIndexUint32;
  features.vertex_stage_storage_writes = core.vertexPipelineStoresAndAtomics;
  features.fragment_stage_storage_writes = core.fragmentStoresAndAtomics;
  features.view_format_swizzle = true;
  features.float32_signed_zero_inf_nan_preserve = float_controls.shaderSignedZeroInfNanPreserveFloat32;
  features.float32_denorm_flush_to_zero = float_controls.shaderDenormFlushToZeroFloat32;
  features.float32_rounding_rte = float_controls.shaderRoundingModeRTEFloat32;
  features.shader_sample_mask = core.sampleRateShading;
  features.demote_to_helper = vulkan.demote_to_helper;
  // Must come before the set layouts, whose guest memory binding is an array of this length.
  device->shared_memory_buffer_count =
      SpirvShaderTranslator::GetSharedMemoryStorageBufferCount(features.max_storage_buffer_range);

  // The translator's layout: guest memory in set 0, the constant blocks in set 1, textures of
  // each stage in sets 2 and 3 (none bound here).
  const VkShaderStageFlags stages = VK_SHADER_STAGE_ALL;
  const VkDescriptorSetLayoutBinding memory_bindings[] = {
      {SpirvShaderTranslator::kSharedMemoryBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
       device->shared_memory_buffer_count, stages, nullptr},
      {SpirvShaderTranslator::kEdramBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, stages, nullptr}};
  // Binding i is block i, the order in which BindResources lists the blocks.
  VkDescriptorSetLayoutBinding constant_bindings[SpirvShaderTranslator::kConstantBufferCount];
  for (uint32_t i = 0; i < SpirvShaderTranslator::kConstantBufferCount; ++i) {
    constant_bindings[i] = {i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr};
  }
  // One entry for each set from 0 to 3. The last two are empty yet still get a layout object,
  // because the pipeline layout takes one for each index below its count.
  const std::pair<const VkDescriptorSetLayoutBinding*, uint32_t> set_bindings[] = {
      {memory_bindings, 2}, {constant_bindings, SpirvShaderTranslator::kConstantBufferCount}, {nullptr, 0},
      {nullptr, 0}};
  for (uint32_t set = 0; set < SpirvShaderTranslator::kDescriptorSetCount; ++set) {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = set_bindings[set].second;
    info.pBindings = set_bindings[set].first;
    if (vkCreateDescriptorSetLayout(device->device, &info, nullptr, &device->set_layouts[set]) != VK_SUCCESS) {
      harness_unavailable_reason = "vkCreateDescriptorSetLayout failed";
      return nullptr;
    }
  }
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = SpirvShaderTranslator::kDescriptorSetCount;
  layout_info.pSetLayouts = device->set_layouts;
  if (vkCreatePipelineLayout(device->device, &layout_info, nullptr, &device->pipeline_layout) != VK_SUCCESS) {
    harness_unavailable_reason = "vkCreatePipelineLayout failed";
    return nullptr;
  }

  // Assigned after the last step that can fail, so callers get either null or a harness with all
  // its Vulkan objects.
  harness = new VulkanHarness(std::move(device));
  harness->features_ = features;
  harness->device_name_ = vulkan.properties.deviceName;
  harness->api_version_ = vulkan.api_version;
  // A bit mask in which n samples have the bit of value n. Draw and DrawScene test the requested
  // count against it.
  harness->color_sample_counts_ = vulkan.properties.limits.framebufferColorSampleCounts;
  return harness;
}

bool VulkanHarness::Draw(const std::vector<uint8_t>& vertex_shader, const std::vector<uint8_t>& pixel_shader,
                         uint32_t vertex_count, const Resources& resources, uint32_t width, uint32_t height,
                         std::vector<float>& pixels, std::string& error) {
  // Forwards with default options; the checks and the work are in the overload below.
  return Draw(vertex_shader, pixel_shader, vertex_count, resources, width, height, DrawOptions{}, pixels, error);
}

bool VulkanHarness::Draw(const std::vector<uint8_t>& vertex_shader, const std::vector<uint8_t>& pixel_shader,
                         uint32_t vertex_count, const Resources& resources, uint32_t width, uint32_t height,
                         const DrawOptions& options, std::vector<float>& pixels, std::string& error) {
  if (RefuseWhileStuck(error)) return false;
  // The count casts straight to the flag because Vulkan gives the bits for 1, 2 and 4 samples
  // those same values. A count of 3 would set two bits at once, so the exact comparisons come
  // before the test against the device's mask.
  const auto samples = VkSampleCountFlagBits(options.samples);
  if ((samples != VK_SAMPLE_COUNT_1_BIT && samples != VK_SAMPLE_COUNT_2_BIT && samples != VK_SAMPLE_COUNT_4_BIT) ||
      !(color_sample_counts_ & samples)) {
    error = "the device draws no target with " + std::to_string(options.samples) + " samples";
    return false;
  }
  const bool multisampled = samples != VK_SAMPLE_COUNT_1_BIT;
  const bool with_depth = options.depth != nullptr;
  // Attachment 1 serves either as the multisampled colour or as the depth target, so the two
  // cannot be combined. The render pass and framebuffer below rely on this check.
  if (multisampled && with_depth) {
    error = "a depth target is read back only from draws with one sample";
    return false;
  }
  Submission s(*device_);
  // Copies the message out while s is still alive; leaving the method then runs its cleanups.
  auto fail = [&] {
    error = s.error;
    return false;
  };
  VkShaderModule vertex_module, pixel_module;
  // Each step sets s.error when it fails and the chain stops there, so the first failure is the
  // one reported.
  if (!s.CreateShaderModule(vertex_shader, vertex_module) || !s.CreateShaderModule(pixel_shader, pixel_module) ||
      !s.BindResources(resources, options.edram) || !s.BindTextures(resources)) {
    return fail();
  }
  // The pipeline and the descriptor binds must use compatible layouts, so the choice is made once
  // here.
  const VkPipelineLayout pipeline_layout = s.pipeline_layout ? s.pipeline_layout : device_->pipeline_layout;
  VkDevice device = device_->device;
  constexpr VkFormat kFormat = VK_FORMAT_R32G32B32A32_SFLOAT;
  constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
  // Widened to 64 bits before multiplying. A target of 64 by 64 takes 65536 bytes at four floats a
  // pixel, and its depth takes 16384.
  const VkDeviceSize pixel_bytes = VkDeviceSize(width) * height * 4 * sizeof(float);
  const VkDeviceSize depth_bytes = VkDeviceSize(width) * height * sizeof(float);

  // The target, and with several samples the multisampled image that resolves into it.
  auto create_image = [&](VkSampleCountFlagBits image_samples, VkImageUsageFlags usage, VkImage& image,
                          VkImageView& view, VkFormat format, VkImageAspectFlags aspect) {
    return s.CreateImage2D(width, height, image_samples, format, usage, aspect, image, view);
  };
  VkImage image, multisampled_image = VK_NULL_HANDLE, depth_image = VK_NULL_HANDLE;
  VkImageView view, multisampled_view = VK_NULL_HANDLE, depth_view = VK_NULL_HANDLE;
  // The single-sample image is made in each case, as it is the one copied to the host. The
  // multisampled one needs no transfer use: it is resolved into the first and then dropped.
  if (!create_image(VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                    image, view, kFormat, VK_IMAGE_ASPECT_COLOR_BIT) ||
      (multisampled && !create_image(samples, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, multisampled_image,
                                     multisampled_view, kFormat, VK_IMAGE_ASPECT_COLOR_BIT)) ||
      (with_depth && !create_image(VK_SAMPLE_COUNT_1_BIT,
                                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   depth_image, depth_view, kDepthFormat, VK_IMAGE_ASPECT_DEPTH_BIT))) {
    return fail();
  }

  // Both entries start out as a single-sample colour target that is cleared, stored and left ready
  // to be copied from; the lines below change what differs. Vulkan is told of the second only when
  // there are several samples or a depth target.
  VkAttachmentDescription attachments[2]{};
  for (VkAttachmentDescription& attachment : attachments) {
    attachment.format = kFormat;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  }
  // Attachment 0 is drawn into; with several samples attachment 1 is it and 0 the resolve target.
  attachments[1].samples = samples;
  // The samples are resolved into attachment 0 at the end of the subpass, so the multisampled
  // contents need not be kept.
  attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // The resolve overwrites the whole target, which makes clearing it pointless; attachment 1 is
  // cleared instead.
  attachments[0].loadOp = multisampled ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_CLEAR;
  VkAttachmentReference color_reference{multisampled ? 1u : 0u, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference resolve_reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  // Without several samples, attachment 1 is the depth target when there is one.
  if (with_depth) {
    attachments[1].format = kDepthFormat;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  }
  VkAttachmentReference depth_reference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color_reference;
  if (multisampled) subpass.pResolveAttachments = &resolve_reference;
  if (with_depth) subpass.pDepthStencilAttachment = &depth_reference;
  // Puts the attachment writes, and the change to the transfer layout at the end of the pass,
  // ahead of the copy that follows. Without it the copy could read the images too early. The late
  // fragment tests stage is there for the depth writes.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = 0;
  dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
  dependency.srcStageMask =
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  dependency.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  VkRenderPassCreateInfo pass_info{};
  pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  pass_info.attachmentCount = multisampled || with_depth ? 2 : 1;
  pass_info.pAttachments = attachments;
  pass_info.subpassCount = 1;
  pass_info.pSubpasses = &subpass;
  pass_info.dependencyCount = 1;
  pass_info.pDependencies = &dependency;
  VkRenderPass render_pass;
  if (!s.Check(vkCreateRenderPass(device, &pass_info, nullptr, &render_pass), "vkCreateRenderPass")) return fail();
  s.cleanups.push_back([device, render_pass] { vkDestroyRenderPass(device, render_pass, nullptr); });
  // In the order of the attachments. At most one of depth_view and multisampled_view is set, and
  // with neither the count below stops before the null entry.
  const VkImageView views[2] = {view, with_depth ? depth_view : multisampled_view};
  VkFramebufferCreateInfo framebuffer_info{};
  framebuffer_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  framebuffer_info.renderPass = render_pass;
  framebuffer_info.attachmentCount = multisampled || with_depth ? 2 : 1;
  framebuffer_info.pAttachments = views;
  framebuffer_info.width = width;
  framebuffer_info.height = height;
  framebuffer_info.layers = 1;
  VkFramebuffer framebuffer;
  if (!s.Check(vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffer), "vkCreateFramebuffer")) {
    return fail();
  }
  s.cleanups.push_back([device, framebuffer] { vkDestroyFramebuffer(device, framebuffer, nullptr); });

  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT,
               vertex_module, "main", nullptr};
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT,
               pixel_module, "main", nullptr};
  // No vertex buffers or attributes are described, so the vertex shader has the vertex index and
  // the bound descriptors to fetch from.
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  VkPipelineInputAssemblyStateCreateInfo input_assembly{};
  input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  input_assembly.topology = options.topology == DrawOptions::Topology::kTriangleStrip
                                ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                                : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // With a positive height, clip-space y = -1 falls on row 0, the first row in pixels. DrawScene
  // flips this, so the same shader comes out upside down between the two.
  VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
  VkRect2D scissor{{0, 0}, {width, height}};
  VkPipelineViewportStateCreateInfo viewport_state{};
  viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport_state.viewportCount = 1;
  viewport_state.pViewports = &viewport;
  viewport_state.scissorCount = 1;
  viewport_state.pScissors = &scissor;
  VkPipelineRasterizationStateCreateInfo rasterization{};
  rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  // Triangles show whichever way they wind.
  rasterization.cullMode = VK_CULL_MODE_NONE;
  rasterization.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = samples;
  // Everything but the write mask stays zero, so blending is off and the shader's floats are
  // stored as they are, also outside 0 to 1.
  VkPipelineColorBlendAttachmentState blend_attachment{};
  blend_attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = 1;
  blend.pAttachments = &blend_attachment;
  VkPipelineDepthStencilStateCreateInfo depth_stencil{};
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Vulkan writes no depth while the depth test is off, so it is on with a compare that passes
  // regardless. Each covered pixel then ends with the depth of the last fragment drawn there.
  depth_stencil.depthTestEnable = VK_TRUE;
  depth_stencil.depthWriteEnable = VK_TRUE;
  depth_stencil.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  VkGraphicsPipelineCreateInfo pipeline_info{};
  pipeline_info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  if (with_depth) pipeline_info.pDepthStencilState = &depth_stencil;
  pipeline_info.stageCount = 2;
  pipeline_info.pStages = stages;
  pipeline_info.pVertexInputState = &vertex_input;
  pipeline_info.pInputAssemblyState = &input_assembly;
  pipeline_info.pViewportState = &viewport_state;
  pipeline_info.pRasterizationState = &rasterization;
  pipeline_info.pMultisampleState = &multisample;
  pipeline_info.pColorBlendState = &blend;
  pipeline_info.layout = pipeline_layout;
  pipeline_info.renderPass = render_pass;
  VkPipeline pipeline;
  if (!s.Check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline),
               "vkCreateGraphicsPipelines")) {
    return fail();
  }
  s.cleanups.push_back([device, pipeline] { vkDestroyPipeline(device, pipeline, nullptr); });

  Submission::Buffer readback, depth_readback;
  if (!s.CreateBuffer(pixel_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, 0, readback) ||
      (with_depth && !s.CreateBuffer(depth_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, 0, depth_readback)) ||
      !s.BeginCommands()) {
    return fail();
  }
  s.RecordTextureUploads();
  // Zeroed clears: pixels that no triangle covers read back as four zeros, and their depth as 0.
  VkClearValue clears[2]{};
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = render_pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = scissor;
  begin.clearValueCount = multisampled || with_depth ? 2 : 1;
  begin.pClearValues = clears;
  vkCmdBeginRenderPass(s.commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdBindPipeline(s.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vkCmdBindDescriptorSets(s.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 2, s.sets, 0, nullptr);
  // The set exists only when BindTextures had something to bind. It goes to the index at which
  // that method put its layout.
  if (s.texture_set) {
    vkCmdBindDescriptorSets(s.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout,
                            SpirvShaderTranslator::kDescriptorSetTexturesPixel, 1, &s.texture_set, 0, nullptr);
  }
  vkCmdDraw(s.commands, vertex_count, 1, 0, 0);
  vkCmdEndRenderPass(s.commands);
  // Offset and row length of zero pack the rows tightly. Pixel (x, y) starts at float (y * width +
  // x) * 4, so at width 64 pixel (3, 1) starts at float 268.
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(s.commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &copy);
  if (with_depth) {
    // The first copy is already recorded, so the struct can be reused with the aspect changed.
    // This format gives one float per pixel.
    copy.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    vkCmdCopyImageToBuffer(s.commands, depth_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, depth_readback.buffer, 1,
                           &copy);
  }
  // Makes the device's writes visible to the host once the fence has signalled. The transfer part
  // covers the read-back buffers, the fragment shader part the embedded memory, which is read from
  // its own mapping.
  VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr,
                          VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT};
  vkCmdPipelineBarrier(s.commands, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 0, nullptr);
  if (!s.SubmitAndWait()) return fail();
  // The embedded memory is read back in place: the buffer was made from this vector, so the sizes
  // agree. The outputs are written only from here on, so a failed draw leaves the caller's data as
  // it was.
  if (options.edram) {
    std::memcpy(options.edram->data(), s.edram.mapping, options.edram->size() * sizeof(uint32_t));
  }
  pixels.resize(size_t(pixel_bytes / sizeof(float)));
  std::memcpy(pixels.data(), readback.mapping, size_t(pixel_bytes));
  if (with_depth) {
    options.depth->resize(size_t(depth_bytes / sizeof(float)));
    std::memcpy(options.depth->data(), depth_readback.mapping, size_t(depth_bytes));
  }
  return true;
}

// Draws a list into one 8-bit target in a single render pass. The draws share shaders, guest
// memory and viewport, while each brings its own blend state, depth and stencil state, pixel
// constants and vertex range.
bool VulkanHarness::DrawScene(const Scene& scene, std::vector<uint8_t>& pixels, std::string& error) {
  if (RefuseWhileStuck(error)) return false;
  // At the upper bound the read-back takes 4096 * 4096 * 4 = 67108864 bytes. Zero is refused
  // because Vulkan allows no empty image.
  if (scene.width == 0 || scene.height == 0 || scene.width > 4096 || scene.height > 4096) {
    error = "a scene's target is 1 to 4096 pixels on a side";
    return false;
  }
  const bool multisampled = scene.samples != VK_SAMPLE_COUNT_1_BIT;
  if (multisampled && !(color_sample_counts_ & scene.samples)) {
    error = "the device does not draw with " + std::to_string(int(scene.samples)) + " samples";
    return false;
  }
  Submission s(*device_);
  auto fail = [&] {
    error = s.error;
    return false;
  };
  VkShaderModule vertex_module, pixel_module;
  if (!s.CreateShaderModule(scene.vertex_shader, vertex_module) ||
      !s.CreateShaderModule(scene.pixel_shader, pixel_module)) {
    return fail();
  }
  // Each draw its own constants, so its own pair of sets over the same vertices.
  std::vector<std::array<VkDescriptorSet, 2>> draw_sets;
  for (const SceneDraw& draw : scene.draws) {
    // Starts afresh for each draw, so the other constants keep their defaults. The guest memory is
    // uploaded once per draw. s.sets is overwritten by the next round, hence the copy into
    // draw_sets.
    Resources resources;
    resources.shared_memory = scene.shared_memory;
    resources.float_constants_pixel = draw.float_constants_pixel;
    if (!s.BindResources(resources)) return fail();
    draw_sets.push_back({s.sets[0], s.sets[1]});
  }
  VkDevice device = device_->device;
  constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_UNORM;
  constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT_S8_UINT;
  const uint32_t width = scene.width, height = scene.height;
  auto create_image = [&](VkSampleCountFlagBits samples, VkFormat format, VkImageUsageFlags usage,
                          VkImageAspectFlags aspect, VkImage& image, VkImageView& view) {
    return s.CreateImage2D(width, height, samples, format, usage, aspect, image, view);
  };
  // Attachment 0 is drawn into and 1 is depth and stencil; with several samples 2 is the
  // single-sample target that 0 resolves into. The read-back is of the single-sample one.
  VkImage color_image, depth_image, resolve_image = VK_NULL_HANDLE;
  VkImageView views[3]{};
  // Only the image copied to the host needs the transfer use: the drawn one with a single sample,
  // the resolve target otherwise.
  const VkImageUsageFlags color_usage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (multisampled ? 0 : VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  if (!create_image(scene.samples, kFormat, color_usage, VK_IMAGE_ASPECT_COLOR_BIT, color_image, views[0]) ||
      !create_image(scene.samples, kDepthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, depth_image, views[1]) ||
      (multisampled && !create_image(VK_SAMPLE_COUNT_1_BIT, kFormat,
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                     VK_IMAGE_ASPECT_COLOR_BIT, resolve_image, views[2]))) {
    return fail();
  }
  const VkImage read_image = multisampled ? resolve_image : color_image;
  VkAttachmentDescription attachments[3]{};
  attachments[0] = {0, kFormat, scene.samples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                    multisampled ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE,
                    VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
                    multisampled ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
  // Depth and stencil are cleared on entry and dropped at the end, since they matter only between
  // the draws and are not read back.
  attachments[1] = {0, kDepthFormat, scene.samples, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                    VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  // Filled in either way, but counted in only with several samples. It needs no clear because the
  // resolve overwrites it.
  attachments[2] = {0, kFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE,
                    VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
  const VkAttachmentReference color_reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth_reference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference resolve_reference{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color_reference;
  subpass.pDepthStencilAttachment = &depth_reference;
  if (multisampled) subpass.pResolveAttachments = &resolve_reference;
  VkSubpassDependency dependency{};
  dependency.srcSubpass = 0;
  dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
  // Only colour is copied afterwards, so the depth stage that Draw waits for is left out.
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  dependency.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  VkRenderPassCreateInfo pass_info{};
  pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  pass_info.attachmentCount = multisampled ? 3 : 2;
  pass_info.pAttachments = attachments;
  pass_info.subpassCount = 1;
  pass_info.pSubpasses = &subpass;
  pass_info.dependencyCount = 1;
  pass_info.pDependencies = &dependency;
  VkRenderPass render_pass;
  if (!s.Check(vkCreateRenderPass(device, &pass_info, nullptr, &render_pass), "vkCreateRenderPass")) return fail();
  s.cleanups.push_back([device, render_pass] { vkDestroyRenderPass(device, render_pass, nullptr); });
  VkFramebufferCreateInfo framebuffer_info{};
  framebuffer_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  framebuffer_info.renderPass = render_pass;
  // Taken from the pass so that the two agree: 3 with a resolve target, 2 without.
  framebuffer_info.attachmentCount = pass_info.attachmentCount;
  framebuffer_info.pAttachments = views;
  framebuffer_info.width = width;
  framebuffer_info.height = height;
  framebuffer_info.layers = 1;
  VkFramebuffer framebuffer;
  if (!s.Check(vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffer), "vkCreateFramebuffer")) {
    return fail();
  }
  s.cleanups.push_back([device, framebuffer] { vkDestroyFramebuffer(device, framebuffer, nullptr); });

  const VkPipelineShaderStageCreateInfo stages[2] = {
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vertex_module,
       "main", nullptr},
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, pixel_module,
       "main", nullptr}};
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  VkPipelineInputAssemblyStateCreateInfo input_assembly{};
  input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // A negative height turns Vulkan's downward clip-space y into the console's upward one.
  const VkViewport viewport{0.0f, float(height), float(width), -float(height), 0.0f, 1.0f};
  const VkRect2D scissor{{0, 0}, {width, height}};
  VkPipelineViewportStateCreateInfo viewport_state{};
  viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport_state.viewportCount = 1;
  viewport_state.pViewports = &viewport;
  viewport_state.scissorCount = 1;
  viewport_state.pScissors = &scissor;
  VkPipelineRasterizationStateCreateInfo rasterization{};
  rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  rasterization.cullMode = VK_CULL_MODE_NONE;
  rasterization.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = scene.samples;
  // Blend, depth and stencil state are fixed in a pipeline, so each draw gets one. Entry i belongs
  // to draw i, as in draw_sets, and the recording loop depends on that.
  std::vector<VkPipeline> pipelines;
  for (const SceneDraw& draw : scene.draws) {
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &draw.blend;
    // Copied so that sType can be filled in here; a scene need not set it. The blend state is
    // pointed to directly, as the scene outlives the call.
    VkPipelineDepthStencilStateCreateInfo depth_stencil = draw.depth_stencil;
    depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    VkGraphicsPipelineCreateInfo pipeline_info{};
    pipeline_info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    pipeline_info.stageCount = 2;
    pipeline_info.pStages = stages;
    pipeline_info.pVertexInputState = &vertex_input;
    pipeline_info.pInputAssemblyState = &input_assembly;
    pipeline_info.pViewportState = &viewport_state;
    pipeline_info.pRasterizationState = &rasterization;
    pipeline_info.pMultisampleState = &multisample;
    pipeline_info.pDepthStencilState = &depth_stencil;
    pipeline_info.pColorBlendState = &blend;
    pipeline_info.layout = device_->pipeline_layout;
    pipeline_info.renderPass = render_pass;
    VkPipeline pipeline;
    if (!s.Check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline),
                 "vkCreateGraphicsPipelines")) {
      return fail();
    }
    s.cleanups.push_back([device, pipeline] { vkDestroyPipeline(device, pipeline, nullptr); });
    pipelines.push_back(pipeline);
  }

  // Four bytes per pixel in R, G, B, A order: at width 100, pixel (2, 1) starts at byte 408.
  const VkDeviceSize pixel_bytes = VkDeviceSize(width) * height * 4;
  Submission::Buffer readback;
  if (!s.CreateBuffer(pixel_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, 0, readback) || !s.BeginCommands()) {
    return fail();
  }
  VkClearValue clears[3]{};
  std::memcpy(clears[0].color.float32, scene.clear_colour, sizeof(scene.clear_colour));
  // Depth starts at 0, the lower end of the viewport's range. A draw that compares with LESS
  // therefore passes nowhere on a fresh target, while GREATER passes for any depth above 0.
  clears[1].depthStencil = {0.0f, 0};
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = render_pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = scissor;
  begin.clearValueCount = pass_info.attachmentCount;
  begin.pClearValues = clears;
  vkCmdBeginRenderPass(s.commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // The draws run in list order within one subpass, so a later one blends over the earlier ones
  // and is tested against the depth and stencil they left.
  for (size_t i = 0; i < scene.draws.size(); ++i) {
    vkCmdBindPipeline(s.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[i]);
    vkCmdBindDescriptorSets(s.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, device_->pipeline_layout, 0, 2,
                            draw_sets[i].data(), 0, nullptr);
    // first_vertex is added to the vertex index the shader sees, which lets draws use different
    // parts of the shared memory. First vertex 6 with count 3 runs the shader for indices 6, 7 and
    // 8.
    vkCmdDraw(s.commands, scene.draws[i].vertex_count, 1, scene.draws[i].first_vertex, 0);
  }
  vkCmdEndRenderPass(s.commands);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(s.commands, read_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &copy);
  // The host reads nothing but the copied pixels, so unlike in Draw no shader writes are covered.
  const VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_TRANSFER_WRITE_BIT,
                                VK_ACCESS_HOST_READ_BIT};
  vkCmdPipelineBarrier(s.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                       nullptr, 0, nullptr);
  if (!s.SubmitAndWait()) return fail();
  pixels.resize(size_t(pixel_bytes));
  std::memcpy(pixels.data(), readback.mapping, size_t(pixel_bytes));
  return true;
}

// Runs a compute shader over guest memory and puts the result back into resources.shared_memory,
// so resources is both input and output. Only sets 0 and 1 are bound; textures and samplers in
// resources are not used. A failed dispatch leaves the memory as it was.
bool VulkanHarness::Dispatch(const std::vector<uint8_t>& compute_shader, uint32_t group_count, Resources& resources,
                             std::string& error) {
  if (RefuseWhileStuck(error)) return false;
  Submission s(*device_);
  auto fail = [&] {
    error = s.error;
    return false;
  };
  VkShaderModule module;
  if (!s.CreateShaderModule(compute_shader, module) || !s.BindResources(resources)) return fail();
  VkDevice device = device_->device;
  VkComputePipelineCreateInfo pipeline_info{};
  pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_COMPUTE_BIT,
                         module, "main", nullptr};
  // The shared layout serves compute too, because its bindings are declared for all shader stages.
  pipeline_info.layout = device_->pipeline_layout;
  VkPipeline pipeline;
  if (!s.Check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline),
               "vkCreateComputePipelines")) {
    return fail();
  }
  s.cleanups.push_back([device, pipeline] { vkDestroyPipeline(device, pipeline, nullptr); });
  if (!s.BeginCommands()) return fail();
  vkCmdBindPipeline(s.commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
  vkCmdBindDescriptorSets(s.commands, VK_PIPELINE_BIND_POINT_COMPUTE, device_->pipeline_layout, 0, 2, s.sets, 0,
                          nullptr);
  // Counts workgroups along x, not invocations: 4 groups of a shader with a local size of 8 make
  // 32 invocations.
  vkCmdDispatch(s.commands, group_count, 1, 1);
  // The shader writes straight into the mapped buffer, so no copy is recorded; this barrier is
  // what makes the writes visible to the host.
  VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_HOST_READ_BIT};
  vkCmdPipelineBarrier(s.commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                       nullptr, 0, nullptr);
  if (!s.SubmitAndWait()) return fail();
  // The size is still that of the upload, so this covers exactly what was put in. Whatever the
  // shader left in the embedded memory is not returned.
  std::memcpy(resources.shared_memory.data(), s.shared_memory.mapping,
              resources.shared_memory.size() * sizeof(uint32_t));
  return true;
}

}  // namespace orvix::test
