// Submissions of the Metal command processor on the stand-in: command buffers opened on demand and
// committed, completion counted and handed to the texture cache, blocking waits, the render encoder
// and its pass, and the uniforms buffers and argument pages that completion handlers give back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::metal::CommandRecorder;
using orvix::metal::DeviceTraits;

// Size of one draw's slot; a uniforms buffer is this times the number of ring pages.
constexpr uint64_t kSlotBytes = MetalCommandProcessor::kUniformsSlotBytes;

// What the processor told the texture cache, in order.
class HookRecordingTextureCache : public MetalTextureCache {
 public:
  using MetalTextureCache::MetalTextureCache;
  // Entries such as "begin 1" and "completed 3", in the order of the calls. Both overrides note
  // the call and then forward it, so the cache still does its own work.
  std::vector<std::string> calls;

  void CompletedSubmissionUpdated(uint64_t completed) override {
    calls.push_back("completed " + std::to_string(completed));
    MetalTextureCache::CompletedSubmissionUpdated(completed);
  }
  void BeginSubmission(uint64_t submission) override {
    calls.push_back("begin " + std::to_string(submission));
    MetalTextureCache::BeginSubmission(submission);
  }
};

// The holder is the first base so that its graphics member exists before the processor's
// constructor takes its address, and is destroyed after the processor.
class SubmissionProcessor : private TestGraphicsSystemHolder, public MetalCommandProcessor {
 public:
  SubmissionProcessor(MTL::Device* device, MTL::CommandQueue* queue, bool with_event, uint64_t ring_pages)
      : MetalCommandProcessor(&graphics, nullptr) {
    device_ = device;
    command_queue_ = queue;
    if (with_event) wait_event_ = device->newSharedEvent();
    // The number of draws that fit one uniforms buffer before another is needed.
    uniforms_ring_pages_ = ring_pages;
  }
  ~SubmissionProcessor() override {
    // The destructor commits what is open; the cache and its shared memory go first.
    texture_cache_.reset();
  }

  using MetalCommandProcessor::OnPrimaryBufferEnd;
  using MetalCommandProcessor::PrepareForWait;

  void SetTextureCache(std::unique_ptr<MetalTextureCache> cache) { texture_cache_ = std::move(cache); }
  // Lent by the test, as the render-target cache's passes are.
  void SetDefaultPass(MTL::RenderPassDescriptor* pass) {
    // Retained before the old one is released, so that passing the current pass again cannot free
    // it. Null leaves the processor without a pass.
    if (pass) pass->retain();
    if (default_render_pass_) default_render_pass_->release();
    default_render_pass_ = pass;
  }
  // While an owner is set, opening a command buffer does not pass completions on to the texture
  // cache.
  void SetTextureRequestOpen(bool open) { texture_binding_owner_ = open ? this : nullptr; }
  void SetResolveDeferred(bool deferred) { resolve_submit_deferred_ = deferred; }
  // Plays the part of a draw: EnsureSpirvUniformBufferCapacity decides from this count when a
  // buffer is full.
  void CountDraw() { ++draws_in_submission_; }

  RegisterFile& registers() { return *register_file(); }
  MTL::CommandBuffer* command_buffer() const { return command_buffer_; }
  MTL::RenderCommandEncoder* render_encoder() const { return render_encoder_; }
  MTL::Buffer* uniforms_buffer() const { return uniforms_buffer_; }
  const std::vector<MTL::Buffer*>& uniforms_in_submission() const { return uniforms_buffers_in_submission_; }
  uint64_t ring_pages() const { return uniforms_ring_pages_; }
  uint64_t current_submission() const { return current_submission_; }
  uint32_t draws() const { return draws_in_submission_; }
  int32_t pending_handlers() const { return pending_completion_handlers_.load(); }
  uint64_t wait_event_value() const { return wait_event_value_; }
  MTL::SharedEvent* wait_event() const { return wait_event_; }
  bool has_pool() const { return command_buffer_pool_ != nullptr; }
  // Counts the buffers made, busy or not, while available() counts the free ones. Both take the
  // lock because completion handlers return buffers on threads of Metal's choosing.
  size_t pool_size() {
    std::lock_guard lock(uniforms_mutex_);
    return uniforms_pool_.size();
  }
  size_t available() {
    std::lock_guard lock(uniforms_mutex_);
    return uniforms_available_.size();
  }
  // Sizes come in list order, which the tests rely on, and a page on the free list must have been
  // rewound to zero bytes used.
  std::vector<uint64_t> free_page_sizes() {
    std::lock_guard lock(argument_mutex_);
    std::vector<uint64_t> sizes;
    for (const auto& page : argument_pages_free_) {
      EXPECT_EQ(page->used, 0u);
      sizes.push_back(page->size);
    }
    return sizes;
  }
  size_t pages_in_flight() {
    std::lock_guard lock(argument_mutex_);
    return argument_pages_in_flight_.size();
  }
  size_t pages_in_submission() const { return argument_pages_in_submission_.size(); }
};

class SubmissionTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The default traits are global, so they are reset before the device is created.
    orvix::metal::SetDefaultDeviceTraits(DeviceTraits{});
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    gate_ = Ref<MTL::SharedEvent>::Adopt(device_->newSharedEvent());
    shared_ = std::make_unique<NoUploadSharedMemory>(memory());
    // Holds the autoreleased objects that the tests create, such as command buffers and
    // descriptors, until TearDown.
    pool_ = NS::AutoreleasePool::alloc()->init();
  }
  void TearDown() override {
    orvix::metal::SetAllocationFilter(nullptr);
    // Opened before the processor goes, because its destructor waits for completion handlers and
    // would otherwise time out on submissions still held. The autorelease pool is released last.
    OpenGate();
    processor_.reset();
    pool_->release();
  }

  // Destroys the processor of an earlier call, so references to that one, or to its texture cache,
  // must not be used afterwards.
  SubmissionProcessor& Make(bool with_event = true, uint64_t ring_pages = 8) {
    processor_ = std::make_unique<SubmissionProcessor>(device_.get(), queue_.get(), with_event, ring_pages);
    return *processor_;
  }
  // Needs a processor from Make. The processor owns the cache, and the returned reference lasts as
  // long as it keeps it.
  HookRecordingTextureCache& AddTextureCache() {
    auto cache =
        std::make_unique<HookRecordingTextureCache>(processor_.get(), processor_->registers(), *shared_, 1, 1);
    HookRecordingTextureCache& result = *cache;
    processor_->SetTextureCache(std::move(cache));
    return result;
  }
  // One submission that stays on the GPU until the gate opens.
  void CommitHeldSubmission() {
    MTL::CommandBuffer* command_buffer = processor_->EnsureCommandBuffer();
    // A fatal check ends just this helper; the calling test goes on.
    ASSERT_NE(command_buffer, nullptr);
    // The gate keeps its value once signalled, so submissions committed after OpenGate run
    // straight through.
    command_buffer->encodeWait(gate_.get(), 1);
    processor_->EndCommandBuffer();
  }
  // Every command buffer committed so far has completed and been recorded.
  void Settle() {
    // Buffers of one queue run in commit order, so an empty one completes after those before it.
    // With the gate closed and a submission held, this would block.
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }
  void OpenGate() {
    // The gate is null if SetUp stopped before creating it.
    if (gate_) gate_->setSignaledValue(1);
  }
  // Opens the gate from another thread once a line containing `text` is logged.
  std::thread OpenGateOnLine(const orvix::test::LogCapture& log, std::string text) {
    // The log is captured by reference, so the caller has to join the thread before the log goes
    // out of scope.
    return std::thread([this, &log, text] {
      // Bounded at 20000 polls of a millisecond or more. If the line never comes the gate opens
      // anyway, and the test fails on its counts instead of hanging.
      for (int i = 0; i < 20000 && CountLines(log, text) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      OpenGate();
    });
  }
  // Matches substrings, so a short text such as "under load" counts a whole family of messages.
  static size_t CountLines(const orvix::test::LogCapture& log, const std::string& text) {
    const std::vector<std::string> lines = log.lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  Ref<MTL::Texture> MakeTarget(MTL::PixelFormat format, uint32_t width, uint32_t height) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    descriptor->setUsage(MTL::TextureUsageRenderTarget);
    auto texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    return texture;
  }

  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  Ref<MTL::SharedEvent> gate_;
  std::unique_ptr<NoUploadSharedMemory> shared_;
  std::unique_ptr<SubmissionProcessor> processor_;
  NS::AutoreleasePool* pool_ = nullptr;
};

