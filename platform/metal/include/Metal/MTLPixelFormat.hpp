// Pixel formats, with the platform's numbers. Only these have storage in the stand-in; a texture of
// any other format is refused at creation.
#pragma once

#include "Foundation/Foundation.hpp"

namespace MTL {

enum PixelFormat : NS::UInteger {
  PixelFormatInvalid = 0,
  PixelFormatRG16Uint = 63,
  PixelFormatRGBA8Unorm = 70,
  PixelFormatRGBA8Unorm_sRGB = 71,
  PixelFormatBGRA8Unorm = 80,
  PixelFormatBGRA8Unorm_sRGB = 81,
  PixelFormatRGB10A2Unorm = 90,
  PixelFormatDepth32Float = 252,
  PixelFormatDepth24Unorm_Stencil8 = 255,
  PixelFormatDepth32Float_Stencil8 = 260,
  PixelFormatX32_Stencil8 = 261,
};

}  // namespace MTL
