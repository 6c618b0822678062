// Shader objects and asynchronous compilation of the Metal command processor: one shader object per
// microcode, worker counts from the setting, deduplicated enqueues, failures remembered and not
// retried, pipelines before shaders and higher priorities first, a pipeline made meanwhile on the
// command thread kept, shutdown releasing what was queued, and the pipeline built from a request.
// A gate on the stand-in's pipeline creation holds a worker inside a job, so that what is queued
// meanwhile can be looked at.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/msl_source_cache.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/pipeline/shader/string_buffer.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/orvix/graphics/metal/msl_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/spirv_validation.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::metal::test {
namespace {

using namespace graphics::test;  // NOLINT: the assembler's vocabulary
using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using xenos::ShaderType;
using Status = MetalCommandProcessor::MslPipelineCompileStatus;
using Request = MetalCommandProcessor::MslPipelineCompileRequest;

// The limit on each wait for a worker in these tests. Running into it makes a check fail instead
// of hanging the run.
constexpr auto kPatience = std::chrono::seconds(10);

// Holds every pipeline creation off the test's own thread until it is let through, counting the
// creations that arrived.
class PipelineGate {
 public:
  // The filter gives the same answer for every request, so the gate only delays creations and
  // never changes their outcome. Make the gate on the thread that runs the test, and before the
  // workers start, or a first job could slip past it.
  PipelineGate() {
    orvix::metal::SetAllocationFilter([this](const AllocationRequest& request) {
      // Creations on the test's own thread pass straight through. Without this exception a test
      // calling CreateMslPipelineState itself would wait on a gate that only it can open.
      if (request.kind == Allocation::kRenderPipelineState && std::this_thread::get_id() != test_thread_) Enter();
      return false;
    });
  }
  ~PipelineGate() {
    // Opening comes first, so that a worker held in Enter goes on at once and does not sit out its
    // full wait. The filter refers to this object and so has to be taken down with it.
    Open();
    orvix::metal::SetAllocationFilter(nullptr);
  }

  // True once `count` creations have arrived at the gate.
  bool WaitForArrivals(uint32_t count) {
    std::unique_lock lock(mutex_);
    // The count runs from the gate's construction, not from the last call, so a test asks for 1,
    // then 2, then 3. When time runs out, wait_for returns the predicate's value, which is then
    // false.
    return changed_.wait_for(lock, kPatience, [&] { return arrived_ >= count; });
  }
  void LetThrough(uint32_t count) {
    {
      std::lock_guard lock(mutex_);
      // Permits add up and are matched to tickets in order of arrival. After one LetThrough(1),
      // ticket 0 passes and ticket 1 waits until allowed_ reaches 2. A permit given before its
      // creation arrives is not lost.
      allowed_ += count;
    }
    changed_.notify_all();
  }
  // Adding a large number keeps the ticket rule unchanged. A test usually opens the gate and the
  // destructor opens it again, which makes about 2^31 and still fits in 32 bits; a fourth call
  // would wrap the sum.
  void Open() { LetThrough(1u << 30); }

 private:
  void Enter() {
    std::unique_lock lock(mutex_);
    // Tickets start at 0, so the first creation passes once allowed_ is 1.
    const uint32_t ticket = arrived_++;
    // The test waiting for arrivals and the workers waiting for permits share one condition
    // variable with different predicates, so everyone must be woken; notify_one could pick the
    // wrong waiter.
    changed_.notify_all();
    // Bounded, so that a failing test cannot hang its worker for ever.
    changed_.wait_for(lock, kPatience, [&] { return allowed_ > ticket; });
  }

  // Set by its initialiser, before the constructor body installs the filter that reads it.
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  // This counter and allowed_ are read and written under mutex_ and only ever grow, which is what
  // keeps tickets and permits comparable.
  uint32_t arrived_ = 0;
  uint32_t allowed_ = 0;
};

// The processor with its compile state readable; its own destructor stops the workers and
// releases the pipelines.
class CompileProcessor : public TestCommandProcessor {
 public:
  using MetalCommandProcessor::LoadShader;

