// Shader objects from compiled code, their binding, the loads of their microcode into the GPU
// (vertex fetches patched to the bound declaration), the register split and the boolean constants.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_library.h"
#include "gpu_packets.h"
#include "gpu_probes.h"
#include "gpu_shaders.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/shader_registers.h"
#include "orvix/graphics/pipeline/shader/ucode.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/memory/memory.h"
#include "shader_constant_table.h"

namespace orvix::console {
namespace {

namespace reg = graphics::reg;
namespace ucode = graphics::ucode;
namespace xenos = graphics::xenos;
using graphics::BitField;

// The shader object in physical memory: this header, then the compiled code as the game gave it.
struct GpuShaderObject {
  be<uint32_t> magic;  // kShaderObjectMagic while the object lives
  be<uint32_t> type;
  be<uint32_t> code_bytes;
  be<uint32_t> reserved;
};
// CreateShader and GetFunction both find the code by adding this size to the object's address, so
// a field added here moves the microcode the GPU loads.
static_assert(sizeof(GpuShaderObject) == 16);
constexpr uint32_t kShaderObjectMagic = 0x5348444F;  // "SHDO"

// A declaration element's type word as the fetches take it.
union ElementType {
  uint32_t value;
  BitField<0, 6, xenos::VertexFormat> data_format;
  BitField<8, 1, bool> is_signed;
  BitField<9, 1, bool> is_integer;  // read as integers, not normalised
  BitField<10, 12> swizzle;  // 3 bits per component: 0-3 a component, 4 zero, 5 one
};

constexpr uint32_t kLastVertexFetch = 95;  // stream s reads vertex fetch constant 95 - s
constexpr uint32_t kFetchesPerConstant = 3;
constexpr uint32_t kWordsPerFetch = 3;
constexpr uint32_t kMaxStrideWords = 255;  // the fetch instruction's stride field
constexpr uint32_t kMaxVariants = 16;  // patched programs kept per vertex shader
constexpr uint32_t kBoolsPerStage = 128;
constexpr uint32_t kSwizzleZero = 4;
constexpr uint32_t kSwizzleOne = 5;
constexpr uint32_t kSwizzleBits = 3;
constexpr uint32_t kSwizzleMask = 7;

// The code is one run: header, input table, constant table, microcode. This is MicrocodeOffset
// plus four bytes for each microcode word, so a change to the layout has to be made in both
// functions, and in ReadTables, which walks the same tables.
uint32_t CodeBytes(const GpuShaderCode& c) {
  return uint32_t(sizeof(GpuShaderCode) + uint32_t(c.input_count) * sizeof(GpuShaderInput) +
                  uint32_t(c.constant_count) * sizeof(GpuShaderConstant) + uint32_t(c.microcode_words) * 4);
}

uint32_t MicrocodeOffset(const GpuShaderCode& c) {
  return uint32_t(sizeof(GpuShaderCode) + uint32_t(c.input_count) * sizeof(GpuShaderInput) +
                  uint32_t(c.constant_count) * sizeof(GpuShaderConstant));
}

// The instruction is three big-endian words in guest memory. They are brought to host order here
// so that the bit fields can be read, and PatchFetch stores them back big-endian.
ucode::VertexFetchInstruction ReadFetch(const uint8_t* words) {
  ucode::VertexFetchInstruction f{};
  f.w0.value = load_be<uint32_t>(words);
  f.w1.value = load_be<uint32_t>(words + 4);
  f.w2.value = load_be<uint32_t>(words + 8);
  return f;
}

// The header's counts within their limits, and the code within memory.
bool CodeOk(const memory::Memory& memory, uint32_t code, uint32_t type, const char* routine) {
  // The header has to lie in memory before any of its counts can be read, so the range is checked
  // twice: first for the header alone, then for the whole code.
  if (!GuestRangeOk(memory, code, sizeof(GpuShaderCode))) {
    ORVIX_LOG_WARN(LogCategory(), "{}: no compiled code at {:#010x}", routine, code);
    return false;
  }
  const GpuShaderCode& c = *memory.At<GpuShaderCode>(code);
  const uint32_t registers = c.register_count;
  const uint32_t words = c.microcode_words;
  const uint32_t inputs = c.input_count;
  const uint32_t constants = c.constant_count;
  const uint32_t parameters = c.parameters;
  // Later code leans on these limits. At least one register lets SendShaders write the count less
  // one without wrapping, and parameters no greater than the register count keeps parameters - 1 a
  // register the program has. A pixel program must have no inputs, and a vertex program no
  // parameters.
  const bool counts_ok = c.magic == kGpuShaderCodeMagic && c.type == type && registers >= 1 &&
                         registers <= kGpuShaderMaxRegisters && words >= 1 && words <= kGpuShaderMaxMicrocodeWords &&
                         inputs <= (type == kGpuShaderTypeVertex ? kGpuShaderMaxInputs : 0) &&
                         constants <= kGpuShaderMaxConstants &&
                         (parameters == 0 || (type == kGpuShaderTypePixel &&
                                              parameters <= std::min(registers, kGpuShaderParameterRegisterBound)));
  // CodeBytes is reached only when the counts have passed, so the size is worked out from values
  // within their limits.
  if (!counts_ok || !GuestRangeOk(memory, code, CodeBytes(c))) {
    ORVIX_LOG_WARN(LogCategory(), "{}: the code at {:#010x} (type {}, {} registers, {} words, {} inputs, {} constants) "
                   "is refused", routine, code, uint32_t(c.type), registers, words, inputs, constants);
    return false;
  }
  return true;
}

// The program's inputs and constants from the checked code; false when one is inconsistent.
bool ReadTables(const memory::Memory& memory, uint32_t code, ShaderHost& shader, const char* routine) {
  const GpuShaderCode& c = *memory.At<GpuShaderCode>(code);
  // The tables follow the header directly, inputs first. Call this after CodeOk has passed: the
  // ranges are not checked again. On a failure the shader may already hold some entries, which
  // does no harm because CreateShader then drops the whole ShaderHost.
  const uint8_t* tables = memory.TranslateVirtual(code + sizeof(GpuShaderCode));
  const uint8_t* microcode = memory.TranslateVirtual(code + MicrocodeOffset(c));
  const uint32_t words = c.microcode_words;
  for (uint32_t i = 0; i < c.input_count; ++i) {
    GpuShaderInput input;
    std::memcpy(&input, tables + i * sizeof(input), sizeof(input));
    const uint32_t at = input.fetch_word;
    // The fetch word counts in words, not bytes, and all three words of the instruction must lie
    // inside the microcode. With 12 words, 9 is the last one accepted, as it covers 9 to 11. The
    // size test comes first because words - 3 would wrap for a program of one or two words. The
    // opcode test matters because PatchFetch later rewrites these words as a vertex fetch.
    if (words < kWordsPerFetch || at > words - kWordsPerFetch || ReadFetch(microcode + at * 4).w0.opcode != ucode::FetchOpcode::kVertexFetch) {
      ORVIX_LOG_WARN(LogCategory(), "{}: input {} at word {} is no vertex fetch of the {} words", routine, i, at, words);
      return false;
    }
    shader.inputs.push_back({at, input.usage, input.usage_index});
  }
  const uint8_t* constants = tables + uint32_t(c.input_count) * sizeof(GpuShaderInput);
  for (uint32_t i = 0; i < c.constant_count; ++i) {
    GpuShaderConstant constant;
    std::memcpy(&constant, constants + i * sizeof(constant), sizeof(constant));
    // Indices are relative to the stage, and BindShader adds the stage's base. This limit keeps a
    // vertex program's constants from running into the registers that begin at
    // kGpuPixelConstantFirst, where the pixel stage's are.
    if (constant.register_index >= kGpuPixelConstantFirst) {
      ORVIX_LOG_WARN(LogCategory(), "{}: constant {} names register {}", routine, i, uint32_t(constant.register_index));
      return false;
    }
    shader.constants.push_back(constant);
  }
  return true;
}

// One of the GPU's loop constants: the count, the counter's start and its step, a byte each.
uint32_t LoopConstantWord(uint32_t count, uint32_t start, uint32_t step) {
  constexpr uint32_t kByte = 0xFF;
  // A count of 10, a start of 0 and a step of 1 give 0x0001000A. Each value is cut to its low
  // byte: a step of -1 arrives as 0xFFFFFFFF and leaves 0xFF in the third byte, and a count of 300
  // becomes 44.
  return (count & kByte) | (start & kByte) << 8 | (step & kByte) << 16;
}

// The loop constants that the constant table after the code gives defaults (the loops of literal
// counts of an HLSL program); false when the table is damaged or names a register past the stage's.
bool ReadLoopDefaults(const memory::Memory& memory, uint32_t code, ShaderHost& shader, const char* routine) {
  // The table lies past the bytes that code_bytes covers, so the caller has to set that field
  // before this runs.
  const std::optional<std::vector<ShaderConstantTableEntry>> table = ReadConstantTable(memory, code, shader.code_bytes);
  if (!table) {
    ORVIX_LOG_WARN(LogCategory(), "{}: the constant table after the code at {:#010x} is damaged", routine, code);
    return false;
  }
  for (const ShaderConstantTableEntry& e : *table) {
    if (e.default_value.empty()) continue;  // only int constants carry one, four words a register
    // The count is compared with what is left after the first index, not added to it, so a huge
    // count cannot wrap past the limit. The first test keeps that subtraction from going below
    // zero.
    if (e.register_index >= kGpuLoopConstantsPerStage || e.register_count > kGpuLoopConstantsPerStage - e.register_index) {
      ORVIX_LOG_WARN(LogCategory(), "{}: the default of {} int registers from {} of the code at {:#010x} is refused",
                     routine, e.register_count, e.register_index, code);
      return false;
    }
    for (uint32_t r = 0; r < e.register_count; ++r) {
      // Each register has its own group of default words, and the fourth word of a group is not
      // used. The index stored is relative to the stage, as for the float constants.
      const uint32_t* v = &e.default_value[r * kShaderConstantDefaultWords];
      shader.loop_defaults.push_back({e.register_index + r, LoopConstantWord(v[0], v[1], v[2])});
    }
  }
  return true;
}

// The shader object at shader of the type, or null (logged).
ShaderHost* FindShader(GraphicsLibrary& library, uint32_t shader, uint32_t type, const char* routine) {
  // An address counts as a shader only when the library's map holds it. The game's value is looked
  // up before anything is read through it, so a stray pointer ends here with a log line.
  auto it = library.shaders().find(shader);
  if (it == library.shaders().end() || it->second.type != type) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not a {} shader", routine, shader,
                   type == kGpuShaderTypeVertex ? "vertex" : "pixel");
    return nullptr;
  }
  return &it->second;
}

