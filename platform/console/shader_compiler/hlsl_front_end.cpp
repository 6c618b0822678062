// HLSL to SPIR-V through glslang, and SPIRV-Tools' legalisation into the form the back end reads.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/optimizer.hpp>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/console/shader_library.h"
#include "shader_compiler_internal.h"

namespace orvix::console {
namespace {

constexpr const char* kSpirvEntryName = "main";

// The first "ERROR: 0:line: text" of glslang's log (its other forms carry no line).
ShaderCompileError GlslangError(const char* log) {
  ShaderCompileError error{1, 1, kShaderErrorSyntax, "the HLSL front end refused the text"};
  const std::string_view text(log ? log : "");
  const size_t at = text.find("ERROR: ");
  if (at == std::string_view::npos) return error;
  std::string_view message = text.substr(at + 7);
  message = message.substr(0, message.find('\n'));
  const size_t colon = message.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view rest = message.substr(colon + 1);
    const size_t line_end = rest.find(':');
    uint32_t line = 0;
    bool digits = line_end != std::string_view::npos && line_end > 0;
    for (size_t i = 0; digits && i < line_end; ++i) {
      digits = rest[i] >= '0' && rest[i] <= '9' && line < 100000000;
      line = line * 10 + uint32_t(rest[i] - '0');
    }
    if (digits) {
      error.line = line == 0 ? 1 : line;
      message = rest.substr(line_end + 1);
    }
  }
  while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  if (!message.empty()) error.text = std::string(message);
  return error;
}

// glslang's resolver numbers the loose constants' block ("$Global") among the other resources:
// the sets and bindings are written over as the layout asks.
void PlaceResources(std::vector<uint32_t>& spirv, const HlslSpirvLayout& layout) {
  constexpr size_t kHeaderWords = 5;
  constexpr uint32_t kGlobalName[] = {0x6F6C4724, 0x006C6162};  // "$Global" as literal words
  std::unordered_map<uint32_t, uint32_t> pointee;  // pointer type -> pointee
  std::unordered_map<uint32_t, bool> constants;    // resource variable -> is the loose constants' block
  uint32_t global_block = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t at = kHeaderWords; at < spirv.size();) {
      const uint32_t count = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
      if (count == 0 || count > spirv.size() - at) return;
      if (pass == 0 && op == spv::OpName && count == 4 && spirv[at + 2] == kGlobalName[0] &&
          spirv[at + 3] == kGlobalName[1]) {
        global_block = spirv[at + 1];
      }
      if (pass == 0 && op == spv::OpTypePointer && count == 4) pointee[spirv[at + 1]] = spirv[at + 3];
      if (pass == 0 && op == spv::OpVariable && count >= 4 &&
          (spirv[at + 3] == spv::StorageClassUniform || spirv[at + 3] == spv::StorageClassUniformConstant)) {
        constants[spirv[at + 2]] = global_block != 0 && pointee[spirv[at + 1]] == global_block;
      }
      if (pass == 1 && op == spv::OpDecorate && count == 4) {
        auto it = constants.find(spirv[at + 1]);
        if (it != constants.end() && spirv[at + 2] == spv::DecorationDescriptorSet) {
          spirv[at + 3] = it->second ? layout.constants_set : layout.resource_set;
        }
        if (it != constants.end() && it->second && spirv[at + 2] == spv::DecorationBinding) {
          spirv[at + 3] = layout.constants_binding;
        }
      }
      at += count;
    }
  }
}