  struct Snapshot {
    size_t workers, shader_queue, pipeline_queue, pending_shaders, failed_shaders, pending_pipelines, failed_pipelines,
        pipelines;
    // Jobs that a worker has taken off a queue and not finished. A job held at the gate counts
    // here and no longer in its queue, so empty queues alone do not mean idle.
    uint32_t active_jobs;
    uint64_t next_pipeline_key;  // of the top of the pipeline queue; 0 when empty
  };
  Snapshot Look() {
    std::lock_guard lock(compile_mutex_);
    // The values fill Snapshot by position, so the order here must follow the order of its fields;
    // most are size_t, and the compiler would not notice two of them swapped. One lock covers them
    // all, so the counts belong to the same moment.
    return {compile_workers_.size(),
            shader_compile_queue_.size(),
            pipeline_compile_queue_.size(),
            pending_shader_compiles_.size(),
            failed_shader_compiles_.size(),
            pending_pipeline_compiles_.size(),
            failed_pipeline_compiles_.size(),
            msl_pipelines_.size(),
            active_compile_jobs_,
            pipeline_compile_queue_.empty() ? 0 : pipeline_compile_queue_.top().pipeline_key};
  }
  bool IsPipelinePending(uint64_t key) {
    std::lock_guard lock(compile_mutex_);
    // A key stays pending while its job is being built, not only while it is queued.
    return pending_pipeline_compiles_.contains(key);
  }
  bool IsPipelineFailed(uint64_t key) {
    std::lock_guard lock(compile_mutex_);
    return failed_pipeline_compiles_.contains(key);
  }
  MTL::RenderPipelineState* Pipeline(uint64_t key) {
    std::lock_guard lock(compile_mutex_);
    auto found = msl_pipelines_.find(key);
    // The pointer is borrowed: the map keeps its reference, and callers must not release it.
    return found == msl_pipelines_.end() ? nullptr : found->second;
  }
  // As the draw path stores a pipeline it created on the command thread.
  bool StoreSynchronousPipeline(uint64_t key, MTL::RenderPipelineState* pipeline) {
    std::lock_guard lock(compile_mutex_);
    // try_emplace leaves an existing pipeline alone and gives false. On true the map takes over
    // the caller's reference.
    return msl_pipelines_.try_emplace(key, pipeline).second;
  }
  // True once no job is queued or running; false after the test's patience.
  bool WaitUntilIdle() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      // All three values come from one snapshot. Read separately, a job could move from a queue to
      // a worker between the reads and be missed, and the processor would look idle too early.
      const Snapshot s = Look();
      if (!s.shader_queue && !s.pipeline_queue && !s.active_jobs) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

std::vector<uint32_t> BigEndian(std::vector<uint32_t> words) {
  // Guest memory is big-endian and the builder's words are in host order, so each word's bytes are
  // reversed: 0x00010203 becomes 0x03020100.
  for (uint32_t& word : words) word = __builtin_bswap32(word);
  return words;
}

// A pixel shader that exports constant `c` to colour 0, as big-endian words.
std::vector<uint32_t> PixelProgram(uint32_t c) {
  MicrocodeBuilder program;
  // The maximum of a constant with itself is that constant, so this one instruction is a plain
  // copy. Each different `c` changes the microcode and with it the hash, which is how the tests
  // get as many separate shaders as they need.
  program.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(c), Const(c)})},
               {.opcode = ControlFlowOpcode::kExecEnd});
  return BigEndian(program.Build());
}

