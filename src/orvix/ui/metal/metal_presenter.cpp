// The presenter object: set-up, shutdown, the window surface connection and the compilation of
// its embedded programs.
#include "orvix/ui/metal/metal_presenter.h"

#include <dlfcn.h>

#include "Metal/Metal.hpp"
#include "MetalFX/MetalFX.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_presenter_internal.h"
#include "orvix/ui/metal/metal_provider.h"
#include "orvix/ui/metal/presenter_shaders.h"

namespace orvix::ui::metal {
namespace {

// A host process may show its own overlay on the window's layer: it defines this function.
using SetMetalHudLayerFunction = void (*)(void* layer);

// The lookup runs at each call across the images loaded in the process, so nothing has to be
// linked. It gives null when no image defines the symbol, and both callers test for that before
// calling.
SetMetalHudLayerFunction FindSetMetalHudLayer() {
  return reinterpret_cast<SetMetalHudLayerFunction>(dlsym(RTLD_DEFAULT, "QDXNSetMetalHUDLayer"));
}

}  // namespace

// The result is either none itself or text that belongs to the error's description. Use it at
// once, inside the current autorelease scope, and don't store it.
const char* ErrorText(const NS::Error* error, const char* none) {
  if (!error || !error->localizedDescription()) return none;
  return error->localizedDescription()->utf8String();
}

// The caller owns the returned state and must release it. Only the descriptor is released here,
// since the state no longer needs it once made.
MTL::SamplerState* NewPaintSampler(MTL::Device* device) {
  MTL::SamplerDescriptor* sampler = MTL::SamplerDescriptor::alloc()->init();
  sampler->setMinFilter(MTL::SamplerMinMagFilterLinear);
  sampler->setMagFilter(MTL::SamplerMinMagFilterLinear);
  sampler->setMipFilter(MTL::SamplerMipFilterNotMipmapped);
  // Linear filtering at the picture's border reads past the last texel. Clamping repeats the edge
  // there instead of bringing in the opposite side.
  sampler->setSAddressMode(MTL::SamplerAddressModeClampToEdge);
  sampler->setTAddressMode(MTL::SamplerAddressModeClampToEdge);
  MTL::SamplerState* state = device->newSamplerState(sampler);
  sampler->release();
  return state;
}

// provider is dereferenced here and so must not be null. A null device is let through and turned
// down in Initialize.
MetalPresenter::MetalPresenter(MetalProvider* provider, HostGpuLossCallback host_gpu_loss_callback)
    : Presenter(std::move(host_gpu_loss_callback)), provider_(provider), device_(provider->device()) {}

// After an explicit Shutdown shared_event_ is already null, so this second run skips the GPU wait.
MetalPresenter::~MetalPresenter() { Shutdown(); }

// The checks go from what is borrowed to what is made: the event is created from device_, which
// must be tested first. A failure has nothing to undo, because the queue still belongs to the
// provider.
bool MetalPresenter::Initialize() {
  command_queue_ = provider_->command_queue();
  if (!command_queue_) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter failed to get command queue");
    return false;
  }
  if (!device_) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter failed to get Metal device");
    return false;
  }
  // newSharedEvent returns an object the caller already owns, hence Adopt.
  shared_event_ = Ref<MTL::SharedEvent>::Adopt(device_->newSharedEvent());
  if (!shared_event_) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter requires MTLSharedEvent");
    return false;
  }
  ORVIX_LOG_INFO(log::core(), "Metal presenter initialized with shared command queue");
  return true;
}

