#include "orvix/system/gpu_plugin.h"

#include <dlfcn.h>

#include <string>

#include "orvix/log.h"
#include "orvix/system/filesystem.h"

namespace orvix::system {
namespace {

// A plug-in name becomes part of a file name: letters, digits, '-' and '_' only.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<IGraphicsSystem> LoadGpuPlugin(std::string_view name, std::string_view backend) {
  if (!IsPlainName(name)) {
    ORVIX_LOG_ERROR(log::core(), "GPU plugin name '{}' is not a plain name (letters, digits, '-', '_')", name);
    return nullptr;
  }
  const std::filesystem::path path = filesystem::GetExecutableFolder() / ("liborvixgpu-" + std::string(name) + ".so");
  // The library stays loaded: the graphics system's code lives in it.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "GPU plugin '{}': cannot load {}: {}", name, path.string(), dlerror());
    return nullptr;
  }
  auto abi_version = reinterpret_cast<GpuPluginAbiVersionFunction>(dlsym(library, "orvix_gpu_abi_version"));
  auto create = reinterpret_cast<GpuPluginCreateFunction>(dlsym(library, "orvix_gpu_create"));
  // A refused library is closed: nothing the program keeps points into it.
  if (!abi_version || !create) {
    ORVIX_LOG_ERROR(log::core(), "GPU plugin '{}': {} lacks orvix_gpu_abi_version or orvix_gpu_create", name,
                    path.string());
    dlclose(library);
    return nullptr;
  }
  const int version = abi_version();
  if (version != kGpuPluginAbiVersion) {
    ORVIX_LOG_ERROR(log::core(), "GPU plugin '{}': ABI version {}, the runtime needs {}", name, version,
                    kGpuPluginAbiVersion);
    dlclose(library);
    return nullptr;
  }
  const std::string backend_name(backend);
  const GpuPluginDescriptor descriptor{sizeof(GpuPluginDescriptor), 0, backend_name.c_str()};
  std::unique_ptr<IGraphicsSystem> graphics_system(create(kGpuPluginAbiVersion, &descriptor));
  if (!graphics_system) {
    // Kept loaded: its create function ran, and what it set up on the way may still point into it.
    ORVIX_LOG_ERROR(log::core(), "GPU plugin '{}' refused to create a graphics system for backend '{}'", name,
                    backend_name);
    return nullptr;
  }
  ORVIX_LOG_INFO(log::core(), "GPU plugin '{}' loaded from {}: {}", name, path.string(), graphics_system->name());
  return graphics_system;
}

}  // namespace orvix::system
