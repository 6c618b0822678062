/*
 * Turns batches of 2D vertices into Metal draw calls on the render encoder of the current paint.
 * Initialize builds what the draws share: a pipeline from the two shader sources, a white texture
 * and a default sampler. A paint then goes from Begin through rounds of BeginDrawBatch, Draw and
 * EndDrawBatch to End: Begin stores the encoder, BeginDrawBatch the batch's sizes and index
 * buffer, and Draw checks each request against them before encoding it. Without an encoder or the
 * buffers a batch needs, its draws do nothing. The pixel source is also registered with a function
 * that carries out the same draw on the CPU.
 */
#include "orvix/ui/metal/metal_immediate_drawer.h"

#include <cstddef>

#include "Metal/Metal.hpp"
#include "orvix/log.h"
#include "orvix/ui/metal/metal_immediate_drawer_host.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_provider.h"

namespace orvix::ui::metal {
namespace {

// The UI's vertex layout: ImmediateVertex in vertex buffer 1.
constexpr NS::UInteger kVertexBufferIndex = 1;
constexpr NS::UInteger kVertexStride = sizeof(ImmediateVertex);
constexpr NS::UInteger kPositionOffset = 0;
constexpr NS::UInteger kTexcoordOffset = 8;
constexpr NS::UInteger kColorOffset = 16;
// Initialize describes the vertices to Metal by these numbers, so they are tied to the struct
// here: two floats of position at 0, two of texture coordinates at 8 and the colour at 16, 20
// bytes in all.
static_assert(offsetof(ImmediateVertex, x) == kPositionOffset && offsetof(ImmediateVertex, u) == kTexcoordOffset &&
              offsetof(ImmediateVertex, color) == kColorOffset && kVertexStride == 20);
// Inline vertex data: the inverse of the coordinate space's size.
constexpr NS::UInteger kPushConstantsIndex = 0;
// This index and the sampler's must match texture(0) and sampler(0) in the pixel source.
constexpr NS::UInteger kImageTextureIndex = 0;
constexpr NS::UInteger kImageSamplerIndex = 0;

// These two names only appear in log messages; the function looked up in both sources is entry_vn.
constexpr const char* kVertexShaderName = "immediate_vs";
constexpr const char* kPixelShaderName = "immediate_ps";

// Takes positions with y pointing down to clip space, where y points up. In a space of 200 x 100,
// the position (50, 25) is scaled to (0.25, 0.25), then to (0.5, -0.5), and ends at (-0.5, 0.5):
// left of the centre and above it.
constexpr const char kImmediateVsSource[] = R"(// immediate_vs
#include <metal_stdlib>
using namespace metal;

struct push_const_struct_vn {
  float2 vn_coordinate_space_size_inv;
};

struct entry_stage_inputs_struct_vn {
  float2 vn_in_position [[attribute(0)]];
  float2 vn_in_texcoord [[attribute(1)]];
  float4 vn_in_color [[attribute(2)]];
};

struct entry_outputs_struct_vn {
  float2 vn_out_texcoord [[user(TEXCOORD)]];
  float4 vn_out_color [[user(COLOR)]];
  float4 out_position_var_vn [[position]];
};

vertex entry_outputs_struct_vn entry_vn(entry_stage_inputs_struct_vn stage_inputs [[stage_in]],
                                        constant push_const_struct_vn& push_consts_vn [[buffer(0)]]) {
  entry_outputs_struct_vn outputs;
  outputs.vn_out_texcoord = stage_inputs.vn_in_texcoord;
  outputs.vn_out_color = stage_inputs.vn_in_color;
  outputs.out_position_var_vn =
      float4(stage_inputs.vn_in_position * push_consts_vn.vn_coordinate_space_size_inv * float2(2.0, -2.0) -
                 float2(1.0, -1.0),
             0.0, 1.0);
  return outputs;
}
)";

// Its first line tells the host implementation this source from the others whose entry is entry_vn.
constexpr const char kImmediatePsMarker[] = "// immediate_ps\n";

// The texel is multiplied by the vertex colour, so a white texture leaves that colour as it is.
// The first line has to stay the same text as kImmediatePsMarker.
constexpr const char kImmediatePsSource[] = R"(// immediate_ps
#include <metal_stdlib>
using namespace metal;

struct entry_stage_inputs_struct_vn {
  float2 vn_in_texcoord [[user(TEXCOORD)]];
  float4 vn_in_color [[user(COLOR)]];
};

struct entry_outputs_struct_vn {
  float4 vn_out_color [[color(0)]];
};

fragment entry_outputs_struct_vn entry_vn(entry_stage_inputs_struct_vn stage_inputs [[stage_in]],
                                          texture2d<float> vn_immediate_texture [[texture(0)]],
                                          sampler vn_immediate_texture_vn_sampler [[sampler(0)]]) {
  entry_outputs_struct_vn outputs;
  outputs.vn_out_color =
      stage_inputs.vn_in_color *
      vn_immediate_texture.sample(vn_immediate_texture_vn_sampler, stage_inputs.vn_in_texcoord, level(0.0));
  return outputs;
}
)";

