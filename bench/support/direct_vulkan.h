// Draws issued straight to Vulkan on the stand-in's kind of device: the anchor of the benches that
// time guest draws through the stand-in. One colour target that stays on the device, one pipeline
// from the caller's SPIR-V, optional textures (one descriptor set each), and a frame recorded into
// one command buffer, submitted and waited for.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "orvix/metal/vulkan_device.h"

namespace orvix::bench {

struct DirectDraw {
  static constexpr uint32_t kNoTexture = ~0u;
  uint32_t first_vertex = 0;  // of an indexed draw: added to each index
  uint32_t vertex_count = 0;
  bool indexed = false;  // from the frame's 16-bit indices, from the first
  uint32_t texture = kNoTexture;
};

struct DirectFrameDescription {
  uint32_t width = 1;
  uint32_t height = 1;
  std::vector<uint32_t> vertex_spirv;
  std::vector<uint32_t> fragment_spirv;
  std::vector<uint16_t> indices;
  // Square RGBA8 textures of one texel value each, sampled nearest at set 0: the image at binding
  // 0, the sampler at 1.
  struct Texture {
    uint32_t size = 1;
    uint32_t texel = 0;
  };
  std::vector<Texture> textures;
  // The target copied into host memory after the draws, as a resolve does.
  bool read_back = false;
};

class DirectVulkanFrame {
 public:
  explicit DirectVulkanFrame(const DirectFrameDescription& description);
  ~DirectVulkanFrame();
  DirectVulkanFrame(const DirectVulkanFrame&) = delete;
  DirectVulkanFrame& operator=(const DirectVulkanFrame&) = delete;

  // False when the device or any object could not be made, or a frame failed or overran its bound.
  bool ok() const { return ok_; }

  // The target cleared, the draws in order, the read-back; returns when the device has finished.
  bool Frame(const std::vector<DirectDraw>& draws);
  // The target's texels after the last frame, RGBA8 rows bottom first; null without read_back.
  const uint32_t* read_back() const { return static_cast<const uint32_t*>(read_back_mapped_); }

 private:
  bool CreateTarget();
  bool CreatePipeline();
  bool CreateTextures();
  bool CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
                    void** mapped);
  bool UploadTextures();
  bool SubmitAndWait();

  DirectFrameDescription description_;
  std::unique_ptr<orvix::metal::VulkanDevice> vk_;
  bool ok_ = false;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory image_memory_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkBuffer index_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory index_memory_ = VK_NULL_HANDLE;
  VkBuffer read_back_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory read_back_memory_ = VK_NULL_HANDLE;
  void* read_back_mapped_ = nullptr;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
  struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };
  std::vector<Texture> textures_;
};

}  // namespace orvix::bench