// Gives back a block of microcode: at once when no GPU loaded it, else once the GPU of the device
// that did has passed a fence written now.
void GiveBack(GraphicsLibrary& library, uint32_t loaded_on, uint32_t address) {
  DeviceHost* host = loaded_on ? library.Find(loaded_on) : nullptr;
  // For a patched copy this is the address SendShaders compares before it loads. If a device still
  // remembered it, a new copy placed at the same address would pass for the old one, and its
  // microcode would not be loaded.
  library.ForEachDevice([address](uint32_t, DeviceHost& h) {
    if (h.loaded_vertex == address) h.loaded_vertex = 0;
    if (h.loaded_pixel == address) h.loaded_pixel = 0;
  });
  // With no device found, or one without a ring, there is no fence to wait for, so the memory is
  // freed now.
  if (!host || !host->ring) {
    GuestPhysicalFree(address);
    return;
  }
  RetireBlock(library, address, host);
}

// The shader must be in the map, as the lookup is not checked here. Each patched copy is a block
// of its own and is given back apart from the object. The map entry goes last, because s and its
// list of variants live inside it.
void DestroyShader(GraphicsLibrary& library, uint32_t shader) {
  auto it = library.shaders().find(shader);
  ShaderHost& s = it->second;
  for (const ShaderHost::Variant& v : s.variants) GiveBack(library, s.loaded_on, v.microcode);
  GiveBack(library, s.loaded_on, shader);
  library.shaders().erase(it);
}

