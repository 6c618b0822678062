// Asynchronous shader and pipeline compilation: a pool of workers takes pipeline creations before
// shader compilations, higher priorities first, so that the command thread never waits on Metal's
// compiler; guest shaders become shader objects by their microcode's hash.
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_blend_tables.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_command_processor_log.h"
#include "orvix/graphics/metal/metal_error_text.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {

using ShaderRequest = MetalCommandProcessor::MslShaderCompileRequest;
// These offsets also guard the positional braces in EnqueueMslShaderCompilation, which fill
// translation, hash, modification, flag and priority in this order. A field inserted or moved
// stops the build here instead of silently shifting values.
static_assert(offsetof(ShaderRequest, ucode_hash) == 8);
static_assert(offsetof(ShaderRequest, modification) == 16);
static_assert(offsetof(ShaderRequest, compile_flag) == 24);
// The priority sits in the byte right after the flag, at 24 + 1.
static_assert(offsetof(ShaderRequest, priority) == 25);
using PipelineRequest = MetalCommandProcessor::MslPipelineCompileRequest;
// Same guard for the pipeline request, which is copied whole into the queue and out again.
static_assert(offsetof(PipelineRequest, vertex_shader_hash) == 8);
static_assert(offsetof(PipelineRequest, pixel_shader_hash) == 24);
static_assert(offsetof(PipelineRequest, vertex_function) == 40);
static_assert(offsetof(PipelineRequest, fragment_function) == 48);
static_assert(offsetof(PipelineRequest, sample_count) == 56);
// From 64 to depth_format at 96 there are 32 bytes for the per-target formats; blend_control
// likewise spans the 16 bytes from 120 to 136. CreateMslPipelineState indexes both with the same
// counter, so their element counts must agree.
static_assert(offsetof(PipelineRequest, color_formats) == 64);
static_assert(offsetof(PipelineRequest, depth_format) == 96);
static_assert(offsetof(PipelineRequest, stencil_format) == 104);
static_assert(offsetof(PipelineRequest, color_write_mask) == 112);
static_assert(offsetof(PipelineRequest, alpha_to_coverage) == 116);
static_assert(offsetof(PipelineRequest, blend_control) == 120);
static_assert(offsetof(PipelineRequest, priority) == 136);

namespace {

// Cores assumed when the host cannot tell.
constexpr uint32_t kFallbackLogicalCores = 6;
constexpr int64_t kFailureLogIntervalNs = 1'000'000'000;
constexpr uint32_t kGuestWriteMaskBitsPerAttachment = 4;
constexpr uint32_t kGuestWriteMaskBits = 0xF;
// Idle workers look at the queues this often even without a wake-up.
constexpr auto kWorkerIdleWake = std::chrono::milliseconds(500);

// True for exactly one caller per second, whichever worker it is on: the one whose swap of the last
// log time succeeds. A time read before another worker's newer one counts as within the second.
bool TakeFailureLogSlot(std::atomic<int64_t>& last_log_ns) {
  // Steady time does not jump when the wall clock is set, so the interval can neither stall nor
  // collapse.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Relaxed order is enough, since the value guards no other data and just decides who logs.
  int64_t last = last_log_ns.load(std::memory_order_relaxed);
  // Zero means that nothing was logged yet, so the first failure passes at once. With a last log
  // at 5.0 s, a failure at 5.4 s is dropped and one at 6.0 s goes on to the swap.
  if (last != 0 && now - last < kFailureLogIntervalNs) return false;
  // The strong form does not fail spuriously; a weak exchange could lose the message of a lone
  // caller.
  return last_log_ns.compare_exchange_strong(last, now, std::memory_order_relaxed);
}

// Gives back the references taken in EnqueueMslPipelineCompilation. It must run exactly once per
// queued request: in the job that took it, or in shutdown for one still waiting.
void ReleaseFunctions(const MetalCommandProcessor::MslPipelineCompileRequest& request) {
  if (request.vertex_function) request.vertex_function->release();
  if (request.fragment_function) request.fragment_function->release();
}

}  // namespace

