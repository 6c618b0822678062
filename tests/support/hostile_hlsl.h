// Texts of at most the library's text bound built to make the HLSL compiler work long or grow
// large: each must be refused at a bound or compiled within a few seconds. Shared by the dialect's
// tests and the compiler's benchmark, which times the worst of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvix/console/shader_library.h"

namespace orvix::test {

// n functions, each returning the one before it plus one (with calls 2, the one before twice).
inline std::string ChainedFunctions(uint32_t n, uint32_t calls = 1) {
  std::string text = "float f0(float x) { return x; }\n";
  for (uint32_t i = 1; i < n; ++i) {
    const std::string call = "f" + std::to_string(i - 1) + "(x)";
    text += "float f" + std::to_string(i) + "(float x) { return " + call + (calls == 2 ? " + " + call : "") + " + 1.0; }\n";
  }
  return text + "float4 main(float4 c : COLOR0) : COLOR0 { return f" + std::to_string(n - 1) + "(c.x); }\n";
}

// A pixel entry of `line` repeated `count` times (0: as often as fits the text bound), inside a
// loop of `iterations` when that is not 0.
inline std::string EntryOfLines(const std::string& line, uint32_t count = 0, uint32_t iterations = 0) {
  std::string head = "float4 main(float4 c : COLOR0) : COLOR0 {\n  float4 s = c;\n";
  if (iterations != 0) head += "  for (int i = 0; i < " + std::to_string(iterations) + "; i++) {\n";
  const std::string tail = std::string(iterations != 0 ? "  }\n" : "") + "  return s;\n}\n";
  std::string text = head;
  for (uint32_t i = 0; count == 0 ? text.size() + line.size() + tail.size() <= orvix::console::kShaderTextBound : i < count; ++i) {
    text += line;
  }
  return text + tail;
}

// Structures each holding the one below twice, `levels` of them above the first; the entry reads
// the deepest one.
inline std::string NestedStructures(uint32_t levels) {
  std::string text = "struct S0 { float4 a; float4 b; };\n";
  std::string path;
  for (uint32_t i = 1; i <= levels; ++i) {
    text += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " a; S" + std::to_string(i - 1) + " b; };\n";
    path += ".a";
  }
  return text + "float4 main(float4 c : COLOR0) : COLOR0 {\n  S" + std::to_string(levels) + " s = (S" +
         std::to_string(levels) + ")0;\n  s" + path + ".a = c;\n  return s" + path + ".a;\n}\n";
}

struct HostileText {
  const char* name;
  std::string text;
  bool compiles;  // else refused at a bound
};

inline const std::vector<HostileText>& HostileHlslTexts() {
  static const std::vector<HostileText> kTexts = {
      {"an entry of 1 MiB of terms", EntryOfLines("  s = s + c * 1.5 + c.yzwx - c.zwxy * 0.25 + c;\n"), false},
      {"a flat entry of 1 MiB of statements", EntryOfLines("  s.x += 1.0;\n"), false},
      // The slowest shape that fits the bound: a chain of writes of one component.
      {"a flat entry at the bound", EntryOfLines("  s.x += 1.0;\n", 5400), true},
      // Too large to unroll: a loop over a loop constant of its own.
      {"a loop of 16 over a body of 1,000 statements", EntryOfLines("  s.x += 1.0;\n", 1000, 16), true},
      {"structures nested 7 levels, each twice", NestedStructures(7), true},
      {"structures nested 24 levels, each twice", NestedStructures(24), false},
      {"structures nested 32 levels, each twice", NestedStructures(32), false},
      {"a chain of 16,000 functions", ChainedFunctions(16000), false},
      {"24 functions, each calling the one before twice", ChainedFunctions(24, 2), false},
  };
  return kTexts;
}

}  // namespace orvix::test
