// Forensic capture: request files in the control folder answered at frame boundaries, status
// files, the draw history and its cap, and trace captures with their per-draw log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Metal/Metal.hpp"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/command_record.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"

namespace orvix::graphics::metal::test {
namespace {

template <class T>
using Ref = orvix::metal::Ref<T>;
namespace fs = std::filesystem;

// Binary mode keeps line endings as written, so tests can compare exact bytes. A file that cannot
// be opened reads as an empty string.
std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A final newline adds no extra entry: "a\nb\n" gives two lines. A missing file gives none, so the
// size checks in the tests also catch a file that was not written.
std::vector<std::string> Lines(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Tests drop request files into root_, call forensic::Boundary as a frame end would, then check
// both the facility's global state and the files it wrote. Since that state outlives a test, SetUp
// and TearDown both reset it.
class ForensicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("forensic_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would otherwise bring its old requests
    // and logs into this test.
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv(forensic::kControlFolderVariable, root_.c_str(), 1);
    ::unsetenv(forensic::kCompactVariable);
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    pool_ = NS::AutoreleasePool::alloc()->init();
    MTL::TextureDescriptor* descriptor =
        MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 4, 4, false);
    descriptor->setUsage(MTL::TextureUsageRenderTarget);
    target_ = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    Reset();
  }
  void TearDown() override {
    // Reset does not touch the active flag, so a capture still open after a failed test has to be
    // ended here, while its folder still exists.
    forensic::Finish("test end");
    Reset();
    ::unsetenv(forensic::kControlFolderVariable);
    ::unsetenv(forensic::kCompactVariable);
    // Some tests switch trace support on; the others rely on finding it off.
    orvix::metal::SetGpuTraceCapture(false);
    pool_->release();
    fs::remove_all(root_);
  }
  // The facility's state lasts for the process; each test starts from none.
  static void Reset() {
    // Without this, a decision made under one test's environment could carry over to the next.
    forensic::enabled.reset();
    forensic::history.clear();
    forensic::frame = 0;
    forensic::captures = 0;
    forensic::draws = 0;
    forensic::remaining = 0;
    forensic::memory_order_mode = 0;
    forensic::capture_resolves = false;
    forensic::preserve_transfer_load = false;
    forensic::use_edram_sample_order = 0;
    // The logs are closed because a standard file stream that is still open refuses to open
    // another file.
    forensic::transfer_log.close();
    forensic::ownership_log.close();
  }

  // The temporary stream is destroyed at the end of the statement, so the content is on disk
  // before the next Boundary call. An existing request of the same name is overwritten.
  void Request(const std::string& name, const std::string& content) { std::ofstream(root_ / name) << content; }

  MTL::RenderCommandEncoder* NewEncoder(MTL::CommandBuffer* command_buffer) {
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target_.get());
    return command_buffer->renderCommandEncoder(pass);
  }
  // One draw on a render encoder of its own.
  void DrawOnce(uint64_t vs, uint64_t ps, uint32_t depth, uint32_t count) {
    // This command buffer is not committed, so the draw reaches the facility but no work goes to
    // the GPU.
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    MTL::RenderCommandEncoder* encoder = NewEncoder(command_buffer);
    ASSERT_NE(encoder, nullptr);
    forensic::Draw(encoder, registers_, vs, ps, depth, count);
    // Metal requires an encoder to be ended before it is released, even when its command buffer is
    // dropped.
    encoder->endEncoding();
  }

  fs::path root_;
  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  Ref<MTL::Texture> target_;
  NS::AutoreleasePool* pool_ = nullptr;
  RegisterFile registers_;
};

TEST_F(ForensicTest, RequestValuesAreWholeDecimalNumbersWithinTheirRange) {
  // Whitespace around the number is accepted, but signs, hex prefixes, inner spaces and trailing
  // letters are not. An empty text gives no value, which differs from a valid 0. A leading zero is
  // harmless: "01" is 1.
  const struct Case {
    const char* text;
    uint32_t maximum;
    std::optional<uint32_t> value;
  } cases[] = {
      {"0", 1, 0},          {"1\n", 1, 1},       {" 3 \r\n", 3, 3},  {"4", 3, std::nullopt},
      {"", 1, std::nullopt}, {"\n", 1, std::nullopt}, {"-1", 3, std::nullopt}, {"+1", 3, std::nullopt},
      {"1x", 3, std::nullopt}, {"1 2", 3, std::nullopt}, {"0x1", 3, std::nullopt}, {"99999999999", 3, std::nullopt},
      {"01", 3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forensic::ParseRequestValue(c.text, c.maximum), c.value) << "'" << c.text << "'";
  }
}

