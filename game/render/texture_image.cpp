/*
 * Fills the levels of an existing texture from an image in guest memory, which is either raw data
 * or one zlib stream behind a four-byte size. TextureImageLoad describes the top level, opens the
 * source, allocates staging where needed and passes over a dropped level. It then copies levels of
 * the same format through UploadLevel or expands palette indices through PalettedLevelsExpand.
 * Levels must be taken in order, because ImageSource only moves forward, and its first failure
 * stops the upload. Tiled levels are built as linear rows in the staging buffer and tiled from
 * there into the locked level.
 */
#include "game/render/texture_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/pixel_formats.h"
#include "game/render/resources/texture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

// The largest zlib window, so a stream made with any smaller one inflates too. A positive value
// also means that a zlib header is expected.
inline constexpr int kZlibWindowBits = 15;
inline constexpr uint32_t kTiledFormatBit = 0x100;
inline constexpr uint32_t kFormatNumberMask = 0x3F;
inline constexpr uint32_t kPalettedTargetCode = 0x18280186;  // what paletted images expand to
inline constexpr uint32_t kPaletteEntries = 256;
inline constexpr uint32_t kPaletteEntryBytes = 4;
inline constexpr uint32_t kPaletteBytes = kPaletteEntries * kPaletteEntryBytes;
inline constexpr uint32_t kDroppedLevelParts = 4;  // the dropped level is four of the new top's size
// No level of a texture the library makes needs more staging than this.
inline constexpr uint64_t kMaxStagingBytes = 256ull << 20;

const orvix::memory::Memory& GuestMemory() { return *orvix::memory::Memory::active(); }

// Makes no range check itself; ranges that depend on the image are checked through GuestRangeOk
// before their bytes are touched.
uint8_t* HostBytes(uint32_t address) { return orvix::memory::Memory::active()->TranslateVirtual(address); }

// The image data: raw bytes read in place, or what one zlib stream inflates to.
class ImageSource {
 public:
  // The end is kept in 64 bits so that a block near the top of the address space does not wrap:
  // 0xFFFFFF00 + 0x200 is 0x100000100.
  ImageSource(uint32_t source, uint32_t length) : cursor_(source), end_(uint64_t(source) + length) {}
  ~ImageSource() {
    if (inflating_) inflateEnd(&stream_);
  }
  // zlib's internal state points back to its z_stream, so the object must not be copied.
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // Reads the stream size and starts inflating what follows it; false (logged) when the block
  // cannot hold them.
  bool StartInflate() {
    if (Remaining() < 4 || !console::GuestRangeOk(GuestMemory(), cursor(), 4, orvix::memory::kProtectRead)) {
      return Fail("no stream size");
    }
    const uint8_t* p = HostBytes(cursor_);
    // The size is little-endian, unlike the record's big-endian fields, and is put together
    // bytewise: 10 27 00 00 (hex) means 10,000. It counts the compressed bytes, not what they
    // inflate to.
    const uint32_t size = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    cursor_ += 4;
    if (size > Remaining() || !console::GuestRangeOk(GuestMemory(), cursor(), size, orvix::memory::kProtectRead)) {
      return Fail("a stream of " + std::to_string(size) + " bytes in a block of " + std::to_string(Remaining()));
    }
    // zlib reads the allocator fields and the input fields during initialisation. Zeroed
    // allocators select its defaults.
    stream_ = {};
    stream_.next_in = size != 0 ? HostBytes(cursor_) : Z_NULL;
    stream_.avail_in = size;
    if (inflateInit2(&stream_, kZlibWindowBits) != Z_OK) return Fail("inflate would not start");
    // Set only once zlib has started, because the destructor calls inflateEnd on the strength of
    // it.
    inflating_ = true;
    return true;
  }

  bool compressed() const { return inflating_; }
  bool failed() const { return failed_; }
  // Where raw data continues (only while not compressed).
  uint32_t cursor() const { return uint32_t(cursor_); }