// Zero turns the pool off, a negative request means three quarters of the cores, and a positive
// one is capped at the core count. With 8 cores, -1 gives 6 and 16 gives 8; with 1 core, -1
// computes 0 and is raised to 1; with an unknown count, -1 gives 6 * 3 / 4 = 4.
uint32_t MetalCommandProcessor::MslCompileWorkerCount(int32_t requested, uint32_t logical_cores) {
  const uint32_t cores = logical_cores ? logical_cores : kFallbackLogicalCores;
  if (requested == 0) return 0;
  if (requested < 0) return std::max<uint32_t>(1, cores * 3 / 4);
  return std::min(uint32_t(requested), cores);
}

// Returns a pointer that the cache keeps owning. The object sits behind a unique_ptr, so the
// pointer stays valid when the map grows.
Shader* MetalCommandProcessor::LoadShader(xenos::ShaderType type, uint32_t guest_address, const uint32_t* dwords,
                                          uint32_t dword_count) {
  // Hashed as the words lie in guest memory, so the key does not depend on the host's byte order.
  const uint64_t hash = XXH3_64bits(dwords, size_t(dword_count) * sizeof(uint32_t));
  if (auto found = shaders_.find(hash); found != shaders_.end()) return found->second.get();
  // The words are handed over unswapped, with their byte order named, to match how they were
  // hashed.
  auto shader = std::make_unique<MslShader>(type, hash, dwords, dword_count, std::endian::big);
  MCP_LOG_DEBUG_AT("Loaded {} shader (SPIRV-Cross) at {:08X} ({} dwords, hash {:016X})",
                   type == xenos::ShaderType::kVertex ? "vertex" : "pixel", guest_address, dword_count, hash);
  return shaders_.emplace(hash, std::move(shader)).first->second.get();
}

// Also serves as a restart: the old pool is joined and its queues and failure records dropped
// first, so a second call does not add workers to a running pool.
void MetalCommandProcessor::InitializeMslAsyncCompilation() {
  ShutdownMslAsyncCompilation();
  if (!graphics::cvars::async_shader_compilation.get()) return;
  const uint32_t count =
      MslCompileWorkerCount(cvars::metal_pipeline_creation_threads.get(), std::thread::hardware_concurrency());
  if (!count) return;
  {
    std::lock_guard lock(compile_mutex_);
    compile_shutdown_ = false;
  }
  // Runs before the first worker exists, so no compile job can overlap it.
  MslConverterTablesPrepare();
  compile_workers_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    try {
      compile_workers_.emplace_back([this, i] { MslShaderCompileThread(i); });
    } catch (const std::system_error& e) {
      // Fewer workers, or none: the draw path then compiles on the command thread.
      MCP_LOG_ERROR_AT("SPIRV-Cross: could not start Metal compile worker {}: {}", i, e.what());
      break;
    }
  }
  if (compile_workers_.empty()) return;
  MCP_LOG_INFO_AT("SPIRV-Cross: async Metal shader/pipeline compilation enabled with {} worker thread(s)",
                  compile_workers_.size());
}

// Running jobs are finished, waiting ones dropped. The mutex is let go before the join, because a
// worker needs it both to see the flag and to record its result.
void MetalCommandProcessor::ShutdownMslAsyncCompilation() {
  {
    std::lock_guard lock(compile_mutex_);
    compile_shutdown_ = true;
  }
  compile_cv_.notify_all();
  for (std::thread& worker : compile_workers_) {
    if (worker.joinable()) worker.join();
  }
  compile_workers_.clear();

  // With the workers joined, nobody refills the queues or the sets from a job. Clearing the failed
  // sets gives earlier failures a fresh try after a restart.
  std::lock_guard lock(compile_mutex_);
  shader_compile_queue_ = {};
  while (!pipeline_compile_queue_.empty()) {
    // The queued requests hold raw pointers, so popping alone would leak the function references.
    ReleaseFunctions(pipeline_compile_queue_.top());
    pipeline_compile_queue_.pop();
  }
  pending_shader_compiles_.clear();
  failed_shader_compiles_.clear();
  pending_pipeline_compiles_.clear();
  failed_pipeline_compiles_.clear();
  active_compile_jobs_ = 0;
  // Lowered again so that workers started later do not exit at their first look.
  compile_shutdown_ = false;
}

// Reads the worker list without the mutex, so it must not overlap a start or shutdown of the pool
// on another thread.
bool MetalCommandProcessor::HasMslCompileWorkers() const {
  return graphics::cvars::async_shader_compilation.get() && !compile_workers_.empty();
}

