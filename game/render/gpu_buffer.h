// The render device layer's record of one GPU buffer; its size counts in the GPU memory count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct GpuBufferRecord {
  orvix::be<uint32_t> word;
  orvix::be<uint32_t> resource;  // the GPU resource, 0 when none
  orvix::be<uint32_t> size;      // bytes
  orvix::be<uint32_t> spare;
};
static_assert(offsetof(GpuBufferRecord, size) == 8 && sizeof(GpuBufferRecord) == 16);

}  // namespace tarn::render
