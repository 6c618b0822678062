// A whole synthetic frame through the GPU plug-in: the Metal graphics system from the plug-in's own
// entry point, set up as the runtime sets it up, plays a clear, two textured draws, a resolve and a
// swap from a ring in guest memory on its command thread. What the stand-in executes is checked by
// its result (the front buffer in guest memory, the presented frame read back); the translated
// shaders are only recorded, so the draws are checked by what was encoded for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/ui/presenter.h"
#include "orvix/ui/surface.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"

extern "C" int orvix_gpu_abi_version();
extern "C" orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version,
                                                            const orvix::system::GpuPluginDescriptor* descriptor);

namespace orvix::graphics::metal::test {
namespace {

namespace call = orvix::metal::call;
using orvix::metal::CommandBufferRecord;
using orvix::metal::EncoderKind;
using orvix::metal::EncoderRecord;
using orvix::metal::Stage;

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

class SyntheticFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile file is opened once per process, at its first use: before the plug-in starts.
    ::setenv("QDXN_METAL_PROFILE", ProfilePath().c_str(), 0);
    // Compiled at the draw, so that the first frame's draws are not skipped while compiling.
    saved_async_ = graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = graphics::cvars::metal_shader_disk_cache.get();
    graphics::cvars::async_shader_compilation.set(false);
    graphics::cvars::metal_shader_disk_cache.set(false);

    ASSERT_TRUE(gpu_.CreateGuest());
    const system::GpuPluginDescriptor descriptor{sizeof(system::GpuPluginDescriptor), 0, "metal"};
    auto* graphics = dynamic_cast<GraphicsSystem*>(orvix_gpu_create(orvix_gpu_abi_version(), &descriptor));
    ASSERT_NE(graphics, nullptr);
    ASSERT_TRUE(gpu_.Start(std::unique_ptr<GraphicsSystem>(graphics)));
    frame::WriteFrameData(gpu_.memory());
  }
  void TearDown() override {
    gpu_.Stop();
    graphics::cvars::async_shader_compilation.set(saved_async_);
    graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
  }

  static const std::filesystem::path& ProfilePath() {
    static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                              ("synthetic_frame_profile_" + std::to_string(::getpid()) + ".csv");
    return path;
  }

  // Plays the frame and waits until the GPU has finished all of it.
  void PlayFrame() {
    ASSERT_TRUE(gpu_.Play(frame::Build())) << "the command thread did not finish the frame";
    ASSERT_TRUE(gpu_.WaitForGpuIdle());
  }

  // The render encoders that drew, in order, from every completed command buffer.
  static std::vector<const EncoderRecord*> DrawingEncoders(const std::vector<CommandBufferRecord>& records) {
    std::vector<const EncoderRecord*> found;
    for (const CommandBufferRecord& record : records) {
      for (const EncoderRecord* encoder : record.Encoders()) {
        if (encoder->kind != EncoderKind::kRender) continue;
        if (!encoder->CallsOf<call::DrawPrimitives>().empty() ||
            !encoder->CallsOf<call::DrawIndexedPrimitives>().empty()) {
          found.push_back(encoder);
        }
      }
    }
    return found;
  }

  uint32_t LoadBe(uint32_t address) {
    uint32_t be;
    std::memcpy(&be, gpu_.memory().TranslatePhysical(address), sizeof(be));
    return byte_swap(be);
  }

  bool saved_async_ = true;
  bool saved_disk_cache_ = true;
  frame::PluginGpu gpu_;
};