  // The next bytes, inflated into dest; false (logged) when the stream has fewer or is damaged.
  bool InflateInto(uint32_t dest, uint64_t bytes) {
    if (failed_) return false;
    if (!console::GuestRangeOk(GuestMemory(), dest, bytes, orvix::memory::kProtectReadWrite)) {
      return Fail("a destination outside memory");
    }
    // Only the output is set anew. Input position and window stay in stream_, so each call carries
    // on where the last one stopped.
    stream_.next_out = bytes != 0 ? HostBytes(dest) : Z_NULL;
    stream_.avail_out = uint32_t(bytes);
    // A request for 0 bytes never enters the loop and succeeds. A stream that ends exactly as the
    // output fills is also a success.
    while (stream_.avail_out != 0) {
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END && stream_.avail_out != 0) return Fail("the stream ends early");
      if (status != Z_OK && status != Z_STREAM_END) return Fail(std::string("inflate: ") + (stream_.msg ? stream_.msg : "error"));
      // The whole input was handed over at the start, so once it is used up no further call could
      // fill the rest.
      if (status == Z_OK && stream_.avail_in == 0 && stream_.avail_out != 0) return Fail("the stream is cut short");
    }
    return true;
  }

  // Makes bytes of raw data available at cursor(); false (logged) when the block is shorter.
  bool RawAvailable(uint64_t bytes) {
    // Only checks; the position moves when the caller follows with Advance, which has no check of
    // its own.
    if (failed_) return false;
    if (bytes > Remaining() || !console::GuestRangeOk(GuestMemory(), cursor(), bytes, orvix::memory::kProtectRead)) {
      return Fail("a level of " + std::to_string(bytes) + " bytes with " + std::to_string(Remaining()) + " left");
    }
    return true;
  }
  void Advance(uint64_t bytes) { cursor_ += bytes; }

  // Logs the first reason only and returns false, so callers can return its result directly. The
  // flag is never cleared.
  bool Fail(const std::string& why) {
    if (!failed_) ORVIX_LOG_ERROR(core::CoreLog(), "TextureImageLoad: {}; the upload stops", why);
    failed_ = true;
    return false;
  }

 private:
  // Gives 0 rather than a wrapped, huge number if the cursor is past the end.
  uint64_t Remaining() const { return cursor_ <= end_ ? end_ - cursor_ : 0; }

  uint64_t cursor_;
  uint64_t end_;
  z_stream stream_{};
  bool inflating_ = false;
  bool failed_ = false;
};

// A heap block freed with its owner.
class HeapBuffer {
 public:
  HeapBuffer() = default;
  ~HeapBuffer() {
    if (block_ != 0) core::HeapFreeLocked(block_);
  }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  // For one call per buffer, since block_ is overwritten without being freed. The limit of
  // 268,435,456 bytes also keeps the cast to 32 bits exact.
  bool Allocate(uint64_t bytes) {
    if (bytes == 0 || bytes > kMaxStagingBytes) return false;
    block_ = core::NewLocked(uint32_t(bytes));
    size_ = block_ != 0 ? bytes : 0;
    return block_ != 0;
  }
  uint32_t address() const { return block_; }
  uint64_t size() const { return size_; }

 private:
  uint32_t block_ = 0;
  uint64_t size_ = 0;
};

// A level surface released with its owner.
class LevelSurface {
 public:
  // A surface that could not be had is kept as 0, which LevelShape::Describe refuses and the
  // destructor skips.
  LevelSurface(uint32_t texture, uint32_t level) : surface_(console::GpuTextureGetSurfaceLevel(texture, level)) {}
  ~LevelSurface() {
    if (surface_ != 0) console::GpuResourceDecRef(surface_);
  }
  LevelSurface(const LevelSurface&) = delete;
  LevelSurface& operator=(const LevelSurface&) = delete;
  uint32_t address() const { return surface_; }

 private:
  uint32_t surface_;
};

