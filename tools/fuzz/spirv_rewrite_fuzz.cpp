// libFuzzer entry: the stand-in's rewrites of a library's SPIR-V (guest memory in ranges, sampled
// multisampled images as layers) take any words: they give the module back or a module whose
// instructions can be read, and never read or write outside the words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/metal/src/sample_layers.h"
#include "platform/metal/src/spirv_words.h"
#include "platform/metal/src/storage_ranges.h"

namespace {

void ExpectReadable(const std::vector<uint32_t>& rewritten, const std::vector<uint32_t>& words) {
  std::vector<orvix::metal::detail::SpirvInstruction> instructions;
  if (rewritten != words && !orvix::metal::detail::SpirvInstructions(rewritten, &instructions)) std::abort();
}

}  // namespace

// The first byte: bits 0-1 the ranges asked of set 0, binding 0 (2 to 5), bit 2 the range's word
// shift (25 or 26); then the module's little-endian words.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvix::metal::detail;
  if (size < 1) return 0;
  const uint32_t ranges = 2 + (data[0] & 3), shift = data[0] & 4 ? 26 : 25;
  std::vector<uint32_t> words((size - 1) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
  std::vector<SplitBinding> split;
  const std::vector<uint32_t> ranged = WithStorageRanges(words, shift, {{0, 0, ranges}}, &split);
  ExpectReadable(ranged, words);
  if (split.size() > 1 || (split.size() == 1 && split[0].ranges != ranges)) std::abort();
  std::vector<std::pair<uint32_t, uint32_t>> layered;
  ExpectReadable(WithSampleLayers(words, &layered), words);
  return 0;
}
