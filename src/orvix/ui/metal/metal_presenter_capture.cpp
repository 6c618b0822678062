// Capture of the guest output as RGBA8, read back through a blit on the presenter's queue, and the
// probe that the guest-output copy runs on its textures.
#include "orvix/ui/metal/metal_presenter_capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_presenter.h"

namespace orvix::ui::metal {
namespace {

// Reads GPU textures back to the CPU along two paths. A capture picks the current mailbox slot
// under the mailbox lock, commits a full-size blit into a CPU-visible buffer, drops the lock,
// waits a bounded time for the GPU and then converts the bytes in the caller's image. The probe
// adds nine one-texel copies to a command buffer that its caller commits, and judges them in a
// completion handler, so the encoding thread does not wait. Both treat a texel as four bytes,
// which their buffer sizes and offsets depend on.
constexpr uint64_t kOriginProbeLastValue = 5'000'000;
constexpr uint64_t kOriginProbeLogInterval = 120;
constexpr uint64_t kOriginProbeWarnUnsupportedUpTo = 3;
// A sample whose largest channel is below these is black.
constexpr uint32_t kOriginProbeBlack10 = 12;
// The 8-bit match of the 10-bit limit: 12 / 4 = 3, so both formats call about the same brightness
// black.
constexpr uint32_t kOriginProbeBlack8 = 3;
constexpr size_t kBytesPerPixel = 4;
constexpr uint8_t kOpaque = 255;

// Set by the readback's completion handler, which may run after the capture has given up.
class ReadbackCompletion {
 public:
  // The flag is set under the mutex so that a waiter cannot test it, miss the change and then
  // sleep through the notification. Notifying after the unlock lets the woken thread take the
  // mutex at once.
  void Complete() {
    {
      std::lock_guard lock(mutex_);
      complete_ = true;
    }
    changed_.notify_all();
  }
  // Returns the flag's value, so false means the limit passed first. The predicate covers spurious
  // wakeups and a completion that came before the wait began.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return complete_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool complete_ = false;
};

// Rounds to nearest, as 511 is just under half the divisor: 2 gives 1021 / 1023 = 0, 3 gives 1276
// / 1023 = 1, and 1023 gives 255.
uint8_t Unorm10To8(uint32_t value) { return uint8_t((value * 255 + 511) / 1023); }

// Admits four-byte formats with color in the low three bytes or in 10-bit fields, which the
// completion handler knows how to split. The blit copies raw bytes, so sRGB texels are judged by
// their encoded values.
bool IsOriginProbeFormat(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatRGBA8Unorm:
    case MTL::PixelFormatRGBA8Unorm_sRGB:
    case MTL::PixelFormatBGRA8Unorm:
    case MTL::PixelFormatBGRA8Unorm_sRGB:
    case MTL::PixelFormatRGB10A2Unorm: return true;
    default: return false;
  }
}

}  // namespace

// Needs image.data to hold at least width * height * 4 bytes, with no padding between rows.
void ConvertCapturedPixels(MTL::PixelFormat format, RawImage& image) {
  // Widened before the multiplication so that a large image cannot overflow 32 bits.
  const size_t pixels = size_t{image.width} * image.height;
  switch (format) {
    case MTL::PixelFormatRGB10A2Unorm: {
      std::vector<uint8_t> rgba(pixels * kBytesPerPixel);
      for (size_t i = 0; i < pixels; ++i) {
        Rgb10A2Word word{};
        // Copied rather than cast, since the byte vector is not an array of 32-bit words.
        std::memcpy(&word.raw, image.data.data() + i * kBytesPerPixel, kBytesPerPixel);
        uint8_t* out = rgba.data() + i * kBytesPerPixel;
        out[0] = Unorm10To8(word.red());
        out[1] = Unorm10To8(word.green());
        out[2] = Unorm10To8(word.blue());
        out[3] = kOpaque;
      }
      image.data = std::move(rgba);
      return;
    }
    case MTL::PixelFormatBGRA8Unorm:
    case MTL::PixelFormatBGRA8Unorm_sRGB:
      for (size_t i = 0; i < pixels; ++i) {
        uint8_t* pixel = image.data.data() + i * kBytesPerPixel;
        std::swap(pixel[0], pixel[2]);
        pixel[3] = kOpaque;
      }
      return;
    // Other formats are taken to be in red, green, blue order already, so just the alpha byte is
    // replaced.
    default:
      for (size_t i = 0; i < pixels; ++i) image.data[i * kBytesPerPixel + 3] = kOpaque;
      return;
  }
}