// An address that is not in the map is ignored. When the last reference goes, the entry is erased,
// so pointers to this ShaderHost must not be used after the call.
void DropReference(GraphicsLibrary& library, uint32_t shader) {
  auto it = library.shaders().find(shader);
  if (it == library.shaders().end()) return;
  if (--it->second.references == 0) DestroyShader(library, shader);
}

// Returns the object's address, or 0 on any failure. All checks and table reads come before the
// allocation, so a refused program leaves no memory to give back.
uint32_t CreateShader(uint32_t code, uint32_t type, const char* routine) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  memory::Memory& memory = state->memory();
  GraphicsLibrary& library = state->graphics();
  const LibraryHold hold = LockLibrary(library, routine);
  if (!hold || !CodeOk(memory, code, type, routine)) return 0;
  ShaderHost shader;
  const GpuShaderCode& c = *memory.At<GpuShaderCode>(code);
  const uint32_t code_bytes = CodeBytes(c);
  // ReadLoopDefaults takes the size from the shader to find the table after the code, so it is set
  // before the two reads.
  shader.code_bytes = code_bytes;
  if (!ReadTables(memory, code, shader, routine) || !ReadLoopDefaults(memory, code, shader, routine)) return 0;
  const uint32_t object = GuestPhysicalAlloc(sizeof(GpuShaderObject) + code_bytes, 0xFFFFFFFF, 0, 0);
  if (object == 0) return 0;
  GpuShaderObject& o = *memory.At<GpuShaderObject>(object);
  o.magic = kShaderObjectMagic;
  o.type = type;
  o.code_bytes = code_bytes;
  // The object gets its own copy of the code, and the inputs, constants and loop defaults are
  // already in the ShaderHost. Nothing in this code goes back to the game's buffer once the call
  // ends. The constant table is not part of the copy, which is why its defaults are taken
  // beforehand.
  std::memcpy(memory.TranslateVirtual(object + sizeof(GpuShaderObject)), memory.TranslateVirtual(code), code_bytes);
  shader.type = type;
  shader.register_count = c.register_count;
  // The header stores the register number plus one, so that 0 can mean that the program reads no
  // parameters: a value of 3 gives register 2.
  if (c.parameters != 0u) shader.parameter_register = uint32_t(c.parameters) - 1;
  shader.microcode_words = c.microcode_words;
  // This points into the copy inside the object, past its header and the two tables. It is the
  // unpatched program that VertexMicrocode starts from.
  shader.microcode = object + sizeof(GpuShaderObject) + MicrocodeOffset(c);
  library.shaders().emplace(object, std::move(shader));
  return object;
}

// With a null buffer the call only writes the size needed. With a buffer, the size word must hold
// the buffer's capacity on entry, and a smaller one is refused without copying. On success the
// size word ends up with the code's own size in both cases.
uint32_t GetFunction(uint32_t shader, uint32_t buffer, uint32_t size, uint32_t type, const char* routine) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  memory::Memory& memory = state->memory();
  GraphicsLibrary& library = state->graphics();
  const LibraryHold hold = LockLibrary(library, routine);
  if (!hold) return kGpuInvalidCall;
  const ShaderHost* s = FindShader(library, shader, type, routine);
  if (!s) return kGpuInvalidCall;
  if (!GuestRangeOk(memory, size, sizeof(uint32_t), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "{}: no size word at {:#010x}", routine, size);
    return kGpuInvalidCall;
  }
  const uint32_t code_bytes = s->code_bytes;
  be<uint32_t>& size_word = *memory.At<be<uint32_t>>(size);
  if (buffer != 0) {
    if (size_word < code_bytes || !GuestRangeOk(memory, buffer, code_bytes, memory::kProtectReadWrite)) {
      ORVIX_LOG_WARN(LogCategory(), "{}: {} bytes at {:#010x} do not hold the {} bytes of code", routine,
                     uint32_t(size_word), buffer, code_bytes);
      return kGpuInvalidCall;
    }
    // Only the code is copied, without the object's own header in front of it.
    std::memcpy(memory.TranslateVirtual(buffer), memory.TranslateVirtual(shader + sizeof(GpuShaderObject)), code_bytes);
  }
  size_word = code_bytes;
  return kGpuOk;
}

