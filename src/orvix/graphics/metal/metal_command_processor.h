// The Metal command processor: turns what the guest's command ring asks for (draws, copies, swaps,
// waits, register writes) into Metal work. It owns every Metal-side object of the GPU emulation:
// the mirror of guest memory, the primitive processor, the texture and render-target caches, the
// shader translator and shader objects, the uniforms and argument memory, the compile workers, the
// tessellation pipelines and the open command buffer. The base class's worker thread calls
// SetupContext before the first packet and ShutdownContext after the last.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <semaphore>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Foundation/Foundation.hpp"
#include "Metal/Metal.hpp"
#include "orvix/base/wait_scale.h"
#include "orvix/cvar.h"
#include "orvix/graphics/command_processor.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/metal_system_constants.h"
#include "orvix/graphics/metal/msl_shader.h"
#include "orvix/graphics/primitive_processor.h"
#include "orvix/graphics/util/draw.h"
#include "orvix/metal/ref.h"

namespace orvix::graphics {
class SharedMemory;
class SpirvShaderTranslator;
}  // namespace orvix::graphics

namespace orvix::ui::metal {
class MetalProvider;
}  // namespace orvix::ui::metal

namespace orvix::graphics::metal {

namespace cvars {
extern cvar::Flag<int32_t> metal_pipeline_creation_threads;
}  // namespace cvars

class MetalGraphicsSystem;
class MetalPrimitiveProcessor;
class MetalRenderTargetCache;
class MetalTextureCache;

// The environment switch that allows 64 uniform slots per buffer instead of 8.
inline constexpr const char* kUniformPagesVariable = "QDXN_METAL_UNIFORM_PAGES";
// Slots per uniforms buffer: kUniformPagesUnlocked when the switch is exactly "64", else
// kUniformPagesDefault.
inline constexpr uint64_t kUniformPagesDefault = 8;
inline constexpr uint64_t kUniformPagesUnlocked = 64;
uint64_t UniformPageLimitFromEnvironment(const char* value);

// What the device is called in the shader storage's folder names: its name (or "unknown" when it
// has none) with every character but ASCII letters and digits made '_'.
std::string ShaderStorageDeviceName(MTL::Device* device);
// root / "shaders" / "metal" / "local" / device name / title id as eight upper-case hex digits.
std::filesystem::path ShaderStorageFolder(const std::filesystem::path& root, MTL::Device* device,
                                          uint32_t title_id);

class MetalCommandProcessor : public CommandProcessor {
 public:
  // --- Nested types.

  // A page of argument memory from which argument buffers are carved with a bump pointer.
  struct SpirvArgumentBufferPage {
    SpirvArgumentBufferPage(MTL::Buffer* buffer, uint64_t size) : buffer(buffer), size(size) {}
    ~SpirvArgumentBufferPage() {
      if (buffer) buffer->release();
    }
    SpirvArgumentBufferPage(const SpirvArgumentBufferPage&) = delete;
    SpirvArgumentBufferPage& operator=(const SpirvArgumentBufferPage&) = delete;

    MTL::Buffer* buffer;  // shared storage, owned
    uint64_t size;        // bytes
    uint64_t used = 0;    // bytes handed out
  };

  // A guest physical byte range written by a resolve.
  struct ResolvedRange {
    uint32_t base;
    uint32_t length;
  };

  struct MslShaderCompileRequest {
    MslShader::MslTranslation* translation;
    uint64_t ucode_hash;    // of the translation's shader
    uint64_t modification;  // of the translation
    bool compile_flag;      // the second argument of CompileToMsl
    uint8_t priority;       // higher first
  };
  static_assert(sizeof(MslShaderCompileRequest) == 32);
  struct MslShaderCompileRequestCompare {
    bool operator()(const MslShaderCompileRequest& a, const MslShaderCompileRequest& b) const {
      return a.priority < b.priority;
    }
  };

  struct MslPipelineCompileRequest {
    uint64_t pipeline_key;
    uint64_t vertex_shader_hash;
    uint64_t vertex_shader_modification;
    uint64_t pixel_shader_hash;  // 0 without pixel shader
    uint64_t pixel_shader_modification;
    MTL::Function* vertex_function;    // required
    MTL::Function* fragment_function;  // may be null
    uint64_t sample_count;
    uint64_t color_formats[4];  // MTL::PixelFormat; 0: none
    uint64_t depth_format;
    uint64_t stencil_format;
    // 4 bits per attachment, attachment i in bits 4i to 4i+3 (red, green, blue, alpha).
    uint32_t color_write_mask;
    bool alpha_to_coverage;
    uint32_t blend_control[4];  // RB_BLENDCONTROL of attachments 0 to 3
    uint8_t priority;           // higher first
  };
  static_assert(sizeof(MslPipelineCompileRequest) == 144);
  struct MslPipelineCompileRequestCompare {
    bool operator()(const MslPipelineCompileRequest& a, const MslPipelineCompileRequest& b) const {
      return a.priority < b.priority;
    }
  };

  // Of a pipeline key; shaders have kNotQueued in addition.
  enum class MslPipelineCompileStatus : uint32_t {
    kReady = 0,
    kPending = 1,
    kFailed = 2,
    kNotQueued = 3,
  };

  struct DepthStencilStateKey {
    uint32_t depth_control;  // normalized RB_DEPTHCONTROL
    uint32_t stencil_ref_mask;
    uint32_t stencil_ref_mask_bf;
    // Bit 0: primitive polygonal; bit 1: back-face stencil enabled.
    uint32_t flags;
    bool operator==(const DepthStencilStateKey&) const = default;
  };
  struct DepthStencilStateKeyHash {
    size_t operator()(const DepthStencilStateKey& key) const;
  };