// Each test gets its own device, queue, functions and processor, and no workers until it calls
// StartWorkers. Settings and the log level are global, so SetUp changes them and TearDown puts
// them back.
class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics::cvars::metal_shader_disk_cache.set(false);
    ASSERT_TRUE(device_);
    processor_.SetDevice(device_.get(), queue_.get());
    vertex_ = Function(kPlainVertex);
    fragment_ = Function(kNoContractionFragment);
    // Built from the same sources as the first pair but as separate objects. Requests use vertex_
    // and fragment_ unless told otherwise, so the retain counts of this pair move only through
    // requests that name them, and a test can count references exactly.
    other_vertex_ = Function(kPlainVertex);
    other_fragment_ = Function(kNoContractionFragment);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      // Some of the messages the tests count are below the usual level, so the logger is opened up
      // to debug for the length of a test.
      logger->set_level(spdlog::level::debug);
    }
  }
  void TearDown() override {
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
    graphics::cvars::async_shader_compilation.set(true);
    cvars::metal_pipeline_creation_threads.set(-1);
    graphics::cvars::metal_shader_disk_cache.set(true);
    ClearMslShaderSourceCacheDirectory();
  }

  Ref<MTL::Function> Function(const char* source) {
    NS::Error* error = nullptr;
    // The new... calls of Metal return a reference the caller owns. Adopt takes that one over,
    // where a further retain would leak and upset the retain counts the tests compare.
    auto library = Ref<MTL::Library>::Adopt(
        device_->newLibrary(NS::String::string(source, NS::UTF8StringEncoding), nullptr, &error));
    EXPECT_TRUE(library);
    return Ref<MTL::Function>::Adopt(library->newFunction(MTLSTR("main0")));
  }

  void StartWorkers(int32_t count) {
    // The setting has to be in place first, because the workers are started from it by the next
    // call. Calling this again replaces the earlier workers: after StartWorkers(2),
    // StartWorkers(0) leaves none.
    cvars::metal_pipeline_creation_threads.set(count);
    processor_.InitializeMslAsyncCompilation();
  }

  Request PipelineRequest(uint64_t key, uint8_t priority, MTL::Function* vertex = nullptr,
                          MTL::Function* fragment = nullptr) {
    // Value initialisation leaves the other attachments without a format, the depth and stencil
    // formats invalid and the modifications 0, so a test sets only what it is about.
    Request request{};
    request.pipeline_key = key;
    // Derived from the key so that log lines can be told apart: key 2 gives 0x1002 and 0x2002, the
    // hashes the failure message is searched for. The function pointers below are borrowed; the
    // request itself retains nothing.
    request.vertex_shader_hash = 0x1000 + key;
    request.pixel_shader_hash = 0x2000 + key;
    request.vertex_function = vertex ? vertex : vertex_.get();
    request.fragment_function = fragment ? fragment : fragment_.get();
    request.sample_count = 1;
    request.color_formats[0] = MTL::PixelFormatRGBA8Unorm;
    // Four bits for each attachment, the first in the lowest: this writes all of attachment 0 and
    // nothing of the others. The blend control below is one, add, zero, which leaves blending off.
    request.color_write_mask = 0xF;
    request.blend_control[0] = 0x00010001;
    request.priority = priority;
    return request;
  }
  // Metal refuses it: a depth format as a colour attachment.
  Request BrokenPipelineRequest(uint64_t key) {
    Request request = PipelineRequest(key, 1);
    request.color_formats[0] = MTL::PixelFormatDepth32Float;
    return request;
  }

  // A translation without SPIR-V, which every compile refuses at once.
  MslShader::MslTranslation* UntranslatedTranslation(uint32_t c) {
    // Every shader is loaded at the same address. That does not merge them, since shaders are told
    // apart by their microcode, so each `c` still gives an object of its own.
    std::vector<uint32_t> words = PixelProgram(c);
    auto* shader =
        static_cast<MslShader*>(processor_.LoadShader(ShaderType::kPixel, 0x1000, words.data(), words.size()));
    return static_cast<MslShader::MslTranslation*>(shader->GetOrCreateTranslation(0));
  }
  MslShader::MslTranslation* TranslatedTranslation(uint32_t c) {
    std::vector<uint32_t> words = PixelProgram(c);
    auto* shader =
        static_cast<MslShader*>(processor_.LoadShader(ShaderType::kPixel, 0x1000, words.data(), words.size()));
    StringBuffer buffer;
    // The translator works on an analysed shader, so this has to come before
    // TranslateAnalyzedShader.
    shader->AnalyzeUcode(buffer);
    SpirvShaderTranslator translator(orvix::test::ProductionFeatures(), false, false, false, 1, 1);
    auto* translation = static_cast<MslShader::MslTranslation*>(shader->GetOrCreateTranslation(0));
    EXPECT_TRUE(translator.TranslateAnalyzedShader(*translation));
    return translation;
  }

  // Waits (bounded) until the translation leaves the pending state.
  Status SettledStatus(MslShader::MslTranslation* translation) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    Status status = processor_.GetMslShaderCompileStatus(translation);
    // Any status but pending ends the wait, kNotQueued included, so the translation must have been
    // enqueued before. When time runs out the result is still kPending, which fails the caller's
    // comparison.
    while (status == Status::kPending && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      status = processor_.GetMslShaderCompileStatus(translation);
    }
    return status;
  }

  size_t Logged(const std::string& text) const {
    return log_.Count(text);
  }
  // A worker logs its failure after it has published it: the count once some line has come, or 0
  // after the test's patience.
  size_t LoggedByWorker(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    size_t count = Logged(text);
    // This stops at the first non-zero count, so a second line logged later would not be included.
    // Tests that expect exactly one line wait for idle workers first.
    while (!count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      count = Logged(text);
    }
    return count;
  }

  // Created before the other members and released in the destructor's body, which runs before any
  // member is destroyed. What the members hold must therefore be kept by references of their own,
  // not by this pool.
  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  orvix::test::LogCapture log_;
  Ref<MTL::Device> device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  // The initialiser uses device_, so the device must stay declared above it.
  Ref<MTL::CommandQueue> queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
  Ref<MTL::Function> vertex_, fragment_, other_vertex_, other_fragment_;
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
  // Declared last and so destroyed first, while the device, the queue, the functions and the log
  // capture still exist for workers that are finishing.
  CompileProcessor processor_;

 public:
  ~CompileTest() override { pool_->release(); }
};

