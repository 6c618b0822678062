// shader_compile --stage vertex|pixel --entry NAME FILE.hlsl [-o OUT] [--listing]
// Compiles HLSL as the game's run-time compiler does; writes the compiled format with its constant
// table (the library's code buffer), prints the
// microcode through the GPU's disassembler and the constant table. A refused shader exits 1 with
// the compiler's message.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/string_buffer.h"

namespace {

// 1 MiB, or 1048576 bytes; a source of exactly this size is still accepted.
constexpr size_t kSourceBound = 1u << 20;

// Returns 2, so a bad command line can be told from a failed read, compile or write, which return
// 1.
int Usage() {
  std::cerr << "usage: shader_compile --stage vertex|pixel --entry NAME FILE.hlsl [-o OUT] [--listing]\n";
  return 2;
}

// Takes the microcode from the end of the code buffer: with 200 bytes and 20 microcode words it
// starts at 200 - 80 = 120. The buffer must hold a whole header and at least as many words as the
// header counts, since neither is checked here.
void PrintListing(const orvix::console::ShaderCompileResult& result, uint32_t type) {
  orvix::console::GpuShaderCode header{};
  // Copied rather than cast, because a byte buffer promises no alignment for the header type.
  std::memcpy(&header, result.code.data(), sizeof(header));
  const size_t words_at = result.code.size() - size_t(uint32_t(header.microcode_words)) * 4;
  std::vector<uint32_t> words(header.microcode_words);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint8_t* p = &result.code[words_at + 4 * i];
    // Joins big-endian bytes into a value, so 12 34 56 78 becomes 0x12345678. The words are then
    // in the order of a little-endian host, which is what the shader is told below.
    words[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  orvix::graphics::Shader shader(
      type == orvix::console::kGpuShaderTypeVertex ? orvix::graphics::xenos::ShaderType::kVertex
                                                   : orvix::graphics::xenos::ShaderType::kPixel,
      0, words.data(), words.size(), std::endian::little);
  orvix::graphics::StringBuffer buffer;
  // Has to come before ucode_disassembly, whose text is printed next; the buffer itself is not
  // printed.
  shader.AnalyzeUcode(buffer);
  std::cout << shader.ucode_disassembly();
  static const char* kSets[] = {"float4", "bool", "int4", "sampler"};
  for (const orvix::console::ShaderConstantTableEntry& e : result.constant_table) {
    // The mask keeps the index inside the four names, so the order of kSets must follow the
    // register set values 0 to 3.
    std::cout << "// constant " << e.name << ": " << kSets[uint32_t(e.register_set) & 3] << " register "
              << e.register_index << ", " << e.register_count << "\n";
  }
}

}  // namespace

// Runs in strict order: arguments, bounded read, compile, optional output file, optional listing.
// A failing step returns at once, so a refused shader never reaches the output file and an earlier
// result there stays untouched.
int main(int argc, char** argv) {
  std::string stage, entry, input, output;
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value fails this test and, as it starts with a dash, ends
    // in Usage. A repeated option replaces the earlier value, while a second input file is
    // refused.
    if ((arg == "--stage" || arg == "--entry" || arg == "-o") && i + 1 < argc) {
      (arg == "--stage" ? stage : arg == "--entry" ? entry : output) = argv[++i];
    } else if (arg == "--listing") {
      listing = true;
    } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
      input = arg;
    } else {
      return Usage();
    }
  }
  if ((stage != "vertex" && stage != "pixel") || entry.empty() || input.empty()) return Usage();
  std::ifstream file(input, std::ios::binary);
  if (!file) {
    std::cerr << input << ": cannot be read\n";
    return 1;
  }
  // One byte more than the bound is requested, so a source that is too long shows itself without
  // being read whole. A shorter file ends the read early, and gcount gives its real length.
  std::string text(kSourceBound + 1, '\0');
  file.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(file.gcount()));
  if (text.size() > kSourceBound) {
    std::cerr << input << ": longer than " << kSourceBound << " bytes\n";
    return 1;
  }
  // The stage was checked above, so anything other than "vertex" is "pixel" here.
  const uint32_t type = stage == "vertex" ? orvix::console::kGpuShaderTypeVertex : orvix::console::kGpuShaderTypePixel;
  const orvix::console::ShaderCompileResult result = orvix::console::CompileHlsl(text, entry, type);
  if (result.error) {
    std::cerr << input << "(" << result.error->line << "," << result.error->column << "): error X"
              << result.error->number << ": " << result.error->text << "\n";
    return 1;
  }
  if (!output.empty()) {
    std::ofstream out(output, std::ios::binary);
    // The code buffer as the library makes it: the code, then the constant table.
    const std::vector<uint8_t> table = orvix::console::ShaderConstantTableBytes(result.constant_table);
    out.write(reinterpret_cast<const char*>(result.code.data()), std::streamsize(result.code.size()));
    out.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
    // A failed open sets the same stream state as a failed write, so this one test covers both.
    if (!out) {
      std::cerr << output << ": cannot be written\n";
      return 1;
    }
  }
  if (listing) PrintListing(result, type);
  return 0;
}
