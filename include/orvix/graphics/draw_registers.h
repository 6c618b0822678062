// The GPU registers of the rasteriser, the render back end and copies that draw-state derivation
// and resolves read, by their hardware index.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/render_target_format.h"
#include "orvix/graphics/xenos.h"

namespace orvix::graphics::xenos {

// RB_MODECONTROL's EDRAM modes that draw anything.
enum class ModeControl : uint32_t {
  kColorDepth = 4,
  kDepth = 5,
};

// SQ_PROGRAM_CNTL's vertex export mode that sends the vertex shader's exports to another pass.
inline constexpr uint32_t kVertexExportModeMultipass = 7;

// The render back end's depth, stencil and alpha tests, numbered by bits (1 less, 2 equal, 4
// greater), unlike the compare functions of the command packets.
enum class RenderCompareFunction : uint32_t {
  kNever = 0,
  kLess = 1,
  kEqual = 2,
  kLessEqual = 3,
  kGreater = 4,
  kNotEqual = 5,
  kGreaterEqual = 6,
  kAlways = 7,
};

// What a stencil test does to the stored value.
enum class StencilOp : uint32_t {
  kKeep = 0,
  kZero = 1,
  kReplace = 2,
  kIncrementClamp = 3,
  kDecrementClamp = 4,
  kInvert = 5,
  kIncrementWrap = 6,
  kDecrementWrap = 7,
};

// How a face of a polygon is rasterised when the polygon mode is dual.
enum class PolygonType : uint32_t {
  kPoints = 0,
  kLines = 1,
  kTriangles = 2,
};

// Blend factors and operations of RB_BLENDCONTROL.
enum class BlendFactor : uint32_t {
  kZero = 0,
  kOne = 1,
  kSrcColor = 4,
  kOneMinusSrcColor = 5,
  kSrcAlpha = 6,
  kOneMinusSrcAlpha = 7,
  kDestColor = 8,
  kOneMinusDestColor = 9,
  kDestAlpha = 10,
  kOneMinusDestAlpha = 11,
  kConstantColor = 12,
  kOneMinusConstantColor = 13,
  kConstantAlpha = 14,
  kOneMinusConstantAlpha = 15,
  kSrcAlphaSaturate = 16,
};

enum class BlendOp : uint32_t {
  kAdd = 0,
  kSubtract = 1,
  kMin = 2,
  kMax = 3,
  kRevSubtract = 4,
};

// What a resolve copies from: a colour target or the depth target.
inline constexpr uint32_t kCopySourceDepth = 4;

enum class CopyCommand : uint32_t {
  kRaw = 0,
  kConvert = 1,
  kConstantOne = 2,
  kNull = 3,
};

// Resolve sample selection: one sample, or an average of several.
enum class CopySampleSelect : uint32_t {
  k0 = 0,
  k1 = 1,
  k2 = 2,
  k3 = 3,
  k01 = 4,
  k23 = 5,
  k0123 = 6,
};

}  // namespace orvix::graphics::xenos

