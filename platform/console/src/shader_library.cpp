/*
 * Compiles shader source from guest memory into library buffers and lists compiled code as text
 * again. The three compile entry points differ only in their arguments and meet in Compile, which
 * reads source, definitions, kind and entry name, runs the preprocessor, and then has the lines
 * assembled as statement text or compiled as HLSL. Errors in the shader come back as a message
 * buffer, bad arguments only as a status. ShaderLibDisassemble prints the assembler's own
 * statements, so its listing can be assembled again.
 */
#include "orvix/console/shader_library.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console_log.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/graphics.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/memory/memory.h"
#include "shader_constant_table.h"
#include "shader_preprocessor.h"

namespace orvix::console {
namespace {

// Bounds the reading of a profile name, so that text without an ending zero does not run on.
constexpr uint32_t kProfileBound = 32;
constexpr uint32_t kListingWordsPerLine = 8;
constexpr uint32_t kHlslEntryBound = 256;
constexpr const char* kDefaultEntry = "main";

// What either back end returns: error decides, and the code is empty whenever it is set.
struct CompiledText {
  std::vector<uint8_t> code;
  std::optional<ShaderMessage> error;
};

// Takes a decimal word, or a hexadecimal one after 0x. The whole token must be used up and fit in
// 32 bits: 0x1F gives 31, while 12a, -1 and 4294967296 are refused.
std::optional<uint32_t> ParseWord(std::string_view token) {
  uint32_t value = 0;
  int base = 10;
  // A bare 0x is too short for the prefix and stays decimal, where the parse stops at the x and
  // the token is refused.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token.remove_prefix(2), base = 16;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
  if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// A constant's value: a 0x word as its bits, else a float.
std::optional<uint32_t> ParseValue(std::string_view token) {
  // The bit form carries a value exactly, which the listing relies on. Without the prefix even a
  // whole number is a float: 1 becomes 0x3F800000.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) return ParseWord(token);
  float value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return std::bit_cast<uint32_t>(value);
}

// The text points into the source line, so a token may not outlive it. The column counts from 1.
struct Token {
  std::string_view text;
  uint32_t column;
};

// Splits a line at blanks, tabs and commas, with comments cut off: "input 0x10, 3" gives three
// tokens at columns 1, 7 and 13.
std::vector<Token> Tokens(std::string_view line) {
  // The earlier of the two comment marks wins; a mark that is not found gives npos, the largest
  // size_t, and so loses to one that is.
  const size_t comment = std::min(line.find("//"), line.find(';'));
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == ',')) ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != ',') ++at;
    // Separators at the end of a line leave start at the line's end, and no empty token is added.
    if (at > start) tokens.push_back({line.substr(start, at - start), uint32_t(start + 1)});
  }
  return tokens;
}

// The compiler back end of the library's shader text. Taking preprocessed lines keeps the front
// end (includes, definitions) common to every language the entry points may read.
class ShaderTextAssembler {
 public:
  explicit ShaderTextAssembler(std::optional<uint32_t> profile_type) : profile_type_(profile_type) {}

  // Runs the statements in order and stops at the first error, then checks what only the complete
  // text can show. An assembler takes one program, as its members are not reset.
  CompiledText Assemble(const std::vector<ShaderSourceLine>& lines) {
    for (const ShaderSourceLine& line : lines) {
      if (!Statement(line)) return {{}, error_};
    }
    const ShaderSourceLine end{"", lines.empty() ? "memory" : lines.back().file, lines.empty() ? 0 : lines.back().line};
    if (!type_) return Fail(end, 1, kShaderErrorSyntax, "no shader statement");
    if (!registers_) return Fail(end, 1, kShaderErrorSyntax, "no registers statement");
    if (words_.empty()) return Fail(end, 1, kShaderErrorSyntax, "no code");
    // Checked here because the parameters statement may come before the registers one. With 4
    // registers, parameter register 3 is the last that passes.
    if (parameters_ && *parameters_ >= *registers_) {
      return Fail(*parameters_line_, parameters_column_, kShaderErrorLimit, "parameters in a register past the program's");
    }
    return {Code(), std::nullopt};
  }

 private:
  CompiledText Fail(const ShaderSourceLine& line, uint32_t column, uint32_t number, std::string text) {
    Error(line, column, number, std::move(text));
    return {{}, error_};
  }
  // Returns false in any case, so that a statement can record its error and leave in one return.
  bool Error(const ShaderSourceLine& line, uint32_t column, uint32_t number, std::string text) {
    error_ = ShaderMessage{line.file, line.line, column, number, std::move(text)};
    return false;
  }

