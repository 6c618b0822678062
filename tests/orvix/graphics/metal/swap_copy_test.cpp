// Swap, copy and resolved-memory tracking of a set-up Metal command processor on the stand-in: the
// front buffer reaching the presenter through the gamma ramps, the red/blue-swap records, the
// resolved ranges, copies into guest memory, shader-done writes and the register-write hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/shared_memory.h"
#include "orvix/metal/system.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_provider.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/texture_fetch_builder.h"

namespace orvix::graphics::metal {

// Found by argument lookup in the range's own namespace.
inline bool operator==(const MetalCommandProcessor::ResolvedRange& a, const MetalCommandProcessor::ResolvedRange& b) {
  return a.base == b.base && a.length == b.length;
}
// Lets a failed comparison print ranges in hex, the form in which the cases are written. The
// closing std::dec puts the stream back to decimal for whatever is printed next.
inline std::ostream& operator<<(std::ostream& out, const MetalCommandProcessor::ResolvedRange& r) {
  return out << "{" << std::hex << r.base << ", " << r.length << std::dec << "}";
}

namespace test {
namespace {

using Range = MetalCommandProcessor::ResolvedRange;

// Guest view through which the tests reach physical memory. Registers and processor calls take
// plain physical addresses; only Physical() adds this base.
constexpr uint32_t kPhysicalView = 0xA0000000;
// 4 MiB, so an address handed to Physical() must lie below 0x400000. The highest one used here is
// 0x300000.
constexpr uint32_t kGuestBytes = 4u << 20;
constexpr uint32_t kFrontBuffer = 0x100000;  // the fetch builder's default base page
// Must be a multiple of 4, because the vertex fetch constant holds the address shifted right by
// two.
constexpr uint32_t kVertices = 0x10000;
constexpr uint32_t kCopyDest = 0x200000;
// Differs from the zeros a copy of cleared EDRAM writes, so a byte that was never touched can be
// told from a copied one.
constexpr uint8_t kOldByte = 0xCD;


// Makes the command processor's entry points callable from the tests and exposes the state they
// check or prepare. It overrides nothing, so the code that runs is the base class's own.
class ProcessorUnderTest : public MetalCommandProcessor {
 public:
  using MetalCommandProcessor::IssueCopy;
  using MetalCommandProcessor::IssueSwap;
  using MetalCommandProcessor::MetalCommandProcessor;
  using MetalCommandProcessor::SetupContext;
  using MetalCommandProcessor::ShutdownContext;
  using MetalCommandProcessor::WriteRegister;

  bool swap_issued() const { return swap_issued_; }
  bool gamma_256_uploaded() const { return gamma_ramp_256_uploaded_; }
  bool gamma_pwl_uploaded() const { return gamma_ramp_pwl_uploaded_; }
  bool deferred() const { return resolve_submit_deferred_; }
  // Makes the submission look as if it held a draw without encoding one, which is what moves
  // IssueCopy from deferring its commit to committing at once.
  void CountDraw() { ++draws_in_submission_; }
  // Bitmap of the float constants the bound shader reads: constant i is bit i % 64 of word i / 64.
  // Returned by reference so that a test can set it without binding a shader.
  std::array<uint64_t, 4>& map_vs() { return float_constant_map_vs_; }
  std::array<uint64_t, 4>& map_ps() { return float_constant_map_ps_; }
  // The case table fills this by position, so the order of the fields must match both dirty() and
  // the table rows.
  struct Dirty {
    bool vs, ps, bool_loop, fetch;
    bool operator==(const Dirty&) const = default;
  };
  Dirty dirty() const {
    return {float_constants_dirty_vs_, float_constants_dirty_ps_, bool_loop_constants_dirty_, fetch_constants_dirty_};
  }
  void Clean() {
    float_constants_dirty_vs_ = float_constants_dirty_ps_ = bool_loop_constants_dirty_ = fetch_constants_dirty_ =
        false;
  }
};

class TestPresenter : public ui::metal::MetalPresenter {
 public:
  using MetalPresenter::gamma_ramp_buffer;
  using MetalPresenter::MetalPresenter;
};

// The graphics system's presenter is the test's.
class PresentingGraphicsSystem : public TestMetalGraphicsSystem {
 public:
  using TestMetalGraphicsSystem::TestMetalGraphicsSystem;
  ui::Presenter* presenter() const override { return presenter_; }
  // Not owned. It stays null until Present() runs, so a test that skips Present() swaps without a
  // presenter.
  ui::Presenter* presenter_ = nullptr;
};

class SwapCopyTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    CommitOrFail(kPhysicalView, kGuestBytes);
    // Collects the autoreleased Metal objects of the whole test. TearDown releases it last, after
    // the owners of those objects are gone.
    pool_ = NS::AutoreleasePool::alloc()->init();
    graphics_ = std::make_unique<PresentingGraphicsSystem>(&memory());
    graphics_->CreateProvider(false);
    // Needs the graphics system with its provider already created, hence the order of these steps.
    processor_ = std::make_unique<ProcessorUnderTest>(graphics_.get(), nullptr);
    ASSERT_TRUE(processor_->SetupContext());
  }
  void TearDown() override {
    ::unsetenv("QDXN_METAL_CPU_VISIBILITY_TEST");
    // This mode is a global of the process, not of the processor, so a value left behind would
    // change how copies behave in later tests.
    forensic::memory_order_mode = 0;
    // The context is shut down while the graphics system the processor was built on still exists.
    if (processor_) processor_->ShutdownContext();
    processor_.reset();
    presenter_.reset();
    graphics_.reset();
    pool_->release();
  }

