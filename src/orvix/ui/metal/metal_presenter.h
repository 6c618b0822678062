// The Metal presenter: copies each guest front buffer into the guest-output texture of a mailbox
// slot, through the console's gamma ramps when they are loaded (GPU command thread), and paints the
// newest one letterboxed into the window's layer with the UI on top (UI thread). A shared event
// orders each paint after the copy it samples, on the GPU. Where the window's paint is plain, the
// copy paints a drawable of the layer in the same pass, from the front buffer as it is at the
// swap, and the paint presents that drawable with the UI drawn over it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "Metal/MTLPixelFormat.hpp"
#include "orvix/metal/ref.h"
#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/presenter.h"

namespace CA {
class MetalDrawable;
class MetalLayer;
}
namespace MTLFX {
class SpatialScaler;
}
namespace MTL {
class Buffer;
class CommandBuffer;
class CommandQueue;
class ComputePipelineState;
class Device;
class Function;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class SharedEvent;
class Texture;
}  // namespace MTL

namespace orvix::ui::metal {

class MetalProvider;
enum class PresentGamma : uint32_t;  // presenter_shaders.h

// What a guest-output refresher writes through: the slot's texture, and the shared-event value
// whose signal marks its GPU work as done.
class MetalGuestOutputRefreshContext final : public Presenter::GuestOutputRefreshContext {
 public:
  MetalGuestOutputRefreshContext(bool& is_8bpc_out, MTL::Texture* guest_output_texture)
      : GuestOutputRefreshContext(is_8bpc_out), guest_output_texture_(guest_output_texture) {}

  MTL::Texture* guest_output_texture() const { return guest_output_texture_; }
  uint64_t event_value() const { return event_value_; }
  void set_event_value(uint64_t value) { event_value_ = value; }

 private:
  MTL::Texture* guest_output_texture_;  // borrowed
  uint64_t event_value_ = 0;            // 0: nothing to wait for
};

// What the UI drawers of a paint encode into.
class MetalUIDrawContext final : public UIDrawContext {
 public:
  MetalUIDrawContext(Presenter& presenter, uint32_t render_target_width, uint32_t render_target_height,
                     MTL::CommandBuffer* command_buffer, MTL::RenderCommandEncoder* render_encoder)
      : UIDrawContext(presenter, render_target_width, render_target_height),
        command_buffer_(command_buffer),
        render_encoder_(render_encoder) {}

  MTL::CommandBuffer* command_buffer() const { return command_buffer_; }
  MTL::RenderCommandEncoder* render_encoder() const { return render_encoder_; }

 private:
  MTL::CommandBuffer* command_buffer_;         // borrowed
  MTL::RenderCommandEncoder* render_encoder_;  // borrowed
};

class MetalPresenter : public Presenter {
 public:
  // How long Shutdown waits for the GPU to finish the last committed guest-output copy.
  static constexpr uint64_t kShutdownGpuWaitMilliseconds = 2000;
  // How long a capture waits for its readback; it gives up (false) past it.
  static constexpr uint64_t kCaptureGpuWaitMilliseconds = 2000;

  MetalPresenter(MetalProvider* provider, HostGpuLossCallback host_gpu_loss_callback);
  // Releases everything the presenter owns (Shutdown).
  ~MetalPresenter() override;

  // Once, right after construction.
  bool Initialize();
  // Back to the state after construction; frame ids and the refresh count keep growing.
  void Shutdown();

  uint32_t GetSupportedSurfaceTypes() const override;
  bool CaptureGuestOutput(RawImage& image) override;

  // GPU side: copies the front buffer into a slot's texture on one command buffer, committed
  // without waiting, which signals the shared event with *event_value_out.
  bool CopyTextureToGuestOutput(MTL::Texture* source, MTL::Texture* destination, uint32_t width, uint32_t height,
                                bool swap_red_blue, bool use_pwl_gamma, uint64_t* event_value_out);
  bool EnsureCopyTextureConvertPipelines();
  // The console's 256-entry table and 128-segment PWL ramp, host byte order. True when both are
  // usable afterwards.
  bool UpdateGammaRamp(const void* table, size_t table_bytes, const void* pwl, size_t pwl_bytes);
  bool EnsureApplyGammaPipelines();
  // Whether the loaded ramp leaves a copy from source into destination as the opaque conversion
  // alone makes it (GammaRampIsIdentity), so that the copy runs no gamma pass; worked out once per
  // ramp and formats.
  bool GammaRampIsIdentityFor(bool pwl, MTL::PixelFormat source, MTL::PixelFormat destination);

  // GPU side: the swap pass's three pipelines (PresentGamma) and its sampler.
  bool EnsurePresentPipelines();