  // The size of the targets used before the render-target cache has any.
  static constexpr uint32_t kDefaultWidth = 1280;
  static constexpr uint32_t kDefaultHeight = 720;
  // Uniforms: bytes of one draw slot (a vertex and a pixel table).
  static constexpr uint64_t kUniformsSlotBytes = 0xC000;
  static constexpr uint64_t kUniformsTableBytes = 0x6000;
  // Uniforms buffers in the pool at most, and the bytes of an ordinary argument page.
  static constexpr size_t kMaxUniformsBuffers = 16;
  static constexpr uint64_t kArgumentPageBytes = 0x100000;
  // A wait of the command thread for the GPU ends after this, with a warning, even when the GPU
  // never finishes.
  static constexpr std::chrono::milliseconds kGpuWaitLimit = ScaledWait(std::chrono::milliseconds(10000));
  // Bytes of the CPU copies of the shader constants.
  static constexpr size_t kConstantStagingBytes = 16 * 1024;
  // Log lines of this class carry this source location.
  static constexpr const char* kLogLocation = "src/orvix/graphics/metal/metal_command_processor";

  MetalCommandProcessor(MetalGraphicsSystem* graphics_system, kernel::KernelState* kernel_state);
  ~MetalCommandProcessor() override;

  // --- Construction, set-up and shutdown.

  void ClearCaches() override;
  void InvalidateGpuMemory() override;
  void InitializeShaderStorage(const std::filesystem::path& root, uint32_t title_id, bool blocking) override;

  // The graphics system's provider, which lends the device and queue; null when there is none.
  ui::metal::MetalProvider* GetMetalProvider() const;

  // --- What the caches read.

  MTL::Device* GetMetalDevice() const { return device_; }
  MTL::CommandQueue* GetMetalCommandQueue() const { return command_queue_; }
  // Null between submissions.
  MTL::CommandBuffer* GetCurrentCommandBuffer() const { return command_buffer_; }
  // Null when no render pass is being encoded.
  MTL::RenderCommandEncoder* GetCurrentRenderEncoder() const { return render_encoder_; }
  // At least 1; work recorded under number s has finished once the cache hears of a completed
  // submission n >= s.
  uint64_t GetCurrentSubmission() const { return current_submission_ > 1 ? current_submission_ : 1; }
  uint64_t GetCompletedSubmission() const { return completed_submission_.load(std::memory_order_acquire); }
  // Guest physical address a is at offset a; null before the shared memory is set up.
  MTL::Buffer* GetSharedMemoryBuffer() const { return shared_memory_buffer_; }
  // Each null when there is none.
  SharedMemory* GetSharedMemory() const { return shared_memory_.get(); }
  MetalTextureCache* GetTextureCache() const { return texture_cache_.get(); }
  MetalRenderTargetCache* GetRenderTargetCache() const { return render_target_cache_.get(); }

  // --- Submissions, command buffers and completion.

  // The open command buffer, opening one when none is open. Null when none can be had.
  MTL::CommandBuffer* EnsureCommandBuffer();
  // EnsureCommandBuffer, then a render encoder for the current render pass.
  void BeginCommandBuffer();
  // Ends and releases the open render encoder, so that another encoder can be opened on the same
  // command buffer, which stays open. Nothing without an open encoder.
  void EndRenderEncoder();
  // Ends the encoder and commits the open command buffer without waiting.
  void EndCommandBuffer();
  // Ends the encoder, commits the open command buffer and then an empty one and waits for both
  // (bounded): every earlier submission has finished on return.
  void SubmitAndWaitForIdle();
  bool CanEndSubmissionImmediately();
  // Hands a new completed submission to the caches, and writes the event words it held back.
  void ProcessCompletedSubmissions();
  // Writes the held-back event words of completed submissions, oldest first.
  void WriteCompletedEventWords();
  // Waits, bounded, until every completion handler has run.
  void WaitForPendingCompletionHandlers();
  void EnsureCommandBufferAutoreleasePool();
  void DrainCommandBufferAutoreleasePool();

  // --- Uniform and argument buffer pages.

  bool EnsureSpirvUniformBuffer();
  bool EnsureSpirvUniformBufferCapacity();
  void ScheduleSpirvUniformBufferRelease(MTL::CommandBuffer* command_buffer);
  bool AcquireSpirvArgumentBufferSlice(uint32_t size, uint32_t alignment, MTL::Buffer** out_buffer,
                                       uint64_t* out_offset);
  void ScheduleSpirvArgumentBufferRelease(MTL::CommandBuffer* command_buffer);

  // --- Asynchronous shader and pipeline compilation.

  void InitializeMslAsyncCompilation();
  void ShutdownMslAsyncCompilation();
  MslPipelineCompileStatus GetMslShaderCompileStatus(MslShader::MslTranslation* translation);
  bool EnqueueMslShaderCompilation(MslShader::MslTranslation* translation, bool compile_flag, uint8_t priority);
  bool EnqueueMslPipelineCompilation(const MslPipelineCompileRequest& request);
  // Retained (the caller owns it) or null with the reason in *error.
  MTL::RenderPipelineState* CreateMslPipelineState(const MslPipelineCompileRequest& request, std::string* error);
  // The workers for a metal_pipeline_creation_threads value on a host with that many logical cores
  // (0: the host cannot tell).
  static uint32_t MslCompileWorkerCount(int32_t requested, uint32_t logical_cores);

  // --- Render encoder state and residency of the draw path.

  // Declares to the open render encoder, once per encoder and usage combination, that it reads
  // (or writes) the resource, and once the heap the resource lives in. Nothing without an encoder.
  void UseRenderEncoderResource(MTL::Resource* resource, MTL::ResourceUsage usage);
  void UseRenderEncoderHeap(MTL::Heap* heap);
  // The heaps of the pass's colour, depth and stencil textures, right after the encoder is made.
  void UseRenderEncoderAttachmentHeaps(MTL::RenderPassDescriptor* pass);
  void ResetRenderEncoderResourceUsage();
  // Forgets what the encoder was given (bindings, pipeline, fixed-function state) and its
  // residency: called whenever an encoder ends or begins.
  void ResetMslRenderEncoderStateCache();
  // Forgets the argument buffers encoded in the command buffer: called when it ends.
  void ResetMslCrossEncoderReuseCaches();
  MTL::RenderPassDescriptor* GetCurrentRenderPassDescriptor() const { return default_render_pass_; }