  // Creates the presenter and registers it with the graphics system; call it before the swap that
  // should reach it. Initialisation is checked with EXPECT because the ASSERT macros need a
  // function returning void.
  TestPresenter& Present() {
    presenter_ = std::make_unique<TestPresenter>(graphics_->metal_provider(), [](bool, bool) {});
    EXPECT_TRUE(presenter_->Initialize());
    graphics_->presenter_ = presenter_.get();
    return *presenter_;
  }

  // Host pointer for a physical guest address, valid within the kGuestBytes committed by SetUp.
  uint8_t* Physical(uint32_t address) { return base() + kPhysicalView + address; }
  RegisterFile& registers() { return *graphics_->register_file(); }

  // The 256-entry gamma table as the guest writes it: entry i maps to f(i) on all channels.
  template <typename F>
  void WriteGammaTable(F f) {
    processor_->WriteRegister(reg::DC_LUT_WRITE_EN_MASK::kRegisterIndex, 7);
    // The index is set once only. The 256 colour writes below rely on it moving on by itself after
    // each entry.
    processor_->WriteRegister(reg::DC_LUT_RW_INDEX::kRegisterIndex, 0);
    for (uint32_t i = 0; i < 256; ++i) {
      reg::DC_LUT_30_COLOR color{0};
      // The fields are 10 bits wide, so f must return 0 to 1023. For the identity ramp i * 1023 /
      // 255, entry 128 gives 513 and entry 255 gives 1023.
      color.color_10_red = color.color_10_green = color.color_10_blue = f(i);
      processor_->WriteRegister(reg::DC_LUT_30_COLOR::kRegisterIndex, color.value);
    }
  }