// A level's description, in guest memory for the library's calls.
class LevelShape {
 public:
  explicit LevelShape(bridge::GuestStackFrame& frame) : description_(frame.Local<console::GpuSurfaceDescription>()) {}
  bool Describe(uint32_t surface) {
    return surface != 0 && console::GpuSurfaceDescribe(surface, description_.address()) == console::kGpuOk;
  }
  // In the description, width is the length of a row in bytes and height the number of rows, while
  // texel_width and texel_height count texels. A 128 x 128 level of four-byte texels has width 512
  // and takes 65,536 bytes.
  const console::GpuSurfaceDescription& d() const { return *description_; }
  uint32_t address() const { return description_.address(); }
  // The level's bytes as the image stores them.
  uint64_t bytes() const { return uint64_t(uint32_t(d().width)) * uint32_t(d().height) * uint32_t(d().depth); }
  bool tiled() const { return (uint32_t(d().format) & kTiledFormatBit) != 0; }

 private:
  bridge::GuestLocal<console::GpuSurfaceDescription> description_;
};

// The level locked for the CPU, unlocked with its owner.
class LockedLevel {
 public:
  // A refused lock leaves bits_ at 0; callers must test it, and the destructor then unlocks
  // nothing.
  LockedLevel(bridge::GuestStackFrame& frame, uint32_t texture, uint32_t level) : texture_(texture), level_(level) {
    auto locked = frame.Local<console::GpuLockedRect>();
    if (console::GpuTextureLockRect(texture, level, locked.address(), 0, 0) == console::kGpuOk) {
      bits_ = locked->bits;
    }
  }
  ~LockedLevel() {
    if (bits_ != 0) console::GpuTextureUnlockRect(texture_, level_);
  }
  LockedLevel(const LockedLevel&) = delete;
  LockedLevel& operator=(const LockedLevel&) = delete;
  uint32_t bits() const { return bits_; }

 private:
  uint32_t texture_, level_;
  uint32_t bits_ = 0;
};

// One level of a texture in the upload's format: its data from the source, in the locked memory.
bool UploadLevel(bridge::GuestStackFrame& frame, uint32_t texture, uint32_t level, bool single_level,
                 ImageSource& source, const HeapBuffer& staging) {
  // Locals are destroyed in reverse order, so on each return the level is unlocked before its
  // surface is released.
  LevelSurface surface(texture, level);
  LevelShape shape(frame);
  if (!shape.Describe(surface.address())) return source.Fail("level " + std::to_string(level) + " has no surface");
  const uint64_t bytes = shape.bytes();
  LockedLevel locked(frame, texture, level);
  if (locked.bits() == 0) return source.Fail("level " + std::to_string(level) + " cannot be locked");
  const uint32_t row_bytes = shape.d().width;
  // The slices of a level with depth follow each other as further rows.
  const uint32_t rows = uint32_t(shape.d().height) * uint32_t(shape.d().depth);
  const uint32_t pitch = shape.d().pitch;
  // The linear rows go to the locked level, or to the staging buffer when they still need tiling.
  const uint32_t linear = shape.tiled() ? staging.address() : locked.bits();
  // The staging buffer was sized from the top level, so each level is checked against it before
  // rows are written there.
  if (shape.tiled() && uint64_t(pitch) * rows > staging.size()) return source.Fail("a level larger than its top level");
  uint32_t from;
  if (source.compressed()) {
    if (!source.InflateInto(linear, bytes)) return false;
    // Inflated rows lie packed at the front of the buffer they are copied to, so the copy must
    // accept an overlapping source. With 64-byte rows and a pitch of 256, row 1 moves from offset
    // 64 to 256.
    from = linear;
  } else {
    if (!source.RawAvailable(bytes)) return false;
    from = source.cursor();
  }
  if (console::GpuSurfaceCopyLinear(linear, pitch, from, row_bytes, rows) != console::kGpuOk) {
    return source.Fail("level " + std::to_string(level) + " does not fit its rows");
  }
  if (shape.tiled() &&
      console::GpuSurfaceTile(shape.address(), level, uint32_t(shape.d().format) & kFormatNumberMask,
                              single_level ? 1 : 0, locked.bits(), staging.address()) != console::kGpuOk) {
    return source.Fail("level " + std::to_string(level) + " does not tile");
  }
  // Inflating has already moved the stream on; raw data is passed only after the level has been
  // copied.
  if (!source.compressed()) source.Advance(bytes);
  return true;
}

