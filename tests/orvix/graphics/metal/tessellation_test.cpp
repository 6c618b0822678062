// Tessellation: the four factor kernels built at set-up (the adaptive pair optional), each draw's
// own slice of factor records, the records the kernels write as the stand-in runs them (uniform
// factors from the tessellation level, adaptive ones from guest words in any byte order, clamped,
// in half precision rounded to nearest even), and the tessellated render pipelines by their key.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/primitive_processor.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/shared_memory.h"
#include "orvix/metal/inspect.h"
#include "tests/orvix/graphics/metal/draw_state_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::EncoderKind;
using VertexShaderType = Shader::HostVertexShaderType;
using Result = PrimitiveProcessor::ProcessingResult;
namespace call = orvix::metal::call;

// StoreWords and the range test rely on this size: an address at or past 64 KiB lies outside the
// lent buffer.
constexpr uint32_t kSharedBytes = 64 * 1024;
// Not zero, so a kernel that ignored the draw's base address would read the cleared bytes at the
// start of the buffer instead of the stored words.
constexpr uint32_t kFactorBase = 0x100;
// IEEE half precision has 10 fraction bits and an exponent bias of 15, so 1.0 is 15 << 10 =
// 0x3C00. Five is 1.25 * 4: exponent 17 gives 0x4400 and the quarter adds 0x100, making 0x4500.
constexpr uint16_t kHalfOne = 0x3C00;
constexpr uint16_t kHalfTwo = 0x4000;
constexpr uint16_t kHalfThree = 0x4200;
constexpr uint16_t kHalfFour = 0x4400;
constexpr uint16_t kHalfFive = 0x4500;

// Valid pages are uploaded as the test says; the ranges asked for are kept.
class RecordingSharedMemory : public SharedMemory {
 public:
  using SharedMemory::SharedMemory;
  bool Initialize() { return InitializeCommon(); }
  // Runs while this derived object still exists; once the base destructor has begun, a virtual
  // call no longer reaches the override of UploadRanges.
  ~RecordingSharedMemory() override { ShutdownCommon(); }

  bool uploads_succeed = true;
  std::vector<std::pair<uint32_t, uint32_t>> uploads;

 protected:
  // The ranges are kept before the answer is given, so a refused upload is recorded too. They
  // accumulate over calls, which makes uploads[0] the first range asked for in a test.
  bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) override {
    uploads.insert(uploads.end(), ranges.begin(), ranges.end());
    return uploads_succeed;
  }
};

