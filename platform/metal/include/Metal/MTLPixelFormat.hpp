// Pixel formats, with the platform's numbers. The stand-in has storage for the 8-bit R, RG, RGBA and
// BGRA, 10:10:10:2, 16-bit normalised, RGBA8Snorm, the render targets' half, float and unsigned integer
// formats and the depth/stencil formats; the others are here for the texture cache's choice of
// format, and a texture of one of them is refused at creation.
#pragma once

#include "Foundation/Foundation.hpp"

namespace MTL {

enum PixelFormat : NS::UInteger {
  PixelFormatInvalid = 0,
  PixelFormatR8Unorm = 10,
  PixelFormatR8Snorm = 12,
  PixelFormatR16Unorm = 20,
  PixelFormatR16Snorm = 22,
  PixelFormatR16Float = 25,
  PixelFormatRG8Unorm = 30,
  PixelFormatRG8Snorm = 32,
  PixelFormatB5G6R5Unorm = 40,
  PixelFormatA1BGR5Unorm = 41,
  PixelFormatABGR4Unorm = 42,
  PixelFormatR32Uint = 53,
  PixelFormatR32Float = 55,
  PixelFormatRG16Unorm = 60,
  PixelFormatRG16Snorm = 62,
  PixelFormatRG16Uint = 63,
  PixelFormatRG16Float = 65,
  PixelFormatRGBA8Unorm = 70,
  PixelFormatRGBA8Unorm_sRGB = 71,
  PixelFormatRGBA8Snorm = 72,
  PixelFormatRGBA8Uint = 73,
  PixelFormatBGRA8Unorm = 80,
  PixelFormatBGRA8Unorm_sRGB = 81,
  PixelFormatRGB10A2Unorm = 90,
  PixelFormatRG32Uint = 103,
  PixelFormatRG32Float = 105,
  PixelFormatRGBA16Unorm = 110,
  PixelFormatRGBA16Snorm = 112,
  PixelFormatRGBA16Uint = 113,
  PixelFormatRGBA16Float = 115,
  PixelFormatRGBA32Float = 125,
  PixelFormatBC1_RGBA = 130,
  PixelFormatBC2_RGBA = 132,
  PixelFormatBC3_RGBA = 134,
  PixelFormatBC5_RGUnorm = 142,
  PixelFormatDepth32Float = 252,
  PixelFormatDepth24Unorm_Stencil8 = 255,
  PixelFormatDepth32Float_Stencil8 = 260,
  PixelFormatX32_Stencil8 = 261,
};

}  // namespace MTL
