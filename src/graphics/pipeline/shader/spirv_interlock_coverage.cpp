// The render back end in the pixel shader: which guest samples the host covered, and where the
// pixel's samples lie in the embedded render memory at the draw resolution scale.
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

// A tile is 80 x 16 samples of 32 bits (40 x 16 of 64 bits), 2048 tiles in all.
constexpr uint32_t kEdramTileWidthSamples = 80;
constexpr uint32_t kEdramTileHeightSamples = 16;
constexpr uint32_t kEdramTileDwords = kEdramTileWidthSamples * kEdramTileHeightSamples;
constexpr uint32_t kEdramTileCount = 2048;

}  // namespace

// FSI_DepthStencilTest asks this too: when it holds, the test may hold its words back instead of
// storing them. A shader that writes its own depth can't qualify, since that depth isn't known
// until the shader has run.
bool SpirvShaderTranslator::FSI_IsEarlyDepthStencil() const {
  const Shader& shader = current_shader();
  return edram_interlock_ && !depth_only_pixel_shader_ && !shader.writes_depth() && !shader.uses_memexport();
}

// The address counts dwords from the start of the buffer. Storage buffers have a class of their
// own from SPIR-V 1.3; before that they are declared Uniform, and the pointer must name the same
// class as its variable.
spv::Id SpirvShaderTranslator::FSI_EdramWordPointer(spv::Id address) {
  spv::StorageClass storage_class = features_.spirv_version >= Features::kSpirvVersion1_3
                                        ? spv::StorageClassStorageBuffer
                                        : spv::StorageClassUniform;
  return CreateAccessChain(storage_class, fragment_.buffer_edram, {const_int_0_, address}, type_uint_);
}

// msaa_samples is a code here and in the methods below: 0 for one sample, 1 for two, 2 for four.
// The result has guest sample s at bit s and is kept in fsi_sample_mask_, which
// FSI_DepthStencilTest reads and narrows.
spv::Id SpirvShaderTranslator::FSI_LoadSampleMask(spv::Id msaa_samples) {
  SpirvBuilder& b = builder();
  spv::Id input = b.createUnaryOp(
      spv::OpBitcast, type_uint_,
      b.createLoad(CreateAccessChain(spv::StorageClassInput, fragment_.input_sample_mask, {const_int_0_}, type_int_),
                   spv::NoPrecision));
  auto insert = [&](spv::Id base, spv::Id field, uint32_t offset, uint32_t count) {
    return b.createQuadOp(spv::OpBitFieldInsert, type_uint_, base, field, b.makeUintConstant(offset),
                          b.makeUintConstant(count));
  };
  // Reversal puts host bit b at 31 - b, so a shift by 30 leaves host bits 1 and 0 at bits 0 and 1.
  // A shift by 29 leaves host bits 2 and 1 there; inserted at bit 1, they turn a mask of 0b0011
  // into 0b0101.
  auto reversed_right = [&](uint32_t shift) {
    return b.createBinOp(spv::OpShiftRightLogical, type_uint_, b.createUnaryOp(spv::OpBitReverse, type_uint_, input),
                         b.makeUintConstant(shift));
  };
  std::vector<std::pair<spv::Id, spv::Id>> masks;
  SpirvBuilder::SwitchBuilder samples_switch(msaa_samples, spv::SelectionControlDontFlattenMask, b);
  samples_switch.makeBeginDefault();
  masks.emplace_back(input, b.getBuildPoint()->getId());
  samples_switch.makeBeginCase(1);
  spv::Id two;
  if (msaa_2x_interlock_) {
    // Host samples 1 and 0 are guest samples 0 and 1.
    two = reversed_right(30);
  } else {
    // Rendered as four: guest samples 0 and 1 are host samples 0 and 3.
    two = insert(input,
                 b.createTriOp(spv::OpBitFieldUExtract, type_uint_, input, b.makeUintConstant(3), b.makeUintConstant(1)),
                 1, 31);
  }
  masks.emplace_back(two, b.getBuildPoint()->getId());
  samples_switch.makeBeginCase(2);
  // Host samples 1 and 2 are guest samples 2 and 1.
  masks.emplace_back(insert(input, reversed_right(29), 1, 2), b.getBuildPoint()->getId());
  samples_switch.makeEndSwitch();
  // A phi must name the block each value arrives from, so every case records its build point
  // before the next case begins.
  fsi_sample_mask_ = CreatePhi(type_uint_, masks);
  return fsi_sample_mask_;
}

