// The graphics extension library's run-time shader compiler, over the library's own shader text:
// the preprocessor (#include through the caller's include handler, #define, #undef, #if, #ifdef,
// #ifndef, #elif, #else, #endif, the caller's definitions) and then the compiled code of
// GpuCreateShaderA/B written as text, one statement a line:
//
//   shader vertex              (or pixel; first)
//   registers 4                temporary registers, 1-64
//   parameters 3               pixel programs: the register (0-15) the pixel's position and face arrive in
//   input 0x0021 0 0           fetch word, usage, usage index (vertex programs only)
//   constant 3 1.0 0 0 0x3F800000   register 0-255 and four values (floats or 0x words)
//   code 0x10000001 0x1200C000 ...  microcode words, as many lines as needed
//
// '//' and ';' start comments. ShaderLibDisassemble writes the same text, so a listing compiles
// back to the code it came from.
//
// Results are held by buffer objects in guest memory whose class table is theirs: slot 0 query
// (refused), 1 add a reference, 2 release, 3 the data's address, 4 its size in bytes. Failures come
// with an error buffer of text lines "name(line,column): error X<number>: what", the number telling
// the class: kShaderErrorSyntax, kShaderErrorLimit, kShaderErrorProgram, kShaderErrorPreprocess.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

inline constexpr uint32_t kShaderLibOk = 0;
inline constexpr uint32_t kShaderLibFail = 0x80004005;
inline constexpr uint32_t kShaderLibNoInterface = 0x80004002;
inline constexpr uint32_t kShaderLibInvalidArgument = 0x80070057;
inline constexpr uint32_t kShaderLibOutOfMemory = 0x8007000E;

inline constexpr uint32_t kShaderErrorSyntax = 3018;      // a statement the text does not allow
inline constexpr uint32_t kShaderErrorLimit = 4507;       // a count or register past the GPU's limits
inline constexpr uint32_t kShaderErrorProgram = 5608;     // a program the profile cannot run
inline constexpr uint32_t kShaderErrorPreprocess = 1507;  // includes, conditions, definitions

// Texts longer than this (source, includes, one definition) are refused.
inline constexpr uint32_t kShaderTextBound = 1u << 20;
inline constexpr uint32_t kShaderIncludeDepth = 16;
inline constexpr uint32_t kShaderDefineBound = 256;  // entries of a caller's definition list

// Compile flags: the kind of program the caller wants, which HLSL without a profile takes (a
// profile names the kind itself, the statement text states its own); both bits are refused
// (kShaderErrorProgram). Other bits are taken and read by nothing.
inline constexpr uint32_t kShaderCompileVertex = 0x800000;
inline constexpr uint32_t kShaderCompilePixel = 0x1000000;

// Buffer object slots.
inline constexpr uint32_t kShaderBufferSlotQuery = 0;
inline constexpr uint32_t kShaderBufferSlotAddRef = 1;
inline constexpr uint32_t kShaderBufferSlotRelease = 2;
inline constexpr uint32_t kShaderBufferSlotData = 3;
inline constexpr uint32_t kShaderBufferSlotSize = 4;
inline constexpr uint32_t kShaderBufferSlotCount = 5;

// A buffer object: its class table is inside it, its data follows it.
struct ShaderBuffer {
  be<uint32_t> class_table;  // the address of slots
  be<uint32_t> magic;        // kShaderBufferMagic
  be<uint32_t> references;
  be<uint32_t> size;
  be<uint32_t> slots[kShaderBufferSlotCount];
  be<uint32_t> reserved[3];  // keeps the data 16-byte aligned
};
static_assert(offsetof(ShaderBuffer, slots) == 16 && sizeof(ShaderBuffer) == 48);
inline constexpr uint32_t kShaderBufferMagic = 0x53484C42;  // "SHLB"

// The include handler the caller passes: +0 its class table, whose slot 0 opens (handler, kind,
// name, parent data, data out, size out) -> 0 or a failure, slot 1 closes (handler, data). kind 0
// is a "name" include, 1 a <name> include.
struct ShaderIncludeHandler {
  be<uint32_t> class_table;
};
inline constexpr uint32_t kShaderIncludeSlotOpen = 0;
inline constexpr uint32_t kShaderIncludeSlotClose = 1;
inline constexpr uint32_t kShaderIncludeLocal = 0;
inline constexpr uint32_t kShaderIncludeSystem = 1;

// A caller's definition: a list of them ends with a null name.
struct ShaderDefine {
  be<uint32_t> name;
  be<uint32_t> value;  // 0: defined as nothing
};
static_assert(sizeof(ShaderDefine) == 8);

// Compiles length bytes of source: the statement text above, or else HLSL (shader_compiler.h)
// whose entry function is named by entry (0: "main") and whose kind the profile or the flags
// name. defines, include_handler, entry and profile may be 0 (HLSL needs a profile or a kind
// flag); a profile names the kind the text must declare ("vs..." or "xvs..." vertex, "ps..." or
// "xps..." pixel; another name fails). An HLSL program's code buffer holds its constant table
// after the code (ShaderConstantTableHeader, shader_compiler.h). Stores the code
// buffer (or 0) at code_out and, when there are messages, an error buffer (else 0) at errors_out
// (each out may be 0). kShaderLibOk or kShaderLibFail; kShaderLibInvalidArgument for a source
// that is not readable guest memory.
uint32_t ShaderLibCompileEntry(uint32_t source, uint32_t length, uint32_t defines, uint32_t include_handler,
                               uint32_t entry, uint32_t profile, uint32_t flags, uint32_t code_out,
                               uint32_t errors_out);
// Without an include handler.
uint32_t ShaderLibCompileEntryB(uint32_t source, uint32_t length, uint32_t defines, uint32_t entry,
                                uint32_t profile, uint32_t flags, uint32_t code_out, uint32_t errors_out);
// A NUL-terminated source.
uint32_t ShaderLibCompileEntryC(uint32_t source, uint32_t defines, uint32_t include_handler, uint32_t entry,
                                uint32_t profile, uint32_t flags, uint32_t code_out, uint32_t errors_out);
// The listing of the compiled code at code (the text above) into a buffer stored at listing_out.
uint32_t ShaderLibDisassemble(uint32_t code, uint32_t flags, uint32_t comments, uint32_t listing_out);

// A buffer object holding size bytes copied from data (host), with one reference; 0 when the heap
// has no room.
uint32_t ShaderBufferCreate(const void* data, uint32_t size);
// The buffer's class-table methods (refused, logged, for anything but a live buffer).
uint32_t ShaderBufferQuery(uint32_t buffer, uint32_t interface_id, uint32_t object_out);
uint32_t ShaderBufferAddRef(uint32_t buffer);  // the references after it
uint32_t ShaderBufferRelease(uint32_t buffer);  // the references left; at 0 the buffer is freed
uint32_t ShaderBufferData(uint32_t buffer);
uint32_t ShaderBufferSize(uint32_t buffer);
// The bytes of its buffer from data on, when data is where a live buffer's data begins (what
// ShaderBufferData gave); kShaderBytesUnbounded for memory the library did not make.
inline constexpr uint32_t kShaderBytesUnbounded = 0xFFFFFFFF;
uint32_t ShaderBufferBytesFrom(uint32_t data);

}  // namespace orvix::console
