/*
 * Runs the Metal primitive processor on guest memory, registers and shared memory, with submission
 * numbers set by hand. Initialize builds two fixed index buffers, compared here with lists the
 * tests generate. Process then chooses, for the draw in the registers, no host indices, an offset
 * into the built-in buffer, or a converted buffer from a pool. The pool tests skip the draw and
 * call the request method directly, moving time on with BeginFrame, EndFrame and SetSubmissions,
 * since reuse follows the completed submission and release follows the frame count.
 */
#include "orvix/graphics/metal/metal_primitive_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/metal_shared_memory.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_processor_fixture.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::IndexFormat;
using xenos::PrimitiveType;
using Kind = PrimitiveProcessor::IndexBufferKind;

// 65535 strips of four 32-bit indices with 65534 restart indices between them: (262140 + 65534) x
// 4 bytes.
constexpr size_t kStripsBytes = 1310696;
constexpr size_t kFanListOffset = 1310696;
// The fan list before it has 65533 triangles of three 16-bit indices: 65533 x 6 = 393198 bytes
// after 1310696.
constexpr size_t kQuadListOffset = 1703894;
// The quad list ends the buffer: 16383 quads x 6 indices x 2 bytes = 196596 bytes after 1703894.
constexpr size_t kBuiltinBytes = 1900490;
constexpr uint32_t kIndices = 0x00100000;  // physical address of guest index data

// Requests opened to the tests, as the base's conversions make them.
class ProcessorUnderTest : public MetalPrimitiveProcessor {
 public:
  using MetalPrimitiveProcessor::MetalPrimitiveProcessor;
  using MetalPrimitiveProcessor::builtin_ib_offset_expansion_strips;
  using MetalPrimitiveProcessor::builtin_ib_offset_fan_list;
  using MetalPrimitiveProcessor::builtin_ib_offset_quad_list;

  // The space for count indices and its handle.
  void* Request(IndexFormat format, uint32_t count, size_t& handle, bool coalign = false, uint32_t address = 0) {
    return RequestHostConvertedIndexBufferForCurrentFrame(format, count, coalign, address, handle);
  }
  // Drops the offset, for tests that look only at which buffer a handle names. The offset needs no
  // initial value because the call writes it, even for a handle out of range.
  MTL::Buffer* BufferOf(size_t handle) const {
    uint64_t offset;
    return GetConvertedIndexBuffer(handle, offset);
  }
};

// A null resource or a missing label gives an empty string, so a comparison fails in the ordinary
// way instead of crashing the test run.
std::string LabelOf(const MTL::Resource* resource) {
  return resource && resource->label() ? resource->label()->utf8String() : "";
}

class MetalPrimitiveProcessorTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Test index data is written at this physical address, and touching the page before it is
    // committed would fault.
    CommitOrFail(memory::kFirstPhysicalView + kIndices, 0x10000);
    // The device below is created from the default traits, so values left by another test are
    // cleared first.
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    fixture_.CreateDevice();
    registers_ = std::make_unique<RegisterFile>();
    shared_ = std::make_unique<MetalSharedMemory>(fixture_.get(), memory());
    ASSERT_TRUE(shared_->Initialize());
    // Debug lines must pass the logger to reach the capture. The old level is kept for TearDown,
    // since the logger outlives the test.
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      logger->set_level(spdlog::level::debug);
    }
  }
  void TearDown() override {
    // The processor was built on a reference to the shared memory, so it goes first. The
    // autorelease pool is released last, after the objects that may have put something in it.
    processor_.reset();
    shared_.reset();
    orvix::metal::SetAllocationFilter(nullptr);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
    pool_->release();
  }

  ProcessorUnderTest& Initialized() {
    processor_ = std::make_unique<ProcessorUnderTest>(fixture_.get(), *registers_, memory(), *shared_);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(processor_->Initialize());
    return *processor_;
  }

  // A non-indexed draw (indexed: 16-bit guest indices at kIndices) of the type.
  void SetDraw(PrimitiveType type, uint32_t count, bool indexed) {
    reg::VGT_DRAW_INITIATOR initiator;
    // Zeroing the whole word first clears the fields not set here, so the draw does not depend on
    // leftover bits.
    initiator.value = 0;
    initiator.prim_type = type;
    initiator.source_select = indexed ? xenos::SourceSelect::kDMA : xenos::SourceSelect::kAutoIndex;
    initiator.index_size = IndexFormat::kInt16;
    initiator.num_indices = count;
    registers_->Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, initiator.value);
    // The index address and size are written for non-indexed draws as well; source_select alone
    // distinguishes the two kinds here.
    registers_->Write(reg::VGT_DMA_BASE, kIndices);
    reg::VGT_DMA_SIZE size;
    size.value = 0;
    size.num_words = count;
    registers_->Write(reg::VGT_DMA_SIZE::kRegisterIndex, size.value);
  }

  bool Logged(std::string_view text) const {
    for (const std::string& line : log_.lines()) {
      // A substring match, so tests need not know the prefix of a log line. Lines from earlier
      // steps of the same test match too.
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  ProcessorFixture fixture_;
  std::unique_ptr<RegisterFile> registers_;
  std::unique_ptr<MetalSharedMemory> shared_;
  std::unique_ptr<ProcessorUnderTest> processor_;
  orvix::test::LogCapture log_;
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
};

TEST_F(MetalPrimitiveProcessorTest, TheBuiltInBufferHoldsStripsFansAndQuadsWordForWord) {
  ProcessorUnderTest& processor = Initialized();
  MTL::Buffer* buffer = processor.builtin_index_buffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->length(), kBuiltinBytes);
  EXPECT_EQ(buffer->storageMode(), MTL::StorageModeShared);
  EXPECT_EQ(LabelOf(buffer), "Vantri Built-in Index Buffer");
  EXPECT_TRUE(Logged("Created Metal built-in index buffer (1900490 bytes)"));
  EXPECT_TRUE(Logged("MetalPrimitiveProcessor initialized"));
  EXPECT_EQ(processor.builtin_ib_offset_expansion_strips(), 0u);
  EXPECT_EQ(processor.builtin_ib_offset_fan_list(), kFanListOffset);
  EXPECT_EQ(processor.builtin_ib_offset_quad_list(), kQuadListOffset);

  const auto* bytes = static_cast<const uint8_t*>(buffer->contents());
  std::vector<uint32_t> strips;
  // The restart index separates strips, so the first has none before it: 0 1 2 3, restart, 4 5 6
  // 7, and so on. The last vertex is 4 x 65534 + 3 = 262139, which is why this part needs 32-bit
  // indices.
  for (uint32_t n = 0; n < 65535; ++n) {
    if (n) strips.push_back(0xFFFFFFFF);
    for (uint32_t v = 0; v < 4; ++v) strips.push_back(4 * n + v);
  }
  std::vector<uint16_t> fans;
  // Triangle k joins vertices k + 1 and k + 2 to the hub, vertex 0, which is written last. The
  // final triangle is 65533, 65534, 0, so the list stops short of 0xFFFF, the 16-bit restart
  // index.
  for (uint32_t k = 0; k <= 65532; ++k) fans.insert(fans.end(), {uint16_t(k + 1), uint16_t(k + 2), 0});
  std::vector<uint16_t> quads;
  // Each quad is split along the diagonal from its first to its third corner: quad 1 gives 4 5 6
  // and 4 6 7. The last quad ends at vertex 65531; one more would reach 65535, the restart index.
  for (uint32_t q = 0; q <= 16382; ++q) {
    const uint16_t b = uint16_t(4 * q);
    quads.insert(quads.end(), {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)});
  }
  // These are fatal because the comparisons below use the constants as lengths and would read past
  // the vectors if the sizes disagreed.
  ASSERT_EQ(strips.size() * 4, kStripsBytes);
  ASSERT_EQ(kFanListOffset + fans.size() * 2, kQuadListOffset);
  ASSERT_EQ(kQuadListOffset + quads.size() * 2, kBuiltinBytes);
  EXPECT_EQ(std::memcmp(bytes, strips.data(), kStripsBytes), 0);
  EXPECT_EQ(std::memcmp(bytes + kFanListOffset, fans.data(), fans.size() * 2), 0);
  EXPECT_EQ(std::memcmp(bytes + kQuadListOffset, quads.data(), quads.size() * 2), 0);
}

