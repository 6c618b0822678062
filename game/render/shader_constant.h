// One four-float shader constant register, as the constant shadows and the register tables hold it.
#pragma once

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct ShaderConstant {
  orvix::be<float> v[4];  // x, y, z, w
};
static_assert(sizeof(ShaderConstant) == 16);

}  // namespace tarn::render