  // True for an accepted line, a blank one included; false once error_ is set.
  bool Statement(const ShaderSourceLine& line) {
    const std::vector<Token> t = Tokens(line.text);
    if (t.empty()) return true;
    const std::string_view keyword = t[0].text;
    const uint32_t column = t[0].column;
    // The keyword is not counted: args(3) wants four tokens.
    auto args = [&](size_t n) {
      return t.size() == n + 1 ? true
                               : Error(line, column, kShaderErrorSyntax,
                                       std::string(keyword) + " takes " + std::to_string(n) + " values");
    };
    // Reads value i up to and including limit, and writes the output only on success. It does not
    // test that token i exists, so args or a loop bound must come first.
    auto word = [&](size_t i, uint32_t limit, uint32_t* out) {
      const std::optional<uint32_t> v = ParseWord(t[i].text);
      if (!v) return Error(line, t[i].column, kShaderErrorSyntax, "not a number: " + std::string(t[i].text));
      if (*v > limit) {
        return Error(line, t[i].column, kShaderErrorLimit, std::string(t[i].text) + " is past " + std::to_string(limit));
      }
      *out = *v;
      return true;
    };
    if (keyword == "shader") {
      if (type_) return Error(line, column, kShaderErrorSyntax, "a second shader statement");
      if (!args(1)) return false;
      if (t[1].text == "vertex") type_ = kGpuShaderTypeVertex;
      else if (t[1].text == "pixel") type_ = kGpuShaderTypePixel;
      else return Error(line, t[1].column, kShaderErrorSyntax, "no shader kind " + std::string(t[1].text));
      // Without a profile the text's own kind stands.
      if (profile_type_ && *profile_type_ != *type_) {
        return Error(line, t[1].column, kShaderErrorProgram, "a " + std::string(t[1].text) + " shader for the other profile");
      }
      return true;
    }
    // The statements below read type_ without a test, so it has to be set by now.
    if (!type_) return Error(line, column, kShaderErrorSyntax, "the shader statement comes first");
    if (keyword == "registers") {
      if (registers_) return Error(line, column, kShaderErrorSyntax, "a second registers statement");
      uint32_t n = 0;
      if (!args(1) || !word(1, kGpuShaderMaxRegisters, &n)) return false;
      if (n == 0) return Error(line, t[1].column, kShaderErrorLimit, "a program needs a register");
      registers_ = n;
      return true;
    }
    if (keyword == "parameters") {
      if (*type_ != kGpuShaderTypePixel) return Error(line, column, kShaderErrorProgram, "parameters are a pixel program's");
      if (parameters_) return Error(line, column, kShaderErrorSyntax, "a second parameters statement");
      uint32_t r = 0;
      // The register is kept counting from 0, which makes the bound minus 1 the highest one.
      if (!args(1) || !word(1, kGpuShaderParameterRegisterBound - 1, &r)) return false;
      parameters_ = r;
      // The check against the register count comes after the last line, so the place is kept for
      // its error. The pointer holds as long as the lines given to Assemble.
      parameters_line_ = &line;
      parameters_column_ = t[1].column;
      return true;
    }
    if (keyword == "input") {
      if (*type_ != kGpuShaderTypeVertex) return Error(line, column, kShaderErrorProgram, "inputs are a vertex program's");
      // Tested before the new input is added, so a program may reach the limit but not pass it.
      if (inputs_.size() == kGpuShaderMaxInputs) return Error(line, column, kShaderErrorLimit, "more than 32 inputs");
      uint32_t fetch = 0, usage = 0, index = 0;
      if (!args(3) || !word(1, 0xFFFF, &fetch) || !word(2, 0xFF, &usage) || !word(3, 0xFF, &index)) return false;
      GpuShaderInput input{};
      input.fetch_word = uint16_t(fetch);
      input.usage = uint8_t(usage);
      input.usage_index = uint8_t(index);
      inputs_.push_back(input);
      return true;
    }
    if (keyword == "constant") {
      if (constants_.size() == kGpuShaderMaxConstants) return Error(line, column, kShaderErrorLimit, "more than 256 constants");
      uint32_t index = 0;
      // A register named twice is not refused: both entries are kept, in the order of the text.
      if (!args(5) || !word(1, kGpuShaderMaxConstants - 1, &index)) return false;
      GpuShaderConstant constant{};
      constant.register_index = index;
      for (size_t k = 0; k < 4; ++k) {
        const std::optional<uint32_t> v = ParseValue(t[2 + k].text);
        if (!v) return Error(line, t[2 + k].column, kShaderErrorSyntax, "not a value: " + std::string(t[2 + k].text));
        constant.value[k] = *v;
      }
      constants_.push_back(constant);
      return true;
    }
    if (keyword == "code") {
      // Words are appended, so a program may spread its code over many lines. The limit is tested
      // for each word, which puts the error at the first one too many.
      for (size_t i = 1; i < t.size(); ++i) {
        if (words_.size() == kGpuShaderMaxMicrocodeWords) {
          return Error(line, t[i].column, kShaderErrorLimit, "more than 12288 microcode words");
        }
        uint32_t w = 0;
        if (!word(i, 0xFFFFFFFF, &w)) return false;
        words_.push_back(w);
      }
      return true;
    }
    return Error(line, column, kShaderErrorSyntax, "unknown statement " + std::string(keyword));
  }