TEST_F(MetalPrimitiveProcessorTest, TheExpansionTriangleListHoldsTheStripsTwoTriangles) {
  MTL::Buffer* buffer = Initialized().expansion_triangle_list_index_buffer();
  ASSERT_NE(buffer, nullptr);
  // 65535 strips x 6 indices x 4 bytes.
  EXPECT_EQ(buffer->length(), 1572840u);
  EXPECT_EQ(LabelOf(buffer), "Vantri Expansion Triangle List Index Buffer");
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 65535; ++i) {
    const uint32_t b = 4 * i;
    // The second triangle of a strip has its first two vertices swapped to keep the winding of the
    // first. Writing b + 1, b + 2, b + 3 instead would turn it to face the other way.
    expected.insert(expected.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
  }
  EXPECT_EQ(std::memcmp(buffer->contents(), expected.data(), buffer->length()), 0);
}

TEST_F(MetalPrimitiveProcessorTest, DrawsThatTheHostCannotDrawUseTheBuiltInParts) {
  ProcessorUnderTest& processor = Initialized();
  struct Case {
    const char* name;
    PrimitiveType type;
    uint32_t count;
    Kind kind;
    // For kBuiltinAuto the handle is a byte offset into the built-in buffer, so 0 is a valid value
    // that names the strips. Draws without a host index buffer carry SIZE_MAX instead.
    size_t handle;
  } cases[] = {
      {"triangle fan", PrimitiveType::kTriangleFan, 5, Kind::kBuiltinAuto, kFanListOffset},
      {"quad list", PrimitiveType::kQuadList, 8, Kind::kBuiltinAuto, kQuadListOffset},
      {"rectangle list", PrimitiveType::kRectangleList, 6, Kind::kBuiltinAuto, 0},
      {"point list", PrimitiveType::kPointList, 3, Kind::kBuiltinAuto, 0},
      {"line loop", PrimitiveType::kLineLoop, 4, Kind::kNone, SIZE_MAX},
      {"triangle list", PrimitiveType::kTriangleList, 6, Kind::kNone, SIZE_MAX},
  };
  for (const Case& c : cases) {
    SetDraw(c.type, c.count, false);
    PrimitiveProcessor::ProcessingResult result;
    ASSERT_TRUE(processor.Process(result)) << c.name;
    EXPECT_EQ(result.index_buffer_kind, c.kind) << c.name;
    EXPECT_EQ(result.host_index_buffer_handle, c.handle) << c.name;
  }

  // An indexed fan is rewritten into a pool buffer that its handle finds again.
  const uint16_t guest[] = {1, 2, 3, 4};
  std::memcpy(memory().TranslatePhysical(kIndices), guest, sizeof(guest));
  // Keeps the compiler from moving the index writes past this point; it emits no processor
  // barrier.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  SetDraw(PrimitiveType::kTriangleFan, 4, true);
  PrimitiveProcessor::ProcessingResult result;
  ASSERT_TRUE(processor.Process(result));
  ASSERT_EQ(result.index_buffer_kind, Kind::kConverted);
  // Starts at a wrong value, so the comparison below fails if the call leaves it unwritten.
  uint64_t offset = 1;
  MTL::Buffer* buffer = processor.GetConvertedIndexBuffer(result.host_index_buffer_handle, offset);
  ASSERT_NE(buffer, nullptr);
  // Guest vertex 1 is the hub, written last as in the built-in fan list: four indices give two
  // triangles, (2, 3, 1) and (3, 4, 1).
  const uint16_t expected[] = {2, 3, 1, 3, 4, 1};
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(buffer->contents()) + offset, expected, sizeof(expected)), 0);
}