TEST_F(SubmissionTest, SubmissionsCompleteInOrderAndReachTheTextureCacheAtTheNextOpen) {
  SubmissionProcessor& processor = Make();
  HookRecordingTextureCache& cache = AddTextureCache();
  // Already 1 with nothing open: the number belongs to the submission that the next command buffer
  // will start.
  EXPECT_EQ(processor.GetCurrentSubmission(), 1u);
  // Opens submission 1. The first held commit below reuses this buffer, so three submissions are
  // held, not four.
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  EXPECT_EQ(processor.EnsureCommandBuffer(), processor.command_buffer()) << "one buffer until the commit";
  // None completes before the last one began.
  for (int i = 0; i < 3; ++i) CommitHeldSubmission();
  EXPECT_EQ(processor.GetCompletedSubmission(), 0u);
  OpenGate();
  // Raises the completed count but does not tell the cache. The empty buffer used for draining is
  // no submission, so the count stops at 3.
  processor.PrepareForWait();
  EXPECT_EQ(processor.GetCompletedSubmission(), 3u);
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  // The cache hears of the three completions once, as the highest number, and before the new
  // submission begins.
  EXPECT_EQ(cache.calls, (std::vector<std::string>{"begin 1", "begin 2", "begin 3", "completed 3", "begin 4"}));
}

TEST_F(SubmissionTest, TheDrawPathsTextureRequestIsNotReentered) {
  SubmissionProcessor& processor = Make();
  HookRecordingTextureCache& cache = AddTextureCache();
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  processor.PrepareForWait();
  ASSERT_EQ(processor.GetCompletedSubmission(), 1u);

  // Submission 1 is complete but not yet reported. Opening the next buffer during a request must
  // still begin submission 2 while keeping back "completed 1", which the explicit call further
  // down delivers.
  processor.SetTextureRequestOpen(true);
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  processor.SetTextureRequestOpen(false);
  EXPECT_EQ(cache.calls, (std::vector<std::string>{"begin 1", "begin 2"}));

  processor.ProcessCompletedSubmissions();
  EXPECT_EQ(cache.calls.back(), "completed 1");
}

// The parameter says whether the processor has a shared event to wait on.
class PrepareForWaitTest : public SubmissionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PrepareForWaitTest, SignalsForBothBuffersAndReturnsWithTheGpuIdle) {
  const bool with_event = GetParam();
  SubmissionProcessor& processor = Make(with_event);
  ASSERT_EQ(processor.wait_event() != nullptr, with_event);
  // Shared storage lets the CPU read the fill directly, with no further GPU work that would hide a
  // wait that returned too early.
  auto target = Ref<MTL::Buffer>::Adopt(device_->newBuffer(4096, MTL::ResourceStorageModeShared));
  CommandRecorder recorder;

  MTL::CommandBuffer* command_buffer = processor.EnsureCommandBuffer();
  ASSERT_NE(command_buffer, nullptr);
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  blit->fillBuffer(target.get(), NS::Range::Make(0, 4096), 0xAB);
  blit->endEncoding();
  processor.PrepareForWait();
  // Before anything else waits: the fill and both signals are done by the time it returns.
  EXPECT_EQ(static_cast<const uint8_t*>(target->contents())[4095], 0xAB);
  if (with_event) {
    // The submission signals 1 and the empty buffer behind it signals 2.
    EXPECT_EQ(processor.wait_event()->signaledValue(), 2u);
  }
  Settle();

  EXPECT_EQ(processor.command_buffer(), nullptr);
  EXPECT_FALSE(processor.has_pool());
  EXPECT_EQ(processor.GetCompletedSubmission(), 1u);
  EXPECT_EQ(processor.pending_handlers(), 0);
  // The pool starts with four buffers, so four available means that none is still in use.
  EXPECT_EQ(processor.available(), 4u) << "the uniforms buffer came back";

