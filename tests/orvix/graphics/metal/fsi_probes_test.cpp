// The draw probes' control files: which draws the snapshot request selects, the absolute-bias
// pause, the files the native-bias probe writes when its command buffer completes, and the
// material probe's interlock build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/probe_files.h"
#include "orvix/metal/command_record.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_validation.h"
#include "tests/orvix/graphics/metal/draw_issue_fixture.h"
#include "tests/orvix/graphics/metal/scoped_environment.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::PrimitiveType;


// Makes the probe entry points of the command processor callable from a test, and brackets them
// with a command buffer: Begin opens it, the probe encodes into it, and Submit ends it and waits
// for the completion handlers.
class ProbeProcessor : public DrawIssueProcessor {
 public:
  using DrawIssueProcessor::DrawIssueProcessor;
  using MetalCommandProcessor::RunFsiMaterialProbe;
  using MetalCommandProcessor::FsiReplayDraw;
  using MetalCommandProcessor::RunFsiReplayProbe;
  using MetalCommandProcessor::WriteNativeBiasFilesOnCompletion;
  void Begin() { BeginCommandBuffer(); }
  // Once this returns, files written by completion handlers can be read. Without the wait a test
  // could look for them too early.
  void Submit() {
    EndCommandBuffer();
    WaitForPendingCompletionHandlers();
  }
};

