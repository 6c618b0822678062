/*
 * Turns the raw cube texture data of a loaded set into GPU textures held by a render set.
 * TextureDataLoadFromStream fetches the block, TextureDataReadStream makes the set, and
 * TextureSetLoad copies each slot's bytes to a temporary buffer that TextureFromData decodes face
 * by face. The resulting records go to the render set, not to the texture set, whose buffers are
 * empty again once the load ends. The average passes through Sums, which gathers texels from face
 * to face and must be written out before level 1 adds its own.
 */
#include "game/render/resources/cube_texture_set.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/loaded_record.h"
#include "game/render/present_parameters.h"
#include "game/render/resources/resource_block.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/graphics.h"

namespace tarn::render {
namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kCubeEngineFormat = 32;  // the format whose support the textures need
constexpr uint32_t kSlotSkippedBytes = 4;
constexpr uint32_t kLevelMask = 0xFF;
constexpr uint32_t kPitchMask = 0xFFFF;
constexpr uint32_t kWidthMask = 0xFFFF;

// The float constants of the packing and the average.
constexpr float kSumStart = 0.0f;         // a 15-bit 0 and the sums' start
constexpr float kChannelScale = 1.0f;     // before the square
constexpr float kSquareLimit = 1.0f;      // squares above it are clamped
constexpr float kSquareClamp = 1.0f;      // to this
constexpr float kSquareZero = 0.0f;       // what a zero square becomes
constexpr float kHighFieldScale = 1023.0f;   // 10-bit field
constexpr float kLowFieldScale = 2047.0f;    // 11-bit fields
constexpr float kAverageRed = 0.299f, kAverageGreen = 0.587f, kAverageBlue = 0.114f, kAverageScale = 1.0f;

constexpr uint32_t kHalfSignBit = 1u << 14;
constexpr uint32_t kHalfExponentShift = 11, kHalfExponentMask = 0x7;
constexpr uint32_t kHalfMantissaMask = 0x7FF;
// Moves the 3-bit exponent into a float's 8-bit field: 3 becomes 127, the exponent of 1.0, so
// fields 0 to 7 span 2^-3 to 2^4.
constexpr uint32_t kHalfExponentBias = 124;  // to the single-precision exponent
constexpr uint32_t kHalfMantissaShift = 12;
constexpr uint32_t kHighFieldShift = 22, kMiddleFieldShift = 11;

RenderSet& Target(uint32_t root) { return GuestRef<RenderSet>(root); }

// Reads of a slot's data, bounded by its size: what does not fit reads as 0 and fails the reader.
class DataReader {
 public:
  DataReader(uint32_t data, uint32_t size) : at_(data), end_(data + size) {}
  uint32_t U32() {
    // at_ never passes end_, so this unsigned difference is the exact count of bytes left and
    // cannot wrap.
    if (end_ - at_ < 4) return Fail();
    const uint32_t v = uint32_t(U8At(0)) | uint32_t(U8At(1)) << 8 | uint32_t(U8At(2)) << 16 | uint32_t(U8At(3)) << 24;
    at_ += 4;
    return v;
  }
  uint16_t U16() {
    if (end_ - at_ < 2) return uint16_t(Fail());
    const uint16_t v = uint16_t(U8At(0) | U8At(1) << 8);
    at_ += 2;
    return v;
  }
  bool ok() const { return ok_; }

