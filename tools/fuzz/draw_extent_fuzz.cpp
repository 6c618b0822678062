// Guest microcode run on the processor by the draw-extent estimator: whatever the words, every run
// ends and every read stays inside committed guest memory. Input as the microcode target's (a
// control byte, then host-order words); bit 2 of the control byte draws from an index buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <orvix/log.h>

#include "orvix/graphics/draw_extent_estimator.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/registers.h"
#include "orvix/memory/memory.h"

namespace {

using namespace orvix;
using namespace orvix::graphics;

constexpr uint32_t kCommittedBytes = 0x10000;

struct State {
  State() {
    memory = std::make_unique<memory::Memory>();
    if (!memory->Initialize() || !memory->Commit(memory::kFirstPhysicalView, kCommittedBytes)) __builtin_trap();
    // Vertex data and indices: a pattern of small floats and indices, and some of every bit.
    for (uint32_t w = 0; w < kCommittedBytes / 4; ++w) {
      uint32_t value = w % 3 ? w * 0x9E3779B9u : 0x3F800000u + (w << 12);
      std::memcpy(memory->TranslatePhysical(w * 4), &value, sizeof(value));
    }
    // Fetch constants reach into and past the committed range; loops run long.
    for (uint32_t k = 0; k < 96; ++k) {
      registers.Write(reg::kFetchConstantsBase + k * 2, (k * 0x1000u) << 2 | 3);
      registers.Write(reg::kFetchConstantsBase + k * 2 + 1, 0x400u << 2 | (k & 3));
    }
    for (uint32_t l = 0; l < 32; ++l) registers.Write(reg::kLoopConstantsBase + l, 0xFF | l << 8 | (l - 16) << 16);
    for (uint32_t b = 0; b < 8; ++b) registers.Write(reg::kBoolConstantsBase + b, 0x5A5A5A5Au >> b);
    for (uint32_t n = 0; n < 512 * 4; ++n) registers.Write(reg::kAluConstantsBase + n, n * 0x01010101u);
    reg::PA_CL_CLIP_CNTL clip{0};
    clip.clip_disable = true;
    registers.Write(reg::PA_CL_CLIP_CNTL::kRegisterIndex, clip.value);
    registers.Write(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
    registers.Write(reg::VGT_DMA_BASE, 0xFF00);
    reg::VGT_DMA_SIZE dma{0};
    dma.num_words = 0x40;
    registers.Write(reg::VGT_DMA_SIZE::kRegisterIndex, dma.value);
    estimator = std::make_unique<DrawExtentEstimator>(registers, *memory);
  }
  std::unique_ptr<memory::Memory> memory;
  RegisterFile registers;
  std::unique_ptr<DrawExtentEstimator> estimator;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static State* state = [] {
    if (spdlog::logger* logger = orvix::GetLoggerRaw(orvix::log::gpu())) logger->set_level(spdlog::level::off);
    return new State();
  }();
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::vector<uint32_t> words((size - 1) / sizeof(uint32_t));
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * sizeof(uint32_t));
  Shader shader(xenos::ShaderType::kVertex, 0, words.data(), words.size(),
                (control & 2) ? std::endian::big : std::endian::little);
  StringBuffer buffer;
  shader.AnalyzeUcode(buffer);

  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = (control & 8) ? xenos::PrimitiveType::kPointList : xenos::PrimitiveType::kTriangleList;
  draw.source_select = (control & 4) ? xenos::SourceSelect::kDMA : xenos::SourceSelect::kAutoIndex;
  draw.num_indices = 4;
  state->registers.Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, draw.value);
  state->estimator->EstimateVertexMaxY(shader);
  return 0;
}
