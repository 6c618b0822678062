// The texture-load kernels as device compute modules, compiled from texture_load.comp at build time.
#include <map>
#include <string>
#include <vector>

#include "orvix/graphics/metal/metal_texture_load_kernels.h"

namespace orvix::graphics::metal {
namespace {

struct Module {
  const char* name;
  std::vector<uint32_t> words;
};

using orvix::metal::SpirvImageDimension;
using orvix::metal::SpirvResourceKind;
using orvix::metal::SpirvSource;

const std::map<std::string, SpirvSource>& Modules() {
  static const auto* modules = [] {
    static const Module kLoads[] = {
#include "texture_load_spirv.inc"
    };
    auto* made = new std::map<std::string, SpirvSource>();
    for (const Module& m : kLoads) {
      SpirvSource source;
      source.words = m.words;
      source.stage = MTL::FunctionTypeKernel;
      // Each buffer at the binding of its Metal index.
      for (uint32_t index : {kTextureLoadConstantsBuffer, kTextureLoadDestBuffer, kTextureLoadSourceBuffer}) {
        source.bindings.push_back({0, index, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, index});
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