// Finds sample 0 of the pixel in each layout; FSI_AddSampleOffset reaches the others. At scale 1
// with one sample, pixel (100, 20) lies in half column 2 at x 20 and in tile row 1 at y 4. With P
// dwords per row of tiles, the 32-bit colour offset is P + 1280 + 320 + 20 and the 64-bit one 2P +
// 2560 + 320 + 40.
void SpirvShaderTranslator::FSI_LoadEdramOffsets(spv::Id msaa_samples) {
  SpirvBuilder& b = builder();
  auto uint_op = [&](spv::Op op, spv::Id x, spv::Id y) { return b.createBinOp(op, type_uint_, x, y); };
  auto constant = [&](uint32_t value) { return b.makeUintConstant(value); };
  spv::Id coordinates = b.createLoad(fragment_.input_fragment_coordinates, spv::NoPrecision);
  // Pixel centres lie at .5, so truncation gives the pixel's index.
  auto pixel = [&](uint32_t axis) {
    return b.createUnaryOp(spv::OpConvertFToU, type_uint_, b.createCompositeExtract(coordinates, type_float_, axis));
  };
  // Four samples double both coordinates, two only y.
  auto shift_if_at_least = [&](uint32_t samples_code) {
    return b.createTriOp(spv::OpSelect, type_uint_,
                         b.createBinOp(spv::OpUGreaterThanEqual, type_bool_, msaa_samples, constant(samples_code)),
                         constant(1), const_uint_0_);
  };
  spv::Id sample_x = uint_op(spv::OpShiftLeftLogical, pixel(0), shift_if_at_least(2));
  spv::Id sample_y = uint_op(spv::OpShiftLeftLogical, pixel(1), shift_if_at_least(1));

  uint32_t scale_x = draw_resolution_scale_x_, scale_y = draw_resolution_scale_y_;
  spv::Id half_tile_width = constant(kEdramTileWidthSamples / 2 * scale_x);
  spv::Id tile_height = constant(kEdramTileHeightSamples * scale_y);
  spv::Id tile_dwords = constant(kEdramTileDwords * scale_x * scale_y);
  // Half tiles are the unit because depth swaps them and a 64-bit tile spans just one.
  spv::Id half_column = uint_op(spv::OpUDiv, sample_x, half_tile_width);
  spv::Id x_in_half = uint_op(spv::OpUMod, sample_x, half_tile_width);
  spv::Id tile_row = uint_op(spv::OpUDiv, sample_y, tile_height);
  spv::Id y_in_tile = uint_op(spv::OpUMod, sample_y, tile_height);
  spv::Id row_offset = uint_op(spv::OpIMul, y_in_tile, constant(kEdramTileWidthSamples * scale_x));
  spv::Id row_base = uint_op(spv::OpIMul, LoadSystemConstant(kSystemConstantEdram32bppTilePitchDwordsScaled, type_uint_),
                             tile_row);
  // Leaves out the half tile width that depth adds in even halves and 32-bit colour in odd ones.
  spv::Id common = uint_op(
      spv::OpIAdd,
      uint_op(spv::OpIAdd, row_base,
              uint_op(spv::OpIAdd,
                      uint_op(spv::OpIMul, uint_op(spv::OpShiftRightLogical, half_column, constant(1)), tile_dwords),
                      row_offset)),
      x_in_half);
  spv::Id odd_half = b.createBinOp(spv::OpINotEqual, type_bool_, uint_op(spv::OpBitwiseAnd, half_column, constant(1)),
                                   const_uint_0_);
  // The halves of a depth tile are swapped; the address wraps at the end of the memory.
  fsi_depth_address_ = uint_op(
      spv::OpUMod,
      uint_op(spv::OpIAdd,
              uint_op(spv::OpIAdd, LoadSystemConstant(kSystemConstantEdramDepthBaseDwordsScaled, type_uint_), common),
              b.createTriOp(spv::OpSelect, type_uint_, odd_half, const_uint_0_, half_tile_width)),
      constant(kEdramTileDwords * kEdramTileCount * scale_x * scale_y));
  // The colour offsets are set just for shaders that write colour, so FSI_ColorTargetSampleAddress
  // depends on that being so.
  if (!current_shader().writes_color_targets()) return;
  fsi_color_address_32bpp_ = uint_op(spv::OpIAdd, common,
                                     b.createTriOp(spv::OpSelect, type_uint_, odd_half, half_tile_width, const_uint_0_));
  // A 64-bit tile is 40 samples wide: its index is the half column, its rows twice as long.
  fsi_color_address_64bpp_ =
      uint_op(spv::OpIAdd,
              uint_op(spv::OpIAdd, uint_op(spv::OpShiftLeftLogical, row_base, constant(1)),
                      uint_op(spv::OpIAdd, uint_op(spv::OpIMul, tile_dwords, half_column), row_offset)),
              uint_op(spv::OpShiftLeftLogical, x_in_half, constant(1)));
}

