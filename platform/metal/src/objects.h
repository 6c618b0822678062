// The implementation classes behind the API's classes. Every object the API hands out is one of
// these; Of() goes from the API pointer to it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "Metal/Metal.hpp"
#include "MetalFX/MetalFX.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/metal/command_record.h"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/spirv_library.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"

namespace orvix::metal::detail {

// Misuse of the API and failed requests, reported the way a validation layer would: one line on
// standard error.
[[gnu::format(printf, 1, 2)]] void Report(const char* format, ...);

// True when the test-installed filter refuses this allocation.
bool Refused(Allocation kind, uint64_t bytes = 0);
// True when the fault filter fails this command buffer.
bool Faulted(MTL::CommandBuffer* buffer);

// True when [offset, offset + size) lies within [0, length); no sum is formed, so nothing wraps.
constexpr bool RangeFits(uint64_t offset, uint64_t size, uint64_t length) {
  return size <= length && offset <= length - size;
}

// The bytes from the start of the first of `count` runs of `run` bytes, `stride` apart, to the end
// of the last; nullopt when there are none or the sum does not fit 64 bits.
inline std::optional<uint64_t> StridedSpan(uint64_t count, uint64_t stride, uint64_t run) {
  uint64_t span;
  if (count == 0 || __builtin_mul_overflow(count - 1, stride, &span) || __builtin_add_overflow(span, run, &span)) {
    return std::nullopt;
  }
  return span;
}

template <class Impl, class Api>
Impl* ImplOf(const Api* object) {
  return static_cast<Impl*>(const_cast<Api*>(object));
}

// Zero-filled host memory, aligned for any texel or vector access. Large blocks are mapped so that
// untouched pages cost nothing.
class HostMemory {
 public:
  static std::unique_ptr<HostMemory> Allocate(size_t size);
  ~HostMemory();
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;
  std::byte* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  HostMemory(std::byte* data, size_t size, bool mapped) : data_(data), size_(size), mapped_(mapped) {}
  std::byte* data_;
  size_t size_;
  bool mapped_;
};

class RowPool;
class VulkanContext;
struct GuestPipeline;

class BufferImpl;
class TextureImpl;

class DeviceImpl final : public MTL::Device {
 public:
  explicit DeviceImpl(const DeviceTraits& traits);
  static DeviceImpl* Of(const MTL::Device* device) { return ImplOf<DeviceImpl>(device); }
  DeviceTraits Traits() const;
  void SetTraits(const DeviceTraits& traits);
  // Started on first use, so that devices that run no host work start no threads.
  RowPool& Rows();
  // Made at the first guest draw; torn down with the device.
  VulkanContext& Vulkan();
  // Null until then.
  VulkanContext* MadeVulkan() { return vulkan_made_ ? vulkan_.get() : nullptr; }
  // Waits, with a bound, for guest draws still running past their fence bound; true when none is
  // left running (at once when there is none, or the device never made its Vulkan context).
  bool SettleGuestDraws();
  // A texture's render-target images: their newer texels back to the host, and their end with the
  // texture's.
  void FetchTargets(const TextureImpl& storage);
  void ForgetTargets(uint64_t serial);
  // A buffer whose host memory the device imported ends: the import goes first.
  void ForgetImports(const BufferImpl* buffer);

 private:
  friend class MTL::Device;
  ~DeviceImpl() override;
  std::once_flag rows_started_;
  std::unique_ptr<RowPool> rows_;
  std::once_flag vulkan_started_;
  std::unique_ptr<VulkanContext> vulkan_;
  std::atomic<bool> vulkan_made_{false};
  mutable std::mutex mutex_;
  DeviceTraits traits_;
  NS::String* name_ = nullptr;
};

// --- Resources

// Whether an address (read from an argument buffer) is that of a texture or sampler state that
// lives now.
bool IsLiveTexture(const void* address);
bool IsLiveSampler(const void* address);

struct PixelFormatInfo {
  uint32_t bytes_per_texel;
  bool color;
  bool depth;
  bool stencil;
};
// Null for formats the stand-in has no storage for.
const PixelFormatInfo* FindPixelFormat(MTL::PixelFormat format);

class BufferImpl final : public MTL::Buffer {
 public:
  static BufferImpl* Of(const MTL::Buffer* buffer) { return ImplOf<BufferImpl>(buffer); }
  // Zeroed storage of its own, or (no copy) the caller's memory.
  static BufferImpl* Create(MTL::Device* device, size_t length, MTL::ResourceOptions options);
  static BufferImpl* CreateNoCopy(MTL::Device* device, void* pointer, size_t length,
                                  MTL::ResourceOptions options, MTL::BufferDeallocator deallocator);
  // The bytes, whatever the storage mode.
  std::byte* storage() const { return data_; }
  size_t size() const { return length_; }
  MTL::StorageMode storage_mode() const {
    return MTL::StorageMode((options_ >> MTL::ResourceStorageModeShift) & 0xF);
  }
  // The Vulkan context keeps an import of its bytes: its end lets the context free it.
  void SetImported() const { imported_.store(true); }