 protected:
  bool SetupContext() override;
  void ShutdownContext() override;
  void IssueSwap(uint32_t frontbuffer_ptr, uint32_t width, uint32_t height) override;
  void WriteRegister(uint32_t index, uint32_t value) override;
  // Marks the constant registers WriteRegister tracks, so that blocks of them go through it.
  void MarkTrackedConstantRegisters();
  void OnGammaRamp256EntryTableValueWritten() override;
  void OnGammaRampPWLValueWritten() override;
  void PrepareForWait() override;
  void OnPrimaryBufferEnd() override;
  // Held back while a submission that may hold earlier draws has not completed; written in order.
  void WriteEventWord(uint32_t address_word, uint32_t value) override;
  Shader* LoadShader(xenos::ShaderType type, uint32_t guest_address, const uint32_t* host_address,
                     uint32_t dword_count) override;
  bool IssueDraw(xenos::PrimitiveType primitive_type, uint32_t index_count, IndexBufferInfo* index_buffer_info,
                 bool major_mode_explicit) override;
  bool IssueCopy() override;

  // Called only by SetupContext.
  bool InitializeShaderTranslation();
  bool CreateDefaultTargets();
  bool CreateNullResources();
  // Frees every uniforms buffer; only once no command buffer that reads them is in flight.
  void DropUniformsPool();
  bool InitializeMslTessellation();
  void ShutdownMslTessellation();
  void MslShaderCompileThread(size_t worker_index);
  // Asynchronous compilation: whether enqueues can be taken, and the two kinds of job.
  bool HasMslCompileWorkers() const;
  void RunMslPipelineCompileJob(size_t worker_index, const MslPipelineCompileRequest& request);
  void RunMslShaderCompileJob(size_t worker_index, const MslShaderCompileRequest& request);

  // --- Draw issue and its probes.

  // The microcode hashes, depth control and colour mask that select the probed draws.
  static constexpr uint64_t kProbeVertexShaderHash = 0x40224D8BFEB3151F;
  static constexpr uint64_t kProbePixelShaderHash = 0x60C01CBA9E6F2429;
  static constexpr uint32_t kProbeDepthControl = 0x708766;
  static constexpr uint32_t kProbeColorMask = 0xF;
  // Every probe buffer holds a whole EDRAM snapshot.
  static constexpr NS::UInteger kProbeBufferBytes = 0xA00000;

  // The buffers the probes prepare for one draw, each null without probes. The draw owns one
  // reference to each and gives it up once the encoder has used it.
  struct DrawProbeBuffers {
    MTL::Buffer* buffer_1 = nullptr;  // seeded or live EDRAM snapshot
    MTL::Buffer* buffer_2 = nullptr;  // second snapshot
    MTL::Buffer* buffer_3 = nullptr;  // bias-pair copy of buffer 1
    bool snapshot = false;            // buffer 1 is the live snapshot
    void Release();
  };

  // What the draw issue hands to the encoder.
  struct DrawContext {
    Shader* vertex_shader = nullptr;
    Shader* pixel_shader = nullptr;  // null when the draw needs none
    PrimitiveProcessor::ProcessingResult result{};
    bool primitive_polygonal = false;
    bool rasterization_done = false;
    bool memory_export_used = false;
    uint32_t normalized_color_mask = 0;     // four bits per render target
    uint32_t normalized_depth_control = 0;  // RB_DEPTHCONTROL as the draw uses it
    DrawProbeBuffers probes;
  };

  // The draw issue for the shaders the packets selected.
  bool IssueDrawWithShaders(Shader* active_vertex_shader, Shader* active_pixel_shader);
  // A draw without command buffer or encoder: logged the first time, dropped (true).
  bool DropDrawWithoutCommandBuffer();
  // The hand-off to IssueDrawMsl with the context's shaders, result and probe buffers.
  virtual bool EncodeDraw(const DrawContext& context, float depth_bias_multiplier, bool absolute_depth_bias);
  // QDXN_METAL_FSI_REPLAY and QDXN_METAL_FSI_LIVE: may fill the context's probe buffers.
  void RunFsiSnapshotProbes(DrawContext& context);
  bool RunFsiSeededSnapshot(DrawContext& context);
  void RunFsiLiveSnapshot(DrawContext& context);
  // QDXN_METAL_NATIVE_ABSOLUTE_BIAS alone: refreshes native_absolute_bias_active_ once a frame.
  void RefreshNativeAbsoluteBias();
  // QDXN_METAL_NATIVE_BIAS_PROBE: empty when the probe did not take the draw, else the result of
  // the draw it issued itself.
  std::optional<bool> RunNativeBiasProbe(const DrawContext& context);
  // The probe's findings, written under base (".native.bin", ".corrected.bin", ".calibrated.bin",
  // ".status") once the command buffer completes; the handler owns the buffers given to it.
  void WriteNativeBiasFilesOnCompletion(MTL::CommandBuffer* command_buffer, std::string base, uint64_t frame,
                                        bool absolute, MTL::Buffer* native, MTL::Buffer* corrected,
                                        MTL::Buffer* calibrated);

  // --- MSL draw encoding.

  // Encodes one prepared draw on the current render encoder. True when encoded, or skipped
  // because a shader or the pipeline is still compiling; false on failure. The colour mask and
  // the probe arguments serve the interlock probes only; the second bool is not read.
  bool IssueDrawMsl(Shader* vertex_shader, Shader* pixel_shader, const PrimitiveProcessor::ProcessingResult& result,
                    bool primitive_polygonal, bool unused, bool memexport_used, uint32_t normalized_color_mask,
                    const RegisterFile& regs, MTL::Buffer* probe_buffer_1, MTL::Buffer* probe_buffer_2,
                    MTL::Buffer* probe_buffer_3, bool probe_snapshot, float depth_bias_multiplier,
                    bool absolute_depth_bias);