// Joins a processor to a small guest memory that the tests fill by hand. The register values, the
// lent buffer and the render pass set up here are shared by the tests, and each test changes only
// the state it is about.
class TessellationTest : public DrawStateTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the device, the processor and the texture helpers
    // used below come from it.
    DrawStateTest::SetUp();
    ASSERT_TRUE(memory_.Initialize());
    shared_ = std::make_unique<RecordingSharedMemory>(memory_);
    ASSERT_TRUE(shared_->Initialize());
    // Shared storage gives the CPU a pointer through contents(), which StoreWords needs to place
    // factor words without a copy command.
    shared_buffer_ = Ref<MTL::Buffer>::Adopt(device_->newBuffer(kSharedBytes, MTL::ResourceStorageModeShared));
    std::memset(shared_buffer_->contents(), 0, kSharedBytes);
    processor_.LendSharedMemory(shared_.get(), shared_buffer_.get());
    color_ = Texture(MTL::PixelFormatRGBA8Unorm);
    // One texture fills all four colour slots, so a pipeline made for this pass has a pixel format
    // for each target that a pixel program here may write.
    processor_.SetDefaultPass(Pass({color_.get(), color_.get(), color_.get(), color_.get()}).get());
    WriteRegister(reg::RB_MODECONTROL::kRegisterIndex, uint32_t(xenos::ModeControl::kColorDepth));
    // Every target is enabled in the register, so a write mask of none in a pipeline comes from
    // what the pixel shader writes and not from this value.
    WriteRegister(reg::RB_COLOR_MASK, 0xFFFF);
    // With this value in every target's register blending is off, as the opaque pipeline in the
    // blend test confirms; that test changes only one of them.
    for (uint32_t index : reg::RB_BLENDCONTROL::kRegisterIndices) WriteRegister(index, 0x00010001);
  }
  // The members of this class are destroyed before those of the base, so the processor would be
  // left holding pointers to a freed shared memory and buffer if they were not taken back here.
  void TearDown() override {
    DrawStateTest::TearDown();
    processor_.LendSharedMemory(nullptr, nullptr);
  }

  // Builds just the fields the factor and pipeline code is tested on. Modes 0 and 1 lead to the
  // uniform kernels and mode 2 to the adaptive ones, which read their factors from
  // guest_index_base using the index endian, as though the index buffer held floats.
  static Result Draw(VertexShaderType type, uint32_t tess_mode, xenos::Endian endian = xenos::Endian::k8in32) {
    Result result{};
    result.vs_type = type;
    result.tess_mode = tess_mode;
    result.index_buffer_kind = PrimitiveProcessor::IndexBufferKind::kGuest;
    result.guest_index_base = kFactorBase;
    result.host_index_format = xenos::IndexFormat::kInt32;
    result.host_index_endian = endian;
    return result;
  }
  // The kernels add 1 to a level before using it, so a maximum of 3 stands for a factor of 4.
  // Expected values in the tests include that step.
  void SetLevels(float min_level, float max_level) {
    WriteFloat(reg::VGT_HOS_MIN_TESS_LEVEL, min_level);
    WriteFloat(reg::VGT_HOS_MAX_TESS_LEVEL, max_level);
  }
  // Guest factor words at kFactorBase, as they lie in memory.
  void StoreWords(const std::vector<uint32_t>& words) {
    // There is no bounds check: the words must fit between kFactorBase and the end of the buffer.
    // The longest list used is eight words, or 32 bytes.
    std::memcpy(static_cast<uint8_t*>(shared_buffer_->contents()) + kFactorBase, words.data(), words.size() * 4);
  }
  // 1.0f is 0x3F800000 and becomes 0x0000803F, whose bytes lie in little-endian memory as 3F 80 00
  // 00. Draw's default endian, k8in32, turns it back.
  static uint32_t BigEndianFloat(float value) { return __builtin_bswap32(std::bit_cast<uint32_t>(value)); }

  // The halves the kernel wrote for the draw's patches (records of halves_per_patch), and whether
  // the bytes past them were left alone.
  struct Written {
    std::vector<uint16_t> halves;
    bool past_untouched = true;
  };
  // Runs one draw's factors from slice to readback: takes a slice, fills it with a marker, encodes
  // the kernel, submits, then copies the records out. The kernels must be initialized beforehand.
  // If no slice is given, the expectation fails and an empty Written is returned.
  Written Encode(const Result& result, uint32_t patches, bool* encoded = nullptr) {
    MTL::Buffer* buffer = nullptr;
    uint64_t offset = 0;
    EXPECT_TRUE(processor_.EnsureTessFactorBuffer(patches, &buffer, &offset));
    if (!buffer) return {};
    const bool quad = result.vs_type == VertexShaderType::kTessQuadCpIndexed ||
                      result.vs_type == VertexShaderType::kTessQuadPatchIndexed;
    // A quad record is four edge and two inside factors, six halves or 12 bytes. A triangle record
    // is three edges and one inside, four halves or 8 bytes, and line patches use it too.
    const size_t record = quad ? 12 : 8;
    auto* bytes = static_cast<uint8_t*>(buffer->contents()) + offset;
    // The slice holds 12 bytes a patch whatever the patch type, so all of it is marked. A half
    // that the kernel never writes reads back as 0xABAB, which matches no expected factor.
    std::memset(bytes, 0xAB, size_t(patches) * 12);
    const bool done = processor_.EncodeTessFactors(result, patches, processor_.registers(), buffer, offset);
    if (encoded) *encoded = done;
    // The command buffer has to be submitted before the bytes are read; encoding only records the
    // dispatch.
    last_calls_ = Calls(Submit(), EncoderKind::kCompute);
    Written written;
    written.halves.resize(patches * record / 2);
    std::memcpy(written.halves.data(), bytes, patches * record);
    // For two triangle patches the records end at byte 16 of 24, leaving 8 marker bytes to
    // compare. For quads the record fills the slice and the loop has no bytes to visit.
    for (size_t i = patches * record; i < size_t(patches) * 12; ++i) written.past_untouched &= bytes[i] == 0xAB;
    return written;
  }

  // Declared before shared_, which is built on it, so that it is destroyed after it.
  memory::Memory memory_;
  std::unique_ptr<RecordingSharedMemory> shared_;
  Ref<MTL::Buffer> shared_buffer_;
  Ref<MTL::Texture> color_;
  std::vector<orvix::metal::EncoderCall> last_calls_;
};