// Every constant's register written into the text for the stage: glslang places the bool and
// int constants among the float ones, from offset 0 on where the text names them first, so each
// goes to a float register of its own past the 256 there are, which the back end reads no float
// from (it takes their registers from the bindings); a float constant without a register of the
// stage takes the first free ones, in declaration order, where glslang would pack it over those
// that have one; the effect-file declarations become blanks, and the scalar operands of casts to
// matrices are converted to the matrix's element type. The stage's bindings are left in `placed`.
std::optional<std::string> PlaceConstants(std::string_view text, uint32_t type, const std::vector<HlslRegisterBinding>& bindings,
                                          const std::vector<std::string_view>& ignored,
                                          const std::vector<HlslMatrixCast>& matrix_casts,
                                          std::vector<HlslRegisterBinding>& placed, ShaderCompileError& error) {
  const auto offset_of = [&](std::string_view within) { return size_t(within.data() - text.data()); };
  std::vector<bool> used(kGpuShaderMaxConstants, false);
  std::vector<bool> shares(bindings.size(), false);  // a register with a constant before it
  for (size_t i = 0; i < bindings.size(); ++i) {
    const HlslRegisterBinding& b = bindings[i];
    const uint32_t number = b.NumberFor(type);
    if (b.kind != 'c' || number == HlslRegisterBinding::kNone) continue;
    for (uint32_t r = number; r < number + b.count && r < kGpuShaderMaxConstants; ++r) {
      shares[i] = shares[i] || used[r];
      used[r] = true;
    }
  }
  struct Edit {
    size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits;
  uint32_t past_the_registers = kGpuShaderMaxConstants;  // the next float register of none's own
  for (size_t i = 0; i < bindings.size(); ++i) {
    HlslRegisterBinding b = bindings[i];
    uint32_t number = b.NumberFor(type);
    if (b.kind == 'c' && number == HlslRegisterBinding::kNone) {
      uint32_t run = 0;
      for (uint32_t r = 0; r < kGpuShaderMaxConstants && run < b.count; ++r) {
        run = used[r] ? 0 : run + 1;
        if (run == b.count) number = r + 1 - b.count;
      }
      if (number == HlslRegisterBinding::kNone) {
        error = {1, 1, kShaderErrorLimit, "no free float registers for the constant " + b.name};
        return std::nullopt;
      }
      for (uint32_t r = number; r < number + b.count; ++r) used[r] = true;
    }
    // The register goes right after the declarator, before the annotations it replaces (which may
    // start there): the insertion first. A bool or int of the other stage only takes its float
    // register too, and no register of its own kind (refused where it is read).
    const size_t at = offset_of(b.declarator) + b.declarator.size();
    uint32_t written = number;
    if (b.kind != 'c') {
      written = past_the_registers++;
    } else if (shares[i]) {
      written = b.placed = past_the_registers;
      past_the_registers += b.count;
    }
    edits.push_back({at, at, " : register(c" + std::to_string(written) + ")"});
    for (std::string_view annotation : b.annotations) {
      edits.push_back({offset_of(annotation), offset_of(annotation) + annotation.size(), ""});
    }
    b.number = number;
    placed.push_back(std::move(b));
  }
  // What the compile leaves out becomes blanks, its lines kept for the messages.
  for (std::string_view span : ignored) {
    std::string blanks(span);
    for (char& c : blanks) c = c == '\n' ? '\n' : ' ';
    edits.push_back({offset_of(span), offset_of(span) + span.size(), blanks});
  }
  for (const HlslMatrixCast& cast : matrix_casts) {
    const size_t begin = offset_of(cast.operand), end = begin + cast.operand.size();
    edits.push_back({begin, begin, "(" + std::string(cast.element) + ")("});
    edits.push_back({end, end, ")"});
  }
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  size_t copied = 0;
  for (const Edit& e : edits) {
    if (e.begin < copied || e.end > text.size()) continue;
    out.append(text.substr(copied, e.begin - copied));
    out += e.text;
    copied = e.end;
  }
  out.append(text.substr(copied));
  return out;
}

// What the front end takes in any stage but only a pixel program may do: a vertex program's
// discard, clip or derivative, at its place (the optimiser would refuse the module in SPIR-V's words).
std::optional<ShaderCompileError> OutsideTheStage(const std::vector<uint32_t>& spirv, uint32_t type) {
  if (type != kGpuShaderTypeVertex) return std::nullopt;
  constexpr size_t kHeaderWords = 5;
  std::pair<uint32_t, uint32_t> position = SpirvSourcePosition(spirv, 0);
  for (size_t at = kHeaderWords; at < spirv.size();) {
    const uint32_t words = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
    if (words == 0 || words > spirv.size() - at) break;
    if (op == spv::OpLine && words == 4) position = {spirv[at + 2], spirv[at + 3]};
    const char* refused = nullptr;
    switch (op) {
      case spv::OpKill:
      case spv::OpTerminateInvocation:
        refused = "discard or clip in a vertex program";
        break;
      case spv::OpDPdx:
      case spv::OpDPdy:
      case spv::OpFwidth:
      case spv::OpDPdxFine:
      case spv::OpDPdyFine:
      case spv::OpFwidthFine:
      case spv::OpDPdxCoarse:
      case spv::OpDPdyCoarse:
      case spv::OpFwidthCoarse:
        refused = "a derivative (ddx, ddy or fwidth) in a vertex program";
        break;
      default:
        break;
    }
    if (refused) return ShaderCompileError{position.first, position.second, kShaderErrorProgram, refused};
    at += words;
  }
  return std::nullopt;
}

// A place after the front end, as its OpLine gave it, within the text: a line of it (the first
// where none is known) and, where the front end gave no column, the line's first character.
ShaderCompileError PlacedInText(ShaderCompileError error, std::string_view text) {
  size_t start = 0;
  uint32_t line = 1;
  for (; line < error.line; ++line) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (line != error.line) {
    error.line = 1;
    error.column = 1;
    return error;
  }
  if (error.column == 0) {
    const std::string_view row = text.substr(start, text.find('\n', start) - start);
    const size_t first = row.find_first_not_of(" \t\r");
    error.column = first == std::string_view::npos ? 1 : uint32_t(first + 1);
  }
  return error;
}

void InitialiseGlslang() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

}  // namespace