// The constructor of this object does the registering, so it happens with the module's static
// initialisation and needs no drawer.
const orvix::metal::HostFunctionRegistration kImmediateDrawOnHost({"entry_vn", kImmediatePsMarker,
                                                                   orvix::metal::DrawFunction(DrawImmediateOnHost)});

// The returned text is not owned by the caller: it belongs to the error or is the fallback itself,
// so callers format it at once.
const char* DescriptionOr(NS::Error* error, const char* fallback) {
  return error && error->localizedDescription() ? error->localizedDescription()->utf8String() : fallback;
}

// The entry function of one source, or null.
orvix::metal::Ref<MTL::Function> CreateFunction(MTL::Device* device, const char* source, const char* name) {
  NS::Error* error = nullptr;
  MTL::Library* library = device->newLibrary(NS::String::string(source, NS::UTF8StringEncoding), nullptr, &error);
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "MetalImmediateDrawer: Failed to create library for {}: {}", name,
                    DescriptionOr(error, "unknown"));
    return {};
  }
  // Adopt takes over the reference that newFunction returns. The library's own reference is
  // dropped before the check, so both outcomes release it.
  auto function = orvix::metal::Ref<MTL::Function>::Adopt(
      library->newFunction(NS::String::string("entry_vn", NS::UTF8StringEncoding)));
  library->release();
  if (!function) {
    ORVIX_LOG_ERROR(log::core(), "MetalImmediateDrawer: Failed to load function entry_vn for {}", name);
  }
  return function;
}

// One filter serves minifying and magnifying, and one address mode both axes. The result may be
// empty: Initialize goes on without a sampler, while CreateTexture treats that as a failure.
orvix::metal::Ref<MTL::SamplerState> NewSampler(MTL::Device* device, MTL::SamplerMinMagFilter filter,
                                                MTL::SamplerAddressMode address) {
  MTL::SamplerDescriptor* descriptor = MTL::SamplerDescriptor::alloc()->init();
  descriptor->setMinFilter(filter);
  descriptor->setMagFilter(filter);
  descriptor->setSAddressMode(address);
  descriptor->setTAddressMode(address);
  auto sampler = orvix::metal::Ref<MTL::SamplerState>::Adopt(device->newSamplerState(descriptor));
  descriptor->release();
  return sampler;
}

}  // namespace

MetalImmediateDrawer::MetalImmediateTexture::MetalImmediateTexture(uint32_t width, uint32_t height,
                                                                   orvix::metal::Ref<MTL::Texture> texture,
                                                                   orvix::metal::Ref<MTL::SamplerState> sampler)
    : ImmediateTexture(width, height), texture_(std::move(texture)), sampler_(std::move(sampler)) {}