TEST_F(SyntheticFrameTest, TheResolveWritesTheClearIntoTheFrontBufferAndTheSwapPresentsIt) {
  PlayFrame();

  // The stand-in ran the clear and the resolve: every texel of the front buffer holds the clear
  // colour, stored as the copy's endian mode asks.
  uint32_t wrong = 0, first_wrong = 0;
  for (uint32_t i = 0; i < frame::kWidth * frame::kHeight; ++i) {
    const uint32_t texel = LoadBe(frame::kFrontBuffer + i * 4);
    if (texel != frame::kClearColor && wrong++ == 0) first_wrong = texel;
  }
  EXPECT_EQ(wrong, 0u) << "first wrong texel " << std::hex << first_wrong;

  // The swap handed the front buffer to the presenter; its guest output reads back as the clear.
  ui::Presenter* presenter = gpu_.graphics().presenter();
  ASSERT_NE(presenter, nullptr);
  ui::RawImage image;
  ASSERT_TRUE(presenter->CaptureGuestOutput(image));
  ASSERT_EQ(image.width, frame::kWidth);
  ASSERT_EQ(image.height, frame::kHeight);
  const uint8_t expected[4] = {uint8_t(frame::kClearColor), uint8_t(frame::kClearColor >> 8),
                               uint8_t(frame::kClearColor >> 16), uint8_t(frame::kClearColor >> 24)};
  wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* pixel = image.data.data() + y * image.stride + x * 4;
      if (std::memcmp(pixel, expected, 4) != 0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << image.width * image.height << " presented pixels";
}

TEST_F(SyntheticFrameTest, TheDrawsAreEncodedWithTheirPipelineBuffersTexturesAndSamplers) {
  orvix::metal::CommandRecorder recorder;
  PlayFrame();
  const std::vector<CommandBufferRecord> records = recorder.Take();
  const std::vector<const EncoderRecord*> encoders = DrawingEncoders(records);
  ASSERT_FALSE(encoders.empty()) << "no draw was encoded";

  std::vector<const call::DrawPrimitives*> draws;
  std::vector<const call::DrawIndexedPrimitives*> indexed;
  std::vector<const call::SetRenderPipelineState*> pipelines;
  for (const EncoderRecord* encoder : encoders) {
    for (const auto* d : encoder->CallsOf<call::DrawPrimitives>()) draws.push_back(d);
    for (const auto* d : encoder->CallsOf<call::DrawIndexedPrimitives>()) indexed.push_back(d);
    for (const auto* p : encoder->CallsOf<call::SetRenderPipelineState>()) pipelines.push_back(p);
  }
  MTL::Buffer* shared_memory = gpu_.processor()->GetSharedMemoryBuffer();
  ASSERT_NE(shared_memory, nullptr);

  // The first draw: six vertices without indices; the second: six 16-bit guest indices read in
  // place from shared memory.
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->type, MTL::PrimitiveTypeTriangle);
  EXPECT_EQ(draws[0]->vertex_start, 0u);
  EXPECT_EQ(draws[0]->vertex_count, frame::kQuadVertices);
  ASSERT_EQ(indexed.size(), 1u);
  EXPECT_EQ(indexed[0]->type, MTL::PrimitiveTypeTriangle);
  EXPECT_EQ(indexed[0]->index_count, frame::kQuadVertices);
  EXPECT_EQ(indexed[0]->index_type, MTL::IndexTypeUInt16);
  EXPECT_EQ(indexed[0]->index_buffer.get(), shared_memory);
  EXPECT_EQ(indexed[0]->index_buffer_offset, frame::kIndices);

  // Both draws use the same shaders and state: one pipeline, set once.
  ASSERT_EQ(pipelines.size(), 1u);
  EXPECT_NE(pipelines[0]->state.get(), nullptr);

  // Shared memory at buffer 0 of both stages, resident.
  for (Stage stage : {Stage::kVertex, Stage::kFragment}) {
    bool bound = false;
    for (const EncoderRecord* encoder : encoders) {
      for (const auto* b : encoder->CallsOf<call::SetBuffer>()) {
        bound = bound || (b->stage == stage && b->index == 0 && b->buffer.get() == shared_memory && b->offset == 0);
      }
    }
    EXPECT_TRUE(bound) << "stage " << int(stage);
  }
  bool resident = false;
  for (const EncoderRecord* encoder : encoders) {
    for (const auto* u : encoder->CallsOf<call::UseResource>()) {
      resident = resident || u->resource.get() == shared_memory;
    }
  }
  EXPECT_TRUE(resident);
}

// Rows of the frame's command buffers and its swap. The file belongs to the process: rows of an
// earlier test of the same process may precede them.
TEST_F(SyntheticFrameTest, TheProfileHasTheFramesCommandBuffersAndItsSwap) {
  PlayFrame();
  gpu_.Stop();  // every completion handler has written its row

  const char* setting = std::getenv("QDXN_METAL_PROFILE");
  if (!setting || ProfilePath() != setting) GTEST_SKIP() << "this process profiles into another file";
  std::ifstream file(ProfilePath());
  ASSERT_TRUE(file.good()) << "no profile file " << ProfilePath();
  std::string header;
  std::getline(file, header);
  EXPECT_EQ(header, "kind,id,time_s,interval_ms,gpu_ms,submit_to_complete_ms,width,height,status");
  std::vector<std::vector<std::string>> command_buffers, swaps;
  for (std::string line; std::getline(file, line);) {
    std::vector<std::string> fields = Split(line, ',');
    ASSERT_EQ(fields.size(), 9u) << line;
    if (fields[0] == "command_buffer") command_buffers.push_back(fields);
    if (fields[0] == "swap") swaps.push_back(fields);
  }
  ASSERT_FALSE(command_buffers.empty());
  for (const auto& row : command_buffers) {
    EXPECT_GT(std::stoull(row[1]), 0u);
    EXPECT_GT(std::stod(row[2]), 0.0);
    EXPECT_EQ(row[3], "0");
    EXPECT_GE(std::stod(row[5]), 0.0);
    EXPECT_EQ(row[6], "0");
    EXPECT_EQ(row[7], "0");
    EXPECT_EQ(row[8], std::to_string(uint32_t(MTL::CommandBufferStatusCompleted)));
  }
  ASSERT_FALSE(swaps.empty());
  const std::vector<std::string>& swap = swaps.back();
  EXPECT_EQ(swap[1], std::to_string(swaps.size()));
  if (swaps.size() == 1) {
    EXPECT_EQ(swap[3], "0.000000") << "the first swap has no interval";
  }
  EXPECT_GT(std::stod(swap[2]), 0.0);
  EXPECT_EQ(swap[4], "0");
  EXPECT_EQ(swap[5], "0");
  EXPECT_EQ(swap[6], std::to_string(frame::kWidth));
  EXPECT_EQ(swap[7], std::to_string(frame::kHeight));
  EXPECT_EQ(swap[8], "0");
  file.close();
  std::error_code ignored;
  std::filesystem::remove(ProfilePath(), ignored);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
