// Draw pipelines and the fixed-function state of the render encoder: one pipeline per key, made anew
// when any input of the key changes and only then; pending, ready and failed creations; the formats
// a pass gives, with the depth fallback of a depth-writing fragment; blending from the blend
// registers; cull, winding, fill, depth bias and depth clip; depth/stencil states cached by their
// key, with the one-shot warnings of a process.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/inspect.h"
#include "tests/orvix/graphics/metal/draw_state_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::EncoderKind;
using Status = MetalCommandProcessor::MslPipelineCompileStatus;
namespace call = orvix::metal::call;

// The limit for each wait in these tests, so that a worker that never arrives makes a test fail
// instead of hang.
constexpr auto kPatience = std::chrono::seconds(10);
constexpr uint32_t kBlendOpaque = 0x00010001;        // one, add, zero for both halves
// In the low half, 0x0706, the lowest five bits are 6 for source alpha, the operation bits above
// them are 0 for add, and the bits from 8 on are 7 for one minus source alpha. The high half,
// 0x0001, leaves alpha at one and zero.
constexpr uint32_t kBlendSourceAlpha = 0x00010706;   // colour: source alpha, add, one minus source alpha

// The common ground of the pipeline, rasterizer and depth/stencil tests: textures and translations
// made once per test, and a plain draw state that a test then changes in the one respect it is
// about.
class PipelinesTest : public DrawStateTest {
 protected:
  void SetUp() override {
    DrawStateTest::SetUp();
    color_ = Texture(MTL::PixelFormatRGBA8Unorm);
    depth_stencil_ = Texture(MTL::PixelFormatDepth32Float_Stencil8);
    // Both vertex translations have the same Metal text and differ in their guest program, so a
    // key that told them apart by text would mix them up. The two pixel translations are paired in
    // the same way.
    vertex_ = Translation(xenos::ShaderType::kVertex, VertexProgram(1), kPlainVertex);
    other_vertex_ = Translation(xenos::ShaderType::kVertex, VertexProgram(2), kPlainVertex);
    pixel_ = Translation(xenos::ShaderType::kPixel, PixelProgram(1, {0}), kNoContractionFragment);
    other_pixel_ = Translation(xenos::ShaderType::kPixel, PixelProgram(2, {0}), kNoContractionFragment);
    ResetDrawState();
  }
  void TearDown() override {
    // These switches belong to the process. Putting them back here also covers a test that set the
    // thread count and then stopped at an ASSERT.
    graphics::cvars::async_shader_compilation.set(true);
    cvars::metal_pipeline_creation_threads.set(-1);
    DrawStateTest::TearDown();
  }

  // One colour target written in full, depth and stencil in one texture, blending off.
  void ResetDrawState() {
    processor_.SetDefaultPass(Pass({color_.get()}, depth_stencil_.get(), depth_stencil_.get()).get());
    WriteRegister(reg::RB_MODECONTROL::kRegisterIndex, uint32_t(xenos::ModeControl::kColorDepth));
    // Four bits per target from bit 0 on: 0xF is red, green, blue and alpha of target 0, and
    // nothing of targets 1 to 3.
    WriteRegister(reg::RB_COLOR_MASK, 0xF);
    WriteRegister(reg::RB_COLORCONTROL::kRegisterIndex, 0);
    WriteRegister(reg::RB_DEPTHCONTROL::kRegisterIndex, 0);
    WriteRegister(reg::PA_CL_CLIP_CNTL::kRegisterIndex, 0);
    // The blend controls of targets without an attachment are part of the key as well, so each of
    // them needs a known value.
    for (uint32_t index : reg::RB_BLENDCONTROL::kRegisterIndices) WriteRegister(index, kBlendOpaque);
  }

  // Asks with the registers as they stand now. A null result can mean pending or failed, and the
  // status is what tells the two apart; it may be left out.
  MTL::RenderPipelineState* Get(MslShader::MslTranslation* vertex, MslShader::MslTranslation* pixel,
                                Status* status = nullptr) {
    return processor_.GetOrCreateMslPipelineState(vertex, pixel, processor_.registers(), status);
  }

  Ref<MTL::Texture> color_, depth_stencil_;
  MslShader::MslTranslation* vertex_ = nullptr;
  MslShader::MslTranslation* other_vertex_ = nullptr;
  MslShader::MslTranslation* pixel_ = nullptr;
  MslShader::MslTranslation* other_pixel_ = nullptr;
};

// One change to the plain draw state and whether it should lead to another pipeline. The change
// either writes registers or the pass, or redirects the translation variables of the test it
// captures by reference.
struct KeyCase {
  const char* name;
  std::function<void()> change;
  bool new_pipeline;
};

