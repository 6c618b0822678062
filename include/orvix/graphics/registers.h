// The GPU registers that the graphics system and the command processor read or act on, by their
// hardware index (the byte address in the register window is index * 4).
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/xenos.h"

namespace orvix::graphics::reg {

// Ranges with a fixed role.
inline constexpr uint32_t kContextRegistersBase = 0x2000;
inline constexpr uint32_t kAluConstantsBase = 0x4000;     // 512 four-component float constants
inline constexpr uint32_t kFetchConstantsBase = 0x4800;   // 32 six-word fetch constants
inline constexpr uint32_t kBoolConstantsBase = 0x4900;    // 256 booleans in 8 words
inline constexpr uint32_t kLoopConstantsBase = 0x4908;    // 32 loop constants

// Words without fields.
inline constexpr uint32_t CP_RB_WPTR = 0x01C5;  // the primary ring's write pointer, in words
inline constexpr uint32_t SCRATCH_UMSK = 0x01DC;  // bit i: SCRATCH_REGi is mirrored to memory
inline constexpr uint32_t SCRATCH_ADDR = 0x01DD;  // where the mirrored scratch registers go
// The bin mask and select of predicated packets, as the SET_BIN packets leave them.
inline constexpr uint32_t CP_BIN_MASK_LO = 0x0454;
inline constexpr uint32_t CP_BIN_MASK_HI = 0x0455;
inline constexpr uint32_t CP_BIN_SELECT_LO = 0x0456;
inline constexpr uint32_t CP_BIN_SELECT_HI = 0x0457;
inline constexpr uint32_t SCRATCH_REG0 = 0x0578;  // eight registers, SCRATCH_REG0 to SCRATCH_REG7
inline constexpr uint32_t kScratchRegisterCount = 8;
inline constexpr uint32_t PA_SC_VIZ_QUERY_STATUS_0 = 0x0C44;  // visible bit per query id 0-31
inline constexpr uint32_t PA_SC_VIZ_QUERY_STATUS_1 = 0x0C45;  // ... and 32-63
inline constexpr uint32_t COHER_SIZE_HOST = 0x0A2F;
inline constexpr uint32_t COHER_BASE_HOST = 0x0A30;
inline constexpr uint32_t RB_BC_CONTROL = 0x0F01;
inline constexpr uint32_t D1GRPH_PRIMARY_SURFACE_ADDRESS = 0x1844;
inline constexpr uint32_t D1MODE_V_COUNTER = 0x194C;
inline constexpr uint32_t D1MODE_VBLANK_VLINE_STATUS = 0x1951;
inline constexpr uint32_t DC_LUT_SEQ_COLOR = 0x1923;  // one channel of a 256-table entry per write
inline constexpr uint32_t DC_LUT_PWL_DATA = 0x1924;   // one channel of a PWL segment per write
inline constexpr uint32_t VGT_EVENT_INITIATOR = 0x21F9;
inline constexpr uint32_t VGT_DMA_BASE = 0x21FA;
inline constexpr uint32_t RB_SAMPLE_COUNT_ADDR = 0x2325;

union COHER_STATUS_HOST {
  static constexpr uint32_t kRegisterIndex = 0x0A31;
  uint32_t value;
  BitField<24, 1, bool> vc_action_ena;
  BitField<25, 1, bool> tc_action_ena;
  BitField<31, 1, bool> status;  // a coherency request is pending
};
static_assert(sizeof(COHER_STATUS_HOST) == 4);

union DC_LUT_RW_INDEX {
  static constexpr uint32_t kRegisterIndex = 0x1922;
  uint32_t value;
  BitField<0, 8> rw_index;      // 256-table entry
  BitField<0, 7> pwl_rw_index;  // PWL segment
};
static_assert(sizeof(DC_LUT_RW_INDEX) == 4);

// A whole 256-table entry; also the layout of the table's entries.
union DC_LUT_30_COLOR {
  static constexpr uint32_t kRegisterIndex = 0x1925;
  uint32_t value;
  BitField<0, 10> color_10_blue;
  BitField<10, 10> color_10_green;
  BitField<20, 10> color_10_red;
};
static_assert(sizeof(DC_LUT_30_COLOR) == 4);

union DC_LUT_WRITE_EN_MASK {
  static constexpr uint32_t kRegisterIndex = 0x1927;
  uint32_t value;
  BitField<0, 1, bool> write_en_blue;
  BitField<1, 1, bool> write_en_green;
  BitField<2, 1, bool> write_en_red;
  BitField<0, 3> write_en_mask;
};
static_assert(sizeof(DC_LUT_WRITE_EN_MASK) == 4);

union AVIVO_D1MODE_VIEWPORT_SIZE {
  static constexpr uint32_t kRegisterIndex = 0x1961;
  uint32_t value;
  BitField<0, 16> viewport_height;
  BitField<16, 16> viewport_width;
};
static_assert(sizeof(AVIVO_D1MODE_VIEWPORT_SIZE) == 4);

union VGT_DMA_SIZE {
  static constexpr uint32_t kRegisterIndex = 0x21FB;
  uint32_t value;
  BitField<0, 24> num_words;  // in indices
  BitField<30, 2, xenos::Endian> swap_mode;
};
static_assert(sizeof(VGT_DMA_SIZE) == 4);

union VGT_DRAW_INITIATOR {
  static constexpr uint32_t kRegisterIndex = 0x21FC;
  uint32_t value;
  BitField<0, 6, xenos::PrimitiveType> prim_type;
  BitField<6, 2, xenos::SourceSelect> source_select;
  BitField<8, 2, xenos::MajorMode> major_mode;
  BitField<11, 1, xenos::IndexFormat> index_size;
  BitField<16, 16> num_indices;
};
static_assert(sizeof(VGT_DRAW_INITIATOR) == 4);

union RB_MODECONTROL {
  static constexpr uint32_t kRegisterIndex = 0x2208;
  uint32_t value;
  BitField<0, 3> edram_mode;
};
static_assert(sizeof(RB_MODECONTROL) == 4);

union VGT_OUTPUT_PATH_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2284;
  uint32_t value;
  BitField<0, 2> path_select;
};
static_assert(sizeof(VGT_OUTPUT_PATH_CNTL) == 4);

union VGT_HOS_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2285;
  uint32_t value;
  BitField<0, 2> tess_mode;
};
static_assert(sizeof(VGT_HOS_CNTL) == 4);

// Floats: the tessellation factors without the guest's +1.
inline constexpr uint32_t VGT_HOS_MAX_TESS_LEVEL = 0x2286;
inline constexpr uint32_t VGT_HOS_MIN_TESS_LEVEL = 0x2287;

union PA_SC_VIZ_QUERY {
  static constexpr uint32_t kRegisterIndex = 0x2293;
  uint32_t value;
  BitField<0, 1, bool> viz_query_ena;
  BitField<7, 1, bool> kill_pix_post_hi_z;
};
static_assert(sizeof(PA_SC_VIZ_QUERY) == 4);

}  // namespace orvix::graphics::reg
