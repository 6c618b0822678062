// Paint and present: the newest guest output drawn into the output rectangle of the layer's next
// drawable over a black clear, the UI drawers on top, presented without waiting. A frame whose swap
// painted a drawable as this paint would is presented as it is, the UI drawn over it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "Metal/Metal.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_internal.h"
#include "orvix/ui/metal/presenter_shaders.h"

namespace orvix::ui::metal {
namespace {

// A strip of four vertices makes two triangles, which is one rectangle. The draw binds no vertex
// buffer, just the constants, so the corners come from the vertex index and those constants.
constexpr NS::UInteger kQuadVertices = 4;

// Effects the base may ask for beyond the two this presenter draws fall back to bilinear; the
// warning comes once per process.
std::atomic<bool> unsupported_effect_warned{false};

}  // namespace

// Keeps the sampler and both pipelines for one pixel format, since a render pipeline must match
// the format of the attachment it draws to. A call with the same format returns at once, and
// another format rebuilds all three. On false the caller skips the guest output but still presents
// the black clear and the UI.
bool MetalPresenter::EnsureGuestOutputPaintResources(MTL::PixelFormat format) {
  if (paint_pipeline_bilinear_ && paint_pipeline_bilinear_dither_ && paint_sampler_ &&
      paint_pipelines_format_ == uint32_t(format)) {
    return true;
  }
  // Dropped before anything is made, so a failure part way leaves at least one of them null. The
  // check above then fails on the next call, which tries again although the format is already
  // recorded.
  paint_pipeline_bilinear_ = {};
  paint_pipeline_bilinear_dither_ = {};
  paint_sampler_ = {};
  paint_pipelines_format_ = uint32_t(format);
  if (!device_) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter: missing Metal device for guest output");
    return false;
  }
  AutoreleaseScope autorelease;
  paint_sampler_ = Ref<MTL::SamplerState>::Adopt(NewPaintSampler(device_));
  if (!paint_sampler_) {
    ORVIX_LOG_ERROR(log::core(), "Metal presenter: failed to create guest output sampler");
    return false;
  }
  auto compile = [this](const EmbeddedShader& shader) {
    return Ref<MTL::Function>::Adopt(CreateGuestOutputFunction(device_, shader.text, shader.size, shader.name));
  };
  const Ref<MTL::Function> vertex = compile(GuestOutputVertexShader());
  const Ref<MTL::Function> bilinear = compile(GuestOutputBilinearShader());
  const Ref<MTL::Function> bilinear_dither = compile(GuestOutputBilinearDitherShader());
  // The functions are needed just while the pipelines are built; their references go when this
  // method returns.
  if (!vertex || !bilinear || !bilinear_dither) return false;
  paint_pipeline_bilinear_ = Ref<MTL::RenderPipelineState>::Adopt(
      CreateGuestOutputPipeline(device_, vertex.get(), bilinear.get(), format, "guest_output_bilinear"));
  paint_pipeline_bilinear_dither_ = Ref<MTL::RenderPipelineState>::Adopt(
      CreateGuestOutputPipeline(device_, vertex.get(), bilinear_dither.get(), format, "guest_output_bilinear_dither"));
  return paint_pipeline_bilinear_ && paint_pipeline_bilinear_dither_;
}

// Both values change under one lock, so a reader holding the same mutex gets a pair from a single
// paint.
void MetalPresenter::NoteSwapPaint(bool plain, bool dither) {
  std::lock_guard lock(swap_paint_mutex_);
  swap_paint_plain_ = plain;
  swap_paint_dither_ = dither;
}

