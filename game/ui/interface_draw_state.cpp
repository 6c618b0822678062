/*
 * Gathers the interface's quads in a locked vertex buffer and turns them into device draws. A pass
 * starts at InterfaceDrawBegin, which empties the batches, locks the next buffer and sets the
 * write pointers. The caller then sets a batch's descriptor, asks for an address, writes its
 * vertices there and reports how many quads it added. A flush draws the pending quads and moves
 * the start vertex past them; room comes back only with the next pass. The batches and the overlay
 * share one cache of bound device state, so a bind made here has to update that cache too.
 */
#include "game/ui/interface_draw_state.h"

#include <cstring>
#include <iterator>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/core_log.h"
#include "orvix/log.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/texture.h"
#include "game/render/shared_shader_tables.h"
#include "orvix/console/graphics.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;
namespace gpu = orvix::console;

bridge::PlacedGuestGlobal<InterfaceDrawState> g_interface_draw_state{"ui.interface_draw_state"};
bridge::PlacedGuestGlobal<InterfaceColourVector> g_colour_pack_bias{"ui.colour_pack_bias"};
bridge::PlacedGuestGlobal<InterfaceColourVector> g_interface_colour_scale{"ui.interface_colour_scale"};

namespace {

// Four copies of the zero value, the source of vertex constant register 12.
bridge::PlacedGuestGlobal<InterfaceColourVector> g_interface_zero_constant{"ui.interface_zero_constant"};

constexpr uint32_t kInterfaceConstantRegister = 12;
constexpr uint32_t kPrimitiveQuadList = 13;
constexpr uint32_t kInterfaceBufferUsage = 3;  // GPU path, dynamic
constexpr uint32_t kBufferNoOverwriteBit = 0x01;
constexpr uint32_t kLockNoOverwrite = 0x1000;
constexpr uint32_t kSamplerCount = 4;
constexpr float kColourPackBias = 3.0f;
constexpr float kColourChannelStep = 0x1p-22f;  // one unit of the byte in 3.0's mantissa
constexpr float kColourFactorK = 2.0f;           // K: the halving below undoes it

struct StateValue {
  uint32_t state, value;
};
constexpr StateValue kBeginStates[] = {{104, 4}, {80, 0}, {340, 0}, {344, 170}, {56, 0},
                                       {40, 0},  {96, 0}, {108, 0}, {60, 1},    {212, 15}};
constexpr StateValue kBeginSamplerStates[] = {{412, 2}, {408, 1}, {404, 1}};
constexpr StateValue kDepthMaskStates[] = {{96, 1}, {100, 0}, {48, 1}, {40, 1}, {212, 0}};
constexpr StateValue kNormalStates[] = {{96, 0}, {48, 0}, {212, 15}};
constexpr uint32_t kBlendValue1State = 72;
constexpr uint32_t kBlendValue2State = 76;
constexpr uint32_t kSamplerValue1State = 388;
constexpr uint32_t kSamplerValue2State = 392;
constexpr int32_t kOverlayBlendValue1 = 6;
constexpr int32_t kOverlayBlendValue2 = 7;

InterfaceDrawState& State(uint32_t state) { return GuestRef<InterfaceDrawState>(state); }

// Gives 0 both when there is no device record and when the record has no device. Callers then skip
// the device calls but still keep counts and start vertices up to date.
uint32_t Device() {
  const uint32_t record = *render::g_device_record_pointer;
  return record != 0 ? uint32_t(GuestRef<render::DeviceRecord>(record).device) : 0;
}

void SetStates(uint32_t device, const StateValue* states, size_t n) {
  for (size_t i = 0; i < n; ++i) render::DeviceStateSet(device, states[i].state, states[i].value);
}

void BlendStatesSet(uint32_t device, uint8_t blend) {
  if (blend == kInterfaceBlendDepthMask) {
    SetStates(device, kDepthMaskStates, std::size(kDepthMaskStates));
  } else {
    SetStates(device, kNormalStates, std::size(kNormalStates));
  }
}

// A vertex-shader entry of 0 binds nothing: an unset entry must not reach the library as a shader.
void VertexShaderBind(uint32_t device, uint32_t index) {
  const uint32_t record = index < render::kShaderTableBCount ? uint32_t(render::g_shader_table_b->entries[index]) : 0;
  if (record == 0) {
    // The caller has already put this index in the cache, so the shader bound before stays in use
    // and the entry is not tried again until another index has been cached.
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "interface batch: no vertex shader in entry {}", index);
    return;
  }
  gpu::GpuBindShaderB(device, render::ShaderObjectOf(record));
}