 private:
  uint8_t U8At(uint32_t i) const { return GuestRef<uint8_t>(at_ + i); }
  // Moves to the end as well, so that once one read fails the later ones fail too instead of
  // picking up stray bytes.
  uint32_t Fail() {
    at_ = end_;
    ok_ = false;
    return 0;
  }
  uint32_t at_, end_;
  bool ok_ = true;
};

struct Sums {
  float s[4] = {kSumStart, kSumStart, kSumStart, kSumStart};
};

// Squares the value, caps it at 1 and cuts it to a whole number: 0.5 with scale 1023 gives 0.25 *
// 1023 = 255.75, stored as 255. The cap keeps the result within its bit field, since a decoded
// value can reach almost 32; the square drops the sign.
uint32_t PackChannel(float p, float scale) {
  const float x = p * kChannelScale;
  float s = x * x;
  if (kSquareLimit - s < 0.0f) s = kSquareClamp;
  if (s == 0.0f) s = kSquareZero;
  return uint32_t(std::trunc(s * scale));
}

// The word holds channel 0 in bits 22-31, channel 1 in bits 11-21 and channel 2 in bits 0-10.
// Channel 3 is read to bring the reader to the next texel and joins the sums, but not the word.
// The sums take the values before squaring.
uint32_t PackedTexel(DataReader& r, Sums& sums) {
  float p[4];
  for (float& v : p) v = CubeHalfDecode(r.U16());
  for (uint32_t i = 0; i < 4; ++i) sums.s[i] += p[i];
  return PackChannel(p[0], kHighFieldScale) << kHighFieldShift | PackChannel(p[1], kLowFieldScale) << kMiddleFieldShift |
         PackChannel(p[2], kLowFieldScale);
}

uint32_t FaceWidth(uint32_t texture, uint32_t level) {
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<console::GpuSurfaceDesc>();
  if (console::GpuTextureGetLevelDesc(texture, level, desc.address()) != console::kGpuOk) return 0;
  return uint32_t(desc->width) & kWidthMask;
}

// Fills face f of level l from the data; false when the face cannot be locked.
bool FaceFill(uint32_t texture, uint32_t face, uint32_t level, bool first, DataReader& r, uint32_t mode, Sums& sums) {
  const uint32_t width = FaceWidth(texture, level);
  bridge::GuestStackFrame frame;
  auto locked = frame.Local<console::GpuLockedRect>();
  locked->pitch = 0u;
  locked->bits = 0u;
  if (console::GpuCubeTextureLockRect(texture, face, level, locked.address(), 0, 0) != console::kGpuOk ||
      locked->bits == 0u) {
    return false;
  }
  // The first face of level 0 has no row count of its own in the data and takes the level's width;
  // the others start with one.
  uint32_t n = first ? width : r.U32();
  if (n > width) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureFromData: a face of {} rows is wider than its level ({})", n, width);
    n = width;
  }
  const uint32_t pitch = uint32_t(locked->pitch) & kPitchMask, bits = locked->bits;
  for (uint32_t y = 0; y < n && r.ok(); ++y) {
    // The pitch is in bytes: with a pitch of 256, texel 3 of row 2 lies 2 * 256 + 4 * 3 = 524
    // bytes after bits.
    const uint32_t row = bits + y * pitch;
    for (uint32_t x = 0; x < n && r.ok(); ++x) {
      const uint32_t texel = mode == kCubeTexelModePacked ? PackedTexel(r, sums) : r.U32();
      GuestRef<orvix::be<uint32_t>>(row + 4 * x) = texel;
    }
  }
  console::GpuCubeTextureUnlockRect(texture, face, level);
  return true;
}

void AverageWrite(uint32_t out, const Sums& sums, uint32_t edge) {
  // The mean is over the texels of six full faces, 6 * 32 * 32 = 6144 for an edge of 32, and the
  // weighted result fills all four floats. Raw 32-bit texels add nothing to the sums, so for them
  // it is 0.
  const float q = kSquareLimit / (float(kCubeFaceCount) * float(edge) * float(edge));
  const float a0 = sums.s[0] * q, a1 = sums.s[1] * q, a2 = sums.s[2] * q;
  const float average = (a1 * kAverageGreen + a0 * kAverageRed + a2 * kAverageBlue) * kAverageScale;
  for (uint32_t i = 0; i < 4; ++i) GuestRef<orvix::be<float>>(out + 4 * i) = average;
}

void SlotStore(uint32_t root, uint32_t k, uint32_t record) {
  orvix::be<uint32_t>& slot = Target(root).textures[k];
  // The slot holds the only reference of its texture: a reload gives the old one back.
  if (const uint32_t old = slot; old != 0 && old != record) GpuResourceRelease(old);
  slot = record;
}

}  // namespace

float CubeHalfDecode(uint16_t h) {
  // Zero needs its own case: exponent field 0 stands for 2^-3, so the formula would give 0.125. A
  // nonzero example: 0x1C00 has exponent 3 and mantissa 0x400 and gives 1.5.
  if (h == 0) return kSumStart;
  const uint32_t sign = (h & kHalfSignBit) != 0 ? 1u : 0u;
  const uint32_t e = (h >> kHalfExponentShift) & kHalfExponentMask, m = h & kHalfMantissaMask;
  return std::bit_cast<float>(sign << 31 | (e + kHalfExponentBias) << 23 | m << kHalfMantissaShift);
}

uint32_t TextureFromData(uint32_t out, uint32_t data, uint32_t size) {
  DataReader r(data, size);
  const uint32_t mode = r.U32(), levels = r.U32() & kLevelMask, edge = r.U32();
  // Checked before anything is allocated, so a short header or a small edge leaves nothing to
  // undo.
  if (!r.ok() || edge < kCubeMinimumEdge) return 0;
  const uint32_t record = core::NewLockedZeroed(sizeof(GpuResourceRecord));
  if (record == 0) return 0;
  uint32_t texture = 0, bytes = 0;
  {
    bridge::GuestStackFrame frame;
    auto size_word = frame.Local<orvix::be<uint32_t>>();
    *size_word = 0;
    texture = CubeTextureCreate(*g_device_record_pointer, size_word.address(), edge, levels);
    bytes = *size_word;
  }
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureFromData: no cube texture of edge {} and {} levels", edge, levels);
    core::HeapFreeLocked(record);
    return 0;
  }
  GpuResourceRecord& rec = GuestRef<GpuResourceRecord>(record);
  rec.surface = texture;
  rec.byte3 = 1;
  rec.byte2 = 0;
  rec.byte_size = bytes;
  rec.ref_count = 1;
  rec.edram_base = kNoEdramTile;
  rec.edram_count = kNoEdramTile;
  orvix::add_shared_be(*g_gpu_memory_count, uint32_t(bytes));
  Sums sums;
  bool first = true;
  for (uint32_t l = 0; l < levels; ++l) {
    for (uint32_t i = 0; i < kCubeFaceCount; ++i) {
      // The texture exists and is counted by now, so a face that cannot be locked ends the filling
      // but still returns the record, through which the texture can be released.
      if (!FaceFill(texture, CubeFaceFromIndex(i), l, first, r, mode, sums)) return record;
      first = false;
    }
    // Later levels add to the same sums, so the average is taken as soon as the six faces of level
    // 0 are in.
    if (l == 0) AverageWrite(out, sums, edge);
  }
  return record;
}

