// The shader library's preprocessor: what the compiler front ends read is its output, line by
// line, each line with the file and line it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvix::console {

struct ShaderMessage {
  std::string file;
  uint32_t line = 0;
  uint32_t column = 1;
  uint32_t number = 0;
  std::string text;
};

// "file(line,column): error X<number>: text".
std::string FormatShaderMessage(const ShaderMessage& message);

struct ShaderSourceLine {
  std::string text;
  std::string file;
  uint32_t line = 0;
};

struct PreprocessedShader {
  std::vector<ShaderSourceLine> lines;
  std::optional<ShaderMessage> error;
};

struct ShaderPreprocessInput {
  std::string source;
  uint32_t source_address = 0;  // the parent data of the main text's includes
  std::vector<std::pair<std::string, std::string>> defines;
  uint32_t include_handler = 0;  // guest object, 0: every #include fails
};

PreprocessedShader PreprocessShader(const ShaderPreprocessInput& input);

}  // namespace orvix::console