// Unlike the vertex side, an index past the table or an empty entry is not stopped here: it goes
// on as record 0, without a log line.
void PixelShaderBind(uint32_t device, uint32_t index) {
  const uint32_t record = index < render::kShaderTableACount ? uint32_t(render::g_shader_table_a->entries[index]) : 0;
  gpu::GpuBindShaderA(device, render::ShaderObjectOf(record));
}

// Bytes of the region still free at write_pointer.
uint32_t RoomLeft(uint32_t write_pointer, uint32_t region_start_address, const InterfaceBatchRegion& region) {
  const uint32_t used = write_pointer - region_start_address;
  const uint32_t room = region.room_quads * kInterfaceQuadBytes;
  // The test keeps the unsigned subtraction from wrapping. A region of 500 quads has 32,000 bytes:
  // 31,936 used leaves 64, one quad, and 32,000 or more leaves 0.
  return used >= room ? 0 : room - used;
}

}  // namespace

// A byte compare is enough because the descriptor has no padding: four bytes, four 16-bit values
// and one 32-bit word fill its 16 bytes. A field added with padding would make equal descriptors
// differ by chance.
bool InterfaceDescEqual(const InterfaceBatchDesc& a, const InterfaceBatchDesc& b) {
  return std::memcmp(&a, &b, sizeof(InterfaceBatchDesc)) == 0;
}

// Has to run before the first colour conversion and the first pass: InterfaceColourConvert reads
// the bias and the scale, and InterfaceDrawBegin writes the zero vector to the vertex constants.
void InterfaceColourStaticInit() {
  for (auto& v : g_colour_pack_bias->v) v = kColourPackBias;
  for (auto& v : g_interface_colour_scale->v) v = 1.0f;
  for (auto& v : g_interface_zero_constant->v) v = kInterfaceZero;
}
TARN_GUEST_FUNCTION(InterfaceColourStaticInit);

// Lets float addition do the rounding. Between 2.0 and 4.0 neighbouring floats are 2^-22 apart, so
// 3.0 plus n such steps holds n in its low mantissa bits. With the global scale at 1 and a layer
// of (1, 1, 1, 0.5), 0x80FF4000 gives 0x40FF4000: alpha 128 x 0.5 is 64 steps, and the other
// channels are unchanged.
uint32_t InterfaceColourConvert(uint32_t argb, const InterfaceColourVector& layer) {
  // Channel order of the float vectors is red, green, blue, alpha; shifts of those bytes in ARGB.
  constexpr uint32_t kShifts[4] = {16, 8, 0, 24};
  const InterfaceColourVector& g = *g_interface_colour_scale;
  const InterfaceColourVector& bias = *g_colour_pack_bias;
  uint32_t out = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    float t = float((argb >> kShifts[c]) & 0xFF) * float(layer.v[c]);
    t = t * float(g.v[c]);
    t = t * kColourFactorK;
    // Together with the doubling above this is a factor of 2^-22, which turns one unit of the
    // channel into one step of the mantissa.
    t = t * (0.5f * kColourChannelStep);
    const float sum = float(bias.v[c]) + t;
    uint32_t byte;
    // The negated comparison also sends a NaN here, giving 0. A negative product must not reach
    // the bit copy: one step below 3.0 would read as 255.
    if (!(sum >= kColourPackBias)) {
      byte = 0;
    } else if (sum > kColourPackBias + 255.0f * kColourChannelStep) {
      // Above 255 steps the count runs into the ninth bit, so 256 would read as 0 if it were
      // masked instead of clamped.
      byte = 255;
    } else {
      uint32_t bits;
      // 3.0 is 0x40400000, whose low byte is 0, so the low byte of the sum is the channel itself,
      // already rounded to a whole step by the addition.
      std::memcpy(&bits, &sum, sizeof(bits));
      byte = bits & 0xFF;
    }
    out |= byte << kShifts[c];
  }
  return out;
}