  // One draw's slot of the uniforms buffer: a vertex half and a pixel half, each with the blocks
  // at these offsets, bound at these buffer indices of the stage.
  struct UniformsSlot {
    static constexpr uint64_t kVertexHalf = 0;
    static constexpr uint64_t kPixelHalf = kUniformsTableBytes;
    // Offsets within a half.
    static constexpr uint64_t kSystemConstants = 0x0000;
    static constexpr uint64_t kVertexFloatConstants = 0x1000;  // vertex half
    static constexpr uint64_t kPixelFloatConstants = 0x1000;   // pixel half
    static constexpr uint64_t kBoolLoopConstants = 0x2000;
    static constexpr uint64_t kFetchConstants = 0x3000;
    static constexpr uint64_t kClipPlanes = 0x4000;  // vertex half
    static constexpr uint64_t kTessellationConstants = 0x5000;
    static constexpr size_t kSystemConstantsBytes = 512;
    static constexpr size_t kBoolLoopConstantsBytes = 160;
    static constexpr size_t kFetchConstantsBytes = 768;
    static constexpr size_t kClipPlanesBytes = 96;
    static constexpr size_t kTessellationConstantsBytes = 32;
    struct Binding {
      uint64_t offset;  // within the half
      NS::UInteger index;
    };
    static constexpr Binding kVertexBindings[] = {{kSystemConstants, 1},   {kVertexFloatConstants, 2},
                                                  {kBoolLoopConstants, 4}, {kFetchConstants, 5},
                                                  {kClipPlanes, 6},        {kTessellationConstants, 7}};
    static constexpr Binding kPixelBindings[] = {{kSystemConstants, 1},
                                                 {kPixelFloatConstants, 3},
                                                 {kBoolLoopConstants, 4},
                                                 {kFetchConstants, 5},
                                                 {kTessellationConstants, 7}};
  };
  static_assert(UniformsSlot::kTessellationConstants + UniformsSlot::kTessellationConstantsBytes <=
                kUniformsTableBytes);
  // Float constants of one stage, packed in the order of the shader's usage bitmap.
  static constexpr size_t kPackedFloatConstantBytes = 4096;
  static constexpr uint32_t kMaxPackedFloatConstants = 256;
  // The host viewport and scissor limits of a draw.
  static constexpr uint32_t kViewportLimit = 0x7FFF;
  // What the asynchronous compiler gets for a draw's shader.
  static constexpr uint8_t kShaderCompilePriority = 1;

  enum class MslTranslationReadiness { kReady, kPending, kFailed };
  // Ready once its Metal function exists; pending while the asynchronous compiler has it (offered
  // here when it takes it); otherwise compiled now, and failed for good when that fails.
  MslTranslationReadiness TestMslTranslationReadiness(MslShader::MslTranslation* translation);
  // The translation for the modification, translated when new and tested for readiness; failure
  // logged, pending reported at most once per second.
  MslTranslationReadiness PrepareStageTranslation(Shader& shader, uint64_t modification, bool vertex_stage,
                                                  MslShader::MslTranslation** translation_out);
  // Ends and begins the command buffer when a texture the draw samples overlaps a range that a
  // resolve of the open command buffer wrote. False, logged, when no command buffer or encoder
  // could be had again.
  bool SplitCommandBufferForResolvedTextures(const RegisterFile& regs, uint32_t used_texture_mask);
  // The shared-memory ranges of the vertex shader's vertex fetch constants, checked; false, logged,
  // on a bad constant or a failed request.
  bool RequestVertexBuffers(const Shader& vertex_shader, const RegisterFile& regs);
  bool RequestMemExportRanges();
  // Set on the render encoder only when they differ from what it has.
  void SetDrawScissor(const RegisterFile& regs);
  void SetDrawBlendConstant(const RegisterFile& regs);
  // Clears out (kPackedFloatConstantBytes) and packs there the constants the shader reads.
  static void PackFloatConstants(const Shader* shader, const RegisterFile& regs, uint32_t register_base, uint8_t* out);
  // Zeroes the per-slot stamps when the uniforms buffer is another one, and sizes them.
  void RefreshStampsForUniformsBuffer();
  void CopyStampedBlock(size_t stamp, uint64_t slot, uint64_t generation, uint8_t* destination,
                        const void* source, size_t size);
  void WriteUniformsSlot(const Shader& vertex_shader, const Shader* pixel_shader, const RegisterFile& regs,
                         uint64_t slot);
  // The shared memory, the null buffer and the slot's eleven uniforms bindings.
  void BindDrawBuffers(bool memexport_used, uint64_t slot);
  // The draw call in its form; an indexed one is followed by the interlock replay probe.
  struct FsiReplayDraw;
  bool EncodeDrawCall(const Shader& vertex_shader, const Shader* pixel_shader,
                      const PrimitiveProcessor::ProcessingResult& result, const RegisterFile& regs,
                      reg::RB_DEPTHCONTROL depth_control, MTL::Buffer* tess_factor_buffer, uint64_t tess_factor_offset,
                      uint32_t patch_count, FsiReplayDraw& replay);
  // After a draw that exports memory: marks the exported ranges written by the GPU, or under the
  // visibility test submits and waits (bounded) for the draw and reads the ranges back first.
  bool FinishMemExport();

  // --- Render pipelines and fixed-function state.

  // The draw pipeline for these translations, the current attachments and the blend registers;
  // null while its asynchronous creation is pending (status kPending) or when it failed (kFailed).
  // status may be null.
  MTL::RenderPipelineState* GetOrCreateMslPipelineState(MslShader::MslTranslation* vertex,
                                                        MslShader::MslTranslation* pixel, const RegisterFile& regs,
                                                        MslPipelineCompileStatus* status);
  // The formats and the largest sample count of the pass's attachments; a combined depth/stencil
  // format found on one of the two attachments fills the other.
  static void PopulatePipelineFormatsFromRenderPassDescriptor(MTL::RenderPassDescriptor* pass,
                                                              MTL::PixelFormat color_formats[4],
                                                              MTL::PixelFormat* depth_format,
                                                              MTL::PixelFormat* stencil_format,
                                                              uint32_t* sample_count);
  // A fragment that writes depth needs a depth format in its pipeline even without a depth target.
  static void EnsureDepthFormatForDepthWritingFragment(const char* label, bool fragment_writes_depth,
                                                       MTL::PixelFormat* depth_format);
  // Cull mode, winding, fill mode, depth bias and depth clip of the open render encoder.
  void ApplyRasterizerState(bool primitive_polygonal, float depth_bias_multiplier);
  // The depth/stencil state and stencil reference of the open render encoder.
  void ApplyDepthStencilState(bool primitive_polygonal, reg::RB_DEPTHCONTROL normalized_depth_control);