std::vector<uint32_t> HlslToSpirv(std::string_view text, std::string_view entry, uint32_t type,
                                  const HlslSpirvLayout& layout, ShaderCompileError& error) {
  if (text.size() > kShaderTextBound || entry.empty() || entry.size() > kHlslEntryNameBound) {
    error = {1, 1, kShaderErrorSyntax, entry.empty() ? "no entry function" : "the text or entry name is too long"};
    return {};
  }
  InitialiseGlslang();
  const EShLanguage stage = type == kGpuShaderTypeVertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(stage);
  const char* strings[] = {text.data()};
  const int lengths[] = {int(text.size())};
  shader.setStringsWithLengths(strings, lengths, 1);
  const std::string entry_name(entry);
  // The module's entry point is "main" whatever the text calls it.
  shader.setEntryPoint(kSpirvEntryName);
  shader.setSourceEntryPoint(entry_name.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Keeps the semantics of inputs and outputs in the module: the back end links by them.
  shader.setEnvTargetHlslFunctionality1();
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  shader.setHlslIoMapping(true);
  shader.setShiftBinding(glslang::EResTexture, layout.texture_binding_base);
  shader.setShiftBinding(glslang::EResSampler, layout.sampler_binding_base);
  const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslOffsets |
                                           EShMsgHlslLegalization | EShMsgHlslDX9Compatible);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    error = GlslangError(shader.getInfoLog());
    return {};
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages) || !program.mapIO()) {
    error = GlslangError(program.getInfoLog());
    return {};
  }
  const glslang::TIntermediate* intermediate = program.getIntermediate(stage);
  if (!intermediate) {
    error = {1, 1, kShaderErrorSyntax, "no entry function " + entry_name};
    return {};
  }
  std::vector<uint32_t> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  // OpLine before the instructions of each statement: refusals after the front end name their place.
  options.generateDebugInfo = true;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*intermediate, spirv, &logger, &options);
  if (spirv.empty()) {
    error = {1, 1, kShaderErrorSyntax, "no SPIR-V for the text: " + logger.getAllMessages()};
    return spirv;
  }
  PlaceResources(spirv, layout);
  return spirv;
}

std::pair<uint32_t, uint32_t> SpirvSourcePosition(const std::vector<uint32_t>& spirv, size_t ordinal) {
  constexpr size_t kHeaderWords = 5;
  std::optional<std::pair<uint32_t, uint32_t>> first, last;
  size_t count = 0;
  for (size_t at = kHeaderWords; at < spirv.size();) {
    const uint32_t words = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
    if (words == 0 || words > spirv.size() - at) break;
    if (++count > ordinal && first) break;
    if (op == spv::OpLine && words == 4) {
      const std::pair<uint32_t, uint32_t> position{spirv[at + 2], spirv[at + 3]};
      if (!first) first = position;
      if (count <= ordinal) last = position;
    }
    at += words;
  }
  return last ? *last : first.value_or(std::pair<uint32_t, uint32_t>{0, 0});
}