  std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
  ASSERT_EQ(records.size(), 3u) << "the submission, the empty one that drains the queue, the test's";
  // The last record is the test's own buffer from Settle, which is no concern of the checks below.
  records.pop_back();
  std::vector<uint64_t> signalled;
  for (const auto& record : records) {
    EXPECT_EQ(record.status, MTL::CommandBufferStatusCompleted);
    for (const auto& step : record.steps) {
      // Other kinds of step are skipped, so the list holds just the signalled values in queue
      // order.
      if (const auto* signal = std::get_if<orvix::metal::step::SignalEvent>(&step)) signalled.push_back(signal->value);
    }
  }
  if (with_event) {
    EXPECT_EQ(signalled, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(processor.wait_event_value(), 2u);
  } else {
    EXPECT_TRUE(signalled.empty());
  }

  // With nothing open, one empty buffer still drains the queue.
  processor.PrepareForWait();
  if (with_event) {
    EXPECT_EQ(processor.wait_event()->signaledValue(), 3u);
  }
  Settle();
  // The processor's empty buffer and the one from Settle; the first Take had emptied the recorder.
  EXPECT_EQ(recorder.Take().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSharedEvent, PrepareForWaitTest, ::testing::Bool());

TEST_F(SubmissionTest, PrimaryBufferEndCommitsOnlyAPendingResolveWhenTheSettingAllows) {
  struct Case {
    bool resolve_deferred;
    bool setting;
    bool committed;
  };
  // Both conditions are needed: without a deferred resolve, or with the setting off, the buffer
  // stays open.
  const Case cases[] = {{false, true, false}, {true, true, true}, {true, false, false}};
  // The setting outlives the processor, so the old value is put back at the end.
  const bool saved = graphics::cvars::submit_on_primary_buffer_end.get();
  for (const Case& c : cases) {
    SubmissionProcessor& processor = Make();
    graphics::cvars::submit_on_primary_buffer_end.set(c.setting);
    ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
    processor.SetResolveDeferred(c.resolve_deferred);
    processor.OnPrimaryBufferEnd();
    EXPECT_EQ(processor.command_buffer() == nullptr, c.committed)
        << "deferred " << c.resolve_deferred << ", setting " << c.setting;
  }
  graphics::cvars::submit_on_primary_buffer_end.set(saved);
}

TEST_F(SubmissionTest, TheEncoderIsRecreatedWhenAnAttachmentTextureOrThePassChanges) {
  SubmissionProcessor& processor = Make();
  // Without a render-target cache the viewport covers the default size.
  Ref<MTL::Texture> first = MakeTarget(MTL::PixelFormatRGBA8Unorm, 1280, 720);
  // Same format and size as the first, so that texture identity is the one thing that differs.
  Ref<MTL::Texture> second = MakeTarget(MTL::PixelFormatRGBA8Unorm, 1280, 720);
  auto pass = Ref<MTL::RenderPassDescriptor>::Adopt(MTL::RenderPassDescriptor::alloc()->init());
  pass->colorAttachments()->object(0)->setTexture(first.get());
  // A second attachment far from slot 0 shows that a change outside the first slot is noticed too.
  pass->colorAttachments()->object(5)->setTexture(first.get());
  processor.SetDefaultPass(pass.get());

  processor.BeginCommandBuffer();
  MTL::RenderCommandEncoder* encoder = processor.render_encoder();
  ASSERT_NE(encoder, nullptr);
  processor.BeginCommandBuffer();
  EXPECT_EQ(processor.render_encoder(), encoder) << "same pass, same attachments";

  // The pass object stays the same, so comparing pass pointers alone would miss this change.
  pass->colorAttachments()->object(5)->setTexture(second.get());
  processor.BeginCommandBuffer();
  // Not compared with the old pointer, since a new encoder may reuse its address. The records
  // below count the encoders instead.
  ASSERT_NE(processor.render_encoder(), nullptr);

  // A copy has equal attachments but is another object, and that alone must bring a new encoder.
  auto other = Ref<MTL::RenderPassDescriptor>::Adopt(pass->copy());
  processor.SetDefaultPass(other.get());
  processor.BeginCommandBuffer();

  CommandRecorder recorder;
  processor.PrepareForWait();
  std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
  ASSERT_FALSE(records.empty());
  std::vector<const orvix::metal::EncoderRecord*> encoders = records.front().Encoders();
  ASSERT_EQ(encoders.size(), 3u) << "kept once, recreated for attachment 5, recreated for the new pass";
  // The recorded pass keeps the attachments the encoder was made with, so the later change to slot
  // 5 does not show in it.
  EXPECT_EQ(encoders[0]->render_pass->colorAttachments()->object(5)->texture(), first.get());
  EXPECT_EQ(encoders[1]->render_pass->colorAttachments()->object(5)->texture(), second.get());
  // A new encoder starts with the whole target; a kept one keeps what the draws set on it.
  const auto viewports = encoders[0]->CallsOf<orvix::metal::call::SetViewport>();
  // One viewport although BeginCommandBuffer ran twice on this encoder: the second call left its
  // state alone.
  ASSERT_EQ(viewports.size(), 1u);
  EXPECT_EQ(viewports[0]->viewport.width, 1280.0);
  EXPECT_EQ(viewports[0]->viewport.height, 720.0);
  EXPECT_EQ(viewports[0]->viewport.zfar, 1.0);
  const auto scissors = encoders[0]->CallsOf<orvix::metal::call::SetScissorRect>();
  ASSERT_EQ(scissors.size(), 1u);
  EXPECT_EQ(scissors[0]->rect.width, 1280u);
  EXPECT_EQ(scissors[0]->rect.height, 720u);
}

TEST_F(SubmissionTest, ReversedDepthClearsToZero) {
  // RB_DEPTHCONTROL words: bit 1 enables the test, bits 4 to 6 hold the function (4 greater,
  // 5 not-equal, 6 greater-equal).
  struct Case {
    const char* name;
    // For example 0x62 has bit 1 set and function 6, so depth is reversed and clears to 0. 0x60
    // holds the same function with the test off and clears to 1.
    uint32_t depth_control;
    double clear;
  };
  const Case cases[] = {
      {"greater-equal", 0x62, 0.0}, {"greater", 0x42, 0.0}, {"less-equal", 0x32, 1.0},
      {"not-equal", 0x52, 1.0},     {"equal", 0x22, 1.0},   {"test off", 0x60, 1.0},
  };
  SubmissionProcessor& processor = Make();
  auto pass = Ref<MTL::RenderPassDescriptor>::Adopt(MTL::RenderPassDescriptor::alloc()->init());
  Ref<MTL::Texture> colour = MakeTarget(MTL::PixelFormatRGBA8Unorm, 16, 16);
  pass->colorAttachments()->object(0)->setTexture(colour.get());
  processor.SetDefaultPass(pass.get());
  for (const Case& c : cases) {
    // Written first, because BeginCommandBuffer derives the clear depth from the register. One
    // processor serves all rows, so the value must also return to 1.0 after the rows that set 0.0.
    processor.registers().Write(reg::RB_DEPTHCONTROL::kRegisterIndex, c.depth_control);
    processor.BeginCommandBuffer();
    // Read from the test's own descriptor, because the processor stores the clear value in the
    // pass it was lent.
    EXPECT_EQ(pass->depthAttachment()->clearDepth(), c.clear) << c.name;
  }
}

TEST_F(SubmissionTest, AFailingUniformsPoolIsLoggedAtMostOncePerSecond) {
  // Refuses buffers of a slot or more, which covers a uniforms buffer of even one ring page, and
  // lets smaller ones through.
  orvix::metal::SetAllocationFilter([](const orvix::metal::AllocationRequest& request) {
    return request.kind == orvix::metal::Allocation::kBuffer && request.bytes >= kSlotBytes;
  });
  SubmissionProcessor& processor = Make();
  orvix::test::LogCapture log;
  // The attempts follow each other closely enough to fall within one second, so one line is
  // expected for all twenty.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(processor.EnsureCommandBuffer(), nullptr);
    EXPECT_FALSE(processor.has_pool());
  }
  // A failed open uses up no submission number and leaves no handler counted, which shutdown would
  // otherwise wait for in vain.
  EXPECT_EQ(processor.current_submission(), 0u);
  EXPECT_EQ(processor.pending_handlers(), 0);
  EXPECT_EQ(CountLines(log, "EnsureCommandBuffer: failed to prepare SPIRV-Cross uniforms buffer"), 1u);
}

TEST_F(SubmissionTest, EachMultipleOfTheRingPagesStartsAnotherUniformsBufferAtSlotZero) {
  SubmissionProcessor& processor = Make(true, 8);
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  std::vector<MTL::Buffer*> buffer_of_draw;
  // Two full buffers of eight draws and one draw more.
  for (int draw = 0; draw < 17; ++draw) {
    // Asked before the draw is counted, so the switch happens at counts 8 and 16. At count 0 the
    // buffer from EnsureCommandBuffer is kept.
    ASSERT_TRUE(processor.EnsureSpirvUniformBufferCapacity());
    buffer_of_draw.push_back(processor.uniforms_buffer());
    processor.CountDraw();
  }
  EXPECT_EQ(buffer_of_draw[0], buffer_of_draw[7]);
  EXPECT_NE(buffer_of_draw[8], buffer_of_draw[7]) << "the 9th draw";
  EXPECT_EQ(buffer_of_draw[8], buffer_of_draw[15]);
  EXPECT_NE(buffer_of_draw[16], buffer_of_draw[15]) << "the 17th draw";
  // The first buffer cannot be reused yet, because its draws belong to a command buffer that has
  // not been committed.
  EXPECT_NE(buffer_of_draw[16], buffer_of_draw[0]);
  // Buffers filled earlier stay listed, since they must be given back together when the command
  // buffer completes.
  EXPECT_EQ(processor.uniforms_in_submission(),
            (std::vector<MTL::Buffer*>{buffer_of_draw[0], buffer_of_draw[8], buffer_of_draw[16]}));
  EXPECT_EQ(buffer_of_draw[0]->length(), 8 * kSlotBytes);

  processor.PrepareForWait();
  EXPECT_EQ(processor.available(), 4u) << "all three came back with the one submission";
}

TEST_F(SubmissionTest, BusyPoolGrowsToSixteenThenWaitsForACompletion) {
  SubmissionProcessor& processor = Make();
  orvix::test::LogCapture log;
  // A held submission keeps one uniforms buffer busy, so sixteen of them use up the largest pool.
  for (int i = 0; i < 16; ++i) CommitHeldSubmission();
  EXPECT_EQ(processor.pool_size(), 16u);
  EXPECT_EQ(processor.available(), 0u);
  EXPECT_EQ(CountLines(log, "grew uniforms pool to 5 buffers under load"), 1u);
  EXPECT_EQ(CountLines(log, "grew uniforms pool to 16 buffers under load"), 1u);
  // The pool grows one buffer at a time from 4 to 16, which makes 12 lines.
  EXPECT_EQ(CountLines(log, "under load"), 12u);

  // The next call blocks this thread, so another one has to open the gate, and it does so once the
  // wait has been logged.
  std::thread opener = OpenGateOnLine(log, "uniforms pool busy");
  EXPECT_NE(processor.EnsureCommandBuffer(), nullptr);
  opener.join();
  EXPECT_EQ(processor.pool_size(), 16u);
  EXPECT_EQ(CountLines(log, "in-use=16, total=16, available=0, ring pages=8, suppressed_wait_logs=0"), 1u);
}

TEST_F(SubmissionTest, AFullBufferWithTheFullPoolBusyRotatesTheCommandBuffer) {
  // With one slot per buffer, the second draw of a submission already needs another buffer.
  SubmissionProcessor& processor = Make(true, 1);
  auto pass = Ref<MTL::RenderPassDescriptor>::Adopt(MTL::RenderPassDescriptor::alloc()->init());
  Ref<MTL::Texture> colour = MakeTarget(MTL::PixelFormatRGBA8Unorm, 16, 16);
  pass->colorAttachments()->object(0)->setTexture(colour.get());
  processor.SetDefaultPass(pass.get());
  orvix::test::LogCapture log;
  // Fifteen held submissions and the one opened next occupy all sixteen buffers.
  for (int i = 0; i < 15; ++i) CommitHeldSubmission();
  processor.BeginCommandBuffer();
  ASSERT_NE(processor.render_encoder(), nullptr);
  ASSERT_TRUE(processor.EnsureSpirvUniformBufferCapacity());
  processor.CountDraw();
  ASSERT_EQ(processor.pool_size(), 16u);
  const uint64_t submission = processor.current_submission();

  std::thread opener = OpenGateOnLine(log, "uniforms pool busy");
  // No buffer is free and the pool may not grow, so the processor commits what it has and
  // continues in a new command buffer once a buffer comes back.
  EXPECT_TRUE(processor.EnsureSpirvUniformBufferCapacity()) << "the second draw of a 1-slot ring";
  opener.join();
  EXPECT_EQ(processor.current_submission(), submission + 1);
  // The count restarts with the new submission, so the pending draw takes slot zero. The encoder
  // is open again as well, but a caller must fetch it anew.
  EXPECT_EQ(processor.draws(), 0u);
  EXPECT_NE(processor.render_encoder(), nullptr);
  EXPECT_NE(processor.uniforms_buffer(), nullptr);
  EXPECT_EQ(CountLines(log, "uniforms ring exhausted; rotating Metal command buffer"), 1u);
}

TEST_F(SubmissionTest, AFailedPoolAllocationHalvesTheRingPagesDownToOne) {
  struct Case {
    uint64_t largest_buffer_pages;  // 0: none can be made
    // When even one page fails, the configured 64 is expected back, not the last size tried.
    uint64_t ring_pages_after;
    std::vector<std::string> retries;
  };
  const Case cases[] = {
      {64, 64, {}},
      {2, 2, {"pool with 64 ring pages, retrying with 32", "pool with 32 ring pages, retrying with 16", "pool with 16 ring pages, retrying with 8",
              "pool with 8 ring pages, retrying with 4", "pool with 4 ring pages, retrying with 2"}},
      {0, 64, {"pool with 4 ring pages, retrying with 2", "pool with 2 ring pages, retrying with 1"}},
  };
  for (const Case& c : cases) {
    const uint64_t limit = c.largest_buffer_pages * kSlotBytes;
    orvix::metal::SetAllocationFilter([limit](const orvix::metal::AllocationRequest& request) {
      // The test against kSlotBytes matters for a limit of 0, which would otherwise refuse small
      // buffers of other kinds as well.
      return request.kind == orvix::metal::Allocation::kBuffer && request.bytes >= kSlotBytes && request.bytes > limit;
    });
    SubmissionProcessor& processor = Make(true, 64);
    orvix::test::LogCapture log;
    // Called directly, as the pool can be made without an open command buffer.
    const bool made = processor.EnsureSpirvUniformBuffer();
    EXPECT_EQ(made, c.largest_buffer_pages != 0) << c.largest_buffer_pages;
    EXPECT_EQ(processor.ring_pages(), c.ring_pages_after);
    for (const std::string& retry : c.retries) EXPECT_EQ(CountLines(log, retry), 1u) << retry;
    if (c.largest_buffer_pages == 0) {
      EXPECT_EQ(CountLines(log, "Failed to create uniforms buffer pool for SPIRV-Cross path (ring pages=64, bytes "
                                "per table=24576)"),
                1u);
    } else {
      EXPECT_EQ(processor.pool_size(), 4u);
      EXPECT_EQ(processor.uniforms_buffer()->length(), c.ring_pages_after * kSlotBytes);
      // Logged once for the final size, however many halvings led there; going from 64 to 2 takes
      // five.
      EXPECT_EQ(CountLines(log, "reduced uniforms ring"), c.ring_pages_after == 64 ? 0u : 1u);
    }
  }
}

TEST_F(SubmissionTest, ArgumentSlicesAreAlignedAndBumpAllocated) {
  struct Request {
    uint32_t size;
    uint32_t alignment;
    uint64_t offset;
  };
  // Rows build on each other. After 4 and 3 bytes the page is used up to 7, so alignment 16 moves
  // to 16; that slice ends at 20, so alignment 256 moves to 256. The last one starts at 264,
  // already a multiple of 3, and alignment 0 is accepted.
  const Request requests[] = {{4, 0, 0}, {3, 1, 4}, {4, 16, 16}, {8, 256, 256}, {1, 3, 264}};
  SubmissionProcessor& processor = Make();
  MTL::Buffer* buffer = nullptr;
  // Starts at 1, so that the zero written by the failing call can be told from an untouched value.
  uint64_t offset = 1;
  EXPECT_FALSE(processor.AcquireSpirvArgumentBufferSlice(4, 4, &buffer, &offset)) << "no command buffer";
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(offset, 0u);
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  // With a command buffer open, a null output pointer and a size of zero are still refused.
  EXPECT_FALSE(processor.AcquireSpirvArgumentBufferSlice(4, 4, nullptr, &offset));
  EXPECT_FALSE(processor.AcquireSpirvArgumentBufferSlice(0, 4, &buffer, &offset));
  MTL::Buffer* page = nullptr;
  for (const Request& r : requests) {
    ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(r.size, r.alignment, &buffer, &offset));
    if (!page) page = buffer;
    EXPECT_EQ(buffer, page);
    EXPECT_EQ(offset, r.offset) << r.size << " aligned to " << r.alignment;
  }
  EXPECT_EQ(page->length(), MetalCommandProcessor::kArgumentPageBytes);
}

