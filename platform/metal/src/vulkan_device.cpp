// Making the Vulkan instance and device: which physical device, which queue, which features.
#include "orvix/metal/vulkan_device.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace orvix::metal {
namespace {

// Vulkan's usual two calls: the first gets the count, the second fills the list. A device without
// extensions yields an empty list and false.
bool HasExtension(VkPhysicalDevice physical_device, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Lower ranks win. When the CPU is not preferred it still ranks 3, ahead of virtual and unknown
// types at 4, so it serves as a fallback behind discrete and integrated GPUs.
int TypeRank(VkPhysicalDeviceType type, bool prefer_cpu) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return prefer_cpu ? 0 : 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return prefer_cpu ? 1 : 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return prefer_cpu ? 2 : 1;
    default: return 4;
  }
}

// The named device, else the best ranked; null when a name matches none.
VkPhysicalDevice Choose(const std::vector<VkPhysicalDevice>& devices, const VulkanDeviceChoice& choice) {
  VkPhysicalDevice best = VK_NULL_HANDLE;
  // Larger than any rank, so that even a device of an unknown type is taken when there is nothing
  // better.
  int best_rank = 1 << 30;
  for (VkPhysicalDevice physical_device : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical_device, &properties);
    if (!choice.name.empty()) {
      // A case-sensitive part of the name is enough, and the first match in enumeration order
      // wins, whatever its type.
      if (std::string(properties.deviceName).find(choice.name) != std::string::npos) return physical_device;
      continue;
    }
    const int rank = TypeRank(properties.deviceType, choice.prefer_cpu);
    // The strict comparison keeps the first of several equally ranked devices. Versions and
    // features are not weighed here: Create checks them on the chosen device and fails instead of
    // trying the next.
    if (rank < best_rank) {
      best = physical_device;
      best_rank = rank;
    }
  }
  return best;
}

// The software device allocates and frees its command and copy memory on every submission. The C
// library gives a heap's freed top back to the kernel and maps each large block anew, so that every
// frame faulted those pages in again (most of a frame's time went to page faults): freed memory is
// kept for reuse instead, up to these sizes.
constexpr int kKeptFreeBytes = 64 << 20;
// 32 MiB is also the highest mmap threshold that glibc accepts on 64-bit systems. Blocks below it
// come from the heap, where the trim threshold of 64 MiB keeps them for reuse.
constexpr int kLargestHeapBlock = 32 << 20;

void KeepFreedMemory() {
  static std::once_flag once;
  // These settings apply to the whole process, so they are made once however many devices are
  // created.
  std::call_once(once, [] {
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  });
}

}  // namespace

// Also runs for the half-built objects that Create abandons, hence the null checks. The device has
// to be idle before it is destroyed, and it must go before the instance it came from. An instance
// passed in by the caller is left to the caller.
VulkanDevice::~VulkanDevice() {
  if (device) {
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, nullptr);
  }
  if (instance && owns_instance_) vkDestroyInstance(instance, nullptr);
}

// Writes the reason on failure only and returns a null handle then. No layers or instance
// extensions are requested.
VkInstance VulkanDevice::CreateInstance(std::string* reason) {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "orvix";
  // The device works at the lower of this and its own version; 1.3 structures need 1.3 here.
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instance_info{};
  instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instance_info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (VkResult result = vkCreateInstance(&instance_info, nullptr, &instance); result != VK_SUCCESS) {
    *reason = "no Vulkan instance (" + std::to_string(int(result)) + ")";
    return VK_NULL_HANDLE;
  }
  return instance;
}

std::optional<uint32_t> VulkanDevice::FindMemoryType(uint32_t type_bits, VkMemoryPropertyFlags flags) const {
  for (uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
    // Bit i of type_bits allows memory type i. All the requested flags must be present, while
    // extra ones do no harm. With type_bits 0b110, where type 1 lacks a requested flag and type 2
    // has it, the result is 2. The lowest matching index wins.
    if ((type_bits & (1u << i)) && (memory_properties.memoryTypes[i].propertyFlags & flags) == flags) return i;
  }
  return std::nullopt;
}

