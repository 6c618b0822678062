// The compiler's stages, shared by its units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvix/console/shader_compiler.h"

namespace orvix::console {

inline constexpr size_t kHlslEntryNameBound = 256;

// A global constant and the registers the text gives it: bool (b), int (i) or float (c), for both
// stages or for one (register(vs, c4)). glslang places the bool and int constants among the float
// ones and packs the float ones without a register over those with one, so the front end writes
// every constant's register itself (PlaceConstants) and the back end takes the bool and int
// registers from here.
struct HlslRegisterBinding {
  static constexpr uint32_t kNone = ~0u;
  std::string name;
  char kind = 'c';
  uint32_t number = kNone;  // for both stages
  uint32_t vertex_number = kNone, pixel_number = kNone;
  uint32_t count = 1;           // the float registers it takes
  // A float constant sharing a register with one declared before it (the dialect lets two name one
  // register, as the GPU does): the register past the 256 the front end's text gives it instead,
  // since its block cannot hold two members at one offset. kNone: its own.
  uint32_t placed = kNone;
  std::string_view declarator;  // the declarator's last token, within the text checked
  std::vector<std::string_view> annotations;  // its ": register(...)" within the text checked

  // The register of the stage (kGpuShaderTypeVertex or kGpuShaderTypePixel), or kNone.
  uint32_t NumberFor(uint32_t type) const {
    const uint32_t staged = type == 0 ? vertex_number : pixel_number;
    return staged != kNone ? staged : number;
  }
};

// A scalar cast to a matrix, (float3x3)0: glslang folds a constant scalar of another type cast so
// from memory it never wrote, so the front end converts the operand to the matrix's element type
// first.
struct HlslMatrixCast {
  std::string_view operand;  // within the text checked
  std::string_view element;  // "float", "half", "int", "uint" or "bool"
};

// CheckHlslDialect, also giving the text's constants with their registers, the effect-file
// declarations (textures, sampler states, techniques) that a compile of one entry leaves out, and
// the scalar casts to matrices.
std::optional<ShaderCompileError> CheckHlslDialect(std::string_view text, std::vector<HlslRegisterBinding>& bindings,
                                                   std::vector<std::string_view>& ignored,
                                                   std::vector<HlslMatrixCast>& matrix_casts);

// The front end's part of a compile: the dialect check, the constants placed in the text, and
// glslang's SPIR-V of it, with the stage's bindings; or the refusal.
struct HlslFrontEndResult {
  std::vector<uint32_t> spirv;
  std::vector<HlslRegisterBinding> bindings;
  std::optional<ShaderCompileError> error;
};
HlslFrontEndResult HlslFrontEnd(std::string_view text, std::string_view entry, uint32_t type);

// Sets the unroll mark on the loops of legal SPIR-V whose counts it states, within a bound on all
// of them multiplied, and takes it off every other loop (also where the text asked for it).
void MarkLoopsToUnroll(std::vector<uint32_t>& spirv);

// Moves the test of legal SPIR-V's do-while loops of a stated count into their headers, where the
// unroller counts them.
void TestDoWhileCountsFirst(std::vector<uint32_t>& spirv);

// Where in the text an instruction of a module came from: the line and column of the last OpLine
// before instruction `ordinal` (1-based, as SPIRV-Tools counts them), or else of the module's
// first one (its entry function's); {0, 0} where the module names no place. Column 0: the line's.
std::pair<uint32_t, uint32_t> SpirvSourcePosition(const std::vector<uint32_t>& spirv, size_t ordinal);

// glslang's SPIR-V legalised, inlined and scalarised by SPIRV-Tools; empty with the error on
// failure. A module the optimiser refuses is the compiler's own fault: the error says so at the
// place the optimiser names, and the optimiser's words go to `diagnostic` for developers.
std::vector<uint32_t> LegalizeSpirv(const std::vector<uint32_t>& spirv, ShaderCompileError& error,
                                    std::string* diagnostic = nullptr);

// The back end: legal SPIR-V of one entry point to the compiled format. Its refusals name the
// place of the construct as the module's OpLine gives it (column 0 where it gives none).
ShaderCompileResult CompileSpirvToMicrocode(const std::vector<uint32_t>& spirv, uint32_t type,
                                            const std::vector<HlslRegisterBinding>& bindings);

}  // namespace orvix::console