TEST_F(PipelinesTest, EachInputOfTheKeyMakesAnotherPipelineAndNothingElseDoes) {
  // The mask case below depends on this: if the shader did not write target 0, its mask would be
  // normalised away and 0x7 would give the same key as 0xF.
  ASSERT_TRUE(pixel_->shader().writes_color_target(0));
  // The status starts at a value the call must not give, so kReady is known to have been written
  // by it.
  Status status = Status::kFailed;
  MTL::RenderPipelineState* base = Get(vertex_, pixel_, &status);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(status, Status::kReady);
  EXPECT_EQ(Get(vertex_, pixel_), base);

  // What the loop passes to Get. The translation cases change these variables and the loop sets
  // them back before each case.
  MslShader::MslTranslation* vertex_used = vertex_;
  MslShader::MslTranslation* pixel_used = pixel_;
  const Ref<MTL::Texture> half_float = Texture(MTL::PixelFormatRGBA16Float);
  const Ref<MTL::Texture> depth_only = Texture(MTL::PixelFormatDepth32Float);
  const Ref<MTL::Texture> stencil_only = Texture(MTL::PixelFormatX32_Stencil8);
  const Ref<MTL::Texture> color_4x = Texture(MTL::PixelFormatRGBA8Unorm, 4);
  // The new pipelines must differ from each other and not just from the base, so no two of those
  // cases may describe the same state.
  const KeyCase cases[] = {
      {"another vertex translation", [&] { vertex_used = other_vertex_; }, true},
      {"another pixel translation", [&] { pixel_used = other_pixel_; }, true},
      {"no pixel translation", [&] { pixel_used = nullptr; }, true},
      {"colour format 0",
       [&] {
         processor_.SetDefaultPass(Pass({half_float.get()}, depth_stencil_.get(), depth_stencil_.get()).get());
       },
       true},
      {"colour format 1",
       [&] {
         // Attachment 0 keeps its format, so the second attachment is what makes the key new.
         processor_.SetDefaultPass(
             Pass({color_.get(), half_float.get()}, depth_stencil_.get(), depth_stencil_.get()).get());
       },
       true},
      {"depth format", [&] { processor_.SetDefaultPass(Pass({color_.get()}, depth_only.get()).get()); },
       true},
      {"stencil format",
       [&] {
         // The depth format is the one of the case before, which had no stencil. This one is told
         // apart from it by the stencil format alone.
         processor_.SetDefaultPass(Pass({color_.get()}, depth_only.get(), stencil_only.get()).get());
       },
       true},
      {"sample count", [&] { processor_.SetDefaultPass(Pass({color_4x.get()}).get()); }, true},
      {"written colour mask", [&] { WriteRegister(reg::RB_COLOR_MASK, 0x7); }, true},
      {"alpha to mask", [&] { WriteRegister(reg::RB_COLORCONTROL::kRegisterIndex, 1u << 4); },
       true},
      {"blend control 0",
       [&] { WriteRegister(reg::RB_BLENDCONTROL::kRegisterIndices[0], kBlendSourceAlpha); }, true},
      {"blend control 1",
       [&] { WriteRegister(reg::RB_BLENDCONTROL::kRegisterIndices[1], kBlendSourceAlpha); }, true},
      {"blend control 2",
       [&] { WriteRegister(reg::RB_BLENDCONTROL::kRegisterIndices[2], kBlendSourceAlpha); }, true},
      {"blend control 3",
       [&] { WriteRegister(reg::RB_BLENDCONTROL::kRegisterIndices[3], kBlendSourceAlpha); }, true},
      // The mask of a target the pixel shader does not write is normalised away.
      {"mask of an unwritten target", [&] { WriteRegister(reg::RB_COLOR_MASK, 0xFF); }, false},
      {"alpha test", [&] { WriteRegister(reg::RB_COLORCONTROL::kRegisterIndex, 0xF); }, false},
      {"depth control", [&] { WriteRegister(reg::RB_DEPTHCONTROL::kRegisterIndex, 0x77); }, false},
      {"clip control",
       [&] { WriteRegister(reg::PA_CL_CLIP_CNTL::kRegisterIndex, 1u << 16); }, false},
  };
  // Starting with the base pipeline means that an insertion fails both when a case gets the base
  // back and when it gets the pipeline of an earlier case.
  std::set<MTL::RenderPipelineState*> seen = {base};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    vertex_used = vertex_;
    pixel_used = pixel_;
    // Each case writes just what it changes, so without the reset the changes of earlier cases
    // would pile up.
    ResetDrawState();
    c.change();
    // Pipelines of earlier cases stay in the cache, so the growth is measured and not the total.
    const size_t before = processor_.pipeline_count();
    MTL::RenderPipelineState* pipeline = Get(vertex_used, pixel_used, &status);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(status, Status::kReady);
    if (c.new_pipeline) {
      EXPECT_TRUE(seen.insert(pipeline).second);
      EXPECT_EQ(processor_.pipeline_count(), before + 1);
    } else {
      // Depth control and clip control reach Metal through calls on the encoder, as the
      // depth/stencil and rasterizer tests show, so changing them must find the pipeline already
      // there.
      EXPECT_EQ(pipeline, base);
      EXPECT_EQ(processor_.pipeline_count(), before);
    }
    // The same inputs again find it.
    EXPECT_EQ(Get(vertex_used, pixel_used), pipeline);
  }
}

TEST_F(PipelinesTest, ThePipelineIsMadeForThePassAndTheRegisters) {
  const Ref<MTL::Texture> color_4x = Texture(MTL::PixelFormatRGBA16Float, 4);
  const Ref<MTL::Texture> depth_4x = Texture(MTL::PixelFormatDepth32Float_Stencil8, 4);
  // The combined texture is given for depth alone; the stencil format expected below is filled in
  // from it.
  processor_.SetDefaultPass(Pass({color_4x.get()}, depth_4x.get()).get());
  WriteRegister(reg::RB_COLOR_MASK, 0x5);  // red and blue
  WriteRegister(reg::RB_COLORCONTROL::kRegisterIndex, 1u << 4);
  WriteRegister(reg::RB_BLENDCONTROL::kRegisterIndices[0], kBlendSourceAlpha);
  MTL::RenderPipelineState* pipeline = Get(vertex_, pixel_);
  ASSERT_NE(pipeline, nullptr);
  const MTL::RenderPipelineDescriptor& made = orvix::metal::DescriptorOf(pipeline);
  EXPECT_EQ(made.vertexFunction(), vertex_->function);
  EXPECT_EQ(made.fragmentFunction(), pixel_->function);
  EXPECT_EQ(made.sampleCount(), 4u);
  EXPECT_EQ(made.colorAttachments()->object(0)->pixelFormat(), MTL::PixelFormatRGBA16Float);
  // The pass has no second attachment, so its slot stays without a format.
  EXPECT_EQ(made.colorAttachments()->object(1)->pixelFormat(), MTL::PixelFormatInvalid);
  EXPECT_EQ(made.depthAttachmentPixelFormat(), MTL::PixelFormatDepth32Float_Stencil8);
  EXPECT_EQ(made.stencilAttachmentPixelFormat(), MTL::PixelFormatDepth32Float_Stencil8);
  // Metal orders its mask bits the other way round, red being 8 and alpha 1, so the guest's mask
  // cannot be passed through: 0x5 has to become 8 | 2 = 0xA.
  EXPECT_EQ(made.colorAttachments()->object(0)->writeMask(), MTL::ColorWriteMaskRed | MTL::ColorWriteMaskBlue);
  EXPECT_TRUE(made.isAlphaToCoverageEnabled());
}

