// Random calls of the console graphics library: every argument the game could pass, into a ring a
// stand-in GPU empties at once, so that the sanitizers check the library's own bounds. Each call is
// one operation byte and its 32-bit arguments (little-endian, missing bytes read as 0). Buffers and
// physical blocks an input makes are given back at its end; guest memory, with its device, is made
// anew every few hundred inputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/registration/module.h"
#include "tests/support/instant_gpu.h"

namespace {

using namespace orvix;

constexpr uint32_t kScratchSize = 0x4000;
constexpr uint32_t kRingSize = 0x1000;  // small: inputs wrap it
constexpr uint32_t kDataRingSize = 0x2000;
constexpr uint32_t kInputsPerMemory = 300;
constexpr size_t kMaxHandles = 64;

struct World {
  std::unique_ptr<memory::Memory> memory;
  std::unique_ptr<test::InstantGpu> gpu;  // made after the memory it reads, gone before it
  uint32_t scratch = 0;
  uint32_t device = 0;
  uint32_t inputs = 0;
};

// Never destroyed: at exit the runtime's handlers it registers with may be gone already.
World& g_world = *new World;

bool NewWorld() {
  // The GPU has to go first by hand: assigning an empty World replaces the members in declaration
  // order, which would free the memory while the GPU still refers to it.
  g_world.gpu.reset();
  g_world = {};
  g_world.memory = std::make_unique<memory::Memory>();
  if (!g_world.memory->Initialize()) return false;
  g_world.gpu = std::make_unique<test::InstantGpu>(*g_world.memory);
  memory::Memory& memory = *g_world.memory;
  g_world.scratch = console::GuestPhysicalAlloc(kScratchSize, 0xFFFFFFFF, 0, 0);
  if (!g_world.scratch || console::GpuCreateDevice(0, 1, 0, 1, 0, g_world.scratch) != console::kGpuOk) return false;
  // Device creation leaves the new device's address big-endian in the scratch block. It is read
  // now because the ring parameters below overwrite the same bytes.
  g_world.device = load_be<uint32_t>(memory.TranslateVirtual(g_world.scratch));
  auto& p = *memory.At<console::CommandRingParameters>(g_world.scratch);
  p = {};
  p.primary_size = kRingSize;
  p.primary = console::GuestPhysicalAlloc(kRingSize, 0xFFFFFFFF, 0, 0);
  p.secondary_size = kDataRingSize;
  p.secondary = console::GuestPhysicalAlloc(kDataRingSize, 0xFFFFFFFF, 0, 0);
  return console::GpuConfigureCommandRing(g_world.device, g_world.scratch) == console::kGpuOk;
}

// Hands out the input byte by byte. Past the end it yields zeros instead of failing, so an
// operation cut short still runs, with its remaining arguments 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(Byte()) << (8 * i);
    return w;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// An address argument: mostly inside the scratch block, sometimes anything at all.
uint32_t Address(Reader& in) {
  // Bit 0 chooses: an odd word is passed on unchanged, an even one becomes an offset. 0x10 gives
  // scratch + 8, and 0x8002 wraps to scratch + 1. Offsets reach the block's last byte, so a
  // structure placed there can run over its end.
  const uint32_t w = in.Word();
  return (w & 1) ? w : g_world.scratch + (w >> 1) % kScratchSize;
}

// Compiled shader code written into the scratch block from the input: a header of small counts,
// inputs on fetch-like words, constants and the words; the address of the code.
uint32_t ShaderCode(Reader& in) {
  // The code takes the upper half of the scratch block, from 0x2000 on. Each call overwrites the
  // code of the one before, and Address can point into it as well.
  constexpr uint32_t kCodeOffset = kScratchSize / 2;
  memory::Memory& memory = *g_world.memory;
  const uint32_t code = g_world.scratch + kCodeOffset;
  const uint32_t words = in.Byte() % 64 + 1;
  const uint32_t inputs = in.Byte() % 8;
  const uint32_t constants = in.Byte() % 8;
  auto& h = *memory.At<console::GpuShaderCode>(code);
  // Only a byte whose low four bits are 0 gives an arbitrary magic, so 240 of the 256 byte values
  // get the right one and reach the checks behind it.
  h.magic = (in.Byte() & 15) ? console::kGpuShaderCodeMagic : in.Word();
  h.type = in.Byte() & 1;
  h.register_count = in.Byte() % 70;
  h.microcode_words = words;
  h.input_count = inputs;
  h.constant_count = constants;
  // One pointer runs through all three loops, so the inputs, the constants and the code words lie
  // back to back behind the header in that order.
  uint8_t* at = memory.TranslateVirtual(code + sizeof(console::GpuShaderCode));
  for (uint32_t i = 0; i < inputs; ++i, at += sizeof(console::GpuShaderInput)) {
    auto& input = *reinterpret_cast<console::GpuShaderInput*>(at);
    // May point up to two words past the code: with 10 words the values are 0 to 11, and 10 and 11
    // are out of range.
    input.fetch_word = uint16_t(in.Byte() % (words + 2));
    input.usage = in.Byte() % 12;
    input.usage_index = in.Byte() & 1;
  }
  for (uint32_t i = 0; i < constants; ++i, at += sizeof(console::GpuShaderConstant)) {
    auto& constant = *reinterpret_cast<console::GpuShaderConstant*>(at);
    // The added bit stretches the range to 0 to 256, one more than a byte alone can reach.
    constant.register_index = in.Byte() + (in.Byte() & 1);
    for (auto& v : constant.value) v = in.Word();
  }
  // Half the words with a vertex fetch's opcode, so that inputs often land on one.
  for (uint32_t i = 0; i < words; ++i, at += 4) {
    // Bit 0 decides again: an odd word loses its low five bits, the opcode, so 0x12345677 is
    // stored as 0x12345660. Even words keep whatever opcode they have.
    const uint32_t w = in.Word();
    store_be<uint32_t>(at, (w & 1) ? w & ~0x1Fu : w);
  }
  return code;
}

// Calls the routine of a device state table entry as the game does, through the program's
// registration unit.
void CallStateEntry(uint32_t address, uint32_t device, uint32_t a, uint32_t b) {
  // The table ends at an entry whose guest address is 0. An address that is not in it calls
  // nothing.
  for (const FuncMappingEntry* e = PPCFuncMappings; e->guest != 0; ++e) {
    if (e->guest != address) continue;
    PPCContext ctx{};
    // r3 to r5 carry the first three integer arguments in the PowerPC calling convention.
    ctx.r3.u64 = device;
    ctx.r4.u64 = a;
    ctx.r5.u64 = b;
    e->host(ctx, g_world.memory->TranslateVirtual(0));
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refusals log a line each: the fuzzer makes millions.
  if (spdlog::logger* logger = GetLoggerRaw(RegisterLogCategory("console"))) logger->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first input builds the world without touching the counter, which NewWorld leaves at 0. The
  // next 300 count up to 300, so one world serves 301 inputs. A setup that fails traps instead of
  // running on half a world.
  if (!g_world.memory || ++g_world.inputs > kInputsPerMemory) {
    if (!NewWorld()) __builtin_trap();
  }
  // Nothing here resets render states, constants or the ring position between inputs. They carry
  // over until the next NewWorld, so a failure may need the inputs before it to show again.
  const uint32_t device = g_world.device;
  // Buffers, declarations and shaders stay listed after a release so that later operations can
  // pass stale handles. Queries are the exception: case 37 removes them.
  std::vector<uint32_t> buffers, blocks, declarations, queries, pixel_shaders, vertex_shaders;  // buffers holds the textures too
  // An even word picks from the list: with three shaders, 4 gives index 2. Otherwise bit 1 gives
  // 0, which unbinds, and a word without it is passed as an arbitrary handle, so 3 gives 0 and 1
  // stays 1.
  auto shader = [&](Reader& in, const std::vector<uint32_t>& made) {
    const uint32_t w = in.Word();
    return !made.empty() && !(w & 1) ? made[(w >> 1) % made.size()] : (w & 2) ? 0 : w;
  };
  // Picks like shader, but without the special case for 0: with two buffers, 6 gives index 1. An
  // odd word, or any word while the list is empty, goes through as it is.
  auto buffer = [&](Reader& in) {
    const uint32_t w = in.Word();
    return !buffers.empty() && !(w & 1) ? buffers[(w >> 1) % buffers.size()] : w;
  };
  auto query = [&](Reader& in) {
    const uint32_t w = in.Word();
    return !queries.empty() && !(w & 1) ? queries[(w >> 1) % queries.size()] : w;
  };
  // What the library hands out for the CPU to write must be guest memory of the size asked for.
  auto write = [&](uint32_t address, uint32_t bytes) {
    // A bad range is trapped here because the library returned it itself. The fill then touches
    // each byte of the range, so an overlap with data in use can show up later.
    if (!g_world.memory->IsAccessible(address, bytes)) __builtin_trap();
    std::memset(g_world.memory->TranslateVirtual(address), 0xA5, bytes);
  };
  Reader in(data, size);
  while (in.more()) {
    // Each pass uses up at least this byte, so the loop ends with the input. Values from 40 on
    // wrap around: 40 is operation 0 again.
    switch (in.Byte() % 40) {
      case 0: console::GpuSetRenderState(device, in.Word() & 0x3FF, in.Word()); break;
      case 1: console::GpuGetRenderState(device, in.Word()); break;
      case 2: console::GpuSetVertexShaderConstants(device, in.Word() & 0x1FF, Address(in), in.Word() & 0x1FF); break;
      case 3: console::GpuSetPixelShaderConstants(device, in.Word() & 0x1FF, Address(in), in.Word() & 0x1FF); break;
      case 4: console::GpuDrawVertices(device, in.Byte() & 0x1F, in.Word(), in.Word() & 0x1FFFF); break;
      case 5:
        // With a full list the arguments are not read either, so the bytes that follow are taken
        // as the next operations.
        if (buffers.size() < kMaxHandles) {
          if (uint32_t b = console::GpuCreateVertexBuffer(in.Word() & 0xFFFF, 0, 0, 0)) buffers.push_back(b);
        }
        break;
      case 6:
        if (buffers.size() < kMaxHandles) {
          if (uint32_t b = console::GpuCreateIndexBuffer(in.Word() & 0xFFFF, 0, 0, 0)) buffers.push_back(b);
        }
        break;
      case 7: console::GpuSetStreamSource(device, in.Byte() & 0x1F, buffer(in), in.Word() & 0x1FFFF, in.Word()); break;
      case 8: console::GpuSetIndices(device, buffer(in)); break;
      case 9:
        console::GpuDrawVerticesAlt(device, in.Byte() & 0x1F, in.Word() & 0xFFFF, in.Word(), in.Word() & 0x1FFFF);
        break;
      case 10: {
        // Drops one reference of a buffer; a second drop of a freed one is refused.
        const uint32_t b = buffer(in);
        console::GpuResourceDecRef(b);
        break;
      }
      case 11: console::GpuSetGammaRamp(device, 0, Address(in)); break;
      case 12: {
        // The game's own writes to the shadow and its marks.
        auto& d = *g_world.memory->At<console::GpuDevice>(device);
        // This write bypasses the library, so the remainder has to keep it inside the array.
        const uint32_t r = in.Word() % console::kGpuConstantRegisterCount;
        d.constants[r][in.Byte() & 3] = in.Word();
        // The marks are independent of the register just written: they may miss it or name
        // registers that did not change.
        d.constant_dirty[in.Byte() & 1] = (uint64_t(in.Word()) << 32) | in.Word();
        break;
      }
      case 13:
        if (blocks.size() < kMaxHandles) {
          // The size stays below 1 MB, so with 64 handles one input holds less than 64 MB of
          // blocks.
          if (uint32_t p = console::GuestPhysicalAlloc(in.Word() & 0xFFFFF, in.Word(), in.Word() & 0xFFFFF, in.Word())) {
            blocks.push_back(p);
          }
        }
        break;
      case 14: console::GpuKickOff(device); break;
      case 15:
        if (declarations.size() < kMaxHandles) {
          if (uint32_t d = console::GpuCreateVertexDeclaration(Address(in))) declarations.push_back(d);
        }
        break;
      case 16: {
        const uint32_t w = in.Word();
        console::GpuBindStateObject(device, !declarations.empty() && !(w & 1) ? declarations[(w >> 1) % declarations.size()] : w);
        break;
      }
      case 18:
        console::GpuDrawUserData(device, in.Byte() & 0x1F, in.Word() & 0x3FF, Address(in), in.Word() & 0xFF);
        break;
      case 17: {
        const uint32_t w = in.Word();
        console::GpuVertexDeclarationRelease(!declarations.empty() && !(w & 1) ? declarations[(w >> 1) % declarations.size()] : w);
        break;
      }
      case 19: {
        const bool pixel = in.Byte() & 1;
        std::vector<uint32_t>& made = pixel ? pixel_shaders : vertex_shaders;
        if (made.size() < kMaxHandles) {
          // ShaderCode draws the type in the header independently of the choice made here, so a
          // create routine can also be given code marked as the other kind.
          const uint32_t code = ShaderCode(in);
          if (uint32_t s = pixel ? console::GpuCreateShaderA(code) : console::GpuCreateShaderB(code)) made.push_back(s);
        }
        break;
      }
      case 20: console::GpuBindShaderA(device, shader(in, pixel_shaders)); break;
      case 21: console::GpuBindShaderB(device, shader(in, vertex_shaders)); break;
      case 22: {
        // Releases stay in the lists: a second release, a bind or a query after it is refused.
        const bool pixel = in.Byte() & 1;
        const uint32_t s = shader(in, pixel ? pixel_shaders : vertex_shaders);
        pixel ? console::GpuShaderReleaseA(s) : console::GpuShaderReleaseB(s);
        break;
      }
      case 23: {
        const bool pixel = in.Byte() & 1;
        const uint32_t s = shader(in, pixel ? pixel_shaders : vertex_shaders);
        const uint32_t buffer = (in.Byte() & 1) ? Address(in) : 0;
        const uint32_t size = Address(in);
        pixel ? console::GpuShaderGetFunctionA(s, buffer, size) : console::GpuShaderGetFunctionB(s, buffer, size);
        break;
      }
      case 24: console::GpuSetShaderRegisterSplit(device, 0, in.Byte(), in.Byte()); break;
      case 25: {
        const uint32_t first = in.Byte(), values = Address(in), count = in.Byte();
        switch (in.Byte() & 3) {
          case 0: console::GpuSetIntConstantsA(device, first, values, count); break;
          case 1: console::GpuSetIntConstantsB(device, first, values, count); break;
          case 2: console::GpuSetLoopConstantsA(device, first, values, count); break;
          default: console::GpuSetLoopConstantsB(device, first, values, count); break;
        }
        break;
      }
      case 26: {
        const auto& d = *g_world.memory->At<console::GpuDevice>(device);
        const uint32_t entry = in.Byte() % console::kGpuStateCount;
        // The routine's guest address comes from the device's own tables, as set up by the
        // library, and not from the input.
        const uint32_t routine = (in.Byte() & 1) ? d.get_state[entry] : d.set_state[entry];
        CallStateEntry(routine, device, in.Word() & 0xFF, in.Word());
        break;
      }
      case 27:
        if (buffers.size() < kMaxHandles) {
          const uint32_t w = in.Word(), h = in.Word(), d = in.Word(), levels = in.Byte() & 0xF;
          if (uint32_t t = console::GpuCreateTexture(w & 0x3FF, h & 0x3FF, d & 0xF, levels, 0, in.Word(), 0,
                                                     in.Byte() % 8)) {
            // Textures share the list with vertex and index buffers, so each operation that takes
            // a buffer can be given a texture and the other way round.
            buffers.push_back(t);
          }
        }
        break;
      case 28: {
        const uint32_t texture = buffer(in), level = in.Byte() & 0x1F, out = Address(in);
        const uint32_t rect = (in.Byte() & 1) ? Address(in) : 0;
        // The result may be read only after success, since out can be an arbitrary word. The
        // locked address is the second word stored there, and its first four bytes must be
        // writable.
        if (console::GpuTextureLockRect(texture, level, out, rect, 0) == console::kGpuOk) {
          write(load_be<uint32_t>(g_world.memory->TranslateVirtual(out + 4)), 4);
        }
        break;
      }
      case 29: console::GpuTextureUnlockRect(buffer(in), in.Byte() & 0x1F); break;
      case 30: console::GpuSetTexture(device, in.Byte() & 0x1F, buffer(in)); break;
      // Covers the states 380 to 507.
      case 31: console::GpuSetSamplerState(device, in.Byte() & 0x1F, 380 + (in.Byte() & 0x7F), in.Word()); break;
      case 32: {
        const uint32_t primitive = in.Byte() & 0x1F, count = in.Word() & 0x3FF, stride = in.Word() & 0xFF;
        // Count times stride goes up to 1023 * 255 = 260865 bytes, far more than the 8192 of the
        // data ring.
        if (uint32_t vertices = console::GpuDrawIndexed(device, primitive, count, stride)) write(vertices, count * stride);
        break;
      }
      case 33: console::GpuCommandPointerRestore(device); break;
      case 34:
        if (queries.size() < kMaxHandles) {
          // Half the byte values ask for the occlusion kind; the others try an arbitrary one.
          const uint32_t kind = (in.Byte() & 1) ? console::kGpuQueryOcclusion : in.Word();
          if (uint32_t q = console::GpuCreateQuery(device, kind, in.Byte() & 0x1F)) queries.push_back(q);
        }
        break;
      case 35: console::GpuQueryIssue(query(in), in.Byte() & 3); break;
      case 36: console::GpuQueryGetData(query(in), Address(in), in.Byte() & 7, in.Byte() & 1); break;
      case 37: {
        const uint32_t q = query(in);
        console::GpuQueryRelease(q);
        // Taken off the list so that the cleanup does not release it a second time. A word that
        // was never listed removes nothing.
        std::erase(queries, q);
        break;
      }
      case 38: {
        // Offset and length each reach 131071 while buffers are created with at most 65535 bytes,
        // so ranges past the end come up often.
        const uint32_t b = buffer(in), offset = in.Word() & 0x1FFFF, bytes = in.Word() & 0x1FFFF;
        if (uint32_t at = console::GpuVertexBufferLock(b, offset, bytes, 0)) {
          // If a lock of length 0 succeeds, its address must still hold at least one byte.
          write(at, bytes ? bytes : 1);
          console::GpuVertexBufferUnlock(b);
        }
        break;
      }
      case 39: {
        const uint32_t primitive = in.Byte() & 0x1F, vertices = in.Word() & 0x3FF, indices = in.Word() & 0x7FF;
        const uint32_t stride = in.Word() & 0xFF, out = Address(in);
        // On success out receives the address for the indices, two bytes each, and out + 4 the one
        // for the vertices. As with the texture lock, neither may be read after a refusal.
        if (console::GpuDrawIndexedAlt(device, primitive, 0, vertices, indices, 0, stride, out, out + 4) ==
            console::kGpuOk) {
          write(load_be<uint32_t>(g_world.memory->TranslateVirtual(out)), std::max(indices * 2, 1u));
          write(load_be<uint32_t>(g_world.memory->TranslateVirtual(out + 4)), std::max(vertices * stride, 1u));
        }
        break;
      }
    }
  }
  // Whatever the input made goes back, references it still holds included.
  console::GpuCommandPointerRestore(device);
  // The texture slots are emptied before the loop below drops the textures, which are in buffers.
  for (uint32_t s = 0; s < 20; ++s) console::GpuSetTexture(device, s, 0);
  for (uint32_t q : queries) console::GpuQueryRelease(q);
  for (uint32_t b : buffers) {
    // Drops references until none is left, as one drop may not be enough. Handles already freed by
    // case 10 are still listed, so the loop relies on a refused drop returning 0.
    while (console::GpuResourceDecRef(b) != 0) {
    }
  }
  // No operation frees a block, so each one is given back exactly once.
  for (uint32_t p : blocks) console::GuestPhysicalFree(p);
  // The device lets go of the declaration and both shaders before they are released below.
  console::GpuSetIndices(device, 0);
  console::GpuBindStateObject(device, 0);
  console::GpuBindShaderA(device, 0);
  console::GpuBindShaderB(device, 0);
  // One release each, unlike the loops for buffers and declarations. Those released by case 22
  // come up again here and are refused.
  for (uint32_t s : pixel_shaders) console::GpuShaderReleaseA(s);
  for (uint32_t s : vertex_shaders) console::GpuShaderReleaseB(s);
  for (uint32_t d : declarations) {
    // Runs to 0 like the buffers, and again depends on 0 for a declaration that case 17 has
    // already released.
    while (console::GpuVertexDeclarationRelease(d) != 0) {
    }
  }
  for (uint32_t s = 0; s < 16; ++s) console::GpuSetStreamSource(device, s, 0, 0, 0);
  return 0;
}