// The indices of every level, with the palette in front, from `data` (bytes long): each level
// expanded to the palette's colours in its rows, tiled when the texture is.
void PalettedLevelsExpand(bridge::GuestStackFrame& frame, const TextureRecord& r, uint32_t data, uint64_t length,
                          const HeapBuffer& staging, ImageSource& source) {
  const uint32_t texture = r.texture;
  if (length < kPaletteBytes) {
    source.Fail("no palette");
    return;
  }
  const uint8_t* palette = HostBytes(data);
  // The indices start right behind the 1,024 palette bytes.
  uint64_t at = kPaletteBytes;
  LevelShape top(frame);
  {
    LevelSurface surface(texture, 0);
    if (!top.Describe(surface.address())) return;
  }
  int32_t width = int32_t(uint32_t(top.d().texel_width)), height = int32_t(uint32_t(top.d().texel_height));
  // Sizes halve without a floor of 1, just as PalettedBytes counts them. An 8 x 2 top level is
  // followed by 4 x 1, 2 x 0 and 1 x 0, and the last two take no indices. The two loops must stay
  // in step.
  for (uint32_t level = 0; level < r.level_count; ++level, width >>= 1, height >>= 1) {
    LevelSurface surface(texture, level);
    LevelShape shape(frame);
    if (!shape.Describe(surface.address())) {
      source.Fail("level " + std::to_string(level) + " has no surface");
      return;
    }
    // Never more texels than the level has.
    const uint32_t w = std::min<uint32_t>(uint32_t(std::max(width, 0)), shape.d().texel_width);
    const uint32_t h = std::min<uint32_t>(uint32_t(std::max(height, 0)), shape.d().texel_height);
    // Checked before the lock, so the index reads below stay inside the length the caller has
    // vouched for.
    if (at + uint64_t(w) * h > length) {
      source.Fail("paletted level " + std::to_string(level) + " is cut short");
      return;
    }
    LockedLevel locked(frame, texture, level);
    if (locked.bits() == 0) {
      source.Fail("level " + std::to_string(level) + " cannot be locked");
      return;
    }
    const uint32_t pitch = shape.d().pitch;
    const uint32_t rows_to = shape.tiled() ? staging.address() : locked.bits();
    // The description's size counts four-byte words, hence the factor; the staging size is already
    // in bytes.
    if (uint64_t(pitch) * h > (shape.tiled() ? staging.size() : uint64_t(shape.d().size) * 4)) {
      source.Fail("a paletted level larger than its rows");
      return;
    }
    const uint8_t* indices = HostBytes(data) + at;
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* row = HostBytes(rows_to + y * pitch);
      for (uint32_t x = 0; x < w; ++x) {
        // Entries are copied as they are, without a byte swap: index 3 takes palette bytes 12 to
        // 15.
        std::memcpy(row + x * kPaletteEntryBytes, palette + indices[size_t(y) * w + x] * kPaletteEntryBytes,
                    kPaletteEntryBytes);
      }
    }
    at += uint64_t(w) * h;
    // The next level reuses the staging buffer, so this one has to be tiled before the loop goes
    // on.
    if (shape.tiled() && console::GpuSurfaceTile(shape.address(), level, uint32_t(shape.d().format) & kFormatNumberMask,
                                                 r.level_count == 1 ? 1 : 0, locked.bits(),
                                                 staging.address()) != console::kGpuOk) {
      source.Fail("paletted level " + std::to_string(level) + " does not tile");
      return;
    }
  }
}

// The bytes a paletted image takes after its dropped level: the palette, then one index per
// texel of every level, halving from the top level's size.
uint64_t PalettedBytes(const console::GpuSurfaceDescription& top, uint32_t levels) {
  // A 64 x 64 image with 3 levels takes 1,024 + 4,096 + 1,024 + 256 = 6,400 bytes.
  uint64_t bytes = kPaletteBytes;
  int32_t w = int32_t(uint32_t(top.texel_width)), h = int32_t(uint32_t(top.texel_height));
  for (uint32_t l = 0; l < levels; ++l, w >>= 1, h >>= 1) bytes += uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0));
  return bytes;
}

}  // namespace

