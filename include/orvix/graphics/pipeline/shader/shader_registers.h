// The sequencer registers that shader analysis reads (values from the GPU register file).
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"

namespace orvix::graphics::reg {

union SQ_PROGRAM_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2180;
  uint32_t value;
  BitField<0, 6> vs_num_reg;  // vertex shader register count - 1
  BitField<8, 6> ps_num_reg;  // pixel shader register count - 1
  BitField<18, 1, bool> param_gen;
};
static_assert(sizeof(SQ_PROGRAM_CNTL) == 4);

union SQ_CONTEXT_MISC {
  static constexpr uint32_t kRegisterIndex = 0x2181;
  uint32_t value;
  BitField<2, 2> sc_sample_cntl;
  BitField<8, 8> param_gen_pos;  // interpolator that receives the generated parameters
};
static_assert(sizeof(SQ_CONTEXT_MISC) == 4);

union SQ_INTERPOLATOR_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2182;
  uint32_t value;
  BitField<0, 16> param_shade;
  BitField<16, 16> sampling_pattern;  // bit i: interpolator i is sampled at the pixel centre
};
static_assert(sizeof(SQ_INTERPOLATOR_CNTL) == 4);

// How the shader processor's registers are divided between vertex and pixel programs.
union SQ_GPR_MANAGEMENT {
  static constexpr uint32_t kRegisterIndex = 0x0D00;
  static constexpr uint32_t kRegisters = 128;  // both stages' together
  uint32_t value;
  BitField<0, 1, bool> reg_dynamic;
  BitField<4, 7> reg_size_pix;
  BitField<12, 7> reg_size_vtx;
};
static_assert(sizeof(SQ_GPR_MANAGEMENT) == 4);

}  // namespace orvix::graphics::reg