  // --- Tessellation pipelines.

  // This draw's own tessellation-factor space: patch_count x 12 bytes, 4-byte aligned, from the
  // argument pages (freed when the command buffer completes). False, logged, when none can be had.
  bool EnsureTessFactorBuffer(uint32_t patch_count, MTL::Buffer** buffer, uint64_t* offset);
  // Ends the render encoder and encodes one dispatch of a factor kernel that writes the draw's
  // patch_count factor records into buffer at offset: uniform factors from the tessellation-level
  // registers, or adaptive ones from guest memory at the draw's index base. False when no kernel
  // or no command buffer can be had.
  bool EncodeTessFactors(const PrimitiveProcessor::ProcessingResult& result, uint32_t patch_count,
                         const RegisterFile& regs, MTL::Buffer* buffer, uint64_t offset);
  // The tessellated render pipeline with the domain translation as its post-tessellation vertex
  // function; null, logged, when it cannot be made (not remembered: the next draw tries again).
  MTL::RenderPipelineState* GetOrCreateMslTessPipelineState(MslShader::MslTranslation* domain,
                                                            MslShader::MslTranslation* pixel,
                                                            Shader::HostVertexShaderType host_vertex_shader_type,
                                                            const RegisterFile& regs);
  // One factor kernel's compute pipeline (retained), or null, logged.
  MTL::ComputePipelineState* CreateTessFactorPipeline(uint32_t kernel);

  // --- Draw system constants and shader modifications.

  // Whether the shader fetches textures and none of the fetch constants it uses has a signed
  // component after its swizzle (its translations may then leave the signed views out).
  bool ShaderTexturesAllUnsigned(const Shader& shader) const;
  // The 64-bit value that selects a translation of the shader for the current registers.
  uint64_t GetCurrentSpirvVertexShaderModification(const Shader& shader,
                                                   Shader::HostVertexShaderType host_vertex_shader_type,
                                                   uint32_t interpolator_mask) const;
  // The depth control and colour mask do not change the value.
  uint64_t GetCurrentSpirvPixelShaderModification(const Shader& shader, uint32_t interpolator_mask,
                                                  uint32_t point_coordinate_interpolator,
                                                  reg::RB_DEPTHCONTROL normalized_depth_control,
                                                  uint32_t normalized_color_mask) const;
  // Fills spirv_system_constants_, spirv_clip_planes_ and spirv_tessellation_constants_ from the
  // registers and the draw, bumping the generation of each block whose bytes changed. The depth
  // control and colour mask do not change the blocks.
  void UpdateSpirvSystemConstantValues(const PrimitiveProcessor::ProcessingResult& primitive_processing_result,
                                       bool primitive_polygonal, uint32_t line_loop_closing_index,
                                       xenos::Endian index_endian, const draw_util::ViewportInfo& viewport_info,
                                       uint32_t used_texture_mask, reg::RB_DEPTHCONTROL normalized_depth_control,
                                       uint32_t normalized_color_mask);

  // --- Texture and sampler binding.

  // The two stages whose textures a draw binds.
  enum class MslStage : uint32_t {
    kVertex = 0,
    kPixel = 1,
  };
  static constexpr size_t kMslStageCount = 2;

  // Makes the stage's textures and samplers available to its translation: through the argument
  // buffer at buffer index 8 when the translation uses one, else at fixed indices. A stage without
  // shader or translation unbinds what it bound before. False (logged) fails the draw.
  bool BindMslStageTexturesAndSamplers(const MslShader* shader, const MslShader::MslTranslation* translation,
                                       MslStage stage);
  bool EncodeMslArgumentBufferTextures(const MslShader* shader, const MslShader::MslTranslation* translation,
                                       MslStage stage);
  void BindMslTexturesDirect(const MslShader* shader, const MslShader::MslTranslation* translation, MslStage stage);
  // XXH3-64 of the sampler index list seeded with that of the texture index list; 0 without
  // translation.
  static uint64_t MslBindingLayoutSignature(const MslShader::MslTranslation* translation);
  // The texture or sampler for an entry of a translation's index list; the null texture of the
  // binding's dimension (2D for an index outside the shader's list) or null_sampler_ in place of
  // what the texture cache cannot give.
  MTL::Texture* GetMslStageTexture(const MslShader& shader, uint32_t binding_index);
  MTL::SamplerState* GetMslStageSampler(const MslShader& shader, uint32_t binding_index);
  void SetMslStageTexture(MslStage stage, MTL::Texture* texture, uint32_t index);
  void SetMslStageSampler(MslStage stage, MTL::SamplerState* sampler, uint32_t index);

  // --- Swap, copy and resolved memory.

 public:
  // At most this many resolved ranges are kept; past it the closest neighbours are merged.
  static constexpr size_t kMaxResolvedRanges = 8192;

  // A swap of the default size, unless one was issued since SetupContext.
  void ForceIssueSwap();
  // Guest physical memory written by resolves since the last swap: sorted ranges that neither
  // overlap nor touch, merged as they are marked.
  void MarkResolvedMemory(uint32_t base, uint32_t length);
  bool IsResolvedMemory(uint32_t base, uint32_t length) const;
  void ClearResolvedMemory();
  const std::vector<ResolvedRange>& resolved_ranges() const { return resolved_ranges_; }
  // Writes the 32-bit value (unswapped) into guest memory at the address after all GPU work
  // encoded so far, and commits. False when it cannot.
  bool QueueShaderDoneWrite(uint32_t address, uint32_t value);
  void RestoreEdramSnapshot(const void* snapshot);
  // Guest memory that trace playback wrote: the mirror and the primitive processor forget it.
  void TracePlaybackWroteMemory(uint32_t base, uint32_t length);

 protected:
  // Past kMaxResolvedRanges: merges the closest neighbours until the list fits.
  void CoalesceResolvedRanges();
  // Commits the open command buffer with the copy's resolve, waits for it (bounded) and reads the
  // resolved range back, for the memory-order and visibility tests.
  void WaitForResolveReadback(uint32_t base, uint32_t length);

  // --- Fragment-interlock probes of the draw encoder.