// --- Set-up

TEST_F(TessellationTest, TheFourKernelsAreBuiltWithTheirHostImplementations) {
  ASSERT_TRUE(processor_.InitializeMslTessellation());
  EXPECT_EQ(Logged("SPIRV-Cross: Tessellation factor pipelines initialized"), 1u);
  // The order is the index used by tess_factor_pipeline throughout these tests: uniform triangle,
  // uniform quad, then the adaptive pair in the same order.
  const char* names[] = {"tess_factor_triangle", "tess_factor_quad", "tess_factor_adaptive_triangle",
                         "tess_factor_adaptive_quad"};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    MTL::ComputePipelineState* pipeline = processor_.tess_factor_pipeline(i);
    ASSERT_NE(pipeline, nullptr);
    const MTL::Function* function = orvix::metal::FunctionOf(pipeline);
    ASSERT_NE(function, nullptr);
    EXPECT_STREQ(function->name()->utf8String(), names[i]);
    // The other tests read the factors a dispatch has written, so each kernel needs a host
    // implementation to produce them.
    EXPECT_TRUE(orvix::metal::HasHostImplementation(function));
  }
}

// One row of the failure table: which kind of creation fails and from which one on, what
// initialization returns, and how many times the log line must be added.
struct InitFailureCase {
  const char* name;
  Allocation kind;
  uint32_t fail_from;  // the first failing creation of that kind (0-based)
  bool result;
  const char* line;
  size_t lines;
};

TEST_F(TessellationTest, WithoutTheUniformKernelsThereIsNoTessellationAndWithoutTheAdaptiveOnesItFallsBack) {
  // The last row must stay last, because it leaves the processor with the uniform pair alone and
  // the fallback check after the loop depends on that. Creations run in kernel order: failing from
  // 1 stops the uniform quad, while failing from 3 lets three pipelines through and stops only the
  // adaptive quad.
  const InitFailureCase cases[] = {
      // Both uniform kernels are tried; the adaptive ones only after them.
      {"no library", Allocation::kLibrary, 0, false, "Tessellation kernel compile error: ", 2},
      {"no pipeline", Allocation::kComputePipelineState, 0, false, "Tessellation kernel PSO error: ", 2},
      {"no uniform quad", Allocation::kComputePipelineState, 1, false,
       "SPIRV-Cross: Failed to create uniform tessellation factor pipelines", 1},
      {"no adaptive quad", Allocation::kComputePipelineState, 3, true,
       "SPIRV-Cross: Failed to create adaptive tessellation factor pipelines (adaptive tessellation will fall back "
       "to uniform)",
       1},
  };
  for (const InitFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t seen = 0;
    orvix::metal::SetAllocationFilter([&](const AllocationRequest& request) {
      // The kind is tested first, so only creations of that kind are counted. The count is
      // compared before it is raised: with fail_from 1 the first creation compares 0 and passes,
      // the second compares 1 and fails.
      return request.kind == c.kind && seen++ >= c.fail_from;
    });
    // The same processor and log serve every row, so the test counts the lines a row adds and not
    // the total.
    const size_t before = Logged(c.line);
    EXPECT_EQ(processor_.InitializeMslTessellation(), c.result);
    EXPECT_EQ(Logged(c.line), before + c.lines);
    // Without the uniform pair nothing is kept; without an adaptive one neither adaptive is.
    EXPECT_EQ(processor_.tess_factor_pipeline(0) != nullptr, c.result);
    EXPECT_EQ(processor_.tess_factor_pipeline(1) != nullptr, c.result);
    EXPECT_EQ(processor_.tess_factor_pipeline(2), nullptr);
    EXPECT_EQ(processor_.tess_factor_pipeline(3), nullptr);
  }
  // The filter refers to the row and to a counter local to the loop body, so it must be gone
  // before the draw below allocates anything.
  orvix::metal::SetAllocationFilter(nullptr);

  // With the uniform kernels only, an adaptive draw gets the uniform factors.
  SetLevels(0.0f, 5.0f);
  // Words of 1.0 would give factors of 2 if they were read. The expected 0x4600 is 6, the maximum
  // level 5 plus 1, which shows the uniform kernel ran although the mode is 2.
  StoreWords({BigEndianFloat(1.0f), BigEndianFloat(1.0f), BigEndianFloat(1.0f)});
  const Written written = Encode(Draw(VertexShaderType::kTessTriangleCpIndexed, 2), 1);
  EXPECT_EQ(written.halves, (std::vector<uint16_t>{0x4600, 0x4600, 0x4600, 0x4600}));

  DrawStateProcessor no_device(nullptr, nullptr);
  EXPECT_FALSE(no_device.InitializeMslTessellation());
}

