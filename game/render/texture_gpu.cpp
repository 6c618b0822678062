/*
 * Creates, locks and destroys the console textures behind guest texture records, and makes surface
 * and cube textures that need no record. A record's texture is either a library object or a header
 * from the game heap over physical memory, and a nonzero own_memory field tells the two apart at
 * destruction. TextureCreateGpu applies the level drop, calls DeviceTextureCreate and adds the
 * size to the GPU memory count; DeviceTextureDestroy takes the same size off again. Reference
 * counts start at 0, so a record must gain a reference before DeviceTextureRelease can drop one.
 */
#include "game/render/texture_gpu.h"

#include <bit>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"
#include "game/render/device_record.h"
#include "game/render/pixel_formats.h"
#include "game/render/render_system.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/resources/texture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kSizeMask15 = 0x7FFF;
// Doubling a halved size stays within 16 bits: the largest, 0x7FFF, gives 0xFFFE.
inline constexpr uint32_t kUndroppedSizeMask = 0xFFFE;
// Stands in as the base address of a header whose memory is not allocated yet, and is also the
// allocator's address argument.
inline constexpr uint32_t kAnyPhysicalAddress = 0xFFFFFFFF;
inline constexpr uint32_t kTextureMemoryProtect = 0x404;
// Codes a render-target usage cannot sample as they are; it takes this one.
inline constexpr uint32_t kRenderTargetSubstituteCode = 0x1A2001B6;
// This code has two replacements: kRenderTargetSubstituteCode in DeviceTextureCreate and
// kSurfaceTextureCodeB in SurfaceTextureCreateB.
inline constexpr uint32_t kTargetCodeA = 0x1A20015A;
inline constexpr uint32_t kTargetCodeB = 0x1A22AB60;
inline constexpr uint32_t kCreationUsageRenderTarget = 1;
inline constexpr uint32_t kCreationUsageDepthTarget = 2;
inline constexpr uint32_t kHeaderTextureCode = 0x18280186;
inline constexpr uint32_t kSurfaceTextureCodeB = 0x1A2201BF;  // what kTargetCodeA becomes
inline constexpr uint32_t kCubeFormatId = 31;
inline constexpr uint32_t kCubeFaces = 6;
// std::bit_ceil is undefined when its result does not fit the type, so a larger edge is passed on
// unrounded.
inline constexpr uint32_t kLargestPowerOfTwo = 0x80000000;

TextureRecord& Record(uint32_t record) { return core::GuestRef<TextureRecord>(record); }

// TextureCreateGpu reads this to halve the size and DeviceTextureCreate reads it again to count
// the undropped size, so the switch must not change between the two.
bool LevelDropOn() { return *g_texture_creation_mode != 0; }

// A negative delta works by 32-bit wraparound: -4096 becomes 0xFFFFF000, and adding that takes
// 4096 off the count.
void CountGpuBytes(int64_t delta) {
  orvix::add_shared_be(*g_gpu_memory_count, uint32_t(delta));
}

// A header from the game heap over physical memory of its own; 0 (nothing kept) when either
// cannot be had.
uint32_t CreateHeaderTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t code, uint32_t header_out,
                             uint32_t memory_size_out) {
  const uint32_t header = core::NewLocked(orvix::console::kGpuTextureHeaderSize);
  if (header == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceTextureCreate: no room for a texture header");
    return 0;
  }
  // The header is first set up without a real base address, because this call's result is the byte
  // count the allocation needs. GpuInitTextureHeaderB then attaches the memory, so the order is
  // fixed.
  const uint32_t bytes =
      orvix::console::GpuInitTextureHeader(width, height, levels, 0, code, 0, 0, 0, kAnyPhysicalAddress, header);
  // A byte count of 0 skips the allocation and joins the failure path of a refused one, which
  // frees the header.
  const uint32_t memory =
      bytes != 0 ? orvix::console::GuestPhysicalAlloc(bytes, kAnyPhysicalAddress, 0, kTextureMemoryProtect) : 0;
  if (memory == 0) {
    // The header alone would be counted and later handed to the library as a texture.
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceTextureCreate: no memory for a {}x{} texture of code {:#010x}", width,
                    height, code);
    core::HeapFreeLocked(header);
    return 0;
  }
  // Written only on success. header_out is not tested here because DeviceTextureCreate takes this
  // path only when it is not 0.
  core::GuestRef<orvix::be<uint32_t>>(header_out) = memory;
  orvix::console::GpuInitTextureHeaderB(header, memory);
  if (memory_size_out != 0) core::GuestRef<orvix::be<uint32_t>>(memory_size_out) = bytes;
  return header;
}