  // Lays out the header, inputs, constants and words without gaps, in the order
  // ShaderLibDisassemble walks them. Only valid after Assemble's final checks, since it reads
  // type_ and registers_ without a test.
  std::vector<uint8_t> Code() const {
    GpuShaderCode header{};
    header.magic = kGpuShaderCodeMagic;
    header.type = *type_;
    header.register_count = *registers_;
    header.microcode_words = uint32_t(words_.size());
    header.input_count = uint32_t(inputs_.size());
    header.constant_count = uint32_t(constants_.size());
    // Stored as the register plus one, so that 0 can mean no parameters: register 3 becomes 4.
    header.parameters = parameters_ ? *parameters_ + 1 : 0;
    std::vector<uint8_t> out(sizeof(header) + inputs_.size() * sizeof(GpuShaderInput) +
                             constants_.size() * sizeof(GpuShaderConstant) + words_.size() * 4);
    uint8_t* p = out.data();
    auto put = [&p](const void* data, size_t size) {
      // An empty vector may give a null pointer, which memcpy may not be given even for 0 bytes.
      if (size != 0) std::memcpy(p, data, size);
      p += size;
    };
    put(&header, sizeof(header));
    put(inputs_.data(), inputs_.size() * sizeof(GpuShaderInput));
    put(constants_.data(), constants_.size() * sizeof(GpuShaderConstant));
    for (uint32_t w : words_) {
      // The parsed words are in host order and are turned to big-endian one at a time.
      const be<uint32_t> word(w);
      put(&word, 4);
    }
    return out;
  }

  std::optional<uint32_t> profile_type_;
  std::optional<uint32_t> type_;
  std::optional<uint32_t> registers_;
  std::optional<uint32_t> parameters_;  // the register the pixel's position and face arrive in
  const ShaderSourceLine* parameters_line_ = nullptr;  // of the lines being assembled
  uint32_t parameters_column_ = 1;
  std::vector<GpuShaderInput> inputs_;
  std::vector<GpuShaderConstant> constants_;
  std::vector<uint32_t> words_;
  std::optional<ShaderMessage> error_;
};

// Text in the statement format opens with one of its statements; anything else is HLSL.
bool IsStatementText(const std::vector<ShaderSourceLine>& lines) {
  // Any statement counts, not just the one that must come first: text that opens with code then
  // gets the assembler's message about the order instead of an HLSL error.
  static constexpr std::string_view kStatements[] = {"shader", "registers", "parameters", "input", "constant", "code"};
  for (const ShaderSourceLine& line : lines) {
    const std::vector<Token> tokens = Tokens(line.text);
    if (tokens.empty()) continue;
    return std::find(std::begin(kStatements), std::end(kStatements), tokens[0].text) != std::end(kStatements);
  }
  // Text without tokens goes to the assembler, which reports that there is no shader statement.
  return true;
}