uint32_t ReleaseShader(uint32_t shader, uint32_t type, const char* routine) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  GraphicsLibrary& library = state->graphics();
  const LibraryHold hold = LockLibrary(library, routine);
  if (!hold) return 0;
  ShaderHost* s = FindShader(library, shader, type, routine);
  if (!s) return 0;
  // The game can give up its own reference once. A second release changes nothing and returns the
  // current count, so it cannot take away a reference that a binding holds.
  if (s->released) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} was released already", routine, shader);
    return s->references;
  }
  s->released = true;
  // The result is worked out before the drop, because DropReference may erase the entry that s
  // points to. With references at 2 the call returns 1 and the shader lives on until the binding
  // that holds it lets go.
  const uint32_t left = s->references - 1;
  DropReference(library, shader);
  return left;
}

uint32_t BindShader(uint32_t device, uint32_t shader, uint32_t type, const char* routine) {
  ProbeBindShader(device, shader, type == kGpuShaderTypeVertex);
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  GraphicsLibrary& library = state->graphics();
  DeviceCall call = OpenOwnedDevice(device, routine);
  if (!call) return kGpuInvalidCall;
  DeviceHost* host = call.host;
  // A null shader unbinds the stage. A released shader is refused even while a device still has it
  // bound.
  ShaderHost* s = shader ? FindShader(library, shader, type, routine) : nullptr;
  if (shader && (!s || s->released)) return kGpuInvalidCall;
  uint32_t& bound = type == kGpuShaderTypeVertex ? host->vertex_shader : host->pixel_shader;
  // Each binding holds one reference. Binding the shader that is already bound leaves the counts
  // alone, but its constants are still written again below. Dropping the old one may destroy it,
  // if the game has released it and no other device has it bound.
  if (bound != shader) {
    if (s) ++s->references;
    if (bound) DropReference(library, bound);
    bound = shader;
  }
  if (!s) return kGpuOk;
  GpuDevice& d = *state->memory().At<GpuDevice>(device);
  const uint32_t base = type == kGpuShaderTypeVertex ? 0 : kGpuPixelConstantFirst;
  // The program's literal constants overwrite what the game had set in those registers, so values
  // the game wants there must be set after the bind.
  for (const GpuShaderConstant& c : s->constants) {
    WriteConstantShadow(d, base + c.register_index, reinterpret_cast<const uint8_t*>(c.value), 1);
  }
  // Loops of literal counts run over loop constants that the program's table gives: they go out
  // before the next draw, as the game's own settings do.
  const uint32_t loop_base = type == kGpuShaderTypeVertex ? 0 : kGpuLoopConstantsPerStage;
  for (const auto& [index, word] : s->loop_defaults) host->loop_constants[loop_base + index] = word;
  // The flag is only ever raised here: a program without loop defaults must not clear a change
  // that is still waiting to be sent.
  host->loop_set = host->loop_set || !s->loop_defaults.empty();
  return kGpuOk;
}

// --- fetch patching ------------------------------------------------------------------------------

// Where one input of the vertex program reads from under the current binding.
struct FetchBinding {
  uint32_t found;  // 0: no element of the input's usage
  uint32_t fetch_constant;
  uint32_t offset_words;
  uint32_t stride_words;
  uint32_t type;
};
// The fields are flattened into the variant key in VertexMicrocode and read back by position. The
// assert below catches a change in their number but not in their order, so the struct, the key's
// insert and the rebuild from k[0] to k[4] have to change together.
constexpr uint32_t kBindingWords = sizeof(FetchBinding) / 4;
static_assert(kBindingWords == 5);

// The first element with the input's usage and index wins. An empty result, with found at 0,
// covers a missing declaration, no match, a stream out of range and an offset or stride the fetch
// cannot express. PatchFetch treats them alike.
FetchBinding BindInput(const ShaderDrawContext& draw, const GpuVertexDeclaration* declaration,
                       const ShaderHost::Input& input) {
  if (!declaration) return {};
  // The declaration is guest memory: its count and streams are checked again.
  const uint32_t count = std::min<uint32_t>(declaration->element_count, kGpuMaxDeclarationElements);
  for (uint32_t e = 0; e < count; ++e) {
    const GpuVertexElement& element = declaration->elements[e];
    if (element.usage != input.usage || element.usage_index != input.usage_index) continue;
    const uint32_t stream = element.stream;
    if (stream >= kGpuStreamCount) return {};
    // A draw that brings its own vertices gives a stride for stream 0, which then takes the place
    // of the bound stream's. Other streams keep theirs.
    const uint32_t stride = stream == 0 && draw.user_stride ? draw.user_stride : draw.host.streams[stream].stride;
    const uint32_t offset = element.offset;
    // The fetch counts in 32-bit words, so both values must be multiples of 4, and the longest
    // stride is 255 words, or 1020 bytes.
    if (offset % 4 != 0 || stride % 4 != 0 || stride / 4 > kMaxStrideWords) return {};
    // An element on stream 1 at byte 12 with a stride of 32 gives constant 94, offset 3 and stride
    // 8.
    return {1, kLastVertexFetch - stream, offset / 4, stride / 4, element.type};
  }
  return {};
}

