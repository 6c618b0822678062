// The EDRAM kernels as device compute modules, compiled from resolve.comp and edram_dump.comp at
// build time.
#include <map>
#include <string>
#include <string_view>

#include "orvix/graphics/metal/device_kernel_module.h"
#include "orvix/graphics/metal/metal_edram_kernels.h"

namespace orvix::graphics::metal {
namespace {

using orvix::metal::SpirvImageDimension;
using orvix::metal::SpirvResourceKind;
using orvix::metal::SpirvSource;

// Builds one table of kernel sources on first use and looks kernels up in it by name. The two
// public getters turn their arguments into a name, and ModuleNamed finds it in the map that
// Modules fills from the resolve and dump lists. The map is never freed or changed once made, so
// the pointers handed out stay valid.
const std::map<std::string, SpirvSource>& Modules() {
  static const auto* modules = [] {
    static const DeviceKernelModule kResolves[] = {
#include "resolve_spirv.inc"
    };
    static const DeviceKernelModule kDumps[] = {
#include "edram_dump_spirv.inc"
    };
    auto* made = new std::map<std::string, SpirvSource>();
    for (const DeviceKernelModule& m : kResolves) {
      SpirvSource source = DeviceKernelSource(m);
      // Resolve modules use one number as both the shader binding and the encoder index.
      for (uint32_t binding :
           {kResolveConstantsBuffer, kResolveDestBuffer, kResolveEdramBuffer, kResolveDestWindowBuffer}) {
        AddStorageBuffer(source, binding, binding);
      }
      // A repeated name keeps its first entry, as emplace does not overwrite. Bindings must be
      // added before the move.
      made->emplace(m.name, std::move(source));
    }
    for (const DeviceKernelModule& m : kDumps) {
      SpirvSource source = DeviceKernelSource(m);
      // Dump modules number their bindings 0 to 3, each mapped here to the encoder index that
      // RunEdramDumpKernel also reads.
      AddStorageBuffer(source, 0, kEdramDumpEdramBuffer);
      AddStorageBuffer(source, 1, kEdramDumpConstantsBuffer);
      source.bindings.push_back(
          {0, 2, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2DArray, kEdramDumpSourceTexture});
      // The name prefix alone decides whether binding 3, the stencil texture, is declared.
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

// Null when the build listed no module under that name.
const SpirvSource* GetResolveKernelSpirv(draw_util::ResolveCopyShaderIndex shader, bool scaled) {
  return ModuleNamed(GetResolveKernelName(shader, scaled));
}

const SpirvSource* GetEdramDumpKernelSpirv(EdramDumpKind kind, xenos::MsaaSamples msaa) {
  return ModuleNamed(GetEdramDumpKernelName(kind, msaa));
}

}  // namespace orvix::graphics::metal
