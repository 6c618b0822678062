/*
 * Creates, counts and releases the console library's shader objects through small
 * reference-counted records in the guest heap. Compiled code goes in, a create routine makes the
 * shader and reports its code size, and the record keeps both so that the last release can take
 * the same size off the shared memory count. Records and pairs start without references, so an
 * owner has to count itself in before it releases. The A and B suffixes of the build and release
 * routines are crossed against those of the library's shader kinds, and the two must be kept
 * matched.
 */
#include "game/render/shader_records.h"

#include <cstring>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/shader_compile.h"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_library.h"
#include "orvix/log.h"

namespace tarn::render {
namespace {

using core::GuestRef;
namespace console = orvix::console;

// The first word of a compiled object is the address of its function table, whose entries are four
// bytes each, so slot 2 is read 8 bytes into the table.
uint32_t CompiledSlot(uint32_t compiled, uint32_t slot) {
  return GuestRef<orvix::be<uint32_t>>(GuestRef<orvix::be<uint32_t>>(compiled) + 4 * slot);
}

// Shaders are made on the render side while the movie thread makes its targets: one shared count.
void CountAdd(uint32_t size) { orvix::add_shared_be(*g_gpu_memory_count, size); }
// Adds the two's complement of size, which wraps to a subtraction in 32 bits.
void CountSubtract(uint32_t size) { orvix::add_shared_be(*g_gpu_memory_count, 0u - size); }

// A record with no references around shader (size bytes counted), or 0 when there is no shader.
uint32_t WrapShader(uint32_t shader, uint32_t size) {
  if (shader == 0) return 0;
  const uint32_t record = GpuBufferRecordAlloc();
  if (record == 0) return 0;
  GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
  r.resource = shader;
  r.size = size;
  CountAdd(size);
  return record;
}

using ShaderCreate = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// Takes over compiled and releases it on each path, so the caller must not use it afterwards. The
// size goes through a heap word because the library writes it to a guest address.
uint32_t Build(uint32_t compiled, ShaderCreate create) {
  if (compiled == 0) return 0;
  const uint32_t size_out = core::NewLocked(4);
  if (size_out == 0) {
    CompiledCodeRelease(compiled);
    return 0;
  }
  // The create routines leave the word untouched when no shader is made, so it needs a defined
  // value before it is read back.
  GuestRef<orvix::be<uint32_t>>(size_out) = 0u;
  const uint32_t shader = create(*g_device_record_pointer, size_out, CompiledCodeData(compiled));
  const uint32_t size = GuestRef<orvix::be<uint32_t>>(size_out);
  core::HeapFreeLocked(size_out);
  // Released only after create has read the code, which belongs to the compiled object.
  CompiledCodeRelease(compiled);
  return WrapShader(shader, size);
}

// Unlike Build, this leaves the code block with the caller.
uint32_t BuildFromCode(uint32_t code, ShaderCreate create) {
  const uint32_t size_out = core::NewLocked(4);
  if (size_out == 0) return 0;
  GuestRef<orvix::be<uint32_t>>(size_out) = 0u;
  const uint32_t shader = create(*g_device_record_pointer, size_out, code);
  const uint32_t size = GuestRef<orvix::be<uint32_t>>(size_out);
  core::HeapFreeLocked(size_out);
  return WrapShader(shader, size);
}

using ShaderRelease = uint32_t (*)(uint32_t);

// The record goes when the count falls from 1 to 0. A reference must have been taken before: at 0
// the count would wrap to 65535 and nothing would be freed. The release routine must be of the
// kind that made the shader.
void ReleaseRef(uint32_t record, ShaderRelease release) {
  if (record == 0) return;  // a failed build holds nothing to drop
  GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
  const uint16_t count = r.ref_count;
  r.ref_count = uint16_t(count - 1);
  if (count != 1) return;
  // The size was counted only when a shader was attached, so a record without one takes nothing
  // off.
  if (r.resource != 0u) {
    release(r.resource);
    CountSubtract(r.size);
  }
  r.resource = 0;
  r.size = 0;
  core::HeapFreeLocked(record);
}

using ShaderGetFunction = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// Asks the library twice, first without a destination to learn the size, then for the bytes. If
// the word at buffer_inout is 0, a block is allocated and stored there for the caller to free;
// otherwise the caller's buffer must be large enough, as its size is not checked. Returns 1 on
// success; on 0, size_out is not written.
uint32_t CodeCopy(uint32_t record, uint32_t buffer_inout, uint32_t size_out, ShaderGetFunction get) {
  const uint32_t shader = GuestRef<GpuBufferRecord>(record).resource;
  const uint32_t size_word = core::NewLocked(4);
  if (size_word == 0) return 0;
  GuestRef<orvix::be<uint32_t>>(size_word) = 0u;
  get(shader, 0, size_word);
  const uint32_t size = GuestRef<orvix::be<uint32_t>>(size_word);
  uint32_t result = 0;
  if (size != 0) {
    orvix::be<uint32_t>& buffer = GuestRef<orvix::be<uint32_t>>(buffer_inout);
    const bool allocated = buffer == 0u;
    if (allocated) buffer = core::NewLocked(size);
    if (buffer != 0u) {
      get(shader, buffer, size_word);
      GuestRef<orvix::be<uint32_t>>(size_out) = size;
      result = 1;
    }
  }
  core::HeapFreeLocked(size_word);
  return result;
}

}  // namespace

// The object is passed to its own function as the first argument, as in the two calls below;
// compiled must not be 0.
uint32_t CompiledCodeData(uint32_t compiled) {
  return bridge::GuestInvoke<uint32_t>(CompiledSlot(compiled, console::kShaderBufferSlotData), compiled);
}

uint32_t CompiledCodeSize(uint32_t compiled) {
  return bridge::GuestInvoke<uint32_t>(CompiledSlot(compiled, console::kShaderBufferSlotSize), compiled);
}

void CompiledCodeRelease(uint32_t compiled) {
  bridge::GuestInvoke<uint32_t>(CompiledSlot(compiled, console::kShaderBufferSlotRelease), compiled);
}

uint32_t GpuBufferRecordAlloc(uint32_t, uint32_t) {
  const uint32_t record = core::NewLocked(sizeof(GpuBufferRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "GpuBufferRecordAlloc: the heap has no room");
    return 0;
  }
  // Gives the fields defined values, so a record whose shader is never made still has resource 0,
  // which ReleaseRef tests.
  GuestRef<GpuBufferRecord>(record) = GpuBufferRecord{};
  return record;
}

// The device argument is ignored. Asking for the function with no buffer writes just its size to
// size_out, and a size_out of 0 skips that query.
uint32_t DeviceShaderCreateA(uint32_t, uint32_t size_out, uint32_t code) {
  const uint32_t shader = console::GpuCreateShaderA(code);
  if (shader != 0 && size_out != 0) console::GpuShaderGetFunctionA(shader, 0, size_out);
  return shader;
}

uint32_t ShaderObjectCreateB(uint32_t, uint32_t size_out, uint32_t code) {
  const uint32_t shader = console::GpuCreateShaderB(code);
  if (shader != 0 && size_out != 0) console::GpuShaderGetFunctionB(shader, 0, size_out);
  return shader;
}

// GpuBufferBuildA makes a shader of the library's kind B, and GpuBufferBuildB one of kind A.
uint32_t GpuBufferBuildA(uint32_t compiled, uint32_t, uint32_t) { return Build(compiled, ShaderObjectCreateB); }
uint32_t GpuBufferBuildB(uint32_t compiled, uint32_t, uint32_t) { return Build(compiled, DeviceShaderCreateA); }

uint32_t GpuBufferBuildCodeA(uint32_t code) { return BuildFromCode(code, ShaderObjectCreateB); }
uint32_t GpuBufferBuildCodeB(uint32_t code) { return BuildFromCode(code, DeviceShaderCreateA); }

// Crossed in the same way as the builders, so a record from GpuBufferBuildA belongs here and one
// from GpuBufferBuildB in the next.
void GpuBufferReleaseRefA(uint32_t record) { ReleaseRef(record, console::GpuShaderReleaseB); }
void GpuBufferReleaseRefB(uint32_t record) { ReleaseRef(record, console::GpuShaderReleaseA); }

uint32_t BufferPairCreate() {
  const uint32_t pair = core::NewLocked(sizeof(BufferPairRecord));
  if (pair != 0) GuestRef<BufferPairRecord>(pair) = BufferPairRecord{};
  return pair;
}

// The last reference to the pair drops one reference on each member; a member shared with another
// owner lives on.
void BufferPairRelease(uint32_t pair) {
  BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  const uint16_t count = p.ref_count;
  p.ref_count = uint16_t(count - 1);
  if (count != 1) return;
  if (p.shader_b != 0u) GpuBufferReleaseRefA(p.shader_b);
  if (p.shader_a != 0u) GpuBufferReleaseRefB(p.shader_a);
  p.shader_b = 0;
  p.shader_a = 0;
  core::HeapFreeLocked(pair);
}

// The result can be a record without a shader: once the record exists it is returned even if the
// size word or the shader could not be made, so callers must look at resource. It is 0 when the
// compile fails or the record has no room.
uint32_t ShaderCompileWrap(uint32_t source, uint32_t defines, uint32_t error_out) {
  const uint32_t compiled =
      ShaderCompile(*g_device_record_pointer, source, *g_pixel_shader_profile_id, defines, error_out);
  if (compiled == 0) return 0;
  const uint32_t record = GpuBufferRecordAlloc();
  const uint32_t size_out = record != 0 ? core::NewLocked(4) : 0;
  if (size_out != 0) {
    GuestRef<orvix::be<uint32_t>>(size_out) = 0u;
    const uint32_t shader = DeviceShaderCreateA(*g_device_record_pointer, size_out, CompiledCodeData(compiled));
    if (shader != 0) {
      GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
      r.resource = shader;
      r.size = GuestRef<orvix::be<uint32_t>>(size_out);
      CountAdd(r.size);
    }
    core::HeapFreeLocked(size_out);
  }
  CompiledCodeRelease(compiled);
  return record;
}

// Fills an existing record with a kind B shader. The old resource is overwritten without being
// released, so the record must not hold one. On failure the record stays as it was, but compiled
// is released either way.
void ShaderWrapFill(uint32_t record, uint32_t compiled) {
  const uint32_t size_out = core::NewLocked(4);
  if (size_out != 0) {
    GuestRef<orvix::be<uint32_t>>(size_out) = 0u;
    const uint32_t shader = ShaderObjectCreateB(*g_device_record_pointer, size_out, CompiledCodeData(compiled));
    if (shader != 0) {
      GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
      r.resource = shader;
      r.ref_count = 0;
      r.byte2 = 0;
      r.flags = 0;
      r.size = GuestRef<orvix::be<uint32_t>>(size_out);
      CountAdd(r.size);
    }
    core::HeapFreeLocked(size_out);
  }
  CompiledCodeRelease(compiled);
}

// The record must hold a kind A shader, while ShaderCodeCopy takes kind B.
uint32_t ShaderCodeCopyA(uint32_t record, uint32_t buffer_inout, uint32_t size_out) {
  return CodeCopy(record, buffer_inout, size_out, console::GpuShaderGetFunctionA);
}

uint32_t ShaderCodeCopy(uint32_t record, uint32_t buffer_inout, uint32_t size_out) {
  return CodeCopy(record, buffer_inout, size_out, console::GpuShaderGetFunctionB);
}

// Releases the old declarations and their table, then makes an empty table of n slots. Just the
// low 16 bits of n count, and 0 leaves no table.
void VertexDeclTableReset(uint32_t device_record, uint32_t n) {
  DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  const uint32_t table = d.vertex_declarations;
  for (uint32_t i = 0; table != 0 && i < d.vertex_declaration_count; ++i) {
    const uint32_t declaration = GuestRef<orvix::be<uint32_t>>(table + 4 * i);
    if (declaration != 0) console::GpuVertexDeclarationRelease(declaration);
  }
  if (table != 0) core::HeapFreeLocked(table);
  // Cleared before the new allocation, so that a failure leaves an empty table and not the freed
  // address.
  d.vertex_declarations = 0;
  d.vertex_declaration_count = 0;
  const uint16_t count = uint16_t(n);
  if (count == 0) return;
  const uint32_t fresh = core::NewLocked(4u * count);
  if (fresh == 0) return;
  // Zero marks an unused slot, which the release loop above skips.
  std::memset(&GuestRef<uint8_t>(fresh), 0, 4u * count);
  d.vertex_declarations = fresh;
  d.vertex_declaration_count = count;
}

}  // namespace tarn::render
