// One Vulkan instance and device that run translated shaders: the stand-in's own for the guest's
// draws, and the shader tests' judge. Headless: no surface, no display.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <vulkan/vulkan.h>

namespace orvix::metal {

struct VulkanDeviceChoice {
  // A device whose name holds this text; empty: by type.
  std::string name;
  // By type: the CPU device first (tests want the same rasteriser everywhere), else a GPU first.
  bool prefer_cpu = false;
};

class VulkanDevice {
 public:
  // Null with the reason when no device serves; *no_device tells "there is none at all" from "one
  // exists but lacks what translated shaders need". With an instance given, the device is made in it
  // and leaves it be; else it makes and destroys one of its own.
  static std::unique_ptr<VulkanDevice> Create(const VulkanDeviceChoice& choice, std::string* reason,
                                              bool* no_device, VkInstance instance = VK_NULL_HANDLE);
  // An instance at the version the devices are made for; null with the reason.
  static VkInstance CreateInstance(std::string* reason);
  ~VulkanDevice();
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  // A memory type of those bits with all the flags.
  std::optional<uint32_t> FindMemoryType(uint32_t type_bits, VkMemoryPropertyFlags flags) const;

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  // The lower of the instance's and the device's versions.
  uint32_t api_version = 0;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory_properties{};
  VkPhysicalDeviceFloatControlsProperties float_controls{};
  // What was enabled of the core features.
  VkPhysicalDeviceFeatures features{};
  bool demote_to_helper = false;
  // Dynamic rendering and the dynamic depth, stencil, cull and topology states of 1.3.
  bool vulkan_1_3 = false;
  // Host memory imported as device memory (no copies of guest memory), and its alignment.
  bool host_memory_import = false;
  VkDeviceSize host_pointer_alignment = 0;

 private:
  VulkanDevice() = default;
  bool owns_instance_ = true;
};

}  // namespace orvix::metal