TEST_F(SubmissionTest, ArgumentPagesFillInTurnAndComeBackFreeInOrder) {
  SubmissionProcessor& processor = Make();
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  std::vector<MTL::Buffer*> pages;
  MTL::Buffer* buffer = nullptr;
  uint64_t offset = 0;
  for (int i = 0; i < 300000; ++i) {
    ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(4, 4, &buffer, &offset));
    // A new page is recognised by the buffer changing, and its first slice must start at zero.
    if (pages.empty() || pages.back() != buffer) {
      EXPECT_EQ(offset, 0u);
      pages.push_back(buffer);
    }
  }
  EXPECT_EQ(pages.size(), 2u) << "262,144 slices fit one page";
  // A page holds 1048576 / 4 = 262144 slices. The second one takes the remaining 37856, the last
  // of them at 37855 * 4 = 151420.
  EXPECT_EQ(offset, (300000 - 262144 - 1) * 4u);
  // Larger than a standard page, so it gets a page of its own size.
  ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(3 << 20, 16, &buffer, &offset));
  EXPECT_EQ(buffer->length(), 3u << 20) << "a page of exactly the request";
  processor.PrepareForWait();
  EXPECT_EQ(processor.pages_in_flight(), 0u);
  EXPECT_EQ(processor.free_page_sizes(), (std::vector<uint64_t>{1 << 20, 1 << 20, 3 << 20}));

  // The first free page that is large enough, in list order.
  ASSERT_NE(processor.EnsureCommandBuffer(), nullptr);
  // Passes over the two 1 MiB pages at the head of the list and takes the 3 MiB one.
  ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(2 << 20, 1, &buffer, &offset));
  EXPECT_EQ(buffer->length(), 3u << 20);
  // The 3 MiB page has just 1 MiB left and the free pages are too small, so a page of 2 MiB is
  // made.
  ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(2 << 20, 1, &buffer, &offset));
  EXPECT_EQ(buffer->length(), 2u << 20) << "none left: a new page";
  // The current 2 MiB page is full. The space left in the 3 MiB page is not revisited; the first
  // free page is taken instead.
  ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(16, 1, &buffer, &offset));
  EXPECT_EQ(buffer, pages[0]);
  EXPECT_EQ(processor.free_page_sizes(), (std::vector<uint64_t>{1 << 20}));
}