// A blend control and what the attachment should hold for it. The factors are compared when
// blending is enabled, so those of a disabled case are not looked at.
struct BlendCase {
  uint32_t blend_control;
  bool enabled;
  MTL::BlendFactor source_rgb, destination_rgb, source_alpha, destination_alpha;
};

TEST_F(PipelinesTest, BlendingFollowsTheBlendControlOfTheAttachment) {
  // One times the source plus zero times the destination is a plain overwrite, which is why the
  // opaque control is expected to leave blending off.
  const BlendCase cases[] = {
      {kBlendOpaque, false, MTL::BlendFactorOne, MTL::BlendFactorZero, MTL::BlendFactorOne, MTL::BlendFactorZero},
      {kBlendSourceAlpha, true, MTL::BlendFactorSourceAlpha, MTL::BlendFactorOneMinusSourceAlpha, MTL::BlendFactorOne,
       MTL::BlendFactorZero},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.blend_control);
    WriteRegister(reg::RB_BLENDCONTROL::kRegisterIndices[0], c.blend_control);
    MTL::RenderPipelineState* pipeline = Get(vertex_, pixel_);
    ASSERT_NE(pipeline, nullptr);
    const auto* attachment = orvix::metal::DescriptorOf(pipeline).colorAttachments()->object(0);
    EXPECT_EQ(attachment->isBlendingEnabled(), c.enabled);
    if (!c.enabled) continue;
    EXPECT_EQ(attachment->sourceRGBBlendFactor(), c.source_rgb);
    EXPECT_EQ(attachment->destinationRGBBlendFactor(), c.destination_rgb);
    EXPECT_EQ(attachment->sourceAlphaBlendFactor(), c.source_alpha);
    EXPECT_EQ(attachment->destinationAlphaBlendFactor(), c.destination_alpha);
  }
}

TEST_F(PipelinesTest, WithoutAVertexFunctionThereIsNoPipeline) {
  // A null text gives a translation that has no Metal function.
  MslShader::MslTranslation* uncompiled = Translation(xenos::ShaderType::kVertex, VertexProgram(9), nullptr);
  Status status = Status::kReady;
  EXPECT_EQ(Get(uncompiled, pixel_, &status), nullptr);
  EXPECT_EQ(status, Status::kFailed);
  // A missing translation is handled like one without a function, here with no status to write to.
  EXPECT_EQ(Get(nullptr, pixel_), nullptr);
  // One line for each of the two calls: this failure is reported again when asked again.
  EXPECT_EQ(Logged("SPIRV-Cross: No valid vertex shader function"), 2u);
  // The check comes before anything is stored, so neither call leaves an entry behind.
  EXPECT_EQ(processor_.pipeline_count(), 0u);
}

TEST_F(PipelinesTest, AFailedKeyStaysFailedWithoutAnotherAttempt) {
  uint32_t attempts = 0;
  orvix::metal::SetAllocationFilter([&](const AllocationRequest& request) {
    if (request.kind != Allocation::kRenderPipelineState) return false;
    ++attempts;
    return true;
  });
  Status status = Status::kReady;
  EXPECT_EQ(Get(vertex_, pixel_, &status), nullptr);
  EXPECT_EQ(status, Status::kFailed);
  EXPECT_EQ(attempts, 1u);
  EXPECT_EQ(Logged("SPIRV-Cross: Failed to create pipeline"), 1u);

  // From here on a creation would succeed. That the next call still gets null and kFailed shows
  // that the failure is remembered with its key.
  orvix::metal::SetAllocationFilter(nullptr);
  status = Status::kReady;
  EXPECT_EQ(Get(vertex_, pixel_, &status), nullptr);
  EXPECT_EQ(status, Status::kFailed);
  EXPECT_EQ(attempts, 1u);
  // The message belongs to the attempt, not to the question, so asking again adds none.
  EXPECT_EQ(Logged("SPIRV-Cross: Failed to create pipeline"), 1u);
}

// Holds every pipeline creation off the test's thread until it is opened.
class WorkerGate {
 public:
  // The members are initialised before this body runs, so the lock and the flag are ready when the
  // filter can first be called. The gate has to be constructed on the test's thread, whose id it
  // records.
  WorkerGate() {
    orvix::metal::SetAllocationFilter([this](const AllocationRequest& request) {
      // Creations on the test's own thread must pass: holding them would block the very thread
      // that is to open the gate.
      if (request.kind != Allocation::kRenderPipelineState || std::this_thread::get_id() == test_thread_) return false;
      std::unique_lock lock(mutex_);
      // Counted before the wait, so that WaitForArrival, which sleeps on the same condition
      // variable, can see a worker that is still being held.
      ++arrived_;
      changed_.notify_all();
      // The wait ends when the gate opens or the patience runs out, and the creation then goes
      // ahead either way.
      changed_.wait_for(lock, kPatience, [&] { return open_; });
      return false;
    });
  }
  // Opening comes first, so that a worker still held is let go at once and does not sit out its
  // patience.
  ~WorkerGate() {
    Open();
    orvix::metal::SetAllocationFilter(nullptr);
  }
  // The count never goes down, so a worker that arrived before this call is noticed as well. False
  // means that none came in time.
  bool WaitForArrival() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return arrived_ > 0; });
  }
  // The flag is set under the lock so that a worker between testing it and falling asleep cannot
  // miss the wake-up. Once open the gate stays open, and later creations pass without waiting.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Workers write the count from their own threads, so reading it takes the lock too.
  uint32_t arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t arrived_ = 0;
  bool open_ = false;
};