// Joins the preprocessed lines, compiles them and puts the constant table behind the code. The
// kind must be known beforehand, as HLSL text does not state it here.
CompiledText CompileHlslLines(const std::vector<ShaderSourceLine>& lines, std::string_view entry,
                              std::optional<uint32_t> profile_type) {
  const ShaderSourceLine first = lines.empty() ? ShaderSourceLine{"", "memory", 0} : lines.front();
  if (!profile_type) {
    return {{}, ShaderMessage{first.file, first.line, 1, kShaderErrorProgram, "HLSL needs a vs or ps profile or a kind flag"}};
  }
  std::string text;
  // One line break for each preprocessed line keeps line n of the joined text at lines[n - 1],
  // which the error mapping below needs.
  for (const ShaderSourceLine& line : lines) text += line.text + "\n";
  const ShaderCompileResult result = CompileHlsl(text, entry, *profile_type);
  if (!result.diagnostic.empty()) ORVIX_LOG_WARN(LogCategory(), "ShaderLibCompileEntry: {}", result.diagnostic);
  if (!result.error) {
    std::vector<uint8_t> code = result.code;
    // The table follows the code directly, because ReadConstantTable looks for it at the code's
    // end.
    const std::vector<uint8_t> table = ShaderConstantTableBytes(result.constant_table);
    code.insert(code.end(), table.begin(), table.end());
    return {code, std::nullopt};
  }
  // Lines of the joined text name the lines they came from.
  const ShaderSourceLine& at = result.error->line <= lines.size() ? lines[result.error->line - 1] : first;
  return {{}, ShaderMessage{at.file, at.line, result.error->column, result.error->number, result.error->text}};
}

// The one place that turns preprocessed text into code. The statement text states its own kind,
// which only a profile checks; HLSL without a profile takes the flags' kind (the game's checked
// compile flags its xvs_3_1 profile as a pixel one: the profile holds).
CompiledText CompilePreprocessed(const PreprocessedShader& text, std::string_view entry, std::optional<uint32_t> profile,
                                 std::optional<uint32_t> flags) {
  // A preprocessor error is passed on as it is, and the lines are not looked at.
  if (text.error) return {{}, text.error};
  if (!IsStatementText(text.lines)) return CompileHlslLines(text.lines, entry, profile ? profile : flags);
  return ShaderTextAssembler(profile).Assemble(text.lines);
}

// Address 0 stands for an output the caller did not ask for. Others must have passed OutWritable.
void StoreWord(memory::Memory& memory, uint32_t address, uint32_t value) {
  if (address != 0) *memory.At<be<uint32_t>>(address) = value;
}

bool OutWritable(memory::Memory& memory, uint32_t address) {
  return address == 0 || GuestRangeOk(memory, address, 4, memory::kProtectReadWrite);
}

// The definitions of a caller's list, or nullopt (logged) when the list is not readable.
std::optional<std::vector<std::pair<std::string, std::string>>> ReadDefines(memory::Memory& memory, uint32_t defines) {
  std::vector<std::pair<std::string, std::string>> out;
  if (defines == 0) return out;
  for (uint32_t i = 0;; ++i) {
    // The end entry counts towards the bound, since the test comes before the entry is read.
    if (i == kShaderDefineBound) {
      ORVIX_LOG_WARN(LogCategory(), "ShaderLibCompileEntry: a definition list past {} entries", kShaderDefineBound);
      return std::nullopt;
    }
    const uint32_t entry = defines + i * uint32_t(sizeof(ShaderDefine));
    // The sum is 32 bits wide: an entry below the list's start means that it wrapped past the end
    // of guest memory.
    if (entry < defines || !GuestRangeOk(memory, entry, sizeof(ShaderDefine))) return std::nullopt;
    // A copy, so that the null tests and the reads of the texts use the same two addresses even if
    // the guest changes the entry.
    const ShaderDefine d = *memory.At<ShaderDefine>(entry);
    // An entry with a null name ends the list; a null value, in contrast, defines the name as
    // empty text.
    if (d.name == 0u) return out;
    const std::optional<std::string> name = ReadGuestText(d.name, kShaderTextBound);
    const std::optional<std::string> value =
        d.value == 0u ? std::optional<std::string>("") : ReadGuestText(d.value, kShaderTextBound);
    if (!name || !value) return std::nullopt;
    out.emplace_back(*name, *value);
  }
}