// Lets a caller pass 0 for an output it does not want.
void StoreWord(uint32_t address, uint32_t value) {
  if (address != 0) core::GuestRef<orvix::be<uint32_t>>(address) = value;
}

// The engine format of a texture that follows the surface: format, else the surface's own; 0 when
// neither is known.
uint32_t SurfaceFormat(uint32_t surface, uint32_t format) {
  return format != 0 ? format : SurfaceEngineFormat(surface);
}

// The current display mode's format word; 0 when the device reports none.
uint32_t DisplayModeFormat(uint32_t record) {
  bridge::GuestStackFrame frame;
  auto mode = frame.Local<orvix::console::GpuDisplayMode>();
  // Record 0 is not refused: the library is asked about device 0.
  const uint32_t device = record != 0 ? uint32_t(core::GuestRef<DeviceRecord>(record).device) : 0;
  if (orvix::console::GpuGetDisplayMode(device, 0, mode.address()) != orvix::console::kGpuOk) return 0;
  return mode->format;
}

// The common end of both surface routines. The size word is cleared first, so that each failing
// return leaves 0 in it.
uint32_t CreateSurfaceTexture(const char* routine, uint32_t size_out, uint32_t width, uint32_t height,
                              uint32_t levels, uint32_t usage, uint32_t code) {
  StoreWord(size_out, 0);
  if (code == kNoFormatCode) {
    // The library would read the all-ones word as a format of its own.
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: the format has no console code", routine);
    return 0;
  }
  const uint32_t texture =
      orvix::console::GpuCreateTexture(width, height, 1, levels, usage, code, 0, orvix::console::kGpuTexture2D);
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: no {}x{} texture of code {:#010x}", routine, width, height, code);
    return 0;
  }
  // The product is formed in 64 bits before it is divided: 640 x 480 at 32 bits per texel gives
  // 1,228,800 bytes. Lower levels are not added, whatever levels says.
  StoreWord(size_out, uint32_t(uint64_t(width) * height * FormatBitsPerTexel(code) / 8));
  return texture;
}

// Without a device record or a capability record the answer is false, and the edge is used as
// given.
bool CubeEdgesArePowersOfTwo(uint32_t record) {
  if (record == 0) return false;
  const uint32_t caps = core::GuestRef<DeviceRecord>(record).capability_record;
  return caps != 0 &&
         (core::GuestRef<orvix::console::GpuDeviceCaps>(caps).texture_caps & orvix::console::kGpuTextureCapsCubePow2);
}

}  // namespace

