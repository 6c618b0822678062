// The run-time shader compiler for the game's HLSL: glslang's HLSL front end to SPIR-V, SPIRV-Tools'
// optimiser to legal, inlined, scalarised form, then our back end from that SPIR-V to the GPU's
// microcode in the compiled format of GpuCreateShaderA/B, with the constant table the game's
// constant setters read.
//
// What the back end takes today: one entry function with branches (predicated execs and jumps,
// bool constants tested by the execs themselves; loops of a known count are unrolled, loops counted
// by an int constant's x run over its loop constant, and loops of a literal count that stay loops
// over one of their own whose count the constant table gives, nested, with breaks, their counters
// read as values) of float scalars and vectors (add, subtract, multiply, divide, negate, min, max, abs,
// floor, ceil, frac, sign, step, smoothstep, saturate, clamp, lerp, mad, dot, length, distance,
// normalize, cross, reflect, sqrt, rsqrt, exp2, log2, exp, log, pow, sin, cos, radians, degrees,
// rcp, fmod, ddx, ddy, fwidth, any, all), booleans as 1.0 and 0.0
// (compares, logic, selects, bool constants as values), constants bound to float registers, matrix
// constants multiplied by vectors, vertex inputs and interpolated inputs and outputs by semantic,
// and 2D, 3D and cube texture fetches (sampler2D/3D/CUBE, or Texture2D/3D/Cube with a
// SamplerState; levels, biases, gradients and constant texel offsets). Anything else is refused
// with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

enum class ShaderRegisterSet : uint32_t { kFloat4 = 0, kBool = 1, kInt4 = 2, kSampler = 3 };

// A named constant of the program: the registers the game sets to give it a value.
struct ShaderConstantTableEntry {
  std::string name;
  ShaderRegisterSet register_set = ShaderRegisterSet::kFloat4;
  uint32_t register_index = 0;
  uint32_t register_count = 1;
  // The value the library loads with the program, where the text gives it one the microcode
  // cannot hold (a loop's literal count): four words per register (an int constant's count, start,
  // step and one not read). Empty: none. Only int constants carry one.
  std::vector<uint32_t> default_value = {};
};

// The constant table in guest memory: an HLSL program's code buffer holds its compiled code
// (GpuShaderCode and what it counts) and then this header, count records and the names they point
// at, each NUL-terminated, then the records' default values. Code of the library's statement text
// carries none.
struct ShaderConstantTableHeader {
  be<uint32_t> magic;  // kShaderConstantTableMagic
  be<uint32_t> count;  // records after the header
  be<uint32_t> size;   // bytes of the header, the records and the names
};
static_assert(sizeof(ShaderConstantTableHeader) == 12);
struct ShaderConstantTableRecord {
  be<uint32_t> name;  // offset of the name from the header's start
  be<uint32_t> register_set;  // ShaderRegisterSet
  be<uint32_t> register_index;
  be<uint32_t> register_count;
  be<uint32_t> default_value;  // offset from the header's start of 4 words per register; 0: none
};
static_assert(sizeof(ShaderConstantTableRecord) == 20 && offsetof(ShaderConstantTableRecord, register_index) == 8 &&
              offsetof(ShaderConstantTableRecord, default_value) == 16);
inline constexpr uint32_t kShaderConstantTableMagic = 0x53484354;  // "SHCT"
// A program names at most this many constants (its float, bool and int registers and samplers).
inline constexpr uint32_t kShaderConstantTableBound = 1024;
inline constexpr uint32_t kShaderConstantNameBound = 255;
// Default values cover at most a stage's int registers, all records together.
inline constexpr uint32_t kShaderConstantDefaultRegisterBound = 16;
inline constexpr uint32_t kShaderConstantDefaultWords = 4;  // per register
inline constexpr uint32_t kShaderConstantTableSizeBound =
    sizeof(ShaderConstantTableHeader) + kShaderConstantTableBound * (sizeof(ShaderConstantTableRecord) + kShaderConstantNameBound + 1) +
    kShaderConstantDefaultRegisterBound * kShaderConstantDefaultWords * 4;

// The table's bytes as they follow the code.
std::vector<uint8_t> ShaderConstantTableBytes(const std::vector<ShaderConstantTableEntry>& table);
// The entries of size bytes of a table (its header first); nullopt for bytes that are not one
// (a record, name or default value outside the table's own size, an unknown register set, a name
// without its NUL, a default of a set other than int or past the bound on defaults).
std::optional<std::vector<ShaderConstantTableEntry>> ParseShaderConstantTable(const uint8_t* bytes, size_t size);

// A refusal: line and column of the text given (1-based), and the library's error number.
struct ShaderCompileError {
  uint32_t line = 1;
  uint32_t column = 1;
  uint32_t number = 0;
  std::string text;
};

struct ShaderCompileResult {
  std::vector<uint8_t> code;  // GpuShaderCode and what it counts, big-endian (no table)
  std::vector<ShaderConstantTableEntry> constant_table;
  std::optional<ShaderCompileError> error;
  // For developers, never shown as the error: the optimiser's or the back end's own words behind
  // an error that is the compiler's fault or names no HLSL. The library logs it.
  std::string diagnostic;
};

// Compiles HLSL text whose entry function is `entry` as a kGpuShaderTypeVertex or
// kGpuShaderTypePixel program.
ShaderCompileResult CompileHlsl(std::string_view text, std::string_view entry, uint32_t type);

// The refusal of a text outside the game's HLSL dialect (its grammar, its names and its bounds) at
// the line and column where it leaves it: 3018 for syntax, 5608 for HLSL the dialect does not use,
// 4507 past a bound, 1507 for a preprocessor directive (the library's preprocessor has run by now);
// nullopt for a text that may go to the front end. CompileHlsl checks every text first.
std::optional<ShaderCompileError> CheckHlslDialect(std::string_view text);

// Where glslang's own SPIR-V of a text places its resources: the block of loose constants, and the
// textures and samplers (register tN or sN at binding N + base).
struct HlslSpirvLayout {
  uint32_t constants_set = 0;
  uint32_t constants_binding = 0;
  uint32_t resource_set = 0;
  uint32_t texture_binding_base = 0;
  uint32_t sampler_binding_base = 0;
};

// glslang's SPIR-V of the text, before any optimisation (entry point "main", constants at HLSL
// register offsets, inputs and outputs at locations in declaration order); empty with the error on
// failure. The text goes to glslang as it stands, outside the game's dialect too: for the judge's
// and the benchmark's own texts only; outside text goes through CompileHlsl, which checks it first.
std::vector<uint32_t> HlslToSpirv(std::string_view text, std::string_view entry, uint32_t type,
                                  const HlslSpirvLayout& layout, ShaderCompileError& error);

}  // namespace orvix::console
