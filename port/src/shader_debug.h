// Debug hooks for the console SDK's run-time shader compiler, which runs as recompiled code: the
// arguments of each compile call (with the texts they point to, long ones dumped to files) and a
// trace of the compiler parser's reductions. Nothing splices them in at present; they are kept
// ready for the compiler's routines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "orvix/memory/byte_order.h"
#include "orvix/ppc/context.h"

namespace tarn {

// The compiler parser's object and the nodes of its value stack.
struct ShaderParser {
  uint8_t unknown_0[8];
  orvix::be<uint32_t> top;  // +8 the top ShaderParserNode
  uint8_t unknown_12[52];
};
static_assert(offsetof(ShaderParser, top) == 8 && sizeof(ShaderParser) == 64);

struct ShaderParserNode {
  uint8_t unknown_0[8];
  orvix::be<uint32_t> value;  // +8
  orvix::be<uint32_t> next;   // +12
  uint8_t unknown_16[48];
};
static_assert(offsetof(ShaderParserNode, value) == 8 && offsetof(ShaderParserNode, next) == 12);
static_assert(sizeof(ShaderParserNode) == 64);

inline constexpr uint32_t kShaderShortTextLimit = 4096;
inline constexpr uint32_t kShaderLongTextLimit = 1 << 20;

// The printable text at a guest address: tab, line feed, carriage return and bytes 32 to 126 up to
// a 0 byte or limit bytes. Empty when the first 64 bytes cannot be read, when any other byte comes
// first, or when it is shorter than 2 characters. Each page is tested as the text reaches it.
std::string GuestText(uint32_t address, uint32_t limit);

class ShaderDebug {
 public:
  // Files go to folder / "logs" (empty folder: the current directory); the folder is not created.
  explicit ShaderDebug(std::filesystem::path folder);
  ~ShaderDebug();
  ShaderDebug(const ShaderDebug&) = delete;
  ShaderDebug& operator=(const ShaderDebug&) = delete;

  // The argument registers r3 to r10 of a compile call.
  void CompileCall(const std::array<uint32_t, 8>& registers);
  void ParserReduce(uint32_t parser, uint32_t rule, uint32_t need);

 private:
  std::string Describe(const char* name, uint32_t value, uint32_t compile);
  // Writes text to folder_ / path and returns path; a file that cannot be written is logged.
  std::string Dump(const std::string& path, const std::string& text);

  const std::filesystem::path folder_;
  std::mutex mutex_;
  uint32_t compiles_ = 0;
  uint64_t reductions_ = 0;
  std::FILE* trace_ = nullptr;
  bool stack_warned_ = false;
};

}  // namespace tarn

// With tarn_debug_shader_compile off they return at once. They read their slots and write none.
void TarnShaderCompileCall(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r5,
                           orvix::ppc::Register& r6, orvix::ppc::Register& r7, orvix::ppc::Register& r8,
                           orvix::ppc::Register& r9, orvix::ppc::Register& r10);
void TarnParserReduce(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r5);
