/*
 * Supplies the built-in shaders as generated text, has them compiled and stores the resulting
 * records in the device record. Texts fills one guest-memory block on first use, and the loading
 * and compiling calls get guest addresses inside that block. ShaderPairsLoad fills the vertex (b)
 * and pixel (a) slots of the pairs, where many vertex slots share one counted record.
 * DeviceBuiltinShadersCreate makes two separate shaders and the quad data, and does not depend on
 * the pairs being loaded.
 */
#include "game/render/builtin_shaders.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/shader_records.h"
#include "game/render/shader_sources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_library.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr uint32_t kTextSize = 384;
constexpr uint32_t kVertexTableCount = 4;  // pairs 0, 21, 25 and 30 have vertex shaders of their own
constexpr uint32_t kVertexTablePairs[kVertexTableCount] = {0, 21, 25, 30};
// Slots that take the shader of pair 21 in place of pair 0's.
constexpr uint32_t kSharedSlots21[] = {11, 23, 17, 29, 24};
// These are the five slots of kSharedSlots21 and the three of kOwnVertexSlots: together, the slots
// that must not keep pair 0's vertex shader.
constexpr uint32_t kReleasedSlots[] = {11, 23, 17, 29, 24, 25, 21, 30};
constexpr uint32_t kOwnVertexSlots[] = {25, 21, 30};
// The list names each slot from 0 to 30 once, so a single walk over it loads all the pixel
// shaders.
constexpr uint32_t kPixelOrder[kShaderPairCount] = {0,  26, 27, 1,  11, 23, 24, 25, 30, 12, 13, 17, 29, 18, 19, 20,
                                                    21, 22, 2,  3,  14, 4,  15, 5,  6,  7,  8,  16, 9,  10, 28};

constexpr uint32_t kFloat3 = 0x002A23B9;  // 32_32_32_FLOAT, xyz1
constexpr uint32_t kFloat2 = 0x002C23A5;  // 32_32_FLOAT, xy01
constexpr uint8_t kUsagePosition = 0;
constexpr uint8_t kUsageTexCoord = 5;

// The image's precompiled tables, here as the shader library's text: the vertex program reads the
// position and carries the pair's number in constant 4; the pixel program exports constant 0,
// the pair's number.
std::string VertexText(uint32_t pair) {
  return "shader vertex\nregisters 4\ninput 0x0003 0 0\nconstant 4 " + std::to_string(pair) +
         " 0 0 1\ncode 0x00012001 0x00002200 0x00000000 0x00001000 0x00260688 0x00000000\n"
         "code 0xC80F803E 0x00000000 0xC2010100\n";
}
std::string PixelText(uint32_t pair) {
  return "shader pixel\nregisters 2\nconstant 0 " + std::to_string(pair) +
         " 0 0 1\ncode 0x00001001 0x00002200 0x00000000 0xC80F8000 0x00000000 0x02000000\n";
}

struct BuiltinShaderTexts {
  uint8_t written;
  char vertex[kVertexTableCount][kTextSize];
  char pixel[kShaderPairCount][kTextSize];
  char quad_vertex[kTextSize];
  char quad_pixel[kTextSize];
  console::GpuVertexElement quad_elements[3];
};
bridge::PlacedGuestGlobal<BuiltinShaderTexts> g_builtin_shader_texts{"render.shader_builtin_texts"};

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // Clearing the field and copying at most N - 1 bytes leaves a NUL at the end, which
  // BuiltinShaderCompile needs for its strlen; a text of 384 bytes or more would be cut.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Works only for pointers into g_builtin_shader_texts, since the offset from the block's host
// start is added to its guest address.
uint32_t Address(const void* field) {
  return g_builtin_shader_texts.address() + uint32_t(static_cast<const uint8_t*>(field) -
                                                     reinterpret_cast<const uint8_t*>(g_builtin_shader_texts.get()));
}

BuiltinShaderTexts& Texts() {
  BuiltinShaderTexts& t = *g_builtin_shader_texts;
  if (t.written) return t;
  for (uint32_t i = 0; i < kVertexTableCount; ++i) Put(t.vertex[i], VertexText(kVertexTablePairs[i]));
  for (uint32_t k = 0; k < kShaderPairCount; ++k) Put(t.pixel[k], PixelText(k));
  Put(t.quad_vertex, VertexText(kShaderPairCount));
  Put(t.quad_pixel, PixelText(kShaderPairCount));
  auto element = [](uint16_t offset, uint32_t type, uint8_t usage) {
    console::GpuVertexElement e{};
    e.stream = 0;
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    return e;
  };
  t.quad_elements[0] = element(0, kFloat3, kUsagePosition);
  // The texture coordinates start at byte 12, after three 4-byte position floats.
  t.quad_elements[1] = element(12, kFloat2, kUsageTexCoord);
  t.quad_elements[2] = element(0, 0xFFFFFFFF, 0);
  t.quad_elements[2].stream = console::kGpuDeclarationEnd;
  t.written = 1;
  return t;
}