  // A linear 8x8 8_8_8_8 front buffer with rows of 64 texels (linear rows are 256-byte aligned):
  // texel (x, y) = (32x, 32y, 200, 255) in memory order.
  void WriteFrontBuffer() {
    // The pitch counts units of 32 texels, so 2 gives the 64-texel rows. The fetch goes into
    // constant 0, the same registers SetCopy uses for its vertices, so a test should call only one
    // of the two.
    orvix::test::TextureFetchBuilder{.width = 8, .height = 8, .pitch = 2}.WriteTo(registers(), 0);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t texel[4] = {uint8_t(32 * x), uint8_t(32 * y), 200, 255};
        // Rows start 64 * 4 = 256 bytes apart although only the first 32 bytes of each hold
        // texels.
        std::memcpy(Physical(kFrontBuffer + y * 64 * 4 + x * 4), texel, 4);
      }
    }
  }

  // A 64x32 copy of colour target 0 (EDRAM tile 0) into an 8_8_8_8 surface at kCopyDest.
  void SetCopy() {
    reg::RB_SURFACE_INFO surface{0};
    surface.surface_pitch = 128;
    registers().Write(reg::RB_SURFACE_INFO::kRegisterIndex, surface.value);
    reg::PA_SC_WINDOW_SCISSOR_BR window{0};
    // Both scissors are opened far beyond the 64x32 rectangle, so the vertices alone decide the
    // copied area.
    window.br_x = window.br_y = 8192;
    registers().Write(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, window.value);
    reg::PA_SC_SCREEN_SCISSOR_BR screen{0};
    screen.br_x = screen.br_y = 8192;
    registers().Write(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value);
    reg::RB_COLOR_INFO color{0};
    registers().Write(reg::RB_COLOR_INFO::kRegisterIndices[0], color.value);
    registers().Write(reg::RB_COPY_CONTROL::kRegisterIndex, 0);
    // Three corners of the rectangle, (0,0), (64,0) and (0,32); the fourth follows from them. The
    // floats are stored in host byte order, and the fetch fields not set below stay zero.
    const float vertices[6] = {0, 0, 64, 0, 0, 32};
    std::memcpy(Physical(kVertices), vertices, sizeof(vertices));
    xenos::vn_gpu_vertex_fetch_t fetch{};
    fetch.dword_0.type = xenos::kFetchConstantTypeVertex;
    fetch.dword_0.address = kVertices >> 2;
    // Counted in 32-bit words: three vertices of two floats each.
    fetch.dword_1.size = 6;
    registers().Write(reg::kFetchConstantsBase, fetch.dword_0.value);
    registers().Write(reg::kFetchConstantsBase + 1, fetch.dword_1.value);
    reg::RB_COPY_DEST_INFO dest{0};
    dest.copy_dest_format = xenos::TextureFormat::k_8_8_8_8;
    registers().Write(reg::RB_COPY_DEST_INFO::kRegisterIndex, dest.value);
    reg::RB_COPY_DEST_PITCH pitch{0};
    // The destination surface is larger than the copied rectangle: 128 * 64 * 4 bytes is 32 KiB.
    pitch.copy_dest_pitch = 128;
    pitch.copy_dest_height = 64;
    registers().Write(reg::RB_COPY_DEST_PITCH::kRegisterIndex, pitch.value);
    registers().Write(reg::RB_COPY_DEST_BASE, kCopyDest);
    // Fills twice the size of the surface, so that old bytes remain past the copy and an overrun
    // would show.
    std::memset(Physical(kCopyDest), kOldByte, 64 * 1024);
  }

  // Everything committed to the processor's queue so far has run.
  void FinishQueue() {
    // An empty command buffer acts as a fence behind the work committed earlier. Work in a command
    // buffer that is still open is not covered, so the processor must have committed first.
    MTL::CommandBuffer* command_buffer = processor_->GetMetalCommandQueue()->commandBuffer();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

  // Searches everything logged since the fixture was built, not just since the last call. A check
  // that a line is absent therefore has to come before the step that logs it.
  bool Logged(std::string_view text) const {
    for (const std::string& line : log_.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  NS::AutoreleasePool* pool_ = nullptr;
  std::unique_ptr<PresentingGraphicsSystem> graphics_;
  std::unique_ptr<ProcessorUnderTest> processor_;
  std::unique_ptr<TestPresenter> presenter_;
  orvix::test::LogCapture log_;
};

TEST_F(SwapCopyTest, TheSwapPaintsTheFrontBufferAndHandsOverTheGuestsGammaRamps) {
  TestPresenter& presenter = Present();
  WriteFrontBuffer();
  const auto identity = [](uint32_t i) { return i * 1023 / 255; };
  WriteGammaTable(identity);
  // Writing the table only marks it as pending; the swap does the upload and sets the flag again.
  EXPECT_FALSE(processor_->gamma_256_uploaded());
  processor_->IssueSwap(kFrontBuffer, 8, 8);
  EXPECT_TRUE(processor_->swap_issued());
  EXPECT_TRUE(processor_->gamma_256_uploaded());
  EXPECT_TRUE(processor_->gamma_pwl_uploaded());
  EXPECT_EQ(processor_->GetCurrentCommandBuffer(), nullptr) << "the swap commits the frame";

  ui::RawImage image;
  ASSERT_TRUE(presenter.CaptureGuestOutput(image));
  ASSERT_EQ(image.width, 8u);
  ASSERT_EQ(image.height, 8u);
  // Three corners and the off-diagonal point (3,5), which would read (160, 96) instead of (96,
  // 160) if x and y were exchanged.
  for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{7u, 0u}, std::pair{3u, 5u}, std::pair{7u, 7u}}) {
    const uint8_t* pixel = image.data.data() + y * image.stride + x * 4;
    // The ramp rounds, so one step of difference is allowed. For 200 the entry is 200 * 1023 / 255
    // = 802, which scales back to about 199.9.
    EXPECT_NEAR(pixel[0], 32 * x, 1) << x << "," << y;
    EXPECT_NEAR(pixel[1], 32 * y, 1) << x << "," << y;
    EXPECT_NEAR(pixel[2], 200, 1) << x << "," << y;
  }

  // A changed table is sent again at the next swap, as the guest wrote it.
  const auto inverted = [](uint32_t i) { return (255 - i) * 1023 / 255; };
  WriteGammaTable(inverted);
  EXPECT_FALSE(processor_->gamma_256_uploaded());
  processor_->IssueSwap(kFrontBuffer, 8, 8);
  EXPECT_TRUE(processor_->gamma_256_uploaded());
  ASSERT_NE(presenter.gamma_ramp_buffer(), nullptr);
  const auto* words = static_cast<const uint32_t*>(presenter.gamma_ramp_buffer()->contents());
  for (const uint32_t i : {0u, 1u, 128u, 255u}) {
    const uint32_t value = inverted(i);
    // The same 10-bit value fills all three fields. Entry 0 is 1023, giving 0x3FFFFFFF; entry 1 is
    // 1018; entry 255 is 0.
    EXPECT_EQ(words[i], value | value << 10 | value << 20) << i;
  }
}

