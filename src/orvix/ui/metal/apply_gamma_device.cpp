// The gamma kernels and the swap's present pass as device compute modules, compiled from
// apply_gamma.comp and present_guest_output.comp at build time.
#include <span>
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

// Copies the words of the module with exactly this name. A name missing from the table gives an
// empty vector, not an error, so the names here must match those in the included tables.
std::vector<uint32_t> WordsOf(std::span<const Module> modules, std::string_view name) {
  for (const Module& m : modules) {
    if (m.name == name) return m.words;
  }
  return {};
}

SpirvSource GammaModule(std::string_view name) {
  // Built on the first call and kept for the life of the process; the included text supplies the
  // initialisers.
  static const Module kModules[] = {
#include "apply_gamma_spirv.inc"
  };
  SpirvSource source;
  source.words = WordsOf(kModules, name);
  source.stage = MTL::FunctionTypeKernel;
  source.bindings = {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 0},
                     {0, 1, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, kGammaLevelsBuffer},
                     {0, 2, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2DArray, 1},
                     {0, 3, 1, SpirvResourceKind::kStorageImage, SpirvImageDimension::k2D, 2}};
  return source;
}

SpirvSource PresentModule(PresentGamma gamma) {
  static const Module kModules[] = {
#include "present_guest_output_spirv.inc"
  };
  static constexpr std::string_view kNames[] = {"present_guest_output", "present_guest_output_table",
                                                "present_guest_output_pwl"};
  SpirvSource source;
  // The enumerator's value is the index, so kNames must follow the numeric order of PresentGamma.
  source.words = WordsOf(kModules, kNames[uint32_t(gamma)]);
  source.stage = MTL::FunctionTypeKernel;
  source.bindings = {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 0},
                     {0, 2, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2DArray, 1},
                     {0, 3, 1, SpirvResourceKind::kStorageImage, SpirvImageDimension::k2D, 2},
                     {0, 4, 1, SpirvResourceKind::kStorageImage, SpirvImageDimension::k2D, 3}};
  // Only the table and pwl variants declare a levels buffer. It is appended last, so binding 1
  // stands after binding 4 in the list.
  if (gamma != PresentGamma::kNone) {
    source.bindings.push_back(
        {0, 1, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, kPresentLevelsBuffer});
  }
  return source;
}

}  // namespace

const SpirvSource& PresentGuestOutputSpirv(PresentGamma gamma) {
  // Must stand in the numeric order of PresentGamma, like kNames above. All three are built on the
  // first call, and initialisation of a local static runs once even when threads race, so the
  // returned reference stays valid until the process ends.
  static const SpirvSource kModules[] = {PresentModule(PresentGamma::kNone), PresentModule(PresentGamma::kTable),
                                         PresentModule(PresentGamma::kPwl)};
  return kModules[uint32_t(gamma)];
}

const SpirvSource& ApplyGammaSpirv(bool pwl) {
  // Both variants are built on the first call, whichever one is asked for.
  static const SpirvSource kTable = GammaModule("apply_gamma_table");
  static const SpirvSource kPwl = GammaModule("apply_gamma_pwl");
  return pwl ? kPwl : kTable;
}

}  // namespace orvix::ui::metal
