// The texture-load kernels' device modules (texture_load.comp) against the C++ kernels: the same
// dispatches through the plug-in's own pipelines, one with the module (run on the software device
// with kernels on it) and one without (run by the C++ kernel), store the same bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/texture_load_kernel_fixture.h"
#include "tests/support/spirv_validation.h"

namespace orvix::graphics::metal::test {
namespace {

using Cache = MetalTextureCache;

uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

class TextureLoadDeviceTest : public TextureLoadKernelTest {
 protected:
  void TearDown() override {
    orvix::metal::SetDeviceKernelsOnCpu(false);
    TextureLoadKernelTest::TearDown();
  }

  // Kernels with device modules run on the device, the software one's too, until the test ends;
  // false when there is no Vulkan device.
  bool KernelsOnDevice() {
    if (!orvix::metal::GuestDrawCountsOf(device_.get()).vulkan) return false;
    orvix::metal::SetDeviceKernelsOnCpu(true);
    return true;
  }
  uint64_t KernelsRun() { return orvix::metal::GuestDrawCountsOf(device_.get()).kernels_run; }
};

TEST_F(TextureLoadDeviceTest, EveryKernelHasAValidDeviceModuleAndOnlyThose) {
  for (uint32_t index = 0; index < kTextureLoadKernelSlots; ++index) {
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(index);
    for (bool scaled : {false, true}) {
      const orvix::metal::SpirvSource* module = GetTextureLoadKernelSpirv(index, scaled);
      const bool expected = info.kind && (!scaled || info.has_scaled);
      ASSERT_EQ(module != nullptr, expected) << index << (scaled ? " scaled" : "");
      if (!module) continue;
      std::vector<uint8_t> bytes(module->words.size() * 4);
      std::memcpy(bytes.data(), module->words.data(), bytes.size());
      EXPECT_TRUE(orvix::test::IsValidSpirv(bytes)) << GetTextureLoadKernelName(index, scaled);
    }
  }
}

// Layouts a kernel is run over: tiled and linear, 2D, 3D and slices of a linear array, sizes that
// are no multiple of a thread's blocks or of a group's rows, offsets of no alignment, every endian
// mode, and bindings that end inside the surface (their reads zeros, their stores dropped).
struct Layout {
  const char* what;
  bool tiled;
  bool is_3d;
  uint32_t width_blocks, height_blocks, depth;
  uint32_t endian;
  uint32_t guest_offset;
  uint32_t host_offset;
  uint32_t pitch_slack;  // host bytes a row past the threads' rows
  bool cut;              // the source and destination hold half of the surface
};

const Layout kLayouts[] = {
    {"tiled 2D", true, false, 64, 32, 1, 2, 0, 0, 0, false},
    {"tiled 2D, odd size and offsets", true, false, 45, 37, 1, 1, 0x1003, 5, 3, false},
    {"linear 2D, odd size and offsets", false, false, 29, 35, 1, 3, 0x2001, 2, 7, false},
    {"tiled 3D", true, true, 40, 19, 5, 2, 0x100, 12, 4, false},
    {"linear slices", false, false, 21, 9, 3, 0, 6, 1, 1, false},
    {"tiled 2D, cut bindings", true, false, 64, 64, 1, 2, 0x40, 0, 0, true},
};

TEST_F(TextureLoadDeviceTest, TheDeviceLoadStoresWhatTheHostKernelStores) {
  if (!KernelsOnDevice()) GTEST_SKIP() << "no Vulkan device";
  for (uint32_t index = 0; index < kTextureLoadKernelSlots; ++index) {
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(index);
    if (!info.kind) continue;
    for (bool scaled : {false, true}) {
      if (scaled && !info.has_scaled) continue;
      MTL::ComputePipelineState* on_device = cache_->GetLoadPipeline(index, scaled);
      MTL::ComputePipelineState* on_host = cache_->GetLoadIntoTexturePipeline(index, scaled);
      ASSERT_TRUE(on_device && on_host);
      for (const Layout& l : kLayouts) {
        SCOPED_TRACE(GetTextureLoadKernelName(index, scaled) + ", " + l.what);
        const uint32_t b = info.source_block_bytes_log2;
        const uint32_t pitch_blocks = l.tiled ? AlignUp(l.width_blocks, 32) : l.width_blocks + 3;
        const uint32_t slice_rows = AlignUp(l.height_blocks, 32);
        const uint32_t scale_x = scaled ? 2 : 1, scale_y = scaled ? 3 : 1;
        GuestSurface s{b, l.width_blocks * scale_x, l.height_blocks * scale_y, l.depth,
                       pitch_blocks, slice_rows, l.tiled, l.is_3d, l.endian};
        // Decompressors write 4 x 4 texels a block, the others a unit a block.
        const uint32_t texel_rows = info.decompresses ? s.height_blocks * 4 - 1 : 0;
        const uint32_t unit_bytes = info.host_bytes_per_block * (info.decompresses ? 4 : 1);
        const uint32_t row_bytes = AlignUp(s.width_blocks, 1u << info.blocks_per_thread_log2) * unit_bytes;
        const uint32_t host_pitch = row_bytes + l.pitch_slack;
        Dispatch d = For(s, index, host_pitch, texel_rows);
        d.constants.is_tiled_3d_endian_scale = (d.constants.is_tiled_3d_endian_scale &
                                                ~(kTextureLoadScaleMask << kTextureLoadScaleXShift |
                                                  kTextureLoadScaleMask << kTextureLoadScaleYShift)) |
                                               scale_x << kTextureLoadScaleXShift | scale_y << kTextureLoadScaleYShift;
        d.constants.guest_offset = l.guest_offset;
        d.constants.host_offset = l.host_offset;
        const uint32_t rows = info.decompresses ? texel_rows : s.height_blocks;
        // Every block of the surface (a 3D one in whole groups of four slices), scaled in whole.
        size_t source_bytes = l.guest_offset + (size_t(pitch_blocks) * slice_rows * AlignUp(l.depth, 4) << b) *
                                                   scale_x * scale_y + 64;
        size_t dest_bytes = l.host_offset + size_t(host_pitch) * rows * l.depth + 64;
        if (l.cut) {
          source_bytes /= 2;
          dest_bytes /= 2;
        }
        // Sizes of whole words: the device's bindings are words.
        source_bytes = AlignUp(uint32_t(source_bytes), 4);
        dest_bytes = AlignUp(uint32_t(dest_bytes), 4);
        const std::vector<uint8_t> source = RandomBytes(source_bytes, index * 131 + scaled * 7 + l.endian);
        const uint64_t before = KernelsRun();
        const std::vector<uint8_t> device = RunPipeline(on_device, d, source, dest_bytes);
        ASSERT_EQ(KernelsRun(), before + 1) << "the device ran it";
        const std::vector<uint8_t> host = RunPipeline(on_host, d, source, dest_bytes);
        ASSERT_EQ(KernelsRun(), before + 1) << "the host ran it";
        ASSERT_EQ(device.size(), host.size());
        const auto [at, _] = std::mismatch(host.begin(), host.end(), device.begin());
        EXPECT_EQ(at, host.end()) << "byte " << (at - host.begin()) << ": host " << int(*at) << ", device "
                                  << int(device[size_t(at - host.begin())]);
        EXPECT_NE(size_t(std::count(host.begin(), host.end(), uint8_t{0xCD})), host.size()) << "nothing written";
      }
    }
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