// The buffer is made before the encoder, so either failure leaves the command buffer without a
// half-built pass. Metal allows one open encoder per command buffer, so the caller must have ended
// its own first.
orvix::metal::Ref<MTL::Buffer> EncodeProbeSamples(MTL::Device* device, MTL::CommandBuffer* command_buffer,
                                                  MTL::Texture* texture) {
  auto samples =
      orvix::metal::Ref<MTL::Buffer>::Adopt(device->newBuffer(kProbeBufferBytes, MTL::ResourceStorageModeShared));
  if (!samples) return {};
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  if (!blit) return {};
  const NS::UInteger last_x = texture->width() - 1;
  const NS::UInteger last_y = texture->height() - 1;
  for (size_t k = 0; k < kProbeSamples; ++k) {
    // Scaling the last index keeps each point inside the texture, even at a size of 1, where all
    // nine fall on texel 0. For 1280x720 and k = 5, x = 1279 * 3 / 4 = 959, y = 719 * 2 / 4 = 359,
    // and the texel goes to byte 1280.
    const NS::UInteger x = last_x * (k % 3 + 1) / 4;
    const NS::UInteger y = last_y * (k / 3 + 1) / 4;
    blit->copyFromTexture(texture, 0, 0, MTL::Origin::Make(x, y, 0), MTL::Size::Make(1, 1, 1), samples.get(),
                          k * kProbeSampleStride, kProbeSampleStride, kProbeSampleStride);
  }
  blit->endEncoding();
  return samples;
}

// Meaningful once the command buffer has completed; before that the shared memory may not hold the
// texels yet.
std::array<uint32_t, kProbeSamples> ReadProbeSamples(const MTL::Buffer* samples) {
  std::array<uint32_t, kProbeSamples> words{};
  const auto* bytes = static_cast<const std::byte*>(samples->contents());
  for (size_t k = 0; k < kProbeSamples; ++k) std::memcpy(&words[k], bytes + k * kProbeSampleStride, sizeof(uint32_t));
  return words;
}

// Must be called before command_buffer is committed, because it both encodes a blit and adds a
// completion handler.
void ProbeOutputTexture(MTL::CommandBuffer* command_buffer, MTL::Texture* texture, uint64_t event_value,
                        const char* stage) {
  if (!std::getenv("QDXN_METAL_BLACK_PROBE") || event_value > kOriginProbeLastValue) return;
  if (!command_buffer || !texture) return;
  const MTL::PixelFormat format = texture->pixelFormat();
  if (!IsOriginProbeFormat(format)) {
    // Limits the warning to the first few event values, so an unsupported format does not log on
    // every copy.
    if (event_value <= kOriginProbeWarnUnsupportedUpTo) {
      ORVIX_LOG_WARN(log::core(), "MetalOriginProbe stage={} unsupported_format={}", stage, uint32_t(format));
    }
    return;
  }
  orvix::metal::Ref<MTL::Buffer> samples =
      EncodeProbeSamples(command_buffer->commandQueue()->device(), command_buffer, texture);
  if (!samples) return;
  const bool ten_bit = format == MTL::PixelFormatRGB10A2Unorm;
  // The handler runs after this call has returned, so it owns the sample buffer and a string copy
  // of stage instead of borrowing the caller's pointer.
  command_buffer->addCompletedHandler([samples = std::move(samples), event_value, stage = std::string(stage), format,
                                       ten_bit](MTL::CommandBuffer* completed) mutable {
    const uint32_t threshold = ten_bit ? kOriginProbeBlack10 : kOriginProbeBlack8;
    uint32_t peak = 0;
    bool black = true;
    for (uint32_t word : ReadProbeSamples(samples.get())) {
      uint32_t level;
      if (ten_bit) {
        const Rgb10A2Word texel{word};
        level = std::max({texel.red(), texel.green(), texel.blue()});
      } else {
        // Taking the maximum of the low three bytes gives the same level for RGBA and BGRA order;
        // the fourth byte, alpha, is left out.
        level = std::max({word & 0xFF, word >> 8 & 0xFF, word >> 16 & 0xFF});
      }
      peak = std::max(peak, level);
      // One texel at or above the threshold is enough to clear black for the whole texture.
      black = black && level < threshold;
    }
    samples = {};
    const MTL::CommandBufferStatus status = completed->status();
    if (!black && event_value % kOriginProbeLogInterval != 0 && status != MTL::CommandBufferStatusError) return;
    ORVIX_LOG_WARN(log::core(), "MetalOriginProbe submission={} stage={} black={} peak={} format={} status={}",
                   event_value, stage, black, peak, uint32_t(format), uint32_t(status));
  });
}