namespace orvix::graphics::reg {

union RB_SURFACE_INFO {
  static constexpr uint32_t kRegisterIndex = 0x2000;
  uint32_t value;
  BitField<0, 14> surface_pitch;  // in pixels
  BitField<16, 2, xenos::MsaaSamples> msaa_samples;
};
static_assert(sizeof(RB_SURFACE_INFO) == 4);

// RB_COLOR_INFO, RB_COLOR1_INFO, RB_COLOR2_INFO and RB_COLOR3_INFO share one layout.
union RB_COLOR_INFO {
  static constexpr uint32_t kRegisterIndex = 0x2001;
  static constexpr uint32_t kRegisterIndices[4] = {0x2001, 0x2003, 0x2004, 0x2005};
  uint32_t value;
  BitField<0, 11> color_base;  // in EDRAM tiles
  BitField<16, 4, xenos::ColorRenderTargetFormat> color_format;
  BitField<20, 6, int32_t> color_exp_bias;  // the shader's colour output is scaled by 2^bias
};
static_assert(sizeof(RB_COLOR_INFO) == 4);

union RB_DEPTH_INFO {
  static constexpr uint32_t kRegisterIndex = 0x2002;
  uint32_t value;
  BitField<0, 11> depth_base;  // in EDRAM tiles
  BitField<16, 1, xenos::DepthRenderTargetFormat> depth_format;
};
static_assert(sizeof(RB_DEPTH_INFO) == 4);

union PA_SC_SCREEN_SCISSOR_TL {
  static constexpr uint32_t kRegisterIndex = 0x200E;
  uint32_t value;
  BitField<0, 15, int32_t> tl_x;
  BitField<16, 15, int32_t> tl_y;
};
static_assert(sizeof(PA_SC_SCREEN_SCISSOR_TL) == 4);

union PA_SC_SCREEN_SCISSOR_BR {
  static constexpr uint32_t kRegisterIndex = 0x200F;
  uint32_t value;
  BitField<0, 15, int32_t> br_x;
  BitField<16, 15, int32_t> br_y;
};
static_assert(sizeof(PA_SC_SCREEN_SCISSOR_BR) == 4);

union PA_SC_WINDOW_OFFSET {
  static constexpr uint32_t kRegisterIndex = 0x2080;
  uint32_t value;
  BitField<0, 15, int32_t> window_x_offset;
  BitField<16, 15, int32_t> window_y_offset;
};
static_assert(sizeof(PA_SC_WINDOW_OFFSET) == 4);

union PA_SC_WINDOW_SCISSOR_TL {
  static constexpr uint32_t kRegisterIndex = 0x2081;
  uint32_t value;
  BitField<0, 14> tl_x;
  BitField<16, 14> tl_y;
  BitField<31, 1, bool> window_offset_disable;
};
static_assert(sizeof(PA_SC_WINDOW_SCISSOR_TL) == 4);

union PA_SC_WINDOW_SCISSOR_BR {
  static constexpr uint32_t kRegisterIndex = 0x2082;
  uint32_t value;
  BitField<0, 14> br_x;
  BitField<16, 14> br_y;
};
static_assert(sizeof(PA_SC_WINDOW_SCISSOR_BR) == 4);

// VGT_MAX_VTX_INDX, VGT_MIN_VTX_INDX and VGT_INDX_OFFSET: 24-bit vertex index words.
union VGT_INDX_24 {
  static constexpr uint32_t kMaxRegisterIndex = 0x2100;
  static constexpr uint32_t kMinRegisterIndex = 0x2101;
  static constexpr uint32_t kOffsetRegisterIndex = 0x2102;
  uint32_t value;
  BitField<0, 24> index;
};
static_assert(sizeof(VGT_INDX_24) == 4);

union VGT_MULTI_PRIM_IB_RESET_INDX {
  static constexpr uint32_t kRegisterIndex = 0x2103;
  uint32_t value;
  BitField<0, 24> reset_indx;
};
static_assert(sizeof(VGT_MULTI_PRIM_IB_RESET_INDX) == 4);

// Four write bits (red, green, blue, alpha) per colour target, target i at bits 4i to 4i + 3.
inline constexpr uint32_t RB_COLOR_MASK = 0x2104;

// Floats.
inline constexpr uint32_t PA_CL_VPORT_XSCALE = 0x210F;
inline constexpr uint32_t PA_CL_VPORT_XOFFSET = 0x2110;
inline constexpr uint32_t PA_CL_VPORT_YSCALE = 0x2111;
inline constexpr uint32_t PA_CL_VPORT_YOFFSET = 0x2112;
inline constexpr uint32_t PA_CL_VPORT_ZSCALE = 0x2113;
inline constexpr uint32_t PA_CL_VPORT_ZOFFSET = 0x2114;
inline constexpr uint32_t RB_BLEND_RED = 0x2105;  // then green, blue, alpha
inline constexpr uint32_t RB_ALPHA_REF = 0x210E;
// User clip plane i is x, y, z, w from PA_CL_UCP_0_X + 4i.
inline constexpr uint32_t PA_CL_UCP_0_X = 0x2388;

union RB_DEPTHCONTROL {
  static constexpr uint32_t kRegisterIndex = 0x2200;
  uint32_t value;
  BitField<0, 1, bool> stencil_enable;
  BitField<1, 1, bool> z_enable;
  BitField<2, 1, bool> z_write_enable;
  BitField<4, 3, xenos::RenderCompareFunction> zfunc;
  BitField<7, 1, bool> backface_enable;  // the back face has its own stencil test
  BitField<8, 3, xenos::RenderCompareFunction> stencilfunc;
  BitField<11, 3, xenos::StencilOp> stencilfail;
  BitField<14, 3, xenos::StencilOp> stencilzpass;
  BitField<17, 3, xenos::StencilOp> stencilzfail;
  BitField<20, 3, xenos::RenderCompareFunction> stencilfunc_bf;
  BitField<23, 3, xenos::StencilOp> stencilfail_bf;
  BitField<26, 3, xenos::StencilOp> stencilzpass_bf;
  BitField<29, 3, xenos::StencilOp> stencilzfail_bf;
};
static_assert(sizeof(RB_DEPTHCONTROL) == 4);

// RB_STENCILREFMASK (front faces) and RB_STENCILREFMASK_BF (back faces) share one layout.
union RB_STENCILREFMASK {
  static constexpr uint32_t kRegisterIndex = 0x210D;
  static constexpr uint32_t kBackFaceRegisterIndex = 0x210C;
  uint32_t value;
  BitField<0, 8> stencilref;
  BitField<8, 8> stencilmask;
  BitField<16, 8> stencilwritemask;
};
static_assert(sizeof(RB_STENCILREFMASK) == 4);

union RB_COLORCONTROL {
  static constexpr uint32_t kRegisterIndex = 0x2202;
  uint32_t value;
  BitField<0, 3, xenos::RenderCompareFunction> alpha_func;
  BitField<3, 1, bool> alpha_test_enable;
  BitField<4, 1, bool> alpha_to_mask_enable;
  BitField<24, 8> alpha_to_mask_offsets;  // 2 bits per sample of the 2x2 dither pattern
};
static_assert(sizeof(RB_COLORCONTROL) == 4);

// RB_BLENDCONTROL0 to RB_BLENDCONTROL3 share one layout.
union RB_BLENDCONTROL {
  static constexpr uint32_t kRegisterIndices[4] = {0x2201, 0x2209, 0x220A, 0x220B};
  uint32_t value;
  BitField<0, 5, xenos::BlendFactor> color_srcblend;
  BitField<5, 3, xenos::BlendOp> color_comb_fcn;
  BitField<8, 5, xenos::BlendFactor> color_destblend;
  BitField<16, 5, xenos::BlendFactor> alpha_srcblend;
  BitField<21, 3, xenos::BlendOp> alpha_comb_fcn;
  BitField<24, 5, xenos::BlendFactor> alpha_destblend;
};
static_assert(sizeof(RB_BLENDCONTROL) == 4);

union PA_CL_CLIP_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2204;
  uint32_t value;
  BitField<0, 6> ucp_ena;  // user clip plane i enabled by bit i
  BitField<16, 1, bool> clip_disable;
  BitField<17, 1, bool> ucp_cull_only_ena;  // the user clip planes cull, not clip
  BitField<19, 1, bool> dx_clip_space_def;  // clip-space Z from 0 to 1, not -1 to 1
};
static_assert(sizeof(PA_CL_CLIP_CNTL) == 4);