void InterfaceBuffersCreate() {
  InterfaceDrawState& r = *g_interface_draw_state;
  for (uint32_t i = 0; i < kInterfaceBufferCount; ++i) {
    uint32_t record;
    {
      // The lock is held for the allocation alone; the inner scope ends before the device buffer
      // is created.
      core::HeapLockScope lock;
      record = core::HeapNew(sizeof(render::GpuBufferRecord));
    }
    // Without its record the pass has no buffer to fill: that slot stays 0 and draws nothing.
    if (record == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "InterfaceBuffersCreate: no heap room for buffer record {}", i);
      r.buffers[i] = 0;
      continue;
    }
    GuestRef<render::GpuBufferRecord>(record) = {};
    render::GpuBufferCreateA(record, kInterfaceBufferBytes, kInterfaceBufferUsage);
    GuestRef<render::GpuBufferRecord>(record).extra = kInterfaceBufferBytes;
    r.buffers[i] = record;
  }
  // This is the reference that InterfaceBuffersRelease gives back. Slots whose record could not be
  // had are skipped.
  for (auto& b : r.buffers) {
    if (b != 0) {
      auto& rec = GuestRef<render::GpuBufferRecord>(b);
      rec.ref_count = uint16_t(rec.ref_count + 1);
    }
  }
  // The rotation moves on before it locks, so the first pass fills buffers[1], not this one.
  r.current_buffer = r.buffers[0];
}

void InterfaceBuffersRelease() {
  InterfaceDrawState& r = *g_interface_draw_state;
  for (auto& b : r.buffers) {
    if (b == 0) continue;
    // The record must outlive this call, which works on it; only then is its memory freed.
    // Clearing the slot makes a second release do nothing.
    render::GpuBufferRelease(b);
    core::HeapFreeLocked(b);
    b = 0;
  }
  r.current_buffer = 0;
}

void InterfaceBuffersRelocate() {
  InterfaceDrawState& r = *g_interface_draw_state;
  for (auto& b : r.buffers) {
    // Kept as a copy because the slot itself is handed to the collector, and the old address is
    // still needed to tell whether current_buffer named this record. A stale current_buffer could
    // match no slot, and the rotation would then restart at buffers[0].
    const uint32_t old = b;
    if (old == 0) continue;
    const uint32_t moved = core::GcRelocateField(b, 1);
    if (moved != old && r.current_buffer == old) r.current_buffer = moved;
  }
}