std::vector<uint32_t> LegalizeSpirv(const std::vector<uint32_t>& spirv, ShaderCompileError& error,
                                    std::string* diagnostic) {
  std::string messages;
  std::pair<uint32_t, uint32_t> position{0, 0};
  const auto run = [&messages, &position](const std::vector<uint32_t>& in, auto register_passes) {
    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
    size_t ordinal = 0;
    optimizer.SetMessageConsumer([&messages, &ordinal](spv_message_level_t level, const char*,
                                                      const spv_position_t& at, const char* message) {
      if (level <= SPV_MSG_ERROR && messages.empty()) {
        messages = message;
        ordinal = at.index;
      }
    });
    register_passes(optimizer);
    std::vector<uint32_t> out;
    if (!optimizer.Run(in.data(), in.size(), &out)) {
      out.clear();
      position = SpirvSourcePosition(in, ordinal);
    }
    return out;
  };
  // Legal form first, where loop counters are plain values; then the loops whose counts it states
  // are unrolled (the back end takes one block) before the rest. The legalisation unrolls what
  // the text marks ([unroll]) whatever its count: before it no count can be read, so every mark
  // comes off.
  std::vector<uint32_t> unmarked = spirv;
  MarkLoopsToUnroll(unmarked);
  std::vector<uint32_t> legal = run(unmarked, [](spvtools::Optimizer& o) { o.RegisterLegalizationPasses(); });
  std::vector<uint32_t> out;
  if (!legal.empty()) {
    TestDoWhileCountsFirst(legal);
    MarkLoopsToUnroll(legal);
    out = run(legal, [](spvtools::Optimizer& o) {
      o.RegisterPass(spvtools::CreateLoopUnrollPass(true));
      o.RegisterPerformancePasses();
      o.RegisterPass(spvtools::CreateScalarReplacementPass());
      o.RegisterPass(spvtools::CreateAggressiveDCEPass());
    });
  }
  if (out.empty()) {
    // The front end's module of a checked text is the compiler's to make legal: its refusal is no
    // fault of the text's, and its words are about SPIR-V.
    error = {position.first, position.second, kShaderErrorProgram,
             "an internal error of the compiler on this program (its optimiser refused the compiler's own code)"};
    if (diagnostic) *diagnostic = messages.empty() ? "the optimiser refused the module" : messages;
  }
  return out;
}

HlslFrontEndResult HlslFrontEnd(std::string_view text, std::string_view entry, uint32_t type) {
  HlslFrontEndResult result;
  std::vector<HlslRegisterBinding> bindings;
  std::vector<std::string_view> ignored;
  std::vector<HlslMatrixCast> matrix_casts;
  if (text.size() <= kShaderTextBound) {
    if (std::optional<ShaderCompileError> refusal = CheckHlslDialect(text, bindings, ignored, matrix_casts)) {
      result.error = std::move(refusal);
      return result;
    }
  }
  ShaderCompileError error;
  const std::optional<std::string> placed = PlaceConstants(text, type, bindings, ignored, matrix_casts, result.bindings, error);
  if (placed) result.spirv = HlslToSpirv(*placed, entry, type, {}, error);
  if (result.spirv.empty()) {
    result.error = error;
    return result;
  }
  if (std::optional<ShaderCompileError> refusal = OutsideTheStage(result.spirv, type)) {
    result.error = PlacedInText(*refusal, text);
    result.spirv.clear();
  }
  return result;
}

ShaderCompileResult CompileHlsl(std::string_view text, std::string_view entry, uint32_t type) {
  ShaderCompileResult result;
  HlslFrontEndResult front = HlslFrontEnd(text, entry, type);
  if (front.error) {
    result.error = std::move(front.error);
    return result;
  }
  ShaderCompileError error;
  const std::vector<uint32_t> spirv = LegalizeSpirv(front.spirv, error, &result.diagnostic);
  if (spirv.empty()) {
    result.error = PlacedInText(error, text);
    return result;
  }
  result = CompileSpirvToMicrocode(spirv, type, front.bindings);
  if (result.error) result.error = PlacedInText(*result.error, text);
  return result;
}

}  // namespace orvix::console