TEST_F(ForensicTest, NothingIsAnsweredWithoutTheControlFolderOrADevice) {
  Request("order.request", "2");
  // The folder is set but the device is null; the next call has the device but no folder. Neither
  // may count a frame or consume the request.
  forensic::Boundary(nullptr);
  ::unsetenv(forensic::kControlFolderVariable);
  forensic::Boundary(device_.get());
  EXPECT_EQ(forensic::frame, 0u);
  EXPECT_TRUE(fs::exists(root_ / "order.request"));
  DrawOnce(1, 2, 3, 4);
  EXPECT_TRUE(forensic::history.empty()) << "the folder was unset at the first draw";
}

TEST_F(ForensicTest, ModeRequestsAreConsumedAndAnsweredAndBadOnesStayInPlace) {
  Request("order.request", "2\n");
  Request("transfer-load.request", "1");
  // The value 7 is out of range, placed beside two good requests to show that one bad file does
  // not stop the others.
  Request("sample-order.request", "7");
  forensic::Boundary(device_.get());
  EXPECT_EQ(forensic::frame, 1u);
  EXPECT_EQ(forensic::memory_order_mode, 2u);
  EXPECT_FALSE(fs::exists(root_ / "order.request"));
  EXPECT_EQ(Read(root_ / "order-mode.txt"), "2\n");
  EXPECT_EQ(Read(root_ / "status.txt"), "MODE: 2 (0 baseline / 1 memexport / 2 resolve / 3 both).\n");
  EXPECT_TRUE(forensic::preserve_transfer_load);
  EXPECT_EQ(Read(root_ / "transfer-load.status"), "1,1\n");
  EXPECT_FALSE(fs::exists(root_ / "transfer-load.request"));
  // Out of range: ignored and left for the person to see.
  EXPECT_EQ(forensic::use_edram_sample_order, 0u);
  EXPECT_TRUE(fs::exists(root_ / "sample-order.request"));
  EXPECT_FALSE(fs::exists(root_ / "sample-order.status"));

  // The highest mode is 3, so 4 is refused and the mode from the first boundary stays.
  Request("order.request", "4");
  Request("sample-order.request", "1");
  forensic::Boundary(device_.get());
  EXPECT_EQ(forensic::memory_order_mode, 2u);
  EXPECT_TRUE(fs::exists(root_ / "order.request"));
  EXPECT_EQ(forensic::use_edram_sample_order, 1u);
  // The status holds frame, then value: this is the second boundary and the accepted value is 1.
  EXPECT_EQ(Read(root_ / "sample-order.status"), "2,1\n");

  // This overwrites the refused "4" that was left in place, so the request is valid again.
  Request("order.request", "1");
  forensic::Boundary(device_.get());
  EXPECT_EQ(forensic::memory_order_mode, 1u);
  // Each row is a frame and its new mode: mode 2 at frame 1, mode 1 at frame 3. The refused
  // request at frame 2 left no row.
  EXPECT_EQ(Read(root_ / "order-events.csv"), "1,2\n3,1\n");
}

TEST_F(ForensicTest, AnOversizedRequestIsIgnored) {
  // Trimmed, this text would be a valid 1, so a mode that stays 0 shows that the length of 201
  // bytes alone rules it out.
  Request("order.request", "1" + std::string(200, ' '));
  forensic::Boundary(device_.get());
  EXPECT_EQ(forensic::memory_order_mode, 0u);
  EXPECT_TRUE(fs::exists(root_ / "order.request"));
}