// Tries to show the drawable the swap already painted. It uses the layer and the queue unchecked
// and relies on the autorelease scope of PaintAndPresentImpl, which must have set the drawable
// size first. On kNotPresented nothing has been committed, and the caller paints the frame in
// full.
Presenter::PaintResult MetalPresenter::PresentSwapPainted(bool execute_ui_drawers) {
  uint32_t mailbox_index = kNoMailboxIndex;
  GuestOutputProperties properties;
  GuestOutputPaintConfig config;
  // Guards the slot's drawable, key, texture and event value until return. It must be let go
  // before the caller's fallback, which takes the mailbox lock again on this thread.
  const std::unique_lock<std::mutex> mailbox_lock = ConsumeGuestOutput(mailbox_index, &properties, &config);
  if (mailbox_index >= kGuestOutputMailboxSize) return PaintResult::kNotPresented;
  // Taken whether or not it is presented: a frame is painted once by the swap.
  const Ref<CA::MetalDrawable> drawable = std::move(swap_drawables_[mailbox_index]);
  MTL::Texture* target = drawable ? drawable->texture() : nullptr;
  // The size wanted now, not the one the drawable was made with. If the swap painted 1280x720 and
  // the layer has since gone to 1600x900, the comparison below turns the drawable down.
  const CGSize size = metal_layer_->drawableSize();
  const auto target_width = uint32_t(std::lround(size.width));
  const auto target_height = uint32_t(std::lround(size.height));
  const bool plain = !PostEffectsWanted();
  // Noted ahead of the checks below, so a paint that rejects the drawable still records the
  // present settings.
  NoteSwapPaint(plain, config.dither);
  if (!target || !plain || target->width() != target_width || target->height() != target_height) {
    return PaintResult::kNotPresented;
  }
  const GuestOutputPaintFlow flow =
      GetGuestOutputPaintFlow(properties, target_width, target_height, target_width, target_height, config);
  if (!flow.step_count) return PaintResult::kNotPresented;
  // The last step is the one that draws into the output rectangle. The zero check above keeps this
  // index from wrapping round.
  const GuestOutputPaintStep& step = flow.steps[flow.step_count - 1];
  // Describes the paint that would be made now, for comparison with the one the swap made. With a
  // 1920x1080 target, an output of 1440x1080 at x 240 and one of 1920x1080 at x 0 give different
  // keys, so a changed placement or dither setting leads to a full paint.
  const PaintedKey now{target_width, target_height, flow.output_x, flow.output_y, step.width, step.height,
                       step.effect == GuestOutputPaintEffect::kBilinearDither};
  if (!(now == swap_drawable_keys_[mailbox_index])) return PaintResult::kNotPresented;

  MTL::CommandBuffer* command_buffer = command_queue_->commandBuffer();
  if (!command_buffer) return PaintResult::kNotPresented;
  const bool markers = DebugMarkersEnabled();
  if (markers) command_buffer->setLabel(MTLSTR("VantriPresenter"));
  const uint64_t painted = guest_output_event_values_[mailbox_index];
  // With a slot value of 7 and a last waited value of 6, a wait is encoded unless the event has
  // already reached 7, and 7 is remembered either way. Later paints of that slot skip the test,
  // because command buffers of one queue run in commit order and so stay behind the first wait.
  if (painted > last_waited_event_value_ && shared_event_) {
    if (shared_event_->signaledValue() < painted) command_buffer->encodeWait(shared_event_.get(), painted);
    last_waited_event_value_ = painted;
  }
  // Without UI drawers no render pass is needed, and the drawable goes out untouched.
  if (execute_ui_drawers) {
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    MTL::RenderPassColorAttachmentDescriptor* color = pass->colorAttachments()->object(0);
    color->setTexture(target);
    // Loading keeps the picture the swap painted; a clear would leave the UI on an empty
    // background.
    color->setLoadAction(MTL::LoadActionLoad);
    color->setStoreAction(MTL::StoreActionStore);
    MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
    if (!encoder) {
      ORVIX_LOG_WARN(log::core(), "Metal PaintAndPresentImpl failed to create render encoder");
      return PaintResult::kNotPresented;
    }
    if (markers) encoder->setLabel(MTLSTR("VantriPresenterUI"));
    MetalUIDrawContext context(*this, target_width, target_height, command_buffer, encoder);
    ExecuteUIDrawersFromUIThread(context);
    encoder->endEncoding();
  }
  // Used just for the probe and the metrics, as its picture is already in the target.
  MTL::Texture* guest_output = guest_output_textures_[mailbox_index].get();
  ProbeBlackOutput(command_buffer, guest_output, mailbox_index, true);
  command_buffer->presentDrawable(drawable.get());
  command_buffer->commit();
  swap_painted_presents_.fetch_add(1, std::memory_order_relaxed);
  const auto now_ns = std::chrono::steady_clock::now().time_since_epoch();
  // The raw guest output stands as the effects result, since the plain check above ruled post
  // effects out.
  UpdateFrameMetrics(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now_ns).count()), true,
                     guest_output_frame_ids_[mailbox_index], target_width, target_height, PostEffectsResult{guest_output});
  return PaintResult::kPresented;
}

