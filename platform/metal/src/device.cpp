// The device, its traits, allocation filtering, and what every object shares (labels, reports).
#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "src/objects.h"
#include "src/row_pool.h"
#include "src/vulkan_draws.h"

namespace orvix::metal {
namespace {

// Keeps the process-wide settings behind one mutex and builds the devices that read them. The
// system device is made from the default traits on first request and shared until new defaults
// drop it; from then on a device guards its own traits with its own mutex. Newly installed filters
// are copied out under the lock and run outside it. Host memory comes zeroed from the heap or from
// mappings, and freed mappings pass through a small cache. A device starts its Vulkan context and
// row threads on first use.
struct SystemState {
  std::mutex mutex;
  DeviceTraits default_traits;
  MTL::Device* device = nullptr;  // the system device, made on demand
  AllocationFilter filter;
  CommandBufferFaultFilter fault_filter;
};

SystemState& System() {
  static SystemState* state = new SystemState();  // outlives every static that may use it
  return *state;
}

}  // namespace

DeviceTraits DefaultDeviceTraits() {
  std::lock_guard lock(System().mutex);
  return System().default_traits;
}

// Drops the system device too, so the next CreateSystemDefaultDevice builds one from the new
// traits. A caller that still holds the old device keeps it, unaffected by the new defaults.
void SetDefaultDeviceTraits(const DeviceTraits& traits) {
  MTL::Device* previous;
  {
    std::lock_guard lock(System().mutex);
    System().default_traits = traits;
    previous = std::exchange(System().device, nullptr);
  }
  // Released after the lock is gone, because this may be the last reference and run the device's
  // destructor, which should not hold up other users of the system mutex.
  if (previous) previous->release();
}

void SetDeviceTraits(MTL::Device* device, const DeviceTraits& traits) {
  if (device) detail::DeviceImpl::Of(device)->SetTraits(traits);
}

void SetAllocationFilter(AllocationFilter filter) {
  std::lock_guard lock(System().mutex);
  System().filter = std::move(filter);
}

void SetCommandBufferFaultFilter(CommandBufferFaultFilter filter) {
  std::lock_guard lock(System().mutex);
  System().fault_filter = std::move(filter);
}

namespace detail {

void Report(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fprintf(stderr, "metal: %s\n", line);
}

// Without a filter nothing faults. The filter is called on a copy after the lock is dropped, so it
// may itself install another filter without deadlocking on the non-recursive mutex.
bool Faulted(MTL::CommandBuffer* buffer) {
  CommandBufferFaultFilter filter;
  {
    std::lock_guard lock(System().mutex);
    filter = System().fault_filter;
  }
  return filter && filter(buffer);
}

bool Refused(Allocation kind, uint64_t bytes) {
  AllocationFilter filter;
  {
    std::lock_guard lock(System().mutex);
    filter = System().filter;
  }
  return filter && filter(AllocationRequest{kind, bytes});
}

namespace {
constexpr size_t kMappedThreshold = size_t(1) << 20;
constexpr std::align_val_t kHostAlignment{256};

// Mappings freed lately, kept for the next allocation of their size: a frame's drawable and the
// like are made and freed every frame, and a new mapping costs a page fault a page on first touch.
// A few, none past a bound, so that what is kept stays small.
class KeptMappings {
 public:
  static KeptMappings& Get() {
    static KeptMappings* kept = new KeptMappings();  // never destroyed: freed memory may outlive statics
    return *kept;
  }
  // A kept mapping of exactly size bytes, or null.
  std::byte* Take(size_t size) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count_; ++i) {
      if (blocks_[i].size != size) continue;
      std::byte* data = blocks_[i].data;
      kept_bytes_ -= size;
      // The last block fills the hole, so the used entries stay at the front without gaps. Taking
      // index 0 of 3 moves index 2 there and leaves a count of 2.
      blocks_[i] = blocks_[--count_];
      return data;
    }
    return nullptr;
  }
  // Whether the mapping is kept; if not, the caller unmaps it.
  bool Keep(std::byte* data, size_t size) {
    std::lock_guard lock(mutex_);
    // kept_bytes_ never exceeds kKeptBytes, so the subtraction cannot wrap. With 40 MiB kept, a 30
    // MiB block is turned away even if a slot is free, because 24 MiB of room is left.
    if (count_ == kBlocks || size > kKeptBytes - kept_bytes_) return false;
    blocks_[count_++] = {data, size};
    kept_bytes_ += size;
    return true;
  }

