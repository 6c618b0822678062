/*
 * Renders lists of draws with plain Vulkan calls into an offscreen colour image, one frame at a
 * time, waiting for the device after each. The constructor builds everything once: target, command
 * buffer and fence, then textures, pipeline and optional buffers, and last the texture upload,
 * which needs the command buffer and fence. Frame records that same command buffer again, submits
 * it and can copy the image to mapped memory. One flag, ok_, carries failure: once it is false,
 * Frame returns false without recording anything.
 */
#include "support/direct_vulkan.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace orvix::bench {
namespace {

// Shared by the target, the textures and the pipeline's attachment format, which must agree. The
// buffer sizes below multiply by 4 because a texel of this format takes four bytes.
constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_UNORM;
// Ten seconds in nanoseconds; a wait that takes longer counts as a failure.
constexpr uint64_t kFenceTimeoutNs = 10'000'000'000ull;

// Anything but VK_SUCCESS counts as failure, including VK_TIMEOUT, which Vulkan does not class as
// an error. Returning a bool lets callers leave at the first failed step.
bool Check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return true;
  std::fprintf(stderr, "direct Vulkan: %s failed: %d\n", what, int(result));
  return false;
}

// Changes the layout and orders the memory accesses in one step. The range covers one mip level
// and one layer, which is all the images made here have.
void ImageBarrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                  VkAccessFlags dst_access, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = src_access;
  barrier.dstAccessMask = dst_access;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  // Ignored families mean no change of queue ownership; everything runs on one queue.
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace

DirectVulkanFrame::DirectVulkanFrame(const DirectFrameDescription& description) : description_(description) {
  std::string reason;
  bool no_device = false;
  vk_ = orvix::metal::VulkanDevice::Create({}, &reason, &no_device);
  // Leaves vk_ empty, which the destructor tests before it touches any handle.
  if (!vk_) {
    std::fprintf(stderr, "no Vulkan device: %s\n", reason.c_str());
    return;
  }
  // The order is needed: the pipeline layout uses the set layout that CreateTextures makes, and &&
  // stops at the first failure.
  ok_ = CreateTarget() && CreateTextures() && CreatePipeline();
  if (ok_ && !description_.indices.empty()) {
    void* mapped = nullptr;
    const VkDeviceSize size = description_.indices.size() * sizeof(uint16_t);
    ok_ = CreateBuffer(size, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, index_buffer_, index_memory_, &mapped);
    // The memory is host-coherent, so the copy needs no flush. It stays mapped until the memory is
    // freed.
    if (ok_) std::memcpy(mapped, description_.indices.data(), size);
  }
  if (ok_ && description_.read_back) {
    // The cast comes before the multiplication, so the size is worked out in 64 bits.
    ok_ = CreateBuffer(VkDeviceSize(description_.width) * description_.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                       read_back_buffer_, read_back_memory_, &read_back_mapped_);
  }
  // Comes last because it records into cb_ and waits on fence_, both made by CreateTarget.
  if (ok_) ok_ = UploadTextures();
}

// Also cleans up after a constructor that stopped halfway: Vulkan's destroy and free calls accept
// null handles, so objects that were never made need no test.
DirectVulkanFrame::~DirectVulkanFrame() {
  if (!vk_) return;
  VkDevice d = vk_->device;
  // After a frame that overran its bound the device may still use everything: leave it be.
  if (vkDeviceWaitIdle(d) != VK_SUCCESS) return;
  vkDestroyFence(d, fence_, nullptr);
  // Destroying the pool frees cb_ with it, just as destroying the descriptor pool below frees the
  // textures' sets.
  vkDestroyCommandPool(d, pool_, nullptr);
  vkDestroyPipeline(d, pipeline_, nullptr);
  vkDestroyPipelineLayout(d, layout_, nullptr);
  vkDestroyDescriptorPool(d, descriptor_pool_, nullptr);
  vkDestroyDescriptorSetLayout(d, set_layout_, nullptr);
  vkDestroySampler(d, sampler_, nullptr);
  for (const Texture& t : textures_) {
    // Dependents go first: the view before its image, and the image before the memory bound to it.
    vkDestroyImageView(d, t.view, nullptr);
    vkDestroyImage(d, t.image, nullptr);
    vkFreeMemory(d, t.memory, nullptr);
  }
  vkDestroyBuffer(d, index_buffer_, nullptr);
  // Freeing the memory also unmaps it, so no vkUnmapMemory is needed.
  vkFreeMemory(d, index_memory_, nullptr);
  vkDestroyBuffer(d, read_back_buffer_, nullptr);
  vkFreeMemory(d, read_back_memory_, nullptr);
  vkDestroyImageView(d, view_, nullptr);
  vkDestroyImage(d, image_, nullptr);
  vkFreeMemory(d, image_memory_, nullptr);
}