uint32_t VertexTable(uint32_t pair) {
  for (uint32_t i = 0; i < kVertexTableCount; ++i) {
    if (kVertexTablePairs[i] == pair) return Address(Texts().vertex[i]);
  }
  return 0;
}

uint32_t SlotB(uint32_t device_record, uint32_t k) { return device_record + offsetof(DeviceRecord, shader_b) + 4 * k; }
uint32_t SlotA(uint32_t device_record, uint32_t k) { return device_record + offsetof(DeviceRecord, shader_a) + 4 * k; }

// Stores record in slot with one reference of its own.
void Share(DeviceRecord& d, uint32_t slot, uint32_t record) {
  // The slot's former record is not released here, which is why ShaderPairsLoad takes pair 0's
  // record out of the slots that will share pair 21's first.
  d.shader_b[slot] = record;
  if (record != 0) {
    GpuBufferRecord& r = GuestRef<GpuBufferRecord>(record);
    r.ref_count = uint16_t(r.ref_count + 1);
  }
}

}  // namespace

uint32_t BuiltinShaderCompile(uint32_t source, uint32_t (*build)(uint32_t, uint32_t, uint32_t), uint32_t profile,
                              uint32_t build_flags) {
  const uint32_t outs = core::NewLocked(8);
  if (outs == 0) return 0;
  GuestRef<be<uint32_t>>(outs) = 0u;
  GuestRef<be<uint32_t>>(outs + 4) = 0u;
  const uint32_t length = uint32_t(std::strlen(&GuestRef<char>(source)));
  const uint32_t status = console::ShaderLibCompileEntry(source, length, 0, 0, 0, profile, 0, outs, outs + 4);
  const uint32_t code = GuestRef<be<uint32_t>>(outs);
  const uint32_t errors = GuestRef<be<uint32_t>>(outs + 4);
  core::HeapFreeLocked(outs);
  // Released before the status is tested, so that both the failing and the succeeding path give it
  // back.
  if (errors != 0) CompiledCodeRelease(errors);
  if (status != console::kShaderLibOk || code == 0) {
    if (code != 0) CompiledCodeRelease(code);
    return 0;
  }
  const uint32_t wrapper = build(code, build_flags, 0);
  if (wrapper != 0) {
    GpuBufferRecord& r = GuestRef<GpuBufferRecord>(wrapper);
    r.ref_count = uint16_t(r.ref_count + 1);
  }
  return wrapper;
}

void ShaderPairsLoad(uint32_t device_record) {
  DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  if (d.shader_pairs_loaded) return;
  // The loaded byte stays 0 on this path, so a later call tests the profile again.
  if (*g_pixel_shader_profile_id < kShaderPairsProfileMin) {
    for (uint32_t k = 0; k < kShaderPairCount; ++k) {
      d.shader_b[k] = 0;
      d.shader_a[k] = 0;
    }
    return;
  }
  ShaderSourceLoadB(device_record, VertexTable(0), SlotB(device_record, 0), 0);
  const uint32_t first = d.shader_b[0];
  // Slots 1 to 30 first take pair 0's record. The eight slots in kReleasedSlots then give it up,
  // which leaves it in 23 slots; pair 21's record ends in six, and pairs 25 and 30 keep one each.
  for (uint32_t k = 1; k < kShaderPairCount; ++k) Share(d, k, first);
  for (uint32_t k : kReleasedSlots) {
    if (d.shader_b[k] != 0u) GpuBufferReleaseRefA(d.shader_b[k]);
    d.shader_b[k] = 0;
  }
  for (uint32_t k : kOwnVertexSlots) ShaderSourceLoadB(device_record, VertexTable(k), SlotB(device_record, k), k);
  // Slot 21 must be loaded before this line, as its record is what the five slots copy; if it is 0
  // they get 0 and no count is raised.
  for (uint32_t k : kSharedSlots21) Share(d, k, d.shader_b[21]);
  for (uint32_t k : kPixelOrder) ShaderSourceLoadA(device_record, Address(Texts().pixel[k]), SlotA(device_record, k), k);
  d.shader_pairs_loaded = 1;
}

void DeviceBuiltinShadersCreate(uint32_t device_record) {
  BuiltinShaderTexts& t = Texts();
  DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  d.builtin_shader_b = BuiltinShaderCompile(Address(t.quad_vertex), GpuBufferBuildA);
  d.builtin_shader_a = BuiltinShaderCompile(Address(t.quad_pixel), GpuBufferBuildB);
  constexpr float A = kDeviceConstantA, B = kDeviceConstantB, C = kDeviceConstantC;
  // Each vertex is x, y, z, u, v. The first is (-1, -1, 0) with u 0 and v 1, the third (-1, 1, 0)
  // with u 0 and v 0, so v falls as y rises.
  const DeviceQuadVertex quad[4] = {{C, C, A, A, B}, {B, C, A, B, B}, {C, B, A, A, A}, {B, B, A, B, A}};
  for (uint32_t i = 0; i < 4; ++i) d.device_quad[i] = quad[i];
  d.quad_declaration = console::GpuCreateVertexDeclaration(Address(t.quad_elements));
}

}  // namespace tarn::render
