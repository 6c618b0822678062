/*
 * Builds the functions that run when a command buffer finishes and turn a readback buffer into a
 * log line or a file. Each factory moves its buffer into an OwnedBuffer held by the lambda, and
 * the handlers read it through Contents, which gives an empty span when there is nothing to read.
 * The two scanout handlers classify nine samples and print the status with them, whatever it is;
 * the two file handlers write only for a command buffer that completed. Handlers share no state
 * here, so whatever one needs must be captured when it is made.
 */
#include "orvix/graphics/metal/probe_callbacks.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "orvix/log.h"

namespace orvix::graphics::metal::probe_callbacks {

namespace {

// A channel this dark or darker counts as black.
constexpr uint32_t kDarkLimit = 2;
constexpr uint32_t kTenBitMask = 0x3FF;
constexpr uint32_t kByteMask = 0xFF;

// One reference, released when the handler is destroyed, so that no path of the handler keeps it.
struct BufferReleaser {
  void operator()(MTL::Buffer* buffer) const {
    // A shared_ptr built with a deleter calls it even for a null pointer, so the check is needed.
    if (buffer) buffer->release();
  }
};
using OwnedBuffer = std::shared_ptr<MTL::Buffer>;

// Takes over a reference the caller already holds and does not retain, so the caller must not
// release it again. It is a shared_ptr because a std::function needs a copyable capture; copies of
// the handler share one count and the buffer is released once.
OwnedBuffer Own(MTL::Buffer* buffer) { return OwnedBuffer(buffer, BufferReleaser()); }

// The bytes the CPU can read, bounded by the buffer's length.
std::span<const std::byte> Contents(const OwnedBuffer& buffer) {
  // Metal gives null contents for a buffer in private storage, which the CPU cannot read.
  if (!buffer || !buffer->contents()) return {};
  return {static_cast<const std::byte*>(buffer->contents()), size_t(buffer->length())};
}

ScanoutSamples ReadScanoutSamples(const OwnedBuffer& buffer) {
  // Zeroed first: samples that the buffer is too short to hold stay 0, which counts as dark.
  ScanoutSamples samples{};
  std::span<const std::byte> bytes = Contents(buffer);
  for (uint32_t i = 0; i < kScanoutSampleCount; ++i) {
    const size_t offset = kScanoutSampleStride * i;
    // The size is tested first so that the subtraction cannot wrap. With 1000 bytes, offset 768 is
    // within 996 and is read, while 1024 is not, so four samples are filled.
    if (bytes.size() < sizeof(uint32_t) || offset > bytes.size() - sizeof(uint32_t)) break;
    std::memcpy(&samples[i], bytes.data() + offset, sizeof(uint32_t));
  }
  return samples;
}

// Serial 240 is logged even for a bright picture, 241 only for a black one.
bool ShouldLog(bool black, uint64_t serial) { return black || serial % kScanoutLogInterval == 0; }

uint32_t StatusOf(MTL::CommandBuffer* command_buffer) {
  // A null command buffer prints as 0, the same number as Metal's not-enqueued status.
  return command_buffer ? uint32_t(command_buffer->status()) : 0;
}

// A command buffer that ended in an error is finished too, but its results may be incomplete, so
// it does not count here.
bool Completed(MTL::CommandBuffer* command_buffer) {
  return command_buffer && command_buffer->status() == MTL::CommandBufferStatusCompleted;
}

}  // namespace

bool IsScanoutSampleDark(uint32_t sample, MTL::PixelFormat format) {
  if (format == MTL::PixelFormatRGB10A2Unorm) {
    // The shift binds tighter than the mask. The top two alpha bits are left out: 0xC0000000 is
    // dark, while 0x00000C00 has 3 in its middle field and is not.
    return (sample & kTenBitMask) <= kDarkLimit && (sample >> 10 & kTenBitMask) <= kDarkLimit &&
           (sample >> 20 & kTenBitMask) <= kDarkLimit;
  }
  // The top byte is ignored, so opaque 0xFF020202 is dark and 0xFF030000 is not.
  return (sample & kByteMask) <= kDarkLimit && (sample >> 8 & kByteMask) <= kDarkLimit &&
         (sample >> 16 & kByteMask) <= kDarkLimit;
}

bool IsScanoutPictureBlack(const ScanoutSamples& samples, MTL::PixelFormat format) {
  for (uint32_t sample : samples) {
    if (!IsScanoutSampleDark(sample, format)) return false;
  }
  return true;
}

MTL::HandlerFunction BeforeDumpHandler(MTL::Buffer* readback, uint64_t serial, uint32_t base_tiles,
                                       uint32_t pitch_tiles, MTL::PixelFormat format) {
  // The lambda is mutable so that it can reset its captured buffer.
  return [buffer = Own(readback), serial, base_tiles, pitch_tiles, format](MTL::CommandBuffer* command_buffer) mutable {
    const ScanoutSamples samples = ReadScanoutSamples(buffer);
    const bool black = IsScanoutPictureBlack(samples, format);
    if (ShouldLog(black, serial)) {
      // Only three of the nine samples are printed, so black can be false although all three raw
      // words are dark.
      ORVIX_LOG_WARN(log::core(),
                     "MetalBeforeDump serial={} base={} pitch={} format={} black={} raw={:08X},{:08X},{:08X} "
                     "status={}",
                     serial, base_tiles, pitch_tiles, uint32_t(format), black, samples[0], samples[4], samples[8],
                     StatusOf(command_buffer));
    }
    // Gives up this copy's share now rather than when the handler is destroyed; the release
    // follows once no other copy holds one.
    buffer.reset();
  };
}

MTL::HandlerFunction AfterResolveHandler(MTL::Buffer* readback, uint32_t scanout_base, uint64_t serial) {
  return [buffer = Own(readback), scanout_base, serial](MTL::CommandBuffer* command_buffer) mutable {
    const ScanoutSamples samples = ReadScanoutSamples(buffer);
    // The format is fixed here, not passed in, so the words are always judged by their low three
    // bytes.
    const bool black = IsScanoutPictureBlack(samples, MTL::PixelFormatRGBA8Unorm);
    if (ShouldLog(black, serial)) {
      ORVIX_LOG_WARN(log::core(),
                     "MetalResolveMemory serial={} base={:08X} black={} raw={:08X},{:08X},{:08X} status={}", serial,
                     scanout_base, black, samples[0], samples[4], samples[8], StatusOf(command_buffer));
    }
    buffer.reset();
  };
}

MTL::HandlerFunction ResolveSnapshotHandler(MTL::Buffer* readback, std::filesystem::path path, uint64_t byte_count) {
  return [buffer = Own(readback), path = std::move(path), byte_count](MTL::CommandBuffer* command_buffer) mutable {
    // After a failed command buffer nothing is opened, so a file already at path keeps its
    // contents.
    if (Completed(command_buffer)) {
      std::span<const std::byte> bytes = Contents(buffer);
      // Never past the readback, whatever count the set-up asked for.
      const size_t count = size_t(std::min<uint64_t>(byte_count, bytes.size()));
      if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        // With a count of 0 the span's pointer may be null; the file is still created, empty.
        if (count) std::fwrite(bytes.data(), 1, count, file);
        std::fclose(file);
      }
    }
    buffer.reset();
  };
}