 private:
  static constexpr size_t kBlocks = 4;
  static constexpr size_t kKeptBytes = size_t(64) << 20;
  struct Block {
    std::byte* data;
    size_t size;
  };
  std::mutex mutex_;
  Block blocks_[kBlocks] = {};
  size_t count_ = 0;
  size_t kept_bytes_ = 0;
};
}  // namespace

// Returns zeroed memory, or null for a size of zero or a failed allocation. The last constructor
// argument says whether the memory was mapped, and the destructor chooses how to free it by that.
std::unique_ptr<HostMemory> HostMemory::Allocate(size_t size) {
  if (size == 0) return nullptr;
  if (size >= kMappedThreshold) {
    if (std::byte* kept = KeptMappings::Get().Take(size)) {
      std::memset(kept, 0, size);  // as a new mapping reads
      return std::unique_ptr<HostMemory>(new HostMemory(kept, size, true));
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    return std::unique_ptr<HostMemory>(new HostMemory(static_cast<std::byte*>(mapped), size, true));
  }
  void* block = ::operator new(size, kHostAlignment, std::nothrow);
  if (!block) return nullptr;
  std::memset(block, 0, size);
  return std::unique_ptr<HostMemory>(new HostMemory(static_cast<std::byte*>(block), size, false));
}

// A mapping that Keep accepts belongs to the cache from then on and must not be unmapped here.
// Heap memory has to be deleted with the alignment it was allocated with.
HostMemory::~HostMemory() {
  if (mapped_) {
    if (!KeptMappings::Get().Keep(data_, size_)) munmap(data_, size_);
  } else {
    ::operator delete(data_, kHostAlignment);
  }
}

DeviceImpl::DeviceImpl(const DeviceTraits& traits)
    : traits_(traits), name_(NS::String::alloc()->init(traits.name.c_str(), NS::UTF8StringEncoding)) {}

DeviceImpl::~DeviceImpl() { name_->release(); }

VulkanContext& DeviceImpl::Vulkan() {
  std::call_once(vulkan_started_, [this] {
    vulkan_ = std::make_unique<VulkanContext>();
    vulkan_->rows = &Rows();
    // Set last, once the context exists and has its row pool. The forwarding methods below test
    // this flag so that they neither start Vulkan nor dereference a null vulkan_.
    vulkan_made_ = true;
  });
  return *vulkan_;
}

bool DeviceImpl::SettleGuestDraws() {
  return !vulkan_made_ || orvix::metal::detail::SettleGuestDraws(*vulkan_);
}

void DeviceImpl::FetchTargets(const TextureImpl& storage) {
  if (vulkan_made_) orvix::metal::detail::FetchTargets(*vulkan_, storage);
}

void DeviceImpl::ForgetTargets(uint64_t serial) {
  if (vulkan_made_) orvix::metal::detail::ForgetTargets(*vulkan_, serial);
}

void DeviceImpl::ForgetImports(const BufferImpl* buffer) {
  if (vulkan_made_) orvix::metal::detail::ForgetImports(*vulkan_, buffer);
}

RowPool& DeviceImpl::Rows() {
  // The queue thread takes a share too; a few helpers are enough for the presenter's passes and
  // leave cores to the game.
  static constexpr unsigned kMostRowThreads = 4;
  std::call_once(rows_started_, [this] {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread is counted in, hence the minus one: 8 cores give 3 helpers, 2 give 1, and
    // 1 core or an unknown count (reported as 0) gives none.
    rows_ = std::make_unique<RowPool>(std::min(cores, kMostRowThreads) - 1);
  });
  return *rows_;
}

DeviceTraits DeviceImpl::Traits() const {
  std::lock_guard lock(mutex_);
  return traits_;
}

void DeviceImpl::SetTraits(const DeviceTraits& traits) {
  std::lock_guard lock(mutex_);
  traits_ = traits;
  name_->release();
  name_ = NS::String::alloc()->init(traits.name.c_str(), NS::UTF8StringEncoding);
}

}  // namespace detail

// Without a device there is no pool, so the rows run on the calling thread as one block, and a
// count of zero calls nothing.
void ForEachRowBlock(const MTL::Device* device, uint32_t count, const RowBlockFunction& rows) {
  if (!device) {
    if (count) rows(0, count);
    return;
  }
  detail::DeviceImpl::Of(device)->Rows().Run(count, rows);
}

}  // namespace orvix::metal