void InterfaceDrawBegin(uint32_t state) {
  InterfaceDrawState& r = State(state);
  for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
    // Pending quads that were not flushed are dropped here, and the start vertex goes back to the
    // region's first, which gives the batch its full room again.
    r.quad_counts[k] = 0;
    InterfaceBatchDesc& d = r.descriptors[k];
    d.vertex_shader = kInterfaceResetVertexShader;
    d.pixel_shader = kInterfaceResetPixelShader;
    d.blend = kInterfaceResetBlend;
    d.mode = kInterfaceResetMode;
    r.start_vertices[k] = kInterfaceBatchRegions[k].first_vertex;
  }
  r.overlay_quad_count = 0;
  r.overlay_start_vertex = kOverlayRegion.first_vertex;
  r.overlay_blend = kInterfaceResetBlend;
  r.overlay_mode = kInterfaceResetMode;
  r.cached_blend = kInterfaceResetBlend;
  r.cached_mode = int8_t(kInterfaceResetMode);
  r.cached_vertex_shader = kInterfaceResetVertexShader;
  r.cached_pixel_shader = kInterfaceResetPixelShader;
  // The cached sampler values are 32 bits wide so that they can hold this reset value. No 16-bit
  // descriptor value equals it, so the first flush of a pass sends both sampler states.
  r.cached_sampler_value_1 = kInterfaceResetSamplerValue;
  r.cached_sampler_value_2 = kInterfaceResetSamplerValue;
  r.cached_texture = 0;

  // Without an element owner the scale, extent and offset of the last pass stay in force.
  if (const uint32_t owner = *render::g_element_owner; owner != 0) {
    const render::ElementOwner& o = GuestRef<render::ElementOwner>(owner);
    const float w = float(int32_t(o.screen_width)), h = float(int32_t(o.screen_height));
    // For a 1280 x 720 screen and owner scales of 1, scale_x is about 2 and scale_y 1.5. The
    // extents, which both use the 1/640 factor, come to about 4 (1280 x 2 / 640) and 1.69 (720 x
    // 1.5 / 640).
    const float sx = (w * kInterfaceScreenFactorX) * float(o.scale[0]);
    const float sy = (h * kInterfaceScreenFactorY) * float(o.scale[1]);
    r.scale_x = sx;
    r.scale_y = sy;
    r.extent_x = kInterfaceScreenFactorX * (w * sx);
    r.extent_y = kInterfaceScreenFactorX * (h * sy);
    // The two offsets are added as unsigned words, so an overflow wraps instead of being
    // undefined, and the sum is made signed again before it becomes a float.
    r.offset_x = float(int32_t(uint32_t(int32_t(o.shake_offset[0])) + uint32_t(int32_t(o.script_offset[0]))));
    r.offset_y = float(int32_t(uint32_t(int32_t(o.shake_offset[1])) + uint32_t(int32_t(o.script_offset[1]))));
  }

  const uint32_t record = *render::g_device_record_pointer;
  const uint32_t device = Device();
  if (device != 0) {
    // Device() gave a non-zero device, so the record pointer is not 0 here. A missing declaration
    // table, or one too short for the entry, binds 0.
    const render::DeviceRecord& d = GuestRef<render::DeviceRecord>(record);
    const uint32_t declaration = d.vertex_declarations != 0 && kInterfaceVertexDeclaration < d.vertex_declaration_count
                                     ? uint32_t(GuestRef<be<uint32_t>>(d.vertex_declarations + 4 * kInterfaceVertexDeclaration))
                                     : 0;
    gpu::GpuBindStateObject(device, declaration);
    render::ConstantShadowWrite(device, kInterfaceConstantRegister, g_interface_zero_constant.address());
    SetStates(device, kBeginStates, std::size(kBeginStates));
    for (uint32_t s = 0; s < kSamplerCount; ++s) {
      for (const StateValue& v : kBeginSamplerStates) render::DeviceSamplerStateSet(device, s, v.state, v.value);
    }
  }

  const uint32_t current = r.current_buffer;
  // Goes 0, 1, 2 and back to 0, so two other buffers are filled before one is written again. An
  // address that matches neither of the first two slots leads to buffers[0].
  r.current_buffer = current == r.buffers[0] ? r.buffers[1] : current == r.buffers[1] ? r.buffers[2] : r.buffers[0];
  uint32_t base = 0;
  const uint32_t buffer = r.current_buffer;
  if (buffer != 0) {
    const render::GpuBufferRecord& b = GuestRef<render::GpuBufferRecord>(buffer);
    if (b.resource != 0) {
      const uint32_t flags = (b.flags & kBufferNoOverwriteBit) != 0 ? kLockNoOverwrite : 0;
      base = gpu::GpuVertexBufferLock(b.resource, 0, kInterfaceBufferBytes, flags);
    }
  }
  // A pass without its locked buffer has no room in any batch: every region is empty.
  for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
    // Region 2 starts at vertex 4000, which is byte 64,000 of the buffer. The overlay starts at
    // byte 230,400 and its 100 quads of 64 bytes end exactly at the buffer's 236,800.
    r.write_pointers[k] = base == 0 ? 0 : base + kInterfaceBatchRegions[k].first_vertex * uint32_t(sizeof(InterfaceVertex));
  }
  r.overlay_write_pointer = base == 0 ? 0 : base + kOverlayRegion.first_vertex * uint32_t(sizeof(InterfaceVertex));
  if (device != 0) {
    const uint32_t resource = buffer != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(buffer).resource) : 0;
    gpu::GpuSetStreamSource(device, 0, resource, 0, resource != 0 ? uint32_t(sizeof(InterfaceVertex)) : 0);
  }
}