MetalImmediateDrawer::MetalImmediateTexture::~MetalImmediateTexture() { texture_ = {}; }

// provider is dereferenced here, so it must not be null. device_ is a plain pointer without a
// reference of its own, so the device has to outlive the drawer.
MetalImmediateDrawer::MetalImmediateDrawer(MetalProvider* provider)
    : provider_(provider), device_(provider->device()) {}

MetalImmediateDrawer::~MetalImmediateDrawer() { Shutdown(); }

// A step that fails returns false and leaves the objects made before it in place, for Shutdown or
// the destructor to release.
bool MetalImmediateDrawer::Initialize() {
  MTL::TextureDescriptor* white = MTL::TextureDescriptor::alloc()->init();
  white->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  white->setWidth(1);
  white->setHeight(1);
  white->setUsage(MTL::TextureUsageShaderRead);
  // With shared storage the CPU writes the texel directly, with no upload pass.
  white->setStorageMode(MTL::StorageModeShared);
  white_texture_ = Ref<MTL::Texture>::Adopt(device_->newTexture(white));
  white->release();
  if (!white_texture_) {
    ORVIX_LOG_ERROR(log::core(), "MetalImmediateDrawer: Failed to create white texture");
    return false;
  }
  // Each channel reads as 1.0, so the product in the pixel shader is the plain vertex colour. All
  // four bytes are equal, so their order does not matter.
  const uint32_t opaque_white = 0xFFFFFFFF;
  white_texture_->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, &opaque_white, sizeof(opaque_white));

  // Without it, untextured draws keep whatever sampler was bound; that does not stop the drawer.
  default_sampler_ = NewSampler(device_, MTL::SamplerMinMagFilterLinear, MTL::SamplerAddressModeClampToEdge);

  const Ref<MTL::Function> vertex_function = CreateFunction(device_, kImmediateVsSource, kVertexShaderName);
  if (!vertex_function) return false;
  const Ref<MTL::Function> fragment_function = CreateFunction(device_, kImmediatePsSource, kPixelShaderName);
  if (!fragment_function) return false;

  MTL::VertexDescriptor* layout = MTL::VertexDescriptor::alloc()->init();
  // The attributes are interleaved in one buffer, at index 1 because index 0 is taken by the
  // inline constants. The attribute numbers are those in the vertex source.
  auto set_attribute = [&](NS::UInteger index, MTL::VertexFormat format, NS::UInteger offset) {
    MTL::VertexAttributeDescriptor* attribute = layout->attributes()->object(index);
    attribute->setFormat(format);
    attribute->setOffset(offset);
    attribute->setBufferIndex(kVertexBufferIndex);
  };
  set_attribute(0, MTL::VertexFormatFloat2, kPositionOffset);
  set_attribute(1, MTL::VertexFormatFloat2, kTexcoordOffset);
  // The four colour bytes reach the shader as floats from 0 to 1: 255 becomes 1.0 and 51 becomes
  // 0.2.
  set_attribute(2, MTL::VertexFormatUChar4Normalized, kColorOffset);
  MTL::VertexBufferLayoutDescriptor* buffer_layout = layout->layouts()->object(kVertexBufferIndex);
  buffer_layout->setStride(kVertexStride);
  buffer_layout->setStepFunction(MTL::VertexStepFunctionPerVertex);
  buffer_layout->setStepRate(1);

  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setLabel(NS::String::string("ImGui Pipeline", NS::UTF8StringEncoding));
  descriptor->setVertexFunction(vertex_function.get());
  descriptor->setFragmentFunction(fragment_function.get());
  descriptor->setVertexDescriptor(layout);
  MTL::RenderPipelineColorAttachmentDescriptor* color = descriptor->colorAttachments()->object(0);
  // Metal requires this to equal the format of the render pass's colour attachment, so a change of
  // the target's format has to be made here too.
  color->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  color->setBlendingEnabled(true);
  color->setRgbBlendOperation(MTL::BlendOperationAdd);
  color->setAlphaBlendOperation(MTL::BlendOperationAdd);
  // Blending for colours that are not multiplied by their alpha: a source alpha of 0.25 takes a
  // quarter of the new colour and three quarters of the old. The alpha channel uses the same
  // factors, so 0.5 over 1.0 gives 0.5 * 0.5 + 1.0 * 0.5 = 0.75.
  color->setSourceRGBBlendFactor(MTL::BlendFactorSourceAlpha);
  color->setSourceAlphaBlendFactor(MTL::BlendFactorSourceAlpha);
  color->setDestinationRGBBlendFactor(MTL::BlendFactorOneMinusSourceAlpha);
  color->setDestinationAlphaBlendFactor(MTL::BlendFactorOneMinusSourceAlpha);

  NS::Error* error = nullptr;
  pipeline_ = Ref<MTL::RenderPipelineState>::Adopt(device_->newRenderPipelineState(descriptor, &error));
  // Creating the pipeline state was the last use of both descriptors; releasing them ahead of the
  // check covers the failure path too.
  layout->release();
  descriptor->release();
  if (!pipeline_) {
    ORVIX_LOG_ERROR(log::core(), "MetalImmediateDrawer: Failed to create pipeline: {}",
                    DescriptionOr(error, "unknown"));
    return false;
  }
  ORVIX_LOG_INFO(log::core(), "MetalImmediateDrawer initialized");
  return true;
}