bool DirectVulkanFrame::CreateTarget() {
  VkDevice d = vk_->device;
  VkImageCreateInfo image_info{};
  image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = kFormat;
  image_info.extent = {description_.width, description_.height, 1};
  image_info.mipLevels = image_info.arrayLayers = 1;
  image_info.samples = VK_SAMPLE_COUNT_1_BIT;
  // The image is drawn into and may then be copied out for the read-back, so it needs both usages.
  image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (!Check(vkCreateImage(d, &image_info, nullptr, &image_), "vkCreateImage")) return false;
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(d, image_, &requirements);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = vk_->FindMemoryType(requirements.memoryTypeBits, 0).value_or(0);
  if (!Check(vkAllocateMemory(d, &allocate, nullptr, &image_memory_), "vkAllocateMemory")) return false;
  // The memory must be bound before a view of the image can be created.
  vkBindImageMemory(d, image_, image_memory_, 0);
  VkImageViewCreateInfo view_info{};
  view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view_info.image = image_;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = kFormat;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (!Check(vkCreateImageView(d, &view_info, nullptr, &view_), "vkCreateImageView")) return false;

  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets vkBeginCommandBuffer reset the buffer implicitly; without this flag cb_ could not be
  // recorded again for the next frame.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = vk_->queue_family;
  if (!Check(vkCreateCommandPool(d, &pool_info, nullptr, &pool_), "vkCreateCommandPool")) return false;
  VkCommandBufferAllocateInfo cb_info{};
  cb_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  cb_info.commandPool = pool_;
  cb_info.commandBufferCount = 1;
  if (!Check(vkAllocateCommandBuffers(d, &cb_info, &cb_), "vkAllocateCommandBuffers")) return false;
  // With no flags the fence starts unsignalled, as vkQueueSubmit requires; SubmitAndWait puts it
  // back in that state after each wait.
  VkFenceCreateInfo fence_info{};
  fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  return Check(vkCreateFence(d, &fence_info, nullptr, &fence_), "vkCreateFence");
}

// Makes a buffer the host can write or read directly, mapped for its whole size. On failure
// nothing is released here: whatever was created is already in the caller's references, and the
// caller must free it.
bool DirectVulkanFrame::CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer,
                                     VkDeviceMemory& memory, void** mapped) {
  VkDevice d = vk_->device;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  if (!Check(vkCreateBuffer(d, &info, nullptr, &buffer), "vkCreateBuffer")) return false;
  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(d, buffer, &requirements);
  const auto type = vk_->FindMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  // No Vulkan call has failed at this point, so an error code is supplied to send the missing
  // memory type through the same report.
  if (!type) return Check(VK_ERROR_FEATURE_NOT_PRESENT, "a host-visible memory type");
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = *type;
  if (!Check(vkAllocateMemory(d, &allocate, nullptr, &memory), "vkAllocateMemory")) return false;
  vkBindBufferMemory(d, buffer, memory, 0);
  return Check(vkMapMemory(d, memory, 0, VK_WHOLE_SIZE, 0, mapped), "vkMapMemory");
}

