// The EDRAM kernels as device compute modules, compiled from resolve.comp and edram_dump.comp at
// build time.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/graphics/metal/metal_edram_kernels.h"

namespace orvix::graphics::metal {
namespace {

struct Module {
  const char* name;
  std::vector<uint32_t> words;
};

using orvix::metal::SpirvImageDimension;
using orvix::metal::SpirvResourceKind;
using orvix::metal::SpirvSource;

SpirvSource Kernel(const Module& m) {
  SpirvSource source;
  source.words = m.words;
  source.stage = MTL::FunctionTypeKernel;
  return source;
}

void AddBuffer(SpirvSource& source, uint32_t binding, uint32_t index) {
  source.bindings.push_back({0, binding, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, index});
}

const std::map<std::string, SpirvSource>& Modules() {
  static const auto* modules = [] {
    static const Module kResolves[] = {
#include "resolve_spirv.inc"
    };
    static const Module kDumps[] = {
#include "edram_dump_spirv.inc"
    };
    auto* made = new std::map<std::string, SpirvSource>();
    for (const Module& m : kResolves) {
      SpirvSource source = Kernel(m);
      for (uint32_t binding :
           {kResolveConstantsBuffer, kResolveDestBuffer, kResolveEdramBuffer, kResolveDestWindowBuffer}) {
        AddBuffer(source, binding, binding);
      }
      made->emplace(m.name, std::move(source));
    }
    for (const Module& m : kDumps) {
      SpirvSource source = Kernel(m);
      AddBuffer(source, 0, kEdramDumpEdramBuffer);
      AddBuffer(source, 1, kEdramDumpConstantsBuffer);
      source.bindings.push_back(
          {0, 2, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2DArray, kEdramDumpSourceTexture});
      if (std::string_view(m.name).starts_with("edram_dump_depth")) {
        source.bindings.push_back(
            {0, 3, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2DArray, kEdramDumpStencilTexture});
      }
      made->emplace(m.name, std::move(source));
    }
    return made;
  }();
  return *modules;
}

const SpirvSource* ModuleNamed(const std::string& name) {
  auto it = Modules().find(name);
  return it == Modules().end() ? nullptr : &it->second;
}

}  // namespace

const SpirvSource* GetResolveKernelSpirv(draw_util::ResolveCopyShaderIndex shader, bool scaled) {
  return ModuleNamed(GetResolveKernelName(shader, scaled));
}

const SpirvSource* GetEdramDumpKernelSpirv(EdramDumpKind kind, xenos::MsaaSamples msaa) {
  return ModuleNamed(GetEdramDumpKernelName(kind, msaa));
}

}  // namespace orvix::graphics::metal