TEST_F(SwapCopyTest, TheSwapPresentsTheFrontBufferAsItsFetchReadsIt) {
  TestPresenter& presenter = Present();
  WriteFrontBuffer();
  WriteGammaTable([](uint32_t i) { return i * 1023 / 255; });
  // A resolve's red-blue swap is in the memory already: the presenter exchanges nothing.
  processor_->IssueSwap(kFrontBuffer, 8, 8);
  ui::RawImage image;
  ASSERT_TRUE(presenter.CaptureGuestOutput(image));
  // Texel (7, 0), whose red is 7 * 32 = 224 and blue 200. The two differ, so an exchange of red
  // and blue would fail both checks.
  const uint8_t* pixel = image.data.data() + 7 * 4;
  EXPECT_NEAR(pixel[0], 224, 1);
  EXPECT_NEAR(pixel[2], 200, 1);
}

TEST_F(SwapCopyTest, WithoutAFrontBufferTheSwapKeepsThePreviousFrameUnlessTheGuestGaveNoSize) {
  Present();
  // WriteFrontBuffer was not called, so no fetch constant describes a texture although the swap
  // gives an address and a size.
  processor_->IssueSwap(kFrontBuffer, 8, 8);
  EXPECT_TRUE(Logged("Metal presentation: missing swap texture #"));
  EXPECT_TRUE(Logged(" ptr=00100000 8x8; retaining previous frame"));
  EXPECT_TRUE(processor_->swap_issued());
  // Has to be checked before the zero-size swap, which logs this very line.
  EXPECT_FALSE(Logged("Metal RefreshGuestOutputImpl: Failed to create guest output texture"));
  processor_->IssueSwap(0, 0, 0);
  EXPECT_TRUE(Logged("Metal RefreshGuestOutputImpl: Failed to create guest output texture"))
      << "a zero size asks the presenter to refresh with nothing";
}

TEST_F(SwapCopyTest, ForceIssueSwapSwapsOnlyWhenNoSwapWasIssued) {
  processor_->ForceIssueSwap();
  EXPECT_TRUE(processor_->swap_issued());
  // The range serves as a probe: a real swap would clear the list, so its survival shows that the
  // second forced swap did nothing.
  processor_->MarkResolvedMemory(0x1000, 0x10);
  processor_->ForceIssueSwap();
  EXPECT_EQ(processor_->resolved_ranges().size(), 1u) << "a second forced swap does nothing";
  processor_->IssueSwap(0, 0, 0);
  EXPECT_TRUE(processor_->resolved_ranges().empty()) << "a swap forgets the resolved ranges";
}