// Opening a pipe for reading waits for a writer: the boundary must not wait for one.
TEST_F(ForensicTest, RequestsThatAreNotPlainFilesAreIgnoredWithoutWaiting) {
  for (const char* name : {"order.request", "transfer-load.request", "capture.request"}) {
    ASSERT_EQ(::mkfifo((root_ / name).c_str(), 0600), 0) << name;
  }
  // A directory is the other kind of entry that can be opened by name yet is not a plain file.
  fs::create_directory(root_ / "sample-order.request");
  forensic::Boundary(device_.get());
  // The frame still advances, so the boundary ran to its end and did not stop at the first pipe.
  EXPECT_EQ(forensic::frame, 1u);
  EXPECT_EQ(forensic::memory_order_mode, 0u);
  EXPECT_FALSE(forensic::preserve_transfer_load);
  for (const char* name : {"order.request", "transfer-load.request", "capture.request", "sample-order.request"}) {
    EXPECT_TRUE(fs::exists(root_ / name)) << name << " is left in place";
  }
  EXPECT_FALSE(fs::exists(root_ / "status.txt"));
}

TEST_F(ForensicTest, AnOwnershipFrameWritesItsLogsAndTheHistoryAtTheNextBoundary) {
  // The file is empty because its presence alone is the request; no value is parsed.
  Request("ownership.request", "");
  forensic::Boundary(device_.get());
  EXPECT_TRUE(forensic::capture_resolves);
  EXPECT_FALSE(fs::exists(root_ / "ownership.request"));
  EXPECT_TRUE(forensic::transfer_log.is_open());
  forensic::resolve_index = 5;
  // The test writes a row through the open log itself, so the file must later hold the header and
  // then exactly this row.
  forensic::transfer_log << "1,row\n";
  DrawOnce(0xAB, 0, 0x10, 6);
  forensic::Boundary(device_.get());
  EXPECT_FALSE(forensic::capture_resolves);
  EXPECT_FALSE(forensic::transfer_log.is_open());
  EXPECT_EQ(Lines(root_ / "transfers-1.csv"),
            (std::vector<std::string>{"resolve_count,event,target,source,host_depth,start,end,x,y,width,height,load,"
                                      "preserve",
                                      "1,row"}));
  EXPECT_EQ(Lines(root_ / "ownership-1.csv"),
            (std::vector<std::string>{"resolve,event,base,pitch,offset,width,rows,key,format,samples,address,clears"}));
  ASSERT_EQ(Lines(root_ / "pass-1-history.jsonl").size(), 1u);
  // One request covers one frame: the second boundary closes the logs and does not start a new
  // set.
  EXPECT_FALSE(fs::exists(root_ / "transfers-2.csv"));
}