// Pending is tested before failed and ready. A null translation reports failed, so a caller that
// polls does not wait for something that cannot arrive.
MetalCommandProcessor::MslPipelineCompileStatus MetalCommandProcessor::GetMslShaderCompileStatus(
    MslShader::MslTranslation* translation) {
  if (!translation) return MslPipelineCompileStatus::kFailed;
  std::lock_guard lock(compile_mutex_);
  // The function is read only when no worker holds the translation, which sets it while pending.
  if (pending_shader_compiles_.contains(translation)) return MslPipelineCompileStatus::kPending;
  if (failed_shader_compiles_.contains(translation)) return MslPipelineCompileStatus::kFailed;
  return translation->function ? MslPipelineCompileStatus::kReady : MslPipelineCompileStatus::kNotQueued;
}

// True means the function exists or a job for it is under way; false means no worker will deliver
// it, because the pool is off, the translation is null or an earlier attempt failed. A failure
// sticks until the pool is shut down.
bool MetalCommandProcessor::EnqueueMslShaderCompilation(MslShader::MslTranslation* translation, bool compile_flag,
                                                        uint8_t priority) {
  if (!translation || !HasMslCompileWorkers()) return false;
  {
    std::lock_guard lock(compile_mutex_);
    // The function is read only when no worker holds the translation, which sets it while pending.
    if (pending_shader_compiles_.contains(translation)) return true;
    if (failed_shader_compiles_.contains(translation)) return false;
    if (translation->function) return true;
    // Marked pending in the same locked section as the push, so a second request for the same
    // translation cannot queue it twice.
    pending_shader_compiles_.insert(translation);
    shader_compile_queue_.push(
        {translation, translation->shader().ucode_data_hash(), translation->modification(), compile_flag, priority});
  }
  compile_cv_.notify_one();
  return true;
}

// Same contract as for shaders, keyed by pipeline_key. A missing fragment function is accepted, a
// missing vertex function is not.
bool MetalCommandProcessor::EnqueueMslPipelineCompilation(const MslPipelineCompileRequest& request) {
  if (!HasMslCompileWorkers() || !request.vertex_function) return false;
  {
    std::lock_guard lock(compile_mutex_);
    if (msl_pipelines_.contains(request.pipeline_key)) return true;
    if (failed_pipeline_compiles_.contains(request.pipeline_key)) return false;
    // The insert doubles as the duplicate test: when the key was already pending, no second copy
    // is queued and no references are taken.
    if (!pending_pipeline_compiles_.insert(request.pipeline_key).second) return true;
    // The queued copy holds its own references: the draw that asked may release its functions.
    request.vertex_function->retain();
    if (request.fragment_function) request.fragment_function->retain();
    pipeline_compile_queue_.push(request);
  }
  compile_cv_.notify_one();
  return true;
}

void MetalCommandProcessor::MslShaderCompileThread(size_t worker_index) {
  for (;;) {
    std::optional<MslPipelineCompileRequest> pipeline_job;
    std::optional<MslShaderCompileRequest> shader_job;
    {
      std::unique_lock lock(compile_mutex_);
      // The condition is tested again after each wake, which covers timeouts, spurious wakes and
      // jobs that another worker took first.
      while (!compile_shutdown_ && pipeline_compile_queue_.empty() && shader_compile_queue_.empty()) {
        compile_cv_.wait_for(lock, kWorkerIdleWake);
      }
      // Shutdown wins over waiting work; what is left in the queues is cleaned up by the shutdown
      // call.
      if (compile_shutdown_) return;
      if (!pipeline_compile_queue_.empty()) {
        // Copying and popping do not touch the reference counts, so the request's two references
        // now belong to this job.
        pipeline_job = pipeline_compile_queue_.top();
        pipeline_compile_queue_.pop();
      } else {
        shader_job = shader_compile_queue_.top();
        shader_compile_queue_.pop();
      }
      // Counted under the lock that popped the job, so no observer holding the mutex finds it
      // neither queued nor active.
      ++active_compile_jobs_;
    }
    // A worker thread has no autorelease pool of its own; one per job frees Metal's temporaries,
    // such as error objects, before the next wait.
    ui::metal::AutoreleaseScope pool;
    if (pipeline_job) {
      RunMslPipelineCompileJob(worker_index, *pipeline_job);
    } else {
      RunMslShaderCompileJob(worker_index, *shader_job);
    }
  }
}