// The fetch's destination swizzle through the element's: a component the element lacks reads as
// its swizzle says (0 or 1).
uint32_t ComposeSwizzle(uint32_t fetch, uint32_t element) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (fetch >> (kSwizzleBits * i)) & kSwizzleMask;
    // Selectors 0 to 3 name a component and are looked up in the element's swizzle; higher ones
    // pass through unchanged. A fetch of (2, 1, 0, 3) over an element of (0, 1, 4, 5) gives (4, 1,
    // 0, 5): the third component reads as zero and the fourth as one.
    if (selector < 4) selector = (element >> (kSwizzleBits * selector)) & kSwizzleMask;
    out |= selector << (kSwizzleBits * i);
  }
  return out;
}

// An input without an element reads (0, 0, 0, 1).
uint32_t MissingSwizzle(uint32_t fetch) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (fetch >> (kSwizzleBits * i)) & kSwizzleMask;
    // A fetch of (0, 1, 2, 3) becomes (4, 4, 4, 5). Selectors of 4 and up stay as they are, so
    // what the program already left constant or masked does not change.
    if (selector < 4) selector = selector == 3 ? kSwizzleOne : kSwizzleZero;
    out |= selector << (kSwizzleBits * i);
  }
  return out;
}

// Streams go out swapped 8-in-32, so the two 16-bit fields of a word reach the GPU as its
// components in the opposite order to memory's; the game writes them big-endian, first field
// first. The element's components are taken from the other half of their word.
bool HasSixteenBitPairs(xenos::VertexFormat format) {
  switch (format) {
    case xenos::VertexFormat::k_16_16:
    case xenos::VertexFormat::k_16_16_16_16:
    case xenos::VertexFormat::k_16_16_FLOAT:
    case xenos::VertexFormat::k_16_16_16_16_FLOAT:
      return true;
    default:
      return false;
  }
}
uint32_t SwapSixteenBitPairs(uint32_t element_swizzle) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (element_swizzle >> (kSwizzleBits * i)) & kSwizzleMask;
    // Flipping the low bit swaps 0 with 1 and 2 with 3, so (0, 1, 2, 3) becomes (1, 0, 3, 2) and
    // (0, 1, 4, 5) becomes (1, 0, 4, 5). The constant selectors must be left out, or 4 and 5 would
    // trade zero for one.
    if (selector < 4) selector ^= 1;
    out |= selector << (kSwizzleBits * i);
  }
  return out;
}

// Rewrites one fetch in place. The words must hold the program's original instruction, because the
// new swizzle is composed from the one found there; patching the same copy twice would apply the
// element's swizzle twice.
void PatchFetch(uint8_t* words, const FetchBinding& b) {
  ucode::VertexFetchInstruction f = ReadFetch(words);
  if (b.found) {
    const ElementType type{b.type};
    const uint32_t element_swizzle =
        HasSixteenBitPairs(type.data_format.value()) ? SwapSixteenBitPairs(type.swizzle) : uint32_t(type.swizzle);
    // The instruction names a fetch constant by its group of three and its place in the group.
    // Stream 0 uses constant 95, which is group 31, place 2; stream 4 uses 91, which is group 30,
    // place 1.
    f.w0.const_index = b.fetch_constant / kFetchesPerConstant;
    f.w0.const_index_select = b.fetch_constant % kFetchesPerConstant;
    f.w1.data_format = type.data_format.value();
    f.w1.is_signed = type.is_signed.value();
    f.w1.is_integer = type.is_integer.value();
    f.w1.dest_swizzle = ComposeSwizzle(f.w1.dest_swizzle, element_swizzle);
    f.w2.offset = int32_t(b.offset_words);
    f.w2.stride = b.stride_words;
  } else {
    // The fetch still runs with its original constant, format and stride, but no component of what
    // it reads is used.
    f.w1.dest_swizzle = MissingSwizzle(f.w1.dest_swizzle);
  }
  store_be<uint32_t>(words, f.w0.value);
  store_be<uint32_t>(words + 4, f.w1.value);
  store_be<uint32_t>(words + 8, f.w2.value);
}

// The usages of the declaration's elements ("usage.index ..."), for a line that names a missing one.
std::string DeclarationUsages(const GpuVertexDeclaration* declaration) {
  if (!declaration) return "no declaration";
  std::string out;
  const uint32_t count = std::min<uint32_t>(declaration->element_count, kGpuMaxDeclarationElements);
  for (uint32_t i = 0; i < count; ++i) {
    const GpuVertexElement& e = declaration->elements[i];
    out += fmt::format("{}{}.{}", out.empty() ? "" : " ", e.usage, e.usage_index);
  }
  return out.empty() ? "no elements" : out;
}