 private:
  BufferImpl(MTL::Device* device, MTL::ResourceOptions options);
  ~BufferImpl() override;
  std::byte* data_ = nullptr;
  size_t length_ = 0;
  std::unique_ptr<HostMemory> memory_;
  MTL::BufferDeallocator deallocator_;
  mutable std::atomic<bool> imported_{false};
};

struct TextureShape {
  MTL::TextureType type;
  MTL::PixelFormat format;
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t levels;
  uint32_t array_length;
  uint32_t samples;
};

// Where each level and slice of a texture lies in its storage.
struct TextureLayout {
  struct Level {
    uint32_t width, height, depth;
    size_t bytes_per_row, bytes_per_image, offset, slice_stride;
  };
  std::vector<Level> levels;
  uint32_t slices = 0;
  size_t total = 0;
};
TextureLayout MakeTextureLayout(const TextureShape& shape);
// A non-empty region inside the image.
bool RegionFits(const TexelImage& image, MTL::Origin origin, MTL::Size size);
uint32_t SlicesOf(MTL::TextureType type, uint32_t array_length);
// Validates a descriptor; reports and returns nullopt when it cannot make a texture.
std::optional<TextureShape> ShapeOf(const MTL::TextureDescriptor* descriptor, const char* what);

inline constexpr size_t kHeapAlignment = 16384;

// A rectangle of one level and slice's texels: [x0, x1) by [y0, y1), empty when either is.
struct TexelRect {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  // The smallest rectangle that holds both.
  TexelRect Hull(const TexelRect& other) const {
    if (Empty()) return other;
    if (other.Empty()) return *this;
    return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
  }
};

class TextureImpl final : public MTL::Texture {
 public:
  static TextureImpl* Of(const MTL::Texture* texture) { return ImplOf<TextureImpl>(texture); }
  // A texture with storage of its own, optionally placed in a heap.
  static TextureImpl* Create(MTL::Device* device, const MTL::TextureDescriptor* descriptor,
                             const TextureShape& shape, MTL::Heap* heap, size_t heap_bytes);
  static TextureImpl* CreateView(TextureImpl* parent, MTL::PixelFormat format,
                                 MTL::TextureType type, NS::Range levels, NS::Range slices,
                                 MTL::TextureSwizzleChannels swizzle);
  static TextureImpl* CreateOverBuffer(BufferImpl* buffer, const MTL::TextureDescriptor* descriptor,
                                       size_t offset, size_t bytes_per_row);
  void SetFramebufferOnly(bool only) { framebuffer_only_ = only; }