  // IssueDrawMsl, once the vertex translation is ready and before the pixel translation:
  // QDXN_METAL_FSI_PROBE, once per process, for the material's pixel shader.
  void RunFsiMaterialProbe(Shader* pixel_shader, uint64_t pixel_modification,
                           const PrimitiveProcessor::ProcessingResult& result,
                           MslShader::MslTranslation* vertex_translation);

  // What the replay needs of the indexed draw the encoder has just encoded.
  struct FsiReplayDraw {
    Shader* pixel_shader = nullptr;
    MslShader::MslTranslation* vertex_translation = nullptr;
    MslShader::MslTranslation* pixel_translation = nullptr;  // the normal one
    uint64_t pixel_modification = 0;
    MTL::RenderPipelineState* pipeline = nullptr;  // the draw's normal pipeline
    bool primitive_polygonal = false;
    bool memory_export_used = false;
    uint32_t normalized_color_mask = 0;
    uint32_t normalized_depth_control = 0;
    // The indexed draw call, to encode again.
    MTL::PrimitiveType primitive_type = MTL::PrimitiveTypeTriangle;
    NS::UInteger index_count = 0;
    MTL::IndexType index_type = MTL::IndexTypeUInt16;
    MTL::Buffer* index_buffer = nullptr;
    NS::UInteger index_buffer_offset = 0;
    MTL::Viewport viewport{};                   // the one set for the draw
    const uint8_t* system_constants = nullptr;  // the draw's 512-byte block
    MTL::Buffer* probe_buffer_1 = nullptr;
    MTL::Buffer* probe_buffer_2 = nullptr;
    MTL::Buffer* probe_buffer_3 = nullptr;
    bool probe_snapshot = false;
  };
  // IssueDrawMsl, right after drawIndexedPrimitives: QDXN_METAL_FSI_REPLAY.
  void RunFsiReplayProbe(const FsiReplayDraw& draw);

  // A private copy of a pixel shader translated to blend by itself into an EDRAM image.
  struct FsiInterlockBuild {
    std::unique_ptr<MslShader> shader;
    MslShader::MslTranslation* translation = nullptr;  // of shader
    bool translated = false;
    bool compiled = false;  // its Metal function exists
  };
  FsiInterlockBuild BuildFsiInterlockPixelShader(const Shader& pixel_shader, uint64_t pixel_modification,
                                                 uint64_t hash);
  // A 2x pipeline with the current pass's attachment formats; retained, or null with the reason.
  MTL::RenderPipelineState* NewFsiReplayPipeline(MTL::Function* vertex_function, MTL::Function* fragment_function,
                                                 std::string* error_text);
  // The live replay's cached pipeline, rebuilt when the normal pipeline or the modification change.
  MTL::RenderPipelineState* GetFsiLiveReplayPipeline(const FsiReplayDraw& draw);
  // base + ".txt" once the command buffer completes: the words the replay wrote, or for a seeded
  // replay the words that differ from the snapshot, with the buffers dumped beside it.
  void WriteFsiReplayResultOnCompletion(MTL::CommandBuffer* command_buffer, std::string base,
                                        orvix::metal::Ref<MTL::Buffer> image, orvix::metal::Ref<MTL::Buffer> seed,
                                        orvix::metal::Ref<MTL::Buffer> snapshot,
                                        orvix::metal::Ref<MTL::Buffer> bias_pair, uint32_t depth_fill);

  // Submissions: whether the open encoder was made for this pass and its attachments; the
  // viewport and scissor over the render targets; a commit waited for with kGpuWaitLimit.
  bool RenderEncoderFits(const MTL::RenderPassDescriptor* pass) const;
  void SetRenderEncoderViewport();
  void CommitAndWait(MTL::CommandBuffer* command_buffer);
  // Uniforms pool: buffers of n draw slots (+1, zeroed), the first four, one more under
  // pressure, and the taking of an available one with or without waiting.
  MTL::Buffer* CreateUniformsBuffer(uint64_t ring_pages, NS::String* label);
  bool CreateUniformsPool();
  bool GrowUniformsPool(const char* pressure);
  MTL::Buffer* PopAvailableUniformsBuffer();
  void UseUniformsBuffer(MTL::Buffer* buffer);
  bool TakeUniformsBufferWithoutWaiting();
  bool WaitForRetiredUniformsBuffer();
  // The busy line of WaitForRetiredUniformsBuffer: when it was last logged, and the waits since.
  std::optional<std::chrono::steady_clock::time_point> uniforms_busy_logged_;
  uint64_t uniforms_busy_waits_unlogged_ = 0;

  // 1. Host device, lent by the provider.
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* command_queue_ = nullptr;

  // 2. Blocking-wait event: null when the device cannot make one.
  MTL::SharedEvent* wait_event_ = nullptr;
  uint64_t wait_event_value_ = 0;  // last value signalled on it

  // 3. Default targets and pass.
  uint32_t default_width_ = kDefaultWidth;
  uint32_t default_height_ = kDefaultHeight;
  MTL::Texture* default_render_target_ = nullptr;
  MTL::Texture* default_depth_stencil_ = nullptr;
  MTL::RenderPassDescriptor* default_render_pass_ = nullptr;