struct WorkerCountCase {
  int32_t requested;
  uint32_t cores;
  uint32_t workers;
};

TEST(MslCompileWorkerCountTest, TheSettingAndTheHostsCoresGiveTheWorkers) {
  const WorkerCountCase cases[] = {
      {-1, 8, 6},
      {-1, 1, 1},
      {-1, 2, 1},
      {-1, 16, 12},
      {-7, 4, 3},
      // A host that cannot tell counts as six cores.
      {-1, 0, 4},
      {0, 8, 0},
      {0, 0, 0},
      {32, 8, 8},
      {3, 8, 3},
      {1, 1, 1},
      {12, 0, 6},
  };
  for (const WorkerCountCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << " on " << c.cores << " cores");
    EXPECT_EQ(MetalCommandProcessor::MslCompileWorkerCount(c.requested, c.cores), c.workers);
  }
}

TEST_F(CompileTest, WorkersStartAsTheSettingsSayAndWithoutThemEveryEnqueueFails) {
  StartWorkers(2);
  EXPECT_EQ(processor_.Look().workers, 2u);
  EXPECT_EQ(Logged("SPIRV-Cross: async Metal shader/pipeline compilation enabled with 2 worker thread(s)"), 1u);

  StartWorkers(0);
  EXPECT_EQ(processor_.Look().workers, 0u);
  EXPECT_FALSE(processor_.EnqueueMslShaderCompilation(UntranslatedTranslation(1), false, 1));
  EXPECT_FALSE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(1, 1)));

  // This setting outranks the thread count: two workers are asked for and none start.
  graphics::cvars::async_shader_compilation.set(false);
  StartWorkers(2);
  EXPECT_EQ(processor_.Look().workers, 0u);
  EXPECT_FALSE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(1, 1)));
  // A refused request must leave nothing behind, as no worker would ever take it off the queue.
  EXPECT_EQ(processor_.Look().pipeline_queue, 0u);
}

TEST_F(CompileTest, IdenticalMicrocodeAtTwoAddressesIsOneShaderLoggedOnce) {
  const std::vector<uint32_t> words = PixelProgram(3);
  Shader* first = processor_.LoadShader(ShaderType::kPixel, 0x1000, words.data(), words.size());
  Shader* second = processor_.LoadShader(ShaderType::kPixel, 0x8000, words.data(), words.size());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Keyed by the bytes as they lie in guest memory.
  EXPECT_EQ(first->ucode_data_hash(), XXH3_64bits(words.data(), words.size() * sizeof(uint32_t)));
  EXPECT_EQ(Logged("Loaded pixel shader (SPIRV-Cross) at"), 1u);
  // Only the first address appears, because the second load finds the existing shader and logs
  // nothing.
  EXPECT_EQ(Logged(fmt::format("at 00001000 ({} dwords, hash {:016X})", words.size(), first->ucode_data_hash())), 1u);

  const std::vector<uint32_t> other = PixelProgram(4);
  Shader* vertex = processor_.LoadShader(ShaderType::kVertex, 0x2000, other.data(), other.size());
  EXPECT_NE(vertex, first);
  EXPECT_EQ(vertex->type(), ShaderType::kVertex);
  EXPECT_EQ(Logged("Loaded vertex shader (SPIRV-Cross) at 00002000"), 1u);
}