union PA_SU_SC_MODE_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2205;
  uint32_t value;
  BitField<0, 1, bool> cull_front;
  BitField<1, 1, bool> cull_back;
  BitField<2, 1, bool> face;  // front faces are clockwise
  BitField<3, 2> poly_mode;   // kPolyModeDual: each face rasterised by its polygon type
  BitField<5, 3, xenos::PolygonType> polymode_front_ptype;
  BitField<8, 3, xenos::PolygonType> polymode_back_ptype;
  BitField<11, 1, bool> poly_offset_front_enable;
  BitField<12, 1, bool> poly_offset_back_enable;
  BitField<13, 1, bool> poly_offset_para_enable;  // offset for points and lines
  BitField<16, 1, bool> vtx_window_offset_enable;
  BitField<21, 1, bool> multi_prim_ib_ena;  // the reset index splits strips
};
static_assert(sizeof(PA_SU_SC_MODE_CNTL) == 4);
inline constexpr uint32_t kPolyModeDual = 1;

union PA_CL_VTE_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2206;
  uint32_t value;
  BitField<0, 1, bool> vport_x_scale_ena;
  BitField<1, 1, bool> vport_x_offset_ena;
  BitField<2, 1, bool> vport_y_scale_ena;
  BitField<3, 1, bool> vport_y_offset_ena;
  BitField<4, 1, bool> vport_z_scale_ena;
  BitField<5, 1, bool> vport_z_offset_ena;
  BitField<8, 1, bool> vtx_xy_fmt;  // the position's x and y are divided by w already
  BitField<9, 1, bool> vtx_z_fmt;   // its z is divided by w already
  BitField<10, 1, bool> vtx_w0_fmt;  // its w is w, not 1/w
};
static_assert(sizeof(PA_CL_VTE_CNTL) == 4);

