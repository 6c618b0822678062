// Running recorded encoders: load actions, copies and fills, and the host implementations of the
// kernels and draws that have one. Everything else is only recorded.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "src/objects.h"
#include "src/texels.h"
#include "src/vulkan_draws.h"

namespace orvix::metal {

// What a stage reads from a buffer slot: the bound buffer from its offset to its end, or the
// inline bytes when no buffer is bound. An index past the table or an empty slot gives an empty
// span, so a caller has to check the size before reading.
std::span<const std::byte> StageBindings::Bytes(size_t index) const {
  if (index >= kBuffers) return {};
  const BufferSlot& slot = buffers_[index];
  if (!slot.buffer) return slot.inline_bytes;
  const detail::BufferImpl* buffer = detail::BufferImpl::Of(slot.buffer);
  // The subtraction below is unsigned, so an offset past the end would wrap to a huge size without
  // this test. In a buffer of 256 bytes, offset 64 leaves 192 bytes and offset 256 leaves none.
  if (slot.offset >= buffer->size()) return {};
  return {buffer->storage() + slot.offset, buffer->size() - slot.offset};
}

// Covers the same range as Bytes, but for a bound buffer alone: inline bytes are held as const, so
// a slot filled by BindBytes yields an empty span here.
std::span<std::byte> StageBindings::MutableBytes(size_t index) const {
  if (index >= kBuffers || !buffers_[index].buffer) return {};
  const BufferSlot& slot = buffers_[index];
  const detail::BufferImpl* buffer = detail::BufferImpl::Of(slot.buffer);
  if (slot.offset >= buffer->size()) return {};
  return {buffer->storage() + slot.offset, buffer->size() - slot.offset};
}

// Replaces the whole slot, so inline bytes bound earlier at this index are forgotten. The pointer
// is stored without a retain; the recorded call has to keep the buffer alive while the bindings
// are in use. An index past the table is ignored, as in the other setters.
void StageBindings::BindBuffer(size_t index, MTL::Buffer* buffer, size_t offset) {
  if (index < kBuffers) buffers_[index] = BufferSlot{buffer, offset, {}};
}

// Keeps the bound buffer and moves where reading starts. If the slot holds inline bytes, the
// offset is stored but Bytes does not look at it.
void StageBindings::SetBufferOffset(size_t index, size_t offset) {
  if (index < kBuffers) buffers_[index].offset = offset;
}

// Stores the span, not a copy, so the bytes must outlive the use of these bindings. The null
// buffer is what makes Bytes choose the inline bytes.
void StageBindings::BindBytes(size_t index, std::span<const std::byte> bytes) {
  if (index < kBuffers) buffers_[index] = BufferSlot{nullptr, 0, bytes};
}

void StageBindings::BindTexture(size_t index, MTL::Texture* texture) {
  if (index < kTextures) textures_[index] = texture;
}

void StageBindings::BindSampler(size_t index, MTL::SamplerState* sampler) {
  if (index < kSamplers) samplers_[index] = sampler;
}

namespace detail {
namespace {

// Merges several lambdas into one visitor for std::visit. Overload resolution prefers a lambda
// that names the call type over a generic one, so [](const auto&) {} takes just the calls that
// have no handler of their own; without it the visit would not compile for them.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The image an attachment names and the depth plane within it.
std::pair<TexelImage, uint32_t> AttachmentImage(const MTL::RenderPassAttachmentDescriptor* a) {
  const MTL::Texture* texture = a->texture();
  // A 3D texture is addressed by depth plane, so its slice is 0 and the plane comes back as z; for
  // other types the slice picks the image and z stays 0. Plane 5 of a 3D texture gives slice 0
  // with z 5, while slice 5 of an array gives slice 5 with z 0.
  if (texture->textureType() == MTL::TextureType3D) {
    return {TextureImage(texture, uint32_t(a->level()), 0), uint32_t(a->depthPlane())};
  }
  return {TextureImage(texture, uint32_t(a->level()), uint32_t(a->slice())), 0};
}

// A blit's destination: only the region it copies into is marked written.
TexelImage BlitDestination(const MTL::Texture* texture, NS::UInteger level, NS::UInteger slice, MTL::Origin origin,
                           MTL::Size size) {
  // Requested as an image to read, although it is about to be written, because a copy may cover
  // just a part of it and the texels around the region have to survive.
  const TexelImage image = TextureImageToRead(texture, uint32_t(level), uint32_t(slice));
  MarkTexelsWritten(texture, uint32_t(level), uint32_t(slice), {origin.x, origin.y, size.width, size.height});
  return image;
}

// A render target the device keeps is cleared there; the others on the host.
void ApplyLoadActions(const MTL::RenderPassDescriptor* pass) {
  // An attachment without a texture, or with a load action other than clear, is left as it is. The
  // clears have to come before the first draw of the pass, or they would wipe what it drew.
  for (NS::UInteger i = 0; i < MTL::kMaxColorAttachments; ++i) {
    const MTL::RenderPassColorAttachmentDescriptor* a = pass->colorAttachments()->object(i);
    if (!a->texture() || a->loadAction() != MTL::LoadActionClear) continue;
    const MTL::ClearColor c = a->clearColor();
    const std::array<double, 4> color{c.red, c.green, c.blue, c.alpha};
    std::byte texel[8] = {};
    // Encoding needs the format alone, which does not differ between slices, so slice 0 serves
    // whatever slice the attachment names.
    EncodeClearColor(TextureImpl::Of(a->texture())->ImageInPlace(a->level(), 0).format, color, texel);
    // The device gets the first try, with the color already encoded as one texel. AttachmentImage
    // is called after that fails, so a clear done by the device does not ask for a host image.
    if (ClearTarget(a, ClearPlane::kColor, texel)) continue;
    auto [image, z] = AttachmentImage(a);
    FillColor(image, color, z, a->texture()->device());
  }
  if (const MTL::RenderPassDepthAttachmentDescriptor* a = pass->depthAttachment();
      a->texture() && a->loadAction() == MTL::LoadActionClear) {
    // The clear value is narrowed from double to float once, so the device and host paths clear to
    // the same depth.
    const float depth = float(a->clearDepth());
    std::byte texel[sizeof(depth)];
    std::memcpy(texel, &depth, sizeof(depth));
    if (!ClearTarget(a, ClearPlane::kDepth, texel)) {
      auto [image, z] = AttachmentImage(a);
      FillDepth(image, depth, z, a->texture()->device());
    }
  }
  if (const MTL::RenderPassStencilAttachmentDescriptor* a = pass->stencilAttachment();
      a->texture() && a->loadAction() == MTL::LoadActionClear) {
    // Stencil is cleared to the low 8 bits of the value in both paths: 0x1FF becomes 0xFF.
    const std::byte texel[1] = {std::byte(a->clearStencil())};
    if (!ClearTarget(a, ClearPlane::kStencil, texel)) {
      auto [image, z] = AttachmentImage(a);
      FillStencil(image, uint8_t(a->clearStencil()), z, a->texture()->device());
    }
  }
}

// Any stage other than fragment is served by the vertex bindings.
StageBindings& BindingsOf(Stage stage, StageBindings& vertex, StageBindings& fragment) {
  return stage == Stage::kFragment ? fragment : vertex;
}

// Replays a render pass: the set calls change one running state and a draw takes a copy of it. If
// the pipeline has a guest form, the draw is queued for the device; otherwise its host draw, if
// there is one, runs at once. Draws recorded before a pipeline is set do nothing.
void RunRenderPass(const EncoderRecord& record) {
  const MTL::RenderPassDescriptor* pass = record.render_pass.get();
  ApplyLoadActions(pass);
  auto [width, height] = PassSize(pass);
  GuestDraw state{};
  // Until the encoder sets its own, the viewport and scissor cover the whole target and the depth
  // range is 0 to 1.
  state.viewport = MTL::Viewport{0.0, 0.0, double(width), double(height), 0.0, 1.0};
  state.scissor = MTL::ScissorRect{0, 0, width, height};
  state.winding = MTL::WindingClockwise;
  const RenderPipelineStateImpl* pipeline = nullptr;
  StageBindings& vertex = state.vertex;
  StageBindings& fragment = state.fragment;
  // Guest draws wait in a batch that runs in one Vulkan submission; a host draw runs the batch
  // first, so that it sees what the guest draws wrote.
  std::vector<GuestDraw> batch;
  MTL::Device* device = nullptr;
  // The batch is emptied after it runs, or the next flush would draw the same things a second
  // time.
  auto run_batch = [&] {
    RunGuestDraws(device, pass, batch);
    batch.clear();
  };

  auto draw = [&](DrawInvocation invocation) {
    if (pipeline && pipeline->draw) {
      if (!batch.empty()) run_batch();
      (*pipeline->draw)(invocation);
    }
  };
  // Returns whether the draw was taken; false sends the caller on to the host path. A queued draw
  // holds raw pointers and spans into the record, which stays valid because the batch is run
  // before RunRenderPass returns.
  auto guest_draw = [&](GuestDraw d) {
    if (!pipeline || !pipeline->guest) return false;
    d.pipeline = pipeline;
    device = pipeline->device.get();
    batch.push_back(std::move(d));
    return true;
  };
  for (const EncoderCall& c : record.calls) {
    std::visit(
        Overloaded{
            [&](const call::SetRenderPipelineState& s) { pipeline = RenderPipelineStateImpl::Of(s.state.get()); },
            [&](const call::SetViewport& s) { state.viewport = s.viewport; },
            [&](const call::SetScissorRect& s) { state.scissor = s.rect; },
            [&](const call::SetCullMode& s) { state.cull = s.mode; },
            [&](const call::SetFrontFacingWinding& s) { state.winding = s.winding; },
            [&](const call::SetTriangleFillMode& s) { state.fill = s.mode; },
            [&](const call::SetDepthBias& s) {
              state.depth_bias = s.depth_bias;
              state.slope_scale = s.slope_scale;
              state.bias_clamp = s.clamp;
            },
            [&](const call::SetDepthClipMode& s) { state.clip = s.mode; },
            [&](const call::SetDepthStencilState& s) { state.depth_stencil = s.state.get(); },
            [&](const call::SetStencilReferenceValues& s) {
              state.stencil_front = s.front;
              state.stencil_back = s.back;
            },
            [&](const call::SetBlendColor& s) { state.blend_color = {s.red, s.green, s.blue, s.alpha}; },
            [&](const call::SetBuffer& s) {
              BindingsOf(s.stage, vertex, fragment).BindBuffer(s.index, s.buffer.get(), s.offset);
            },
            [&](const call::SetBufferOffset& s) { BindingsOf(s.stage, vertex, fragment).SetBufferOffset(s.index, s.offset); },
            [&](const call::SetBytes& s) { BindingsOf(s.stage, vertex, fragment).BindBytes(s.index, s.bytes); },
            [&](const call::SetTexture& s) { BindingsOf(s.stage, vertex, fragment).BindTexture(s.index, s.texture.get()); },
            [&](const call::SetSamplerState& s) {
              BindingsOf(s.stage, vertex, fragment).BindSampler(s.index, s.sampler.get());
            },
            [&](const call::DrawPrimitives& d) {
              // The copy freezes the state as of this call, since the batch runs later. With
              // viewport A, a draw, viewport B and another draw, the first keeps A; sharing the
              // running state would give both B.
              GuestDraw g = state;
              g.primitive = d.type;
              g.vertex_start = d.vertex_start;
              g.count = d.vertex_count;
              g.instance_count = d.instance_count;
              g.base_instance = d.base_instance;
              if (guest_draw(std::move(g))) return;
              draw(DrawInvocation{pipeline, pass, state.viewport, state.scissor, state.blend_color, d.type,
                                  d.vertex_start, d.vertex_count, d.instance_count, d.base_instance, false,
                                  MTL::IndexTypeUInt16, {}, 0, vertex, fragment, state.depth_stencil,
                                  state.stencil_front});
            },
            [&](const call::DrawIndexedPrimitives& d) {
              GuestDraw g = state;
              g.primitive = d.type;
              g.count = d.index_count;
              g.instance_count = d.instance_count;
              g.base_instance = d.base_instance;
              g.indexed = true;
              g.index_type = d.index_type;
              g.index_buffer = d.index_buffer.get();
              g.index_offset = d.index_buffer_offset;
              g.base_vertex = d.base_vertex;
              if (guest_draw(std::move(g))) return;
              const BufferImpl* indices = BufferImpl::Of(d.index_buffer.get());
              // The span starts at the index offset, so the host draw counts its indices from the
              // front of it. The vertex start is passed as 0 for an indexed draw, and base_vertex
              // carries the shift instead.
              std::span<const std::byte> bytes(indices->storage() + d.index_buffer_offset,
                                               indices->size() - d.index_buffer_offset);
              draw(DrawInvocation{pipeline, pass, state.viewport, state.scissor, state.blend_color, d.type, 0,
                                  d.index_count, d.instance_count, d.base_instance, true, d.index_type, bytes,
                                  d.base_vertex, vertex, fragment, state.depth_stencil, state.stencil_front});
            },
            [&](const call::SetTessellationFactorBuffer& s) {
              state.factor_buffer = s.buffer.get();
              state.factor_offset = s.offset;
            },
            [&](const call::DrawPatches& d) {
              // Patches have no host path, so without a guest pipeline the call does nothing.
              if (!pipeline || !pipeline->guest) return;
              // Patches of their own numbering (an index buffer, or instances with their own factors)
              // have no Vulkan counterpart here: refused and counted, never dropped unseen.
              const NS::UInteger most = UINT32_MAX / std::max<NS::UInteger>(d.control_points, 1);
              // Keeps start and count in control points within 32 bits. With 3 control points,
              // most is 1431655765; a start of 10 then allows up to 1431655755 patches. The start
              // is tested first so that the subtraction cannot wrap, and the zero test is needed
              // because the divisor above was raised to 1.
              if (d.patch_index_buffer || d.control_points == 0 || d.instance_count > 1 || d.patch_start > most ||
                  d.patch_count > most - d.patch_start) {
                DeviceImpl::Of(pipeline->device.get())
                    ->Vulkan()
                    .Refuse("a tessellated draw with a patch index buffer, of several instances or past 2^32 control points");
                return;
              }
              GuestDraw g = state;
              g.primitive = MTL::PrimitiveTypeTriangle;
              // The clamp matters just for an empty draw: with more than UINT32_MAX control
              // points, most is 0 and any patch at all was refused above.
              g.control_points = uint32_t(std::min<NS::UInteger>(d.control_points, UINT32_MAX));
              // Patches become plain vertex ranges: starting at patch 10 with 4 patches of 3
              // control points gives vertex 30 and a count of 12.
              g.vertex_start = d.patch_start * d.control_points;
              g.count = d.patch_count * d.control_points;
              g.instance_count = d.instance_count;
              g.base_instance = d.base_instance;
              guest_draw(std::move(g));
            },
            [](const auto&) {},
        },
        c);
  }
  // Draws after the last host draw are still waiting here and would be lost without this run.
  if (!batch.empty()) run_batch();
}

// Replays a compute pass. Each dispatch runs as it is reached, with the bindings set so far; they
// carry over when the pipeline changes.
void RunComputePass(const EncoderRecord& record) {
  const ComputePipelineStateImpl* pipeline = nullptr;
  StageBindings bindings;
  // The grid is counted in threads, not groups. A SPIR-V kernel is tried on the device first; if
  // there is none or the device does not run it, the host implementation is used, and with neither
  // the dispatch has no effect.
  auto dispatch = [&](MTL::Size grid, MTL::Size group) {
    if (!pipeline) return;
    if (pipeline->spirv && RunDeviceKernel(pipeline->device.get(), pipeline->spirv, grid, group, bindings)) return;
    if (pipeline->compute) (*pipeline->compute)(ComputeInvocation{pipeline, grid, group, bindings});
  };
  for (const EncoderCall& c : record.calls) {
    std::visit(Overloaded{
                   [&](const call::SetComputePipelineState& s) { pipeline = ComputePipelineStateImpl::Of(s.state.get()); },
                   [&](const call::SetBuffer& s) { bindings.BindBuffer(s.index, s.buffer.get(), s.offset); },
                   [&](const call::SetBufferOffset& s) { bindings.SetBufferOffset(s.index, s.offset); },
                   [&](const call::SetBytes& s) { bindings.BindBytes(s.index, s.bytes); },
                   [&](const call::SetTexture& s) { bindings.BindTexture(s.index, s.texture.get()); },
                   [&](const call::SetSamplerState& s) { bindings.BindSampler(s.index, s.sampler.get()); },
                   [&](const call::DispatchThreads& d) { dispatch(d.threads_per_grid, d.threads_per_threadgroup); },
                   [&](const call::DispatchThreadgroups& d) {
                     // Converts groups to threads: 10 x 4 x 1 groups of 8 x 8 x 1 threads make a
                     // grid of 80 x 32 x 1.
                     const MTL::Size& g = d.threadgroups_per_grid;
                     const MTL::Size& t = d.threads_per_threadgroup;
                     dispatch(MTL::Size{g.width * t.width, g.height * t.height, g.depth * t.depth}, t);
                   },
                   [](const auto&) {},
               },
               c);
  }
}

void CopyImageRegion(const TexelImage& from, MTL::Origin from_origin, MTL::Size size, const TexelImage& to,
                     MTL::Origin to_origin) {
  // The row size comes from the source alone, so both images need the same bytes per sample and
  // sample count. A row of 100 texels with 4 bytes and 4 samples is 1600 bytes.
  const size_t row = size.width * from.bytes_per_sample * from.samples;
  for (NS::UInteger z = 0; z < size.depth; ++z) {
    for (NS::UInteger y = 0; y < size.height; ++y) {
      std::memmove(to.Texel(uint32_t(to_origin.x), uint32_t(to_origin.y + y), uint32_t(to_origin.z + z)),
                   from.Texel(uint32_t(from_origin.x), uint32_t(from_origin.y + y), uint32_t(from_origin.z + z)), row);
    }
  }
}

// The rows of a copy between a buffer and a texture, copy(y, z) each. A copy of a frame's size
// goes over the device's row threads, as a GPU's copy engine does not hold one core through it;
// a small one stays on the caller, where waking the helpers costs more than it saves.
template <class CopyRow>
void CopyRows(const MTL::Device* device, const MTL::Size& size, size_t row_bytes, CopyRow copy) {
  // At 1024 bytes a row, 255 rows stay on the caller and 256 rows reach the limit and are spread.
  constexpr size_t kSpreadBytes = size_t{256} << 10;
  // A texture's rows and slices number far below 2^32; the bound only keeps the count exact.
  const uint32_t rows = uint32_t(std::min<size_t>(size_t(size.height) * size.depth, UINT32_MAX));
  // One counter runs over all slices: with a height of 4, row 9 is y 1 of slice 2. A height of
  // zero makes rows zero, so the loop body and its division are not reached. Blocks may run on
  // different threads, so the copied rows must not overlap in the destination.
  auto run = [&](uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) copy(i % size.height, i / size.height);
  };
  if (size_t(rows) * row_bytes < kSpreadBytes) return run(0, rows);
  ForEachRowBlock(device, rows, run);
}

void RunBlitPass(const EncoderRecord& record) {
  for (const EncoderCall& c : record.calls) {
    std::visit(
        Overloaded{
            [](const call::CopyBufferToBuffer& b) {
              // Source and destination may be the same buffer with overlapping ranges, which
              // memmove handles and memcpy would not.
              std::memmove(BufferImpl::Of(b.destination.get())->storage() + b.destination_offset,
                           BufferImpl::Of(b.source.get())->storage() + b.source_offset, b.size);
            },
            [](const call::CopyTextureToTexture& b) {
              CopyImageRegion(
                  TextureImageToRead(b.source.get(), uint32_t(b.source_level), uint32_t(b.source_slice)),
                  b.source_origin, b.source_size,
                  BlitDestination(b.destination.get(), b.destination_level, b.destination_slice, b.destination_origin,
                                  b.source_size),
                  b.destination_origin);
            },
            [](const call::CopyTextureToBuffer& b) {
              TexelImage from = TextureImageToRead(b.source.get(), uint32_t(b.source_level), uint32_t(b.source_slice));
              std::byte* to = BufferImpl::Of(b.destination.get())->storage() + b.destination_offset;
              const size_t row = b.source_size.width * from.bytes_per_sample * from.samples;
              CopyRows(b.source->device(), b.source_size, row, [&](NS::UInteger y, NS::UInteger z) {
                // Buffer rows are placed by the strides of the call, not by the row size, and
                // padding between them is left untouched. With 256 bytes per row and 16384 per
                // image, y 3 of slice 1 lands at 16384 + 768 = 17152.
                std::memcpy(to + z * b.bytes_per_image + y * b.bytes_per_row,
                            from.Texel(uint32_t(b.source_origin.x), uint32_t(b.source_origin.y + y),
                                       uint32_t(b.source_origin.z + z)),
                            row);
              });
            },
            [](const call::CopyBufferToTexture& b) {
              // The row size below follows the destination's format, as the buffer has none of its
              // own.
              TexelImage to = BlitDestination(b.destination.get(), b.destination_level, b.destination_slice,
                                              b.destination_origin, b.source_size);
              const std::byte* from = BufferImpl::Of(b.source.get())->storage() + b.source_offset;
              const size_t row = b.source_size.width * to.bytes_per_sample * to.samples;
              CopyRows(b.destination->device(), b.source_size, row, [&](NS::UInteger y, NS::UInteger z) {
                std::memcpy(to.Texel(uint32_t(b.destination_origin.x), uint32_t(b.destination_origin.y + y),
                                     uint32_t(b.destination_origin.z + z)),
                            from + z * b.bytes_per_image + y * b.bytes_per_row, row);
              });
            },
            [](const call::CopyTexture& b) {
              const TextureShape& from = TextureImpl::Of(b.source.get())->shape();
              const TextureShape& to = TextureImpl::Of(b.destination.get())->shape();
              // Just the levels and slices both textures have are copied: 5 levels into 3 copies
              // 3.
              const uint32_t levels = std::min(from.levels, to.levels);
              const uint32_t slices =
                  std::min(SlicesOf(from.type, from.array_length), SlicesOf(to.type, to.array_length));
              for (uint32_t level = 0; level < levels; ++level) {
                for (uint32_t slice = 0; slice < slices; ++slice) {
                  TexelImage a = TextureImageToRead(b.source.get(), level, slice);
                  TexelImage d = TextureImage(b.destination.get(), level, slice);
                  // The extent is taken from the source image at this level, so it shrinks with
                  // the level.
                  CopyImageRegion(a, MTL::Origin{0, 0, 0}, MTL::Size{a.width, a.height, a.depth}, d,
                                  MTL::Origin{0, 0, 0});
                }
              }
            },
            [](const call::FillBuffer& f) {
              std::memset(BufferImpl::Of(f.buffer.get())->storage() + f.range.location, f.value, f.range.length);
            },
            [](const auto&) {},
        },
        c);
  }
}

}  // namespace

// The size of a pass is that of the first attachment with a texture, looked up in the order color,
// depth, stencil and at the attachment's own level, so a pass into a smaller mip level gets that
// level's size.
std::pair<uint32_t, uint32_t> PassSize(const MTL::RenderPassDescriptor* pass) {
  std::vector<const MTL::RenderPassAttachmentDescriptor*> attachments;
  for (NS::UInteger i = 0; i < MTL::kMaxColorAttachments; ++i) attachments.push_back(pass->colorAttachments()->object(i));
  attachments.push_back(pass->depthAttachment());
  attachments.push_back(pass->stencilAttachment());
  for (const MTL::RenderPassAttachmentDescriptor* a : attachments) {
    if (a->texture()) {
      // The shape only: the texels may be on the device.
      const TexelImage image = TextureImpl::Of(a->texture())->ImageInPlace(a->level(), 0);
      return {image.width, image.height};
    }
  }
  // With no texture attached, the default viewport and scissor of the pass are empty.
  return {0, 0};
}

// Replays one encoder's calls in recorded order. Bindings and state are local to each run, so
// nothing set in one encoder reaches the next.
void ExecuteEncoder(const EncoderRecord& record) {
  switch (record.kind) {
    case EncoderKind::kRender: RunRenderPass(record); break;
    case EncoderKind::kCompute: RunComputePass(record); break;
    case EncoderKind::kBlit: RunBlitPass(record); break;
  }
}

}  // namespace detail
}  // namespace orvix::metal