Presenter::PaintResult MetalPresenter::PaintAndPresentImpl(bool execute_ui_drawers) {
  if (!metal_layer_) {
    ORVIX_LOG_WARN(log::core(), "Metal PaintAndPresentImpl called without connected surface");
    return PaintResult::kNotPresented;
  }
  if (!command_queue_) {
    ORVIX_LOG_WARN(log::core(), "Metal PaintAndPresentImpl called without command queue");
    return PaintResult::kNotPresented;
  }
  // The drawable, command buffers and pass descriptors come back autoreleased, and this scope lets
  // them go on every return path, including those of PresentSwapPainted.
  AutoreleaseScope autorelease;
  if (surface_width_ && surface_height_) {
    // Points become pixels: 1280x720 at scale 2 gives 2560x1440. The lower bound of 1 keeps a
    // small scale from rounding the layer down to nothing. This comes before a drawable is looked
    // for, because a drawable takes the size the layer has when it is handed out.
    const CGSize wanted{std::max(1.0, double(surface_width_) * double(backing_scale_)),
                        std::max(1.0, double(surface_height_) * double(backing_scale_))};
    const CGSize current = metal_layer_->drawableSize();
    if (current.width != wanted.width || current.height != wanted.height) metal_layer_->setDrawableSize(wanted);
    if (metal_layer_->contentsScale() != double(backing_scale_)) metal_layer_->setContentsScale(backing_scale_);
  }
  // A frame the swap painted needs no drawable of this paint's; once looked for, its later paints
  // are repaints.
  const uint64_t swap_painted = swap_painted_frame_.load(std::memory_order_acquire);
  // Marked as seen before the attempt, so a frame that is turned down is not tried again and falls
  // through to the full paint.
  if (swap_painted > swap_painted_frame_seen_) {
    swap_painted_frame_seen_ = swap_painted;
    if (PresentSwapPainted(execute_ui_drawers) == PaintResult::kPresented) return PaintResult::kPresented;
  }
  // Before the mailbox lock: the layer may block until a drawable is free.
  CA::MetalDrawable* drawable = metal_layer_->nextDrawable();
  if (!drawable) {
    ORVIX_LOG_WARN(log::core(), "Metal PaintAndPresentImpl failed to get drawable");
    return PaintResult::kNotPresented;
  }
  MTL::Texture* target = drawable->texture();
  if (!target) {
    ORVIX_LOG_WARN(log::core(), "Metal PaintAndPresentImpl failed to get drawable texture");
    return PaintResult::kNotPresented;
  }
  // Taken from the texture rather than the layer, because the viewport and scissor must fit the
  // attachment.
  const auto target_width = uint32_t(target->width());
  const auto target_height = uint32_t(target->height());
  const bool markers = DebugMarkersEnabled();
  MTL::CommandBuffer* command_buffer = command_queue_->commandBuffer();
  if (!command_buffer) {
    ORVIX_LOG_WARN(log::core(), "Metal PaintAndPresentImpl failed to create render encoder");
    return PaintResult::kNotPresented;
  }
  if (markers) command_buffer->setLabel(MTLSTR("VantriPresenter"));

  uint32_t mailbox_index = kNoMailboxIndex;
  GuestOutputProperties properties;
  GuestOutputPaintConfig config;
  // Held to the end: the refresh thread does not change the slot being read.
  const std::unique_lock<std::mutex> mailbox_lock = ConsumeGuestOutput(mailbox_index, &properties, &config);
  MTL::Texture* guest_output = nullptr;
  uint64_t frame_id = 0;
  // With no guest output the texture stays null and the frame id 0; the frame is then black with
  // the UI on it.
  if (mailbox_index < kGuestOutputMailboxSize) {
    // The GPU waits for the slot's copy; once per value, and not at all once it has passed.
    const uint64_t copy_done = guest_output_event_values_[mailbox_index];
    // The last waited value is shared with PresentSwapPainted, so whichever path meets a value
    // first takes the wait for both.
    if (copy_done > last_waited_event_value_ && shared_event_) {
      if (shared_event_->signaledValue() < copy_done) command_buffer->encodeWait(shared_event_.get(), copy_done);
      last_waited_event_value_ = copy_done;
    }
    guest_output = guest_output_textures_[mailbox_index].get();
    frame_id = guest_output_frame_ids_[mailbox_index];
  }

  bool draw_guest_output = false;
  // A guest output that fills the target leaves no pixel of the clear: it is not written first.
  bool covers_target = false;
  MTL::RenderPipelineState* pipeline = nullptr;
  GuestOutputPaintConstants constants{};
  PostEffectsResult effects;
  if (guest_output) {
    const GuestOutputPaintFlow flow =
        GetGuestOutputPaintFlow(properties, target_width, target_height, target_width, target_height, config);
    if (flow.step_count && EnsureGuestOutputPaintResources(target->pixelFormat())) {
      const GuestOutputPaintStep& step = flow.steps[flow.step_count - 1];
      const auto effect = uint32_t(step.effect);
      if (effect == uint32_t(GuestOutputPaintEffect::kBilinearDither)) {
        pipeline = paint_pipeline_bilinear_dither_.get();
      } else {
        pipeline = paint_pipeline_bilinear_.get();
        // The exchange comes last, so just an unsupported effect can set the flag, and one caller
        // alone sees the old false and logs.
        if (effect > uint32_t(GuestOutputPaintEffect::kBilinearDither) && !unsupported_effect_warned.exchange(true)) {
          ORVIX_LOG_WARN(log::core(), "Metal presenter: guest output effect {} not supported; falling back to bilinear",
                         effect);
        }
      }
      constants = MakeGuestOutputPaintConstants(target_width, target_height, flow.output_x, flow.output_y, step.width,
                                                step.height);
      // Has to come before the render encoder is opened, as a command buffer allows one open
      // encoder at a time. The draw below samples the texture this returns.
      effects = ApplyGuestOutputPostEffects(command_buffer, guest_output, frame_id, step.width, step.height);
      draw_guest_output = true;
      NoteSwapPaint(effect <= uint32_t(GuestOutputPaintEffect::kBilinearDither) && !PostEffectsWanted(),
                    config.dither);
      // A 1920x1080 output at y 60 in a 1920x1200 target does not cover it, so the clear supplies
      // the 60 black rows above and below. Skipping the clear there would leave those rows
      // undefined.
      covers_target = flow.output_x == 0 && flow.output_y == 0 && step.width == target_width &&
                      step.height == target_height;
    }
  }

  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  MTL::RenderPassColorAttachmentDescriptor* color = pass->colorAttachments()->object(0);
  color->setTexture(target);
  color->setLoadAction(covers_target ? MTL::LoadActionDontCare : MTL::LoadActionClear);
  color->setStoreAction(MTL::StoreActionStore);
  color->setClearColor(MTL::ClearColor::Make(0.0, 0.0, 0.0, 1.0));
  MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
  if (!encoder) {
    ORVIX_LOG_WARN(log::core(), "Metal PaintAndPresentImpl failed to create render encoder");
    return PaintResult::kNotPresented;
  }
  if (markers) encoder->setLabel(MTLSTR("VantriPresenterRender"));
  if (draw_guest_output) {
    if (markers) encoder->pushDebugGroup(MTLSTR("GuestOutput"));
    // The viewport spans the whole target; the constants place the quad within it.
    encoder->setViewport(MTL::Viewport{0.0, 0.0, double(target_width), double(target_height), 0.0, 1.0});
    encoder->setScissorRect(MTL::ScissorRect{0, 0, target_width, target_height});
    encoder->setRenderPipelineState(pipeline);
    // The bytes are copied into the command buffer, so the local constants need not outlive this
    // call.
    encoder->setVertexBytes(&constants.vertex, sizeof(constants.vertex), 0);
    encoder->setFragmentBytes(&constants.fragment, sizeof(constants.fragment), 0);
    encoder->setFragmentTexture(effects.texture, 0);
    encoder->setFragmentSamplerState(paint_sampler_.get(), 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, 0, kQuadVertices);
    if (markers) encoder->popDebugGroup();
  }
  // Recorded in the same encoder after the quad, so the UI lands on top. When the guest output was
  // drawn, the encoder still carries its pipeline, bindings, viewport and scissor.
  if (execute_ui_drawers) {
    if (markers) encoder->pushDebugGroup(MTLSTR("UI"));
    MetalUIDrawContext context(*this, target_width, target_height, command_buffer, encoder);
    ExecuteUIDrawersFromUIThread(context);
    if (markers) encoder->popDebugGroup();
  }
  encoder->endEncoding();
  ProbeBlackOutput(command_buffer, guest_output, mailbox_index, draw_guest_output);
  // The present must be registered before the commit, after which the buffer accepts nothing more.
  command_buffer->presentDrawable(drawable);
  command_buffer->commit();
  RecordGuestOutputPostEffects(effects, frame_id);
  // Counts full paints, apart from those PresentSwapPainted counts; relaxed order is enough, as no
  // other data is published through it.
  repainted_presents_.fetch_add(1, std::memory_order_relaxed);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  UpdateFrameMetrics(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()), draw_guest_output,
                     frame_id, target_width, target_height, effects);
  return PaintResult::kPresented;
}

}  // namespace orvix::ui::metal