TEST_F(CompileTest, ATranslationIsQueuedOnceCompiledByAWorkerAndAFailureIsNotRetried) {
  // The gate goes up before the worker starts, and a pipeline job then occupies the only worker,
  // so the shader queue can be counted without racing it.
  PipelineGate gate;
  StartWorkers(1);
  // The one worker waits inside a pipeline job meanwhile.
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(100, 1)));
  ASSERT_TRUE(gate.WaitForArrivals(1));

  MslShader::MslTranslation* good = TranslatedTranslation(5);
  MslShader::MslTranslation* broken = UntranslatedTranslation(6);
  EXPECT_EQ(processor_.GetMslShaderCompileStatus(good), Status::kNotQueued);
  EXPECT_EQ(processor_.GetMslShaderCompileStatus(nullptr), Status::kFailed);
  EXPECT_FALSE(processor_.EnqueueMslShaderCompilation(nullptr, false, 1));
  // The second round finds both translations pending and still returns true without queueing them
  // again, so the queue holds 2 entries and not 4.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(processor_.EnqueueMslShaderCompilation(good, false, 1));
    EXPECT_TRUE(processor_.EnqueueMslShaderCompilation(broken, false, 1));
  }
  EXPECT_EQ(processor_.Look().shader_queue, 2u);
  EXPECT_EQ(processor_.GetMslShaderCompileStatus(good), Status::kPending);

  gate.Open();
  EXPECT_EQ(SettledStatus(good), Status::kReady);
  // Read only after the status is kReady, since a worker is the one that sets it.
  EXPECT_NE(good->function, nullptr);
  EXPECT_EQ(SettledStatus(broken), Status::kFailed);
  ASSERT_TRUE(processor_.WaitUntilIdle());
  EXPECT_EQ(LoggedByWorker(fmt::format(
                "SPIRV-Cross: async Metal compile failed on worker 0 (shader {:016X}, mod 0000000000000000)",
                broken->shader().ucode_data_hash())),
            1u);

  // Compiled: nothing to queue. Failed: the caller is told, and nothing is compiled again.
  EXPECT_TRUE(processor_.EnqueueMslShaderCompilation(good, false, 1));
  EXPECT_FALSE(processor_.EnqueueMslShaderCompilation(broken, false, 1));
  EXPECT_EQ(processor_.Look().shader_queue, 0u);
  EXPECT_EQ(processor_.Look().pending_shaders, 0u);
}

TEST_F(CompileTest, APipelineKeyIsQueuedOnceAndAFailedKeyIsNotRetried) {
  PipelineGate gate;
  StartWorkers(1);
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(100, 1)));
  ASSERT_TRUE(gate.WaitForArrivals(1));

  const NS::UInteger references = other_vertex_->retainCount();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(1, 1, other_vertex_.get())));
    EXPECT_TRUE(processor_.EnqueueMslPipelineCompilation(BrokenPipelineRequest(2)));
  }
  // The queued copy holds one reference of its own.
  EXPECT_EQ(other_vertex_->retainCount(), references + 1);
  EXPECT_EQ(processor_.Look().pipeline_queue, 2u);
  // Refused at the enqueue, before it takes a place in the queue. A missing fragment function is
  // different: a pipeline can be built without one.
  Request without_vertex = PipelineRequest(3, 1);
  without_vertex.vertex_function = nullptr;
  EXPECT_FALSE(processor_.EnqueueMslPipelineCompilation(without_vertex));

  gate.Open();
  ASSERT_TRUE(processor_.WaitUntilIdle());
  EXPECT_NE(processor_.Pipeline(1), nullptr);
  EXPECT_NE(processor_.Pipeline(100), nullptr);
  EXPECT_EQ(processor_.Pipeline(2), nullptr);
  EXPECT_TRUE(processor_.IsPipelineFailed(2));
  EXPECT_EQ(
      LoggedByWorker("SPIRV-Cross: async Metal pipeline compile failed on worker 0 (VS 0000000000001002 mod "
                     "0000000000000000, PS 0000000000002002 mod 0000000000000000): colour attachment 0 has format"),
      1u);

  // The key alone decides. This request names another vertex function than the one key 1 was built
  // with, and still counts as done because a pipeline is stored under that key.
  EXPECT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(1, 1)));
  EXPECT_FALSE(processor_.EnqueueMslPipelineCompilation(BrokenPipelineRequest(2)));
  EXPECT_EQ(processor_.Look().pipeline_queue, 0u);
  EXPECT_EQ(processor_.Look().pending_pipelines, 0u);
}

