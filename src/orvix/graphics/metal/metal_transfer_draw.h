// Drawing of one ownership-transfer invocation for one destination sample: the geometry of the
// invocation (tile batches, rectangle instances in a buffer, or inline rectangles) and what the
// render encoder was last given, so that constants, viewport, scissor and the instance binding
// are sent only when they change.
#pragma once

#include <cstdint>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_transfer_shader.h"

namespace orvix::graphics::metal {

// Inline instance data goes in chunks of at most this many rectangles (3,840 bytes).
inline constexpr uint32_t kTransferMaxInlineRectangles = 240;

struct TransferTileBatch {
  MTL::Buffer* buffer;  // borrowed
  uint64_t offset;      // of the batch's first record
  uint32_t instance_count;
  MTL::ScissorRect scissor;
};

// Lives for one render encoder, shared by every invocation drawn with it; starts cleared.
struct TransferDrawState {
  enum class InstanceBinding : uint8_t { kNone, kBuffer, kInlineBytes };

  MTL::RenderCommandEncoder* encoder = nullptr;
  uint32_t dest_width = 0;
  uint32_t dest_height = 0;

  TransferShaderConstants constants{};
  TransferShaderConstants bound_constants{};
  bool constants_bound = false;
  bool viewport_set = false;
  MTL::ScissorRect scissor{};
  bool scissor_valid = false;
  InstanceBinding instance_binding = InstanceBinding::kNone;
  MTL::Buffer* bound_buffer = nullptr;
  uint64_t bound_offset = 0;
  bool single_rectangle_bound = false;
  TransferRectInstance single_rectangle{};

  // The current invocation's geometry: tile batches when tile_instanced, else the rectangle
  // instances in rectangle_buffer, else the inline rectangles.
  bool tile_instanced = false;
  std::vector<TransferTileBatch> tile_batches;
  MTL::Buffer* rectangle_buffer = nullptr;
  uint64_t rectangle_offset = 0;
  uint32_t rectangle_count = 0;
  std::vector<TransferRectInstance> rectangles;

  // A new encoder: nothing is bound or remembered; the constants and geometry stay.
  void ResetEncoder(MTL::RenderCommandEncoder* new_encoder, uint32_t width, uint32_t height);
  // A new invocation: no geometry yet.
  void ResetGeometry();
};

// Draws the current invocation's geometry for destination sample `sample`.
void DrawTransferForSample(TransferDrawState& state, uint32_t sample);

}  // namespace orvix::graphics::metal
