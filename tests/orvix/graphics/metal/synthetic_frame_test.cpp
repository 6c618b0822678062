// A whole synthetic frame through the GPU plug-in: the Metal graphics system from the plug-in's own
// entry point, set up as the runtime sets it up, plays a clear, two textured draws, a resolve and a
// swap from a ring in guest memory on its command thread. What the stand-in executes is checked by
// its result (the front buffer in guest memory, the presented frame read back); the translated
// shaders are only recorded, so the draws are checked by what was encoded for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/profile.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/texels.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/ui/presenter.h"
#include "orvix/ui/surface.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"
#include "tests/support/source_root.h"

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


  // Plays the frame and waits until the GPU has finished all of it.
  void PlayFrame() {
    ASSERT_TRUE(gpu_.Play(frame::Build())) << "the command thread did not finish the frame";
    ASSERT_TRUE(gpu_.WaitForGpuIdle());
  }

  // Where an argument encoder puts sampler i of a translation's argument buffer.
  static constexpr uint32_t kArgumentSamplerBase = 128;
  static constexpr size_t kArgumentEntryBytes = 8;  // the stand-in's: one object reference

  struct Binding {
    MTL::Buffer* buffer = nullptr;
    uint64_t offset = 0;
  };
  // The state of the render encoder at one draw call, as its earlier calls left it.
  struct DrawState {
    const call::DrawPrimitives* draw = nullptr;
    const call::DrawIndexedPrimitives* indexed = nullptr;
    MTL::RenderPipelineState* pipeline = nullptr;
    uint32_t pipeline_sets = 0;  // guest pipelines set since the previous guest draw
    MTL::Viewport viewport{};
    MTL::ScissorRect scissor{};
    std::map<std::pair<Stage, uint64_t>, Binding> buffers;
    std::vector<const MTL::Resource*> resident;

    const Binding& Buffer(Stage stage, uint64_t index) const {
      static const Binding none;
      auto found = buffers.find({stage, index});
      return found == buffers.end() ? none : found->second;
    }
    bool Resident(const MTL::Resource* resource) const {
      return std::find(resident.begin(), resident.end(), resource) != resident.end();
    }
  };

  // A pipeline of the plug-in's own (transfers, clears), which the stand-in runs.
  static bool IsHostPipeline(const MTL::RenderPipelineState* pipeline) {
    if (!pipeline) return false;
    const MTL::RenderPipelineDescriptor& descriptor = orvix::metal::DescriptorOf(pipeline);
    for (const MTL::Function* function : {descriptor.vertexFunction(), descriptor.fragmentFunction()}) {
      if (function && orvix::metal::HasHostImplementation(function)) return true;
    }
    return false;
  }

  // Every guest draw call of every completed command buffer, in order, with its encoder's state;
  // the draws of the plug-in's own pipelines are left out.
  static std::vector<DrawState> Draws(const std::vector<CommandBufferRecord>& records) {
    std::vector<DrawState> draws;
    for (const CommandBufferRecord& record : records) {
      for (const EncoderRecord* encoder : record.Encoders()) {
        if (encoder->kind != EncoderKind::kRender) continue;
        DrawState state;
        for (const orvix::metal::EncoderCall& c : encoder->calls) {
          if (const auto* p = std::get_if<call::SetRenderPipelineState>(&c)) {
            state.pipeline = p->state.get();
            if (!IsHostPipeline(state.pipeline)) ++state.pipeline_sets;
          } else if (const auto* v = std::get_if<call::SetViewport>(&c)) {
            state.viewport = v->viewport;
          } else if (const auto* r = std::get_if<call::SetScissorRect>(&c)) {
            state.scissor = r->rect;
          } else if (const auto* b = std::get_if<call::SetBuffer>(&c)) {
            state.buffers[{b->stage, b->index}] = {b->buffer.get(), b->offset};
          } else if (const auto* o = std::get_if<call::SetBufferOffset>(&c)) {
            state.buffers[{o->stage, o->index}].offset = o->offset;
          } else if (const auto* u = std::get_if<call::UseResource>(&c)) {
            state.resident.push_back(u->resource.get());
          } else if (IsHostPipeline(state.pipeline)) {
            continue;
          } else if (const auto* d = std::get_if<call::DrawPrimitives>(&c)) {
            draws.push_back(state);
            draws.back().draw = d;
            state.pipeline_sets = 0;
          } else if (const auto* i = std::get_if<call::DrawIndexedPrimitives>(&c)) {
            draws.push_back(state);
            draws.back().indexed = i;
            state.pipeline_sets = 0;
          }
        }
      }
    }
    return draws;
  }

  // The object an argument encoder stored at entry index of the bound argument buffer.
  template <class T>
  static const T* ArgumentAt(const Binding& arguments, uint32_t index) {
    const size_t at = arguments.offset + index * kArgumentEntryBytes;
    if (at + kArgumentEntryBytes > arguments.buffer->length()) return nullptr;
    uint64_t reference;
    std::memcpy(&reference, static_cast<const uint8_t*>(arguments.buffer->contents()) + at, sizeof(reference));
    return reinterpret_cast<const T*>(uintptr_t(reference));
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
  const std::vector<CommandBufferRecord> records = recorder.Take();  // the draw states point into it
  const std::vector<DrawState> draws = Draws(records);
  ASSERT_EQ(draws.size(), 2u) << "the frame's two draws";
  MTL::Buffer* shared_memory = gpu_.processor()->GetSharedMemoryBuffer();
  ASSERT_NE(shared_memory, nullptr);

  // The first draw: six vertices without indices; the second: six 16-bit guest indices read in
  // place from shared memory.
  ASSERT_TRUE(draws[0].draw && !draws[0].indexed);
  EXPECT_EQ(draws[0].draw->type, MTL::PrimitiveTypeTriangle);
  EXPECT_EQ(draws[0].draw->vertex_start, 0u);
  EXPECT_EQ(draws[0].draw->vertex_count, frame::kQuadVertices);
  ASSERT_TRUE(draws[1].indexed && !draws[1].draw);
  EXPECT_EQ(draws[1].indexed->type, MTL::PrimitiveTypeTriangle);
  EXPECT_EQ(draws[1].indexed->index_count, frame::kQuadVertices);
  EXPECT_EQ(draws[1].indexed->index_type, MTL::IndexTypeUInt16);
  EXPECT_EQ(draws[1].indexed->index_buffer.get(), shared_memory);
  EXPECT_EQ(draws[1].indexed->index_buffer_offset, frame::kIndices);

  // Both draws use the same shaders and state: one pipeline of the frame's 8:8:8:8 target, set
  // once, over the translated shaders.
  ASSERT_NE(draws[0].pipeline, nullptr);
  EXPECT_EQ(draws[1].pipeline, draws[0].pipeline);
  EXPECT_EQ(draws[0].pipeline_sets + draws[1].pipeline_sets, 1u) << "set again for the second draw";
  const MTL::RenderPipelineDescriptor& pipeline = orvix::metal::DescriptorOf(draws[0].pipeline);
  ASSERT_NE(pipeline.vertexFunction(), nullptr);
  ASSERT_NE(pipeline.fragmentFunction(), nullptr);
  EXPECT_FALSE(orvix::metal::HasHostImplementation(pipeline.vertexFunction())) << "a translated guest shader";
  EXPECT_EQ(pipeline.colorAttachments()->object(0)->pixelFormat(), MTL::PixelFormatRGBA8Unorm);

  for (size_t d = 0; d < draws.size(); ++d) {
    const DrawState& draw = draws[d];
    // The viewport and scissor cover the target.
    EXPECT_EQ(draw.viewport.originX, 0.0);
    EXPECT_EQ(draw.viewport.originY, 0.0);
    EXPECT_EQ(draw.viewport.width, double(frame::kWidth));
    EXPECT_EQ(draw.viewport.height, double(frame::kHeight));
    EXPECT_EQ(draw.scissor.x, 0u);
    EXPECT_EQ(draw.scissor.y, 0u);
    EXPECT_EQ(draw.scissor.width, frame::kWidth);
    EXPECT_EQ(draw.scissor.height, frame::kHeight);

    // Shared memory at buffer 0 of both stages, resident.
    for (Stage stage : {Stage::kVertex, Stage::kFragment}) {
      const Binding& binding = draw.Buffer(stage, 0);
      EXPECT_EQ(binding.buffer, shared_memory) << "draw " << d;
      EXPECT_EQ(binding.offset, 0u) << "draw " << d;
    }
    EXPECT_TRUE(draw.Resident(shared_memory)) << "draw " << d;

    // Each draw has its own slot of the uniforms ring: the vertex half's blocks at buffers 1, 2,
    // 4-7, the pixel half's at 1, 3, 4, 5 and 7.
    const Binding& system_constants = draw.Buffer(Stage::kVertex, 1);
    ASSERT_NE(system_constants.buffer, nullptr) << "draw " << d;
    EXPECT_TRUE(draw.Resident(system_constants.buffer)) << "draw " << d;
    const uint64_t slot = system_constants.offset;
    EXPECT_EQ(slot % MetalCommandProcessor::kUniformsSlotBytes, 0u) << "draw " << d;
    constexpr uint64_t kPixel = MetalCommandProcessor::kUniformsTableBytes;
    const struct {
      Stage stage;
      uint32_t index;
      uint64_t offset;
    } table[] = {{Stage::kVertex, 2, 0x1000},          {Stage::kVertex, 4, 0x2000},
                 {Stage::kVertex, 5, 0x3000},          {Stage::kVertex, 6, 0x4000},
                 {Stage::kVertex, 7, 0x5000},          {Stage::kFragment, 1, kPixel},
                 {Stage::kFragment, 3, kPixel + 0x1000}, {Stage::kFragment, 4, kPixel + 0x2000},
                 {Stage::kFragment, 5, kPixel + 0x3000}, {Stage::kFragment, 7, kPixel + 0x5000}};
    for (const auto& entry : table) {
      const Binding& binding = draw.Buffer(entry.stage, entry.index);
      EXPECT_EQ(binding.buffer, system_constants.buffer) << "draw " << d << " buffer " << entry.index;
      EXPECT_EQ(binding.offset, slot + entry.offset) << "draw " << d << " buffer " << entry.index;
    }
    EXPECT_NE(draw.Buffer(Stage::kFragment, 30).buffer, nullptr) << "the null buffer, draw " << d;
  }
  EXPECT_NE(draws[0].Buffer(Stage::kVertex, 1).offset, draws[1].Buffer(Stage::kVertex, 1).offset)
      << "both draws in one slot";

  // The pixel stage reads its texture and sampler through its argument buffer at buffer 8: the
  // first draw the red texture, the second the green one, both loaded from guest memory and
  // resident, with the fetch constant's point filter and wrapping.
  const orvix::metal::Float4 colours[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  for (size_t d = 0; d < draws.size(); ++d) {
    const Binding& arguments = draws[d].Buffer(Stage::kFragment, 8);
    ASSERT_NE(arguments.buffer, nullptr) << "draw " << d;
    EXPECT_TRUE(draws[d].Resident(arguments.buffer)) << "draw " << d;
    const MTL::Texture* texture = ArgumentAt<MTL::Texture>(arguments, 0);
    ASSERT_NE(texture, nullptr) << "draw " << d;
    EXPECT_TRUE(draws[d].Resident(texture)) << "draw " << d;
    EXPECT_EQ(texture->width(), frame::kTextureSize);
    EXPECT_EQ(orvix::metal::ReadTexel(texture, 3, 5), colours[d]) << "draw " << d;
    const MTL::SamplerState* sampler = ArgumentAt<MTL::SamplerState>(arguments, kArgumentSamplerBase);
    ASSERT_NE(sampler, nullptr) << "draw " << d;
    const MTL::SamplerDescriptor& filter = orvix::metal::DescriptorOf(sampler);
    EXPECT_EQ(filter.minFilter(), MTL::SamplerMinMagFilterNearest);
    EXPECT_EQ(filter.magFilter(), MTL::SamplerMinMagFilterNearest);
    EXPECT_EQ(filter.sAddressMode(), MTL::SamplerAddressModeRepeat);
  }
}

// Rows of the frame's command buffers and its swap. The process's profile file is opened at the
// first profile call of the process, which an earlier test of this one may have made with
// profiling off: the frame plays in a fresh process that the environment sends into the file.
TEST_F(SyntheticFrameTest, TheProfileHasTheFramesCommandBuffersAndItsSwap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("synthetic_frame_profile_" + std::to_string(::getpid()) + ".csv");
  // The child runs this test again from its start and keeps the parent's file.
  const bool parent = GTEST_FLAG_GET(internal_run_death_test).empty();
  const char* previous = std::getenv(profile::kOutputVariable);
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  // The parent's own GPU is running too: its timeline is settled (closed) before the setting names
  // the child's file, or a late submission of the parent's would open the file again and truncate it.
  profile::Output();
  if (parent) ::setenv(profile::kOutputVariable, path.c_str(), 1);
  EXPECT_EXIT(
      {
        PlayFrame();
        gpu_.Stop();  // every completion handler has written its row
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  if (saved) {
    ::setenv(profile::kOutputVariable, saved->c_str(), 1);
  } else {
    ::unsetenv(profile::kOutputVariable);
  }

  std::ifstream file(path);
  ASSERT_TRUE(file.good()) << "no profile file " << path;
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
  // The file is the fresh process's own: the frame's swap is its only one.
  ASSERT_EQ(swaps.size(), 1u);
  const std::vector<std::string>& swap = swaps.back();
  EXPECT_EQ(swap[1], "1");
  EXPECT_EQ(swap[3], "0.000000") << "the first swap has no interval";
  EXPECT_GT(std::stod(swap[2]), 0.0);
  EXPECT_EQ(swap[4], "0");
  EXPECT_EQ(swap[5], "0");
  EXPECT_EQ(swap[6], std::to_string(frame::kWidth));
  EXPECT_EQ(swap[7], std::to_string(frame::kHeight));
  EXPECT_EQ(swap[8], "0");
  file.close();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The Metal back end's fuzz target starts from this frame, as the guest stores it (big-endian
// words): the seeds stay what the frame is.
TEST(SyntheticFrameSeedTest, TheFuzzSeedsAreTheFrameAsTheGuestStoresIt) {
  struct Case {
    const char* file;
    std::vector<pm4::Pm4Writer> streams;
  } cases[] = {
      {"frame", {frame::Build()}},
      {"frame_two_draw_pairs", {frame::Build(2)}},
      {"two_frames", {frame::Build(), frame::Build()}},
  };
  const std::filesystem::path seeds = std::filesystem::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus/metal_frame_fuzz";
  for (const Case& c : cases) {
    std::string stored;
    for (const pm4::Pm4Writer& stream : c.streams) {
      for (uint32_t word : stream.words()) {
        uint8_t bytes[4];
        frame::StoreBeWord(bytes, word);
        stored.append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
      }
    }
    std::ifstream file(seeds / c.file, std::ios::binary);
    ASSERT_TRUE(file) << c.file;
    const std::string seed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(seed, stored) << c.file;
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
