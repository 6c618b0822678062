// The texture-load kernels as device compute modules, compiled from texture_load.comp at build time.
#include <map>
#include <string>

#include "orvix/graphics/metal/device_kernel_module.h"
#include "orvix/graphics/metal/metal_texture_load_kernels.h"

namespace orvix::graphics::metal {
namespace {

using orvix::metal::SpirvSource;

const std::map<std::string, SpirvSource>& Modules() {
  static const auto* modules = [] {
    static const DeviceKernelModule kLoads[] = {
#include "texture_load_spirv.inc"
    };
    auto* made = new std::map<std::string, SpirvSource>();
    for (const DeviceKernelModule& m : kLoads) {
      SpirvSource source = DeviceKernelSource(m);
      // Each buffer at the binding of its Metal index.
      for (uint32_t index : {kTextureLoadConstantsBuffer, kTextureLoadDestBuffer, kTextureLoadSourceBuffer}) {
        AddStorageBuffer(source, index, index);
      }
      made->emplace(m.name, std::move(source));
    }
    return made;
  }();
  return *modules;
}

}  // namespace

const SpirvSource* GetTextureLoadKernelSpirv(uint32_t load_shader_index, bool scaled) {
  const std::string name = GetTextureLoadKernelName(load_shader_index, scaled);
  auto it = Modules().find(name);
  return it == Modules().end() ? nullptr : &it->second;
}

}  // namespace orvix::graphics::metal