  // UI side: the sampler and the two paint pipelines for drawables of the format.
  bool EnsureGuestOutputPaintResources(MTL::PixelFormat format);

  // Post effects of a paint, encoded on its command buffer before its render pass. Each keeps its
  // result and redoes the work only for another guest frame or another configuration.
  struct PostEffectsResult {
    MTL::Texture* texture = nullptr;  // what the paint draws: the guest output or an effect's result
    bool fxaa_applied = false;
    bool metalfx_applied = false;
  };
  // FXAA when "qdxn_fxaa" reads "true", then MetalFX scaling towards the output rectangle's size.
  PostEffectsResult ApplyGuestOutputPostEffects(MTL::CommandBuffer* command_buffer, MTL::Texture* guest_output,
                                                uint64_t frame_id, uint32_t output_width, uint32_t output_height);
  // The FXAA result of the frame, or null when FXAA cannot run.
  MTL::Texture* ApplyGuestOutputFxaa(MTL::CommandBuffer* command_buffer, MTL::Texture* source, uint64_t frame_id);
  // After the paint's commit: the frames the kept results now hold.
  void RecordGuestOutputPostEffects(const PostEffectsResult& effects, uint64_t frame_id);

  // Diagnostics of a paint. After its render pass: counts the paint and, with
  // QDXN_METAL_BLACK_PROBE set, samples nine texels of the slot's texture, judged on completion.
  void ProbeBlackOutput(MTL::CommandBuffer* command_buffer, MTL::Texture* guest_output, uint32_t mailbox_index,
                        bool drew);
  // After its commit, with "qdxn_frame_metrics" on: the frame rates of two-second windows, logged.
  void UpdateFrameMetrics(uint64_t now_ns, bool drew, uint64_t frame_id, uint32_t output_width,
                          uint32_t output_height, const PostEffectsResult& effects);

  // Source text to its "entry_vn", and two functions to a render pipeline; null on failure, logged.
  static MTL::Function* CreateGuestOutputFunction(MTL::Device* device, const char* source, size_t source_size,
                                                  const char* name);
  static MTL::RenderPipelineState* CreateGuestOutputPipeline(MTL::Device* device, MTL::Function* vertex_function,
                                                             MTL::Function* fragment_function,
                                                             MTL::PixelFormat pixel_format, const char* name);

  // State as the other presenter parts see it.
  CA::MetalLayer* metal_layer() const { return metal_layer_; }
  MTL::SharedEvent* shared_event() const { return shared_event_.get(); }
  uint32_t surface_width() const { return surface_width_; }
  uint32_t surface_height() const { return surface_height_; }
  bool gamma_table_valid() const { return gamma_table_valid_; }
  bool gamma_pwl_valid() const { return gamma_pwl_valid_; }
  uint32_t gamma_ramp_buffer_size() const { return gamma_ramp_buffer_size_; }
  MTL::Buffer* gamma_ramp_buffer() const { return gamma_ramp_buffer_.get(); }
  MTL::Texture* gamma_table_texture() const { return gamma_table_texture_.get(); }
  MTL::Texture* gamma_pwl_texture() const { return gamma_pwl_texture_.get(); }
  // Slot state: read it under the lock of ConsumeGuestOutput while refreshes may run.
  MTL::Texture* guest_output_texture(uint32_t slot) const { return guest_output_textures_[slot].get(); }
  uint64_t guest_output_event_value(uint32_t slot) const { return guest_output_event_values_[slot]; }
  uint64_t guest_output_frame_id(uint32_t slot) const { return guest_output_frame_ids_[slot]; }
  int32_t last_refreshed_mailbox() const {
    std::lock_guard lock(last_refreshed_mutex_);
    return last_refreshed_mailbox_;
  }
  uint64_t guest_output_refresh_count() const { return guest_output_refresh_count_.load(); }
  uint32_t guest_refresh_peak_us() const { return guest_refresh_peak_us_.load(); }
  uint64_t event_value_counter() const { return event_value_counter_.load(std::memory_order_acquire); }
  uint64_t last_waited_event_value() const { return last_waited_event_value_; }
  // Paints that presented a drawable the swap painted, and those that painted one themselves.
  uint64_t swap_painted_presents() const { return swap_painted_presents_.load(); }
  uint64_t repainted_presents() const { return repainted_presents_.load(); }
  // Waits at most bound for the chosen frames handed over so far to be written (or reported);
  // whether none is left. Shutdown waits for them as well.
  bool FlushFrameDumps(std::chrono::milliseconds bound) { return frame_dumps_.Flush(bound); }

