// Completion handlers of the render-target cache's diagnostic probes. Each owns one reference to
// its readback buffer, reads it once the GPU is done with the command buffer, logs or writes its
// finding and releases the buffer, whatever the command buffer's status. They run on a
// completion thread and touch only what they captured.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Metal/Metal.hpp"

namespace orvix::graphics::metal::probe_callbacks {

// Scanout readback: nine 4-byte samples of a 3 x 3 grid at the quarter points, 256 bytes apart.
inline constexpr uint32_t kScanoutSampleCount = 9;
inline constexpr size_t kScanoutSampleStride = 256;
inline constexpr size_t kScanoutReadbackBytes = kScanoutSampleCount * kScanoutSampleStride;
// A probe line is logged for every picture that is black, and for one in this many others.
inline constexpr uint64_t kScanoutLogInterval = 120;
// Transfer sample comparison: 1040 x 600 records of four counts.
inline constexpr size_t kTransferCompareRecordCount = 1040 * 600;
inline constexpr size_t kTransferCompareWordsPerRecord = 4;
inline constexpr size_t kTransferCompareBytes = kTransferCompareRecordCount * kTransferCompareWordsPerRecord * 4;

using ScanoutSamples = std::array<uint32_t, kScanoutSampleCount>;

// Every channel of the sample is at most 2: three 10-bit fields for RGB10A2Unorm, else the low
// three bytes.
bool IsScanoutSampleDark(uint32_t sample, MTL::PixelFormat format);
bool IsScanoutPictureBlack(const ScanoutSamples& samples, MTL::PixelFormat format);

MTL::HandlerFunction BeforeDumpHandler(MTL::Buffer* readback, uint64_t serial, uint32_t base_tiles,
                                       uint32_t pitch_tiles, MTL::PixelFormat format);
// The readback holds the words at the nine recorded guest addresses of the front buffer.
MTL::HandlerFunction AfterResolveHandler(MTL::Buffer* readback, uint32_t scanout_base, uint64_t serial);
// Writes the first byte_count bytes of the readback to path when the command buffer completed.
MTL::HandlerFunction ResolveSnapshotHandler(MTL::Buffer* readback, std::filesystem::path path, uint64_t byte_count);
// Sums the comparison records into a two-line CSV at path when the command buffer completed.
MTL::HandlerFunction TransferSampleComparisonHandler(MTL::Buffer* results, std::filesystem::path path, uint32_t mode);

}  // namespace orvix::graphics::metal::probe_callbacks