// Runs again from the destructor after an explicit call; the references are empty by then, so the
// second run only logs.
void MetalImmediateDrawer::Shutdown() {
  index_buffer_ = {};  // a batch left open
  white_texture_ = {};
  default_sampler_ = {};
  pipeline_ = {};
  ORVIX_LOG_INFO(log::core(), "Metal immediate drawer shut down");
}

// data must hold width * height * 4 bytes in RGBA order, with no padding between rows: a 64 x 32
// texture is read as 32 rows of 256 bytes, 8192 in all. Returns null when the texture or its
// sampler cannot be made.
std::unique_ptr<ImmediateTexture> MetalImmediateDrawer::CreateTexture(uint32_t width, uint32_t height,
                                                                      ImmediateTextureFilter filter, bool is_repeated,
                                                                      const uint8_t* data) {
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(MTL::TextureType2D);
  descriptor->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  descriptor->setWidth(width);
  descriptor->setHeight(height);
  descriptor->setDepth(1);
  descriptor->setMipmapLevelCount(1);
  descriptor->setArrayLength(1);
  descriptor->setSampleCount(1);
  descriptor->setUsage(MTL::TextureUsageShaderRead);
  // Managed storage has a CPU and a GPU copy; replaceRegion below writes through the CPU and Metal
  // brings the GPU's copy up to date.
  descriptor->setStorageMode(MTL::StorageModeManaged);
  auto texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
  descriptor->release();
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "Metal CreateTexture failed to create {}x{} texture", width, height);
    return nullptr;
  }
  texture->replaceRegion(MTL::Region::Make2D(0, 0, width, height), 0, data, NS::UInteger{width} * 4);

  Ref<MTL::SamplerState> sampler = NewSampler(
      device_,
      filter == ImmediateTextureFilter::kLinear ? MTL::SamplerMinMagFilterLinear : MTL::SamplerMinMagFilterNearest,
      is_repeated ? MTL::SamplerAddressModeRepeat : MTL::SamplerAddressModeClampToEdge);
  // The local reference releases the finished texture on this way out.
  if (!sampler) {
    ORVIX_LOG_ERROR(log::core(), "Metal CreateTexture failed to create sampler state");
    return nullptr;
  }
  return std::make_unique<MetalImmediateTexture>(width, height, std::move(texture), std::move(sampler));
}

