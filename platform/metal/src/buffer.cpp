// Buffers: host memory of their own, or (no copy) memory the caller keeps, such as guest memory.
#include <unistd.h>

#include <cstring>

#include "src/objects.h"

namespace orvix::metal::detail {

// Keeps the device alive for as long as the buffer exists; ~Resource gives this reference back.
// The memory fields stay unset here: Create and CreateNoCopy fill them.
BufferImpl::BufferImpl(MTL::Device* device, MTL::ResourceOptions options) {
  device_ = device->retain();
  options_ = options;
}

BufferImpl::~BufferImpl() {
  // While its bytes are still the buffer's.
  if (imported_.load()) DeviceImpl::Of(device_)->ForgetImports(this);
  // Only CreateNoCopy sets a deallocator, so memory from Create is not handed to one. device_ is
  // still valid in this body, because the base destructor that releases it runs afterwards.
  if (deallocator_) deallocator_(data_, length_);
}

// Each refusal returns null before a BufferImpl exists, so no failure path has an object to undo.
BufferImpl* BufferImpl::Create(MTL::Device* device, size_t length, MTL::ResourceOptions options) {
  if (length == 0) {
    Report("newBuffer: a buffer cannot be empty");
    return nullptr;
  }
  if (length > device->maxBufferLength()) {
    Report("newBuffer: %zu bytes exceed the device's maximum buffer length", length);
    return nullptr;
  }
  if (Refused(Allocation::kBuffer, length)) return nullptr;
  std::unique_ptr<HostMemory> memory = HostMemory::Allocate(length);
  if (!memory) {
    Report("newBuffer: out of memory for %zu bytes", length);
    return nullptr;
  }
  BufferImpl* buffer = new BufferImpl(device, options);
  // Read before the move below, which leaves the local pointer null.
  buffer->data_ = memory->data();
  buffer->length_ = length;
  buffer->allocated_size_ = length;
  buffer->memory_ = std::move(memory);
  return buffer;
}

BufferImpl* BufferImpl::CreateNoCopy(MTL::Device* device, void* pointer, size_t length,
                                     MTL::ResourceOptions options, MTL::BufferDeallocator deallocator) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Both the address and the length must be multiples of the page size: with 4096-byte pages a
  // length of 8192 passes, while 5000 leaves 904 and is refused. On a refusal the deallocator is
  // not called, so the memory stays the caller's.
  if (!pointer || length == 0 || reinterpret_cast<uintptr_t>(pointer) % page != 0 || length % page != 0) {
    Report("newBuffer (no copy): %p + %zu is not a whole number of pages", pointer, length);
    return nullptr;
  }
  if ((options >> MTL::ResourceStorageModeShift & 0xF) == MTL::StorageModePrivate) {
    Report("newBuffer (no copy): private storage cannot alias CPU memory");
    return nullptr;
  }
  if (Refused(Allocation::kBuffer, length)) return nullptr;
  BufferImpl* buffer = new BufferImpl(device, options);
  buffer->data_ = static_cast<std::byte*>(pointer);
  buffer->length_ = length;
  buffer->allocated_size_ = length;
  // From here on the destructor hands the memory back through this callback.
  buffer->deallocator_ = std::move(deallocator);
  return buffer;
}

}  // namespace orvix::metal::detail

namespace MTL {

using orvix::metal::detail::BufferImpl;

Resource::~Resource() {
  if (heap_) heap_->release();
  if (device_) device_->release();
}

Device* Resource::device() const { return device_; }
StorageMode Resource::storageMode() const {
  // The mode is a four-bit field within the options. With a shift of 4, options 0x120 give 0x12,
  // and the mask leaves 2.
  return StorageMode((options_ >> ResourceStorageModeShift) & 0xF);
}
CPUCacheMode Resource::cpuCacheMode() const {
  return CPUCacheMode((options_ >> ResourceCPUCacheModeShift) & 0xF);
}
HazardTrackingMode Resource::hazardTrackingMode() const {
  return HazardTrackingMode((options_ >> ResourceHazardTrackingModeShift) & 0xF);
}
ResourceOptions Resource::resourceOptions() const { return options_; }
Heap* Resource::heap() const { return heap_; }

void* Buffer::contents() const {
  const BufferImpl* impl = BufferImpl::Of(this);
  // Private storage has host memory too, but its address is withheld from the application.
  return impl->storage_mode() == StorageModePrivate ? nullptr : impl->storage();
}

NS::UInteger Buffer::length() const { return BufferImpl::Of(this)->size(); }

Buffer* Device::newBuffer(NS::UInteger length, ResourceOptions options) {
  return BufferImpl::Create(this, length, options);
}

Buffer* Device::newBuffer(const void* bytes, NS::UInteger length, ResourceOptions options) {
  BufferImpl* buffer = BufferImpl::Create(this, length, options);
  // Writes through storage() and not contents(), which is null for private storage, so a private
  // buffer gets its initial bytes as well.
  if (buffer && bytes) std::memcpy(buffer->storage(), bytes, length);
  return buffer;
}

Buffer* Device::newBuffer(const void* pointer, NS::UInteger length, ResourceOptions options,
                          const BufferDeallocator& deallocator) {
  return BufferImpl::CreateNoCopy(this, const_cast<void*>(pointer), length, options, deallocator);
}

}  // namespace MTL