TEST_F(SwapCopyTest, ResolvedRangesMergeWhenAtMostOneByteApartAndStaySorted) {
  // Ranges are half-open. In the first case 0x1000 + 0x100 ends at 0x1100 and the next starts at
  // 0x1101; the merged length 0x111 runs to 0x1111 and takes in the unmarked byte between them.
  // The wide range ends at 0x0FFF + 0x3000 = 0x3FFF, so it absorbs 0x1000 and 0x3000 but not
  // 0x5000. In the clipped case base plus length passes 2^32, and only the 0x100 bytes below that
  // limit are kept.
  const struct Case {
    const char* name;
    std::vector<Range> marks;
    std::vector<Range> ranges;
  } cases[] = {
      {"one-byte gap merges", {{0x1000, 0x100}, {0x1101, 0x10}}, {{0x1000, 0x111}}},
      {"a farther range stays apart",
       {{0x1000, 0x100}, {0x1101, 0x10}, {0x1200, 0x10}},
       {{0x1000, 0x111}, {0x1200, 0x10}}},
      {"two-byte gap stays apart", {{0x1000, 0x10}, {0x1012, 0x10}}, {{0x1000, 0x10}, {0x1012, 0x10}}},
      {"inserted in order", {{0x5000, 1}, {0x1000, 1}, {0x3000, 1}}, {{0x1000, 1}, {0x3000, 1}, {0x5000, 1}}},
      {"a wide range absorbs those it reaches",
       {{0x1000, 1}, {0x3000, 1}, {0x5000, 1}, {0x0FFF, 0x3000}},
       {{0x0FFF, 0x3000}, {0x5000, 1}}},
      {"empty marks nothing", {{0x1000, 0}}, {}},
      {"clipped at the end of the address space", {{0xFFFFFF00, 0x200}}, {{0xFFFFFF00, 0x100}}},
      {"touching the end and merging", {{0xFFFFFFF0, 0x10}, {0xFFFFFF00, 0xF0}}, {{0xFFFFFF00, 0x100}}},
  };
  for (const Case& c : cases) {
    processor_->ClearResolvedMemory();
    for (const Range& mark : c.marks) processor_->MarkResolvedMemory(mark.base, mark.length);
    EXPECT_EQ(processor_->resolved_ranges(), c.ranges) << c.name;
  }

  processor_->ClearResolvedMemory();
  EXPECT_FALSE(processor_->IsResolvedMemory(0, 0xFFFFFFFF));
  processor_->MarkResolvedMemory(0x1000, 0x100);
  // Unlike marking, a query allows no gap: 0x0F00 + 0x100 stops at 0x1000 and misses, and one byte
  // more hits. 0x1100 is the first byte past the range. A zero length inside a range still counts
  // as resolved.
  const struct Query {
    uint32_t base, length;
    bool resolved;
  } queries[] = {{0x0F00, 0x100, false}, {0x0F00, 0x101, true}, {0x10FF, 1, true}, {0x1100, 0x1000, false},
                 {0x1050, 0, true},      {0, 0xFFFFFFFF, true}};
  for (const Query& q : queries) {
    EXPECT_EQ(processor_->IsResolvedMemory(q.base, q.length), q.resolved) << std::hex << q.base << "+" << q.length;
  }
}