TEST_F(SubmissionTest, OnlyBuffersWithArgumentPagesGetAnArgumentHandler) {
  SubmissionProcessor& processor = Make();
  MTL::CommandBuffer* command_buffer = processor.EnsureCommandBuffer();
  ASSERT_NE(command_buffer, nullptr);
  EXPECT_EQ(processor.pending_handlers(), 1) << "the completion count";
  // No page has been used in this submission, so no handler is added and the count stays at 1.
  processor.ScheduleSpirvArgumentBufferRelease(command_buffer);
  EXPECT_EQ(processor.pending_handlers(), 1);
  // Null is ignored by both calls, and the uniforms buffer stays with the submission.
  processor.ScheduleSpirvArgumentBufferRelease(nullptr);
  processor.ScheduleSpirvUniformBufferRelease(nullptr);
  EXPECT_EQ(processor.uniforms_in_submission().size(), 1u);

  MTL::Buffer* buffer = nullptr;
  uint64_t offset = 0;
  ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(64, 16, &buffer, &offset));
  // Moves the page from the submission to the in-flight pages and counts a handler, which puts it
  // on the free list on completion.
  processor.ScheduleSpirvArgumentBufferRelease(command_buffer);
  EXPECT_EQ(processor.pending_handlers(), 2);
  EXPECT_EQ(processor.pages_in_submission(), 0u);
  EXPECT_EQ(processor.pages_in_flight(), 1u);
  processor.EndCommandBuffer();
  // Waits for the handlers themselves, as the lists checked below are changed by them.
  processor.WaitForPendingCompletionHandlers();
  EXPECT_EQ(processor.pending_handlers(), 0);
  EXPECT_EQ(processor.pages_in_flight(), 0u);
  EXPECT_EQ(processor.free_page_sizes(), (std::vector<uint64_t>{1 << 20}));
  EXPECT_EQ(processor.available(), 4u);
}