// The kind a profile name gives ('x' in front for the console's own profiles) and the one the
// compile flags give; an unknown profile, or flags of both kinds, is an error.
struct ProgramKinds {
  std::optional<uint32_t> profile, flags;
};
// Both kinds are returned side by side and not compared, because the choice between them is left
// to CompilePreprocessed.
std::variant<ProgramKinds, ShaderMessage> ProgramKind(uint32_t profile, uint32_t flags) {
  ProgramKinds kinds;
  const bool vertex_flag = (flags & kShaderCompileVertex) != 0, pixel_flag = (flags & kShaderCompilePixel) != 0;
  if (vertex_flag && pixel_flag) return ShaderMessage{"memory", 0, 1, kShaderErrorProgram, "flags of both program kinds"};
  if (vertex_flag) kinds.flags = kGpuShaderTypeVertex;
  if (pixel_flag) kinds.flags = kGpuShaderTypePixel;
  if (profile == 0) return kinds;
  const std::optional<std::string> name = ReadGuestText(profile, kProfileBound);
  // The search from position 0 finds an x only at the front, and one is dropped: xvs_3_1 becomes
  // vs_3_1. A name that cannot be read becomes empty and is reported as an unknown profile.
  const std::string_view kind = !name ? "" : std::string_view(*name).substr(name->rfind('x', 0) == 0 ? 1 : 0);
  // Only the first two letters decide; the version after them is not looked at.
  if (kind.substr(0, 2) == "vs") kinds.profile = kGpuShaderTypeVertex;
  else if (kind.substr(0, 2) == "ps") kinds.profile = kGpuShaderTypePixel;
  else return ShaderMessage{"memory", 0, 1, kShaderErrorProgram, "unknown profile " + name.value_or("?")};
  return kinds;
}

// The common path of the three entry points. With no length, the source is read as text up to its
// ending zero.
uint32_t Compile(uint32_t source, std::optional<uint32_t> length, uint32_t defines, uint32_t include_handler,
                 uint32_t entry, uint32_t profile, uint32_t flags, uint32_t code_out, uint32_t errors_out) {
  memory::Memory* memory = memory::Memory::active();
  if (!memory || !OutWritable(*memory, code_out) || !OutWritable(*memory, errors_out)) return kShaderLibInvalidArgument;
  // Both outputs are cleared before anything else can fail, so a caller finds no stale buffer
  // address after an error.
  StoreWord(*memory, code_out, 0);
  StoreWord(*memory, errors_out, 0);
  ShaderPreprocessInput input;
  input.source_address = source;
  input.include_handler = include_handler;
  if (length) {
    // The size bound is tested before the range, and the bound itself still passes.
    if (*length > kShaderTextBound || !GuestRangeOk(*memory, source, *length)) {
      ORVIX_LOG_WARN(LogCategory(), "ShaderLibCompileEntry: {} bytes of source at {:#010x} refused", *length, source);
      return kShaderLibInvalidArgument;
    }
    // The given length rules, so this source needs no ending zero.
    if (*length != 0) input.source.assign(memory->At<char>(source), *length);
  } else {
    const std::optional<std::string> text = ReadGuestText(source, kShaderTextBound);
    if (!text) return kShaderLibInvalidArgument;
    input.source = *text;
  }
  std::optional<std::vector<std::pair<std::string, std::string>>> list = ReadDefines(*memory, defines);
  if (!list) return kShaderLibInvalidArgument;
  input.defines = std::move(*list);

  const std::variant<ProgramKinds, ShaderMessage> kinds = ProgramKind(profile, flags);
  // Only HLSL reads the entry: an unreadable name leaves it none, which that compiler refuses.
  const std::string entry_name = entry == 0 ? kDefaultEntry : ReadGuestText(entry, kHlslEntryBound).value_or("");
  // An error in the kind takes the same way out as a compile error, and the source is then not
  // preprocessed at all.
  CompiledText compiled = std::holds_alternative<ShaderMessage>(kinds)
                              ? CompiledText{{}, std::get<ShaderMessage>(kinds)}
                              : CompilePreprocessed(PreprocessShader(input), entry_name, std::get<ProgramKinds>(kinds).profile,
                                                    std::get<ProgramKinds>(kinds).flags);
  if (compiled.error) {
    const std::string message = FormatShaderMessage(*compiled.error) + "\n";
    // The extra byte takes the ending zero along, so the guest can read the message as a C string.
    // If there is no room for it, the output stays 0 and the status is the same.
    StoreWord(*memory, errors_out, errors_out ? ShaderBufferCreate(message.c_str(), uint32_t(message.size() + 1)) : 0);
    return kShaderLibFail;
  }
  // A caller that passes no code output still learns whether the source compiles.
  if (code_out == 0) return kShaderLibOk;
  const uint32_t code = ShaderBufferCreate(compiled.code.data(), uint32_t(compiled.code.size()));
  if (code == 0) return kShaderLibOutOfMemory;
  StoreWord(*memory, code_out, code);
  return kShaderLibOk;
}