uint32_t SurfaceTextureCreate(uint32_t record, uint32_t size_out, uint32_t surface, uint32_t width, uint32_t height,
                              uint32_t levels, uint32_t usage, uint32_t format) {
  format = SurfaceFormat(surface, format);
  if (format == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SurfaceTextureCreate: no format for surface {:#010x}", surface);
    StoreWord(size_out, 0);
    return 0;
  }
  // The check works on engine formats, so it runs before the conversion to a console code. A
  // display mode that cannot be read reaches it as 0.
  format = TextureFormatForSurface(surface, DisplayModeFormat(record), format);
  return CreateSurfaceTexture("SurfaceTextureCreate", size_out, width, height, levels, usage, ToD3DFormat(format));
}

uint32_t SurfaceTextureCreateB(uint32_t, uint32_t size_out, uint32_t surface, uint32_t width, uint32_t height,
                               uint32_t levels, uint32_t usage, uint32_t format) {
  format = SurfaceFormat(surface, format);
  if (format == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SurfaceTextureCreateB: no format for surface {:#010x}", surface);
    StoreWord(size_out, 0);
    return 0;
  }
  uint32_t code = ToD3DFormat(format);
  // The exchange is made on the console code, so it covers a format given by the caller as well as
  // one read from the surface.
  if (code == kTargetCodeA) code = kSurfaceTextureCodeB;
  return CreateSurfaceTexture("SurfaceTextureCreateB", size_out, width, height, levels, usage, code);
}

uint32_t CubeTextureCreate(uint32_t record, uint32_t size_out, uint32_t edge, uint32_t levels) {
  StoreWord(size_out, 0);
  // An edge of 100 becomes 128. Edge 0 is left alone because std::bit_ceil(0) is 1, which would
  // turn an empty request into a 1 x 1 cube.
  if (CubeEdgesArePowersOfTwo(record) && edge != 0 && edge <= kLargestPowerOfTwo) edge = std::bit_ceil(edge);
  const uint32_t code = ToD3DFormat(kCubeFormatId);
  const uint32_t texture =
      orvix::console::GpuCreateTexture(edge, edge, kCubeFaces, levels, 0, code, 0, orvix::console::kGpuTextureCube);
  if (texture == 0) return 0;
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<orvix::console::GpuSurfaceDesc>();
  uint64_t face = 0;
  // The levels are counted and measured on the finished texture, not taken from the arguments. At
  // 32 bits per texel, edges of 128 and 64 give 65,536 + 16,384 = 81,920 bytes a face, and 491,520
  // for the six.
  const uint32_t made_levels = orvix::console::GpuTextureGetLevelCount(texture);
  for (uint32_t l = 0; l < made_levels; ++l) {
    // A level that cannot be described ends the sum, but the texture is still returned.
    if (orvix::console::GpuTextureGetLevelDesc(texture, l, desc.address()) != orvix::console::kGpuOk) break;
    face += uint64_t(uint32_t(desc->width)) * uint32_t(desc->height) * FormatBitsPerTexel(desc->format) / 8;
  }
  StoreWord(size_out, uint32_t(face * kCubeFaces));
  return texture;
}

// Expects the width, height and level count as they are after any level drop; it halves nothing
// itself.
uint32_t DeviceTextureCreate(uint32_t, uint32_t size_out, uint32_t width, uint32_t height, uint32_t levels,
                             uint32_t format, uint32_t usage, uint32_t, uint32_t, uint32_t header_out,
                             uint32_t memory_size_out) {
  usage &= ~uint32_t(TextureUsage::kIgnored);
  uint32_t code = ToD3DFormat(format);
  uint32_t creation_usage = 0;
  // The render-target bit wins when both target bits are set.
  if (usage & TextureUsage::kRenderTarget) {
    creation_usage = kCreationUsageRenderTarget;
    if (code == kTargetCodeA || code == kTargetCodeB) code = kRenderTargetSubstituteCode;
  } else if (usage & TextureUsage::kDepthTarget) {
    creation_usage = kCreationUsageDepthTarget;
  }
  // A header texture takes the substituted code but not creation_usage.
  const uint32_t texture =
      header_out != 0 ? CreateHeaderTexture(width, height, levels, code, header_out, memory_size_out)
                      : orvix::console::GpuCreateTexture(width, height, 1, levels, creation_usage, code, 0,
                                                         orvix::console::kGpuTexture2D);
  uint32_t size = 0;
  if (texture != 0) {
    // A dropped level is still counted: the size is the undropped texture's.
    if (LevelDropOn() && levels >= 2) {
      // For example, 256 x 256 with 9 levels arrives here as 128 x 128 with 8 and is counted as
      // 256 x 256 with 9.
      size = TextureByteSize((width * 2) & kUndroppedSizeMask, (height * 2) & kUndroppedSizeMask, levels + 1, format);
    } else {
      size = TextureByteSize(width, height, levels, format);
    }
  }
  if (size_out != 0) core::GuestRef<orvix::be<uint32_t>>(size_out) = size;
  return texture;
}

// Overwrites the record without releasing what it held, so an earlier texture must be destroyed
// first. image_flags starts afresh too: kCompressed has to be set after this call.
void TextureCreateGpu(uint32_t record, uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                      uint32_t usage, uint32_t pool, uint32_t owner, uint32_t own) {
  levels &= 0xFF;
  usage &= 0xFF;
  TextureRecord& r = Record(record);
  r.image_flags = 0;
  // DeviceTextureDestroy chooses how to free by this field, so it must stay 0 unless the header
  // path fills it.
  r.own_memory = 0u;
  r.own_memory_size = 0u;
  if (LevelDropOn() && levels >= 2) {
    // 300 x 200 with 5 levels becomes 150 x 100 with 4; an odd size rounds down. A single level is
    // never dropped, as none would remain.
    width = (width / 2) & kSizeMask15;
    height = (height / 2) & kSizeMask15;
    levels -= 1;
    r.image_flags = TextureImageFlags::kTopLevelDropped;
  }
  uint32_t texture = 0;
  uint32_t size = 0;
  if (format != 0) {
    // The outputs are guest addresses of the record's own fields, so DeviceTextureCreate writes
    // into the record and the size is read back from it.
    const uint32_t size_word = record + uint32_t(offsetof(TextureRecord, size));
    texture = DeviceTextureCreate(*g_device_record_pointer, size_word, width, height, levels, format, usage, pool,
                                  owner, own != 0 ? record + uint32_t(offsetof(TextureRecord, own_memory)) : 0,
                                  record + uint32_t(offsetof(TextureRecord, own_memory_size)));
    size = Record(record).size;
  }
  TextureRecord& t = Record(record);
  t.texture = texture;
  t.usage = uint8_t(usage);
  t.flags = 0;
  t.ref_count = 0;
  t.size = size;
  // Without a texture the size is 0, so a failed creation leaves the count unchanged.
  CountGpuBytes(size);
  // Without a texture these three fields keep whatever the record held before.
  if (texture != 0) {
    t.width = uint16_t(width);
    t.height = uint16_t(height);
    t.level_count = uint8_t(levels);
  }
  t.format = uint8_t(format);
  t.byte17 = 0;
}

void DeviceTextureDestroy(uint32_t record) {
  TextureRecord& t = Record(record);
  const uint32_t texture = t.texture;
  if (texture == 0) return;
  if (const uint32_t memory = t.own_memory; memory != 0) {
    core::HeapFreeLocked(texture);
    orvix::console::GuestPhysicalFreeBehindGpu(memory);  // the GPU, frames behind, may still sample it
    t.own_memory = 0u;
    t.own_memory_size = 0u;
  } else {
    orvix::console::GpuResourceDecRef(texture);
  }
  // With this cleared a second call returns at the top, so the size leaves the count only once.
  // The size is read for the count before it is cleared.
  t.texture = 0u;
  CountGpuBytes(-int64_t(uint32_t(t.size)));
  t.size = 0u;
}

// The record goes back to the game heap with its last reference, so it must come from that heap
// and must not be used afterwards.
void DeviceTextureRelease(uint32_t record) {
  orvix::be<uint16_t>& count = Record(record).ref_count;
  if (count == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceTextureRelease: texture {:#010x} holds no reference", record);
    return;
  }
  count = uint16_t(count - 1);
  if (count != 0u) return;
  DeviceTextureDestroy(record);
  core::HeapFreeLocked(record);
}

// On success the level stays locked and the caller has to unlock it. On failure neither output
// word is written.
uint32_t TextureLockLevel(uint32_t record, uint32_t data_out, uint32_t pitch_out, uint32_t level) {
  const TextureRecord& r = Record(record);
  if (r.texture == 0u || r.level_count == 0) return 0;
  bridge::GuestStackFrame frame;
  auto locked = frame.Local<orvix::console::GpuLockedRect>();
  if (orvix::console::GpuTextureLockRect(r.texture, level, locked.address(), 0, 0) != orvix::console::kGpuOk) return 0;
  core::GuestRef<orvix::be<uint32_t>>(data_out) = uint32_t(locked->bits);
  core::GuestRef<orvix::be<uint16_t>>(pitch_out) = uint16_t(uint32_t(locked->pitch));
  return 1;
}

// Width, height and buffer are read only when the header is made, so they must be filled in before
// the first successful call; later calls return the stored header at once.
uint32_t TextureHeaderAttach(uint32_t owner) {
  TextureHeaderOwner& o = core::GuestRef<TextureHeaderOwner>(owner);
  if (o.header != 0u) return o.header;
  const uint32_t header = orvix::console::GuestOperatorNew(orvix::console::kGpuTextureHeaderSize);
  if (header == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextureHeaderAttach: no room for a texture header for {:#010x}", owner);
    return 0;
  }
  core::GuestRef<TextureHeaderOwner>(owner).header = header;
  const TextureHeaderOwner& filled = core::GuestRef<TextureHeaderOwner>(owner);
  orvix::console::GpuInitTextureHeader(filled.width, filled.height, 1, 0, kHeaderTextureCode, 0, 0, 0,
                                       kAnyPhysicalAddress, header);
  // Without a buffer the header keeps the all-ones base address.
  if (const uint32_t buffer = filled.buffer; buffer != 0) {
    orvix::console::GpuInitTextureHeaderB(header, core::GuestRef<TextureHeaderBuffer>(buffer).memory);
  }
  return header;
}

uint32_t SurfaceEngineFormat(uint32_t surface) {
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<orvix::console::GpuSurfaceDesc>();
  if (orvix::console::GpuSurfaceGetDesc(surface, desc.address()) != orvix::console::kGpuOk) return 0;
  return FromD3DFormat(desc->format);
}

}  // namespace tarn::render
