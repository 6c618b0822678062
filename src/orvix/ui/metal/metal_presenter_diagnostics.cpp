// Diagnostics of the paint: the black-output probe, which samples nine texels of the guest output
// on the GPU and judges them when the command buffer completes, and the frame-metrics log of guest,
// new and host frame rates over two-second windows. Both are off unless asked for.
#include <atomic>
#include <cstdlib>

#include "Metal/Metal.hpp"
#include "orvix/log.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_capture.h"
#include "orvix/ui/metal/metal_presenter_internal.h"

namespace orvix::ui::metal {
namespace {

// Watches the paint without changing its output. The probe adds texel copies and a completion
// handler to the paint's command buffer, and the handler logs a frame that is black, undrawn or
// failed, plus a regular sample. The metrics run on the CPU once per call, counting presents and
// comparing the refresh counter with its value at the window's start.
constexpr uint64_t kBlackProbeLastPaint = 5'000'000;
constexpr uint64_t kBlackProbeLogInterval = 120;
// A channel's top eight bits at most this count as black.
constexpr uint32_t kBlackProbeLevel = 2;
constexpr double kMetricsWindowSeconds = 2.0;

// Process-wide, touched only by paints.
std::atomic<uint64_t> paint_counter{0};

// The environment is read once, on the first call; later changes to the variable have no effect.
bool BlackProbeEnabled() {
  static const bool enabled = std::getenv("QDXN_METAL_BLACK_PROBE") != nullptr;
  return enabled;
}

// Dropping two bits puts 10-bit channels on the 8-bit scale: 11 >> 2 = 2 is black, 12 >> 2 = 3 is
// not.
bool IsBlackTexel(uint32_t word, bool ten_bit) {
  if (ten_bit) {
    const Rgb10A2Word texel{word};
    return texel.red() >> 2 <= kBlackProbeLevel && texel.green() >> 2 <= kBlackProbeLevel &&
           texel.blue() >> 2 <= kBlackProbeLevel;
  }
  // The fourth byte is alpha for both channel orders.
  return (word & 0xFF) <= kBlackProbeLevel && (word >> 8 & 0xFF) <= kBlackProbeLevel &&
         (word >> 16 & 0xFF) <= kBlackProbeLevel;
}

}  // namespace

void MetalPresenter::ProbeBlackOutput(MTL::CommandBuffer* command_buffer, MTL::Texture* guest_output,
                                      uint32_t mailbox_index, bool drew) {
  // Counted before the enabled check, so the frame number is the number of probe calls in the
  // process. Relaxed order suffices because the counter guards no other data.
  const uint64_t frame = paint_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!BlackProbeEnabled() || frame > kBlackProbeLastPaint) return;
  bool ten_bit = false;
  Ref<MTL::Buffer> samples;
  const MTL::PixelFormat format = guest_output ? guest_output->pixelFormat() : MTL::PixelFormatInvalid;
  if (format == MTL::PixelFormatRGBA8Unorm || format == MTL::PixelFormatBGRA8Unorm ||
      format == MTL::PixelFormatRGB10A2Unorm) {
    ten_bit = format == MTL::PixelFormatRGB10A2Unorm;
    samples = EncodeProbeSamples(device_, command_buffer, guest_output);
  }
  // Added even when no samples were taken, so an undrawn paint or a GPU error is still reported
  // for a missing texture or another format. guest_black then stays false.
  command_buffer->addCompletedHandler(
      [samples = std::move(samples), frame, mailbox_index, ten_bit, drew](MTL::CommandBuffer* completed) mutable {
        bool guest_black = false;
        if (samples) {
          guest_black = true;
          for (uint32_t word : ReadProbeSamples(samples.get())) {
            guest_black = guest_black && IsBlackTexel(word, ten_bit);
          }
          samples = {};
        }
        const MTL::CommandBufferStatus status = completed->status();
        if (!guest_black && drew && status != MTL::CommandBufferStatusError && frame % kBlackProbeLogInterval != 0) {
          return;
        }
        ORVIX_LOG_WARN(log::core(), "MetalBlackProbe frame={} mailbox={} draw={} guest_black={} gpu_status={}", frame,
                       mailbox_index, drew, guest_black, uint32_t(status));
      });
}

void MetalPresenter::UpdateFrameMetrics(uint64_t now_ns, bool drew, uint64_t frame_id, uint32_t output_width,
                                        uint32_t output_height, const PostEffectsResult& effects) {
  if (!SettingIsTrue("qdxn_frame_metrics")) {
    // A zero start marks that no window is open, so switching the setting back on begins a fresh
    // one instead of averaging over the time it was off.
    metrics_window_start_ = 0;
    metrics_new_presents_ = 0;
    metrics_host_presents_ = 0;
    return;
  }
  const uint64_t refreshes = guest_output_refresh_count_.load(std::memory_order_relaxed);
  if (!metrics_window_start_) {
    metrics_window_start_ = now_ns;
    metrics_window_refresh_count_ = refreshes;
    // Discards a peak recorded before the window opened.
    guest_refresh_peak_us_.exchange(0);
  }
  ++metrics_host_presents_;
  // A guest frame painted several times counts once. The last id survives the window change, so a
  // repeat in the next window is not counted as new either.
  if (drew && frame_id && frame_id != metrics_last_new_frame_) {
    ++metrics_new_presents_;
    metrics_last_new_frame_ = frame_id;
  }
  const double elapsed = double(now_ns - metrics_window_start_) / 1e9;
  if (elapsed < kMetricsWindowSeconds) return;
  // Reading and clearing in one atomic step keeps a peak stored by another thread from being lost
  // between the two.
  const uint32_t peak_us = guest_refresh_peak_us_.exchange(0);
  ORVIX_LOG_INFO(log::core(),
                 "[QDXN PERF] guest_fps={:.1f} new_presents_fps={:.1f} host_fps={:.1f} guest_peak_ms={:.1f} "
                 "output={}x{} metalfx={} fxaa={}",
                 double(refreshes - metrics_window_refresh_count_) / elapsed, metrics_new_presents_ / elapsed,
                 metrics_host_presents_ / elapsed, peak_us / 1000.0, output_width, output_height,
                 effects.metalfx_applied, effects.fxaa_applied);
  metrics_window_start_ = now_ns;
  metrics_window_refresh_count_ = refreshes;
  metrics_new_presents_ = 0;
  metrics_host_presents_ = 0;
}

}  // namespace orvix::ui::metal