 protected:
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(Surface& surface, uint32_t width,
                                                                            uint32_t height, bool was_paintable,
                                                                            bool& is_vsync_implicit_out) override;
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override;
  bool RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t frontbuffer_width, uint32_t frontbuffer_height,
                              GuestOutputRefresher refresher, bool& is_8bpc_out) override;
  PaintResult PaintAndPresentImpl(bool execute_ui_drawers) override;

 private:
  template <class T>
  using Ref = orvix::metal::Ref<T>;

  // The levels buffers of the ramps just loaded (null where they are short).
  void MakeGammaLevels(const void* table, size_t table_bytes, const void* pwl, size_t pwl_bytes);
  // What a swap's paint of a drawable drew: the paint presents it only when it would draw the same.
  struct PaintedKey {
    uint32_t target_width = 0, target_height = 0;
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
    bool dither = false;
    bool operator==(const PaintedKey&) const = default;
  };
  // GPU side, at a refresh's copy: encodes the swap pass for the slot being refreshed (gamma or
  // none, and the drawable's paint) in place of the copy's own pass; false when there is no plain
  // paint to make (no layer, post effects, no pipeline), and the copy runs its own pass.
  bool EncodeSwapPaint(MTL::CommandBuffer* command_buffer, MTL::Texture* source, MTL::Texture* destination,
                       uint32_t width, uint32_t height, bool swap_owed, PresentGamma gamma);
  // UI side: the paint of a drawable the swap painted for the consumed slot, when it is what the
  // paint would draw now; kNotPresented when there is none to present.
  PaintResult PresentSwapPainted(bool execute_ui_drawers);
  // What the swap's paints follow: the last paint's, plain when it wanted no post effects.
  void NoteSwapPaint(bool plain, bool dither);
  // Whether the settings ask for FXAA or MetalFX, which only the paint's own pass applies.
  static bool PostEffectsWanted();
  // The slot texture for a request, made anew when the size or the format changed; null on failure.
  Ref<MTL::Texture> GuestOutputTextureFor(uint32_t slot, uint32_t width, uint32_t height) const;
  // Raises guest_refresh_peak_us_ to the interval since the last successful refresh.
  void RecordRefreshTime();
  // Hands a chosen frame (frame_dump.h) to the dump writer: a copy of the slot's texture, made on
  // the queue after the copy into the slot, that the writer writes once it has completed.
  void DumpGuestOutput(MTL::Texture* texture, uint64_t frame);
  // The MetalFX output of input, scaled from the guest output's size; null when MetalFX is off or
  // cannot scale it.
  MTL::Texture* ApplyGuestOutputMetalFx(MTL::CommandBuffer* command_buffer, MTL::Texture* guest_output,
                                        MTL::Texture* input, bool input_is_fxaa, uint64_t frame_id,
                                        uint32_t output_width, uint32_t output_height);

  MetalProvider* provider_;
  MTL::Device* device_;                         // the provider's
  FrameDumpWriter frame_dumps_;
  CA::MetalLayer* metal_layer_ = nullptr;       // the connected surface's
  MTL::CommandQueue* command_queue_ = nullptr;  // the provider's
  Ref<MTL::SharedEvent> shared_event_;

  Ref<MTL::ComputePipelineState> copy_convert_pipeline_2d_;
  Ref<MTL::ComputePipelineState> copy_convert_pipeline_2d_array_;
  Ref<MTL::ComputePipelineState> apply_gamma_table_pipeline_;
  Ref<MTL::ComputePipelineState> apply_gamma_pwl_pipeline_;
  Ref<MTL::Buffer> gamma_ramp_buffer_;
  Ref<MTL::Texture> gamma_table_texture_;
  Ref<MTL::Texture> gamma_pwl_texture_;
  uint32_t gamma_ramp_buffer_size_ = 0;
  size_t gamma_pwl_offset_ = 0;  // of the PWL ramp in the buffer
  // GammaOutputLevels of both ramps, for the kernels' device modules: the table's, then PWL's at
  // gamma_pwl_levels_offset_. Null when the ramps are too short to make them.
  Ref<MTL::Buffer> gamma_levels_buffer_;
  size_t gamma_pwl_levels_offset_ = 0;
  // GammaSlotLevels of both ramps for 8-bit slots, then for 10-bit ones, for the swap pass's
  // device module: the table's, then PWL's, in each half. Null with gamma_levels_buffer_.
  Ref<MTL::Buffer> gamma_slot_levels_buffer_;
  struct GammaIdentity {
    bool pwl;
    MTL::PixelFormat source, destination;
    bool identity;
    bool SameCopy(const GammaIdentity& o) const {
      return pwl == o.pwl && source == o.source && destination == o.destination;
    }
  };
  std::optional<GammaIdentity> gamma_identity_;  // of the last copy's formats
  bool gamma_table_valid_ = false;
  bool gamma_pwl_valid_ = false;