// The GPU finishes only after the processor gave up waiting for it and was freed: the handlers
// that then run must not touch the freed processor (the uniforms list and semaphore, the argument
// map, the counters).
TEST_F(SubmissionTest, HandlersThatRunAfterTheShutdownWaitGaveUpTouchNothingFreed) {
  SubmissionProcessor& processor = Make();
  MTL::CommandBuffer* command_buffer = processor.EnsureCommandBuffer();
  ASSERT_NE(command_buffer, nullptr);
  MTL::Buffer* buffer = nullptr;
  uint64_t offset = 0;
  ASSERT_TRUE(processor.AcquireSpirvArgumentBufferSlice(64, 16, &buffer, &offset));
  command_buffer->encodeWait(gate_.get(), 1);
  processor.EndCommandBuffer();
  // One handler each for the completion count, the uniforms buffers and the argument page.
  ASSERT_EQ(processor.pending_handlers(), 3);

  // In place before the reset, because the timeout is logged from within the destructor.
  orvix::test::LogCapture log;
  // The gate is still closed, so none of the three handlers can run and the destructor gives up
  // waiting.
  processor_.reset();
  EXPECT_EQ(CountLines(log, "timed out waiting for 3 completion handler(s) during shutdown"), 1u);
  // Device, queue and gate belong to the fixture and outlive the processor, so the held buffer can
  // still finish and run its handlers. No expectation follows: the test passes if they do no harm.
  OpenGate();
  Settle();
}

}  // namespace
}  // namespace orvix::graphics::metal::test