// On false the image may already have its new size but not the captured pixels, so callers should
// use it only after true. Blocks the calling thread until the GPU is done or the time limit
// passes.
bool MetalPresenter::CaptureGuestOutput(RawImage& image) {
  AutoreleaseScope autorelease;
  Ref<MTL::Texture> texture;
  uint32_t mailbox_index = kNoMailboxIndex;
  Ref<MTL::Buffer> readback;
  MTL::CommandBuffer* command_buffer = nullptr;
  auto completion = std::make_shared<ReadbackCompletion>();
  size_t bytes = 0;
  {
    // Held until the readback is committed: a refresh that rewrites the slot afterwards commits its
    // copy behind it on the same queue. The wait for the GPU comes after, without the lock.
    const std::unique_lock<std::mutex> mailbox_lock = ConsumeGuestOutput(mailbox_index, nullptr, nullptr);
    if (mailbox_index >= kGuestOutputMailboxSize) return false;
    texture = guest_output_textures_[mailbox_index];
    if (!texture) {
      // Taken while the mailbox lock is held, so code needing both mutexes must take them in this
      // order to avoid a deadlock.
      std::lock_guard refreshed_lock(last_refreshed_mutex_);
      if (last_refreshed_mailbox_ >= 0 && uint32_t(last_refreshed_mailbox_) != mailbox_index) {
        ORVIX_LOG_WARN(log::core(), "Metal CaptureGuestOutput: Mailbox {} is null, falling back to {}", mailbox_index,
                       last_refreshed_mailbox_);
        texture = guest_output_textures_[last_refreshed_mailbox_];
      }
    }
    if (!texture) {
      ORVIX_LOG_ERROR(log::core(), "Metal CaptureGuestOutput: Guest output texture is null at mailbox index {}",
                      mailbox_index);
      return false;
    }
    const auto width = uint32_t(texture->width());
    const auto height = uint32_t(texture->height());
    ORVIX_LOG_DEBUG(log::core(), "Metal CaptureGuestOutput: Reading real texture data {}x{} from mailbox index {}",
                    width, height, mailbox_index);
    image.width = width;
    image.height = height;
    // Rows are packed: 1280x720 gives a stride of 5120 and 3,686,400 bytes in total, the same
    // layout the blit writes and the conversion reads.
    image.stride = size_t{width} * kBytesPerPixel;
    bytes = image.stride * height;
    image.data.resize(bytes);

    readback = Ref<MTL::Buffer>::Adopt(
        device_->newBuffer(bytes, MTL::ResourceStorageModeShared | MTL::ResourceCPUCacheModeWriteCombined));
    if (!readback) {
      ORVIX_LOG_ERROR(log::core(), "Metal CaptureGuestOutput: Failed to create readback buffer");
      return false;
    }
    command_buffer = command_queue_ ? command_queue_->commandBuffer() : nullptr;
    if (!command_buffer) {
      ORVIX_LOG_ERROR(log::core(), "Metal CaptureGuestOutput: Failed to create command buffer for texture readback");
      return false;
    }
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    if (!blit) {
      ORVIX_LOG_ERROR(log::core(), "Metal CaptureGuestOutput: Failed to create blit encoder for texture readback");
      return false;
    }
    // The copy that wrote the slot went to the same queue before: its buffer runs first.
    blit->copyFromTexture(texture.get(), 0, 0, MTL::Origin::Make(0, 0, 0), MTL::Size::Make(width, height, 1),
                          readback.get(), 0, image.stride, bytes);
    blit->endEncoding();
    // Added before the commit, as Metal requires. The handler shares ownership of the completion
    // object, so a late call after a timeout still finds it alive.
    command_buffer->addCompletedHandler([completion](MTL::CommandBuffer*) { completion->Complete(); });
    command_buffer->commit();
  }
  if (!completion->WaitFor(std::chrono::milliseconds(kCaptureGpuWaitMilliseconds))) {
    // The command buffer keeps the readback buffer alive until it runs.
    ORVIX_LOG_ERROR(log::core(), "Metal CaptureGuestOutput: readback not complete after {} ms",
                    kCaptureGpuWaitMilliseconds);
    return false;
  }
  // The completion handler also runs for a command buffer that failed, so a finished wait alone
  // does not prove that the pixels arrived.
  if (command_buffer->status() != MTL::CommandBufferStatusCompleted) {
    ORVIX_LOG_ERROR(log::core(), "Metal CaptureGuestOutput: readback command buffer failed (status {})",
                    uint64_t(command_buffer->status()));
    return false;
  }
  const void* contents = readback->contents();
  if (!contents) {
    ORVIX_LOG_ERROR(log::core(), "Metal CaptureGuestOutput: Failed to get readback buffer contents");
    return false;
  }
  std::memcpy(image.data.data(), contents, bytes);
  readback = {};
  // The texture reference taken under the lock is still held, so its format can be read even if
  // the slot has since been given another texture.
  ConvertCapturedPixels(texture->pixelFormat(), image);
  ORVIX_LOG_DEBUG(log::core(),
                  "Metal CaptureGuestOutput: Successfully read real texture data from Metal (forced alpha=255)");
  return true;
}

}  // namespace orvix::ui::metal