TEST_F(ForensicTest, HistoryLinesNameTheShadersStateAndAllTextureFetchConstants) {
  registers_.Write(reg::RB_DEPTH_INFO::kRegisterIndex, 0x10005);
  registers_.Write(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, 0x80);
  registers_.Write(reg::kFetchConstantsBase + 0, 7);
  // A fetch constant takes six registers. This sets the first register of constant 0, and the next
  // line sets the last register of constant 31, at offset 6 * 31 + 5 = 191, so both ends of the
  // range are checked. The value 4294967295 would show up as -1 if printed as signed.
  registers_.Write(reg::kFetchConstantsBase + 6 * 31 + 5, 4294967295u);
  // The boundary raises the frame to 1, the number expected in the line.
  forensic::Boundary(device_.get());
  DrawOnce(0x40224D8BFEB3151F, 0, 0x708766, 3);
  forensic::SaveHistory((root_ / "history.jsonl").string());
  const std::vector<std::string> lines = Lines(root_ / "history.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  std::string textures = "[[7,0,0,0,0,0]";
  // The loop adds constants 1 to 30; with the first and last written separately, that makes 32.
  for (int i = 1; i < 31; ++i) textures += ",[0,0,0,0,0,0]";
  textures += ",[0,0,0,0,0,4294967295]]";
  // Shader hashes are strings of 16 padded hex digits, while the other values are decimal: depth
  // 0x708766 is 7374694, depth_info 0x10005 is 65541 and raster 0x80 is 128.
  EXPECT_EQ(lines[0], R"({"frame":1,"vs":"40224D8BFEB3151F","ps":"0000000000000000","depth":7374694,)"
                      R"("depth_info":65541,"raster":128,"count":3,"textures":)" +
                          textures + "}");
}

TEST_F(ForensicTest, TheHistoryKeepsTheLatest4096Draws) {
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  MTL::RenderCommandEncoder* encoder = NewEncoder(command_buffer);
  ASSERT_NE(encoder, nullptr);
  // Each draw carries its number as the vertex shader hash. With 4100 draws and room for 4096,
  // draws 1 to 4 fall out and number 5 becomes the oldest.
  for (uint32_t i = 1; i <= 4100; ++i) forensic::Draw(encoder, registers_, i, 0, 0, i);
  // A draw without an encoder must not be stored, otherwise the last entry would be 9999 instead
  // of 4100.
  forensic::Draw(nullptr, registers_, 9999, 0, 0, 0);
  encoder->endEncoding();
  ASSERT_EQ(forensic::history.size(), forensic::kHistoryLimit);
  EXPECT_EQ(forensic::history.front().vertex_shader_hash, 5u);
  EXPECT_EQ(forensic::history.back().vertex_shader_hash, 4100u);
}

TEST_F(ForensicTest, WithoutTraceSupportACaptureRequestAnswersUnavailable) {
  Request("capture.request", "near\n");
  forensic::Boundary(device_.get());
  // The request is consumed even though it fails, so it is not tried again at each boundary.
  EXPECT_FALSE(fs::exists(root_ / "capture.request"));
  EXPECT_EQ(Read(root_ / "status.txt"), "ERROR: Metal GPU trace capture unavailable.\n");
  EXPECT_FALSE(forensic::active);
  // A failed start does not use up one of the session's captures.
  EXPECT_EQ(forensic::captures, 0u);
}

TEST_F(ForensicTest, ACaptureRecordsOneCommandBufferWithItsDrawsAndEndsAtTheCommit) {
  orvix::metal::SetGpuTraceCapture(true);
  forensic::Boundary(device_.get());
  DrawOnce(0x11, 0x22, 0x33, 4);  // before the capture: only in the history
  Request("capture.request", "orbit\nmore");
  forensic::Boundary(device_.get());
  ASSERT_TRUE(forensic::active);
  EXPECT_EQ(forensic::captures, 1u);
  // The name joins label, capture number and starting frame: first capture, begun at the second
  // boundary.
  const fs::path base = root_ / "check-1-frame-2";
  EXPECT_TRUE(fs::exists(base.string() + ".gputrace")) << "an unknown label captures as check";
  // The history is saved when the capture starts, so it holds the one draw made before it.
  EXPECT_EQ(Lines(base.string() + "-history.jsonl").size(), 1u);
  EXPECT_EQ(Read(root_ / "status.txt"), "CAPTURING: check (one command buffer; wait for COMPLETE).\n");
  EXPECT_TRUE(MTL::CaptureManager::sharedCaptureManager()->isCapturing());

  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  MTL::RenderCommandEncoder* encoder = NewEncoder(command_buffer);
  ASSERT_NE(encoder, nullptr);
  orvix::metal::CommandRecorder recorder;
  forensic::Draw(encoder, registers_, 0xA, 0xB, 0x708766, 6);
  forensic::Draw(encoder, registers_, 0xC, 0, 0, 3);
  encoder->endEncoding();
  command_buffer->commit();
  // No processor is involved here, so the test itself ends the capture right after the commit.
  forensic::Finish("one command buffer submitted");
  command_buffer->waitUntilCompleted();
  EXPECT_FALSE(forensic::active);
  EXPECT_FALSE(MTL::CaptureManager::sharedCaptureManager()->isCapturing());
  EXPECT_EQ(forensic::draws, 2u);

  std::vector<std::string> signposts;
  for (const orvix::metal::CommandBufferRecord& record : recorder.Take()) {
    for (const orvix::metal::EncoderRecord* encoder_record : record.Encoders()) {
      for (const auto* signpost : encoder_record->CallsOf<orvix::metal::call::InsertDebugSignpost>()) {
        signposts.push_back(signpost->name);
      }
    }
  }
  EXPECT_EQ(signposts, (std::vector<std::string>{
                           "QDXN frame=2 draw=1 VS=000000000000000A PS=000000000000000B Z=00708766 count=6",
                           "QDXN frame=2 draw=2 VS=000000000000000C PS=0000000000000000 Z=00000000 count=3"}));
  const std::vector<std::string> lines = Lines(base.string() + ".jsonl");
  // Two draw lines and the closing line make three.
  ASSERT_EQ(lines.size(), 3u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test that
  // leaves out the remaining texture constants.
  EXPECT_EQ(lines[0].rfind(R"({"frame":2,"draw":1,"vs":"000000000000000A","ps":"000000000000000B","depth":7374694,)"
                           R"("count":6,"textures":[[0,0,0,0,0,0],)",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[2], R"({"event":"complete","reason":"one command buffer submitted","draws":2})");
  EXPECT_EQ(Read(root_ / "status.txt"), "COMPLETE: one command buffer submitted; GPU trace and draw state saved.\n");

  // Finishing twice does nothing more.
  forensic::Finish("again");
  EXPECT_EQ(Lines(base.string() + ".jsonl").size(), 3u);
}

TEST_F(ForensicTest, ACaptureWithoutACommitEndsAtTheSecondBoundary) {
  orvix::metal::SetGpuTraceCapture(true);
  Request("capture.request", "far");
  forensic::Boundary(device_.get());
  ASSERT_TRUE(forensic::active);
  // Each later boundary takes one off: 2 becomes 1 and the capture goes on, then 0 and it ends.
  EXPECT_EQ(forensic::remaining, 2u);
  forensic::Boundary(device_.get());
  EXPECT_TRUE(forensic::active);
  forensic::Boundary(device_.get());
  EXPECT_FALSE(forensic::active);
  // The file keeps the frame in which the capture began, although it ended at the third boundary.
  EXPECT_EQ(Lines(root_ / "far-1-frame-1.jsonl").back(),
            R"({"event":"complete","reason":"watchdog or frame boundary","draws":0})");
}

TEST_F(ForensicTest, CompactRequestsSaveTheHistoryAndTheNinthIsRefused) {
  ::setenv(forensic::kCompactVariable, "1", 1);
  forensic::memory_order_mode = 3;
  // There is one boundary for each request, so capture number and frame are both n: the third file
  // starts with flash-3-frame-3.
  for (uint32_t n = 1; n <= 8; ++n) {
    Request("capture.request", n % 2 ? "flash" : "near");
    forensic::Boundary(device_.get());
    const std::string base = (root_ / ((n % 2 ? "flash-" : "near-") + std::to_string(n) + "-frame-" +
                                       std::to_string(n)))
                                 .string();
    EXPECT_TRUE(fs::exists(base + "-history.jsonl")) << n;
    EXPECT_EQ(Read(base + "-order-mode.txt"), "3\n");
  }
  // The eighth request is an even one, so the last label is near.
  EXPECT_EQ(Read(root_ / "status.txt"), "COMPLETE: near; compact draw history saved.\n");
  EXPECT_FALSE(forensic::active);
  Request("capture.request", "near");
  forensic::Boundary(device_.get());
  EXPECT_EQ(Read(root_ / "status.txt"), "LIMIT: 8 captures per session.\n");
  // The ninth request is consumed and answered, but the count stays at 8.
  EXPECT_EQ(forensic::captures, 8u);
  EXPECT_FALSE(fs::exists(root_ / "capture.request"));
}

TEST_F(ForensicTest, ACaptureLogHoldsAtMost30000DrawLines) {
  orvix::metal::SetGpuTraceCapture(true);
  Request("capture.request", "check");
  forensic::Boundary(device_.get());
  ASSERT_TRUE(forensic::active);
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  MTL::RenderCommandEncoder* encoder = NewEncoder(command_buffer);
  ASSERT_NE(encoder, nullptr);
  // Five draws beyond the limit of 30000 are made, 30005 in all.
  for (uint32_t i = 0; i < forensic::kCaptureDrawLineLimit + 5; ++i) forensic::Draw(encoder, registers_, 1, 2, 3, 4);
  encoder->endEncoding();
  forensic::Finish("one command buffer submitted");
  const std::vector<std::string> lines = Lines(root_ / "check-1-frame-1.jsonl");
  // The log stops at 30000 draw lines, and the closing line is still added, giving 30001. The draw
  // count inside it keeps rising past the limit, so it shows how many draws there really were.
  ASSERT_EQ(lines.size(), forensic::kCaptureDrawLineLimit + 1);
  EXPECT_EQ(lines.back(), R"({"event":"complete","reason":"one command buffer submitted","draws":30005})");
}

}  // namespace
}  // namespace orvix::graphics::metal::test