namespace MTL {

using orvix::metal::Allocation;
using orvix::metal::detail::DeviceImpl;
using orvix::metal::detail::Refused;

void LabelledObject::setLabel(const NS::String* label) {
  // Copied before the old label is released, because the caller may pass the very label this
  // object holds.
  NS::String* copy = label ? label->copy() : nullptr;
  if (label_) label_->release();
  label_ = copy;
}

LabelledObject::~LabelledObject() {
  if (label_) label_->release();
}

Device* CreateSystemDefaultDevice() {
  auto& system = orvix::metal::System();
  std::lock_guard lock(system.mutex);
  if (!system.default_traits.present) return nullptr;
  if (!system.device) system.device = new DeviceImpl(system.default_traits);
  // The system keeps its own reference and the caller gets another, which the caller has to
  // release.
  return system.device->retain();
}

NS::String* Device::name() const {
  std::lock_guard lock(DeviceImpl::Of(this)->mutex_);
  return DeviceImpl::Of(this)->name_;
}

bool Device::hasUnifiedMemory() const { return DeviceImpl::Of(this)->Traits().unified_memory; }

uint64_t Device::recommendedMaxWorkingSetSize() const {
  return DeviceImpl::Of(this)->Traits().recommended_max_working_set_size;
}

bool Device::supportsFamily(GPUFamily family) const {
  const auto families = DeviceImpl::Of(this)->Traits().families;
  // An exact match: a higher family does not imply a lower one, so the traits must list each
  // family the device supports.
  return std::find(families.begin(), families.end(), family) != families.end();
}

bool Device::supportsBCTextureCompression() const { return DeviceImpl::Of(this)->Traits().bc_texture_compression; }

bool Device::supportsTextureSampleCount(NS::UInteger sample_count) const {
  // Binding the reference to a member of the returned copy keeps the whole copy alive until the
  // function ends.
  const std::vector<NS::UInteger>& counts = DeviceImpl::Of(this)->Traits().texture_sample_counts;
  return std::find(counts.begin(), counts.end(), sample_count) != counts.end();
}

NS::UInteger Device::maxBufferLength() const { return NS::UInteger(DeviceImpl::Of(this)->Traits().max_buffer_length); }

ArgumentBuffersTier Device::argumentBuffersSupport() const {
  return DeviceImpl::Of(this)->Traits().argument_buffers;
}

SharedEvent* Device::newSharedEvent() {
  if (!DeviceImpl::Of(this)->Traits().shared_events || Refused(Allocation::kSharedEvent)) {
    return nullptr;
  }
  return new orvix::metal::detail::SharedEventImpl(this);
}

CaptureDescriptor* CaptureDescriptor::alloc() { return new CaptureDescriptor(); }

CaptureManager* CaptureManager::sharedCaptureManager() {
  static CaptureManager* manager = new CaptureManager();
  return manager;
}

namespace {
std::atomic<bool> gpu_trace_capture{false};
}  // namespace

bool CaptureManager::supportsDestination(CaptureDestination destination) const {
  return destination == CaptureDestinationGPUTraceDocument && gpu_trace_capture.load();
}

// A failure returns false, leaves capturing_ as it was, and fills *error if the caller gave a
// place for it. The capture counts as running once the document is written.
bool CaptureManager::startCapture(const CaptureDescriptor* descriptor, NS::Error** error) {
  auto fail = [error](const char* description) {
    if (error) *error = NS::Error::error("MTLCaptureErrorDomain", 1, description);
    return false;
  };
  if (!descriptor || !supportsDestination(descriptor->destination())) {
    return fail("GPU capture is not supported on this machine");
  }
  if (capturing_.load()) return fail("a capture is already running");
  // Mode "wx" makes fopen fail when the path already exists, so an earlier document is not
  // overwritten.
  std::FILE* document = std::fopen(descriptor->outputPath().c_str(), "wx");
  if (!document) return fail("the trace document cannot be created");
  std::fputs("stand-in GPU trace document\n", document);
  std::fclose(document);
  capturing_ = true;
  return true;
}

}  // namespace MTL

namespace orvix::metal {

void SetGpuTraceCapture(bool supported) { MTL::gpu_trace_capture.store(supported); }

}  // namespace orvix::metal