// --- Factor slices

TEST_F(TessellationTest, EachDrawGetsItsOwnAlignedSliceOfTwelveBytesAPatch) {
  MTL::Buffer* first = nullptr;
  MTL::Buffer* second = nullptr;
  // Starting at 1 makes the alignment checks fail if the call leaves an offset unset.
  uint64_t first_offset = 1;
  uint64_t second_offset = 1;
  ASSERT_TRUE(processor_.EnsureTessFactorBuffer(1, &first, &first_offset));
  ASSERT_TRUE(processor_.EnsureTessFactorBuffer(341, &second, &second_offset));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first_offset % 4, 0u);
  EXPECT_EQ(second_offset % 4, 0u);
  EXPECT_LE(first_offset + 12, first->length());
  EXPECT_LE(second_offset + 341 * 12, second->length());
  // Apart: the later draw cannot overwrite what the earlier one reads.
  if (first == second) {
    // Two ranges in one buffer are disjoint when either ends at or before the start of the other;
    // slices in different buffers need no such check.
    EXPECT_TRUE(first_offset + 12 <= second_offset || second_offset + 341 * 12 <= first_offset);
  }
  // Larger than an argument page: a slice of its own page.
  MTL::Buffer* large = nullptr;
  uint64_t large_offset = 0;
  // 200000 patches take 2,400,000 bytes.
  ASSERT_TRUE(processor_.EnsureTessFactorBuffer(200000, &large, &large_offset));
  EXPECT_LE(large_offset + 200000 * 12, large->length());
}

TEST_F(TessellationTest, ASliceThatCannotBeHadFailsWithItsSize) {
  MTL::Buffer* buffer = nullptr;
  uint64_t offset = 0;
  EXPECT_FALSE(processor_.EnsureTessFactorBuffer(0, &buffer, &offset));
  EXPECT_EQ(Logged("Failed to allocate tessellation factor buffer (0 bytes)"), 1u);
  // 0x20000000 patches at 12 bytes are 6442450944 bytes, more than 32 bits can hold. A 32-bit
  // product would wrap to 2147483648, so the logged size also shows the arithmetic is done in 64
  // bits.
  EXPECT_FALSE(processor_.EnsureTessFactorBuffer(0x20000000, &buffer, &offset));
  EXPECT_EQ(Logged("Failed to allocate tessellation factor buffer (6442450944 bytes)"), 1u);
  // Both refusals leave the caller's pointer as it was.
  EXPECT_EQ(buffer, nullptr);

  // A new command buffer's first slice needs a new page, which the device refuses.
  orvix::metal::SetAllocationFilter([](const AllocationRequest& request) {
    // The limit equals the request below, 5000000 * 12 bytes, so smaller buffers are still granted
    // and only a page large enough for this slice is refused.
    return request.kind == Allocation::kBuffer && request.bytes >= 60000000;
  });
  processor_.SubmitAndWaitForIdle();
  processor_.EnsureCommandBuffer();
  EXPECT_FALSE(processor_.EnsureTessFactorBuffer(5000000, &buffer, &offset));
  EXPECT_EQ(Logged("Failed to allocate tessellation factor buffer (60000000 bytes)"), 1u);
}

// --- Uniform factors

struct UniformCase {
  float max_level;
  uint16_t half;
};