uint32_t TextureSetLoad(uint32_t set, uint32_t object) {
  core::LoadStream s = core::LoadStream::Open();
  TextureSetRecord& t = GuestRef<TextureSetRecord>(set);
  // With no root the slots are still read, which moves the cursors past them, but no texture is
  // made.
  const uint32_t root = ResolveChainRoot(object);
  for (uint32_t k = 0; k < kCubeTextureSlots; ++k) {
    s.Skip(kSlotSkippedBytes);
    const uint32_t size = s.U32();
    if (size == 0 || !s.ok()) continue;
    if (size > s.bytes_left()) {
      ORVIX_LOG_ERROR(core::CoreLog(), "TextureSetLoad: slot {} of {} bytes passes the block ({} left)", k, size,
                      s.bytes_left());
      s.End("cube texture data");
      break;
    }
    const uint32_t buffer = core::NewLocked(size);
    t.buffers[k] = buffer;
    t.sizes[k] = size;
    if (buffer == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "TextureSetLoad: no room for slot {} of {} bytes", k, size);
      s.Skip(size);
    } else {
      s.CopyBytes(buffer, size);
    }
    if (root != 0) {
      const bool supported = RenderFormatSupported(0, kCubeEngineFormat) != 0 && buffer != 0;
      const uint32_t average = root + uint32_t(offsetof(RenderSet, average));
      // An unsupported format or a missing buffer stores 0, which also releases the slot's old
      // texture; a slot of size 0 does not get here and keeps its own.
      SlotStore(root, k, supported ? TextureFromData(average, buffer, size) : 0);
    }
    if (buffer != 0) core::HeapFreeLocked(buffer);
    t.buffers[k] = 0u;
    t.sizes[k] = 0u;
  }
  s.Commit();
  if (root != 0) {
    RenderSet& target = Target(root);
    uint32_t mask = 0;
    // Built from what the slots hold, not from what this load made, so untouched slots keep their
    // bits: textures in slots 0 and 3 give 0x9.
    for (uint32_t k = 0; k < kCubeTextureSlots; ++k) mask |= target.textures[k] != 0u ? 1u << k : 0u;
    target.texture_mask = mask;
  }
  return 1;
}

uint32_t TextureDataReadStream(uint32_t object) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t id = s.Id();
  s.Commit();
  const uint32_t dir = *core::g_object_directory;
  if (id == kNoId || dir == 0 || core::DirectoryFindId(dir, id) < 0) return 0;
  const uint32_t set = core::NewLockedZeroed(sizeof(TextureSetRecord));
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureDataLoadFromStream: the heap has no room for a set");
    return 0;
  }
  TextureSetLoad(set, object);
  return set;
}

uint32_t TextureDataLoadFromStream(uint32_t handle, uint32_t object) {
  if (ResourceBlockFetch(handle) == 0) return 0;
  return TextureDataReadStream(object);
}
TARN_GUEST_FUNCTION(TextureDataLoadFromStream);

void TextureSetRelease(uint32_t set) {
  TextureSetRecord& t = GuestRef<TextureSetRecord>(set);
  const uint16_t count = t.ref_count;
  t.ref_count = uint16_t(count - 1);
  // Only the drop from 1 to 0 frees the set. Its cube textures live on, since the render set holds
  // them.
  if (count != 1) return;
  for (uint32_t k = 0; k < kCubeTextureSlots; ++k) {
    if (t.buffers[k] != 0u) core::HeapFreeLocked(t.buffers[k]);
    t.buffers[k] = 0u;
    t.sizes[k] = 0u;
  }
  core::HeapFreeLocked(set);
  if (const uint32_t dir = *core::g_object_directory; dir != 0) core::RegistryReleaseById(dir, set);
}

void GcMarkTextureSet(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  TextureSetRecord& t = GuestRef<TextureSetRecord>(set);
  core::GcRelocateField(t.word4);
  for (auto& buffer : t.buffers) core::GcRelocateField(buffer);
}

}  // namespace tarn::render
