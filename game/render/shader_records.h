// Shader records (a GpuBufferRecord around one shader object, its code size counted in the GPU
// memory count) and shader pairs. Kind B is the vertex kind of GpuCreateShaderB, kind A the pixel
// kind of GpuCreateShaderA. Compiled code is a shader library buffer: slot 2 releases it, slot 3
// gives its data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct BufferPairRecord {
  orvix::be<uint32_t> shader_b;  // kind-B shader record, one reference
  orvix::be<uint32_t> shader_a;  // kind-A shader record, one reference
  orvix::be<uint16_t> ref_count;
  uint8_t unused[2];
};
static_assert(offsetof(BufferPairRecord, ref_count) == 8 && sizeof(BufferPairRecord) == 12);

// A zeroed record; 0 (logged) when the heap has no room.
uint32_t GpuBufferRecordAlloc(uint32_t = 0, uint32_t = 0);
// Shader objects of each kind from compiled code; the code size goes to size_out when it is not 0.
uint32_t DeviceShaderCreateA(uint32_t device_record, uint32_t size_out, uint32_t code);
uint32_t ShaderObjectCreateB(uint32_t device_record, uint32_t size_out, uint32_t code);
// A kind-B (A: GpuBufferBuildA) or kind-A (GpuBufferBuildB) record with no references around a
// shader made from compiled, which is released; 0 for no compiled code or no shader.
uint32_t GpuBufferBuildA(uint32_t compiled, uint32_t = 0, uint32_t = 0);
uint32_t GpuBufferBuildB(uint32_t compiled, uint32_t = 0, uint32_t = 0);
// The same from bare compiled code in guest memory (a stored shader's block), which stays the
// caller's.
uint32_t GpuBufferBuildCodeA(uint32_t code);
uint32_t GpuBufferBuildCodeB(uint32_t code);
// Drops one reference of a kind-B (RefA) or kind-A (RefB) record; the last one releases the
// shader, takes its size off the count and frees the record.
void GpuBufferReleaseRefA(uint32_t record);
void GpuBufferReleaseRefB(uint32_t record);
uint32_t BufferPairCreate();
void BufferPairRelease(uint32_t pair);
// Compiles source for the pixel profile (ShaderCompile with defines and error_out) and wraps it as
// a kind-A shader: a record (without an object when the shader cannot be made), or 0 when nothing
// compiled.
uint32_t ShaderCompileWrap(uint32_t source, uint32_t defines, uint32_t error_out);
// Makes a kind-B shader from compiled into record (when it can) and releases compiled.
void ShaderWrapFill(uint32_t record, uint32_t compiled);
// Copies the microcode of the record's kind-A (ShaderCodeCopyA) or kind-B (ShaderCodeCopy) shader
// into *buffer_inout, allocating it when 0; 1 with the size at size_out, else 0.
uint32_t ShaderCodeCopyA(uint32_t record, uint32_t buffer_inout, uint32_t size_out);
uint32_t ShaderCodeCopy(uint32_t record, uint32_t buffer_inout, uint32_t size_out);
// Replaces the device record's vertex-declaration table by n empty entries.
void VertexDeclTableReset(uint32_t device_record, uint32_t n);

// The compiled-code buffer's data address and size, and its release.
uint32_t CompiledCodeData(uint32_t compiled);
uint32_t CompiledCodeSize(uint32_t compiled);
void CompiledCodeRelease(uint32_t compiled);

}  // namespace tarn::render