// The slow creation runs without the mutex, which is taken afterwards just to publish the result,
// so other threads can keep queuing and polling.
void MetalCommandProcessor::RunMslPipelineCompileJob(size_t worker_index, const MslPipelineCompileRequest& request) {
  std::string error;
  MTL::RenderPipelineState* pipeline = CreateMslPipelineState(request, &error);
  // Before the job counts as finished, so that a finished job holds nothing any more.
  ReleaseFunctions(request);
  {
    std::lock_guard lock(compile_mutex_);
    pending_pipeline_compiles_.erase(request.pipeline_key);
    if (pipeline) {
      // Created meanwhile on the command thread: that one may already be bound, so it stays.
      if (!msl_pipelines_.try_emplace(request.pipeline_key, pipeline).second) pipeline->release();
      failed_pipeline_compiles_.erase(request.pipeline_key);
    } else {
      failed_pipeline_compiles_.insert(request.pipeline_key);
    }
    --active_compile_jobs_;
  }
  if (pipeline || !TakeFailureLogSlot(last_pipeline_failure_log_)) return;
  const std::string reason = error.empty() ? std::string() : ": " + error;
  MCP_LOG_ERROR_AT(
      "SPIRV-Cross: async Metal pipeline compile failed on worker {} (VS {:016X} mod {:016X}, PS {:016X} mod "
      "{:016X}){}",
      worker_index, request.vertex_shader_hash, request.vertex_shader_modification, request.pixel_shader_hash,
      request.pixel_shader_modification, reason);
}

// CompileToMsl stores its result in the translation while the entry is still pending. Erasing the
// entry under the lock is what lets other threads read the function.
void MetalCommandProcessor::RunMslShaderCompileJob(size_t worker_index, const MslShaderCompileRequest& request) {
  const bool compiled = request.translation->CompileToMsl(device_, request.compile_flag);
  {
    std::lock_guard lock(compile_mutex_);
    pending_shader_compiles_.erase(request.translation);
    if (!compiled) failed_shader_compiles_.insert(request.translation);
    --active_compile_jobs_;
  }
  if (compiled || !TakeFailureLogSlot(last_shader_failure_log_)) return;
  MCP_LOG_ERROR_AT("SPIRV-Cross: async Metal compile failed on worker {} (shader {:016X}, mod {:016X})", worker_index,
                   request.ucode_hash, request.modification);
}

// Returns a pipeline that the caller owns, or null with a reason in error if one was passed. It
// takes no lock and changes no processor state, so workers can run it side by side.
MTL::RenderPipelineState* MetalCommandProcessor::CreateMslPipelineState(const MslPipelineCompileRequest& request,
                                                                        std::string* error) {
  if (error) error->clear();
  if (!request.vertex_function) {
    if (error) *error = "missing vertex shader function";
    return nullptr;
  }
  if (!device_) {
    if (error) *error = "no Metal device";
    return nullptr;
  }
  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setVertexFunction(request.vertex_function);
  if (request.fragment_function) descriptor->setFragmentFunction(request.fragment_function);
  for (uint32_t i = 0; i < std::size(request.color_formats); ++i) {
    // Each target owns four bits of the mask. With 0x00F3, target 0 gets 0x3, target 1 gets 0xF
    // and target 2 gets 0.
    SetUpColorAttachment(descriptor->colorAttachments()->object(i), MTL::PixelFormat(request.color_formats[i]),
                         (request.color_write_mask >> (kGuestWriteMaskBitsPerAttachment * i)) & kGuestWriteMaskBits,
                         reg::RB_BLENDCONTROL{.value = request.blend_control[i]});
  }
  descriptor->setDepthAttachmentPixelFormat(MTL::PixelFormat(request.depth_format));
  descriptor->setStencilAttachmentPixelFormat(MTL::PixelFormat(request.stencil_format));
  descriptor->setSampleCount(request.sample_count);
  descriptor->setAlphaToCoverageEnabled(request.alpha_to_coverage);
  NS::Error* ns_error = nullptr;
  MTL::RenderPipelineState* pipeline = device_->newRenderPipelineState(descriptor, &ns_error);
  // The early returns lie before the allocation, so this one release balances it on success and on
  // failure.
  descriptor->release();
  if (!pipeline && error) *error = ErrorText(ns_error, "");
  return pipeline;
}

}  // namespace orvix::graphics::metal