TEST_F(CompileTest, PipelinesGoBeforeShadersAndHigherPrioritiesFirst) {
  PipelineGate gate;
  StartWorkers(1);
  // The worker is held here while the other jobs queue up, so its next choice is made among all of
  // them and not among those that happened to arrive first.
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(100, 0)));
  ASSERT_TRUE(gate.WaitForArrivals(1));

  MslShader::MslTranslation* low = UntranslatedTranslation(7);
  MslShader::MslTranslation* high = UntranslatedTranslation(8);
  // The lower priority goes in first, for the shaders as for the pipelines below, so plain arrival
  // order would give the opposite result and fail.
  ASSERT_TRUE(processor_.EnqueueMslShaderCompilation(low, false, 1));
  ASSERT_TRUE(processor_.EnqueueMslShaderCompilation(high, false, 9));
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(1, 1)));
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(2, 2)));

  // The worker takes the higher pipeline next, with both shaders still waiting.
  gate.LetThrough(1);
  ASSERT_TRUE(gate.WaitForArrivals(2));
  CompileProcessor::Snapshot s = processor_.Look();
  // Key 1 is still at the top of the queue, so the job that has just reached the gate is key 2.
  EXPECT_EQ(s.next_pipeline_key, 1u);
  EXPECT_EQ(s.pipeline_queue, 1u);
  EXPECT_EQ(s.shader_queue, 2u);
  EXPECT_TRUE(processor_.IsPipelinePending(2));

  gate.LetThrough(1);
  ASSERT_TRUE(gate.WaitForArrivals(3));
  s = processor_.Look();
  EXPECT_EQ(s.pipeline_queue, 0u);
  EXPECT_EQ(s.shader_queue, 2u);

  // The shaders follow, the higher first: within the second only the first failure is logged.
  gate.Open();
  ASSERT_TRUE(processor_.WaitUntilIdle());
  EXPECT_EQ(SettledStatus(low), Status::kFailed);
  EXPECT_EQ(SettledStatus(high), Status::kFailed);
  EXPECT_EQ(LoggedByWorker("SPIRV-Cross: async Metal compile failed on worker"), 1u);
  EXPECT_EQ(Logged(fmt::format("(shader {:016X},", high->shader().ucode_data_hash())), 1u);
}

TEST_F(CompileTest, APipelineCreatedMeanwhileOnTheCommandThreadIsKeptAndTheWorkersReleased) {
  PipelineGate gate;
  StartWorkers(1);
  const Request request = PipelineRequest(5, 2, other_vertex_.get(), other_fragment_.get());
  const NS::UInteger before = other_vertex_->retainCount();
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(request));
  ASSERT_TRUE(gate.WaitForArrivals(1));

  // The draw path's synchronous creation, on this thread, which the gate lets by.
  std::string error;
  // Taken while the worker stands at the gate with its request's reference in hand. The growth
  // from here is what one finished pipeline holds, and adding it to `before` gives the count
  // expected at the end. If the worker's duplicate pipeline or its request were not released, the
  // count would stay higher.
  const NS::UInteger before_synchronous = other_vertex_->retainCount();
  MTL::RenderPipelineState* synchronous = processor_.CreateMslPipelineState(request, &error);
  ASSERT_NE(synchronous, nullptr) << error;
  ASSERT_TRUE(processor_.StoreSynchronousPipeline(5, synchronous));
  // Once the worker's request and pipeline are gone, only the kept pipeline holds the functions.
  const NS::UInteger expected = before + (other_vertex_->retainCount() - before_synchronous);

  gate.Open();
  ASSERT_TRUE(processor_.WaitUntilIdle());
  EXPECT_EQ(processor_.Pipeline(5), synchronous);
  EXPECT_FALSE(processor_.IsPipelinePending(5));
  EXPECT_EQ(other_vertex_->retainCount(), expected);
  EXPECT_EQ(other_fragment_->retainCount(), expected);
}

TEST_F(CompileTest, ShutdownReleasesTheQueuedRequestsFunctionsAndLeavesNoWorker) {
  PipelineGate gate;
  StartWorkers(1);
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(100, 1)));
  ASSERT_TRUE(gate.WaitForArrivals(1));
  // The job in hand uses the default functions, so these counts are exact. The queue then adds two
  // references to the vertex function, from keys 1 and 2, and one to the fragment function;
  // shutdown has to give back all three.
  const NS::UInteger vertex_references = other_vertex_->retainCount();
  const NS::UInteger fragment_references = other_fragment_->retainCount();
  ASSERT_TRUE(
      processor_.EnqueueMslPipelineCompilation(PipelineRequest(1, 1, other_vertex_.get(), other_fragment_.get())));
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(2, 1, other_vertex_.get())));
  ASSERT_TRUE(processor_.EnqueueMslShaderCompilation(UntranslatedTranslation(9), false, 1));
  ASSERT_TRUE(processor_.EnqueueMslPipelineCompilation(BrokenPipelineRequest(3)));

  // Shutdown waits for the job in hand, so the gate opens while it waits.
  std::thread shutdown([&] { processor_.ShutdownMslAsyncCompilation(); });
  // Gives the shutdown time to begin before the gate opens. If the worker were let go first, it
  // could take key 1 from the queue and build it, and the check that key 1 has no pipeline would
  // fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gate.Open();
  shutdown.join();

  const CompileProcessor::Snapshot s = processor_.Look();
  EXPECT_EQ(s.workers, 0u);
  EXPECT_EQ(s.shader_queue + s.pipeline_queue, 0u);
  // The broken request leaves no failed key, because it was dropped from the queue without being
  // tried.
  EXPECT_EQ(s.pending_shaders + s.failed_shaders + s.pending_pipelines + s.failed_pipelines, 0u);
  EXPECT_EQ(s.active_jobs, 0u);
  EXPECT_EQ(other_vertex_->retainCount(), vertex_references);
  EXPECT_EQ(other_fragment_->retainCount(), fragment_references);
  // The job in hand finished; the built pipelines stay for the context's shutdown.
  EXPECT_NE(processor_.Pipeline(100), nullptr);
  EXPECT_EQ(processor_.Pipeline(1), nullptr);
  EXPECT_FALSE(processor_.EnqueueMslPipelineCompilation(PipelineRequest(1, 1)));
}

