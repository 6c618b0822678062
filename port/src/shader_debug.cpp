/*
 * Describes shader compile calls in the log and writes the parser's reductions to one trace file.
 * The two hooks at the end test the flag, then pass raw register values to a process-wide
 * ShaderDebug. Its mutex covers both paths, so compile marks and reduction lines keep their order
 * in the trace. Guest addresses are probed before they are read, since a register may hold any
 * number. The first reduction opens the trace, so compiles before it leave a mark only in the log.
 */
#include "shader_debug.h"

#include <fmt/format.h>

#include "host_readable.h"
#include "orvix/base/file_io.h"
#include "orvix/cvar.h"
#include "orvix/log.h"
#include "probe_memory.h"

namespace {

ORVIX_FLAG(bool, tarn_debug_shader_compile, false, "TARN",
           "Log the game's HLSL compile calls and every parser reduction (logs/shader-*.txt, logs/parser-trace.txt)",
           orvix::cvar::kLifecycleLive);

// Never destroyed: guest threads may still compile while the process exits.
tarn::ShaderDebug* const g_shader_debug = new tarn::ShaderDebug({});

// The block that a register must point to before it is described further.
constexpr uint32_t kProbedBlock = 64;
// Texts longer than this go to a file.
constexpr size_t kDumpedTextLength = 200;
constexpr size_t kShownTextLength = 120;
constexpr size_t kShownPointedTextLength = 80;
// Words of a block without text: shown, and followed as pointers to text.
constexpr uint32_t kShownWords = 8;
constexpr uint32_t kFollowedWords = 16;
constexpr uint32_t kMaxStackWalk = 64;
constexpr uint32_t kListedValues = 4;

constexpr const char* kRegisterNames[8] = {"r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10"};

bool IsTextByte(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c <= 126); }

std::string Shortened(const std::string& text, size_t length) {
  return text.size() > length ? text.substr(0, length) + "..." : text;
}

}  // namespace

