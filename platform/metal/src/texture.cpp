// Textures with real storage, views into it, texture buffers, and heaps that budget their bytes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "src/objects.h"

namespace orvix::metal::detail {
namespace {

// Rounds up by integer division, so the alignment need not be a power of two, but it must not be
// zero. With an alignment of 64, 100 becomes 163 / 64 * 64 = 128, and 128 stays 128.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The device's limits: the extent of 1D, 2D and cube textures, of 3D ones, slices of arrays, texels
// of a texture buffer, and the alignment of textures that look into a buffer.
constexpr NS::UInteger kMaxTextureExtent = 16384;
constexpr NS::UInteger kMaxVolumeExtent = 2048;
constexpr NS::UInteger kMaxArrayLength = 2048;
constexpr NS::UInteger kMaxTextureBufferWidth = NS::UInteger(1) << 28;
constexpr NS::UInteger kLinearTextureAlignment = 16;
constexpr NS::UInteger kMaxSampleCount = 8;

// The length of a full mip chain: the longest side halves, rounding down, until it is 1. A 5x3
// image has bit_width(5) = 3 levels (5, 2, 1), and an extent of 16384 has 15.
uint32_t MaxLevels(uint32_t width, uint32_t height, uint32_t depth) {
  return uint32_t(std::bit_width(std::max({width, height, depth})));
}

bool IsMultisample(MTL::TextureType type) {
  return type == MTL::TextureType2DMultisample || type == MTL::TextureType2DMultisampleArray;
}

bool IsArray(MTL::TextureType type) {
  return type == MTL::TextureType1DArray || type == MTL::TextureType2DArray ||
         type == MTL::TextureTypeCubeArray || type == MTL::TextureType2DMultisampleArray;
}

MTL::ResourceOptions OptionsOf(const MTL::TextureDescriptor* descriptor) { return descriptor->resourceOptions(); }

}  // namespace

// Slices are what layouts and views count in: a cube array of length 2 has 12. Types that are not
// arrays give 1 whatever the length says, 3D textures too, whose depth planes lie inside their one
// slice.
uint32_t SlicesOf(MTL::TextureType type, uint32_t array_length) {
  if (type == MTL::TextureTypeCube) return 6;
  if (type == MTL::TextureTypeCubeArray) return 6 * array_length;
  return IsArray(type) ? array_length : 1;
}

// Turns a descriptor into a shape that the rest of this code can take without checks:
// MakeTextureLayout dereferences the format's entry and TextureImpl::Create allocates what comes
// out. Each refusal is reported under the name in what and gives nullopt.
std::optional<TextureShape> ShapeOf(const MTL::TextureDescriptor* descriptor, const char* what) {
  if (!descriptor) {
    Report("%s: no descriptor", what);
    return std::nullopt;
  }
  // Checked before they are narrowed to the shape's 32 bits.
  const NS::UInteger max_extent = descriptor->textureType() == MTL::TextureType3D ? kMaxVolumeExtent : kMaxTextureExtent;
  // The level count is held here only to the longest chain of the type's largest extent (15
  // levels, or 12 for 3D), enough to narrow it. The bound for the actual size comes further down.
  if (descriptor->width() > max_extent || descriptor->height() > max_extent ||
      descriptor->depth() > kMaxVolumeExtent || descriptor->arrayLength() > kMaxArrayLength ||
      descriptor->mipmapLevelCount() > MaxLevels(uint32_t(max_extent), 1, 1) ||
      descriptor->sampleCount() > kMaxSampleCount) {
    Report("%s: %lux%lux%lu, %lu levels, %lu slices, %lu samples exceed the device's limits (%lu texels a side, "
           "%lu slices)",
           what, static_cast<unsigned long>(descriptor->width()), static_cast<unsigned long>(descriptor->height()),
           static_cast<unsigned long>(descriptor->depth()), static_cast<unsigned long>(descriptor->mipmapLevelCount()),
           static_cast<unsigned long>(descriptor->arrayLength()), static_cast<unsigned long>(descriptor->sampleCount()),
           static_cast<unsigned long>(max_extent), static_cast<unsigned long>(kMaxArrayLength));
    return std::nullopt;
  }
  TextureShape shape{descriptor->textureType(),         descriptor->pixelFormat(),
                     uint32_t(descriptor->width()),     uint32_t(descriptor->height()),
                     uint32_t(descriptor->depth()),     uint32_t(descriptor->mipmapLevelCount()),
                     uint32_t(descriptor->arrayLength()), uint32_t(descriptor->sampleCount())};
  // Reports the narrowed shape along with the reason, and returns the empty result so that each
  // rule below fits one return.
  auto refuse = [&](const char* why) -> std::optional<TextureShape> {
    Report("%s: %s (type %u, format %u, %ux%ux%u, %u levels, %u slices, %u samples)", what, why,
           unsigned(shape.type), unsigned(shape.format), shape.width, shape.height, shape.depth,
           shape.levels, shape.array_length, shape.samples);
    return std::nullopt;
  };
  if (!FindPixelFormat(shape.format)) return refuse("the pixel format has no storage here");
  if (shape.type == MTL::TextureTypeTextureBuffer) return refuse("texture buffers are made from buffers");
  // A zero must stop here: MakeTextureLayout raises each extent to at least 1 and would quietly
  // lay out a texel for it.
  if (shape.width == 0 || shape.height == 0 || shape.depth == 0) return refuse("empty size");
  if (shape.type != MTL::TextureType3D && shape.depth != 1) return refuse("only 3D textures have depth");
  if ((shape.type == MTL::TextureType1D || shape.type == MTL::TextureType1DArray) && shape.height != 1) {
    return refuse("1D textures have a height of 1");
  }
  if ((shape.type == MTL::TextureTypeCube || shape.type == MTL::TextureTypeCubeArray) &&
      shape.width != shape.height) {
    return refuse("cube faces are square");
  }
  // For cube arrays the length counts cubes, not faces. Types that are not arrays must say 1, as
  // SlicesOf would ignore anything else.
  if (shape.array_length == 0 || (!IsArray(shape.type) && shape.array_length != 1)) {
    return refuse("bad array length");
  }
  // The exact bound: 8x4 allows bit_width(8) = 4 levels, 8x4, 4x2, 2x1 and 1x1. Depth takes part
  // too, so a deep 3D texture may have more levels than its width alone gives.
  if (shape.levels == 0 || shape.levels > MaxLevels(shape.width, shape.height, shape.depth)) {
    return refuse("bad mipmap level count");
  }
  if (shape.samples != 1 && shape.samples != 2 && shape.samples != 4 && shape.samples != 8) {
    return refuse("bad sample count");
  }
  // Refuses both mismatches: a multisample type with one sample, and any other type with more than
  // one.
  if ((shape.samples > 1) != IsMultisample(shape.type)) {
    return refuse("multisample types and sample counts above 1 go together");
  }
  if (shape.samples > 1 && shape.levels != 1) return refuse("multisample textures have one level");
  return shape;
}

// Places the levels one after another, and within a level its slices back to back, each with all
// its depth planes. A 4x4 texture of 4-byte texels with three levels and one slice has them at
// offsets 0, 64 and 80, 84 bytes in total. The shape must have passed ShapeOf.
TextureLayout MakeTextureLayout(const TextureShape& shape) {
  TextureLayout layout;
  // Counts all samples of a pixel, so the row and image strides below cover them: 4 bytes a texel
  // at 4 samples make 16.
  const size_t texel = size_t(FindPixelFormat(shape.format)->bytes_per_texel) * shape.samples;
  layout.slices = SlicesOf(shape.type, shape.array_length);
  for (uint32_t level = 0; level < shape.levels; ++level) {
    TextureLayout::Level l;
    // A short side stays at 1 while the longer one goes on halving: 8x2 at level 2 is 2x1, as 2 >>
    // 2 would be 0.
    l.width = std::max(1u, shape.width >> level);
    l.height = std::max(1u, shape.height >> level);
    l.depth = std::max(1u, shape.depth >> level);
    l.bytes_per_row = l.width * texel;
    l.bytes_per_image = l.bytes_per_row * l.height;
    l.slice_stride = l.bytes_per_image * l.depth;
    l.offset = layout.total;
    layout.total += l.slice_stride * layout.slices;
    layout.levels.push_back(l);
  }
  return layout;
}

namespace {
// The addresses of the textures that exist now, views and textures over buffers included, since
// the constructor adds each and the destructor removes it. The mutex guards the set.
struct LiveTextures {
  std::mutex mutex;
  std::unordered_set<const void*> textures;
};
LiveTextures& Live() {
  static LiveTextures* live = new LiveTextures();  // textures may outlive the statics
  return *live;
}
}  // namespace

// Looks the address up without reading through it, so it may point to anything. The answer is that
// of the moment: once the lock is gone, another thread may release the texture, or a new one may
// take the same address.
bool IsLiveTexture(const void* address) {
  std::lock_guard lock(Live().mutex);
  return Live().textures.contains(address);
}

// Shared by the three Create functions, which fill in the shape and the storage afterwards; the
// texture is thus already listed as live before it is complete. Serials start at 1 and, unlike
// addresses, are not used again after a texture dies, so they can name it to the device.
TextureImpl::TextureImpl(MTL::Device* device, MTL::ResourceOptions options) {
  static std::atomic<uint64_t> serials{0};
  serial_ = ++serials;
  device_ = device->retain();
  options_ = options;
  std::lock_guard lock(Live().mutex);
  // The set holds untyped addresses, and a base class may lie at another address than the whole
  // object. The destructor therefore casts in the same way, and IsLiveTexture expects the address
  // of the MTL::Texture.
  Live().textures.insert(static_cast<const MTL::Texture*>(this));
}

TextureImpl::~TextureImpl() {
  // Done while the texture is still whole: the device drops what it keeps under this serial before
  // the storage goes.
  if (resident_.load()) DeviceImpl::Of(device_)->ForgetTargets(serial_);
  {
    // The inner scope lets go of the registry before the heap's mutex is taken below, so the two
    // locks are never held together here.
    std::lock_guard lock(Live().mutex);
    Live().textures.erase(static_cast<const MTL::Texture*>(this));
  }
  // Gives back exactly what Heap::newTexture reserved, which Create kept in allocated_size_. Views
  // and textures over buffers have no heap_ and return nothing.
  if (heap_) HeapImpl::Of(heap_)->Return(allocated_size_);
}

bool TextureImpl::CpuAccessible() const {
  MTL::StorageMode mode = storageMode();
  return mode != MTL::StorageModePrivate && mode != MTL::StorageModeMemoryless;
}

// Makes a texture with memory of its own, from a shape that ShapeOf accepted. A heap texture gets
// its own host allocation too: the heap only counts heap_bytes, which the caller has reserved
// already. On null no texture exists to return them, so the caller must.
TextureImpl* TextureImpl::Create(MTL::Device* device, const MTL::TextureDescriptor* descriptor,
                                 const TextureShape& shape, MTL::Heap* heap, size_t heap_bytes) {
  TextureLayout layout = MakeTextureLayout(shape);
  if (Refused(Allocation::kTexture, layout.total)) return nullptr;
  std::unique_ptr<HostMemory> memory = HostMemory::Allocate(layout.total);
  if (!memory) {
    Report("newTexture: out of memory for %zu bytes", layout.total);
    return nullptr;
  }
  TextureImpl* texture = new TextureImpl(device, OptionsOf(descriptor));
  texture->shape_ = shape;
  texture->usage_ = descriptor->usage();
  texture->swizzle_ = descriptor->swizzle();
  texture->memory_ = std::move(memory);
  texture->layout_ = std::move(layout);
  // Read from the member because the local layout has been moved from. Without a heap the size is
  // the plain total, not rounded to the heap's alignment.
  texture->allocated_size_ = heap ? heap_bytes : texture->layout_.total;
  if (heap) texture->heap_ = heap->retain();
  return texture;
}

// A view has no memory: it keeps a reference to its parent and the level and slice it starts at,
// and ImageInPlace finds the texels through them. Both ranges are relative to the parent, which
// may itself be a view.
TextureImpl* TextureImpl::CreateView(TextureImpl* parent, MTL::PixelFormat format, MTL::TextureType type,
                                     NS::Range levels, NS::Range slices, MTL::TextureSwizzleChannels swizzle) {
  const TextureShape& from = parent->shape_;
  const PixelFormatInfo* info = FindPixelFormat(format);
  const uint32_t parent_slices = SlicesOf(from.type, from.array_length);
  auto refuse = [&](const char* why) -> TextureImpl* {
    Report("newTextureView: %s (format %u of %u, type %u of %u, levels %lu+%lu, slices %lu+%lu)", why,
           unsigned(format), unsigned(from.format), unsigned(type), unsigned(from.type),
           static_cast<unsigned long>(levels.location), static_cast<unsigned long>(levels.length),
           static_cast<unsigned long>(slices.location), static_cast<unsigned long>(slices.length));
    return nullptr;
  };
  // Holds for 2D textures over a buffer as well, as those also set buffer_. A chain of views
  // therefore always ends at a texture with its own memory.
  if (parent->buffer_) return refuse("texture buffers have no views");
  // The view reads its parent's rows with the parent's strides, which only fit if a texel takes as
  // many bytes in both formats.
  if (!info || info->bytes_per_texel != FindPixelFormat(from.format)->bytes_per_texel) {
    return refuse("the formats differ in texel size");
  }
  // Checked against the parent's own level count, not the storage's, so a view of a view cannot
  // reach past what its parent shows.
  if (levels.length == 0 || !RangeFits(levels.location, levels.length, from.levels)) {
    return refuse("levels out of range");
  }
  if (slices.length == 0 || !RangeFits(slices.location, slices.length, parent_slices)) {
    return refuse("slices out of range");
  }
  // 3D levels hold depth planes where other types hold slices, and multisampled texels have a
  // different stride, so neither can be read as the other. Cube and array types may be, such as a
  // cube as a 2D array of six slices.
  if (IsMultisample(type) != IsMultisample(from.type) || (type == MTL::TextureType3D) != (from.type == MTL::TextureType3D)) {
    return refuse("incompatible texture type");
  }
  uint32_t array_length = uint32_t(slices.length);
  // Turns slices back into an array length that SlicesOf maps to the same count: 12 slices of a
  // cube array give length 2, and a single cube gives length 1 for its 6 slices.
  if (type == MTL::TextureTypeCube || type == MTL::TextureTypeCubeArray) {
    if (slices.length % 6 != 0 || (type == MTL::TextureTypeCube && slices.length != 6)) {
      return refuse("cube views take six slices per cube");
    }
    array_length = type == MTL::TextureTypeCube ? 1 : uint32_t(slices.length / 6);
  } else if (!IsArray(type) && slices.length != 1) {
    return refuse("a view that is not an array takes one slice");
  }
  if (Refused(Allocation::kTextureView)) return nullptr;
  const uint32_t base = uint32_t(levels.location);
  TextureImpl* view = new TextureImpl(parent->device_, parent->options_);
  // The view's level 0 is the parent's first chosen level, so the extents shrink with it: a 256x64
  // parent seen from level 2 is 64x16.
  view->shape_ = TextureShape{type,
                              format,
                              std::max(1u, from.width >> base),
                              std::max(1u, from.height >> base),
                              std::max(1u, from.depth >> base),
                              uint32_t(levels.length),
                              array_length,
                              from.samples};
  view->usage_ = parent->usage_;
  view->swizzle_ = swizzle;
  view->framebuffer_only_ = parent->framebuffer_only_;
  view->parent_ = Ref<MTL::Texture>(parent);
  // Relative to the direct parent. ImageInPlace adds them up along the chain, so a view from level
  // 1 of a view from level 2 starts at level 3 of the storage.
  view->parent_level_ = base;
  view->parent_slice_ = uint32_t(slices.location);
  return view;
}

// Makes a texture that reads and writes the buffer's bytes in place and allocates no texels. It
// does its own checks rather than call ShapeOf, which refuses texture buffers.
TextureImpl* TextureImpl::CreateOverBuffer(BufferImpl* buffer, const MTL::TextureDescriptor* descriptor,
                                           size_t offset, size_t bytes_per_row) {
  if (!descriptor) {
    Report("Buffer::newTexture: no descriptor");
    return nullptr;
  }
  const PixelFormatInfo* info = FindPixelFormat(descriptor->pixelFormat());
  const MTL::TextureType type = descriptor->textureType();
  const size_t width = descriptor->width();
  const size_t height = descriptor->height();
  // One level and one sample, because the texture keeps a single offset and row stride, all that
  // ImageInPlace has to go by for a buffer.
  if (!info || (type != MTL::TextureTypeTextureBuffer && type != MTL::TextureType2D) ||
      descriptor->mipmapLevelCount() != 1 || descriptor->sampleCount() != 1 || width == 0 || height == 0 ||
      (type == MTL::TextureTypeTextureBuffer && height != 1)) {
    Report("Buffer::newTexture: unsupported descriptor (type %u, format %u, %zux%zu)", unsigned(type),
           unsigned(descriptor->pixelFormat()), width, height);
    return nullptr;
  }
  // These limits also make the width and height fit the shape's 32 bits below.
  const size_t max_width = type == MTL::TextureTypeTextureBuffer ? kMaxTextureBufferWidth : kMaxTextureExtent;
  if (width > max_width || height > kMaxTextureExtent) {
    Report("Buffer::newTexture: %zux%zu texels exceed the device's limit of %zu a row", width, height, max_width);
    return nullptr;
  }
  // Texels are read in place: their rows start aligned.
  if (offset % kLinearTextureAlignment != 0 ||
      (type == MTL::TextureType2D && bytes_per_row % kLinearTextureAlignment != 0)) {
    Report("Buffer::newTexture: offset %zu and %zu bytes per row must be multiples of %zu", offset, bytes_per_row,
           size_t(kLinearTextureAlignment));
    return nullptr;
  }
  const size_t row = width * info->bytes_per_texel;
  const std::optional<uint64_t> span = StridedSpan(height, bytes_per_row, row);
  // Rows shorter than their texels would overlap. A 2D row of 101 four-byte texels takes 404
  // bytes, so with the alignment above its stride must be at least 416. An empty span, for a size
  // that cannot be computed, is refused too.
  if (bytes_per_row < row || !span || !RangeFits(offset, *span, buffer->size())) {
    Report("Buffer::newTexture: %zux%zu texels at offset %zu, %zu bytes per row, exceed the %zu-byte buffer",
           width, height, offset, bytes_per_row, buffer->size());
    return nullptr;
  }
  if (Refused(Allocation::kTexture)) return nullptr;
  TextureImpl* texture = new TextureImpl(buffer->device(), buffer->resourceOptions());
  texture->shape_ = TextureShape{type, descriptor->pixelFormat(), uint32_t(width), uint32_t(height), 1, 1, 1, 1};
  texture->usage_ = descriptor->usage();
  texture->buffer_ = Ref<MTL::Buffer>(buffer);
  texture->buffer_offset_ = offset;
  texture->buffer_bytes_per_row_ = bytes_per_row;
  return texture;
}

// An image without data, which is what ImageInPlace gives for a bad level or slice, fits nothing,
// and neither does an empty region. The extents are those of the image's level; outside 3D
// textures the depth is 1, so only z = 0 with a depth of 1 passes.
bool RegionFits(const TexelImage& image, MTL::Origin origin, MTL::Size size) {
  return image.data && size.width > 0 && size.height > 0 && size.depth > 0 &&
         RangeFits(origin.x, size.width, image.width) && RangeFits(origin.y, size.height, image.height) &&
         RangeFits(origin.z, size.depth, image.depth);
}

// Follows the parents to the texture that holds the memory or the buffer. Write marks and the
// device_newer_ flag are kept there alone, so a write through one view is known to all the others.
const TextureImpl& TextureImpl::Storage() const {
  const TextureImpl* t = this;
  while (t->parent_) t = Of(t->parent_.get());
  return *t;
}

// Records that the whole storage may have been written. Writes are grouped under a count that
// rises only at the first write after a WatchWrites: if a watcher got 5, the next write raises it
// to 6, and further writes stay under 6 until someone watches again.
void TextureImpl::MarkWritten() const {
  WriteMark& mark = Storage().writes_;
  // Nobody has watched since the whole was last marked, so there is nothing to add and the lock
  // can be skipped. This keeps repeated calls cheap.
  if (!mark.watched.load() && mark.whole.load() == mark.count.load()) return;
  std::lock_guard lock(mark.mutex);
  if (mark.watched.exchange(false)) ++mark.count;
  mark.whole = mark.count.load();
  // Whoever would have found one of these rects now finds whole above their count and gets
  // everything, so the rects say nothing more.
  mark.rects.clear();
}

// Records a write to part of one level and slice, in that level's texels. Rects carry no z, so a
// 3D texture is marked as a whole.
void TextureImpl::MarkWritten(NS::UInteger level, NS::UInteger slice, const TexelRect& rect) const {
  if (shape_.type == MTL::TextureType3D) return MarkWritten();
  // Image() would mark the whole storage and defeat the rect. The address also serves as the key
  // of the level and slice: views that show the same image arrive at the same one.
  const TexelImage image = ImageInPlace(level, slice);
  const TexelRect clipped{rect.x0, rect.y0, std::min(rect.x1, image.width), std::min(rect.y1, image.height)};
  // Returns before the count is touched, so a write that reaches no texel is not seen by a
  // watcher.
  if (!image.data || clipped.Empty()) return;
  WriteMark& mark = Storage().writes_;
  std::lock_guard lock(mark.mutex);
  if (mark.watched.exchange(false)) ++mark.count;
  const uint64_t count = mark.count.load();
  if (mark.whole.load() == count) return;  // the whole storage is written under this count already
  // Keeps one rect for an image and count by widening it: (0,0)-(16,16) and (32,0)-(48,16) become
  // (0,0)-(48,16). The gap is reported as written as well, which costs a watcher extra work but
  // loses no write.
  for (WriteMark::Rect& r : mark.rects) {
    if (r.count == count && r.image == image.data) {
      r.rect = r.rect.Hull(clipped);
      return;
    }
  }
  if (mark.rects.size() == WriteMark::kMaxRects) MakeRoom(mark);
  mark.rects.push_back({count, image.data, clipped});
}

// Frees at least one entry without forgetting a write; the caller holds the mark's mutex. Rects
// are added at the end and the count never falls, so the front one is the oldest.
void TextureImpl::MakeRoom(WriteMark& mark) {
  const WriteMark::Rect oldest = mark.rects.front();
  mark.rects.erase(mark.rects.begin());
  // The next one of its level and slice then stands for both: a little more than was written
  // under the older count.
  for (WriteMark::Rect& r : mark.rects) {
    if (r.image == oldest.image) {
      r.rect = r.rect.Hull(oldest.rect);
      return;
    }
  }
  // No later rect can take it over, so everything up to its count becomes a write of the whole.
  // With an oldest count of 4, a watcher that holds 3 now gets everything, while one that holds 4
  // still gets exact rects.
  mark.whole = oldest.count;
  std::erase_if(mark.rects, [&](const WriteMark::Rect& r) { return r.count <= oldest.count; });
}

// Takes a count from WatchWrites and the address of an image. An empty rect means no write to that
// image since, nullopt that all of it may have changed, and any other rect encloses what was
// written, perhaps with some texels that were not.
std::optional<TexelRect> TextureImpl::WrittenSince(uint64_t count, const std::byte* image) const {
  WriteMark& mark = Storage().writes_;
  std::lock_guard lock(mark.mutex);
  if (mark.count.load() == count) return TexelRect{};
  if (mark.whole.load() > count) return std::nullopt;
  TexelRect written;
  for (const WriteMark::Rect& r : mark.rects) {
    if (r.count > count && r.image == image) written = written.Hull(r.rect);
  }
  return written;
}

// Starts a watch and returns the count to hand to WrittenSince later. Textures over a buffer give
// nullopt, since writes through the buffer itself leave no mark here.
std::optional<uint64_t> TextureImpl::WatchWrites() const {
  const TextureImpl& storage = Storage();
  if (storage.buffer_) return std::nullopt;
  // Raised before the count is read. The other way round, a write between the two would find no
  // watcher, stay under the returned count and never be reported.
  storage.writes_.watched = true;
  return storage.writes_.count.load();
}

// The flag is the storage's, so a view also fetches what was rendered through its parent or
// another view. Without it the call is one atomic load.
void TextureImpl::Fetch() const {
  const TextureImpl& storage = Storage();
  if (storage.device_newer_.load(std::memory_order_acquire)) DeviceImpl::Of(device_)->FetchTargets(storage);
}

// For callers that may write through the returned pointer. What they do with it cannot be seen
// from here, so the whole storage counts as written, even for a single level.
TexelImage TextureImpl::Image(NS::UInteger level, NS::UInteger slice) const {
  Fetch();
  MarkWritten();
  return ImageInPlace(level, slice);
}

// Up to date like Image(), but unmarked: a caller that writes must call MarkWritten itself, as
// replaceRegion does.
TexelImage TextureImpl::ImageForCopy(NS::UInteger level, NS::UInteger slice) const {
  Fetch();
  return ImageInPlace(level, slice);
}

// Only works out the address, without fetching or marking, so the texels may be older than the
// device's. A level or slice outside this texture gives an image without data.
TexelImage TextureImpl::ImageInPlace(NS::UInteger level, NS::UInteger slice) const {
  TexelImage image;
  if (level >= shape_.levels || slice >= SlicesOf(shape_.type, shape_.array_length)) return image;
  if (parent_) {
    image = Of(parent_.get())->ImageInPlace(parent_level_ + level, parent_slice_ + slice);
  } else if (buffer_) {
    // Looked up anew at each call. The image stride counts whole rows with their padding, not just
    // the texels.
    image.data = BufferImpl::Of(buffer_.get())->storage() + buffer_offset_;
    image.bytes_per_row = buffer_bytes_per_row_;
    image.bytes_per_image = buffer_bytes_per_row_ * shape_.height;
    image.width = shape_.width;
    image.height = shape_.height;
    image.depth = 1;
  } else {
    const TextureLayout::Level& l = layout_.levels[level];
    // With two slices, 64 bytes each at level 0 and 16 each at level 1, slice 1 of level 1 lies at
    // 128 + 16 = 144.
    image.data = memory_->data() + l.offset + slice * l.slice_stride;
    image.bytes_per_row = l.bytes_per_row;
    image.bytes_per_image = l.bytes_per_image;
    image.width = l.width;
    image.height = l.height;
    image.depth = l.depth;
  }
  // Set after the branches so that they replace what the parent filled in: a view has its own
  // format and swizzle, and the parent's swizzle is not combined with it.
  image.samples = shape_.samples;
  image.bytes_per_sample = FindPixelFormat(shape_.format)->bytes_per_texel;
  image.format = shape_.format;
  image.swizzle = swizzle_;
  return image;
}

HeapImpl::HeapImpl(MTL::Device* device, const MTL::HeapDescriptor* descriptor)
    : device_(device),
      storage_(descriptor->storageMode()),
      cache_(descriptor->cpuCacheMode()),
      hazard_(descriptor->hazardTrackingMode()),
      size_(descriptor->size()) {}

// Takes the heap's mutex, so the caller must not hold it. The bytes must be those added to used_
// before, or the budget drifts.
void HeapImpl::Return(size_t bytes) {
  std::lock_guard lock(mutex_);
  used_ -= bytes;
}

}  // namespace orvix::metal::detail