// The vertex program's microcode for the current binding: the object's own without inputs, else a
// patched copy made once per binding. 0 when no memory was left.
uint32_t VertexMicrocode(const ShaderDrawContext& draw, ShaderHost& shader) {
  if (shader.inputs.empty()) return shader.microcode;
  const GpuVertexDeclaration* declaration =
      draw.host.declaration ? LiveDeclaration(&draw.state, draw.host.declaration) : nullptr;
  // Built in the shader's own scratch: a draw of a binding seen before allocates nothing.
  std::vector<uint32_t>& key = shader.binding_key;
  key.clear();
  for (const ShaderHost::Input& input : shader.inputs) {
    const FetchBinding b = BindInput(draw, declaration, input);
    // Each input adds five words, in the order of shader.inputs. Missing elements add zeros, so a
    // binding that lacks an element has a key of its own and is kept as a variant too.
    key.insert(key.end(), {b.found, b.fetch_constant, b.offset_words, b.stride_words, b.type});
  }
  for (const ShaderHost::Variant& v : shader.variants) {
    if (v.key == key) return v.microcode;
  }
  GraphicsLibrary& library = draw.state.graphics();
  // The list is in order of creation, so the copy made first is dropped, however recently it was
  // used. A game that cycles through more than 16 bindings of one shader therefore patches again
  // and again.
  if (shader.variants.size() >= kMaxVariants) {
    GiveBack(library, shader.loaded_on, shader.variants.front().microcode);
    shader.variants.erase(shader.variants.begin());
  }
  const uint32_t bytes = shader.microcode_words * 4;
  const uint32_t copy = GuestPhysicalAlloc(bytes, 0xFFFFFFFF, 0, 0);
  if (copy == 0) return 0;
  memory::Memory& memory = draw.state.memory();
  uint8_t* words = memory.TranslateVirtual(copy);
  // The copy starts from the object's own microcode and not from another variant, as PatchFetch
  // needs the original swizzles.
  std::memcpy(words, memory.TranslateVirtual(shader.microcode), bytes);
  for (size_t i = 0; i < shader.inputs.size(); ++i) {
    const uint32_t* k = key.data() + i * kBindingWords;  // the binding's fields, in order
    const FetchBinding binding{k[0], k[1], k[2], k[3], k[4]};
    // This is logged while the copy is built, so a binding that lacks an element gives a line once
    // and not at each draw, unless its variant is dropped and built again.
    if (!binding.found) {
      ORVIX_LOG_WARN(LogCategory(),
                     "vertex shader {:#010x}: no element of usage {} index {} in the bound declaration ({}); it "
                     "reads (0, 0, 0, 1)",
                     shader.microcode, shader.inputs[i].usage, shader.inputs[i].usage_index,
                     DeclarationUsages(declaration));
    }
    PatchFetch(words + shader.inputs[i].fetch_word * 4, binding);
  }
  // The key is copied rather than moved, so the scratch vector keeps its storage for the next
  // draw.
  shader.variants.push_back({key, copy});
  return copy;
}

// The packet carries two words: the physical address with the shader type combined into it, then
// the size in words. The mask turns the guest's address into the physical one the GPU reads.
bool LoadMicrocode(CommandRing& ring, uint32_t address, uint32_t words, uint32_t type) {
  xenos::ImLoadAddressWord where{(address & memory::kPhysicalMask) | type};
  xenos::ImLoadSizeWord size{0};
  size.size_dwords = words;
  const uint32_t data[] = {where.value, size.value};
  return PutPacket(ring, Type3Header(xenos::PM4_IM_LOAD, 2), data);
}

void SetBoolConstants(uint32_t device, uint32_t first, uint32_t values, uint32_t count, uint32_t base,
                      const char* routine) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return;
  DeviceCall call = OpenOwnedDevice(device, routine);
  DeviceHost* host = call.host;
  // Testing first on its own keeps the subtraction from wrapping, and the bounded count keeps
  // count * 4 from overflowing. A refused call changes no constant.
  if (!call || first >= kBoolsPerStage || count > kBoolsPerStage - first ||
      !GuestRangeOk(state->memory(), values, count * 4)) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {} constants from {} at {:#010x} of {:#010x} refused", routine, count, first,
                   values, device);
    return;
  }
  const uint8_t* words = state->memory().TranslateVirtual(values);
  for (uint32_t i = 0; i < count; ++i) {
    // Each input is a whole big-endian word, and any value but zero sets the bit. With a base of
    // 128 and a first of 5, the first value goes to bit 133, which is bit 5 of word 4.
    // Neighbouring bits in the word are kept.
    const uint32_t bit = base + first + i;
    const uint32_t mask = 1u << (bit % 32);
    uint32_t& word = host->bool_constants[bit / 32];
    word = load_be<uint32_t>(words + i * 4) != 0 ? word | mask : word & ~mask;
  }
  host->bool_set = true;
}

}  // namespace