// The order matters: wait for the GPU, stop the dump writer, and only then release textures and
// pipelines. The device pointer is kept, as only the constructor sets it.
void MetalPresenter::Shutdown() {
  // Only committed copies signal their value; a copy that failed before its commit never does.
  const uint64_t last_committed = last_committed_event_value_.load(std::memory_order_acquire);
  // With value 7 taken but only 6 committed, this waits for 6; waiting for 7 would use up the
  // whole timeout. On a timeout the release below goes ahead all the same.
  if (shared_event_ && event_value_counter_.load(std::memory_order_acquire) != 0 && last_committed != 0 &&
      !shared_event_->waitUntilSignaledValue(last_committed, kShutdownGpuWaitMilliseconds)) {
    ORVIX_LOG_WARN(log::core(),
                   "Metal presenter: guest output copy {} not complete after {} ms; shutting down without waiting",
                   last_committed, kShutdownGpuWaitMilliseconds);
  }
  // The chosen frames handed over are written, or reported, before the presenter lets go.
  frame_dumps_.Stop();
  command_queue_ = nullptr;

  shared_event_ = {};
  copy_convert_pipeline_2d_ = {};
  copy_convert_pipeline_2d_array_ = {};
  apply_gamma_table_pipeline_ = {};
  apply_gamma_pwl_pipeline_ = {};
  gamma_table_texture_ = {};
  gamma_pwl_texture_ = {};
  gamma_ramp_buffer_ = {};
  gamma_ramp_buffer_size_ = 0;
  gamma_levels_buffer_ = {};
  gamma_slot_levels_buffer_ = {};
  for (Ref<MTL::ComputePipelineState>& pipeline : present_pipelines_) pipeline = {};
  present_sampler_ = {};
  present_pipelines_tried_ = false;
  gamma_table_valid_ = false;
  gamma_pwl_valid_ = false;
  paint_pipeline_bilinear_ = {};
  paint_pipeline_bilinear_dither_ = {};
  fxaa_texture_ = {};
  fxaa_pipeline_format_ = 0;
  fxaa_last_frame_ = 0;
  fxaa_pipeline_ = {};
  paint_sampler_ = {};
  paint_pipelines_format_ = 0;
  metalfx_scaler_ = {};
  metalfx_output_texture_ = {};
  for (Ref<MTL::Texture>& texture : guest_output_textures_) texture = {};
  for (Ref<CA::MetalDrawable>& drawable : swap_drawables_) drawable = {};
  // Each key describes the drawable in the same slot, so the two arrays are cleared together.
  swap_drawable_keys_.fill({});
  {
    // The swap's paint takes the layer and these flags on the GPU command thread, so they change
    // only under the lock. Both flags return to their initial true.
    std::lock_guard lock(swap_paint_mutex_);
    swap_paint_layer_ = {};
    swap_paint_plain_ = swap_paint_dither_ = true;
  }
  swap_painted_frame_.store(0);
  swap_painted_frame_seen_ = 0;

  last_waited_event_value_ = 0;
  // Event values start again from 0 with the next shared event. A slot left at 6 would refer to a
  // signal the new event has not reached, so the slots are cleared along with the counters.
  guest_output_event_values_.fill(0);
  {
    std::lock_guard lock(last_refreshed_mutex_);
    last_refreshed_mailbox_ = -1;
  }
  event_value_counter_.store(0, std::memory_order_release);
  last_committed_event_value_.store(0, std::memory_order_release);
  metalfx_input_width_ = 0;
  metalfx_input_height_ = 0;
  metalfx_output_width_ = 0;
  metalfx_output_height_ = 0;
  metalfx_format_ = 0;
  metalfx_linear_ = 0;
  backing_scale_ = 1.0f;
  surface_width_ = 0;
  surface_height_ = 0;
  metal_layer_ = nullptr;
  ORVIX_LOG_DEBUG(log::core(), "Metal presenter shut down");
}

// One bit per surface kind: a kind numbered 3 would be the mask 8.
uint32_t MetalPresenter::GetSupportedSurfaceTypes() const { return uint32_t{1} << Surface::kKindMacNSView; }