  // Null data for a level or slice it does not have. Every caller may write the texels: the whole
  // storage is marked written and device copies made before go stale. Texels a device image holds
  // newer ones of are fetched first.
  TexelImage Image(NS::UInteger level, NS::UInteger slice) const;
  // The same texels fetched but left unmarked: for readers, and for writers that mark what they
  // write (MarkWritten with a rectangle).
  TexelImage ImageForCopy(NS::UInteger level, NS::UInteger slice) const;
  // Where the host keeps the texels, neither fetched nor marked: for the device image that holds
  // them between batches.
  TexelImage ImageInPlace(NS::UInteger level, NS::UInteger slice) const;
  // Every texel of the storage written.
  void MarkWritten() const;
  // A rectangle of one level and slice written (clipped to it; every plane of a 3D level counts as
  // the whole storage): device images of the level and slice take only these texels again, and
  // those of the others none.
  void MarkWritten(NS::UInteger level, NS::UInteger slice, const TexelRect& rect) const;
  // What the host wrote of the level and slice whose texels start at `image` since WatchWrites gave
  // `count`: empty for nothing, nullopt for more than the marks kept tell (the whole of it).
  std::optional<TexelRect> WrittenSince(uint64_t count, const std::byte* image) const;
  // A render target's device image holds texels newer than the host's (set and cleared on the
  // storage by the Vulkan context, under its lock).
  void SetDeviceNewer(bool newer) const { Storage().device_newer_.store(newer, std::memory_order_release); }
  // The storage has had a device image: its end lets the Vulkan context free it.
  void SetResident() const { Storage().resident_.store(true); }
  // The texture that owns the texels: itself, or the root of its views.
  const TextureImpl& Storage() const;
  // The storage's write count, watched from now on: the next access counts as a write. None for
  // texels over a buffer, written through its contents unseen.
  std::optional<uint64_t> WatchWrites() const;
  // Never reused within the process, unlike the address: device copies are kept by it.
  uint64_t serial() const { return serial_; }
  const TextureShape& shape() const { return shape_; }
  MTL::TextureUsage usage() const { return usage_; }
  bool CpuAccessible() const;

 private:
  friend class MTL::Texture;
  TextureImpl(MTL::Device* device, MTL::ResourceOptions options);
  ~TextureImpl() override;
  // Brings back the texels a device image holds newer ones of.
  void Fetch() const;

  // Kept by the storage's owner. Writers of the whole storage test `watched` and `whole` alone
  // until a copy is taken, so that per-texel accessors cost no shared stores or locks.
  struct WriteMark {
    std::atomic<uint64_t> count{0};
    std::atomic<bool> watched{false};
    // The last count under which the whole storage was written.
    std::atomic<uint64_t> whole{0};
    std::mutex mutex;
    // Under the mutex: the rectangles written under counts after `whole`, oldest first, by the
    // level and slice's first texel; a rectangle may hold more than was written under its count,
    // never less.
    struct Rect {
      uint64_t count;
      const std::byte* image;
      TexelRect rect;
    };
    static constexpr size_t kMaxRects = 16;
    std::vector<Rect> rects;
  };
  // Past kMaxRects: the oldest rectangle goes into a later one, or the whole storage counts as
  // written under its count.
  static void MakeRoom(WriteMark& mark);
  mutable WriteMark writes_;
  mutable std::atomic<bool> device_newer_{false};
  mutable std::atomic<bool> resident_{false};
  uint64_t serial_ = 0;

  TextureShape shape_{};
  MTL::TextureUsage usage_ = MTL::TextureUsageUnknown;
  MTL::TextureSwizzleChannels swizzle_ = MTL::TextureSwizzleChannels::Default();
  bool framebuffer_only_ = false;
  // A texture of its own: its storage and layout.
  std::unique_ptr<HostMemory> memory_;
  TextureLayout layout_;
  // A view: the texture it looks into, and where.
  Ref<MTL::Texture> parent_;
  uint32_t parent_level_ = 0;
  uint32_t parent_slice_ = 0;
  // A texture buffer: the buffer it looks into.
  Ref<MTL::Buffer> buffer_;
  size_t buffer_offset_ = 0;
  size_t buffer_bytes_per_row_ = 0;
};

class HeapImpl final : public MTL::Heap {
 public:
  static HeapImpl* Of(const MTL::Heap* heap) { return ImplOf<HeapImpl>(heap); }
  HeapImpl(MTL::Device* device, const MTL::HeapDescriptor* descriptor);
  void Return(size_t bytes);