// Returns false when there is no memory for a patched program or a packet does not go into the
// ring. A stage's loaded address is noted only after its load packet went in, so a later call
// tries a failed load again.
bool SendShaders(const ShaderDrawContext& draw) {
  DeviceHost& host = draw.host;
  RetireArrived(draw.state, host);
  CommandRing& ring = *host.ring;
  reg::SQ_PROGRAM_CNTL program{0};
  reg::SQ_CONTEXT_MISC misc{0};
  if (host.vertex_shader) {
    ShaderHost& v = draw.state.graphics().shaders().at(host.vertex_shader);
    const uint32_t microcode = VertexMicrocode(draw, v);
    if (microcode == 0) return false;
    // The comparison is by address, so switching to a binding that has another patched copy loads
    // microcode even though the shader object is the same.
    if (microcode != host.loaded_vertex) {
      if (!LoadMicrocode(ring, microcode, v.microcode_words, kGpuShaderTypeVertex)) return false;
      host.loaded_vertex = microcode;
      // GiveBack uses this to choose the device whose fence must pass before the memory is freed.
      v.loaded_on = draw.device_address;
    }
    // The field takes the highest register number, not the count: a program of one register writes
    // 0.
    program.vs_num_reg = v.register_count - 1;
  }
  if (host.pixel_shader) {
    ShaderHost& p = draw.state.graphics().shaders().at(host.pixel_shader);
    if (p.microcode != host.loaded_pixel) {
      if (!LoadMicrocode(ring, p.microcode, p.microcode_words, kGpuShaderTypePixel)) return false;
      host.loaded_pixel = p.microcode;
      p.loaded_on = draw.device_address;
    }
    program.ps_num_reg = p.register_count - 1;
    // The pixel's position and face go to the register the program reads them from.
    if (p.parameter_register) {
      program.param_gen = true;
      misc.param_gen_pos = *p.parameter_register;
    }
  }
  reg::RB_MODECONTROL mode{0};
  // Without a pixel shader the draw writes depth only.
  mode.edram_mode = uint32_t(host.pixel_shader ? xenos::ModeControl::kColorDepth : xenos::ModeControl::kDepth);
  // The register starts at 0 and no other field of it is the library's: it goes out once a
  // program reads parameters.
  const bool misc_due = misc.value != 0 || host.sent_registers.Sent(reg::SQ_CONTEXT_MISC::kRegisterIndex);
  // A later program without parameters still gets the misc register written, now as 0, because it
  // has been sent before. Without that the GPU would keep the last program's parameter register.
  return PutChangedRegister(host, reg::SQ_PROGRAM_CNTL::kRegisterIndex, program.value) &&
         (!misc_due || PutChangedRegister(host, reg::SQ_CONTEXT_MISC::kRegisterIndex, misc.value)) &&
         PutChangedRegister(host, reg::RB_MODECONTROL::kRegisterIndex, mode.value);
}

namespace {

// Sends the words of one constant type that changed since they last went out (all of them the
// first time), in one packet. Words no call has written since they were last compared are not
// looked at.
bool SendConstantWords(DeviceHost& host, xenos::ConstantType type, const uint32_t* words, uint32_t* sent,
                       uint32_t count, bool* sent_once, bool* set) {
  // The words sent run from the first changed one to the last, with unchanged ones between them
  // included. If words 2 and 5 of 8 changed, first ends at 2 and end at 6, and the packet holds
  // four constants after its info word.
  uint32_t first = 0;
  uint32_t end = count;
  if (*sent_once) {
    // The first send skips this test: until every word has gone out once, the sent copy says
    // nothing about what the GPU holds.
    if (!*set) return true;
    if (std::memcmp(words, sent, count * sizeof(uint32_t)) == 0) {
      *set = false;
      return true;
    }
    while (first < end && words[first] == sent[first]) ++first;
    while (end > first && words[end - 1] == sent[end - 1]) --end;
    if (first == end) return true;
  }
  // One buffer serves both types: it has room for the info word and all the loop constants, and
  // the assert below makes sure that the boolean ones fit too.
  uint32_t data[1 + kGpuLoopConstantWords];
  static_assert(kGpuLoopConstantWords >= kGpuBoolConstantWords);
  xenos::SetConstantWord info{0};
  info.type = uint32_t(type);
  info.offset = first;
  data[0] = info.value;
  std::copy(words + first, words + end, data + 1);
  const std::span<const uint32_t> packet(data, 1 + end - first);
  if (!PutPacket(*host.ring, Type3Header(xenos::PM4_SET_CONSTANT, uint32_t(packet.size())), packet)) return false;
  // The sent copy and the flags change only after the packet went in. After a failure the flag
  // stays raised, and the next call works out the same words again.
  std::copy(words + first, words + end, sent + first);
  *sent_once = true;
  *set = false;
  return true;
}

// Integer constants as the GPU's loop constants: each group of four integers (count, start, step
// and one not used) packs into one word, a byte each.
void SetLoopConstants(uint32_t device, uint32_t first, uint32_t values, uint32_t count, uint32_t base,
                      const char* routine) {
  constexpr uint32_t kIntegersPerConstant = 4;
  ConsoleState* state = ConsoleState::Get();
  if (!state) return;
  DeviceCall call = OpenOwnedDevice(device, routine);
  DeviceHost* host = call.host;
  if (!call || first >= kGpuLoopConstantsPerStage || count > kGpuLoopConstantsPerStage - first ||
      !GuestRangeOk(state->memory(), values, count * kIntegersPerConstant * 4)) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {} constants from {} at {:#010x} of {:#010x} refused", routine, count, first,
                   values, device);
    return;
  }
  const uint8_t* integers = state->memory().TranslateVirtual(values);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* v = integers + i * kIntegersPerConstant * 4;
    // Of each group of 16 bytes the first three integers are read and the last is skipped.
    host->loop_constants[base + first + i] = LoopConstantWord(load_be<uint32_t>(v), load_be<uint32_t>(v + 4), load_be<uint32_t>(v + 8));
  }
  host->loop_set = true;
}

}  // namespace