TEST_F(MetalPrimitiveProcessorTest, PoolBuffersGrowInPagesAndServeOneRequestPerFrame) {
  ProcessorUnderTest& processor = Initialized();
  fixture_.SetSubmissions(1, 0, true);
  size_t first = SIZE_MAX;
  ASSERT_NE(processor.Request(IndexFormat::kInt16, 1000, first), nullptr);
  EXPECT_EQ(first, 0u);
  // 1000 indices of 2 bytes need 2000 bytes, which round up to one page of 4096.
  EXPECT_EQ(processor.BufferOf(first)->length(), 4096u);
  EXPECT_EQ(LabelOf(processor.BufferOf(first)), "Vantri Converted Index Buffer (4096 bytes)");
  EXPECT_TRUE(Logged("Created new Metal index buffer for primitive conversion (4096 bytes)"));

  size_t coaligned = SIZE_MAX;
  ASSERT_NE(processor.Request(IndexFormat::kInt32, 3000, coaligned, true, 0x1234), nullptr);
  EXPECT_EQ(coaligned, 1u);
  // 3000 x 4 = 12000 bytes, plus 16 for the shift that coalignment may add, round up to three
  // pages.
  EXPECT_EQ(processor.BufferOf(coaligned)->length(), 12288u);  // 12016 bytes needed

  // Both fit the 12288-byte buffer, but a buffer serves one request a frame.
  size_t third = SIZE_MAX;
  ASSERT_NE(processor.Request(IndexFormat::kInt16, 10, third), nullptr);
  EXPECT_EQ(third, 2u);
  EXPECT_NE(processor.BufferOf(third), processor.BufferOf(first));
  EXPECT_NE(processor.BufferOf(third), processor.BufferOf(coaligned));
  EXPECT_EQ(processor.converted_index_buffer_count(), 3u);
}

TEST_F(MetalPrimitiveProcessorTest, CoalignedSpaceSharesTheGuestAddressModulo16) {
  ProcessorUnderTest& processor = Initialized();
  // The remainders are 4, 0, 15 and 1: no shift, the largest shift, and an address near the top of
  // the 32-bit range.
  for (uint32_t address : {0x1234u, 0x1230u, 0x123Fu, 0xFFFFFFF1u}) {
    processor.BeginFrame();
    size_t handle;
    auto* space = static_cast<uint8_t*>(processor.Request(IndexFormat::kInt32, 3000, handle, true, address));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(space) % 16, address % 16) << std::hex << address;
    uint64_t offset;
    MTL::Buffer* buffer = processor.GetConvertedIndexBuffer(handle, offset);
    // The shift is a remainder modulo 16, at most 15, so the 16 spare bytes in the request always
    // cover it.
    EXPECT_LT(offset, 16u);
    EXPECT_EQ(static_cast<uint8_t*>(buffer->contents()) + offset, space);
    // The shifted space still holds every index.
    EXPECT_GE(buffer->length(), offset + 3000 * 4);
  }
}