TEST_F(CompileTest, AProcessorDestroyedWithoutShutdownReleasesEveryPipelineItHolds) {
  const NS::UInteger vertex_references = other_vertex_->retainCount();
  const NS::UInteger fragment_references = other_fragment_->retainCount();
  {
    // Declared before the processor and so destroyed after it: the filter stays in place until the
    // processor's destructor has stopped the worker.
    PipelineGate gate;
    CompileProcessor processor;
    processor.SetDevice(device_.get(), queue_.get());
    cvars::metal_pipeline_creation_threads.set(1);
    processor.InitializeMslAsyncCompilation();
    // One pipeline built by the worker, one made on this thread and stored, one still being built.
    ASSERT_TRUE(
        processor.EnqueueMslPipelineCompilation(PipelineRequest(1, 1, other_vertex_.get(), other_fragment_.get())));
    ASSERT_TRUE(gate.WaitForArrivals(1));
    gate.LetThrough(1);
    std::string error;
    const Request synchronous = PipelineRequest(2, 1, other_vertex_.get(), other_fragment_.get());
    ASSERT_TRUE(processor.StoreSynchronousPipeline(2, processor.CreateMslPipelineState(synchronous, &error)))
        << error;
    ASSERT_TRUE(
        processor.EnqueueMslPipelineCompilation(PipelineRequest(3, 1, other_vertex_.get(), other_fragment_.get())));
    // With a single worker, the arrival of key 3 means that key 1 has been finished, so its
    // pipeline can be looked up at once.
    ASSERT_TRUE(gate.WaitForArrivals(2));
    EXPECT_NE(processor.Pipeline(1), nullptr);
    // Without this the destructor would wait for a worker held at the gate until the gate's own
    // time limit.
    gate.Open();
    // Destroyed here, without ShutdownContext.
  }
  EXPECT_EQ(other_vertex_->retainCount(), vertex_references);
  EXPECT_EQ(other_fragment_->retainCount(), fragment_references);
}

TEST_F(CompileTest, EnqueuesRacingTheWorkersLoseNothing) {
  StartWorkers(4);
  constexpr uint32_t kShaders = 64, kPipelines = 48;
  std::vector<MslShader::MslTranslation*> translations;
  for (uint32_t i = 0; i < kShaders; ++i) translations.push_back(UntranslatedTranslation(i));
  // The repeats meet jobs in every state: new, pending, being worked on and finished. The results
  // of the enqueues are ignored because they depend on timing; a shader that has already failed
  // gives false.
  for (int round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < kShaders; ++i) {
      processor_.EnqueueMslShaderCompilation(translations[i], false, uint8_t(i % 4));
      // Since 7 and 64 share no factor, this asks about every translation once a round, in another
      // order than the enqueues: at i = 10 it asks about number 6.
      processor_.GetMslShaderCompileStatus(translations[(i * 7) % kShaders]);
    }
    for (uint32_t key = 1; key <= kPipelines; ++key) {
      processor_.EnqueueMslPipelineCompilation(PipelineRequest(key, uint8_t(key % 3), other_vertex_.get()));
    }
  }
  ASSERT_TRUE(processor_.WaitUntilIdle());
  for (MslShader::MslTranslation* translation : translations) {
    EXPECT_EQ(processor_.GetMslShaderCompileStatus(translation), Status::kFailed);
  }
  const CompileProcessor::Snapshot s = processor_.Look();
  // There were 144 pipeline enqueues for 48 keys and 192 shader enqueues for 64 translations.
  // Exact counts here mean that no key was lost and no job is left marked as pending.
  EXPECT_EQ(s.pipelines, size_t(kPipelines));
  EXPECT_EQ(s.failed_shaders, size_t(kShaders));
  EXPECT_EQ(s.pending_shaders + s.pending_pipelines, 0u);
}