namespace {

void DescriptorBind(InterfaceDrawState& r, uint32_t device, const InterfaceBatchDesc& d) {
  if (d.vertex_shader != r.cached_vertex_shader) {
    r.cached_vertex_shader = d.vertex_shader;
    VertexShaderBind(device, d.vertex_shader);
  }
  if (d.pixel_shader != r.cached_pixel_shader) {
    r.cached_pixel_shader = d.pixel_shader;
    PixelShaderBind(device, d.pixel_shader);
  }
  // The mode stands for its two blend values: they are sent only when it changes, so descriptors
  // with the same mode must carry the same pair.
  if (int8_t(d.mode) != r.cached_mode) {
    r.cached_mode = int8_t(d.mode);
    render::DeviceStateSet(device, kBlendValue1State, uint32_t(int32_t(int16_t(d.blend_value_1))));
    render::DeviceStateSet(device, kBlendValue2State, uint32_t(int32_t(int16_t(d.blend_value_2))));
  }
  if (d.blend != r.cached_blend) {
    r.cached_blend = d.blend;
    BlendStatesSet(device, d.blend);
  }
  // The value is sign-extended both for the comparison and for the device, so -1 is sent as
  // 0xFFFFFFFF.
  if (const int32_t v = int16_t(d.sampler_value_1); v != r.cached_sampler_value_1) {
    r.cached_sampler_value_1 = v;
    render::DeviceSamplerStateSet(device, 0, kSamplerValue1State, uint32_t(v));
  }
  if (const int32_t v = int16_t(d.sampler_value_2); v != r.cached_sampler_value_2) {
    r.cached_sampler_value_2 = v;
    render::DeviceSamplerStateSet(device, 0, kSamplerValue2State, uint32_t(v));
  }
  if (d.texture != r.cached_texture) {
    r.cached_texture = d.texture;
    const uint32_t t = d.texture != 0 ? uint32_t(GuestRef<render::TextureRecord>(d.texture).texture) : 0;
    gpu::GpuSetTexture(device, 0, t);
  }
}

}  // namespace

// Does not test for an empty batch; the callers here check the count first. With 3 quads pending
// in an untouched batch 1 it draws 12 vertices from vertex 2000, then leaves the start at 2012 and
// the count at 0. The write pointer stays, since it already stands behind those quads.
void InterfaceBatchFlush(uint32_t state, uint32_t k) {
  if (k >= kInterfaceBatchCount) return;
  InterfaceDrawState& r = State(state);
  const uint32_t count = r.quad_counts[k];
  if (const uint32_t device = Device(); device != 0) {
    DescriptorBind(r, device, r.descriptors[k]);
    // A pass without its buffer wrote nothing: there is nothing to draw.
    if (r.write_pointers[k] != 0) {
      gpu::GpuDrawVertices(device, kPrimitiveQuadList, r.start_vertices[k], count * kInterfaceQuadVertices);
    }
  }
  r.start_vertices[k] = r.start_vertices[k] + count * kInterfaceQuadVertices;
  r.quad_counts[k] = 0;
}

void InterfaceBatchFlushAll(uint32_t state) {
  for (uint32_t k = 0; k < kInterfaceBatchCount; ++k) {
    if (State(state).quad_counts[k] != 0) InterfaceBatchFlush(state, k);
  }
}

namespace {

// Works on the same cache as DescriptorBind, so a batch flushed after the overlay rebinds whatever
// the overlay changed. Texture and sampler values are left as the last batch set them.
void OverlayBind(InterfaceDrawState& r, uint32_t device) {
  if (r.cached_vertex_shader != kInterfaceOverlayVertexShader) {
    r.cached_vertex_shader = kInterfaceOverlayVertexShader;
    VertexShaderBind(device, kInterfaceOverlayVertexShader);
  }
  if (r.cached_pixel_shader != kInterfaceOverlayPixelShader) {
    r.cached_pixel_shader = kInterfaceOverlayPixelShader;
    PixelShaderBind(device, kInterfaceOverlayPixelShader);
  }
  // The overlay's mode word only decides whether the blend states are sent; the values sent are
  // fixed.
  if (int32_t(r.cached_mode) != int32_t(uint32_t(r.overlay_mode))) {
    r.cached_mode = int8_t(uint8_t(uint32_t(r.overlay_mode)));
    render::DeviceStateSet(device, kBlendValue1State, kOverlayBlendValue1);
    render::DeviceStateSet(device, kBlendValue2State, kOverlayBlendValue2);
  }
  if (int32_t(int8_t(r.cached_blend)) != int32_t(uint32_t(r.overlay_blend))) {
    r.cached_blend = uint8_t(uint32_t(r.overlay_blend));
    BlendStatesSet(device, r.cached_blend);
  }
}

}  // namespace

void OverlayDraw(uint32_t state) {
  InterfaceDrawState& r = State(state);
  const uint32_t count = r.overlay_quad_count;
  if (const uint32_t device = Device(); device != 0) {
    OverlayBind(r, device);
    if (r.overlay_write_pointer != 0) {
      gpu::GpuDrawVertices(device, kPrimitiveQuadList, r.overlay_start_vertex, count * kInterfaceQuadVertices);
    }
  }
  r.overlay_start_vertex = r.overlay_start_vertex + count * kInterfaceQuadVertices;
  r.overlay_quad_count = 0;
}