  std::array<Ref<MTL::ComputePipelineState>, 3> present_pipelines_;  // by PresentGamma
  Ref<MTL::SamplerState> present_sampler_;
  bool present_pipelines_tried_ = false;

  Ref<MTL::RenderPipelineState> paint_pipeline_bilinear_;
  Ref<MTL::RenderPipelineState> paint_pipeline_bilinear_dither_;
  Ref<MTL::SamplerState> paint_sampler_;
  uint32_t paint_pipelines_format_ = 0;

  Ref<MTL::RenderPipelineState> fxaa_pipeline_;
  Ref<MTL::Texture> fxaa_texture_;
  uint32_t fxaa_pipeline_format_ = 0;  // the source format fxaa_pipeline_ was built for; 0: none
  uint64_t fxaa_last_frame_ = 0;       // the frame fxaa_texture_ holds; 0: none
  Ref<MTLFX::SpatialScaler> metalfx_scaler_;
  Ref<MTL::Texture> metalfx_output_texture_;
  uint64_t metalfx_last_frame_ = 0;  // the frame last scaled; 0: none
  bool metalfx_last_input_fxaa_ = false;
  // The scaler's key.
  uint32_t metalfx_input_width_ = 0;
  uint32_t metalfx_input_height_ = 0;
  uint32_t metalfx_output_width_ = 0;
  uint32_t metalfx_output_height_ = 0;
  uint32_t metalfx_format_ = 0;
  uint32_t metalfx_linear_ = 0;

  float backing_scale_ = 1.0f;
  uint32_t surface_width_ = 0;
  uint32_t surface_height_ = 0;

  std::array<Ref<MTL::Texture>, kGuestOutputMailboxSize> guest_output_textures_;
  // Written by the refresh, which does not hold the mailbox lock.
  mutable std::mutex last_refreshed_mutex_;
  int32_t last_refreshed_mailbox_ = -1;  // guarded by last_refreshed_mutex_
  std::array<uint64_t, kGuestOutputMailboxSize> guest_output_event_values_{};
  std::array<uint64_t, kGuestOutputMailboxSize> guest_output_frame_ids_{};
  // The drawable a slot's swap painted, not yet presented, and what it drew: slot state as above.
  std::array<Ref<CA::MetalDrawable>, kGuestOutputMailboxSize> swap_drawables_;
  std::array<PaintedKey, kGuestOutputMailboxSize> swap_drawable_keys_{};
  // The refresh under way (GPU command thread): its slot, and its context's 8-bit answer.
  uint32_t refreshing_slot_ = kNoMailboxIndex;
  GuestOutputProperties refreshing_properties_;  // but for is_8bpc, which the refresher sets
  const bool* refreshing_is_8bpc_ = nullptr;
  Ref<CA::MetalDrawable> swap_drawable_spare_;  // the slot's superseded one, for the refresh to reuse
  // What the UI's paints give the swap: the layer, and whether the last paint was plain and dithered.
  std::mutex swap_paint_mutex_;
  Ref<CA::MetalLayer> swap_paint_layer_;  // guarded by swap_paint_mutex_
  bool swap_paint_plain_ = true;          // guarded by swap_paint_mutex_
  bool swap_paint_dither_ = true;         // guarded by swap_paint_mutex_
  // The newest frame whose swap painted a drawable, and the newest the paint has looked for.
  std::atomic<uint64_t> swap_painted_frame_{0};
  uint64_t swap_painted_frame_seen_ = 0;  // the painting thread's
  std::atomic<uint64_t> swap_painted_presents_{0};
  std::atomic<uint64_t> repainted_presents_{0};
  std::atomic<uint64_t> guest_output_refresh_count_{0};
  std::atomic<uint32_t> guest_refresh_peak_us_{0};
  uint64_t last_refresh_time_ = 0;  // steady clock, nanoseconds; 0: none yet

  // The frame-metrics window; it belongs to the painting thread.
  uint64_t metrics_window_start_ = 0;  // steady clock, nanoseconds; 0: no window
  uint64_t metrics_window_refresh_count_ = 0;
  uint64_t metrics_last_new_frame_ = 0;
  uint32_t metrics_new_presents_ = 0;
  uint32_t metrics_host_presents_ = 0;

  uint64_t last_waited_event_value_ = 0;
  std::atomic<uint64_t> event_value_counter_{0};
  // The highest value a committed copy signals (even when it fails on the GPU); a copy that fails
  // before its commit never signals the value it took, so Shutdown waits for this one.
  std::atomic<uint64_t> last_committed_event_value_{0};
};

}  // namespace orvix::ui::metal