TEST_F(TessellationTest, UniformFactorsAreTheMaximumLevelPlusOneAsHalvesRoundedToEven) {
  ASSERT_TRUE(processor_.InitializeMslTessellation());
  // Between 2048 and 4096 neighbouring halves are 2 apart, so each odd integer is a tie that goes
  // to the even bit pattern. The largest finite half is 65504; values from 65520 up round to
  // infinity. The level gains 1 first, so 65518 becomes 65519 and stays finite.
  const UniformCase cases[] = {
      {3.0f, kHalfFour},
      {-5.0f, kHalfOne},   // at least 1
      {2048.0f, 0x6800},   // 2049: halfway between 2048 and 2050, to the even 2048
      {2050.0f, 0x6802},   // 2051: halfway between 2050 and 2052, to the even 2052
      {65518.0f, 0x7BFF},  // 65519: the largest half
      {65519.0f, 0x7C00},  // 65520 rounds past it: infinity
      {1e9f, 0x7C00},
  };
  for (const UniformCase& c : cases) {
    SCOPED_TRACE(c.max_level);
    SetLevels(0.0f, c.max_level);
    // Three quad patches give 3 * 6 = 18 halves, and modes 1 here and 0 below must both choose the
    // uniform factors.
    const Written quads = Encode(Draw(VertexShaderType::kTessQuadPatchIndexed, 1), 3);
    EXPECT_EQ(quads.halves, std::vector<uint16_t>(18, c.half));
    const Written triangles = Encode(Draw(VertexShaderType::kTessTriangleCpIndexed, 0), 2);
    EXPECT_EQ(triangles.halves, std::vector<uint16_t>(8, c.half));
    EXPECT_TRUE(triangles.past_untouched);
  }
  // Line patches are stored as triangle patches.
  SetLevels(0.0f, 1.0f);
  EXPECT_EQ(Encode(Draw(VertexShaderType::kTessLineCpIndexed, 0), 1).halves, std::vector<uint16_t>(4, kHalfTwo));
}

TEST_F(TessellationTest, TheFactorsAreOneDispatchAfterTheRenderEncoderIsEnded) {
  ASSERT_TRUE(processor_.InitializeMslTessellation());
  SetLevels(0.0f, 3.0f);
  processor_.BeginCommandBuffer();
  ASSERT_NE(processor_.render_encoder(), nullptr);
  MTL::Buffer* buffer = nullptr;
  uint64_t offset = 0;
  ASSERT_TRUE(processor_.EnsureTessFactorBuffer(100, &buffer, &offset));
  ASSERT_TRUE(processor_.EncodeTessFactors(Draw(VertexShaderType::kTessQuadCpIndexed, 0), 100,
                                           processor_.registers(), buffer, offset));
  // Metal allows one open encoder on a command buffer at a time, so the render encoder must end
  // before the compute one starts. The command buffer itself stays, which keeps the factors ahead
  // of the draw that is encoded next.
  EXPECT_EQ(processor_.render_encoder(), nullptr);
  EXPECT_NE(processor_.command_buffer(), nullptr);
  const auto records = Submit();
  const auto calls = Calls(records, EncoderKind::kCompute);
  const auto pipelines = CallsOf<call::SetComputePipelineState>(calls);
  ASSERT_EQ(pipelines.size(), 1u);
  // Index 1 is the uniform quad kernel, chosen by the quad patch type and mode 0.
  EXPECT_EQ(pipelines[0].state.get(), processor_.tess_factor_pipeline(1));
  const auto dispatches = CallsOf<call::DispatchThreads>(calls);
  ASSERT_EQ(dispatches.size(), 1u);
  // One thread writes one patch's record, so the grid is as wide as the patch count and the
  // threadgroup may not be wider than the grid.
  EXPECT_EQ(dispatches[0].threads_per_grid.width, 100u);
  EXPECT_LE(dispatches[0].threads_per_threadgroup.width, 100u);
  const auto buffers = CallsOf<call::SetBuffer>(calls);
  // The factor slice is the only buffer bound: a uniform kernel reads nothing from guest memory.
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].buffer.get(), buffer);
  EXPECT_EQ(buffers[0].offset, offset);
  // The render encoder came before the compute one on the same command buffer.
  ASSERT_FALSE(records.empty());
  const auto encoders = records[0].Encoders();
  ASSERT_EQ(encoders.size(), 2u);
  EXPECT_EQ(encoders[0]->kind, EncoderKind::kRender);
  EXPECT_EQ(encoders[1]->kind, EncoderKind::kCompute);
}

// --- Adaptive factors