bool DirectVulkanFrame::CreateTextures() {
  // With no textures set_layout_ is not created, and CreatePipeline then makes a layout without
  // descriptor sets.
  if (description_.textures.empty()) return true;
  VkDevice d = vk_->device;
  VkSamplerCreateInfo sampler_info{};
  sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  sampler_info.magFilter = sampler_info.minFilter = VK_FILTER_NEAREST;
  sampler_info.addressModeU = sampler_info.addressModeV = sampler_info.addressModeW =
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  if (!Check(vkCreateSampler(d, &sampler_info, nullptr, &sampler_), "vkCreateSampler")) return false;
  // The image and the sampler are separate bindings, 0 and 1; the fragment shader has to declare
  // them the same way.
  VkDescriptorSetLayoutBinding bindings[2]{};
  bindings[0].binding = 0;
  bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  bindings[0].descriptorCount = 1;
  bindings[0].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  bindings[1].binding = 1;
  bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  bindings[1].descriptorCount = 1;
  bindings[1].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo set_info{};
  set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  set_info.bindingCount = 2;
  set_info.pBindings = bindings;
  if (!Check(vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layout_), "vkCreateDescriptorSetLayout")) {
    return false;
  }
  const uint32_t count = uint32_t(description_.textures.size());
  // Each texture gets its own set with one image and one sampler, so three textures need three
  // sets and three descriptors of each type.
  const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, count}, {VK_DESCRIPTOR_TYPE_SAMPLER, count}};
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool_info.maxSets = count;
  pool_info.poolSizeCount = 2;
  pool_info.pPoolSizes = sizes;
  if (!Check(vkCreateDescriptorPool(d, &pool_info, nullptr, &descriptor_pool_), "vkCreateDescriptorPool")) {
    return false;
  }
  // Sized before the loop, so the entries start out empty; if a later texture fails, the
  // destructor finds null handles in the rest.
  textures_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    Texture& t = textures_[i];
    const uint32_t size = description_.textures[i].size;
    VkImageCreateInfo image_info{};
    image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image_info.imageType = VK_IMAGE_TYPE_2D;
    image_info.format = kFormat;
    image_info.extent = {size, size, 1};
    image_info.mipLevels = image_info.arrayLayers = 1;
    image_info.samples = VK_SAMPLE_COUNT_1_BIT;
    image_info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (!Check(vkCreateImage(d, &image_info, nullptr, &t.image), "vkCreateImage")) return false;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(d, t.image, &requirements);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = vk_->FindMemoryType(requirements.memoryTypeBits, 0).value_or(0);
    if (!Check(vkAllocateMemory(d, &allocate, nullptr, &t.memory), "vkAllocateMemory")) return false;
    vkBindImageMemory(d, t.image, t.memory, 0);
    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = t.image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = kFormat;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (!Check(vkCreateImageView(d, &view_info, nullptr, &t.view), "vkCreateImageView")) return false;
    VkDescriptorSetAllocateInfo set_allocate{};
    set_allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    set_allocate.descriptorPool = descriptor_pool_;
    set_allocate.descriptorSetCount = 1;
    set_allocate.pSetLayouts = &set_layout_;
    if (!Check(vkAllocateDescriptorSets(d, &set_allocate, &t.set), "vkAllocateDescriptorSets")) return false;
    // Names the layout UploadTextures leaves the image in, not its present one; the upload has to
    // finish before a draw samples it.
    const VkDescriptorImageInfo image_descriptor{VK_NULL_HANDLE, t.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo sampler_descriptor{sampler_, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    VkWriteDescriptorSet writes[2]{};
    for (uint32_t b = 0; b < 2; ++b) {
      writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[b].dstSet = t.set;
      writes[b].dstBinding = b;
      writes[b].descriptorCount = 1;
      // Taken from the layout bindings, so the written types cannot drift from the declared ones.
      writes[b].descriptorType = bindings[b].descriptorType;
      writes[b].pImageInfo = b == 0 ? &image_descriptor : &sampler_descriptor;
    }
    // The sets are written once, here; Frame only binds them, so no set changes while the device
    // might be reading it.
    vkUpdateDescriptorSets(d, 2, writes, 0, nullptr);
  }
  return true;
}