TEST_F(MetalPrimitiveProcessorTest, ABufferIsHandedOutAgainOnlyOnceItsSubmissionCompleted) {
  ProcessorUnderTest& processor = Initialized();
  size_t handle;
  // Frame 1, submission 1 open.
  processor.BeginFrame();
  // The arguments are the current submission, the newest completed one and whether a command
  // buffer is open. The request below is therefore tied to submission 1.
  fixture_.SetSubmissions(1, 0, true);
  processor.Request(IndexFormat::kInt16, 100, handle);
  MTL::Buffer* first = processor.BufferOf(handle);
  processor.EndFrame();

  // Frame 2 while the GPU still reads submission 1: a new buffer.
  processor.BeginFrame();
  fixture_.SetSubmissions(2, 0, true);
  processor.Request(IndexFormat::kInt16, 100, handle);
  MTL::Buffer* second = processor.BufferOf(handle);
  EXPECT_NE(second, first);
  // Once submission 1 completed, the first buffer serves the frame's next request.
  fixture_.SetSubmissions(2, 1, true);
  // The second buffer already served this frame, and the first is free because completed
  // submission 1 has reached the one it was used in.
  processor.Request(IndexFormat::kInt16, 100, handle);
  EXPECT_EQ(processor.BufferOf(handle), first);
  processor.EndFrame();

  // A request made before the draw's command buffer opens belongs to the next submission.
  processor.BeginFrame();
  fixture_.SetSubmissions(2, 2, false);
  // With no command buffer open, the request counts for submission 2 + 1 = 3, although the current
  // number is still 2.
  processor.Request(IndexFormat::kInt16, 100, handle);
  MTL::Buffer* before_open = processor.BufferOf(handle);
  processor.EndFrame();
  processor.BeginFrame();
  fixture_.SetSubmissions(3, 2, true);
  processor.Request(IndexFormat::kInt16, 100, handle);
  // Submission 2 is complete here. Had the earlier request been counted for it, its buffer would
  // be handed out again while submission 3 could still read it.
  EXPECT_NE(processor.BufferOf(handle), before_open);
  processor.EndFrame();
  processor.BeginFrame();
  // Completion has now reached 3, so the buffer may return.
  fixture_.SetSubmissions(4, 3, true);
  processor.Request(IndexFormat::kInt16, 100, handle);
  EXPECT_EQ(processor.BufferOf(handle), before_open);
}

TEST_F(MetalPrimitiveProcessorTest, ABufferIdleForTwoFramesIsReleasedAtTheStartOfTheThird) {
  ProcessorUnderTest& processor = Initialized();
  for (int frame = 1; frame <= 5; ++frame) processor.BeginFrame();
  size_t handle;
  processor.Request(IndexFormat::kInt16, 100, handle);  // frame 5
  MTL::Buffer* buffer = processor.BufferOf(handle);
  // The test's own reference keeps the buffer valid after the pool drops it. The count is then 2
  // while pooled and 1 once released.
  buffer->retain();
  processor.BeginFrame();  // 6
  processor.BeginFrame();  // 7
  EXPECT_EQ(processor.converted_index_buffer_count(), 1u);
  EXPECT_EQ(buffer->retainCount(), 2u);
  // Last used in frame 5, the buffer survives frames 6 and 7 and goes when frame 8 begins.
  processor.BeginFrame();  // 8
  EXPECT_EQ(processor.converted_index_buffer_count(), 0u);
  EXPECT_EQ(buffer->retainCount(), 1u);
  buffer->release();
}

TEST_F(MetalPrimitiveProcessorTest, HandlesLastUntilTheFrameBeginsOrEnds) {
  ProcessorUnderTest& processor = Initialized();
  size_t handle;
  processor.Request(IndexFormat::kInt16, 100, handle);
  // A nonzero start shows that the offset is written in both cases: 0 for this valid handle, and 0
  // again for the stale one below.
  uint64_t offset = 7;
  EXPECT_NE(processor.GetConvertedIndexBuffer(handle, offset), nullptr);
  EXPECT_EQ(offset, 0u);
  processor.BeginFrame();
  offset = 7;
  EXPECT_EQ(processor.GetConvertedIndexBuffer(handle, offset), nullptr);
  EXPECT_EQ(offset, 0u);
  // The second number in the message is how many handles the current frame has, which BeginFrame
  // has just reset.
  EXPECT_TRUE(Logged("Converted index buffer handle 0 is out of range 0"));

  processor.Request(IndexFormat::kInt16, 100, handle);
  processor.Request(IndexFormat::kInt16, 100, handle);
  processor.EndFrame();
  EXPECT_EQ(processor.GetConvertedIndexBuffer(handle, offset), nullptr);
  EXPECT_TRUE(Logged("Converted index buffer handle 1 is out of range 0"));
  // SIZE_MAX, the handle of a draw without host indices, is handled like other handles out of
  // range and gives null.
  EXPECT_EQ(processor.GetConvertedIndexBuffer(SIZE_MAX, offset), nullptr);
}