// Digits is the least width, filled up with zeros: 0x1F with 4 digits gives 0x001F. Eight digits,
// the prefix and the ending zero need 11 characters.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%0*X", digits, value);
  return text;
}

}  // namespace

std::optional<std::vector<ShaderConstantTableEntry>> ReadConstantTable(const memory::Memory& memory, uint32_t code,
                                                                        uint32_t code_bytes) {
  const uint32_t bytes_from_code = ShaderBufferBytesFrom(code);
  // The second test keeps the table's address from wrapping. Code that claims more bytes than its
  // buffer holds has no table.
  if (code_bytes > bytes_from_code || uint64_t(code) + code_bytes > UINT32_MAX) return std::vector<ShaderConstantTableEntry>{};
  const uint32_t address = code + code_bytes;
  const uint32_t room = bytes_from_code - code_bytes;  // unbounded stays far past any table's bound
  // Too little room for a header is no damage: code without a table may simply end here.
  if (room < sizeof(ShaderConstantTableHeader) || !GuestRangeOk(memory, address, sizeof(ShaderConstantTableHeader))) {
    return std::vector<ShaderConstantTableEntry>{};
  }
  const ShaderConstantTableHeader header = *memory.At<ShaderConstantTableHeader>(address);
  if (header.magic != kShaderConstantTableMagic) return std::vector<ShaderConstantTableEntry>{};
  const uint32_t size = header.size;
  // The magic has been seen, so a size that does not fit now counts as damage and not as a missing
  // table. The size is measured from the start of the table's header.
  if (size > kShaderConstantTableSizeBound || size > room || !GuestRangeOk(memory, address, size)) return std::nullopt;
  // A copy: the game may write its memory while the table is read.
  const uint8_t* table = memory.TranslateVirtual(address);
  const std::vector<uint8_t> bytes(table, table + size);
  return ParseShaderConstantTable(bytes.data(), bytes.size());
}

uint32_t ShaderLibCompileEntry(uint32_t source, uint32_t length, uint32_t defines, uint32_t include_handler,
                               uint32_t entry, uint32_t profile, uint32_t flags, uint32_t code_out, uint32_t errors_out) {
  return Compile(source, length, defines, include_handler, entry, profile, flags, code_out, errors_out);
}

// This form has no include handler argument and passes 0 for it.
uint32_t ShaderLibCompileEntryB(uint32_t source, uint32_t length, uint32_t defines, uint32_t entry, uint32_t profile,
                                uint32_t flags, uint32_t code_out, uint32_t errors_out) {
  return Compile(source, length, defines, 0, entry, profile, flags, code_out, errors_out);
}

// This form has no length, so its source must end with a zero.
uint32_t ShaderLibCompileEntryC(uint32_t source, uint32_t defines, uint32_t include_handler, uint32_t entry,
                                uint32_t profile, uint32_t flags, uint32_t code_out, uint32_t errors_out) {
  return Compile(source, std::nullopt, defines, include_handler, entry, profile, flags, code_out, errors_out);
}