// Both failures return before any member or the layer is changed, and leave is_vsync_implicit_out
// as it was.
Presenter::SurfacePaintConnectResult MetalPresenter::ConnectOrReconnectPaintingToSurfaceFromUIThread(
    Surface& surface, uint32_t width, uint32_t height, bool, bool& is_vsync_implicit_out) {
  const uint32_t kind = surface.kind();
  // The range test must come first, because shifting a 32-bit value by 32 or more is undefined.
  if (kind >= 32 || !(GetSupportedSurfaceTypes() & (uint32_t{1} << kind))) {
    ORVIX_LOG_ERROR(log::core(), "Metal surface type not supported: {}", kind);
    return SurfacePaintConnectResult::kFailure;
  }
  // The cast gives null for a surface that reports this kind but is another class, and the layer
  // test below then covers both cases.
  auto* view = dynamic_cast<MacNSViewSurface*>(&surface);
  auto* layer = view ? static_cast<CA::MetalLayer*>(view->GetMetalLayer()) : nullptr;
  if (!layer) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter failed to get CAMetalLayer from surface");
    return SurfacePaintConnectResult::kFailure;
  }
  layer->setDevice(device_);
  layer->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  // The swap's pass stores into the drawables.
  layer->setFramebufferOnly(false);
  // The runtime gives the surface's size in physical pixels already: the drawable is that size.
  backing_scale_ = 1.0f;
  surface_width_ = width;
  surface_height_ = height;
  layer->setContentsScale(backing_scale_);
  layer->setDrawableSize(CGSize{double(width), double(height)});
  metal_layer_ = layer;
  {
    // The lock ends with this block, so it is not held while the overlay's function runs.
    std::lock_guard lock(swap_paint_mutex_);
    swap_paint_layer_ = Ref<CA::MetalLayer>(layer);
  }
  if (SetMetalHudLayerFunction set_hud_layer = FindSetMetalHudLayer()) set_hud_layer(layer);
  is_vsync_implicit_out = true;
  const CGSize drawable = layer->drawableSize();
  ORVIX_LOG_INFO(log::core(), "Metal surface connected successfully: {}x{} (scale={}, drawable={}x{})", width, height,
                 double(backing_scale_), uint32_t(drawable.width), uint32_t(drawable.height));
  return SurfacePaintConnectResult::kSuccess;
}

// The overlay is told to let go of the layer before the pointer is dropped, and only if a layer
// was connected. The swap's reference is cleared in either case.
void MetalPresenter::DisconnectPaintingFromSurfaceFromUIThreadImpl() {
  if (metal_layer_) {
    if (SetMetalHudLayerFunction set_hud_layer = FindSetMetalHudLayer()) set_hud_layer(nullptr);
    metal_layer_ = nullptr;
  }
  std::lock_guard lock(swap_paint_mutex_);
  swap_paint_layer_ = {};
  ORVIX_LOG_INFO(log::core(), "Metal surface disconnected successfully");
}

// The size argument is ignored: source is read up to its terminating null, which must be there.
// The caller owns the returned function.
MTL::Function* MetalPresenter::CreateGuestOutputFunction(MTL::Device* device, const char* source, size_t,
                                                         const char* name) {
  if (!device || !source) return nullptr;
  AutoreleaseScope autorelease;
  NS::Error* error = nullptr;
  MTL::Library* library = device->newLibrary(NS::String::string(source, NS::UTF8StringEncoding), nullptr, &error);
  // The library decides success, not error, since Metal can also fill in an error for mere
  // warnings.
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter: failed to create guest output library {}: {}", name,
                    ErrorText(error, "unknown"));
    return nullptr;
  }
  MTL::Function* function = library->newFunction(NS::String::string(kShaderEntryName, NS::UTF8StringEncoding));
  if (!function) ORVIX_LOG_ERROR(log::core(), "Metal presenter: missing guest output entrypoint for {}", name);
  library->release();
  return function;
}

// Both failure and success reach the descriptor's release, and the caller owns the state. Blending
// is not enabled, so the fragment's colour replaces what the target held.
MTL::RenderPipelineState* MetalPresenter::CreateGuestOutputPipeline(MTL::Device* device, MTL::Function* vertex_function,
                                                                    MTL::Function* fragment_function,
                                                                    MTL::PixelFormat pixel_format, const char* name) {
  if (!device) return nullptr;
  AutoreleaseScope autorelease;
  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setVertexFunction(vertex_function);
  descriptor->setFragmentFunction(fragment_function);
  // The format must equal that of the texture the render pass draws into, so another target format
  // needs another pipeline.
  descriptor->colorAttachments()->object(0)->setPixelFormat(pixel_format);
  NS::Error* error = nullptr;
  MTL::RenderPipelineState* state = device->newRenderPipelineState(descriptor, &error);
  if (!state) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter: failed to create {} pipeline: {}", name,
                    ErrorText(error, "unknown"));
  }
  descriptor->release();
  return state;
}

}  // namespace orvix::ui::metal