 private:
  friend class MTL::Heap;
  Ref<MTL::Device> device_;
  MTL::StorageMode storage_;
  MTL::CPUCacheMode cache_;
  MTL::HazardTrackingMode hazard_;
  size_t size_;
  mutable std::mutex mutex_;
  size_t used_ = 0;
};

// --- States and libraries

class SamplerStateImpl final : public MTL::SamplerState {
 public:
  static SamplerStateImpl* Of(const MTL::SamplerState* state) { return ImplOf<SamplerStateImpl>(state); }
  SamplerStateImpl(MTL::Device* device, const MTL::SamplerDescriptor* descriptor);
  ~SamplerStateImpl() override;
  Ref<MTL::Device> device;
  Ref<MTL::SamplerDescriptor> descriptor;
};

class DepthStencilStateImpl final : public MTL::DepthStencilState {
 public:
  static DepthStencilStateImpl* Of(const MTL::DepthStencilState* state) {
    return ImplOf<DepthStencilStateImpl>(state);
  }
  DepthStencilStateImpl(MTL::Device* device, const MTL::DepthStencilDescriptor* descriptor);
  Ref<MTL::Device> device;
  Ref<MTL::DepthStencilDescriptor> descriptor;
};

struct MslSource;

class LibraryImpl final : public MTL::Library {
 public:
  static LibraryImpl* Of(const MTL::Library* library) { return ImplOf<LibraryImpl>(library); }
  LibraryImpl(MTL::Device* device, std::shared_ptr<const MslSource> source, const LibraryCompileOptions& options,
              std::shared_ptr<const SpirvSource> spirv = nullptr);
  Ref<MTL::Device> device;
  std::shared_ptr<const MslSource> source;
  LibraryCompileOptions options;
  std::shared_ptr<const SpirvSource> spirv;  // null: MSL alone
};

using HostImplementation = std::variant<ComputeFunction, DrawFunction>;

class FunctionImpl final : public MTL::Function {
 public:
  static FunctionImpl* Of(const MTL::Function* function) { return ImplOf<FunctionImpl>(function); }
  FunctionImpl(MTL::Device* device, std::shared_ptr<const MslSource> source, size_t entry_index,
               std::shared_ptr<const SpirvSource> spirv);
  ~FunctionImpl() override;
  Ref<MTL::Device> device;
  std::shared_ptr<const MslSource> source;
  std::shared_ptr<const SpirvSource> spirv;
  size_t entry_index;
  MTL::FunctionType type;
  NS::String* name;
  std::optional<HostImplementation> host;
};

class ArgumentEncoderImpl final : public MTL::ArgumentEncoder {
 public:
  static ArgumentEncoderImpl* Of(const MTL::ArgumentEncoder* e) { return ImplOf<ArgumentEncoderImpl>(e); }
  ArgumentEncoderImpl(MTL::Device* device, size_t entries) : device(device), entries(entries) {}
  // Where entry `index` goes in the bound buffer; null (reported) when out of range or unbound.
  std::byte* Slot(NS::UInteger index, const char* what);
  Ref<MTL::Device> device;
  size_t entries;
  Ref<MTL::Buffer> buffer;
  size_t offset = 0;
};

inline constexpr size_t kArgumentEntryBytes = 8;

// Parses source text; nullptr with the message in *error when it is malformed.
std::shared_ptr<const MslSource> ParseMsl(std::string text, std::string* error);
const std::string& MslText(const MslSource& source);
size_t MslEntryCount(const MslSource& source);
const std::string& MslEntryName(const MslSource& source, size_t index);
MTL::FunctionType MslEntryType(const MslSource& source, size_t index);
std::optional<size_t> FindMslEntry(const MslSource& source, const std::string& name);
// The number of 8-byte entries of the argument struct that an entry point takes at
// [[buffer(index)]], or nullopt when it takes none there.
std::optional<size_t> ArgumentBufferEntries(const MslSource& source, size_t entry_index,
                                            size_t buffer_index);

// The registered implementation for a function, if any.
std::optional<HostImplementation> FindHostFunction(const std::string& entry, MTL::FunctionType type,
                                                   const std::string& source);

class RenderPipelineStateImpl final : public MTL::RenderPipelineState {
 public:
  static RenderPipelineStateImpl* Of(const MTL::RenderPipelineState* state) {
    return ImplOf<RenderPipelineStateImpl>(state);
  }
  RenderPipelineStateImpl(MTL::Device* device, const MTL::RenderPipelineDescriptor* descriptor);
  Ref<MTL::Device> device;
  Ref<MTL::RenderPipelineDescriptor> descriptor;
  const DrawFunction* draw = nullptr;  // the host implementation of its draws, if any
  std::shared_ptr<GuestPipeline> guest;  // functions with SPIR-V: its draws run through Vulkan
};

class ComputePipelineStateImpl final : public MTL::ComputePipelineState {
 public:
  static ComputePipelineStateImpl* Of(const MTL::ComputePipelineState* state) {
    return ImplOf<ComputePipelineStateImpl>(state);
  }
  ComputePipelineStateImpl(MTL::Device* device, const MTL::Function* function);
  Ref<MTL::Device> device;
  Ref<MTL::Function> function;
  const ComputeFunction* compute = nullptr;
  // A function with SPIR-V: its dispatches run on the Vulkan device, `compute` only without one.
  std::shared_ptr<const SpirvSource> spirv;
};

// --- Events, queues, command buffers and encoders

class SharedEventImpl final : public MTL::SharedEvent {
 public:
  static SharedEventImpl* Of(const MTL::Event* event) {
    return static_cast<SharedEventImpl*>(const_cast<MTL::Event*>(event));
  }
  explicit SharedEventImpl(MTL::Device* device) : device(device) {}
  uint64_t Value() const;
  void Signal(uint64_t value);
  // False when the time passes first; nullopt waits without a limit.
  bool WaitFor(uint64_t value, std::optional<std::chrono::milliseconds> limit);

