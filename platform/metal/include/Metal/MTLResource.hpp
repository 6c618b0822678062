// Buffers, textures and heaps: real host memory.
#pragma once

#include <cstdint>

#include "Metal/MTLObject.hpp"
#include "Metal/MTLTypes.hpp"

namespace MTL {

// Declares the memory-backed objects of the API and the descriptors that shape them. Buffers and
// textures share one base, which holds the device, the packed options, the heap and the byte count
// that the implementation fills in once. A texture descriptor is a bag of settings handed to a
// heap or a buffer when a texture is made from it, and a texture can in turn produce views over
// its storage. Constructors are private or protected, so callers start from a static factory or
// from another object's "new" method.
class Heap;
class Texture;

class Resource : public NS::Referencing<Resource, LabelledObject> {
 public:
  Device* device() const;
  StorageMode storageMode() const;
  CPUCacheMode cpuCacheMode() const;
  HazardTrackingMode hazardTrackingMode() const;
  ResourceOptions resourceOptions() const;
  // The heap the resource was made from, or null.
  Heap* heap() const;
  NS::UInteger allocatedSize() const { return allocated_size_; }

 protected:
  Resource() = default;
  // Protected, so a delete through a Resource pointer does not compile outside the hierarchy;
  // owners give up their reference instead.
  ~Resource() override;
  // Set once by the implementation; the device and heap are retained.
  Device* device_ = nullptr;
  // Storage, cache and hazard modes have no fields of their own here and share this word.
  // Write-combined cache, private storage and untracked hazards make 1 + (2 << 4) + (1 << 8) =
  // 289. Zero is a meaningful value: shared storage with default cache and tracking.
  ResourceOptions options_ = 0;
  // Since a texture retains its heap, the heap is still alive when the texture is freed and its
  // bytes go back to the budget.
  Heap* heap_ = nullptr;
  NS::UInteger allocated_size_ = 0;
};

class TextureDescriptor : public NS::Referencing<TextureDescriptor> {
 public:
  static TextureDescriptor* alloc();
  // The member initialisers have already set the defaults, so this only completes the
  // alloc()->init() idiom. It returns the same object and takes no further reference.
  TextureDescriptor* init() { return this; }
  // Both autoreleased.
  static TextureDescriptor* texture2DDescriptor(PixelFormat format, NS::UInteger width,
                                                NS::UInteger height, bool mipmapped);
  // A texture buffer is a single row of texels, hence a width but no height or mipmap flag.
  static TextureDescriptor* textureBufferDescriptor(PixelFormat format, NS::UInteger width,
                                                    ResourceOptions options, TextureUsage usage);

  TextureType textureType() const { return type_; }
  void setTextureType(TextureType type) { type_ = type; }
  PixelFormat pixelFormat() const { return format_; }
  void setPixelFormat(PixelFormat format) { format_ = format; }
  NS::UInteger width() const { return width_; }
  void setWidth(NS::UInteger width) { width_ = width; }
  NS::UInteger height() const { return height_; }
  void setHeight(NS::UInteger height) { height_ = height; }
  NS::UInteger depth() const { return depth_; }
  void setDepth(NS::UInteger depth) { depth_ = depth; }
  NS::UInteger mipmapLevelCount() const { return mipmap_levels_; }
  void setMipmapLevelCount(NS::UInteger count) { mipmap_levels_ = count; }
  NS::UInteger sampleCount() const { return samples_; }
  void setSampleCount(NS::UInteger count) { samples_ = count; }
  NS::UInteger arrayLength() const { return array_length_; }
  void setArrayLength(NS::UInteger length) { array_length_ = length; }
  TextureUsage usage() const { return usage_; }
  void setUsage(TextureUsage usage) { usage_ = usage; }
  StorageMode storageMode() const { return storage_; }
  void setStorageMode(StorageMode mode) { storage_ = mode; }
  CPUCacheMode cpuCacheMode() const { return cache_; }
  void setCpuCacheMode(CPUCacheMode mode) { cache_ = mode; }
  HazardTrackingMode hazardTrackingMode() const { return hazard_; }
  void setHazardTrackingMode(HazardTrackingMode mode) { hazard_ = mode; }
  ResourceOptions resourceOptions() const;
  // The descriptor has no packed field: the modes live in storage_, cache_ and hazard_, the
  // reverse of Resource. The default modes correspond to the word 1 << 4 = 16, managed storage.
  void setResourceOptions(ResourceOptions options);
  TextureSwizzleChannels swizzle() const { return swizzle_; }
  void setSwizzle(TextureSwizzleChannels swizzle) { swizzle_ = swizzle; }