TEST_F(MetalPrimitiveProcessorTest, BuffersTheDeviceRefusesFailCleanlyWithTheirMessages) {
  struct Case {
    const char* name;
    uint64_t refused_bytes;
    const char* message;
  } cases[] = {
      {"built-in", kBuiltinBytes, "Failed to create Metal built-in index buffer"},
      {"expansion", 1572840, "Failed to create Metal expansion triangle-list fallback index buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Matching the exact byte size refuses one of the two fixed buffers and lets the other be
    // created.
    orvix::metal::SetAllocationFilter([&](const orvix::metal::AllocationRequest& request) {
      return request.kind == orvix::metal::Allocation::kBuffer && request.bytes == c.refused_bytes;
    });
    processor_ = std::make_unique<ProcessorUnderTest>(fixture_.get(), *registers_, memory(), *shared_);
    EXPECT_FALSE(processor_->Initialize());
    EXPECT_TRUE(Logged(c.message));
    // Initialize must keep neither buffer when one is refused, so both getters return null in both
    // cases.
    EXPECT_EQ(processor_->builtin_index_buffer(), nullptr);
    EXPECT_EQ(processor_->expansion_triangle_list_index_buffer(), nullptr);
    processor_.reset();
  }

  // The filter refers to the loop's current case, so it has to be cleared before another buffer is
  // requested.
  orvix::metal::SetAllocationFilter(nullptr);
  ProcessorUnderTest& processor = Initialized();
  // Set after Initialize, so the fixed buffers exist and the refusal hits the conversion buffer.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kBuffer; });
  size_t handle = 5;
  EXPECT_EQ(processor.Request(IndexFormat::kInt16, 100, handle), nullptr);
  // The handle is overwritten even on failure, and a caller must go by the null pointer, since 0
  // is also the first valid handle.
  EXPECT_EQ(handle, 0u);
  EXPECT_TRUE(Logged("Failed to create Metal index buffer for primitive conversion"));
  EXPECT_EQ(processor.converted_index_buffer_count(), 0u);
}

TEST_F(MetalPrimitiveProcessorTest, ShutdownReleasesEveryBuffer) {
  ProcessorUnderTest& processor = Initialized();
  size_t handle;
  processor.Request(IndexFormat::kInt16, 100, handle);
  // The pointers are taken and retained before Shutdown, because afterwards the getters return
  // null. A count of 1 then means that the test holds the last reference.
  MTL::Buffer* held[] = {processor.builtin_index_buffer(), processor.expansion_triangle_list_index_buffer(),
                         processor.BufferOf(handle)};
  for (MTL::Buffer* buffer : held) buffer->retain();
  processor.Shutdown(false);
  for (MTL::Buffer* buffer : held) {
    EXPECT_EQ(buffer->retainCount(), 1u);
    buffer->release();
  }
  EXPECT_EQ(processor.builtin_index_buffer(), nullptr);
  EXPECT_EQ(processor.expansion_triangle_list_index_buffer(), nullptr);
  EXPECT_EQ(processor.converted_index_buffer_count(), 0u);
  uint64_t offset;
  EXPECT_EQ(processor.GetConvertedIndexBuffer(handle, offset), nullptr);
  processor.Shutdown(false);  // again: nothing left to release
}

}  // namespace
}  // namespace orvix::graphics::metal::test