void InterfaceBatchUseDesc(uint32_t state, uint32_t k, const InterfaceBatchDesc& desc) {
  if (k >= kInterfaceBatchCount) return;
  InterfaceDrawState& r = State(state);
  if (InterfaceDescEqual(desc, r.descriptors[k])) return;
  // The flush must come before the new descriptor is stored, because it binds the stored one: the
  // pending quads would otherwise be drawn with the new state. The new descriptor reaches the
  // device only at the batch's next flush.
  if (r.quad_counts[k] != 0) InterfaceBatchFlush(state, k);
  State(state).descriptors[k] = desc;
}

uint32_t InterfaceBatchQuadsAt(uint32_t state, uint32_t k, uint32_t n) {
  if (k >= kInterfaceBatchCount) return 0;
  InterfaceDrawState& r = State(state);
  const uint32_t at = r.write_pointers[k];
  if (at == 0) return 0;
  const InterfaceBatchRegion& region = kInterfaceBatchRegions[k];
  // The pass's buffer start: the write pointer has moved on by every quad written since the lock.
  const uint32_t written = (r.start_vertices[k] - region.first_vertex) * uint32_t(sizeof(InterfaceVertex)) +
                           r.quad_counts[k] * kInterfaceQuadBytes;
  // With batch 2 at start vertex 4040 and 5 quads pending, 40 x 16 + 5 x 64 = 960 bytes are
  // written. Of the region's 83,200 bytes 82,240 are left, room for 1,285 quads.
  const uint32_t region_start = at - written;
  // The product is taken in 64 bits: 0x04000000 quads of 64 bytes would wrap to 0 in 32 bits and
  // seem to fit.
  if (uint64_t(n) * kInterfaceQuadBytes <= RoomLeft(at, region_start, region)) return at;
  // Drawing frees no room, as the write pointer does not go back. The request is refused either
  // way, though a smaller one may still fit later in the pass.
  if (r.quad_counts[k] != 0) InterfaceBatchFlush(state, k);
  ORVIX_LOG_WARN(core::CoreLog(), "interface batch {}: no room for {} more quads (room {})", k, n, region.room_quads);
  return 0;
}

// Call only after InterfaceBatchQuadsAt returned an address, and with no more quads than were
// asked for: the room is not checked again, and adding to a 0 pointer would make a batch without a
// buffer look writable.
void InterfaceBatchQuadsAdded(uint32_t state, uint32_t k, uint32_t n) {
  if (k >= kInterfaceBatchCount) return;
  InterfaceDrawState& r = State(state);
  r.quad_counts[k] = r.quad_counts[k] + n;
  r.write_pointers[k] = r.write_pointers[k] + n * kInterfaceQuadBytes;
}

uint32_t OverlayQuadsAt(uint32_t state, uint32_t n) {
  InterfaceDrawState& r = State(state);
  const uint32_t at = r.overlay_write_pointer;
  if (at == 0) return 0;
  const uint32_t written = (r.overlay_start_vertex - kOverlayRegion.first_vertex) * uint32_t(sizeof(InterfaceVertex)) +
                           r.overlay_quad_count * kInterfaceQuadBytes;
  // The same reckoning as for a batch, with room for 100 quads, or 6,400 bytes, over the whole
  // pass.
  if (uint64_t(n) * kInterfaceQuadBytes <= RoomLeft(at, at - written, kOverlayRegion)) return at;
  if (r.overlay_quad_count != 0) OverlayDraw(state);
  ORVIX_LOG_WARN(core::CoreLog(), "interface overlay: no room for {} more quads (room {})", n, kOverlayRegion.room_quads);
  return 0;
}

// The same rule as for InterfaceBatchQuadsAdded holds: n must have been granted by OverlayQuadsAt,
// since the count and the pointer move on together unchecked.
void OverlayQuadsAdded(uint32_t state, uint32_t n) {
  InterfaceDrawState& r = State(state);
  r.overlay_quad_count = r.overlay_quad_count + n;
  r.overlay_write_pointer = r.overlay_write_pointer + n * kInterfaceQuadBytes;
}

}  // namespace tarn::ui