// Has no result: a failure ends the load and leaves the levels already written in place. A format
// that neither matches the texture nor is the paletted pair uploads nothing. length covers the
// whole block, including the stream size of a compressed image.
void TextureImageLoad(uint32_t record, uint32_t source_address, uint32_t format, uint32_t length) {
  const TextureRecord& r = core::GuestRef<TextureRecord>(record);
  const uint32_t texture = r.texture;
  if (texture == 0 || r.level_count == 0) return;
  bridge::GuestStackFrame frame;
  LevelSurface top_surface(texture, 0);
  LevelShape top(frame);
  if (!top.Describe(top_surface.address())) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureImageLoad: texture {:#010x} of {:#010x} has no top level", texture, record);
    return;
  }
  ImageSource source(source_address, length);
  if ((r.image_flags & TextureImageFlags::kCompressed) && !source.StartInflate()) return;
  const uint32_t top_code = top.d().format;
  HeapBuffer staging;
  // Raw data for a linear texture needs no staging, as its rows go straight to the locked level.
  // Compressed data does even then, for passing over a dropped level or holding palette indices.
  if ((source.compressed() || top.tiled()) && !staging.Allocate(uint64_t(uint32_t(top.d().size)) * 4)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureImageLoad: no staging buffer of {} words", uint32_t(top.d().size));
    return;
  }
  // The record's top level is the image's second one here. For a new top of 128 x 128 with
  // four-byte texels, 4 x 65,536 = 262,144 bytes are passed over.
  if (r.image_flags & TextureImageFlags::kTopLevelDropped) {
    const uint64_t part = top.bytes();
    if (source.compressed()) {
      for (uint32_t i = 0; i < kDroppedLevelParts; ++i) {
        // A zlib stream cannot be skipped without inflating it, so each quarter is written over
        // the one before and discarded.
        if (!source.InflateInto(staging.address(), part)) return;
      }
    } else {
      if (!source.RawAvailable(kDroppedLevelParts * part)) return;
      source.Advance(kDroppedLevelParts * part);
    }
  }
  // The comparison is between console codes, because the texture's description holds no engine
  // format.
  if (ToD3DFormat(format) == top_code) {
    for (uint32_t level = 0; level < r.level_count; ++level) {
      if (!UploadLevel(frame, texture, level, r.level_count == 1, source, staging)) return;
    }
  } else if (format == kPixelFormatPaletted && top_code == kPalettedTargetCode) {
    const uint64_t bytes = PalettedBytes(top.d(), r.level_count);
    if (source.compressed()) {
      // The palette and indices are inflated whole: into the staging buffer when it holds them.
      HeapBuffer own;
      const HeapBuffer* into = &staging;
      // The palette alone takes 1,024 bytes, so the indices of a small texture can need more room
      // than its staging buffer has.
      if (bytes > staging.size()) {
        if (!own.Allocate(bytes)) {
          source.Fail("no buffer for " + std::to_string(bytes) + " paletted bytes");
          return;
        }
        into = &own;
      }
      if (!source.InflateInto(into->address(), bytes)) return;
      if (into == &staging) {
        // The expansion tiles through the staging buffer: keep the indices apart from it.
        HeapBuffer copy;
        if (!copy.Allocate(bytes)) return;
        std::memcpy(HostBytes(copy.address()), HostBytes(staging.address()), size_t(bytes));
        PalettedLevelsExpand(frame, r, copy.address(), bytes, staging, source);
      } else {
        PalettedLevelsExpand(frame, r, into->address(), bytes, staging, source);
      }
    } else {
      // Raw indices are read in place. The cursor is not advanced, since nothing is read after
      // them.
      if (!source.RawAvailable(bytes)) return;
      PalettedLevelsExpand(frame, r, source.cursor(), bytes, staging, source);
    }
  }
}

// Reads the record's flag alone, so it answers even when the record holds no texture.
uint32_t TextureIsCompressed(uint32_t record) {
  return (core::GuestRef<TextureRecord>(record).image_flags & TextureImageFlags::kCompressed) != 0 ? 1 : 0;
}

}  // namespace tarn::render
