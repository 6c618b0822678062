// The shader library's input: the first byte chooses. Even: the rest is shader text, compiled with
// a definition list; whatever compiles is listed and the listing must compile to the same code.
// Odd: the rest is compiled code for the disassembler, whose listing must compile back to it.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "orvix/console/heaps.h"
#include "orvix/console/shader_library.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"

namespace {

using namespace orvix;

constexpr uint32_t kInputBound = 1u << 16;
constexpr uint32_t kInputsPerMemory = 2000;

struct World {
  std::unique_ptr<memory::Memory> memory;
  uint32_t inputs = 0;
};
World g_world;

bool MakeMemory() {
  g_world.memory.reset();
  g_world.memory = std::make_unique<memory::Memory>();
  g_world.inputs = 0;
  return g_world.memory->Initialize();
}

uint32_t Put(const void* data, uint32_t size) {
  const uint32_t at = console::GuestMalloc(size + 1);
  if (at == 0) return 0;
  uint8_t* p = g_world.memory->At<uint8_t>(at);
  if (size != 0) std::memcpy(p, data, size);
  p[size] = 0;
  return at;
}

uint32_t Word(uint32_t at) { return *g_world.memory->At<be<uint32_t>>(at); }

std::vector<uint8_t> Bytes(uint32_t buffer) {
  const auto* b = g_world.memory->At<console::ShaderBuffer>(buffer);
  const uint8_t* data = g_world.memory->At<uint8_t>(buffer + uint32_t(sizeof(console::ShaderBuffer)));
  return {data, data + uint32_t(b->size)};
}

// Compiles length bytes at source; the code's bytes (empty on failure).
std::vector<uint8_t> Compile(uint32_t source, uint32_t length, uint32_t defines, uint32_t outs) {
  if (console::ShaderLibCompileEntryB(source, length, defines, 0, 0, 0, outs, outs + 4) != console::kShaderLibOk) {
    if (Word(outs + 4) != 0) console::ShaderBufferRelease(Word(outs + 4));
    return {};
  }
  std::vector<uint8_t> code = Bytes(Word(outs));
  console::ShaderBufferRelease(Word(outs));
  return code;
}

// The listing of the code at code must compile back to expected (exact), or to its first bytes.
void CheckListing(uint32_t code, const std::vector<uint8_t>& expected, bool exact, uint32_t outs) {
  if (console::ShaderLibDisassemble(code, 0, 0, outs) != console::kShaderLibOk) return;
  const uint32_t listing = Word(outs);
  const std::vector<uint8_t> text = Bytes(listing);
  const uint32_t text_at = Put(text.data(), uint32_t(text.size()));
  console::ShaderBufferRelease(listing);
  if (text_at == 0) return;
  const std::vector<uint8_t> again = Compile(text_at, uint32_t(text.size()), 0, outs);
  console::GuestFree(text_at);
  // A header may describe more code than the input holds: the listing then shows the bytes behind
  // it, which only the exact case knows.
  const size_t compared = std::min(again.size(), expected.size());
  if (again.empty() || (exact && again.size() != expected.size()) ||
      std::memcmp(again.data(), expected.data(), compared) != 0) {
    std::abort();  // a listing that does not read back as its code
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (spdlog::logger* logger = GetLoggerRaw(RegisterLogCategory("console"))) {
    logger->set_level(spdlog::level::off);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kInputBound) return 0;
  if (!g_world.memory || ++g_world.inputs > kInputsPerMemory) {
    if (!MakeMemory()) return 0;
  }
  const uint32_t outs = console::GuestMalloc(8);
  const uint32_t input = Put(data + 1, uint32_t(size - 1));
  if (outs == 0 || input == 0) return 0;
  if ((data[0] & 1) == 0) {
    const uint32_t name = Put("A", 1), value = Put("1", 1);
    const uint32_t defines = console::GuestMalloc(16);
    if (name && value && defines) {
      auto* list = g_world.memory->At<console::ShaderDefine>(defines);
      list[0] = {name, value};
      list[1] = {0u, 0u};
      const std::vector<uint8_t> code = Compile(input, uint32_t(size - 1), defines, outs);
      if (!code.empty()) {
        const uint32_t code_at = Put(code.data(), uint32_t(code.size()));
        if (code_at != 0) CheckListing(code_at, code, true, outs);
        console::GuestFree(code_at);
      }
    }
    console::GuestFree(defines);
    console::GuestFree(value);
    console::GuestFree(name);
  } else {
    // Only the code the header describes is listed: what follows it is not part of the code.
    CheckListing(input, std::vector<uint8_t>(data + 1, data + size), false, outs);
  }
  console::GuestFree(input);
  console::GuestFree(outs);
  return 0;
}