TEST_F(TessellationTest, AdaptiveQuadFactorsGoRoundTheEdgesAndTheInsidesAreTheSmallerOfOppositeEdges) {
  ASSERT_TRUE(processor_.InitializeMslTessellation());
  // The minimum of -1 becomes 0 after the added 1, so it plays no part here. The second patch's
  // zero words become 1 and are then raised to 2, the lowest factor the adaptive kernels give.
  SetLevels(-1.0f, 63.0f);
  StoreWords({BigEndianFloat(1.0f), BigEndianFloat(2.0f), BigEndianFloat(3.0f), BigEndianFloat(4.0f),
              BigEndianFloat(0.0f), BigEndianFloat(0.0f), BigEndianFloat(0.0f), BigEndianFloat(0.0f)});
  const Written written = Encode(Draw(VertexShaderType::kTessQuadPatchIndexed, 2), 2);
  // Words 1, 2, 3, 4 become 2, 3, 4, 5. The edges start from the last word: 5, 2, 3, 4. The first
  // inside factor is the smaller of edges 1 and 3, min(2, 4) = 2, and the second that of edges 0
  // and 2, min(5, 3) = 3.
  EXPECT_EQ(written.halves, (std::vector<uint16_t>{kHalfFive, kHalfTwo, kHalfThree, kHalfFour, kHalfTwo, kHalfThree,
                                                   kHalfTwo, kHalfTwo, kHalfTwo, kHalfTwo, kHalfTwo, kHalfTwo}));
  // The words were made current in the shared memory first.
  ASSERT_FALSE(shared_->uploads.empty());
  EXPECT_EQ(shared_->uploads[0].first, 0u);  // the page of kFactorBase

  StoreWords({BigEndianFloat(1.0f), BigEndianFloat(2.0f), BigEndianFloat(3.0f)});
  // A triangle takes three words a patch. They become 2, 3, 4 and are stored from the second word
  // round to the first: 3, 4, 2. The inside factor is the smallest, 2.
  EXPECT_EQ(Encode(Draw(VertexShaderType::kTessTriangleCpIndexed, 2), 1).halves,
            (std::vector<uint16_t>{kHalfThree, kHalfFour, kHalfTwo, kHalfTwo}));
}

struct EndianCase {
  xenos::Endian endian;
  uint32_t word;  // as it lies in memory, read as a little-endian word
};

TEST_F(TessellationTest, AdaptiveWordsAreSwappedByTheIndexEndianBeforeTheyAreFloats) {
  ASSERT_TRUE(processor_.InitializeMslTessellation());
  SetLevels(0.0f, 63.0f);
  // Each word is 1.0f, 0x3F800000, under a different swap. k8in16 swaps the bytes in each half, so
  // 0x803F0000 becomes 0x3F800000; k16in32 exchanges the halves, so 0x00003F80 becomes the same;
  // k8in32 reverses all four bytes.
  const EndianCase cases[] = {
      {xenos::Endian::k8in32, 0x0000803F},
      {xenos::Endian::kNone, 0x3F800000},
      {xenos::Endian::k8in16, 0x803F0000},
      {xenos::Endian::k16in32, 0x00003F80},
  };
  for (const EndianCase& c : cases) {
    SCOPED_TRACE(uint32_t(c.endian));
    StoreWords({c.word, c.word, c.word});
    // 1.0 + 1.0.
    EXPECT_EQ(Encode(Draw(VertexShaderType::kTessTriangleCpIndexed, 2, c.endian), 1).halves,
              std::vector<uint16_t>(4, kHalfTwo));
  }
}

struct ClampCase {
  const char* name;
  float min_level, max_level, factor;
  uint16_t half;
};

TEST_F(TessellationTest, AdaptiveFactorsAreClampedToTheLevelsAndTheLowEndWins) {
  ASSERT_TRUE(processor_.InitializeMslTessellation());
  // The upper limit is applied first and the lower one last, both after adding 1, with the lower
  // limit never under 2. For the empty range the factor 5 + 1 = 6 is cut to 3 + 1 = 4 and then
  // raised to 9 + 1 = 10. Not a number ends at the upper limit, 7 + 1 = 8.
  const ClampCase cases[] = {
      {"above the maximum", 0.0f, 7.0f, 100.0f, 0x4800},   // 8
      {"below the minimum", 3.0f, 7.0f, -10.0f, kHalfFour},
      {"minimum below 2", -8.0f, 7.0f, -10.0f, kHalfTwo},
      {"not a number", 0.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(), 0x4800},
      {"empty range", 9.0f, 3.0f, 5.0f, 0x4900},  // 10
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetLevels(c.min_level, c.max_level);
    StoreWords({BigEndianFloat(c.factor), BigEndianFloat(c.factor), BigEndianFloat(c.factor)});
    EXPECT_EQ(Encode(Draw(VertexShaderType::kTessTriangleCpIndexed, 2), 1).halves, std::vector<uint16_t>(4, c.half));
  }
}

