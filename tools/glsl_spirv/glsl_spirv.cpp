// Compiles a GLSL compute shader into SPIR-V once per variant and writes the modules as C++
// initialisers: { "name", { words... } }, one a variant. Used at build time for the kernels the
// graphics plug-in runs on the device.
//   glsl_spirv OUTPUT SOURCE NAME:KEY=VALUE;KEY=VALUE ...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

namespace {

// "KEY=VALUE;KEY=VALUE" as #define lines.
std::string Preamble(const std::string& defines) {
  std::string text;
  std::stringstream list(defines);
  std::string item;
  while (std::getline(list, item, ';')) {
    // Empty items are passed over, so a trailing ';' or an empty list adds no line.
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    // Only the first '=' splits the item: "A=B=1" gives "#define A B=1". An item without '=' is
    // defined with no value.
    text += "#define " + (equals == std::string::npos ? item : item.substr(0, equals) + " " + item.substr(equals + 1)) +
            "\n";
  }
  return text;
}

// `#include "file"` from the source's folder, so that kernels share their number conversions.
class FolderIncluder : public glslang::TShader::Includer {
 public:
  explicit FolderIncluder(std::string folder) : folder_(std::move(folder)) {}
  IncludeResult* includeLocal(const char* name, const char*, size_t) override {
    // The name is joined straight onto the folder, so the folder must end in '/' or be empty for
    // the working directory.
    std::ifstream file(folder_ + name, std::ios::binary);
    if (!file) return nullptr;
    std::stringstream text;
    text << file.rdbuf();
    // IncludeResult only points at the text, so the string lives on the heap and travels as the
    // result's user data until releaseInclude deletes both.
    auto* kept = new std::string(text.str());
    return new IncludeResult(name, kept->data(), kept->size(), kept);
  }
  void releaseInclude(IncludeResult* result) override {
    if (!result) return;
    delete static_cast<std::string*>(result->userData);
    delete result;
  }

 private:
  std::string folder_;
};

// Appends one variant's module to words. On failure it prints the log under the variant's name and
// returns false.
bool Compile(const std::string& text, const std::string& preamble, const std::string& name, const std::string& folder,
             std::vector<unsigned int>* words) {
  glslang::TShader shader(EShLangCompute);
  // The shader keeps these pointers rather than copies, so the array, the text and the preamble
  // must outlive the parse.
  const char* strings[] = {text.c_str()};
  shader.setStrings(strings, 1);
  shader.setPreamble(preamble.c_str());
  shader.setEnvInput(glslang::EShSourceGlsl, EShLangCompute, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules);
  FolderIncluder includer(folder);
  // 450 is the language version only for a source that has no #version line.
  if (!shader.parse(GetDefaultResources(), 450, false, messages, includer)) {
    std::cerr << name << ": " << shader.getInfoLog() << "\n";
    return false;
  }
  // Declared after the shader so that it is destroyed first, as glslang requires of a linked
  // program.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    std::cerr << name << ": " << program.getInfoLog() << "\n";
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = false;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(EShLangCompute), *words, &logger, &options);
  if (words->empty()) {
    std::cerr << name << ": no SPIR-V: " << logger.getAllMessages() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: glsl_spirv OUTPUT SOURCE NAME:KEY=VALUE;... ...\n";
    return 2;
  }
  std::ifstream source(argv[2], std::ios::binary);
  if (!source) {
    std::cerr << "glsl_spirv: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::stringstream text;
  text << source.rdbuf();
  glslang::InitializeProcess();
  const std::string path = argv[2];
  std::string out = "// Made by glsl_spirv from " + path.substr(path.find_last_of('/') + 1) + ".\n";
  bool ok = true;
  // The first variant that fails ends the loop, and its unfinished entry in out is never written.
  for (int i = 3; i < argc && ok; ++i) {
    const std::string variant = argv[i];
    const size_t colon = variant.find(':');
    const std::string name = variant.substr(0, colon);
    std::vector<unsigned int> words;
    // A path without '/' makes find_last_of return npos, and npos + 1 is 0, so the folder is
    // empty; "kernels/a.comp" gives "kernels/". A variant without ':' compiles with no defines.
    ok = Compile(text.str(), Preamble(colon == std::string::npos ? "" : variant.substr(colon + 1)), name,
                 path.substr(0, path.find_last_of('/') + 1), &words);
    out += "{\"" + name + "\", {";
    for (size_t w = 0; w < words.size(); ++w) {
      char word[16];
      // Word 0 starts a line, words 1 to 7 follow after ", " and word 8 starts the next line. The
      // longest piece is 12 characters and its terminator, within the 16 of the buffer.
      std::snprintf(word, sizeof(word), "%s0x%08x", w == 0 ? "\n" : w % 8 ? ", " : ",\n", words[w]);
      out += word;
    }
    out += "}},\n";
  }
  glslang::FinalizeProcess();
  if (!ok) return 1;
  // Opened only once every variant has compiled, so a failed run leaves an earlier output as it
  // was.
  std::ofstream output(argv[1], std::ios::binary);
  output << out;
  return output ? 0 : 1;
}
