// The resolve kernels as device compute modules, compiled from resolve.comp at build time.
#include <map>
#include <string>
#include <vector>

#include "orvix/graphics/metal/metal_edram_kernels.h"

namespace orvix::graphics::metal {
namespace {

struct Module {
  const char* name;
  std::vector<uint32_t> words;
};

const std::map<std::string, orvix::metal::SpirvSource>& Modules() {
  // Built once, on the first call: concurrent first callers wait for the one initialisation. The
  // map is never deleted or changed afterwards, so pointers to its entries stay valid until the
  // process ends.
  static const auto* modules = [] {
    static const Module kModules[] = {
#include "resolve_spirv.inc"
    };
    auto* made = new std::map<std::string, orvix::metal::SpirvSource>();
    for (const Module& m : kModules) {
      orvix::metal::SpirvSource source;
      source.words = m.words;
      source.stage = MTL::FunctionTypeKernel;
      // Every module gets the same four storage buffers, whichever kernel it holds.
      for (uint32_t binding : {kResolveConstantsBuffer, kResolveDestBuffer, kResolveEdramBuffer, kResolveDestWindowBuffer}) {
        source.bindings.push_back({0, binding, 1, orvix::metal::SpirvResourceKind::kStorageBuffer,
                                   orvix::metal::SpirvImageDimension::k2D, binding});
      }
      // With two modules of one name, emplace keeps the first and drops the later one silently.
      made->emplace(m.name, std::move(source));
    }
    return made;
  }();
  return *modules;
}

}  // namespace

// Null where no module bears the name GetResolveKernelName gives, so callers must check; otherwise
// the map keeps ownership of the result.
const orvix::metal::SpirvSource* GetResolveKernelSpirv(draw_util::ResolveCopyShaderIndex shader, bool scaled) {
  auto it = Modules().find(GetResolveKernelName(shader, scaled));
  return it == Modules().end() ? nullptr : &it->second;
}

}  // namespace orvix::graphics::metal