TEST_F(SwapCopyTest, Past8192RangesTheClosestNeighboursMergeWithoutLosingCoverage) {
  // Ranges 0x100 apart, except one pair only 0x20 apart.
  for (uint32_t i = 0; i < MetalCommandProcessor::kMaxResolvedRanges; ++i) {
    processor_->MarkResolvedMemory(0x100000 + i * 0x100, 0x10);
  }
  ASSERT_EQ(processor_->resolved_ranges().size(), MetalCommandProcessor::kMaxResolvedRanges);
  // One range too many. It starts 0x20 after range 5 ends at 0x100510 and stops 0xC0 before range
  // 6, while the other gaps are 0xF0. Range 5 and the new one are therefore joined into 0x100500
  // to 0x100540.
  processor_->MarkResolvedMemory(0x100000 + 5 * 0x100 + 0x30, 0x10);
  const std::vector<Range>& ranges = processor_->resolved_ranges();
  ASSERT_EQ(ranges.size(), MetalCommandProcessor::kMaxResolvedRanges);
  EXPECT_EQ(ranges[5], (Range{0x100500, 0x40}));
  EXPECT_EQ(ranges[6], (Range{0x100600, 0x10}));
  EXPECT_TRUE(std::is_sorted(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.base < b.base; }));

  // With equal gaps everywhere the first pair goes.
  processor_->ClearResolvedMemory();
  // The <= marks one range more than the limit, which forces exactly one merge.
  for (uint32_t i = 0; i <= MetalCommandProcessor::kMaxResolvedRanges; ++i) {
    processor_->MarkResolvedMemory(0x100000 + i * 0x100, 0x10);
  }
  EXPECT_EQ(processor_->resolved_ranges().size(), MetalCommandProcessor::kMaxResolvedRanges);
  // Joining the first two spans 0x100000 to 0x100110. The merged range also covers the unmarked
  // gap, so coverage can grow but is not lost.
  EXPECT_EQ(processor_->resolved_ranges()[0], (Range{0x100000, 0x110}));
  EXPECT_TRUE(processor_->IsResolvedMemory(0x100000 + MetalCommandProcessor::kMaxResolvedRanges * 0x100, 1));
}

TEST_F(SwapCopyTest, ACopyWithoutDrawsStaysOpenAndOneAfterDrawsCommitsAtOnce) {
  SetCopy();
  ASSERT_TRUE(processor_->IssueCopy());
  EXPECT_TRUE(processor_->deferred());
  ASSERT_NE(processor_->GetCurrentCommandBuffer(), nullptr);
  // The range is marked when the copy is encoded, before the GPU has written anything.
  EXPECT_TRUE(processor_->IsResolvedMemory(kCopyDest, 4));
  EXPECT_FALSE(processor_->IsResolvedMemory(kCopyDest - 4, 4));
  EXPECT_EQ(Physical(kCopyDest)[0], kOldByte) << "nothing ran yet";

  processor_->CountDraw();
  // The commit sends the open command buffer, so the deferred first copy goes with it.
  ASSERT_TRUE(processor_->IssueCopy());
  EXPECT_FALSE(processor_->deferred());
  EXPECT_EQ(processor_->GetCurrentCommandBuffer(), nullptr);
  FinishQueue();
  // The cleared EDRAM's zeros replace the old bytes of the marked range, and nothing past it.
  const Range written = processor_->resolved_ranges().at(0);
  EXPECT_EQ(written.base, kCopyDest);
  // 64 * 32 * 4 = 8192 bytes is the least the rectangle can take; the marked range may be larger.
  // The upper bound keeps the byte checked after the range inside the area SetCopy filled.
  ASSERT_GE(written.length, 64u * 32 * 4);
  ASSERT_LT(written.length, 64u * 1024);
  EXPECT_EQ(std::count(Physical(kCopyDest), Physical(kCopyDest + written.length), 0), written.length);
  EXPECT_EQ(Physical(kCopyDest + written.length)[0], kOldByte);
}