namespace tarn {

std::string GuestText(uint32_t address, uint32_t limit) {
  if (!probe::Readable(address, kProbedBlock)) return {};
  const uint8_t* bytes = orvix::memory::Memory::active()->TranslateVirtual(address);
  const uintptr_t page_mask = HostPageSize() - 1;
  std::string text;
  for (uint32_t i = 0; i < limit; ++i) {
    const uint8_t* p = bytes + i;
    // The first probe vouches for 64 bytes only, so readability is tested again wherever the host
    // address enters a new page. A text that ends before the boundary leaves the next page
    // untouched.
    if ((reinterpret_cast<uintptr_t>(p) & page_mask) == 0 && !HostReadable(p, 1)) break;
    if (*p == 0) break;
    // Binary data discards what was collected so far, while a text cut off by the limit or by an
    // unreadable page is kept.
    if (!IsTextByte(*p)) return {};
    text += char(*p);
  }
  return text.size() < 2 ? std::string() : text;
}

ShaderDebug::ShaderDebug(std::filesystem::path folder) : folder_(std::move(folder)) {}

ShaderDebug::~ShaderDebug() {
  if (trace_) std::fclose(trace_);
}

std::string ShaderDebug::Dump(const std::string& path, const std::string& text) {
  std::string error;
  if (!orvix::ReplaceFile(folder_ / path, text, &error)) {
    ORVIX_LOG_WARN(orvix::log::core(), "TARN shader text not written: {}", error);
  }
  return path;
}

// Runs with mutex_ held by CompileCall. An unreadable value gives just the name and number; a
// readable one is shown as text if it is text, otherwise as words with the texts they point to.
std::string ShaderDebug::Describe(const char* name, uint32_t value, uint32_t compile) {
  std::string description = fmt::format("{}={:08X}", name, value);
  if (!probe::Readable(value, kProbedBlock)) return description;
  const std::string text = GuestText(value, kShaderShortTextLimit);
  if (!text.empty()) {
    description += " \"" + Shortened(text, kShownTextLength) + "\"";
    // A text of 150 characters is only shortened in the log; one of 201 also gets a file, such as
    // logs/shader-3-r4.txt for r4 of compile 3. The file's text is read again with the long limit,
    // because the first read stopped at 4096 bytes.
    if (text.size() > kDumpedTextLength) {
      description += " -> " + Dump(fmt::format("logs/shader-{}-{}.txt", compile, name),
                                   GuestText(value, kShaderLongTextLimit));
    }
    return description;
  }
  description += " [";
  for (uint32_t i = 0; i < kShownWords; ++i) {
    fmt::format_to(std::back_inserter(description), "{:08X} ", probe::Load<uint32_t>(value + 4 * i));
  }
  description += "]";
  // k is a byte offset from 0 to 60, so the last word ends at byte 64, the end of the probed
  // block. Following more words needs a larger probe.
  for (uint32_t k = 0; k < 4 * kFollowedWords; k += 4) {
    const std::string pointed = GuestText(probe::Load<uint32_t>(value + k), kShaderLongTextLimit);
    if (pointed.empty()) continue;
    fmt::format_to(std::back_inserter(description), " +{}:\"{}\"", k, Shortened(pointed, kShownPointedTextLength));
    if (pointed.size() > kDumpedTextLength) {
      description += " -> " + Dump(fmt::format("logs/shader-{}-{}+{}.txt", compile, name, k), pointed);
    }
  }
  return description;
}

void ShaderDebug::CompileCall(const std::array<uint32_t, 8>& registers) {
  // Held across all eight registers and their file writes. Describe and Dump must not lock it
  // again, as std::mutex is not recursive.
  std::lock_guard lock(mutex_);
  const uint32_t compile = ++compiles_;
  for (size_t i = 0; i < registers.size(); ++i) {
    const std::string description = Describe(kRegisterNames[i], registers[i], compile);
    ORVIX_LOG_INFO(orvix::log::core(), "TARN shader compile {}: {}", compile, description);
  }
  // Marks in the parser trace where each compile began.
  if (trace_) std::fprintf(trace_, "--- compile %d\n", int(compile));
}

void ShaderDebug::ParserReduce(uint32_t parser, uint32_t rule, uint32_t need) {
  std::lock_guard lock(mutex_);
  // Opened with "w", so a new run replaces the trace of the previous one. If the open fails, the
  // next reduction tries again; counting and the warning work without the file.
  if (!trace_) trace_ = std::fopen((folder_ / "logs/parser-trace.txt").string().c_str(), "w");
  uint32_t have = 0;
  std::string values;
  const ShaderParser* object = probe::RecordAt<ShaderParser>(parser);
  if (probe::Readable(object)) {
    uint32_t node = object->top;
    // Follows next from the top node until a record cannot be read. The bound of 64 also ends a
    // list that loops back on itself.
    while (have < kMaxStackWalk) {
      const ShaderParserNode* record = probe::RecordAt<ShaderParserNode>(node);
      if (!probe::Readable(record)) break;
      if (have < kListedValues) fmt::format_to(std::back_inserter(values), "{:08X} ", record->value.get());
      ++have;
      node = record->next;
    }
  }
  const uint64_t reduction = ++reductions_;
  if (trace_) {
    std::fprintf(trace_, "%llu rule %u need %u have %u  %s\n", static_cast<unsigned long long>(reduction), rule, need,
                 have, values.c_str());
    // The process-wide object is not destroyed, so no destructor closes this file; flushing each
    // line keeps the trace complete up to a crash.
    std::fflush(trace_);
  }
  // Need 3 with have 2 warns, but only the first time; later shortfalls show in the trace alone.
  // An unreadable parser object counts as have 0.
  if (have < need && !stack_warned_) {
    stack_warned_ = true;
    ORVIX_LOG_WARN(orvix::log::core(), "TARN parser: reduction {} rule {} needs {} values, the stack has {} ({})",
                   reduction, rule, need, have, values);
  }
}

}  // namespace tarn

void TarnShaderCompileCall(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r5,
                           orvix::ppc::Register& r6, orvix::ppc::Register& r7, orvix::ppc::Register& r8,
                           orvix::ppc::Register& r9, orvix::ppc::Register& r10) {
  if (!tarn_debug_shader_compile.get()) return;
  g_shader_debug->CompileCall({r3.u32, r4.u32, r5.u32, r6.u32, r7.u32, r8.u32, r9.u32, r10.u32});
}

void TarnParserReduce(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r5) {
  if (tarn_debug_shader_compile.get()) g_shader_debug->ParserReduce(r3.u32, r4.u32, r5.u32);
}