std::unique_ptr<MetalImmediateDrawer::MetalImmediateTexture> MetalImmediateDrawer::CreateTextureFromMetal(
    MTL::Texture* texture, MTL::SamplerState* sampler) {
  if (!texture) return nullptr;
  // Constructing a Ref from a plain pointer adds a reference, where Adopt takes one over, so the
  // caller keeps its own. If the default sampler is missing as well, the wrapper holds none and
  // Draw binds none.
  return std::make_unique<MetalImmediateTexture>(uint32_t(texture->width()), uint32_t(texture->height()),
                                                 Ref<MTL::Texture>(texture),
                                                 sampler ? Ref<MTL::SamplerState>(sampler) : default_sampler_);
}

void MetalImmediateDrawer::Begin(UIDrawContext& context, float coordinate_space_width, float coordinate_space_height) {
  ImmediateDrawer::Begin(context, coordinate_space_width, coordinate_space_height);
  // A context of another type gives null here. The base class has been begun by then, so End is
  // still due after the early return.
  auto* metal_context = dynamic_cast<MetalUIDrawContext*>(&context);
  render_encoder_ = metal_context ? metal_context->render_encoder() : nullptr;
  if (!render_encoder_) {
    ORVIX_LOG_ERROR(log::core(), "Metal immediate drawer: the paint's context has no render encoder; nothing is drawn");
    return;
  }
  const double width = context.render_target_width();
  const double height = context.render_target_height();
  // The viewport spans the whole target in pixels, while vertices are in units of the coordinate
  // space. A space of 1280 x 720 on a target of 2560 x 1440 thus draws each unit two pixels wide.
  render_encoder_->setViewport(MTL::Viewport{0.0, 0.0, width, height, 0.0, 1.0});
  render_encoder_->setScissorRect(
      MTL::ScissorRect{0, 0, context.render_target_width(), context.render_target_height()});
  // Both sizes must be above zero, as they are divisors. setVertexBytes copies the values into the
  // encoder, so the local array may go out of scope.
  const float size_inv[2] = {1.0f / coordinate_space_width, 1.0f / coordinate_space_height};
  render_encoder_->setVertexBytes(size_inv, sizeof(size_inv), kPushConstantsIndex);
}

void MetalImmediateDrawer::BeginDrawBatch(const ImmediateDrawBatch& batch) {
  // Reset ahead of the returns below, so that a batch that fails is not drawn with the sizes of
  // the one before. index_buffer_ is not reset here: EndDrawBatch empties it, so a batch must be
  // closed before the next is opened.
  batch_has_vertex_buffer_ = false;
  batch_vertex_count_ = 0;
  batch_index_count_ = 0;
  if (!render_encoder_) return;
  Ref<MTL::Buffer> vertex_buffer;
  if (batch.vertices && batch.vertex_count > 0) {
    vertex_buffer = Ref<MTL::Buffer>::Adopt(device_->newBuffer(
        batch.vertices, NS::UInteger(batch.vertex_count) * kVertexStride, MTL::ResourceStorageModeShared));
  }
  if (!vertex_buffer) {
    // Its draws are skipped: whatever buffer index 1 still holds belongs to another batch.
    ORVIX_LOG_ERROR(log::core(), "Metal immediate drawer failed to create vertex buffer for {} vertices",
                    batch.vertex_count);
    return;
  }
  // The paint's command buffer keeps the buffer alive until the GPU is done with it.
  render_encoder_->setVertexBuffer(vertex_buffer.get(), 0, kVertexBufferIndex);
  batch_has_vertex_buffer_ = true;
  batch_vertex_count_ = batch.vertex_count;
  // A batch without indices is complete at this point; the empty index_buffer_ makes Draw take the
  // vertices in their stored order.
  if (!batch.indices || batch.index_count < 1) return;
  index_buffer_ = Ref<MTL::Buffer>::Adopt(device_->newBuffer(
      batch.indices, NS::UInteger(batch.index_count) * sizeof(uint16_t), MTL::ResourceStorageModeShared));
  if (!index_buffer_) {
    // Drawn without them, its draws would take the vertices in the wrong order.
    ORVIX_LOG_ERROR(log::core(), "Metal immediate drawer failed to create index buffer for {} indices",
                    batch.index_count);
    // The vertex buffer is bound already, but Draw goes by this flag; an empty index_buffer_ alone
    // would look like a batch that has no indices.
    batch_has_vertex_buffer_ = false;
    return;
  }
  batch_index_count_ = batch.index_count;
}