bool DirectVulkanFrame::UploadTextures() {
  if (textures_.empty()) return true;
  VkDeviceSize total = 0;
  // Textures lie one after another in a single staging buffer. Sizes 64 and 32 take 16,384 + 4,096
  // = 20,480 bytes, with the second starting at offset 16,384.
  for (const DirectFrameDescription::Texture& t : description_.textures) total += VkDeviceSize(t.size) * t.size * 4;
  VkBuffer staging = VK_NULL_HANDLE;
  VkDeviceMemory staging_memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  bool ok = CreateBuffer(total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging, staging_memory, &mapped);
  // Tells a failed submit or wait apart from a failed buffer creation: in the second case nothing
  // was submitted, so the partial buffer can be released.
  bool in_use = false;
  if (ok) {
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(cb_, &begin);
    VkDeviceSize offset = 0;
    for (size_t i = 0; i < textures_.size(); ++i) {
      const DirectFrameDescription::Texture& source = description_.textures[i];
      uint32_t* texels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mapped) + offset);
      // Fills the whole texture with one value, so a sample gives the same colour wherever it is
      // taken.
      for (uint32_t n = 0; n < source.size * source.size; ++n) texels[n] = source.texel;
      // Starting from UNDEFINED discards the old contents, which costs nothing here because the
      // copy overwrites the whole image.
      ImageBarrier(cb_, textures_[i].image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
      VkBufferImageCopy region{};
      // The row length and image height stay zero, which tells Vulkan the texels are tightly
      // packed, as the loop above wrote them.
      region.bufferOffset = offset;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent = {source.size, source.size, 1};
      vkCmdCopyBufferToImage(cb_, staging, textures_[i].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
      // Makes the copied texels visible to fragment shader reads and moves the image to the layout
      // named in its descriptor.
      ImageBarrier(cb_, textures_[i].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
      offset += VkDeviceSize(source.size) * source.size * 4;
    }
    vkEndCommandBuffer(cb_);
    ok = SubmitAndWait();
    in_use = !ok;
  }
  // After a wait that failed the device may still read the staging buffer.
  if (!in_use) {
    vkDestroyBuffer(vk_->device, staging, nullptr);
    vkFreeMemory(vk_->device, staging_memory, nullptr);
  }
  return ok;
}

bool DirectVulkanFrame::CreatePipeline() {
  VkDevice d = vk_->device;
  VkShaderModule modules[2]{};
  const std::vector<uint32_t>* words[2] = {&description_.vertex_spirv, &description_.fragment_spirv};
  for (int i = 0; i < 2; ++i) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants the size in bytes, while the vector counts 32-bit words.
    info.codeSize = words[i]->size() * 4;
    info.pCode = words[i]->data();
    if (!Check(vkCreateShaderModule(d, &info, nullptr, &modules[i]), "vkCreateShaderModule")) {
      // If the second module fails, the first already exists and is held only by this local array,
      // so it must be destroyed before returning.
      if (i == 1) vkDestroyShaderModule(d, modules[0], nullptr);
      return false;
    }
  }
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  // With a count of zero the pointer to the null set layout is ignored.
  layout_info.setLayoutCount = set_layout_ != VK_NULL_HANDLE ? 1 : 0;
  layout_info.pSetLayouts = &set_layout_;
  bool ok = Check(vkCreatePipelineLayout(d, &layout_info, nullptr, &layout_), "vkCreatePipelineLayout");
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (int i = 0; i < 2; ++i) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT;
    stages[i].module = modules[i];
    stages[i].pName = "main";
  }
  // Left empty: no vertex buffers are bound, so the vertex shader has to produce its positions
  // from the vertex index.
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  const float width = float(description_.width), height = float(description_.height);
  // The negative height turns the y axis up: clip y = 1 maps to row 0 and y = -1 to the bottom. At
  // height 720 they map to 0 and 720.
  const VkViewport viewport{0, height, width, -height, 0, 1};
  const VkRect2D scissor{{0, 0}, {description_.width, description_.height}};
  VkPipelineViewportStateCreateInfo viewport_state{};
  viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport_state.viewportCount = viewport_state.scissorCount = 1;
  viewport_state.pViewports = &viewport;
  viewport_state.pScissors = &scissor;
  // The zeroed fields mean filled triangles with no culling, so winding does not matter. The line
  // width must still be 1, because other values need an optional device feature.
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState blend_attachment{};
  // A zero mask would write nothing, so all four channels are turned on. Blending stays off: each
  // draw replaces what lies beneath it.
  blend_attachment.colorWriteMask = 0xF;
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = 1;
  blend.pAttachments = &blend_attachment;
  const VkFormat format = kFormat;
  // Dynamic rendering takes the place of a render pass object, so the attachment format is given
  // here and must match the view Frame renders into.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &format;
  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport_state;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.layout = layout_;
  if (ok) ok = Check(vkCreateGraphicsPipelines(d, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_), "a pipeline");
  // A finished pipeline no longer needs its shader modules, so they go on success and failure
  // alike.
  for (VkShaderModule m : modules) vkDestroyShaderModule(d, m, nullptr);
  return ok;
}