  // 4. Submission. The command buffer and the encoder are retained while open.
  MTL::CommandBuffer* command_buffer_ = nullptr;
  MTL::RenderCommandEncoder* render_encoder_ = nullptr;
  MTL::RenderPassDescriptor* render_encoder_pass_copy_ = nullptr;  // retained
  MTL::RenderPassDescriptor* render_encoder_pass_ = nullptr;       // not retained
  NS::AutoreleasePool* command_buffer_pool_ = nullptr;
  uint64_t current_submission_ = 0;
  uint64_t processed_submission_ = 0;
  std::atomic<uint64_t> completed_submission_{0};
  std::atomic<int32_t> pending_completion_handlers_{0};
  // What every completion handler reaches the processor through. When the bounded wait for the
  // handlers gives up, the link is cut: a handler that runs later finds no processor and does
  // nothing, instead of touching members that are being freed.
  struct CompletionHandlerLink {
    explicit CompletionHandlerLink(MetalCommandProcessor* processor) : processor(processor) {}
    std::mutex mutex;  // held while a handler runs and while the link is cut
    MetalCommandProcessor* processor;
  };
  std::shared_ptr<CompletionHandlerLink> completion_handler_link_ = std::make_shared<CompletionHandlerLink>(this);
  // Counts a handler in pending_completion_handlers_ and adds it to the command buffer; `body`
  // runs on Metal's thread while the link holds, and the handler is uncounted right after it.
  template <typename Body>
  void AddCountedCompletionHandler(MTL::CommandBuffer* command_buffer, Body body) {
    pending_completion_handlers_.fetch_add(1, std::memory_order_acq_rel);
    command_buffer->addCompletedHandler(
        [link = completion_handler_link_, body = std::move(body)](MTL::CommandBuffer* completed) {
          std::lock_guard lock(link->mutex);
          if (!link->processor) return;
          body(completed);
          link->processor->pending_completion_handlers_.fetch_sub(1, std::memory_order_acq_rel);
        });
  }
  uint32_t draws_in_submission_ = 0;
  // Event words waiting for the submission open when they came (and all before it) to complete.
  struct HeldEventWord {
    uint64_t submission;
    uint32_t address_word;
    uint32_t value;
  };
  std::deque<HeldEventWord> held_event_words_;
  bool resolve_submit_deferred_ = false;
  bool frame_open_ = false;
  // The processor whose draw path is asking the texture cache for textures on this thread.
  static thread_local MetalCommandProcessor* texture_binding_owner_;

  // 5. Owned subsystems. The shared memory is a Metal one, held through its base (and destroyed
  // through its virtual destructor).
  std::unique_ptr<SharedMemory> shared_memory_;
  MTL::Buffer* shared_memory_buffer_ = nullptr;  // the shared memory's, lent
  std::unique_ptr<MetalPrimitiveProcessor> primitive_processor_;
  std::unique_ptr<MetalTextureCache> texture_cache_;
  std::unique_ptr<MetalRenderTargetCache> render_target_cache_;
  std::unique_ptr<SpirvShaderTranslator> shader_translator_;
  std::unordered_map<uint64_t, std::unique_ptr<MslShader>> shaders_;  // by ucode hash

  // 6. Null resources bound where a draw has nothing.
  MTL::Buffer* null_buffer_ = nullptr;
  MTL::Texture* null_texture_ = nullptr;
  MTL::SamplerState* null_sampler_ = nullptr;

  // 7. Uniforms memory: buffers of uniforms_ring_pages_ draw slots.
  MTL::Buffer* uniforms_buffer_ = nullptr;  // of the pool
  std::vector<MTL::Buffer*> uniforms_buffers_in_submission_;
  uint64_t uniforms_ring_pages_ = 0;
  std::vector<MTL::Buffer*> uniforms_pool_;  // retained, at most 16
  std::vector<MTL::Buffer*> uniforms_available_;
  std::mutex uniforms_mutex_;  // guards uniforms_pool_ and uniforms_available_
  // Counts uniforms_available_.
  std::unique_ptr<std::counting_semaphore<>> uniforms_semaphore_;
  bool uniforms_pool_ready_ = false;
  // Argument memory.
  std::vector<std::shared_ptr<SpirvArgumentBufferPage>> argument_pages_free_;
  std::vector<std::shared_ptr<SpirvArgumentBufferPage>> argument_pages_in_submission_;
  std::unordered_map<MTL::CommandBuffer*, std::vector<std::shared_ptr<SpirvArgumentBufferPage>>>
      argument_pages_in_flight_;
  std::mutex argument_mutex_;  // guards argument_pages_free_ and argument_pages_in_flight_

  // 8. Shader-constant tracking of the draw path: one bit per float constant the bound shader
  // reads, the dirty flags, the CPU copies of the constants, the per-slot stamps of the five
  // stamped blocks and the generations of the three constant blocks.
  std::array<uint64_t, 4> float_constant_map_vs_{};
  std::array<uint64_t, 4> float_constant_map_ps_{};
  bool float_constants_dirty_vs_ = true;
  bool float_constants_dirty_ps_ = true;
  bool bool_loop_constants_dirty_ = true;
  bool fetch_constants_dirty_ = true;
  // Vertex and pixel packed float constants, bool and loop constants, fetch constants.
  std::vector<uint8_t> constant_staging_;
  static constexpr size_t kStagingVertexFloatConstants = 0x0000;
  static constexpr size_t kStagingPixelFloatConstants = 0x1000;
  static constexpr size_t kStagingBoolLoopConstants = 0x2000;
  static constexpr size_t kStagingFetchConstants = 0x3000;
  static_assert(kStagingFetchConstants + 768 <= kConstantStagingBytes);
  enum SlotStamp : size_t {
    kSlotStampVertexSystemConstants,
    kSlotStampPixelSystemConstants,
    kSlotStampClipPlanes,
    kSlotStampVertexTessellationConstants,
    kSlotStampPixelTessellationConstants,
    kSlotStampCount,
  };
  std::array<std::vector<uint64_t>, kSlotStampCount> slot_stamps_;
  MTL::Buffer* slot_stamps_buffer_ = nullptr;  // the uniforms buffer the stamps were made for
  uint64_t system_constants_generation_ = 1;
  uint64_t clip_planes_generation_ = 1;
  uint64_t tessellation_constants_generation_ = 1;

  // 9. Asynchronous compilation, guarded by compile_mutex_ except the workers, the condition and
  // the failure-log times.
  std::priority_queue<MslShaderCompileRequest, std::vector<MslShaderCompileRequest>, MslShaderCompileRequestCompare>
      shader_compile_queue_;
  std::priority_queue<MslPipelineCompileRequest, std::vector<MslPipelineCompileRequest>,
                      MslPipelineCompileRequestCompare>
      pipeline_compile_queue_;
  std::unordered_set<MslShader::MslTranslation*> pending_shader_compiles_;
  std::unordered_set<MslShader::MslTranslation*> failed_shader_compiles_;
  std::unordered_set<uint64_t> pending_pipeline_compiles_;
  std::unordered_set<uint64_t> failed_pipeline_compiles_;
  std::unordered_map<uint64_t, MTL::RenderPipelineState*> msl_pipelines_;  // retained
  std::mutex compile_mutex_;
  std::condition_variable compile_cv_;
  std::vector<std::thread> compile_workers_;
  uint32_t active_compile_jobs_ = 0;
  bool compile_shutdown_ = false;
  std::atomic<int64_t> last_shader_failure_log_{0};  // steady-clock nanoseconds
  std::atomic<int64_t> last_pipeline_failure_log_{0};