 private:
  TextureDescriptor() = default;
  TextureType type_ = TextureType2D;
  // The other defaults describe a 1x1 single-level 2D texture, but the format starts out invalid
  // and has to be chosen by the caller.
  PixelFormat format_ = PixelFormatInvalid;
  NS::UInteger width_ = 1;
  NS::UInteger height_ = 1;
  NS::UInteger depth_ = 1;
  NS::UInteger mipmap_levels_ = 1;
  NS::UInteger samples_ = 1;
  NS::UInteger array_length_ = 1;
  TextureUsage usage_ = TextureUsageShaderRead;
  // The heap descriptor below starts as private instead, so the two descriptors left at their
  // defaults do not name the same storage mode.
  StorageMode storage_ = StorageModeManaged;
  CPUCacheMode cache_ = CPUCacheModeDefaultCache;
  HazardTrackingMode hazard_ = HazardTrackingModeDefault;
  TextureSwizzleChannels swizzle_ = TextureSwizzleChannels::Default();
};

class Buffer : public NS::Referencing<Buffer, Resource> {
 public:
  // Null for private storage, whose bytes the CPU cannot reach.
  void* contents() const;
  NS::UInteger length() const;
  // A texture-buffer view over the bytes from offset on (+1).
  Texture* newTexture(const TextureDescriptor* descriptor, NS::UInteger offset,
                      NS::UInteger bytesPerRow);
  // Accepts the announcement of CPU writes that managed buffers call for, ignores the range and
  // does nothing.
  void didModifyRange(NS::Range) {}

 protected:
  Buffer() = default;
};

class Texture : public NS::Referencing<Texture, Resource> {
 public:
  TextureType textureType() const;
  PixelFormat pixelFormat() const;
  NS::UInteger width() const;
  NS::UInteger height() const;
  NS::UInteger depth() const;
  NS::UInteger mipmapLevelCount() const;
  NS::UInteger arrayLength() const;
  NS::UInteger sampleCount() const;
  TextureUsage usage() const;
  TextureSwizzleChannels swizzle() const;
  bool isFramebufferOnly() const;
  Texture* parentTexture() const;
  // In Metal a view counts levels and slices from its own start. For a view that begins at level 2
  // of its parent, level 0 of the view is the parent's level 2.
  NS::UInteger parentRelativeLevel() const;
  NS::UInteger parentRelativeSlice() const;
  Buffer* buffer() const;
  NS::UInteger bufferOffset() const;
  NS::UInteger bufferBytesPerRow() const;

  // CPU access; refused (with a message) for private storage.
  void replaceRegion(Region region, NS::UInteger level, const void* bytes, NS::UInteger bytesPerRow);
  // bytesPerRow is the distance between row starts in the source and bytesPerImage the distance
  // between depth planes. For a tightly packed 16x8 region of 4-byte texels they are 16 * 4 = 64
  // and 64 * 8 = 512.
  void replaceRegion(Region region, NS::UInteger level, NS::UInteger slice, const void* bytes,
                     NS::UInteger bytesPerRow, NS::UInteger bytesPerImage);
  void getBytes(void* bytes, NS::UInteger bytesPerRow, Region region, NS::UInteger level) const;
  // The order differs from replaceRegion: pitches come before the region, level and slice after
  // it. All the integers share one type, so swapped arguments still compile.
  void getBytes(void* bytes, NS::UInteger bytesPerRow, NS::UInteger bytesPerImage, Region region,
                NS::UInteger level, NS::UInteger slice) const;

  // Views share the storage (+1 each).
  Texture* newTextureView(PixelFormat format);
  // An NS::Range is a location and a length, not a first and last index: levels {2, 3} cover 2, 3
  // and 4.
  Texture* newTextureView(PixelFormat format, TextureType type, NS::Range levels, NS::Range slices);
  Texture* newTextureView(PixelFormat format, TextureType type, NS::Range levels, NS::Range slices,
                          TextureSwizzleChannels swizzle);

 protected:
  Texture() = default;
};

class HeapDescriptor : public NS::Referencing<HeapDescriptor> {
 public:
  static HeapDescriptor* alloc();
  HeapDescriptor* init() { return this; }

  NS::UInteger size() const { return size_; }
  void setSize(NS::UInteger size) { size_ = size; }
  StorageMode storageMode() const { return storage_; }
  void setStorageMode(StorageMode mode) { storage_ = mode; }
  CPUCacheMode cpuCacheMode() const { return cache_; }
  void setCpuCacheMode(CPUCacheMode mode) { cache_ = mode; }
  HazardTrackingMode hazardTrackingMode() const { return hazard_; }
  void setHazardTrackingMode(HazardTrackingMode mode) { hazard_ = mode; }
  HeapType type() const { return HeapTypeAutomatic; }
  // Automatic placement is the only kind offered, so the argument is dropped and type() stays
  // constant.
  void setType(HeapType) {}

 private:
  HeapDescriptor() = default;
  NS::UInteger size_ = 0;
  StorageMode storage_ = StorageModePrivate;
  CPUCacheMode cache_ = CPUCacheModeDefaultCache;
  HazardTrackingMode hazard_ = HazardTrackingModeDefault;
};

// A budget of bytes from which textures are placed; textures return their bytes when freed.
class Heap : public NS::Referencing<Heap, LabelledObject> {
 public:
  Device* device() const;
  StorageMode storageMode() const;
  CPUCacheMode cpuCacheMode() const;
  HazardTrackingMode hazardTrackingMode() const;
  NS::UInteger size() const;
  NS::UInteger usedSize() const;
  // Reports the whole budget, however little of it is occupied; usedSize() is the figure that
  // tells the occupied part.
  NS::UInteger currentAllocatedSize() const { return size(); }
  NS::UInteger maxAvailableSize(NS::UInteger alignment) const;
  Texture* newTexture(const TextureDescriptor* descriptor);  // +1, or null when it does not fit

 protected:
  Heap() = default;
};

}  // namespace MTL