MTL::HandlerFunction TransferSampleComparisonHandler(MTL::Buffer* results, std::filesystem::path path, uint32_t mode) {
  return [buffer = Own(results), path = std::move(path), mode](MTL::CommandBuffer* command_buffer) mutable {
    if (Completed(command_buffer)) {
      std::span<const std::byte> bytes = Contents(buffer);
      // Bounded by both the buffer and the fixed record area of 9984000 bytes, which is 2496000
      // words.
      const size_t words = std::min(bytes.size(), kTransferCompareBytes) / sizeof(uint32_t);
      // 64-bit sums, since 624000 counts of 32 bits each can exceed 32 bits.
      uint64_t totals[kTransferCompareWordsPerRecord] = {};
      for (size_t k = 0; k < words; ++k) {
        uint32_t word;
        std::memcpy(&word, bytes.data() + k * sizeof(uint32_t), sizeof(word));
        // The remainder picks the field within a record: word 6 is the third count of the second
        // record and goes to totals[2].
        totals[k % kTransferCompareWordsPerRecord] += word;
      }
      if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs("mode,source_distinct,against_canonical,against_inverted,total\n", file);
        std::fprintf(file, "%u,%llu,%llu,%llu,%llu\n", mode, static_cast<unsigned long long>(totals[0]),
                     static_cast<unsigned long long>(totals[1]), static_cast<unsigned long long>(totals[2]),
                     static_cast<unsigned long long>(totals[3]));
        std::fclose(file);
      }
    }
    buffer.reset();
  };
}

}  // namespace orvix::graphics::metal::probe_callbacks