// Gives each test its own control folder and points forensic::root at it. A request is made by
// putting a file there, and a probe's answer is seen in files that appear or vanish. The root and
// the frame number are globals, so both are saved and put back for the tests that follow.
class FsiProbesTest : public DrawIssueTest {
 protected:
  void SetUp() override {
    DrawIssueTest::SetUp();
    // The process id keeps parallel runs apart and the test name keeps tests apart. The folder is
    // still emptied first, because a process id can come round again and old files would pass for
    // new results.
    folder_ = std::filesystem::temp_directory_path() /
              ("fsi_probes_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    saved_root_ = forensic::root;
    saved_frame_ = forensic::frame;
    forensic::root = folder_.string();
  }
  void TearDown() override {
    // The base teardown runs while the folder exists and the root still names it; the folder is
    // deleted last.
    DrawIssueTest::TearDown();
    forensic::root = saved_root_;
    forensic::frame = saved_frame_;
    std::filesystem::remove_all(folder_);
  }

  // Replaces the fixture's processor with a ProbeProcessor and sets the registers for a colour and
  // depth draw with all four colour channels enabled. processor_ owns the object, so the returned
  // reference ends when processor_ is next replaced or reset.
  ProbeProcessor& MakeProbeProcessor() {
    processor_.reset();
    auto processor = std::make_unique<ProbeProcessor>(device_.get(), queue_.get());
    // The reference is taken before the move, which leaves the local pointer null but does not
    // relocate the object.
    ProbeProcessor& result = *processor;
    processor_ = std::move(processor);
    processor_->UsePrimitiveProcessor(memory());
    Write(reg::RB_MODECONTROL::kRegisterIndex, uint32_t(xenos::ModeControl::kColorDepth));
    Write(reg::RB_COLOR_MASK, 0xF);
    Write(reg::RB_SURFACE_INFO::kRegisterIndex, 1280);
    return result;
  }

  // The temporary stream closes at the end of the statement, so the text is on file before the
  // next call. Empty text still creates the file, which is enough for requests that count by
  // presence alone. An existing file is overwritten.
  void Put(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  bool Has(const std::string& name) const { return std::filesystem::exists(folder_ / name); }
  // Returns an empty string when the file does not exist, so comparing with a nonempty text also
  // checks that it was written. Binary mode keeps the bytes of buffer dumps exact.
  std::string Read(const std::string& name) const {
    std::ifstream file(folder_ / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  std::string saved_root_;
  uint64_t saved_frame_ = 0;
};

// Starts from a draw that matches in every respect, then changes one condition at a time. A taken
// request is recognised by its file being gone, and the bias-pair request has to share the fate of
// the seeded one.
TEST_F(FsiProbesTest, TheSeededSnapshotRequestIsTakenOnlyByTheProbedDraw) {
  struct Case {
    const char* name;
    bool replay_set;
    bool folder_set;
    uint64_t pixel_hash;
    uint32_t vertices;
    uint32_t surface_info;
    uint32_t depth_info;
    const char* request;
    bool taken;
  } cases[] = {
      {"the probed draw", true, true, DrawIssueProcessor::kProbePixelShaderHash, 3525, 0x10410, 0x3CF, "3525", true},
      {"690 vertices", true, true, DrawIssueProcessor::kProbePixelShaderHash, 690, 0x10410, 0x3CF, "690\n", true},
      {"unreadable count means 3525", true, true, DrawIssueProcessor::kProbePixelShaderHash, 3525, 0x10410, 0x3CF,
       "seeded", true},
      {"another count requested", true, true, DrawIssueProcessor::kProbePixelShaderHash, 1956, 0x10410, 0x3CF,
       "690", false},
      {"a count the probe never takes", true, true, DrawIssueProcessor::kProbePixelShaderHash, 3, 0x10410, 0x3CF,
       "3", false},
      {"another pixel shader", true, true, 0x2222, 3525, 0x10410, 0x3CF, "3525", false},
      {"one sample", true, true, DrawIssueProcessor::kProbePixelShaderHash, 3525, 0x00410, 0x3CF, "3525", false},
      {"another pitch", true, true, DrawIssueProcessor::kProbePixelShaderHash, 3525, 0x10400, 0x3CF, "3525", false},
      {"another depth base", true, true, DrawIssueProcessor::kProbePixelShaderHash, 3525, 0x10410, 0x3CE, "3525",
       false},
      {"probe not switched on", false, true, DrawIssueProcessor::kProbePixelShaderHash, 3525, 0x10410, 0x3CF,
       "3525", false},
      {"no control folder", true, false, DrawIssueProcessor::kProbePixelShaderHash, 3525, 0x10410, 0x3CF, "3525",
       false},
  };
  for (const Case& c : cases) {
    // A null value stands for the switch being off; the live switch stays off in all cases, so
    // only the replay switch can turn the probe on.
    ScopedEnvironment replay("QDXN_METAL_FSI_REPLAY", c.replay_set ? "1" : nullptr);
    ScopedEnvironment live("QDXN_METAL_FSI_LIVE", nullptr);
    // Only the root is emptied in the case without a control folder. The request files are still
    // put in folder_, where the checks below can see that they were left alone.
    forensic::root = c.folder_set ? folder_.string() : std::string();
    DrawIssueProcessor& processor = Make();
    SetDraw(PrimitiveType::kTriangleList, c.vertices);
    Write(reg::RB_SURFACE_INFO::kRegisterIndex, c.surface_info);
    Write(reg::RB_DEPTH_INFO::kRegisterIndex, c.depth_info);
    // Both files are written anew in each case, since a case that takes them deletes them and the
    // next would otherwise find none.
    Put("fsi-seeded.request", c.request);
    Put("fsi-bias-pair.request", "");
    ASSERT_TRUE(processor.IssueDrawWithShaders(&VertexShader(), &ColorPixelShader(c.pixel_hash))) << c.name;
    EXPECT_EQ(!Has("fsi-seeded.request"), c.taken) << c.name;
    EXPECT_EQ(!Has("fsi-bias-pair.request"), c.taken) << c.name;
    // Without render targets to snapshot the draw goes on with no probe buffers.
    ASSERT_EQ(processor.encoded.size(), 1u) << c.name;
    EXPECT_EQ(processor.encoded[0].buffer_1, nullptr) << c.name;
    EXPECT_EQ(processor.encoded[0].buffer_2, nullptr) << c.name;
    EXPECT_EQ(processor.encoded[0].buffer_3, nullptr) << c.name;
  }
}

// A request is a number in a plain file; a pipe under its name would make the read wait for a writer.
TEST_F(FsiProbesTest, ProbeRequestNumbersAreReadOnlyFromPlainFiles) {
  struct Case {
    const char* content;
    std::optional<uint32_t> value;
  };
  // Space around the number is accepted, so a file ending in a newline works. A sign, trailing
  // letters or no digits give no value instead of a wrapped or partial number: "12x" does not
  // become 12.
  for (const Case& c : {Case{" 3525\n", 3525u}, Case{"-1", std::nullopt}, Case{"12x", std::nullopt},
                        Case{"", std::nullopt}}) {
    std::ofstream(folder_ / "fsi-seeded.request") << c.content;
    EXPECT_EQ(probe_files::ReadUnsigned("/fsi-seeded.request"), c.value) << '"' << c.content << '"';
  }
  // mkfifo fails if the name already exists, so the plain file left by the loop has to go first.
  std::filesystem::remove(folder_ / "fsi-seeded.request");
  ASSERT_EQ(::mkfifo((folder_ / "fsi-seeded.request").c_str(), 0600), 0);
  EXPECT_EQ(probe_files::ReadUnsigned("/fsi-seeded.request"), std::nullopt);
  // A directory exists under its name too, yet holds no number, so existence alone must not count
  // as a request.
  std::filesystem::create_directory(folder_ / "fsi-other.request");
  EXPECT_EQ(probe_files::ReadUnsigned("/fsi-other.request"), std::nullopt);
}

// Four draws follow the flag over three frames: on in frame 5, still on after the pause file
// appears within frame 5, off in frame 6, and off in frame 7 for want of a control folder.
TEST_F(FsiProbesTest, TheAbsoluteBiasFollowsThePauseFileOncePerFrame) {
  ScopedEnvironment absolute("QDXN_METAL_NATIVE_ABSOLUTE_BIAS", "1");
  ScopedEnvironment probe("QDXN_METAL_NATIVE_BIAS_PROBE", nullptr);
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  Shader& vs = VertexShader();
  forensic::frame = 5;
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  // The pause is seen at the next frame only.
  Put("native-absolute.pause", "");
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  forensic::frame = 6;
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  std::filesystem::remove(folder_ / "native-absolute.pause");
  // The frame has to advance for the change to be noticed. With the pause file already removed,
  // only the cleared root can account for the last draw having the flag off.
  forensic::frame = 7;
  forensic::root.clear();
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));

  ASSERT_EQ(processor.encoded.size(), 4u);
  EXPECT_TRUE(processor.encoded[0].absolute_depth_bias);
  EXPECT_TRUE(processor.encoded[1].absolute_depth_bias);
  EXPECT_FALSE(processor.encoded[2].absolute_depth_bias);
  EXPECT_FALSE(processor.encoded[3].absolute_depth_bias);  // no control folder
  // The pause acts on the absolute flag alone; the multiplier stays neutral whether the flag is on
  // or off.
  for (const EncodedDraw& draw : processor.encoded) EXPECT_EQ(draw.multiplier, 1.0f);
}

// With both switches on the probe takes precedence, so an ordinary draw is encoded without the
// absolute flag even though no pause file exists.
TEST_F(FsiProbesTest, TheAbsoluteBiasIsLeftAloneWhileTheBiasProbeIsOn) {
  ScopedEnvironment absolute("QDXN_METAL_NATIVE_ABSOLUTE_BIAS", "1");
  ScopedEnvironment probe("QDXN_METAL_NATIVE_BIAS_PROBE", "1");
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  ASSERT_TRUE(processor.IssueDrawWithShaders(&VertexShader(), nullptr));
  ASSERT_EQ(processor.encoded.size(), 1u);
  EXPECT_FALSE(processor.encoded[0].absolute_depth_bias);
}

// Buffers of the completed handler, each filled with one byte value.
Ref<MTL::Buffer> FilledBuffer(MTL::Device* device, uint8_t value) {
  auto buffer = Ref<MTL::Buffer>::Adopt(device->newBuffer(64, MTL::ResourceStorageModeShared));
  std::memset(buffer->contents(), value, 64);
  return buffer;
}

// Calls the completion writer directly with three recognisable buffers, so each output file can be
// traced to its source by its byte value: 0x11 native, 0x22 corrected, 0x33 calibrated.
TEST_F(FsiProbesTest, TheNativeBiasFilesAreWrittenWhenTheCommandBufferCompletes) {
  ProbeProcessor& processor = MakeProbeProcessor();
  struct Case {
    const char* name;
    bool absolute;
    bool fail;
    const char* status;
  } cases[] = {
      {"multiplier", false, false, "completed=1 frame=7 multiplier=512 calibrated=0\n"},
      {"absolute", true, false, "completed=1 frame=7 viewport_bias=1 calibrated=1\n"},
      {"failed command buffer", false, true, "completed=0 frame=7 multiplier=512 calibrated=0\n"},
  };
  for (const Case& c : cases) {
    // Dumps from the case before would hide that a failed command buffer writes none. The status
    // file may stay, because the expected text differs in each case and an old one would not
    // match.
    for (const char* name : {"native-bias.native.bin", "native-bias.corrected.bin", "native-bias.calibrated.bin"}) {
      std::filesystem::remove(folder_ / name);
    }
    // The filter decides whether a command buffer counts as failed. It stays installed until it is
    // replaced, so it is cleared after the waits and before the checks.
    orvix::metal::SetCommandBufferFaultFilter(
        [fail = c.fail](MTL::CommandBuffer*) { return fail; });
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    Ref<MTL::Buffer> native = FilledBuffer(device_.get(), 0x11);
    Ref<MTL::Buffer> corrected = FilledBuffer(device_.get(), 0x22);
    Ref<MTL::Buffer> calibrated = FilledBuffer(device_.get(), 0x33);
    // Each buffer is passed with one extra reference for the handler to release, while the local
    // Ref keeps its own. Without the retain the handler would release the test's reference. The
    // third buffer is null unless the bias is absolute, and then no calibrated file is expected.
    processor.WriteNativeBiasFilesOnCompletion(command_buffer, (folder_ / "native-bias").string(), 7, c.absolute,
                                               native.get()->retain(), corrected.get()->retain(),
                                               c.absolute ? calibrated.get()->retain() : nullptr);
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    processor.WaitForPendingCompletionHandlers();
    orvix::metal::SetCommandBufferFaultFilter(nullptr);

    EXPECT_EQ(Read("native-bias.status"), c.status) << c.name;
    // A failure still leaves a status, with completed=0, but no dumps, since the buffers' contents
    // would not be results of finished work.
    EXPECT_EQ(Has("native-bias.native.bin"), !c.fail) << c.name;
    if (!c.fail) {
      EXPECT_EQ(Read("native-bias.native.bin"), std::string(64, '\x11')) << c.name;
      EXPECT_EQ(Read("native-bias.corrected.bin"), std::string(64, '\x22')) << c.name;
    }
    EXPECT_EQ(Has("native-bias.calibrated.bin"), c.absolute && !c.fail) << c.name;
    // The handler gave its references back.
    EXPECT_EQ(native->retainCount(), 1u) << c.name;
  }
}

// Both shader hashes are the probed ones, so the draw comes close to a match. It still has to be
// encoded with the neutral multiplier and leave the request in place for a later draw.
TEST_F(FsiProbesTest, TheBiasProbeLeavesOrdinaryDrawsAndItsRequestAlone) {
  ScopedEnvironment probe("QDXN_METAL_NATIVE_BIAS_PROBE", "1");
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 1956);
  Put("native-bias.request", "");
  ASSERT_TRUE(processor.IssueDrawWithShaders(&VertexShader(DrawIssueProcessor::kProbeVertexShaderHash),
                                             &ColorPixelShader(DrawIssueProcessor::kProbePixelShaderHash)));
  // No render-target cache: not the probed draw.
  EXPECT_TRUE(Has("native-bias.request"));
  ASSERT_EQ(processor.encoded.size(), 1u);
  EXPECT_EQ(processor.encoded[0].multiplier, 1.0f);
}

// Translated and compiled for the stand-in's device, with the probes' translator settings.
MslShader::MslTranslation* Compiled(MTL::Device* device, Shader& shader) {
  StringBuffer listing;
  shader.AnalyzeUcode(listing);
  SpirvShaderTranslator translator(orvix::test::ProductionFeatures(), true, false, false, 1, 1);
  auto* translation = static_cast<MslShader::MslTranslation*>(shader.GetOrCreateTranslation(0));
  EXPECT_TRUE(translator.TranslateAnalyzedShader(*translation));
  EXPECT_TRUE(translation->CompileToMsl(device, false));
  return translation;
}

// Calls the replay three times with the same draw: without a request, with a request but the wrong
// index count, and with both right. Only the third may use up the request, and its status text,
// result text and recorded Metal calls are then examined.
TEST_F(FsiProbesTest, AnOfflineReplayRedrawsIntoItsOwnImageAndReportsWhatWasWritten) {
  ScopedEnvironment replay("QDXN_METAL_FSI_REPLAY", "1");
  ProbeProcessor& processor = MakeProbeProcessor();
  Write(reg::RB_SURFACE_INFO::kRegisterIndex, 0x10410);
  Write(reg::RB_DEPTH_CLEAR, 0xFFFFFF00);
  Shader& vs = VertexShader(DrawIssueProcessor::kProbeVertexShaderHash);
  Shader& ps = ColorPixelShader(DrawIssueProcessor::kProbePixelShaderHash);
  auto index_buffer = Ref<MTL::Buffer>::Adopt(device_->newBuffer(8192, MTL::ResourceStorageModeShared));
  // All zero on purpose: bits found set in the constants of the recorded draw must have been put
  // there by the replay.
  std::vector<uint8_t> system_constants(512, 0);
  // The draw holds plain pointers, so the shaders, the index buffer and the constants have to stay
  // alive until the replay has been submitted.
  ProbeProcessor::FsiReplayDraw draw;
  draw.pixel_shader = &ps;
  draw.vertex_translation = Compiled(device_.get(), vs);
  draw.pixel_translation = Compiled(device_.get(), ps);
  draw.normalized_color_mask = 0xF;
  // Bits 4-6 hold the depth function, (0x70766 >> 4) & 7 = 6, and bit 2 the depth write. Both come
  // back in the flags checked at the end. Bit 0, the stencil enable, is clear.
  draw.normalized_depth_control = 0x70766 & ~1u;
  draw.primitive_polygonal = true;
  // 3525 indices of 16 bits take 7050 bytes, which fit in the 8192 of the index buffer.
  draw.index_count = 3525;
  draw.index_type = MTL::IndexTypeUInt16;
  draw.index_buffer = index_buffer.get();
  draw.viewport = MTL::Viewport{0.0, 0.0, 1040.0, 600.0, 0.0, 0.5};
  draw.system_constants = system_constants.data();

  // Without the request the replay waits.
  processor.Begin();
  processor.RunFsiReplayProbe(draw);
  EXPECT_FALSE(Has("fsi-replay-status.txt"));
  // Another index count is not the material's draw.
  Put("fsi-replay.request", "");
  draw.index_count = 3;
  processor.RunFsiReplayProbe(draw);
  // A draw that does not match must leave the request for the one that does.
  EXPECT_TRUE(Has("fsi-replay.request"));
  draw.index_count = 3525;

  orvix::metal::CommandRecorder recorder;
  processor.RunFsiReplayProbe(draw);
  // The result text reports on completion, so it can be read only after the submit has waited for
  // the handlers.
  processor.Submit();
  EXPECT_FALSE(Has("fsi-replay.request"));
  const std::string status = Read("fsi-replay-status.txt");
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(status.rfind("index_count=3525\ncompiled=1 bindings_match=1\n", 0), 0u) << status;
  EXPECT_NE(status.find("depth_control=00070766 depth_mode=8\n"), std::string::npos) << status;
  EXPECT_NE(status.find("submitted=1\n"), std::string::npos) << status;
  // The stand-in records translated shaders without running them: nothing was written.
  EXPECT_EQ(Read("fsi-replay-result.txt"), "completed=1 color_words_written=0 depth_words_written=0\n");

  // The replayed draw: its own EDRAM image at fragment buffer 30, the interlock constants at 1.
  const std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
  const orvix::metal::call::DrawIndexedPrimitives* replayed = nullptr;
  const orvix::metal::call::SetBytes* constants = nullptr;
  const orvix::metal::call::SetBuffer* image = nullptr;
  for (const auto& record : records) {
    for (const orvix::metal::EncoderRecord* encoder : record.Encoders()) {
      // A later match overwrites an earlier one, so each pointer ends on the last call of its
      // kind, or stays null if there was none.
      for (const auto* call : encoder->CallsOf<orvix::metal::call::DrawIndexedPrimitives>()) replayed = call;
      for (const auto* call : encoder->CallsOf<orvix::metal::call::SetBytes>()) {
        if (call->index == 1) constants = call;
      }
      for (const auto* call : encoder->CallsOf<orvix::metal::call::SetBuffer>()) {
        if (call->index == 30) image = call;
      }
    }
  }
  ASSERT_NE(replayed, nullptr);
  EXPECT_EQ(replayed->index_count, 3525u);
  EXPECT_EQ(replayed->index_buffer.get(), index_buffer.get());
  ASSERT_NE(image, nullptr);
  // 0xA00000 bytes are 10 MiB.
  EXPECT_EQ(image->buffer->length(), 0xA00000u);
  ASSERT_NE(constants, nullptr);
  ASSERT_EQ(constants->bytes.size(), 512u);
  uint32_t flags = 0;
  uint32_t mode_word = 0;
  // The constants are recorded as plain bytes; memcpy reads a word from them without relying on
  // alignment.
  std::memcpy(&flags, constants->bytes.data(), 4);
  std::memcpy(&mode_word, constants->bytes.data() + 332, 4);
  // Depth-stencil interlock, the draw's function (greater-or-equal) and depth write; mode 8.
  EXPECT_EQ(flags >> 23 & 0x1F, 1u | 6u << 1 | 1u << 4);
  EXPECT_EQ(mode_word, 0b11u);
}

// The probe runs once per process, so the order of calls matters: first a shader it must ignore,
// then the material, then the material again. Another test that ran the probe earlier in the same
// process would leave nothing for this one to see.
TEST_F(FsiProbesTest, TheMaterialProbeBuildsTheInterlockShaderOnceAndWritesItsFindings) {
  ScopedEnvironment probe("QDXN_METAL_FSI_PROBE", "1");
  ProbeProcessor& processor = MakeProbeProcessor();
  // The normal vertex translation whose function the probe's pipeline uses.
  auto& vs = static_cast<MslShader&>(VertexShader());
  StringBuffer listing;
  vs.AnalyzeUcode(listing);
  // The second argument is false here, where Compiled passes true for the replay's shaders.
  SpirvShaderTranslator translator(orvix::test::ProductionFeatures(), false, false, false, 1, 1);
  auto* vertex_translation = static_cast<MslShader::MslTranslation*>(vs.GetOrCreateTranslation(0));
  ASSERT_TRUE(translator.TranslateAnalyzedShader(*vertex_translation));
  ASSERT_TRUE(vertex_translation->CompileToMsl(device_.get(), false));
  PrimitiveProcessor::ProcessingResult result{};

  // Another pixel shader is no reason to run, nor to use up the one run.
  Shader& other = ColorPixelShader();
  processor.RunFsiMaterialProbe(&other, 0, result, vertex_translation);
  EXPECT_FALSE(Has("fsi-material.status"));

  Shader& material = ColorPixelShader(DrawIssueProcessor::kProbePixelShaderHash);
  processor.RunFsiMaterialProbe(&material, 0, result, vertex_translation);
  // The interlock translation orders its EDRAM accesses, and the 2x pipeline is made.
  EXPECT_EQ(Read("fsi-material.status"), "translated=1 compiled=1 ordered_resource=1 pipeline_2x=1\n");
  // The attribute in the generated Metal source is what makes overlapping fragments access the
  // resource in order, so the text itself is searched for it.
  EXPECT_NE(Read("fsi-material.metal").find("raster_order_group("), std::string::npos);
  EXPECT_FALSE(Has("fsi-pipeline-error.txt"));
  EXPECT_TRUE(Logged("Metal FSI material probe: translated=1 compiled=1 ordered_resource=1 pipeline_2x=1"));

  // Once per process, even for the same shader again.
  std::filesystem::remove(folder_ / "fsi-material.status");
  processor.RunFsiMaterialProbe(&material, 0, result, vertex_translation);
  EXPECT_FALSE(Has("fsi-material.status"));
}

}  // namespace
}  // namespace orvix::graphics::metal::test