TEST_F(TessellationTest, AdaptiveFactorsOutsideGuestMemoryAreNotRead) {
  ASSERT_TRUE(processor_.InitializeMslTessellation());
  SetLevels(0.0f, 3.0f);
  MTL::Buffer* buffer = nullptr;
  uint64_t offset = 0;
  ASSERT_TRUE(processor_.EnsureTessFactorBuffer(4, &buffer, &offset));
  Result result = Draw(VertexShaderType::kTessQuadCpIndexed, 2);
  // Four quad patches need 4 * 4 words, 64 bytes, but only 32 remain from 0xFFE0 to the end. The
  // whole draw is refused, not just the patches that run past it.
  result.guest_index_base = kSharedBytes - 32;
  EXPECT_FALSE(processor_.EncodeTessFactors(result, 4, processor_.registers(), buffer, offset));
  EXPECT_EQ(Logged("Tessellation factors: 4 patches of factors at 0000FFE0 are not in guest memory"), 1u);
  // A range the shared memory cannot make current is not read either.
  shared_->uploads_succeed = false;
  EXPECT_FALSE(processor_.EncodeTessFactors(Draw(VertexShaderType::kTessQuadCpIndexed, 2), 4,
                                            processor_.registers(), buffer, offset));
  // Nor more patches than the slice holds.
  EXPECT_FALSE(processor_.EncodeTessFactors(Draw(VertexShaderType::kTessQuadCpIndexed, 0), 4,
                                            processor_.registers(), buffer, buffer->length() - 12));
  // None of the three refusals may leave a dispatch behind, since a kernel that ran anyway would
  // read or write outside its range.
  EXPECT_TRUE(CallsOf<call::DispatchThreads>(Calls(Submit(), EncoderKind::kCompute)).empty());
}

// --- Tessellated pipelines

TEST_F(TessellationTest, ADomainShaderWithoutAFunctionHasNoPipeline) {
  // The null source yields a translation that has no function; the second call passes no
  // translation at all. Both end in the same log line, hence two of them, and neither adds a
  // pipeline.
  MslShader::MslTranslation* uncompiled = Translation(xenos::ShaderType::kVertex, VertexProgram(7), nullptr);
  EXPECT_EQ(processor_.GetOrCreateMslTessPipelineState(uncompiled, nullptr, VertexShaderType::kTessQuadCpIndexed,
                                                       processor_.registers()),
            nullptr);
  EXPECT_EQ(processor_.GetOrCreateMslTessPipelineState(nullptr, nullptr, VertexShaderType::kTessQuadCpIndexed,
                                                       processor_.registers()),
            nullptr);
  EXPECT_EQ(Logged("SPIRV-Cross tess: No domain shader function"), 2u);
  EXPECT_EQ(processor_.tess_pipeline_count(), 0u);
}

struct PartitionCase {
  uint32_t tess_mode;
  MTL::TessellationPartitionMode partition;
};

TEST_F(TessellationTest, TheTessellatedPipelineTakesTheDomainShaderAndThePartitionOfTheMode) {
  MslShader::MslTranslation* domain = Translation(xenos::ShaderType::kVertex, VertexProgram(1), kPlainVertex);
  MslShader::MslTranslation* pixel =
      Translation(xenos::ShaderType::kPixel, PixelProgram(1, {0}), kNoContractionFragment);
  const PartitionCase cases[] = {
      {0, MTL::TessellationPartitionModeInteger},
      {1, MTL::TessellationPartitionModeFractionalEven},
      {2, MTL::TessellationPartitionModeFractionalEven},
      {3, MTL::TessellationPartitionModePow2},
  };
  for (const PartitionCase& c : cases) {
    SCOPED_TRACE(c.tess_mode);
    // The pipeline takes its mode from this register, whereas the factor kernels take theirs from
    // the tess_mode of the processing result.
    WriteRegister(reg::VGT_HOS_CNTL::kRegisterIndex, c.tess_mode);
    MTL::RenderPipelineState* pipeline = processor_.GetOrCreateMslTessPipelineState(
        domain, pixel, VertexShaderType::kTessQuadPatchIndexed, processor_.registers());
    ASSERT_NE(pipeline, nullptr);
    const MTL::RenderPipelineDescriptor& made = orvix::metal::DescriptorOf(pipeline);
    EXPECT_EQ(made.vertexFunction(), domain->function);
    EXPECT_EQ(made.fragmentFunction(), pixel->function);
    EXPECT_EQ(made.tessellationPartitionMode(), c.partition);
    // This agrees with the kernels' added 1: a maximum level of 63 gives a factor of 64, the
    // highest that Metal accepts.
    EXPECT_EQ(made.maxTessellationFactor(), 64u);
    EXPECT_EQ(made.tessellationFactorStepFunction(), MTL::TessellationFactorStepFunctionPerPatch);
    // No control point index buffer is used by Metal itself.
    EXPECT_EQ(made.tessellationControlPointIndexType(), MTL::TessellationControlPointIndexTypeNone);
    EXPECT_EQ(made.colorAttachments()->object(0)->pixelFormat(), MTL::PixelFormatRGBA8Unorm);
    EXPECT_EQ(made.colorAttachments()->object(0)->writeMask(), MTL::ColorWriteMaskAll);
    // Only target 0 is written.
    EXPECT_EQ(made.colorAttachments()->object(1)->writeMask(), MTL::ColorWriteMaskNone);
  }
  // Modes 1 and 2 share a partition mode and still make two pipelines, so the key tells the modes
  // apart and not just the partition they lead to.
  EXPECT_EQ(processor_.tess_pipeline_count(), 4u);
  // Another host vertex shader type is another pipeline.
  EXPECT_NE(processor_.GetOrCreateMslTessPipelineState(domain, pixel, VertexShaderType::kTessQuadCpIndexed,
                                                       processor_.registers()),
            nullptr);
  EXPECT_EQ(processor_.tess_pipeline_count(), 5u);
}