// Both stages' bits share one array, so a change in each half goes out in a single packet, along
// with the words between them.
bool SendBoolConstants(DeviceHost& host) {
  return SendConstantWords(host, xenos::ConstantType::kBool, host.bool_constants, host.sent_bool_constants,
                           kGpuBoolConstantWords, &host.bool_sent, &host.bool_set);
}

bool SendLoopConstants(DeviceHost& host) {
  return SendConstantWords(host, xenos::ConstantType::kLoop, host.loop_constants, host.sent_loop_constants,
                           kGpuLoopConstantWords, &host.loop_sent, &host.loop_set);
}

uint32_t GpuCreateShaderA(uint32_t code) { return CreateShader(code, kGpuShaderTypePixel, "GpuCreateShaderA"); }
uint32_t GpuCreateShaderB(uint32_t code) { return CreateShader(code, kGpuShaderTypeVertex, "GpuCreateShaderB"); }

uint32_t GpuShaderGetFunctionA(uint32_t shader, uint32_t buffer, uint32_t size) {
  return GetFunction(shader, buffer, size, kGpuShaderTypePixel, "GpuShaderGetFunctionA");
}
uint32_t GpuShaderGetFunctionB(uint32_t shader, uint32_t buffer, uint32_t size) {
  return GetFunction(shader, buffer, size, kGpuShaderTypeVertex, "GpuShaderGetFunctionB");
}

uint32_t GpuShaderReleaseA(uint32_t shader) { return ReleaseShader(shader, kGpuShaderTypePixel, "GpuShaderReleaseA"); }
uint32_t GpuShaderReleaseB(uint32_t shader) { return ReleaseShader(shader, kGpuShaderTypeVertex, "GpuShaderReleaseB"); }

uint32_t GpuBindShaderA(uint32_t device, uint32_t shader) {
  return BindShader(device, shader, kGpuShaderTypePixel, "GpuBindShaderA");
}
uint32_t GpuBindShaderB(uint32_t device, uint32_t shader) {
  return BindShader(device, shader, kGpuShaderTypeVertex, "GpuBindShaderB");
}

void GpuSetShaderRegisterSplit(uint32_t device, uint32_t, uint32_t vertex_registers, uint32_t pixel_registers) {
  constexpr uint32_t kTotal = reg::SQ_GPR_MANAGEMENT::kRegisters;
  ConsoleState* state = ConsoleState::Get();
  if (!state) return;
  DeviceCall call = OpenDevice(device, "GpuSetShaderRegisterSplit");
  DeviceHost* host = call.host;
  // Two zeros ask for an even split. A zero for just one stage is refused below.
  const bool even = vertex_registers == 0 && pixel_registers == 0;
  if (even) vertex_registers = pixel_registers = kTotal / 2;
  // Capping the pixel count at the total keeps the subtraction from wrapping: a pixel count above
  // the total leaves 0, which any vertex count exceeds. The two may add up to exactly the total.
  if (!host || !host->ring || vertex_registers == 0 || pixel_registers == 0 ||
      vertex_registers > kTotal - std::min(pixel_registers, kTotal)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetShaderRegisterSplit: {} vertex and {} pixel registers of {:#010x} refused",
                   vertex_registers, pixel_registers, device);
    return;
  }
  reg::SQ_GPR_MANAGEMENT split{0};
  split.reg_size_vtx = vertex_registers;
  split.reg_size_pix = pixel_registers;
  // The split is published at once and does not wait for the next draw.
  if (PutChangedRegister(*host, reg::SQ_GPR_MANAGEMENT::kRegisterIndex, split.value)) host->ring->Publish();
}

void GpuSetIntConstantsA(uint32_t device, uint32_t first, uint32_t values, uint32_t count) {
  SetBoolConstants(device, first, values, count, 0, "GpuSetIntConstantsA");
}
void GpuSetIntConstantsB(uint32_t device, uint32_t first, uint32_t values, uint32_t count) {
  SetBoolConstants(device, first, values, count, kBoolsPerStage, "GpuSetIntConstantsB");
}
// The base alone picks the half. This one writes the half that BindShader fills with a vertex
// program's loop defaults, although GpuCreateShaderA makes pixel shaders, so the letter does not
// stand for the same stage throughout.
void GpuSetLoopConstantsA(uint32_t device, uint32_t first, uint32_t values, uint32_t count) {
  SetLoopConstants(device, first, values, count, 0, "GpuSetLoopConstantsA");
}
void GpuSetLoopConstantsB(uint32_t device, uint32_t first, uint32_t values, uint32_t count) {
  SetLoopConstants(device, first, values, count, kGpuLoopConstantsPerStage, "GpuSetLoopConstantsB");
}

}  // namespace orvix::console