namespace MTL {

using orvix::metal::Allocation;
using orvix::metal::TexelImage;
using orvix::metal::detail::AlignUp;
using orvix::metal::detail::BufferImpl;
using orvix::metal::detail::HeapImpl;
using orvix::metal::detail::kHeapAlignment;
using orvix::metal::detail::Refused;
using orvix::metal::detail::Report;
using orvix::metal::detail::TextureImpl;

// --- TextureDescriptor

TextureDescriptor* TextureDescriptor::alloc() { return new TextureDescriptor(); }

// With mipmaps the chain is complete, down to 1x1: 256x64 gets bit_width(256) = 9 levels. Sizes
// are not checked until a texture is made. The descriptor is autoreleased, so a caller that keeps
// it must retain it.
TextureDescriptor* TextureDescriptor::texture2DDescriptor(PixelFormat format, NS::UInteger width,
                                                          NS::UInteger height, bool mipmapped) {
  TextureDescriptor* descriptor = alloc();
  descriptor->format_ = format;
  descriptor->width_ = width;
  descriptor->height_ = height;
  if (mipmapped) descriptor->mipmap_levels_ = std::bit_width(std::max(width, height));
  return descriptor->autorelease();
}

// Meant for Buffer::newTexture, as Device::newTexture refuses this type. The texture made there
// takes its resource options from the buffer, not from this descriptor.
TextureDescriptor* TextureDescriptor::textureBufferDescriptor(PixelFormat format, NS::UInteger width,
                                                              ResourceOptions options, TextureUsage usage) {
  TextureDescriptor* descriptor = alloc();
  descriptor->type_ = TextureTypeTextureBuffer;
  descriptor->format_ = format;
  descriptor->width_ = width;
  descriptor->setResourceOptions(options);
  descriptor->usage_ = usage;
  return descriptor->autorelease();
}

ResourceOptions TextureDescriptor::resourceOptions() const {
  return (ResourceOptions(cache_) << ResourceCPUCacheModeShift) |
         (ResourceOptions(storage_) << ResourceStorageModeShift) |
         (ResourceOptions(hazard_) << ResourceHazardTrackingModeShift);
}

// The inverse of resourceOptions(): each mode is a field of four bits, and bits outside the three
// fields are dropped. Private storage, mode 2, travels as 2 << 4 = 0x20.
void TextureDescriptor::setResourceOptions(ResourceOptions options) {
  cache_ = CPUCacheMode((options >> ResourceCPUCacheModeShift) & 0xF);
  storage_ = StorageMode((options >> ResourceStorageModeShift) & 0xF);
  hazard_ = HazardTrackingMode((options >> ResourceHazardTrackingModeShift) & 0xF);
}

// --- Device

Texture* Device::newTexture(const TextureDescriptor* descriptor) {
  // Also turns away a null descriptor, so the code below can use it freely.
  std::optional<orvix::metal::detail::TextureShape> shape = orvix::metal::detail::ShapeOf(descriptor, "newTexture");
  if (!shape) return nullptr;
  // ShapeOf has made sure that the format can be stored here; the device's traits may rule out
  // further ones.
  const std::vector<PixelFormat> unsupported = orvix::metal::detail::DeviceImpl::Of(this)->Traits().unsupported_pixel_formats;
  if (std::find(unsupported.begin(), unsupported.end(), shape->format) != unsupported.end()) {
    orvix::metal::detail::Report("newTexture: the device does not support pixel format %u", unsigned(shape->format));
    return nullptr;
  }
  return TextureImpl::Create(this, descriptor, *shape, nullptr, 0);
}

// Rounds just as Heap::newTexture does when it charges the heap, so a heap as large as the sum of
// these sizes holds those textures. A refused descriptor gives zeros.
SizeAndAlign Device::heapTextureSizeAndAlign(const TextureDescriptor* descriptor) const {
  std::optional<orvix::metal::detail::TextureShape> shape =
      orvix::metal::detail::ShapeOf(descriptor, "heapTextureSizeAndAlign");
  if (!shape) return SizeAndAlign{0, 0};
  return SizeAndAlign{AlignUp(orvix::metal::detail::MakeTextureLayout(*shape).total, kHeapAlignment), kHeapAlignment};
}

// Allocates no texel memory: the size is a budget, and each texture brings its own memory when it
// is created.
Heap* Device::newHeap(const HeapDescriptor* descriptor) {
  if (!descriptor || descriptor->size() == 0) {
    Report("newHeap: a heap needs a size");
    return nullptr;
  }
  if (descriptor->storageMode() == StorageModeMemoryless) {
    Report("newHeap: heaps cannot be memoryless");
    return nullptr;
  }
  if (Refused(Allocation::kHeap, descriptor->size())) return nullptr;
  return new HeapImpl(this, descriptor);
}

Texture* Buffer::newTexture(const TextureDescriptor* descriptor, NS::UInteger offset, NS::UInteger bytesPerRow) {
  return TextureImpl::CreateOverBuffer(BufferImpl::Of(this), descriptor, offset, bytesPerRow);
}

// --- Texture

TextureType Texture::textureType() const { return TextureImpl::Of(this)->shape().type; }
PixelFormat Texture::pixelFormat() const { return TextureImpl::Of(this)->shape().format; }
NS::UInteger Texture::width() const { return TextureImpl::Of(this)->shape().width; }
NS::UInteger Texture::height() const { return TextureImpl::Of(this)->shape().height; }
NS::UInteger Texture::depth() const { return TextureImpl::Of(this)->shape().depth; }
NS::UInteger Texture::mipmapLevelCount() const { return TextureImpl::Of(this)->shape().levels; }
NS::UInteger Texture::arrayLength() const { return TextureImpl::Of(this)->shape().array_length; }
NS::UInteger Texture::sampleCount() const { return TextureImpl::Of(this)->shape().samples; }
TextureUsage Texture::usage() const { return TextureImpl::Of(this)->usage_; }
TextureSwizzleChannels Texture::swizzle() const { return TextureImpl::Of(this)->swizzle_; }
bool Texture::isFramebufferOnly() const { return TextureImpl::Of(this)->framebuffer_only_; }
// The direct parent, which may be a view too, and null for a texture that is not a view. The
// relative level and slice below count from it.
Texture* Texture::parentTexture() const { return TextureImpl::Of(this)->parent_.get(); }
NS::UInteger Texture::parentRelativeLevel() const { return TextureImpl::Of(this)->parent_level_; }
NS::UInteger Texture::parentRelativeSlice() const { return TextureImpl::Of(this)->parent_slice_; }
Buffer* Texture::buffer() const { return TextureImpl::Of(this)->buffer_.get(); }
NS::UInteger Texture::bufferOffset() const { return TextureImpl::Of(this)->buffer_offset_; }
NS::UInteger Texture::bufferBytesPerRow() const { return TextureImpl::Of(this)->buffer_bytes_per_row_; }

namespace {

// The image of (level, slice), unmarked, when the CPU may touch the region; reports otherwise.
TexelImage CpuRegion(const TextureImpl* texture, Region region, NS::UInteger level, NS::UInteger slice,
                     const char* what) {
  // Both refusals come before ImageForCopy, so a call that cannot succeed does not make the device
  // hand over its texels.
  if (!texture->CpuAccessible()) {
    Report("%s: the CPU cannot reach a texture in private storage", what);
    return TexelImage{};
  }
  // The copies below step by bytes_per_sample, which is the size of a whole pixel only with one
  // sample.
  if (texture->shape().samples > 1) {
    Report("%s: multisampled textures are not CPU accessible", what);
    return TexelImage{};
  }
  // Fetching matters for replaceRegion as well: its region may cover part of the image, and the
  // rest must be what the device last rendered.
  TexelImage image = texture->ImageForCopy(level, slice);
  if (!orvix::metal::detail::RegionFits(image, region.origin, region.size)) {
    Report("%s: region (%lu, %lu, %lu) %lux%lux%lu is outside level %lu slice %lu", what,
           static_cast<unsigned long>(region.origin.x), static_cast<unsigned long>(region.origin.y),
           static_cast<unsigned long>(region.origin.z), static_cast<unsigned long>(region.size.width),
           static_cast<unsigned long>(region.size.height), static_cast<unsigned long>(region.size.depth),
           static_cast<unsigned long>(level), static_cast<unsigned long>(slice));
    return TexelImage{};
  }
  return image;
}

}  // namespace

// Slice 0, with the planes of a 3D region following each other without a gap.
void Texture::replaceRegion(Region region, NS::UInteger level, const void* bytes, NS::UInteger bytesPerRow) {
  replaceRegion(region, level, 0, bytes, bytesPerRow, bytesPerRow * region.size.height);
}

// Copies rows from the caller's memory, which must hold the whole region at the given strides. A
// refused region or null bytes leaves both the texels and the write marks as they were.
void Texture::replaceRegion(Region region, NS::UInteger level, NS::UInteger slice, const void* bytes,
                            NS::UInteger bytesPerRow, NS::UInteger bytesPerImage) {
  TexelImage image = CpuRegion(TextureImpl::Of(this), region, level, slice, "replaceRegion");
  if (!image.data || !bytes) return;
  // Within the image (CpuRegion): the sums fit 32 bits.
  TextureImpl::Of(this)->MarkWritten(level, slice,
                                     {uint32_t(region.origin.x), uint32_t(region.origin.y),
                                      uint32_t(region.origin.x + region.size.width),
                                      uint32_t(region.origin.y + region.size.height)});
  const size_t row = region.size.width * image.bytes_per_sample;
  const auto* from = static_cast<const std::byte*>(bytes);
  for (NS::UInteger z = 0; z < region.size.depth; ++z) {
    // The strides are the caller's and may include padding, which is not read. With 256 bytes per
    // row and 4096 per image, row 2 of plane 1 comes from byte 4096 + 512 = 4608.
    for (NS::UInteger y = 0; y < region.size.height; ++y) {
      std::memcpy(image.Texel(uint32_t(region.origin.x), uint32_t(region.origin.y + y), uint32_t(region.origin.z + z)),
                  from + z * bytesPerImage + y * bytesPerRow, row);
    }
  }
}

void Texture::getBytes(void* bytes, NS::UInteger bytesPerRow, Region region, NS::UInteger level) const {
  getBytes(bytes, bytesPerRow, bytesPerRow * region.size.height, region, level, 0);
}

// The mirror of replaceRegion, without a write mark, so reading back does not make a watcher think
// the texture changed. Padding between the caller's rows is left untouched.
void Texture::getBytes(void* bytes, NS::UInteger bytesPerRow, NS::UInteger bytesPerImage, Region region,
                       NS::UInteger level, NS::UInteger slice) const {
  TexelImage image = CpuRegion(TextureImpl::Of(this), region, level, slice, "getBytes");
  if (!image.data || !bytes) return;
  const size_t row = region.size.width * image.bytes_per_sample;
  auto* to = static_cast<std::byte*>(bytes);
  for (NS::UInteger z = 0; z < region.size.depth; ++z) {
    for (NS::UInteger y = 0; y < region.size.height; ++y) {
      std::memcpy(to + z * bytesPerImage + y * bytesPerRow,
                  image.Texel(uint32_t(region.origin.x), uint32_t(region.origin.y + y), uint32_t(region.origin.z + z)),
                  row);
    }
  }
}

// Shows all levels and slices in another format. The slices come from SlicesOf because the range
// counts faces: a cube needs six, though its array length is 1.
Texture* Texture::newTextureView(PixelFormat format) {
  const TextureImpl* self = TextureImpl::Of(this);
  return newTextureView(format, self->shape().type, NS::Range::Make(0, self->shape().levels),
                        NS::Range::Make(0, orvix::metal::detail::SlicesOf(self->shape().type, self->shape().array_length)));
}

// Starts from the default swizzle; that of this texture is not passed on.
Texture* Texture::newTextureView(PixelFormat format, TextureType type, NS::Range levels, NS::Range slices) {
  return newTextureView(format, type, levels, slices, TextureSwizzleChannels::Default());
}

Texture* Texture::newTextureView(PixelFormat format, TextureType type, NS::Range levels, NS::Range slices,
                                 TextureSwizzleChannels swizzle) {
  return TextureImpl::CreateView(TextureImpl::Of(this), format, type, levels, slices, swizzle);
}

// --- Heap

HeapDescriptor* HeapDescriptor::alloc() { return new HeapDescriptor(); }

Device* Heap::device() const { return HeapImpl::Of(this)->device_.get(); }
StorageMode Heap::storageMode() const { return HeapImpl::Of(this)->storage_; }
CPUCacheMode Heap::cpuCacheMode() const { return HeapImpl::Of(this)->cache_; }
HazardTrackingMode Heap::hazardTrackingMode() const { return HeapImpl::Of(this)->hazard_; }
NS::UInteger Heap::size() const { return HeapImpl::Of(this)->size_; }

// Textures are made and destroyed on other threads, so the value is read under the lock and may be
// out of date on return.
NS::UInteger Heap::usedSize() const {
  const HeapImpl* heap = HeapImpl::Of(this);
  std::lock_guard lock(heap->mutex_);
  return heap->used_;
}

// All that is left of the budget, as a plain count has no gaps between textures. It is rounded
// down: 1000 free bytes at an alignment of 256 give 768. Alignments of 0 and 1 skip the division.
NS::UInteger Heap::maxAvailableSize(NS::UInteger alignment) const {
  const HeapImpl* heap = HeapImpl::Of(this);
  std::lock_guard lock(heap->mutex_);
  const size_t free = heap->size_ - heap->used_;
  return alignment > 1 ? free / alignment * alignment : free;
}

// Reserves the bytes first and creates the texture second, so the budget is never exceeded, not
// even for a moment.
Texture* Heap::newTexture(const TextureDescriptor* descriptor) {
  HeapImpl* heap = HeapImpl::Of(this);
  std::optional<orvix::metal::detail::TextureShape> shape = orvix::metal::detail::ShapeOf(descriptor, "Heap::newTexture");
  if (!shape) return nullptr;
  if (descriptor->storageMode() != heap->storage_ || descriptor->cpuCacheMode() != heap->cache_) {
    Report("Heap::newTexture: the texture's storage and cache modes must be the heap's");
    return nullptr;
  }
  const size_t bytes = AlignUp(orvix::metal::detail::MakeTextureLayout(*shape).total, kHeapAlignment);
  {
    // Checking and adding under one lock keeps two threads from both taking the last bytes. It is
    // released before Create, whose allocation may take long. A full heap gives null without a
    // report.
    std::lock_guard lock(heap->mutex_);
    if (!orvix::metal::detail::RangeFits(heap->used_, bytes, heap->size_)) return nullptr;
    heap->used_ += bytes;
  }
  TextureImpl* texture = TextureImpl::Create(heap->device_.get(), descriptor, *shape, this, bytes);
  // Create made no texture, so no destructor will return the bytes. Once there is one, its
  // destructor does it, and doing so here as well would count them twice.
  if (!texture) heap->Return(bytes);
  return texture;
}

}  // namespace MTL