  Ref<MTL::Device> device;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t value_ = 0;
};

class CommandBufferImpl;

// The thread that runs one queue's committed command buffers in order.
class QueueWorker {
 public:
  static std::shared_ptr<QueueWorker> Start();
  void Submit(CommandBufferImpl* command_buffer);  // takes a reference
  // Lets the thread end once everything submitted has run; joins it unless called from it.
  void Stop();
  bool OnWorkerThread() const { return std::this_thread::get_id() == thread_id_; }

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<CommandBufferImpl*> pending_;
  bool stop_ = false;
  std::atomic<bool> ready_{false};  // pending_ holds a buffer or stop_ is set: what the thread spins on
  std::thread thread_;
  std::thread::id thread_id_;
};

class CommandQueueImpl final : public MTL::CommandQueue {
 public:
  static CommandQueueImpl* Of(const MTL::CommandQueue* queue) { return ImplOf<CommandQueueImpl>(queue); }
  explicit CommandQueueImpl(MTL::Device* device);
  ~CommandQueueImpl() override;
  Ref<MTL::Device> device;
  std::shared_ptr<QueueWorker> worker;
};

struct EncoderState;

class CommandBufferImpl final : public MTL::CommandBuffer {
 public:
  static CommandBufferImpl* Of(const MTL::CommandBuffer* cb) { return ImplOf<CommandBufferImpl>(cb); }
  explicit CommandBufferImpl(CommandQueueImpl* queue);
  ~CommandBufferImpl() override;

  // Appends a step; refused (reported) after commit or while an encoder is open.
  bool AddStep(CommandBufferStep step, const char* what);
  // Opening an encoder: refused while another is open or after commit.
  bool BeginEncoder(EncoderState* encoder, const char* what);
  void EndEncoder(EncoderState* encoder, EncoderRecord record);
  // On the queue's thread: runs the steps, completes, runs the handlers, lets go of the record.
  void Execute();
  // Its late work on the device never ended: what its handlers would hand on stays out of use.
  void WithholdHandlers();

  Ref<MTL::Device> device;
  Ref<MTL::CommandQueue> queue;

 private:
  friend class MTL::CommandBuffer;
  std::vector<CommandBufferStep> steps_;
  std::vector<MTL::HandlerFunction> handlers_;
  EncoderState* open_encoder_ = nullptr;
  bool committed_ = false;
  std::atomic<MTL::CommandBufferStatus> status_{MTL::CommandBufferStatusNotEnqueued};
  std::atomic<double> gpu_start_{0.0};
  std::atomic<double> gpu_end_{0.0};
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  std::atomic<bool> finished_{false};  // set under mutex_; read without it by a spinning wait
};

// What an encoder records until it ends.
struct EncoderState {
  EncoderState(CommandBufferImpl* command_buffer, EncoderKind kind, const MTL::CommandEncoder* owner);
  // False (reported) once the encoder has ended.
  bool Accepts(const char* what);
  void Add(EncoderCall call, const char* what) {
    if (Accepts(what)) record.calls.push_back(std::move(call));
  }
  void End();