// Returns null with a reason on failure. no_device is set when there is no instance, no device or
// no device of the given name; it stays false when a device was found but lacks something or could
// not be opened.
std::unique_ptr<VulkanDevice> VulkanDevice::Create(const VulkanDeviceChoice& choice, std::string* reason,
                                                   bool* no_device, VkInstance instance) {
  *no_device = false;
  KeepFreedMemory();
  std::unique_ptr<VulkanDevice> d(new VulkanDevice());
  // Settled before the first return, because the destructor reads it. A caller's instance must
  // outlive the object, whose destructor still destroys the device made from it.
  d->owns_instance_ = !instance;
  d->instance = instance ? instance : CreateInstance(reason);
  if (!d->instance) {
    *no_device = true;
    return nullptr;
  }
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(d->instance, &count, nullptr);
  std::vector<VkPhysicalDevice> physical_devices(count);
  vkEnumeratePhysicalDevices(d->instance, &count, physical_devices.data());
  if (physical_devices.empty()) {
    *reason = "no Vulkan device";
    *no_device = true;
    return nullptr;
  }
  d->physical_device = Choose(physical_devices, choice);
  if (!d->physical_device) {
    *reason = "no Vulkan device is named like \"" + choice.name + "\"";
    *no_device = true;
    return nullptr;
  }

  d->float_controls.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FLOAT_CONTROLS_PROPERTIES;
  VkPhysicalDeviceExternalMemoryHostPropertiesEXT host_memory{};
  host_memory.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT;
  const bool host_import = HasExtension(d->physical_device, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  // The structure belongs to the extension, so it is chained only where the device offers it.
  if (host_import) d->float_controls.pNext = &host_memory;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &d->float_controls;
  vkGetPhysicalDeviceProperties2(d->physical_device, &properties);
  // host_memory is a local variable while float_controls lives on in the object, so the link is
  // cut before it could dangle.
  d->float_controls.pNext = nullptr;
  d->properties = properties.properties;
  // A device reporting 1.4 is treated as 1.3, and one reporting 1.2 keeps its own version and
  // leaves vulkan_1_3 false.
  d->api_version = std::min<uint32_t>(VK_API_VERSION_1_3, d->properties.apiVersion);
  d->vulkan_1_3 = d->api_version >= VK_API_VERSION_1_3;

  // Zeroed and chained only for 1.3 devices. On a 1.2 device its fields therefore stay false and
  // can be read below without asking for the version again.
  VkPhysicalDeviceVulkan13Features supported_13{};
  supported_13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceVulkan12Features supported_12{};
  supported_12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  if (d->vulkan_1_3) supported_12.pNext = &supported_13;
  VkPhysicalDeviceFeatures2 supported{};
  supported.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  supported.pNext = &supported_12;
  vkGetPhysicalDeviceFeatures2(d->physical_device, &supported);
  if (d->properties.apiVersion < VK_API_VERSION_1_2 || !supported_12.scalarBlockLayout) {
    *reason = std::string("Vulkan device ") + d->properties.deviceName + " lacks Vulkan 1.2 with scalar block layout";
    return nullptr;
  }

  uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(d->physical_device, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(d->physical_device, &family_count, families.data());
  // One queue serves both kinds of work, so a family with graphics or compute alone does not
  // qualify. The first match is taken, and its position in the list is the family index Vulkan
  // expects.
  auto family = std::find_if(families.begin(), families.end(), [](const VkQueueFamilyProperties& p) {
    return (p.queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) ==
           (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT);
  });
  if (family == families.end()) {
    *reason = "no graphics and compute queue";
    return nullptr;
  }
  d->queue_family = uint32_t(family - families.begin());

  // Optional features are copied from what the device supports, because vkCreateDevice fails when
  // asked for one that is missing. scalarBlockLayout can be set outright, as its absence has
  // already ended the function.
  const VkPhysicalDeviceFeatures& core = supported.features;
  VkPhysicalDeviceVulkan12Features enabled_12{};
  enabled_12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  enabled_12.scalarBlockLayout = VK_TRUE;
  VkPhysicalDeviceVulkan13Features enabled_13{};
  enabled_13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  enabled_13.shaderDemoteToHelperInvocation = supported_13.shaderDemoteToHelperInvocation;
  enabled_13.dynamicRendering = supported_13.dynamicRendering;
  if (d->vulkan_1_3) enabled_12.pNext = &enabled_13;
  VkPhysicalDeviceFeatures2 enabled{};
  enabled.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  enabled.pNext = &enabled_12;
  // A reference into the chained structure, so these assignments reach vkCreateDevice. The copy
  // kept in features afterwards tells which core features are on.
  VkPhysicalDeviceFeatures& on = enabled.features;
  on.vertexPipelineStoresAndAtomics = core.vertexPipelineStoresAndAtomics;
  on.fragmentStoresAndAtomics = core.fragmentStoresAndAtomics;
  on.tessellationShader = core.tessellationShader;
  on.fullDrawIndexUint32 = core.fullDrawIndexUint32;
  on.sampleRateShading = core.sampleRateShading;
  on.shaderClipDistance = core.shaderClipDistance;
  on.shaderCullDistance = core.shaderCullDistance;
  on.independentBlend = core.independentBlend;
  on.dualSrcBlend = core.dualSrcBlend;
  on.depthClamp = core.depthClamp;
  on.depthBiasClamp = core.depthBiasClamp;
  on.fillModeNonSolid = core.fillModeNonSolid;
  on.samplerAnisotropy = core.samplerAnisotropy;
  on.imageCubeArray = core.imageCubeArray;
  // Guest draws read their uniform blocks through a run-time index (src/uniform_blocks.h).
  on.shaderUniformBufferArrayDynamicIndexing = core.shaderUniformBufferArrayDynamicIndexing;
  // Kernels store into images of the slot's format, whichever it is.
  on.shaderStorageImageWriteWithoutFormat = core.shaderStorageImageWriteWithoutFormat;
  d->features = on;
  d->demote_to_helper = supported_13.shaderDemoteToHelperInvocation;
  // From here the flag also demands dynamic rendering. It must be narrowed after the 1.3 structure
  // is chained above: otherwise a 1.3 device without dynamic rendering would not get shader
  // demotion enabled, though demote_to_helper says it has it.
  d->vulkan_1_3 = d->vulkan_1_3 && supported_13.dynamicRendering;

  std::vector<const char*> extensions;
  if (host_import) extensions.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{};
  queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_info.queueFamilyIndex = d->queue_family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkDeviceCreateInfo device_info{};
  device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // The features travel in this chain, so pEnabledFeatures stays null, as Vulkan requires when
  // VkPhysicalDeviceFeatures2 is chained.
  device_info.pNext = &enabled;
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  device_info.enabledExtensionCount = uint32_t(extensions.size());
  device_info.ppEnabledExtensionNames = extensions.data();
  if (VkResult result = vkCreateDevice(d->physical_device, &device_info, nullptr, &d->device); result != VK_SUCCESS) {
    // The output handle has no dependable value after a failure; clearing it keeps the destructor
    // from waiting on or destroying it.
    d->device = VK_NULL_HANDLE;
    *reason = "vkCreateDevice failed: " + std::to_string(int(result));
    return nullptr;
  }
  vkGetDeviceQueue(d->device, d->queue_family, 0, &d->queue);
  vkGetPhysicalDeviceMemoryProperties(d->physical_device, &d->memory_properties);
  d->host_memory_import = host_import;
  // Zero when host memory cannot be imported, since host_memory was then never filled in.
  d->host_pointer_alignment = host_import ? host_memory.minImportedHostPointerAlignment : 0;
  return d;
}

}  // namespace orvix::metal