TEST_F(TessellationTest, TwoBlendControlsOfAttachmentTwoAreTwoPipelines) {
  MslShader::MslTranslation* domain = Translation(xenos::ShaderType::kVertex, VertexProgram(1), kPlainVertex);
  MslShader::MslTranslation* pixel =
      Translation(xenos::ShaderType::kPixel, PixelProgram(1, {0, 1, 2}), kNoContractionFragment);
  // Everything but the registers is held fixed, so a different pipeline from a second call can
  // only be due to a register written in between.
  auto get = [&] {
    return processor_.GetOrCreateMslTessPipelineState(domain, pixel, VertexShaderType::kTessTriangleCpIndexed,
                                                      processor_.registers());
  };
  MTL::RenderPipelineState* opaque = get();
  ASSERT_NE(opaque, nullptr);
  WriteRegister(reg::RB_BLENDCONTROL::kRegisterIndices[2], 0x00010706);
  MTL::RenderPipelineState* blended = get();
  ASSERT_NE(blended, nullptr);
  EXPECT_NE(blended, opaque);
  // With nothing changed the existing pipeline is returned, and the count stays at two.
  EXPECT_EQ(get(), blended);
  EXPECT_EQ(processor_.tess_pipeline_count(), 2u);
  const auto* attachment = orvix::metal::DescriptorOf(blended).colorAttachments()->object(2);
  EXPECT_TRUE(attachment->isBlendingEnabled());
  EXPECT_EQ(attachment->sourceRGBBlendFactor(), MTL::BlendFactorSourceAlpha);
  EXPECT_FALSE(orvix::metal::DescriptorOf(opaque).colorAttachments()->object(2)->isBlendingEnabled());
}

TEST_F(TessellationTest, AFailedTessellatedPipelineIsTriedAgainByTheNextDraw) {
  MslShader::MslTranslation* domain = Translation(xenos::ShaderType::kVertex, VertexProgram(1), kPlainVertex);
  uint32_t attempts = 0;
  orvix::metal::SetAllocationFilter([&](const AllocationRequest& request) {
    if (request.kind != Allocation::kRenderPipelineState) return false;
    // Only render pipeline creations are counted; the first two are refused and later ones pass.
    // The counter rises on success as well, so it gives the total number of attempts.
    return ++attempts <= 2;
  });
  for (int i = 0; i < 2; ++i) {
    // A null pixel shader is accepted here, unlike a null domain shader; the failure comes from
    // the filter alone.
    EXPECT_EQ(processor_.GetOrCreateMslTessPipelineState(domain, nullptr, VertexShaderType::kTessQuadCpIndexed,
                                                         processor_.registers()),
              nullptr);
  }
  EXPECT_EQ(Logged("SPIRV-Cross tess pipeline error: "), 2u);
  EXPECT_NE(processor_.GetOrCreateMslTessPipelineState(domain, nullptr, VertexShaderType::kTessQuadCpIndexed,
                                                       processor_.registers()),
            nullptr);
  // Three calls made three attempts: a failure is not remembered as a result, and one call does
  // not retry by itself. The count of one below shows that the failed attempts left no entries.
  EXPECT_EQ(attempts, 3u);
  EXPECT_EQ(processor_.tess_pipeline_count(), 1u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