// Only one submission is ever in flight, which is why one command buffer and one fence are enough.
// If the wait fails the fence is not reset and cb_ may still be pending, so callers must not
// submit again.
bool DirectVulkanFrame::SubmitAndWait() {
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cb_;
  if (!Check(vkQueueSubmit(vk_->queue, 1, &submit, fence_), "vkQueueSubmit")) return false;
  if (!Check(vkWaitForFences(vk_->device, 1, &fence_, VK_TRUE, kFenceTimeoutNs), "the frame's fence")) return false;
  return Check(vkResetFences(vk_->device, 1, &fence_), "vkResetFences");
}

bool DirectVulkanFrame::Frame(const std::vector<DirectDraw>& draws) {
  if (!ok_) return false;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // Drops the previous recording. That is allowed because Frame gets this far only if the last
  // submission was waited for successfully.
  vkBeginCommandBuffer(cb_, &begin);
  // UNDEFINED is valid whatever layout the last frame left, whether colour attachment or, after a
  // read-back, transfer source. The lost contents don't matter, since the attachment is cleared on
  // load.
  ImageBarrier(cb_, image_, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
               VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  VkRenderingAttachmentInfo attachment{};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = view_;
  attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // The clear value is left at zero, so each frame starts from transparent black.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {description_.width, description_.height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &attachment;
  vkCmdBeginRendering(cb_, &rendering);
  vkCmdBindPipeline(cb_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
  if (index_buffer_ != VK_NULL_HANDLE) vkCmdBindIndexBuffer(cb_, index_buffer_, 0, VK_INDEX_TYPE_UINT16);
  // Remembers the last set bound, so a run of draws with one texture binds it once: textures 0, 0,
  // 1 cause two binds.
  uint32_t bound = DirectDraw::kNoTexture;
  for (const DirectDraw& draw : draws) {
    // An index beyond the textures binds nothing and leaves the earlier set in place, so an
    // untextured draw does not force a rebind after it.
    if (draw.texture != bound && draw.texture < textures_.size()) {
      vkCmdBindDescriptorSets(cb_, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1, &textures_[draw.texture].set, 0,
                              nullptr);
      bound = draw.texture;
    }
    if (draw.indexed && index_buffer_ != VK_NULL_HANDLE) {
      // Here vertex_count counts indices, read from the start of the index buffer, and
      // first_vertex is added to each one: with first_vertex 100, index 2 fetches vertex 102.
      vkCmdDrawIndexed(cb_, draw.vertex_count, 1, 0, int32_t(draw.first_vertex), 0);
    } else {
      // Also taken by a draw marked as indexed when the description gave no indices.
      vkCmdDraw(cb_, draw.vertex_count, 1, draw.first_vertex, 0);
    }
  }
  vkCmdEndRendering(cb_);
  // The copy has to come after vkCmdEndRendering, since Vulkan does not allow image copies inside
  // a rendering scope.
  if (read_back_buffer_ != VK_NULL_HANDLE) {
    ImageBarrier(cb_, image_, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {description_.width, description_.height, 1};
    // Rows are written without padding, so pixel (x, y) starts at byte (y * width + x) * 4 of the
    // read-back buffer.
    vkCmdCopyImageToBuffer(cb_, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, read_back_buffer_, 1, &region);
  }
  vkEndCommandBuffer(cb_);
  // A failure here is final: ok_ stays false and later calls return at once, so a command buffer
  // the device may still be using is not recorded again.
  ok_ = SubmitAndWait();
  return ok_;
}

}  // namespace orvix::bench