  Ref<MTL::CommandBuffer> command_buffer;
  EncoderRecord record;
  const MTL::CommandEncoder* owner;  // for the label
  bool ended = false;
};

class RenderCommandEncoderImpl final : public MTL::RenderCommandEncoder {
 public:
  static RenderCommandEncoderImpl* Of(const MTL::RenderCommandEncoder* e) {
    return ImplOf<RenderCommandEncoderImpl>(e);
  }
  // Keeps a copy of the pass, as it was when the encoder was made.
  RenderCommandEncoderImpl(CommandBufferImpl* command_buffer, const MTL::RenderPassDescriptor* pass);
  ~RenderCommandEncoderImpl() override;
  EncoderState state;
};

class ComputeCommandEncoderImpl final : public MTL::ComputeCommandEncoder {
 public:
  static ComputeCommandEncoderImpl* Of(const MTL::ComputeCommandEncoder* e) {
    return ImplOf<ComputeCommandEncoderImpl>(e);
  }
  explicit ComputeCommandEncoderImpl(CommandBufferImpl* command_buffer);
  ~ComputeCommandEncoderImpl() override;
  EncoderState state;
};

class BlitCommandEncoderImpl final : public MTL::BlitCommandEncoder {
 public:
  static BlitCommandEncoderImpl* Of(const MTL::BlitCommandEncoder* e) {
    return ImplOf<BlitCommandEncoderImpl>(e);
  }
  explicit BlitCommandEncoderImpl(CommandBufferImpl* command_buffer);
  ~BlitCommandEncoderImpl() override;
  EncoderState state;
};

// Runs one encoder's record (clears, copies, host implementations).
void ExecuteEncoder(const EncoderRecord& record);
// The size of the pass's first attachment: the default viewport and scissor cover it.
std::pair<uint32_t, uint32_t> PassSize(const MTL::RenderPassDescriptor* pass);
void ExecuteSpatialScale(const step::SpatialScale& scale);
// Hands a finished command buffer's record to the active recorder; false when there is none.
bool DeliverRecord(CommandBufferRecord& record);

// --- Presentation

class MetalLayerImpl final : public CA::MetalLayer {
 public:
  static MetalLayerImpl* Of(const CA::MetalLayer* layer) { return ImplOf<MetalLayerImpl>(layer); }
  MetalLayerImpl() = default;
  void Present(MTL::Texture* texture);
  void SetSink(DrawableSink sink);

 private:
  friend class CA::MetalLayer;
  mutable std::mutex mutex_;
  Ref<MTL::Device> device_;
  MTL::PixelFormat format_ = MTL::PixelFormatBGRA8Unorm;
  CGSize size_{0.0, 0.0};
  CGFloat scale_ = 1.0;
  bool framebuffer_only_ = true;
  DrawableSink sink_;
  NS::UInteger drawables_made_ = 0;
  // The drawables' textures, reused once nothing but the pool holds them (as a window system's
  // layer keeps a few images going round), so that a frame neither allocates nor clears one.
  static constexpr size_t kPooledDrawables = 3;
  std::vector<Ref<MTL::Texture>> pool_;
};

class MetalDrawableImpl final : public CA::MetalDrawable {
 public:
  static MetalDrawableImpl* Of(const MTL::Drawable* d) {
    return static_cast<MetalDrawableImpl*>(const_cast<MTL::Drawable*>(d));
  }
  MetalDrawableImpl(MetalLayerImpl* layer, MTL::Texture* texture, NS::UInteger id);
  void Present();
  Ref<CA::MetalLayer> layer;
  Ref<MTL::Texture> texture;
  NS::UInteger id;

 private:
  std::atomic<bool> presented_{false};
};

class SpatialScalerImpl final : public MTLFX::SpatialScaler {
 public:
  static SpatialScalerImpl* Of(const MTLFX::SpatialScaler* s) { return ImplOf<SpatialScalerImpl>(s); }
  explicit SpatialScalerImpl(const MTLFX::SpatialScalerDescriptor* descriptor);
  NS::UInteger input_width, input_height, output_width, output_height;
  MTL::PixelFormat color_format, output_format;
  MTLFX::SpatialScalerColorProcessingMode mode;
  Ref<MTL::Texture> color;
  Ref<MTL::Texture> output;
  NS::UInteger content_width = 0;
  NS::UInteger content_height = 0;
};

}  // namespace orvix::metal::detail