void MetalImmediateDrawer::Draw(const ImmediateDraw& draw) {
  if (!render_encoder_ || !batch_has_vertex_buffer_) return;
  render_encoder_->setRenderPipelineState(pipeline_.get());
  uint32_t x = 0, y = 0, width = 0, height = 0;
  // Fills the rectangle given to setScissorRect below; on false the draw is dropped.
  if (!ScissorToRenderTarget(draw, x, y, width, height)) return;
  // Draws reaching past their batch's vertices or indices would read past the buffers.
  if (draw.count <= 0) return;
  // Indexed draws are held to the index count, others to the vertex count: with 300 indices,
  // offset 290 and count 10 pass, while count 11 is dropped. The sum is taken in 64 bits, so large
  // values cannot wrap around to a small one.
  if (index_buffer_) {
    if (draw.index_offset < 0 || int64_t{draw.index_offset} + draw.count > batch_index_count_) return;
  } else if (draw.base_vertex < 0 || int64_t{draw.base_vertex} + draw.count > batch_vertex_count_) {
    return;
  }
  render_encoder_->setScissorRect(MTL::ScissorRect{x, y, width, height});
  // The cast is unchecked, so a draw must carry null or a texture of this class.
  const auto* texture = static_cast<const MetalImmediateTexture*>(draw.texture);
  render_encoder_->setFragmentTexture(texture ? texture->texture() : white_texture_.get(), kImageTextureIndex);
  if (MTL::SamplerState* sampler = texture ? texture->sampler() : default_sampler_.get()) {
    render_encoder_->setFragmentSamplerState(sampler, kImageSamplerIndex);
  }
  // Any type other than triangles is drawn as separate lines of two vertices each.
  const MTL::PrimitiveType primitive =
      draw.primitive_type == ImmediatePrimitiveType::kTriangles ? MTL::PrimitiveTypeTriangle : MTL::PrimitiveTypeLine;
  if (index_buffer_) {
    // The offset is in bytes, two for each index, so index_offset 6 starts at byte 12. The GPU
    // adds base_vertex to each index it reads.
    render_encoder_->drawIndexedPrimitives(primitive, NS::UInteger(draw.count), MTL::IndexTypeUInt16,
                                           index_buffer_.get(), NS::UInteger(draw.index_offset) * sizeof(uint16_t), 1,
                                           draw.base_vertex, 0);
  } else {
    // Here base_vertex is the first vertex itself: base 4 with count 6 draws vertices 4 to 9.
    render_encoder_->drawPrimitives(primitive, NS::UInteger(draw.base_vertex), NS::UInteger(draw.count));
  }
}

// Emptying index_buffer_ lets the next batch start as one without indices, and clearing the flag
// makes a Draw outside a batch do nothing.
void MetalImmediateDrawer::EndDrawBatch() {
  index_buffer_ = {};
  batch_has_vertex_buffer_ = false;
  batch_vertex_count_ = 0;
  batch_index_count_ = 0;
}

void MetalImmediateDrawer::End() {
  // The encoder belongs to the paint and is not kept past it; with the pointer null, a batch or
  // draw before the next Begin encodes nothing.
  render_encoder_ = nullptr;
  ImmediateDrawer::End();
}

}  // namespace orvix::ui::metal