// The offsets are shared by the colour targets, so this target's base is added here, and the sum
// wraps at the end of the scaled memory. The result is signed to match the constants of
// FSI_AddSampleOffset.
spv::Id SpirvShaderTranslator::FSI_ColorTargetSampleAddress(uint32_t target, spv::Id is_64bpp) {
  SpirvBuilder& b = builder();
  spv::Id relative =
      b.createTriOp(spv::OpSelect, type_uint_, is_64bpp, fsi_color_address_64bpp_, fsi_color_address_32bpp_);
  spv::Id address = b.createBinOp(
      spv::OpUMod, type_uint_,
      b.createBinOp(spv::OpIAdd, type_uint_,
                    LoadSystemConstant(kSystemConstantEdramRTBaseDwordsScaled, type_uint_,
                                       {b.makeIntConstant(int(target))}),
                    relative),
      b.makeUintConstant(kEdramTileDwords * kEdramTileCount * draw_resolution_scale_x_ * draw_resolution_scale_y_));
  return b.createUnaryOp(spv::OpBitcast, type_int_, address);
}

// At scale 1, guest samples 0 to 3 are at +0, +80, +1 and +81 dwords, or at +0, +80, +2 and +82 in
// a 64-bit target, whose rows are 80 dwords too. Samples 0 and 1 lie one above the other, which
// fits two samples doubling only y. Depth passes NoResult as is_64bpp, as it has one dword per
// sample.
spv::Id SpirvShaderTranslator::FSI_AddSampleOffset(spv::Id sample_0_address, uint32_t sample_index,
                                                   spv::Id is_64bpp) {
  if (sample_index == 0) return sample_0_address;
  SpirvBuilder& b = builder();
  // Samples of a pixel pair up in rows and columns inside one tile: no wrap is needed.
  int row = int(kEdramTileWidthSamples * draw_resolution_scale_x_);
  spv::Id offset;
  if (sample_index == 1) {
    offset = b.makeIntConstant(row);
  } else {
    int column = sample_index == 3 ? row : 0;
    offset = b.makeIntConstant(column + 1);
    if (is_64bpp != spv::NoResult) {
      offset = b.createTriOp(spv::OpSelect, type_int_, is_64bpp, b.makeIntConstant(column + 2), offset);
    }
  }
  return b.createBinOp(spv::OpIAdd, type_int_, sample_0_address, offset);
}

}  // namespace orvix::graphics
