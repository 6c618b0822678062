// Writes sample texts of the shader library into a folder: a vertex and a pixel program from the
// microcode assembler, one that uses the preprocessor, and, with --fuzz-seeds, the seeds of
// shader_library_fuzz (a control byte in front: 0 text, 1 compiled code).
//
//   make_shader_texts <folder> [--fuzz-seeds]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/compiled_shader_text.h"
#include "tools/microcode/microcode_builder.h"

namespace {

using namespace orvix::graphics::test;

CompiledShader VertexProgram() {
  MicrocodeBuilder b;
  b.Exec({VertexFetch({.dest = 1}), VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = orvix::console::kGpuShaderTypeVertex;
  s.register_count = 4;
  s.words = b.Build();
  s.inputs = {{b.SlotWord(0), 0, 0}};
  s.constants = {{4, {1.0f, 0.0f, 0.0f, 1.0f}}};
  return s;
}

CompiledShader PixelProgram() {
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = orvix::console::kGpuShaderTypePixel;
  s.register_count = 2;
  s.words = b.Build();
  return s;
}

// The pixel program behind a preprocessor's conditions and definitions.
std::string PreprocessedText() {
  const std::string body = CompiledShaderText(PixelProgram());
  const size_t registers = body.find("registers");
  std::string text = "#include \"shaders/common.fx\"\n#define REGS 2\n" + body.substr(0, registers);
  text += "#if defined(A) && A == 1\nregisters REGS\n#else\nregisters 3\n#endif\n";
  text += body.substr(body.find('\n', registers) + 1);
  return text;
}

bool Write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_shader_texts <folder> [--fuzz-seeds]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const bool seeds = argc > 2 && std::string_view(argv[2]) == "--fuzz-seeds";
  std::filesystem::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"vertex", CompiledShaderText(VertexProgram())},
      {"pixel", CompiledShaderText(PixelProgram())},
      {"preprocessed", PreprocessedText()},
  };
  bool ok = true;
  for (const auto& [name, text] : texts) {
    ok = ok && Write(folder / (name + (seeds ? "" : ".txt")), seeds ? std::string(1, '\0') + text : text);
  }
  if (seeds) {
    const std::vector<uint8_t> code = CompiledShaderCode(VertexProgram());
    ok = ok && Write(folder / "vertex_code", std::string(1, '\1') + std::string(code.begin(), code.end()));
  }
  return ok ? 0 : 1;
}