// Checks the header's counts, then the whole run of code they describe, and only then walks it.
// The listing is built on the host and copied to a buffer at the end, so a failure on the way
// leaves the output 0.
uint32_t ShaderLibDisassemble(uint32_t code, uint32_t, uint32_t, uint32_t listing_out) {
  memory::Memory* memory = memory::Memory::active();
  if (!memory || listing_out == 0 || !OutWritable(*memory, listing_out)) return kShaderLibInvalidArgument;
  StoreWord(*memory, listing_out, 0);
  if (code == 0 || !GuestRangeOk(*memory, code, sizeof(GpuShaderCode))) return kShaderLibInvalidArgument;
  // Read once into a copy, so that the counts checked below are the ones the loops use.
  const GpuShaderCode header = *memory->At<GpuShaderCode>(code);
  const uint32_t type = header.type, registers = header.register_count, words = header.microcode_words;
  const uint32_t inputs = header.input_count, constants = header.constant_count, parameters = header.parameters;
  // As parameters holds the register plus one, it may equal the register count: 4 with 4 registers
  // means register 3.
  if (header.magic != kGpuShaderCodeMagic || type > kGpuShaderTypePixel || registers == 0 ||
      registers > kGpuShaderMaxRegisters || words == 0 || words > kGpuShaderMaxMicrocodeWords ||
      inputs > kGpuShaderMaxInputs || (type == kGpuShaderTypePixel && inputs != 0) || constants > kGpuShaderMaxConstants ||
      (parameters != 0 && (type != kGpuShaderTypePixel || parameters > std::min(registers, kGpuShaderParameterRegisterBound)))) {
    ORVIX_LOG_WARN(LogCategory(), "ShaderLibDisassemble: {:#010x} is not compiled code", code);
    return kShaderLibFail;
  }
  // One check of the full size covers the reads in the three loops below.
  const uint64_t size = sizeof(GpuShaderCode) + uint64_t(inputs) * sizeof(GpuShaderInput) +
                        uint64_t(constants) * sizeof(GpuShaderConstant) + uint64_t(words) * 4;
  if (!GuestRangeOk(*memory, code, size)) return kShaderLibInvalidArgument;
  std::string text = type == kGpuShaderTypeVertex ? "shader vertex\n" : "shader pixel\n";
  text += "registers " + std::to_string(registers) + "\n";
  if (parameters != 0) text += "parameters " + std::to_string(parameters - 1) + "\n";
  // Moves on through inputs, constants and words in turn, and ends just behind the code, where a
  // constant table would start.
  uint32_t at = code + uint32_t(sizeof(GpuShaderCode));
  for (uint32_t i = 0; i < inputs; ++i, at += sizeof(GpuShaderInput)) {
    const GpuShaderInput input = *memory->At<GpuShaderInput>(at);
    text += "input " + Hex(input.fetch_word, 4) + " " + std::to_string(input.usage) + " " +
            std::to_string(input.usage_index) + "\n";
  }
  for (uint32_t i = 0; i < constants; ++i, at += sizeof(GpuShaderConstant)) {
    const GpuShaderConstant constant = *memory->At<GpuShaderConstant>(at);
    // The header's checks cover only the number of constants, so the register that each one names
    // is tested here.
    if (constant.register_index >= kGpuShaderMaxConstants) {
      ORVIX_LOG_WARN(LogCategory(), "ShaderLibDisassemble: constant {} of {:#010x} names register {}", i, code,
                     uint32_t(constant.register_index));
      return kShaderLibFail;
    }
    text += "constant " + std::to_string(uint32_t(constant.register_index));
    for (uint32_t k = 0; k < 4; ++k) text += " " + Hex(constant.value[k], 8);
    text += "\n";
  }
  for (uint32_t i = 0; i < words; ++i, at += 4) {
    // The keyword opens each line of eight words, and the last line may be shorter: 20 words give
    // lines of 8, 8 and 4.
    text += (i % kListingWordsPerLine == 0 ? "code " : " ") + Hex(*memory->At<be<uint32_t>>(at), 8);
    if (i % kListingWordsPerLine == kListingWordsPerLine - 1 || i + 1 == words) text += "\n";
  }
  // An HLSL program's constant table follows its code: its names go into the listing as comments.
  const std::optional<std::vector<ShaderConstantTableEntry>> table = ReadConstantTable(*memory, code, at - code);
  // Only a damaged table fails the call; a missing one is an empty list and adds no lines.
  if (!table) {
    ORVIX_LOG_WARN(LogCategory(), "ShaderLibDisassemble: the constant table after the code at {:#010x} is damaged", code);
    return kShaderLibFail;
  }
  for (const ShaderConstantTableEntry& e : *table) {
    static constexpr char kRegisterLetters[] = {'c', 'b', 'i', 's'};
    text += "// table " + e.name + " " + kRegisterLetters[uint32_t(e.register_set)] + std::to_string(e.register_index) +
            " " + std::to_string(e.register_count);
    // Defaults are printed as plain unsigned words, and the keyword is left out when there are
    // none.
    if (!e.default_value.empty()) text += " default";
    for (const uint32_t w : e.default_value) text += " " + std::to_string(w);
    text += "\n";
  }
  // Unlike an error message, the listing is stored without an ending zero; the buffer's size gives
  // its length.
  const uint32_t listing = ShaderBufferCreate(text.data(), uint32_t(text.size()));
  if (listing == 0) return kShaderLibOutOfMemory;
  StoreWord(*memory, listing_out, listing);
  return kShaderLibOk;
}

}  // namespace orvix::console
