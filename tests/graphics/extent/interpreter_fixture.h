// Guest memory with its first physical megabyte committed and a register file, for running the
// shader interpreter and the draw-extent estimator.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::graphics::test {

class InterpreterTest : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kCommittedPhysicalBytes = 0x100000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(memory::kFirstPhysicalView, kCommittedPhysicalBytes);
    regs_ = std::make_unique<RegisterFile>();
  }

  // Word w of physical memory, as the host reads it (the GPU's byte swap comes on top).
  void WritePhysicalWord(uint32_t word, uint32_t value) {
    std::memcpy(memory().TranslatePhysical(word * 4), &value, sizeof(value));
  }
  void SetFloatConstant(uint32_t n, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    for (uint32_t k = 0; k < 4; ++k) regs_->Write(reg::kAluConstantsBase + n * 4 + k, std::bit_cast<uint32_t>(v[k]));
  }
  // Vertex fetch constant k: base and size in words.
  void SetVertexFetchConstant(uint32_t k, uint32_t base_words, uint32_t size_words, uint32_t endian = 0) {
    regs_->Write(reg::kFetchConstantsBase + k * 2, base_words << 2 | 3);
    regs_->Write(reg::kFetchConstantsBase + k * 2 + 1, size_words << 2 | endian);
  }

  std::unique_ptr<RegisterFile> regs_;
};

}  // namespace orvix::graphics::test
