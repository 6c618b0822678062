// The gamma kernels as device compute modules, compiled from apply_gamma.comp at build time.
#include <string_view>
#include <vector>

#include "orvix/ui/metal/presenter_shaders.h"

namespace orvix::ui::metal {
namespace {

using orvix::metal::SpirvImageDimension;
using orvix::metal::SpirvResourceKind;
using orvix::metal::SpirvSource;

struct Module {
  const char* name;
  std::vector<uint32_t> words;
};

SpirvSource GammaModule(std::string_view name) {
  static const Module kModules[] = {
#include "apply_gamma_spirv.inc"
  };
  SpirvSource source;
  for (const Module& m : kModules) {
    if (m.name == name) source.words = m.words;
  }
  source.stage = MTL::FunctionTypeKernel;
  source.bindings = {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 0},
                     {0, 1, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, kGammaLevelsBuffer},
                     {0, 2, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2DArray, 1},
                     {0, 3, 1, SpirvResourceKind::kStorageImage, SpirvImageDimension::k2D, 2}};
  return source;
}

}  // namespace

const SpirvSource& ApplyGammaSpirv(bool pwl) {
  static const SpirvSource kTable = GammaModule("apply_gamma_table");
  static const SpirvSource kPwl = GammaModule("apply_gamma_pwl");
  return pwl ? kPwl : kTable;
}

}  // namespace orvix::ui::metal