// The wait's line is logged for the process's 1st, 121st, ... wait, and an earlier test of this
// process may have waited: the copy runs in a fresh process.
TEST_F(SwapCopyTest, TheResolveOrderModeWaitsForTheCopyAndLogsTheWait) {
  // This style runs the test binary again for the child, so the process-wide wait counter starts
  // from zero there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child do not reach the parent, so the child turns them into its
  // exit status: 0 if none failed, otherwise 1. SetCopy runs inside the statement because the copy
  // must happen in the child.
  EXPECT_EXIT(
      {
        SetCopy();
        forensic::memory_order_mode = forensic::kMemoryOrderResolve;
        EXPECT_TRUE(processor_->IssueCopy());
        EXPECT_FALSE(processor_->deferred());
        EXPECT_EQ(processor_->GetCurrentCommandBuffer(), nullptr);
        EXPECT_EQ(Physical(kCopyDest)[0], 0) << "the copy ran before IssueCopy returned";
        EXPECT_TRUE(Logged("MetalVisibility resolve completed=true address="));
        EXPECT_FALSE(Logged("MetalVisibility resolve completion/readback failed"));
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SwapCopyTest, TheSwapIsTheForensicFrameBoundaryAndTheNextCommitEndsACapture) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("swap_copy_forensics_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  ::setenv(forensic::kControlFolderVariable, root.c_str(), 1);
  orvix::metal::SetGpuTraceCapture(true);
  // The request files must be complete before the swap that looks for them. Each temporary stream
  // closes at the end of its statement, which flushes it.
  std::ofstream(root / "order.request") << "2";
  std::ofstream(root / "capture.request") << "near";
  // Captures are counted for the process, at most 8: earlier tests' captures must not use them up.
  const uint32_t saved_captures = std::exchange(forensic::captures, 0);
  const uint64_t frame = forensic::frame;
  const uint32_t captures = forensic::captures;
  // The swap advances the frame counter and picks up both requests: the 2 becomes the memory order
  // mode, and the capture becomes active.
  processor_->IssueSwap(0, 0, 0);
  EXPECT_EQ(forensic::frame, frame + 1);
  EXPECT_EQ(forensic::memory_order_mode, 2u);
  EXPECT_TRUE(forensic::active);

  ASSERT_NE(processor_->EnsureCommandBuffer(), nullptr);
  // The capture started at the swap covers this command buffer, and committing it ends the capture
  // and writes the status file.
  processor_->EndCommandBuffer();
  EXPECT_FALSE(forensic::active) << "one command buffer is captured";
  EXPECT_EQ(forensic::captures, captures + 1);
  std::ifstream status(root / "status.txt");
  std::string line;
  std::getline(status, line);
  EXPECT_EQ(line, "COMPLETE: one command buffer submitted; GPU trace and draw state saved.");

  orvix::metal::SetGpuTraceCapture(false);
  ::unsetenv(forensic::kControlFolderVariable);
  forensic::captures = saved_captures;
  std::filesystem::remove_all(root);
}

TEST_F(SwapCopyTest, ShaderDoneWritesLandInGuestMemoryAfterEarlierWork) {
  const uint32_t address = 0x300000;
  std::memset(Physical(address), 0, 8);
  ASSERT_TRUE(processor_->QueueShaderDoneWrite(address, 0x11223344));
  EXPECT_EQ(processor_->GetCurrentCommandBuffer(), nullptr) << "committed";
  FinishQueue();
  uint32_t stored = 0;
  // Copied in host byte order, so a byte swap on the way would read back as 0x44332211.
  std::memcpy(&stored, Physical(address), 4);
  EXPECT_EQ(stored, 0x11223344u) << "stored as given, without a byte swap";
  EXPECT_TRUE(QueueMetalShaderDoneWrite(processor_.get(), address + 4, 7));
  // Four bytes from 0x1FFFFFFE would cross 0x20000000, the end of the 512 MiB of physical memory,
  // so the write is refused rather than cut short.
  EXPECT_FALSE(processor_->QueueShaderDoneWrite(0x1FFFFFFE, 1)) << "past the end of guest memory";
  EXPECT_FALSE(QueueMetalShaderDoneWrite(nullptr, address, 1));
}

TEST_F(SwapCopyTest, RegisterWritesMarkOnlyTheConstantsTheBoundShadersRead) {
  // Marks constant 1 as read by the vertex shader. Bit 63 of the last word below is pixel constant
  // 3 * 64 + 63 = 255.
  processor_->map_vs() = {uint64_t(1) << 1, 0, 0, 0};
  processor_->map_ps() = {0, 0, 0, uint64_t(1) << 63};
  using Dirty = ProcessorUnderTest::Dirty;
  // Float constants take four registers each, vertex from 0x4000 and pixel from 0x4400: 0x4005 is
  // vertex constant 1, and 0x47FF is pixel constant 0x3FF / 4 = 255. Fetch constants take six
  // registers each from 0x4800, so 0x480C is constant 12 / 6 = 2 and 0x48BF is constant 191 / 6 =
  // 31.
  const struct Case {
    const char* name;
    uint32_t index;
    Dirty dirty;
  } cases[] = {
      {"vertex constant 1", 0x4005, {true, false, false, false}},
      {"vertex constant 2, unread", 0x4008, {false, false, false, false}},
      {"vertex constant 0, unread", 0x4003, {false, false, false, false}},
      {"pixel constant 255", 0x47FF, {false, true, false, false}},
      {"pixel constant 1, unread", 0x4405, {false, false, false, false}},
      {"first bool constant", 0x4900, {false, false, true, false}},
      {"last loop constant", 0x4927, {false, false, true, false}},
      {"past the loop constants", 0x4928, {false, false, false, false}},
      {"fetch constant 2", 0x480C, {false, false, false, true}},
      {"last fetch word", 0x48BF, {false, false, false, true}},
      {"an unrelated register", 0x2000, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    // The flags add up across writes, so each case starts with all four cleared.
    processor_->Clean();
    processor_->WriteRegister(c.index, 1);
    // The value is stored even when no bound shader reads the constant; only the dirty mark is
    // left out.
    EXPECT_EQ(registers().Read(c.index), 1u) << c.name;
    EXPECT_TRUE(processor_->dirty() == c.dirty) << c.name;
  }

  MetalTextureCache& cache = *processor_->GetTextureCache();
  cache.MarkTextureBindingsOutOfSync(0);
  const uint32_t before = cache.texture_bindings_in_sync();
  processor_->WriteRegister(0x480C, 0);
  // A fetch constant write also drops the texture binding of the same number: bit 2 here, and bit
  // 31 for the last fetch word below.
  EXPECT_EQ(cache.texture_bindings_in_sync(), before & ~(1u << 2));
  processor_->WriteRegister(0x48BF, 0);
  EXPECT_EQ(cache.texture_bindings_in_sync(), before & ~(1u << 2) & ~(1u << 31));
}

TEST_F(SwapCopyTest, TheGammaHooksMarkTheirTablesForUpload) {
  Present();
  // Even a swap without a front buffer uploads both tables, which gives the hooks a clean state to
  // change.
  processor_->IssueSwap(0, 0, 0);
  ASSERT_TRUE(processor_->gamma_256_uploaded() && processor_->gamma_pwl_uploaded());
  processor_->WriteRegister(reg::DC_LUT_WRITE_EN_MASK::kRegisterIndex, 7);
  processor_->WriteRegister(reg::DC_LUT_RW_INDEX::kRegisterIndex, 0);
  for (int i = 0; i < 3; ++i) processor_->WriteRegister(reg::DC_LUT_PWL_DATA, 0);
  // Shows that writing the mask and the index does not mark the 256-entry table; only table data
  // does.
  EXPECT_TRUE(processor_->gamma_256_uploaded());
  EXPECT_FALSE(processor_->gamma_pwl_uploaded());
}

TEST_F(SwapCopyTest, ARestoredSnapshotForgetsTheResolvedRangesAndItsFailureStaysInside) {
  processor_->MarkResolvedMemory(0x1000, 0x10);
  processor_->RestoreEdramSnapshot(nullptr);
  EXPECT_TRUE(Logged("MetalCommandProcessor::RestoreEdramSnapshot called with null snapshot"));
  // A null snapshot is logged and otherwise ignored, so the ranges stay.
  EXPECT_EQ(processor_->resolved_ranges().size(), 1u);
  // The restore takes a bare pointer without a size, so the snapshot must be as long as the EDRAM
  // buffer.
  std::vector<uint8_t> snapshot(processor_->GetRenderTargetCache()->edram_buffer()->length(), 0x5A);
  processor_->RestoreEdramSnapshot(snapshot.data());
  EXPECT_TRUE(processor_->resolved_ranges().empty());
}

TEST_F(SwapCopyTest, MemoryThatTracePlaybackWroteIsNoLongerValidInTheMirror) {
  SharedMemory& shared = *processor_->GetSharedMemory();
  ASSERT_TRUE(shared.RequestRange(0x40000, 0x2000));
  ASSERT_TRUE(shared.IsRangeValid(0x40000, 0x2000));
  // Touches only 0x10 bytes, yet the range from 0x41000 no longer counts as valid, since a range
  // is valid only as a whole. The part below 0x41000 keeps its state.
  processor_->TracePlaybackWroteMemory(0x41000, 0x10);
  EXPECT_TRUE(shared.IsRangeValid(0x40000, 0x1000));
  EXPECT_FALSE(shared.IsRangeValid(0x41000, 0x1000));
}

}  // namespace
}  // namespace test
}  // namespace orvix::graphics::metal