TEST_F(CompileTest, APipelineIsBuiltFromTheRequestsFormatsMasksAndBlending) {
  Request request = PipelineRequest(1, 1);
  request.sample_count = 4;
  request.color_formats[1] = MTL::PixelFormatRGBA8Unorm;
  request.color_formats[3] = MTL::PixelFormatRGBA8Unorm;
  request.depth_format = MTL::PixelFormatDepth32Float_Stencil8;
  request.stencil_format = MTL::PixelFormatDepth32Float_Stencil8;
  // Attachment 0 all, 1 nothing, 2 (no format) everything, 3 red and alpha.
  request.color_write_mask = 0xF | (0x0 << 4) | (0xF << 8) | (0x9 << 12);
  request.alpha_to_coverage = true;
  // Attachments 0 to 2 share a control that blends, so each differs by one cause: 0 blends, 1 does
  // not because nothing is written, and 2 does not because it has no format, although its mask
  // asks for everything. Attachment 3 is written but has the identity control, so it stays off as
  // well.
  request.blend_control[0] = 0x00010706;
  request.blend_control[1] = 0x00010706;
  request.blend_control[2] = 0x00010706;
  request.blend_control[3] = 0x00010001;
  // Starts with text in it to show that a successful build clears the message.
  std::string error = "stale";
  auto pipeline = Ref<MTL::RenderPipelineState>::Adopt(processor_.CreateMslPipelineState(request, &error));
  ASSERT_TRUE(pipeline) << error;
  EXPECT_EQ(error, "");
  const MTL::RenderPipelineDescriptor& d = orvix::metal::DescriptorOf(pipeline.get());
  EXPECT_EQ(d.vertexFunction(), vertex_.get());
  EXPECT_EQ(d.fragmentFunction(), fragment_.get());
  EXPECT_EQ(d.sampleCount(), 4u);
  EXPECT_TRUE(d.isAlphaToCoverageEnabled());
  EXPECT_EQ(d.depthAttachmentPixelFormat(), MTL::PixelFormatDepth32Float_Stencil8);
  EXPECT_EQ(d.stencilAttachmentPixelFormat(), MTL::PixelFormatDepth32Float_Stencil8);
  const auto* a = d.colorAttachments();
  EXPECT_TRUE(a->object(0)->isBlendingEnabled());
  EXPECT_EQ(a->object(0)->sourceRGBBlendFactor(), MTL::BlendFactorSourceAlpha);
  EXPECT_EQ(a->object(0)->writeMask(), MTL::ColorWriteMaskAll);
  EXPECT_FALSE(a->object(1)->isBlendingEnabled());
  EXPECT_EQ(a->object(1)->writeMask(), MTL::ColorWriteMaskNone);
  EXPECT_EQ(a->object(2)->pixelFormat(), MTL::PixelFormatInvalid);
  EXPECT_FALSE(a->object(2)->isBlendingEnabled());
  EXPECT_EQ(a->object(2)->writeMask(), MTL::ColorWriteMaskNone);
  EXPECT_FALSE(a->object(3)->isBlendingEnabled());
  EXPECT_EQ(a->object(3)->writeMask(), MTL::ColorWriteMaskRed | MTL::ColorWriteMaskAlpha);

  Request no_fragment = PipelineRequest(2, 1);
  no_fragment.fragment_function = nullptr;
  auto vertex_only = Ref<MTL::RenderPipelineState>::Adopt(processor_.CreateMslPipelineState(no_fragment, &error));
  ASSERT_TRUE(vertex_only);
  EXPECT_EQ(orvix::metal::DescriptorOf(vertex_only.get()).fragmentFunction(), nullptr);
}

TEST_F(CompileTest, APipelineThatCannotBeBuiltSaysWhy) {
  Request missing = PipelineRequest(1, 1);
  missing.vertex_function = nullptr;
  std::string error;
  EXPECT_EQ(processor_.CreateMslPipelineState(missing, &error), nullptr);
  EXPECT_EQ(error, "missing vertex shader function");
  // The same string is passed again without clearing it, so the message has to be replaced by the
  // new failure's.
  EXPECT_EQ(processor_.CreateMslPipelineState(BrokenPipelineRequest(2), &error), nullptr);
  EXPECT_NE(error.find("is not a colour format"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvix::graphics::metal::test