union PA_SU_POINT_SIZE {
  static constexpr uint32_t kRegisterIndex = 0x2280;
  uint32_t value;
  BitField<0, 16> height;  // diameter in 1/8 pixel
  BitField<16, 16> width;
};
static_assert(sizeof(PA_SU_POINT_SIZE) == 4);

union PA_SU_POINT_MINMAX {
  static constexpr uint32_t kRegisterIndex = 0x2281;
  uint32_t value;
  BitField<0, 16> min_size;  // in 1/8 pixel
  BitField<16, 16> max_size;
};
static_assert(sizeof(PA_SU_POINT_MINMAX) == 4);

union PA_SU_VTX_CNTL {
  static constexpr uint32_t kRegisterIndex = 0x2302;
  uint32_t value;
  BitField<0, 1, bool> pix_center;  // pixel centres at integers: no half-pixel offset
};
static_assert(sizeof(PA_SU_VTX_CNTL) == 4);

// SQ_VS_CONST and SQ_PS_CONST: where the shader's float constants start.
union SQ_SHADER_CONST {
  static constexpr uint32_t kVertexRegisterIndex = 0x2307;
  static constexpr uint32_t kPixelRegisterIndex = 0x2308;
  uint32_t value;
  BitField<0, 9> base;
  BitField<12, 9> size;  // the highest index the window maps
};
static_assert(sizeof(SQ_SHADER_CONST) == 4);

union RB_COPY_CONTROL {
  static constexpr uint32_t kRegisterIndex = 0x2318;
  uint32_t value;
  BitField<0, 3> copy_src_select;  // colour target 0-3, or kCopySourceDepth
  BitField<4, 3, xenos::CopySampleSelect> copy_sample_select;
  BitField<8, 1, bool> color_clear_enable;
  BitField<9, 1, bool> depth_clear_enable;
  BitField<20, 2, xenos::CopyCommand> copy_command;
};
static_assert(sizeof(RB_COPY_CONTROL) == 4);

inline constexpr uint32_t RB_COPY_DEST_BASE = 0x2319;

union RB_COPY_DEST_PITCH {
  static constexpr uint32_t kRegisterIndex = 0x231A;
  uint32_t value;
  BitField<0, 14> copy_dest_pitch;
  BitField<16, 14> copy_dest_height;
};
static_assert(sizeof(RB_COPY_DEST_PITCH) == 4);

union RB_COPY_DEST_INFO {
  static constexpr uint32_t kRegisterIndex = 0x231B;
  uint32_t value;
  BitField<0, 3> copy_dest_endian;  // the swap of the destination's words, as its fetch undoes it
  BitField<3, 1, bool> copy_dest_array;  // a 3D or array destination
  BitField<4, 3> copy_dest_slice;
  BitField<7, 6, xenos::TextureFormat> copy_dest_format;
  BitField<16, 6, int32_t> copy_dest_exp_bias;
  BitField<24, 1, bool> copy_dest_swap;  // red and blue exchanged
};
static_assert(sizeof(RB_COPY_DEST_INFO) == 4);

inline constexpr uint32_t RB_DEPTH_CLEAR = 0x231D;
inline constexpr uint32_t RB_COLOR_CLEAR = 0x231E;
inline constexpr uint32_t RB_COLOR_CLEAR_LO = 0x231F;

// Floats.
inline constexpr uint32_t PA_SU_POLY_OFFSET_FRONT_SCALE = 0x2380;
inline constexpr uint32_t PA_SU_POLY_OFFSET_FRONT_OFFSET = 0x2381;
inline constexpr uint32_t PA_SU_POLY_OFFSET_BACK_SCALE = 0x2382;
inline constexpr uint32_t PA_SU_POLY_OFFSET_BACK_OFFSET = 0x2383;

}  // namespace orvix::graphics::reg

namespace orvix::graphics::xenos {

// A memory-export stream description: the four words of the float constant that a shader's
// export address names. The marker fields hold fixed values in a valid description.
struct vn_gpu_memexport_stream_t {
  union {
    uint32_t value;
    BitField<0, 30> base_address;  // in words
    BitField<30, 2> const_0x1;
  } dword_0;
  uint32_t dword_1;
  union {
    uint32_t value;
    BitField<8, 6, TextureFormat> format;
    BitField<20, 12> const_0x4b0;
  } dword_2;
  union {
    uint32_t value;
    BitField<0, 23> index_count;  // elements
    BitField<23, 9> const_0x96;
  } dword_3;
};
static_assert(sizeof(vn_gpu_memexport_stream_t) == 16);

}  // namespace orvix::graphics::xenos
