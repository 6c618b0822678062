// Run-time shader compilation: the include table and its callbacks, and the two compile routines
// that turn the shader library's messages into the game's error codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kShaderIncludeCount = 15;
inline constexpr uint32_t kShaderIncludeNotFound = 0x88760866;
inline constexpr uint32_t kShaderIncludeInvalidCall = 0x80070057;
inline constexpr uint32_t kShaderBaseNameBound = 64;  // longer base names are not found
inline constexpr uint32_t kShaderProfileCount = 16;

// Error codes of a failed compile, by the library's error number.
inline constexpr int32_t kShaderErrorCodeLimit = -96;    // 4507
inline constexpr int32_t kShaderErrorCodeSyntax = -98;   // 3018
inline constexpr int32_t kShaderErrorCodeProgram = -99;  // 5608
inline constexpr int32_t kShaderErrorCodeOther = -100;

struct ShaderIncludeEntry {
  orvix::be<uint32_t> name;
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> size;
};
static_assert(sizeof(ShaderIncludeEntry) == 12);

struct ShaderIncludeTable {
  ShaderIncludeEntry entries[kShaderIncludeCount];
};

extern bridge::PlacedGuestGlobal<ShaderIncludeTable> g_shader_include_table;
extern bridge::PlacedGuestGlobal<uint8_t> g_shader_source_dump_switch;   // ShaderSourceDumpSwitch
extern bridge::PlacedGuestGlobal<uint8_t> g_shader_listing_dump_switch;  // ShaderListingDumpSwitch

// Writes the include files, profile names, formats and the include handler's table; repeats are
// harmless.
void ShaderTextsInit();
// The include handler object passed to the library.
uint32_t ShaderIncludeHandlerAddress();
// The profile name of a profile id (0 for an id past the table).
uint32_t ShaderProfileName(uint32_t profile_id);

uint32_t ShaderIncludeLookup(uint32_t handler, uint32_t path, uint32_t data_out, uint32_t size_out);
uint32_t ShaderIncludeOpen(uint32_t handler, uint32_t kind, uint32_t name, uint32_t parent, uint32_t data_out,
                           uint32_t size_out);
uint32_t ShaderIncludeClose(uint32_t handler, uint32_t data);

// text NUL-terminated, defines a {name, value} list ending in a null name (or 0). The compiled
// code, or 0 with the error code at error_out (when given).
uint32_t ShaderCompile(uint32_t, uint32_t text, uint32_t profile_id, uint32_t defines, uint32_t error_out);
uint32_t ShaderCompileChecked(uint32_t, uint32_t source, uint32_t length, uint32_t profile_index, uint32_t a,
                              uint32_t b, uint32_t error_code_out, uint32_t error_object_out, uint32_t flags);

// The text of the title's file, NUL-terminated in a heap block the caller frees; 0 (logged) when
// it cannot be read or is not below the compiler's text bound.
uint32_t ShaderSourceFileRead(uint32_t file);
// ShaderCompile of the file's text.
uint32_t ShaderCompileFromFile(uint32_t device_record, uint32_t file, uint32_t profile_id, uint32_t defines,
                               uint32_t error_out);
// ShaderCompileWrap of the file's text: a pixel shader record, or 0 when nothing compiled.
uint32_t PixelShaderCompileCreate(uint32_t file, uint32_t defines, uint32_t error_out);

// The error code of a message text (the number behind the marker "error X").
int32_t ShaderErrorCode(uint32_t message);

}  // namespace tarn::render