  // 10. Tessellation: the four tessellation-factor compute pipelines (uniform triangle, uniform
  // quad, adaptive triangle, adaptive quad) and the tessellated render pipelines, each retained.
  std::array<MTL::ComputePipelineState*, 4> tess_factor_pipelines_{};
  std::unordered_map<uint64_t, MTL::RenderPipelineState*> msl_tess_pipelines_;

  // 11. Swap and copy.
  bool swap_issued_ = false;
  bool gamma_ramp_256_uploaded_ = false;
  bool gamma_ramp_pwl_uploaded_ = false;
  std::vector<ResolvedRange> resolved_ranges_;  // sorted, apart

  // 12. Residency of the current render encoder, and the draw path's depth/stencil states.
  std::unordered_map<MTL::Resource*, uint32_t> encoder_used_resources_;  // usage bits declared
  std::unordered_set<MTL::Heap*> encoder_used_heaps_;
  // What the current encoder was given, so that unchanged state is not sent again; cleared by
  // ResetMslRenderEncoderStateCache. Per stage: the direct texture and sampler bindings and the
  // argument buffer at buffer index 8.
  struct MslStageEncoderBindings {
    std::array<MTL::Texture*, MslTextureIndex::kMaxPerStage> textures{};
    uint32_t texture_count = 0;
    uint64_t texture_signature = 0;
    std::array<MTL::SamplerState*, MslBindings::kMaxSamplersPerStage> samplers{};
    uint32_t sampler_count = 0;
    uint64_t sampler_signature = 0;
    MTL::Buffer* argument_buffer = nullptr;
    uint64_t argument_buffer_offset = 0;
    bool argument_buffer_valid = false;
  };
  std::array<MslStageEncoderBindings, kMslStageCount> encoder_stage_bindings_{};
  MTL::Buffer* encoder_vertex_buffer_0_ = nullptr;    // the shared memory, normally
  MTL::Buffer* encoder_fragment_buffer_0_ = nullptr;
  MTL::Buffer* encoder_fragment_buffer_30_ = nullptr;  // null_buffer_, normally
  MTL::Buffer* encoder_uniforms_buffer_ = nullptr;
  uint64_t encoder_uniforms_vertex_offset_ = 0;
  uint64_t encoder_uniforms_pixel_offset_ = 0;
  bool encoder_uniforms_valid_ = false;
  MTL::RenderPipelineState* encoder_pipeline_ = nullptr;
  MTL::ScissorRect encoder_scissor_{};
  bool encoder_scissor_valid_ = false;
  std::array<float, 4> encoder_blend_color_{};
  bool encoder_blend_color_valid_ = false;
  // Per stage, what was last encoded into an argument buffer in this command buffer, so that a
  // later draw or encoder with the same layout and objects reuses the slice; cleared by
  // ResetMslCrossEncoderReuseCaches.
  struct MslArgumentBufferReuse {
    std::array<MTL::Texture*, MslTextureIndex::kMaxPerStage> textures{};
    uint32_t texture_count = 0;
    std::array<MTL::SamplerState*, MslBindings::kMaxSamplersPerStage> samplers{};
    uint32_t sampler_count = 0;
    MTL::Buffer* buffer = nullptr;  // null: nothing encoded
    uint64_t offset = 0;
    const MslShader::MslTranslation* translation = nullptr;
    uint32_t encoded_length = 0;
    uint64_t layout_signature = 0;
  };
  std::array<MslArgumentBufferReuse, kMslStageCount> argument_buffer_reuse_{};
  std::unordered_map<DepthStencilStateKey, MTL::DepthStencilState*, DepthStencilStateKeyHash>
      depth_stencil_states_;  // retained

  // 13. Draw issue probes.
  StringBuffer ucode_disassembly_;  // what AnalyzeUcode writes its listing into
  std::vector<draw_util::MemExportRange> memexport_ranges_;  // of the draw being issued
  orvix::metal::Ref<MTL::Buffer> fsi_live_probe_buffer_;  // private storage, made on first use
  uint64_t native_absolute_bias_frame_ = UINT64_MAX;  // forensic frame of the last pause-file check
  bool native_absolute_bias_active_ = false;
  bool tessellation_without_pixel_shader_logged_ = false;
  bool command_buffer_failure_logged_ = false;

  // 14. MSL draw encoding: draws whose depth bias became a depth-range shift.
  uint64_t absolute_depth_bias_draws_ = 0;

  // 15. Render pipelines and fixed-function state.

  // 16. Draw system constants: the blocks the translated shaders read, filled by
  // UpdateSpirvSystemConstantValues; their generations are in group 8.
  SpirvSystemConstants spirv_system_constants_{};
  SpirvClipPlaneConstants spirv_clip_planes_{};
  SpirvTessellationConstants spirv_tessellation_constants_{};

  // 17. Texture and sampler binding.

  // 18. Fragment-interlock probes.
  bool fsi_material_probe_done_ = false;
  FsiInterlockBuild fsi_live_build_;  // of the live replay's pipeline
  orvix::metal::Ref<MTL::RenderPipelineState> fsi_live_pipeline_;
  MTL::RenderPipelineState* fsi_live_pipeline_normal_ = nullptr;  // compared only
  uint64_t fsi_live_pipeline_modification_ = 0;
  orvix::metal::Ref<MTL::DepthStencilState> fsi_always_depth_stencil_;  // depth always, no write
  uint64_t fsi_live_applications_ = 0;
};

// QueueShaderDoneWrite of a Metal command processor; false for any other.
bool QueueMetalShaderDoneWrite(CommandProcessor* command_processor, uint32_t address, uint32_t value);

}  // namespace orvix::graphics::metal