TEST_F(PipelinesTest, AnAsynchronousPipelineIsPendingUntilItsWorkerHasMadeIt) {
  // The number of threads is set before the workers are started. With a single worker, the
  // creation it is held in is the one this test asked for.
  cvars::metal_pipeline_creation_threads.set(1);
  processor_.InitializeMslAsyncCompilation();
  // The gate has to stand before the first request, or the worker could finish the pipeline before
  // the test looks for kPending.
  WorkerGate gate;
  Status status = Status::kReady;
  EXPECT_EQ(Get(vertex_, pixel_, &status), nullptr);
  EXPECT_EQ(status, Status::kPending);
  // Makes sure that the worker is inside the creation, so that the next request meets a job in
  // progress and not one still waiting in the queue.
  ASSERT_TRUE(gate.WaitForArrival());
  // Asked again while the worker holds it: still pending, not queued twice.
  EXPECT_EQ(Get(vertex_, pixel_, &status), nullptr);
  EXPECT_EQ(status, Status::kPending);

  gate.Open();
  MTL::RenderPipelineState* pipeline = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Nothing signals completion here, so the test asks with the same key until the pipeline
  // appears. The short sleep leaves the worker room to run, and the deadline ends the loop if it
  // never finishes.
  while (!pipeline && std::chrono::steady_clock::now() < deadline) {
    pipeline = Get(vertex_, pixel_, &status);
    if (!pipeline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(status, Status::kReady);
  // The test asked many times and the worker came to the gate once, so the repeated requests
  // joined the first.
  EXPECT_EQ(gate.arrived(), 1u);
  EXPECT_EQ(processor_.pipeline_count(), 1u);
  // The workers are stopped while the gate still exists, since the filter they pass through uses
  // its members.
  processor_.ShutdownMslAsyncCompilation();
}

TEST_F(PipelinesTest, WithoutAPixelShaderThePipelineIsMadeAtOnceEvenWithWorkers) {
  cvars::metal_pipeline_creation_threads.set(1);
  processor_.InitializeMslAsyncCompilation();
  WorkerGate gate;
  Status status = Status::kFailed;
  // Had the creation gone to the worker, this would be null with kPending, as in the test before.
  EXPECT_NE(Get(vertex_, nullptr, &status), nullptr);
  EXPECT_EQ(status, Status::kReady);
  // No thread but the test's own came to make a pipeline.
  EXPECT_EQ(gate.arrived(), 0u);
  processor_.ShutdownMslAsyncCompilation();
}

// The first pair of formats is what the textures of the pass have, the second what the pipeline
// should get from them.
struct FormatCase {
  const char* name;
  MTL::PixelFormat depth_texture, stencil_texture;
  MTL::PixelFormat depth, stencil;
};

TEST_F(PipelinesTest, APassGivesItsFormatsAndCombinedDepthStencilFillsTheOtherSide) {
  constexpr MTL::PixelFormat kNone = MTL::PixelFormatInvalid;
  // A combined depth format given on one side is expected on both, and so is the stencil view.
  // Plain Depth32Float has no stencil to offer and leaves that side empty.
  const FormatCase cases[] = {
      {"combined depth only", MTL::PixelFormatDepth32Float_Stencil8, kNone, MTL::PixelFormatDepth32Float_Stencil8,
       MTL::PixelFormatDepth32Float_Stencil8},
      {"unorm combined depth only", MTL::PixelFormatDepth24Unorm_Stencil8, kNone,
       MTL::PixelFormatDepth24Unorm_Stencil8, MTL::PixelFormatDepth24Unorm_Stencil8},
      {"stencil view only", kNone, MTL::PixelFormatX32_Stencil8, MTL::PixelFormatX32_Stencil8,
       MTL::PixelFormatX32_Stencil8},
      {"depth without stencil", MTL::PixelFormatDepth32Float, kNone, MTL::PixelFormatDepth32Float, kNone},
      {"nothing", kNone, kNone, kNone, kNone},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No format stands for no attachment. The depth and stencil textures have 2 samples, unlike
    // the colour texture, so that the sample count shows where it was taken from.
    Ref<MTL::Texture> depth = c.depth_texture == kNone ? Ref<MTL::Texture>() : Texture(c.depth_texture, 2);
    Ref<MTL::Texture> stencil = c.stencil_texture == kNone ? Ref<MTL::Texture>() : Texture(c.stencil_texture, 2);
    const Ref<MTL::Texture> color = Texture(MTL::PixelFormatBGRA8Unorm);
    // The gap in the middle checks that formats keep the index of their attachment: slots 0 and 2
    // are filled, and 1 is not closed up.
    Ref<MTL::RenderPassDescriptor> pass = Pass({color.get(), nullptr, color.get()}, depth.get(), stencil.get());
    MTL::PixelFormat colors[4] = {};
    MTL::PixelFormat depth_format = kNone;
    MTL::PixelFormat stencil_format = kNone;
    uint32_t samples = 1;
    processor_.PopulatePipelineFormatsFromRenderPassDescriptor(pass.get(), colors, &depth_format, &stencil_format,
                                                               &samples);
    EXPECT_EQ(colors[0], MTL::PixelFormatBGRA8Unorm);
    EXPECT_EQ(colors[1], kNone);
    EXPECT_EQ(colors[2], MTL::PixelFormatBGRA8Unorm);
    EXPECT_EQ(colors[3], kNone);
    EXPECT_EQ(depth_format, c.depth);
    EXPECT_EQ(stencil_format, c.stencil);
    // Two samples whenever there is a depth or a stencil texture; with colour alone it stays at 1.
    EXPECT_EQ(samples, c.depth_texture == kNone && c.stencil_texture == kNone ? 1u : 2u);
  }
}

TEST_F(PipelinesTest, ADepthWritingFragmentWithoutADepthTargetGetsDepth32FloatAndOneWarningAProcess) {
  // The fallback needs both a fragment that writes depth and no depth format yet. This call and
  // the next each lack one of the two, so the format must come back as it was.
  MTL::PixelFormat kept = MTL::PixelFormatDepth24Unorm_Stencil8;
  processor_.EnsureDepthFormatForDepthWritingFragment("test", true, &kept);
  EXPECT_EQ(kept, MTL::PixelFormatDepth24Unorm_Stencil8);
  MTL::PixelFormat not_written = MTL::PixelFormatInvalid;
  processor_.EnsureDepthFormatForDepthWritingFragment("test", false, &not_written);
  EXPECT_EQ(not_written, MTL::PixelFormatInvalid);

  // The warning is once per process: counted in a process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, which in the threadsafe style starts the test again from
  // its beginning with a log of its own. Codes 10 to 13 tell which step went wrong; otherwise the
  // exit code is the number of warnings, so 1 is the pass.
  EXPECT_EXIT(
      {
        MslShader::MslTranslation* depth_pixel =
            Translation(xenos::ShaderType::kPixel, PixelProgram(3, {0, 61}), kNoContractionFragment);
        if (!depth_pixel->shader().writes_depth()) std::_Exit(10);
        processor_.SetDefaultPass(Pass({color_.get()}).get());
        MTL::RenderPipelineState* pipeline = Get(vertex_, depth_pixel);
        if (!pipeline || orvix::metal::DescriptorOf(pipeline).depthAttachmentPixelFormat() != MTL::PixelFormatDepth32Float) {
          // Depth32Float was expected although the pass has a colour attachment alone.
          std::_Exit(11);
        }
        MTL::PixelFormat format = MTL::PixelFormatInvalid;
        processor_.EnsureDepthFormatForDepthWritingFragment("second", true, &format);
        if (format != MTL::PixelFormatDepth32Float) std::_Exit(12);
        if (Logged("SPIRV-Cross pipeline: fragment writes depth without a bound depth attachment; using "
                   "Depth32Float pipeline fallback") != 1) {
          // Creating the pipeline has already warned, so the direct call after it must take the
          // fallback without a second message.
          std::_Exit(13);
        }
        std::_Exit(int(Logged("fragment writes depth without a bound depth attachment")));
      },
      ::testing::ExitedWithCode(1), "");
}

// --- Rasterizer state

class RasterizerTest : public PipelinesTest {
 protected:
  // The five calls of ApplyRasterizerState on an encoder of its own.
  struct Applied {
    MTL::CullMode cull;
    MTL::Winding winding;
    MTL::TriangleFillMode fill;
    // The whole call is kept, because the bias, the slope scale and the clamp are checked
    // separately.
    call::SetDepthBias bias;
    MTL::DepthClipMode clip;
  };
  // Runs the rasterizer state through a command buffer of its own and reads it back from what was
  // submitted. The multiplier goes to the call itself, the scales to the render target cache lent
  // for its duration.
  Applied Apply(bool polygonal, float multiplier = 1.0f, uint32_t scale_x = 1, uint32_t scale_y = 1) {
    processor_.BeginCommandBuffer();
    ScaleOnlyRenderTargetCache cache(processor_.registers(), processor_, scale_x, scale_y);
    processor_.LendRenderTargetCache(&cache);
    processor_.ApplyRasterizerState(polygonal, multiplier);
    // The cache lives on this function's stack, so the processor must give it up before the
    // function returns.
    processor_.LendRenderTargetCache(nullptr);
    // The calls are read after the submit, from the render encoders alone.
    const auto calls = Calls(Submit(), EncoderKind::kRender);
    Applied applied{};
    const auto cull = CallsOf<call::SetCullMode>(calls);
    const auto winding = CallsOf<call::SetFrontFacingWinding>(calls);
    const auto fill = CallsOf<call::SetTriangleFillMode>(calls);
    const auto bias = CallsOf<call::SetDepthBias>(calls);
    const auto clip = CallsOf<call::SetDepthClipMode>(calls);
    EXPECT_EQ(cull.size(), 1u);
    EXPECT_EQ(winding.size(), 1u);
    EXPECT_EQ(fill.size(), 1u);
    EXPECT_EQ(bias.size(), 1u);
    EXPECT_EQ(clip.size(), 1u);
    // The expectations above record a wrong count but do not stop the function, which returns a
    // value and so cannot use ASSERT. This keeps the indexing below within the vectors and returns
    // a zeroed result instead.
    if (cull.size() != 1 || winding.size() != 1 || fill.size() != 1 || bias.size() != 1 || clip.size() != 1) {
      return applied;
    }
    return {cull[0].mode, winding[0].winding, fill[0].mode, bias[0], clip[0].mode};
  }
  void SetMode(uint32_t value) { WriteRegister(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, value); }
};

struct ModeCase {
  const char* name;
  uint32_t mode_cntl;
  bool polygonal;
  MTL::CullMode cull;
  MTL::Winding winding;
  MTL::TriangleFillMode fill;
};

TEST_F(RasterizerTest, CullWindingAndFillFollowTheModeControl) {
  // Bits 0-1 cull, bit 2 clockwise front, bits 3-4 polygon mode, 5-7 front type, 8-10 back type.
  constexpr uint32_t kDual = 1u << 3;
  constexpr uint32_t kFrontLines = 1u << 5;
  constexpr uint32_t kFrontTriangles = 2u << 5;
  constexpr uint32_t kBackLines = 1u << 8;
  constexpr uint32_t kBackTriangles = 2u << 8;
  // In dual mode the faces that are still drawn decide the fill, and lines win over triangles.
  // Front lines with back triangles is 8 + 32 + 512: with nothing culled the result is lines; with
  // 1 added the front is culled, the back's triangles are left and the result is fill. Points,
  // type 0, are drawn as lines, and a type past triangles as fill. Metal has no mode that culls
  // both faces, so 3 gives none.
  const ModeCase cases[] = {
      {"no culling", 0, true, MTL::CullModeNone, MTL::WindingCounterClockwise, MTL::TriangleFillModeFill},
      {"front culled", 1, true, MTL::CullModeFront, MTL::WindingCounterClockwise, MTL::TriangleFillModeFill},
      {"back culled", 2, true, MTL::CullModeBack, MTL::WindingCounterClockwise, MTL::TriangleFillModeFill},
      {"both culled", 3, true, MTL::CullModeNone, MTL::WindingCounterClockwise, MTL::TriangleFillModeFill},
      {"lines never cull", 2, false, MTL::CullModeNone, MTL::WindingCounterClockwise, MTL::TriangleFillModeFill},
      {"clockwise front", 4, true, MTL::CullModeNone, MTL::WindingClockwise, MTL::TriangleFillModeFill},
      {"dual, both faces lines", kDual | kFrontLines | kBackLines, true, MTL::CullModeNone,
       MTL::WindingCounterClockwise, MTL::TriangleFillModeLines},
      {"dual, front lines, back triangles", kDual | kFrontLines | kBackTriangles, true, MTL::CullModeNone,
       MTL::WindingCounterClockwise, MTL::TriangleFillModeLines},
      {"dual, front lines, back culled", kDual | kFrontLines | kBackTriangles | 2, true, MTL::CullModeBack,
       MTL::WindingCounterClockwise, MTL::TriangleFillModeLines},
      {"dual, front culled, back triangles", kDual | kFrontLines | kBackTriangles | 1, true, MTL::CullModeFront,
       MTL::WindingCounterClockwise, MTL::TriangleFillModeFill},
      {"dual, front culled, back lines", kDual | kFrontTriangles | kBackLines | 1, true, MTL::CullModeFront,
       MTL::WindingCounterClockwise, MTL::TriangleFillModeLines},
      {"dual, front points", kDual | kBackTriangles | 2, true, MTL::CullModeBack, MTL::WindingCounterClockwise,
       MTL::TriangleFillModeLines},
      {"dual, front type past triangles", kDual | (5u << 5) | kBackTriangles, true, MTL::CullModeNone,
       MTL::WindingCounterClockwise, MTL::TriangleFillModeFill},
      {"dual on lines", kDual | kFrontLines | kBackLines, false, MTL::CullModeNone, MTL::WindingCounterClockwise,
       MTL::TriangleFillModeFill},
      {"not dual", (2u << 3) | kFrontLines | kBackLines, true, MTL::CullModeNone, MTL::WindingCounterClockwise,
       MTL::TriangleFillModeFill},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMode(c.mode_cntl);
    // For a primitive that is not polygonal, neither the cull bits nor the dual mode should have
    // an effect.
    const Applied applied = Apply(c.polygonal);
    EXPECT_EQ(applied.cull, c.cull);
    EXPECT_EQ(applied.winding, c.winding);
    EXPECT_EQ(applied.fill, c.fill);
  }
}

TEST_F(RasterizerTest, DepthBiasScalesTheGuestOffsetAndSlopeAndClipFollowsTheClipControl) {
  // Front polygon offset on.
  SetMode(1u << 11);
  WriteFloat(reg::PA_SU_POLY_OFFSET_FRONT_SCALE, 32.0f);
  WriteFloat(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, 2.0f);
  reg::RB_DEPTH_INFO depth_info{};
  WriteRegister(reg::RB_DEPTH_INFO::kRegisterIndex, 0);
  // The multiplier and the two scales all differ, so that the expected values show which of them
  // went into which result.
  Applied applied = Apply(true, 0.5f, 2, 3);
  // With the format at 0 the offset is scaled by 2^24 - 1: 0.5 * 2 * 16777215 is 16777215.
  EXPECT_FLOAT_EQ(applied.bias.depth_bias, 0.5f * 2.0f * 16777215.0f);
  // The guest's slope is in sixteenths: 32 / 16 = 2, times the 3 of the 2 by 3 scale, is 6. The
  // multiplier of 0.5 has no part in it.
  EXPECT_FLOAT_EQ(applied.bias.slope_scale, 32.0f / 16.0f * 3.0f);
  EXPECT_EQ(applied.bias.clamp, 0.0f);
  EXPECT_EQ(applied.clip, MTL::DepthClipModeClip);

  // The floating-point depth format scales by 2^24 instead, one more than before: 2 * 16777216 is
  // 33554432.
  depth_info.depth_format = xenos::DepthRenderTargetFormat::kD24FS8;
  WriteRegister(reg::RB_DEPTH_INFO::kRegisterIndex, depth_info.value);
  WriteRegister(reg::PA_CL_CLIP_CNTL::kRegisterIndex, 1u << 16);
  applied = Apply(true, 1.0f);
  EXPECT_FLOAT_EQ(applied.bias.depth_bias, 2.0f * 16777216.0f);
  EXPECT_FLOAT_EQ(applied.bias.slope_scale, 2.0f);
  // Bit 16 of the clip control, set just above, turns clipping at the depth range into clamping.
  EXPECT_EQ(applied.clip, MTL::DepthClipModeClamp);

  // Lines take the offset only with the offset for points and lines on.
  applied = Apply(false, 1.0f);
  // The registers are the same as for the polygons above. The mode control enables the front
  // offset and nothing else, so both values fall to zero.
  EXPECT_EQ(applied.bias.depth_bias, 0.0f);
  EXPECT_EQ(applied.bias.slope_scale, 0.0f);
}

TEST_F(RasterizerTest, NothingIsSetWithoutAnEncoderOrARenderTargetCache) {
  ScaleOnlyRenderTargetCache cache(processor_.registers(), processor_, 1, 1);
  processor_.LendRenderTargetCache(&cache);
  // The cache is there, but no command buffer has been begun, so there is no encoder to set
  // anything on.
  processor_.ApplyRasterizerState(true, 1.0f);  // no encoder
  processor_.LendRenderTargetCache(nullptr);
  processor_.BeginCommandBuffer();
  // Now the other way round: an encoder can be had, but the cache was taken back. Anything set by
  // this call would show up in the buffer submitted next.
  processor_.ApplyRasterizerState(true, 1.0f);  // no cache
  const auto calls = Calls(Submit(), EncoderKind::kRender);
  EXPECT_TRUE(CallsOf<call::SetCullMode>(calls).empty());
  EXPECT_TRUE(CallsOf<call::SetDepthBias>(calls).empty());
}

// --- Depth/stencil state

class DepthStencilTest : public PipelinesTest {
 protected:
  // Lists and not single values, since how many calls were made is part of what the tests check:
  // none, one or two.
  struct Applied {
    std::vector<call::SetDepthStencilState> states;
    std::vector<call::SetStencilReferenceValues> references;
  };
  // Applies the same state as often as asked within one command buffer, so that a repeated call
  // can be compared with the first.
  Applied Apply(bool polygonal, uint32_t depth_control, uint32_t times = 1) {
    processor_.BeginCommandBuffer();
    for (uint32_t i = 0; i < times; ++i) {
      processor_.ApplyDepthStencilState(polygonal, reg::RB_DEPTHCONTROL{.value = depth_control});
    }
    const auto calls = Calls(Submit(), EncoderKind::kRender);
    return {CallsOf<call::SetDepthStencilState>(calls), CallsOf<call::SetStencilReferenceValues>(calls)};
  }
  void SetReferences(uint32_t front, uint32_t back) {
    // The reference is in bits 0-7, the read mask in 8-15 and the write mask in 16-23: 0x00FF3F03
    // is reference 3, read mask 0x3F and write mask 0xFF. The back face has a register of its own
    // with the same layout.
    WriteRegister(reg::RB_STENCILREFMASK::kRegisterIndex, front);
    WriteRegister(reg::RB_STENCILREFMASK::kBackFaceRegisterIndex, back);
  }
};

// Stencil on, back-face stencil on; front: less-equal, fail zero, pass replace, depth fail invert;
// back: greater, fail increment-clamp, pass decrement-wrap, depth fail keep. Depth: less, written.
constexpr uint32_t kDepthLessWritten = 0x2 | 0x4 | (1u << 4);
// Each function and operation takes three bits: the front's compare, fail, pass and depth fail
// from bits 8, 11, 14 and 17, the back's from 20, 23, 26 and 29. So 3 at bit 8 is less-equal and 4
// at bit 20 is greater. All eight settings are chosen so that front and back differ in each.
constexpr uint32_t kStencilBothFaces = 0x1 | (1u << 7) | (3u << 8) | (1u << 11) | (2u << 14) | (5u << 17) |
                                       (4u << 20) | (3u << 23) | (7u << 26) | (0u << 29);

TEST_F(DepthStencilTest, TheDescriptorTakesTheDepthAndBothStencilFaces) {
  SetReferences(0x00FF3F03, 0x00F01F05);
  const Applied applied = Apply(true, kDepthLessWritten | kStencilBothFaces);
  ASSERT_EQ(applied.states.size(), 1u);
  // The state is opaque once made, so the checks read the descriptor it was made from.
  const MTL::DepthStencilDescriptor& made = orvix::metal::DescriptorOf(applied.states[0].state.get());
  EXPECT_EQ(made.depthCompareFunction(), MTL::CompareFunctionLess);
  EXPECT_TRUE(made.isDepthWriteEnabled());
  const MTL::StencilDescriptor* front = made.frontFaceStencil();
  EXPECT_EQ(front->stencilCompareFunction(), MTL::CompareFunctionLessEqual);
  EXPECT_EQ(front->stencilFailureOperation(), MTL::StencilOperationZero);
  EXPECT_EQ(front->depthStencilPassOperation(), MTL::StencilOperationReplace);
  EXPECT_EQ(front->depthFailureOperation(), MTL::StencilOperationInvert);
  EXPECT_EQ(front->readMask(), 0x3Fu);
  EXPECT_EQ(front->writeMask(), 0xFFu);
  const MTL::StencilDescriptor* back = made.backFaceStencil();
  EXPECT_EQ(back->stencilCompareFunction(), MTL::CompareFunctionGreater);
  EXPECT_EQ(back->stencilFailureOperation(), MTL::StencilOperationIncrementClamp);
  EXPECT_EQ(back->depthStencilPassOperation(), MTL::StencilOperationDecrementWrap);
  EXPECT_EQ(back->depthFailureOperation(), MTL::StencilOperationKeep);
  EXPECT_EQ(back->readMask(), 0x1Fu);
  EXPECT_EQ(back->writeMask(), 0xF0u);

  // Without back-face stencil, and for lines, the back face takes the front's test.
  for (const bool polygonal : {true, false}) {
    // The polygon loses bit 7, the back-face stencil; the line keeps it and must ignore it. Both
    // should end with the front's settings on the two faces.
    const uint32_t control = polygonal ? (kDepthLessWritten | kStencilBothFaces) & ~(1u << 7)
                                       : kDepthLessWritten | kStencilBothFaces;
    const Applied same = Apply(polygonal, control);
    ASSERT_EQ(same.states.size(), 1u);
    const MTL::DepthStencilDescriptor& one = orvix::metal::DescriptorOf(same.states[0].state.get());
    // Less-equal and 0x3F are the front's values; the back's own would be greater and 0x1F.
    EXPECT_EQ(one.backFaceStencil()->stencilCompareFunction(), MTL::CompareFunctionLessEqual);
    EXPECT_EQ(one.backFaceStencil()->readMask(), 0x3Fu);
  }

  // Depth test off: always passes, never written.
  const Applied no_depth = Apply(true, 0x4 | (1u << 4));
  ASSERT_EQ(no_depth.states.size(), 1u);
  const MTL::DepthStencilDescriptor& off = orvix::metal::DescriptorOf(no_depth.states[0].state.get());
  // The control has the write bit and the less function set but not the test bit 0x2, which
  // overrules both.
  EXPECT_EQ(off.depthCompareFunction(), MTL::CompareFunctionAlways);
  EXPECT_FALSE(off.isDepthWriteEnabled());
  // Stencil is off here, so no reference needs to be sent.
  EXPECT_TRUE(no_depth.references.empty());
}

TEST_F(DepthStencilTest, StatesAreCachedByTheirKey) {
  SetReferences(0x00FFFF01, 0x00FFFF01);
  const Applied first = Apply(true, kDepthLessWritten | kStencilBothFaces, 2);
  ASSERT_EQ(first.states.size(), 2u);
  // The state is set on the encoder each time, but both calls use the one object made by the
  // first.
  EXPECT_EQ(first.states[0].state.get(), first.states[1].state.get());
  EXPECT_EQ(processor_.depth_stencil_state_count(), 1u);

  // Another mask, another face count, another primitive: each its own state.
  SetReferences(0x00FF0F01, 0x00FFFF01);
  // The front's read mask went from 0xFF to 0x0F. Masks are part of the Metal state, so this
  // cannot share the first one.
  Apply(true, kDepthLessWritten | kStencilBothFaces);
  EXPECT_EQ(processor_.depth_stencil_state_count(), 2u);
  // For lines the back face takes the front's test and mask, which makes a third descriptor from
  // the same registers.
  Apply(false, kDepthLessWritten | kStencilBothFaces);
  EXPECT_EQ(processor_.depth_stencil_state_count(), 3u);
  // The same inputs as two calls before: the second state is found again and the count stays at 3.
  const Applied again = Apply(true, kDepthLessWritten | kStencilBothFaces);
  EXPECT_EQ(processor_.depth_stencil_state_count(), 3u);
  ASSERT_EQ(again.states.size(), 1u);
  EXPECT_NE(again.states[0].state.get(), first.states[0].state.get());
}

// The mode control supplies the cull bits, which together with the primitive and the back-face
// stencil bit decide whose reference is used.
struct ReferenceCase {
  const char* name;
  uint32_t mode_cntl;
  bool polygonal;
  uint32_t depth_control;
  uint32_t reference;
};

TEST_F(DepthStencilTest, TheReferenceIsTheFrontsUnlessOnlyBackFacesAreDrawn) {
  // The front's reference is 3 and the back's is 5, so the number received tells which register it
  // came from.
  SetReferences(0x00FFFF03, 0x00FFFF05);
  // Mode 1 culls the front and leaves the back faces, hence 5. Lines are not culled, so the same
  // mode gives 3 for them, and without bit 7 the back has no stencil of its own and the front's 3
  // holds again.
  const ReferenceCase cases[] = {
      {"front culled", 1, true, kStencilBothFaces, 5},
      {"back culled", 2, true, kStencilBothFaces, 3},
      {"lines", 1, false, kStencilBothFaces, 3},
      {"one stencil face", 1, true, kStencilBothFaces & ~(1u << 7), 3},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRegister(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, c.mode_cntl);
    const Applied applied = Apply(c.polygonal, c.depth_control);
    ASSERT_EQ(applied.references.size(), 1u);
    // The call has a value for each face, and the chosen reference is sent as both.
    EXPECT_EQ(applied.references[0].front, c.reference);
    EXPECT_EQ(applied.references[0].back, c.reference);
  }
}

TEST_F(DepthStencilTest, DifferingReferencesUseTheFrontAndWarnOnceAProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetReferences(0x00FFFF03, 0x00FFFF05);
        WriteRegister(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, 0);
        for (int i = 0; i < 2; ++i) {
          // Nothing is culled, so both faces are drawn with references 3 and 5. The second round
          // repeats the conflict: the front's 3 must be used again, while the exit code of 1
          // demands that the message was logged just once.
          const Applied applied = Apply(true, kStencilBothFaces);
          if (applied.references.size() != 1 || applied.references[0].front != 3) std::_Exit(10);
        }
        std::_Exit(int(Logged("Metal: front/back stencil ref differ (front=3, back=5); using front for both")));
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(DepthStencilTest, StencilWithoutAStencilAttachmentIsTurnedOffWithOneWarningAProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const Ref<MTL::Texture> depth_only = Texture(MTL::PixelFormatDepth32Float);
        processor_.SetDefaultPass(Pass({color_.get()}, depth_only.get()).get());
        SetReferences(0x00FFFF03, 0x00FFFF05);
        for (int i = 0; i < 2; ++i) {
          // The control still asks for stencil on both faces, though the pass has a depth texture
          // without any.
          const Applied applied = Apply(true, kDepthLessWritten | kStencilBothFaces);
          // A state is still set, for the sake of the depth test, but no reference goes with it.
          if (applied.states.size() != 1 || !applied.references.empty()) std::_Exit(10);
          const MTL::DepthStencilDescriptor& made = orvix::metal::DescriptorOf(applied.states[0].state.get());
          // The depth test stays; both stencil tests pass and keep.
          if (made.depthCompareFunction() != MTL::CompareFunctionLess || !made.isDepthWriteEnabled() ||
              made.frontFaceStencil()->stencilCompareFunction() != MTL::CompareFunctionAlways ||
              made.frontFaceStencil()->depthStencilPassOperation() != MTL::StencilOperationKeep ||
              made.backFaceStencil()->stencilCompareFunction() != MTL::CompareFunctionAlways) {
            // Reached when the depth test was lost along with the stencil, or when a stencil test
            // could still reject or change something.
            std::_Exit(11);
          }
        }
        if (processor_.depth_stencil_state_count() != 1) std::_Exit(12);
        std::_Exit(int(Logged("Metal: stencil enabled but no stencil attachment bound; disabling stencil for this "
                              "pass")));
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(DepthStencilTest, AStateThatCannotBeMadeSetsNothing) {
  // Only the depth/stencil state is refused; the command buffer and its encoder are made as usual,
  // so an empty list of calls is due to the missing state.
  orvix::metal::SetAllocationFilter(
      [](const AllocationRequest& request) { return request.kind == Allocation::kDepthStencilState; });
  SetReferences(0x00FFFF03, 0x00FFFF03);
  const Applied applied = Apply(true, kDepthLessWritten | kStencilBothFaces);
  EXPECT_TRUE(applied.states.empty());
  // Stencil is on, so a reference would normally follow; without a state it is left out too.
  EXPECT_TRUE(applied.references.empty());
  EXPECT_EQ(Logged("Failed to create Metal depth/stencil state"), 1u);
  // The failed state takes no place in the cache.
  EXPECT_EQ(processor_.depth_stencil_state_count(), 0u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
