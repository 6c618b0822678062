/*
 * Draws the rectangles or tiles of a transfer as instanced quads and skips encoder calls that
 * would repeat what is already bound. DrawTransferForSample sends the constants, then picks one
 * kind of geometry; the helpers compare each request with the values remembered in
 * TransferDrawState and update both together. ResetEncoder must run when the encoder changes,
 * since those memories describe one encoder, and ResetGeometry before the geometry of another
 * invocation is filled in.
 */
#include "orvix/graphics/metal/metal_transfer_draw.h"

#include <algorithm>
#include <cstring>

namespace orvix::graphics::metal {

namespace {

// A strip of four vertices makes the two triangles of a quad; the instance supplies its position.
constexpr NS::UInteger kQuadVertexCount = 4;

bool SameScissor(const MTL::ScissorRect& a, const MTL::ScissorRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

void SetScissorOnce(TransferDrawState& state, const MTL::ScissorRect& scissor) {
  if (state.scissor_valid && SameScissor(state.scissor, scissor)) return;
  state.encoder->setScissorRect(scissor);
  state.scissor = scissor;
  state.scissor_valid = true;
}

// Viewport over the whole destination once per encoder, and the full scissor.
void SetWholeDestination(TransferDrawState& state) {
  if (!state.viewport_set) {
    state.encoder->setViewport(MTL::Viewport{0.0, 0.0, double(state.dest_width), double(state.dest_height), 0.0, 1.0});
    state.viewport_set = true;
  }
  SetScissorOnce(state, MTL::ScissorRect{0, 0, state.dest_width, state.dest_height});
}

// Buffer and offset must both match for the call to be skipped. Binding a buffer also replaces
// inline bytes in the same slot, so the remembered single rectangle is forgotten.
void BindInstanceBuffer(TransferDrawState& state, MTL::Buffer* buffer, uint64_t offset) {
  if (state.instance_binding == TransferDrawState::InstanceBinding::kBuffer && state.bound_buffer == buffer &&
      state.bound_offset == offset) {
    return;
  }
  state.encoder->setVertexBuffer(buffer, offset, kTransferInstanceBuffer);
  state.instance_binding = TransferDrawState::InstanceBinding::kBuffer;
  state.bound_buffer = buffer;
  state.bound_offset = offset;
  state.single_rectangle_bound = false;
}

void DrawQuads(TransferDrawState& state, uint32_t instance_count) {
  state.encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, 0, kQuadVertexCount, instance_count);
}

void DrawInlineRectangles(TransferDrawState& state) {
  const std::vector<TransferRectInstance>& rectangles = state.rectangles;
  for (size_t first = 0; first < rectangles.size();) {
    // 500 rectangles go out as draws of 240, 240 and 20. The limit keeps each chunk below the 4 KB
    // that Metal takes as inline bytes.
    const uint32_t count = uint32_t(std::min<size_t>(rectangles.size() - first, kTransferMaxInlineRectangles));
    const TransferRectInstance& rectangle = rectangles[first];
    if (count == 1) {
      // Only a lone rectangle is remembered, so samples that repeat it need no new upload; larger
      // chunks are sent each time.
      const bool same = state.instance_binding == TransferDrawState::InstanceBinding::kInlineBytes &&
                        state.single_rectangle_bound &&
                        std::memcmp(&state.single_rectangle, &rectangle, sizeof(rectangle)) == 0;
      if (!same) {
        state.encoder->setVertexBytes(&rectangle, sizeof(rectangle), kTransferInstanceBuffer);
        state.single_rectangle = rectangle;
        state.single_rectangle_bound = true;
      }
    } else {
      state.encoder->setVertexBytes(&rectangle, count * sizeof(TransferRectInstance), kTransferInstanceBuffer);
      state.single_rectangle_bound = false;
    }
    state.instance_binding = TransferDrawState::InstanceBinding::kInlineBytes;
    // The inline bytes have displaced the buffer, so a later BindInstanceBuffer has to bind it
    // again.
    state.bound_buffer = nullptr;
    state.bound_offset = 0;
    DrawQuads(state, count);
    first += count;
  }
}

}  // namespace

// A fresh Metal encoder has none of the old bindings; a flag left set here would suppress a call
// that it needs.
void TransferDrawState::ResetEncoder(MTL::RenderCommandEncoder* new_encoder, uint32_t width, uint32_t height) {
  encoder = new_encoder;
  dest_width = width;
  dest_height = height;
  constants_bound = false;
  viewport_set = false;
  scissor_valid = false;
  instance_binding = InstanceBinding::kNone;
  bound_buffer = nullptr;
  bound_offset = 0;
  single_rectangle_bound = false;
}

void TransferDrawState::ResetGeometry() {
  tile_instanced = false;
  tile_batches.clear();
  rectangle_buffer = nullptr;
  rectangle_offset = 0;
  rectangle_count = 0;
  rectangles.clear();
}

void DrawTransferForSample(TransferDrawState& state, uint32_t sample) {
  if (!state.encoder) return;
  state.constants.dest_sample_id = sample;
  // The sample index is part of the compared bytes, so moving to another sample sends the
  // constants again.
  if (!state.constants_bound ||
      std::memcmp(&state.bound_constants, &state.constants, sizeof(TransferShaderConstants)) != 0) {
    state.encoder->setVertexBytes(&state.constants, sizeof(TransferShaderConstants), kTransferConstantsBuffer);
    state.encoder->setFragmentBytes(&state.constants, sizeof(TransferShaderConstants), kTransferConstantsBuffer);
    state.bound_constants = state.constants;
    state.constants_bound = true;
  }

  // The first kind that applies is the only one drawn. Tile instancing with no batches draws
  // nothing and does not fall back to rectangles.
  if (state.tile_instanced) {
    SetWholeDestination(state);
    for (const TransferTileBatch& batch : state.tile_batches) {
      SetScissorOnce(state, batch.scissor);
      BindInstanceBuffer(state, batch.buffer, batch.offset);
      DrawQuads(state, batch.instance_count);
    }
  } else if (state.rectangle_buffer && state.rectangle_count) {
    SetWholeDestination(state);
    BindInstanceBuffer(state, state.rectangle_buffer, state.rectangle_offset);
    DrawQuads(state, state.rectangle_count);
  } else if (!state.rectangles.empty()) {
    SetWholeDestination(state);
    DrawInlineRectangles(state);
  }
}

}  // namespace orvix::graphics::metal
