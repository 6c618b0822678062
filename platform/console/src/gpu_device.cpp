#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_library.h"
#include "gpu_packets.h"
#include "gpu_probes.h"
#include "gpu_shaders.h"
#include "gpu_state_tables.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/registers.h"
#include "orvix/kernel/xthread.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/runtime.h"
#include "orvix/system/graphics_system.h"

namespace orvix::console {
namespace {

namespace reg = graphics::reg;
namespace xenos = graphics::xenos;

std::atomic<system::IGraphicsSystem*> g_graphics_system{nullptr};

// The read pointer is written back every 2^6 bytes the GPU reads, and at each batch's end.
constexpr uint32_t kReadBackBlockLog2 = 6;
// The ring's size is given to the GPU as log2 of its 8-byte units.
constexpr uint32_t kRingUnitLog2 = 3;
// The data ring's fence word and the swaps' frame fence word share the write-back page.
constexpr uint32_t kFenceWordOffset = 64;
constexpr uint32_t kFrameFenceWordOffset = 128;

}  // namespace

uint32_t CurrentThreadId() {
  kernel::XThread* thread = kernel::XThread::GetCurrentThread();
  return thread ? thread->thread_id() : 0;
}


system::IGraphicsSystem* GraphicsSystem() {
  if (system::IGraphicsSystem* chosen = g_graphics_system.load(std::memory_order_acquire)) return chosen;
  Runtime* runtime = Runtime::active();
  return runtime ? runtime->graphics_system() : nullptr;
}

namespace {

// The call's device, found as host.
void BindDevice(DeviceCall& call, DeviceHost* host, uint32_t device) {
  call.host = host;
  call.device = call.state->memory().At<GpuDevice>(device);
  call.address = device;
}

// Finds the device in the hold the call has.
void FindDevice(DeviceCall& call, uint32_t device, const char* routine) {
  DeviceHost* host = call.state->graphics().Find(device);
  if (!host) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not a device", routine, device);
    return;
  }
  BindDevice(call, host, device);
}

}  // namespace

DeviceCall OpenDevice(uint32_t device, const char* routine) {
  DeviceCall call;
  call.state = ConsoleState::Get();
  if (call.state && call.hold.Lock(call.state->graphics(), routine)) FindDevice(call, device, routine);
  return call;
}

DeviceCall OpenOwnedDevice(uint32_t device, const char* routine) {
  DeviceCall call;
  call.state = ConsoleState::Get();
  if (!call.state) return call;
  GraphicsLibrary& library = call.state->graphics();
  const uint64_t owner = library.sole_owner().load(std::memory_order_acquire);
  if (owner != 0 && call.hold.EnterAsOwner(library, ThisOwnerThread())) {
    // In the owner's call nothing else touches the library: the look-up is as under the lock.
    DeviceHost* host = library.Find(device);
    if (host && host->owner_serial == owner) {
      BindDevice(call, host, device);
      library.calls_without_lock().Add(1);
      return call;
    }
    call.hold.Release();  // not a device of the owner's: as any other caller
  }
  if (call.hold.Lock(library, routine)) FindDevice(call, device, routine);
  return call;
}

namespace {

// --- states --------------------------------------------------------------------------------------

// The registers states feed, each composed from the states' values.
enum class StateRegister : uint8_t {
  kNone,
  kDepthControl,
  kColorControl,
  kBlendControl,
  kModeControl,
  kAlphaRef,
  kStencilRefMask,
  kColorMask,
  kPolyOffsetFrontScale,
  kPolyOffsetFrontOffset,
  kPolyOffsetBackScale,
  kPolyOffsetBackOffset,
  kCount,
};

namespace state = render_state;

// The registers a state feeds, a bit each (by StateRegister).
uint32_t RegistersOfState(uint32_t offset) {
  const auto bit = [](StateRegister r) { return 1u << uint32_t(r); };
  switch (offset) {
    case state::kZEnable:
    case state::kZFunc:
    case state::kZWriteEnable:
    case state::kStencilEnable:
    case state::kStencilFail:
    case state::kStencilZFail:
    case state::kStencilPass:
    case state::kStencilFunc:
      return bit(StateRegister::kDepthControl);
    case state::kAlphaTestEnable:
    case state::kAlphaFunc:
      return bit(StateRegister::kColorControl);
    case state::kAlphaBlendEnable:
    case state::kSeparateAlphaBlendEnable:
    case state::kSrcBlend:
    case state::kDestBlend:
    case state::kBlendOp:
    case state::kSrcBlendAlpha:
    case state::kDestBlendAlpha:
    case state::kBlendOpAlpha:
      return bit(StateRegister::kBlendControl);
    case state::kCullMode:
      return bit(StateRegister::kModeControl);
    case state::kAlphaRef:
      return bit(StateRegister::kAlphaRef);
    case state::kStencilRef:
    case state::kStencilMask:
    case state::kStencilWriteMask:
      return bit(StateRegister::kStencilRefMask);
    case state::kColorWriteEnable:
      return bit(StateRegister::kColorMask);
    // The offset's enable bits are the mode register's.
    case state::kSlopeScaleDepthBias:
      return bit(StateRegister::kPolyOffsetFrontScale) | bit(StateRegister::kPolyOffsetBackScale) |
             bit(StateRegister::kModeControl);
    case state::kDepthBias:
      return bit(StateRegister::kPolyOffsetFrontOffset) | bit(StateRegister::kPolyOffsetBackOffset) |
             bit(StateRegister::kModeControl);
    default:
      return 0;
  }
}

// The state values live in the device object's library area after the tables.
struct StateValues {
  be<uint32_t> values[kGpuStateCount];
};
constexpr uint32_t kStateValuesOffset = offsetof(GpuDevice, get_state) + sizeof(GpuDevice::get_state);
static_assert(kStateValuesOffset + sizeof(StateValues) <= offsetof(GpuDevice, constants));
// ... and the pending-register mask after them.
constexpr uint32_t kPendingOffset = kStateValuesOffset + sizeof(StateValues);
static_assert(kPendingOffset + sizeof(uint32_t) <= offsetof(GpuDevice, constants));

uint32_t StateValue(const GpuDevice* device, uint32_t offset) {
  const auto* values = reinterpret_cast<const StateValues*>(reinterpret_cast<const uint8_t*>(device) + kStateValuesOffset);
  return values->values[offset / 4];
}
constexpr uint32_t kColorWritesAll = 0xF;  // red, green, blue and alpha of target 0
constexpr float kPolyOffsetScaleUnits = 16.0f;

be<uint32_t>& StateSlot(GpuDevice* device, uint32_t offset) {
  auto* values = reinterpret_cast<StateValues*>(reinterpret_cast<uint8_t*>(device) + kStateValuesOffset);
  return values->values[offset / 4];
}

struct ComposedRegister {
  uint32_t index;
  uint32_t value;
};

ComposedRegister Compose(const GpuDevice* d, StateRegister which) {
  auto v = [d](uint32_t offset) { return StateValue(d, offset); };
  auto f = [d](uint32_t offset) { return std::bit_cast<float>(StateValue(d, offset)); };
  switch (which) {
    case StateRegister::kDepthControl: {
      reg::RB_DEPTHCONTROL r{0};
      r.stencil_enable = v(state::kStencilEnable) != 0;
      r.z_enable = v(state::kZEnable) != 0;
      r.z_write_enable = v(state::kZWriteEnable) != 0;
      r.zfunc = xenos::RenderCompareFunction(v(state::kZFunc) & 7);
      r.stencilfunc = xenos::RenderCompareFunction(v(state::kStencilFunc) & 7);
      r.stencilfail = xenos::StencilOp(v(state::kStencilFail) & 7);
      r.stencilzpass = xenos::StencilOp(v(state::kStencilPass) & 7);
      r.stencilzfail = xenos::StencilOp(v(state::kStencilZFail) & 7);
      return {reg::RB_DEPTHCONTROL::kRegisterIndex, r.value};
    }
    case StateRegister::kColorControl: {
      reg::RB_COLORCONTROL r{0};
      r.alpha_func = xenos::RenderCompareFunction(v(state::kAlphaFunc) & 7);
      r.alpha_test_enable = v(state::kAlphaTestEnable) != 0;
      return {reg::RB_COLORCONTROL::kRegisterIndex, r.value};
    }
    case StateRegister::kBlendControl: {
      reg::RB_BLENDCONTROL r{0};
      // Without blending the target takes the source as it is: one times source plus zero.
      constexpr uint32_t kOne = 1, kZero = 0, kAdd = 0;
      const bool blend = v(state::kAlphaBlendEnable) != 0;
      const bool separate = blend && v(state::kSeparateAlphaBlendEnable) != 0;
      r.color_srcblend = xenos::BlendFactor(blend ? v(state::kSrcBlend) & 31 : kOne);
      r.color_destblend = xenos::BlendFactor(blend ? v(state::kDestBlend) & 31 : kZero);
      r.color_comb_fcn = xenos::BlendOp(blend ? v(state::kBlendOp) & 7 : kAdd);
      r.alpha_srcblend = separate ? xenos::BlendFactor(v(state::kSrcBlendAlpha) & 31) : r.color_srcblend.value();
      r.alpha_destblend = separate ? xenos::BlendFactor(v(state::kDestBlendAlpha) & 31) : r.color_destblend.value();
      r.alpha_comb_fcn = separate ? xenos::BlendOp(v(state::kBlendOpAlpha) & 7) : r.color_comb_fcn.value();
      return {reg::RB_BLENDCONTROL::kRegisterIndices[0], r.value};
    }
    case StateRegister::kModeControl: {
      reg::PA_SU_SC_MODE_CNTL r{0};
      const uint32_t cull = v(state::kCullMode);  // the register's cull and face bits
      r.cull_front = (cull & 1) != 0;
      r.cull_back = (cull & 2) != 0;
      r.face = (cull & 4) != 0;
      // Both faces, and points and lines, take the offset once either of its states is not zero.
      const bool offset = f(state::kSlopeScaleDepthBias) != 0.0f || f(state::kDepthBias) != 0.0f;
      r.poly_offset_front_enable = offset;
      r.poly_offset_back_enable = offset;
      r.poly_offset_para_enable = offset;
      return {reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, r.value};
    }
    case StateRegister::kAlphaRef: {
      // The reference is 0-255; the register holds it as a float of 0-1.
      const float reference = float(v(state::kAlphaRef) & 0xFF) / 255.0f;
      return {reg::RB_ALPHA_REF, std::bit_cast<uint32_t>(reference)};
    }
    case StateRegister::kStencilRefMask: {
      reg::RB_STENCILREFMASK r{0};
      r.stencilref = v(state::kStencilRef) & 0xFF;
      r.stencilmask = v(state::kStencilMask) & 0xFF;
      r.stencilwritemask = v(state::kStencilWriteMask) & 0xFF;
      return {reg::RB_STENCILREFMASK::kRegisterIndex, r.value};
    }
    case StateRegister::kColorMask:
      return {reg::RB_COLOR_MASK, v(state::kColorWriteEnable) & 0xF};
    // The GPU's slope scale counts sixteenths of the largest depth step; its offset is the state's.
    case StateRegister::kPolyOffsetFrontScale:
    case StateRegister::kPolyOffsetBackScale: {
      const float scale = f(state::kSlopeScaleDepthBias) * kPolyOffsetScaleUnits;
      return {which == StateRegister::kPolyOffsetFrontScale ? reg::PA_SU_POLY_OFFSET_FRONT_SCALE
                                                            : reg::PA_SU_POLY_OFFSET_BACK_SCALE,
              std::bit_cast<uint32_t>(scale)};
    }
    case StateRegister::kPolyOffsetFrontOffset:
    case StateRegister::kPolyOffsetBackOffset:
      return {which == StateRegister::kPolyOffsetFrontOffset ? reg::PA_SU_POLY_OFFSET_FRONT_OFFSET
                                                             : reg::PA_SU_POLY_OFFSET_BACK_OFFSET,
              v(state::kDepthBias)};
    case StateRegister::kNone:
    case StateRegister::kCount:
      break;
  }
  return {0, 0};
}

be<uint32_t>& PendingRegisters(GpuDevice* device) {
  return *reinterpret_cast<be<uint32_t>*>(reinterpret_cast<uint8_t*>(device) + kPendingOffset);
}

// Sends each pending register whose composed value differs from what was last sent.
bool SendStates(DeviceCall& call) {
  const uint32_t pending = PendingRegisters(call.device);
  for (uint32_t r = 1; r < uint32_t(StateRegister::kCount); ++r) {
    if (!(pending & (1u << r))) continue;
    const ComposedRegister composed = Compose(call.device, StateRegister(r));
    if (!PutChangedRegister(*call.host, composed.index, composed.value)) return false;
  }
  PendingRegisters(call.device) = 0;
  return true;
}

// --- constants -----------------------------------------------------------------------------------

constexpr uint32_t kRegistersPerGroup = 4;
constexpr uint32_t kGroupsPerMask = 64;
constexpr uint32_t kWordsPerRegister = 4;
constexpr uint32_t kGroupsPerPacket = 16;  // 257 data words
static_assert(2 + kGroupsPerPacket * kRegistersPerGroup * kWordsPerRegister <= CommandRing::kMaxPacketWords);

uint64_t GroupBit(uint32_t group) { return uint64_t(1) << (63 - group); }

}  // namespace

void WriteConstantShadow(GpuDevice& device, uint32_t first, const uint8_t* source, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t r = first + i;
    auto& shadow = device.constants[r];
    static_assert(sizeof(shadow) == 2 * sizeof(uint64_t));
    // Compared as two words: a register is too short to be worth a call of the library's compare.
    uint64_t was[2], now[2];
    std::memcpy(was, &shadow, sizeof(was));
    std::memcpy(now, source + i * sizeof(shadow), sizeof(now));
    if (was[0] == now[0] && was[1] == now[1]) continue;
    std::memcpy(&shadow, now, sizeof(shadow));
    const uint32_t group = r / kRegistersPerGroup;
    auto& mask = device.constant_dirty[group / kGroupsPerMask];
    mask = mask | GroupBit(group % kGroupsPerMask);
  }
}

namespace {

// Writes count registers from first (0-511) into the shadow and marks the groups that changed.
void WriteConstants(DeviceCall& call, uint32_t first, uint32_t data, uint32_t count) {
  WriteConstantShadow(*call.device, first, call.state->memory().TranslateVirtual(data), count);
}

void SetConstants(uint32_t device, uint32_t base, uint32_t first, uint32_t data, uint32_t count, const char* routine) {
  DeviceCall call = OpenOwnedDevice(device, routine);
  if (!call) return;
  constexpr uint32_t kStageRegisters = kGpuPixelConstantFirst;
  if (first >= kStageRegisters || count > kStageRegisters - first ||
      !GuestRangeOk(call.state->memory(), data, count * kWordsPerRegister * 4)) {
    ORVIX_LOG_WARN(LogCategory(), "{}: registers {} + {} from {:#010x} refused", routine, first, count, data);
    return;
  }
  WriteConstants(call, base + first, data, count);
}

// Sends the marked groups, neighbours in one packet each, and clears the marks. The shadow is
// big-endian already: its words go into the ring as they are.
bool SendConstants(DeviceCall& call) {
  CommandRing& ring = *call.host->ring;
  for (uint32_t m = 0; m < 2; ++m) {
    uint64_t mask = call.device->constant_dirty[m];
    while (mask != 0) {
      // A run of at most kGroupsPerPacket marked groups per packet (group 0 is the top bit).
      const uint32_t group = uint32_t(std::countl_zero(mask));
      const uint32_t run = std::min<uint32_t>(uint32_t(std::countl_one(mask << group)), kGroupsPerPacket);
      mask &= run + group >= kGroupsPerMask ? 0 : ~uint64_t(0) >> (group + run);
      const uint32_t first_register = (m * kGroupsPerMask + group) * kRegistersPerGroup;
      const uint32_t words = run * kRegistersPerGroup * kWordsPerRegister;
      xenos::SetConstantWord info{0};
      info.type = uint32_t(xenos::ConstantType::kAlu);
      info.offset = first_register * kWordsPerRegister;
      if (!ring.Reserve(2 + words)) return false;
      const uint32_t where[] = {info.value};
      ring.Put(Type3Header(xenos::PM4_SET_CONSTANT, 1 + words), where);
      ring.PutBigEndian(call.device->constants[first_register], words);
      ring.PacketWritten();
    }
    call.device->constant_dirty[m] = 0;
  }
  return true;
}

bool PrimitiveOk(uint32_t primitive) {
  switch (xenos::PrimitiveType(primitive)) {
    case xenos::PrimitiveType::kPointList:
    case xenos::PrimitiveType::kLineList:
    case xenos::PrimitiveType::kLineStrip:
    case xenos::PrimitiveType::kTriangleList:
    case xenos::PrimitiveType::kTriangleFan:
    case xenos::PrimitiveType::kTriangleStrip:
    case xenos::PrimitiveType::kRectangleList:
    case xenos::PrimitiveType::kLineLoop:
    case xenos::PrimitiveType::kQuadList:
      return true;
    default:
      return false;
  }
}

constexpr uint32_t kMaxVertexIndex = 0xFFFFFF;

constexpr uint32_t kGammaValues = 768;
constexpr uint32_t kGammaPackets = 3;
// The two index and mask registers, then the values.
constexpr uint32_t kGammaWords = 2 * kRegisterPacketWords + kGammaPackets + kGammaValues;

// The ramp's values to the sequential register, a third per packet.
bool PutGammaValues(CommandRing& ring, const uint32_t* values) {
  constexpr uint32_t kPerPacket = kGammaValues / kGammaPackets;
  static_assert(kPerPacket + 1 <= CommandRing::kMaxPacketWords);
  for (uint32_t first = 0; first < kGammaValues; first += kPerPacket) {
    const std::span<const uint32_t> part(values + first, kPerPacket);
    if (!PutPacket(ring, Type0Header(reg::DC_LUT_SEQ_COLOR, kPerPacket, /*one_register=*/true), part)) return false;
  }
  return true;
}

void GammaChannel(uint32_t* out, const uint8_t* ramp) {
  for (uint32_t i = 0; i < 256; ++i) out[i * 3] = load_be<uint16_t>(ramp + i * 2);
}

}  // namespace

// --- the library's host side ---------------------------------------------------------------------

DeviceHost* GraphicsLibrary::Find(uint32_t device) {
  if (last_found_ != nullptr && device == last_device_) return last_found_;
  auto it = devices_.find(device);
  if (it == devices_.end()) return nullptr;
  last_device_ = device;
  last_found_ = it->second.get();
  return last_found_;
}

DeviceHost& GraphicsLibrary::Add(uint32_t device) {
  last_found_ = nullptr;
  auto& slot = devices_[device];
  slot = std::make_unique<DeviceHost>();
  return *slot;
}

void GraphicsLibrary::Remove(uint32_t device) {
  last_found_ = nullptr;
  devices_.erase(device);
  UpdateSoleOwner();
}

void GraphicsLibrary::UpdateSoleOwner() {
  uint64_t sole = 0;
  const DeviceHost* sole_host = nullptr;
  for (const auto& [device, host] : devices_) {
    if (host->owner_serial == 0) continue;
    if (sole != 0 && host->owner_serial != sole) {
      sole = 0;
      sole_host = nullptr;
      break;
    }
    sole = host->owner_serial;
    sole_host = host.get();
  }
  sole_owner_id_ = sole_host ? sole_host->owner : 0;
  sole_owner_depth_ = sole_host ? sole_host->owner_depth : nullptr;
  // Released: a new sole owner's first call sees all that the lock's holder did before this.
  sole_owner_.store(sole, std::memory_order_release);
}

void GraphicsLibrary::ForEachDevice(const std::function<void(uint32_t device, DeviceHost& host)>& visit) {
  for (auto& [device, host] : devices_) visit(device, *host);
}

void GpuUseGraphicsSystem(system::IGraphicsSystem* graphics_system) {
  g_graphics_system.store(graphics_system, std::memory_order_release);
}

// --- device creation -----------------------------------------------------------------------------

uint32_t GpuGetDeviceCaps(uint32_t, uint32_t, uint32_t caps) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || !GuestRangeOk(state->memory(), caps, sizeof(GpuDeviceCaps), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuGetDeviceCaps: no record at {:#010x}", caps);
    return kGpuInvalidCall;
  }
  GpuDeviceCaps& c = *state->memory().At<GpuDeviceCaps>(caps);
  std::memset(&c, 0, sizeof(c));
  c.texture_address_caps = kGpuCapsBorderAddressing;
  c.sampler_count = kGpuPixelSamplerCount << 24;
  c.max_point_size = 256.0f;
  c.vertex_shader_version = 0xFFFE0300;
  c.pixel_shader_version = 0xFFFF0300;
  c.pixel_shader_instruction_slots = 512;
  return kGpuOk;
}

uint32_t GpuCreateDevice(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t out_device) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || !GuestRangeOk(state->memory(), out_device, sizeof(uint32_t), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateDevice: no out-pointer at {:#010x}", out_device);
    return kGpuInvalidCall;
  }
  const uint32_t device = GuestPhysicalAlloc(sizeof(GpuDevice), 0xFFFFFFFF, 0, 0);
  if (device == 0) return kGpuOutOfVideoMemory;
  GraphicsLibrary& library = state->graphics();
  {
    LibraryHold hold = LockLibrary(library, "GpuCreateDevice");
    if (!hold) {
      GuestPhysicalFree(device);
      return kGpuInvalidCall;
    }
    library.Add(device);
    GpuDevice* d = state->memory().At<GpuDevice>(device);
    d->library.magic = kGpuDeviceMagic;
    // A new device writes every colour channel: without it nothing a game draws before it sets the
    // state would show.
    StateSlot(d, state::kColorWriteEnable) = kColorWritesAll;
    // Every state-fed register goes out before the first draw.
    PendingRegisters(d) = ~0u;
    FillStateTables(d);
  }
  *state->memory().At<be<uint32_t>>(out_device) = device;
  return kGpuOk;
}

uint32_t GpuConfigureCommandRing(uint32_t device, uint32_t parameters) {
  DeviceCall call = OpenDevice(device, "GpuConfigureCommandRing");
  if (!call) return kGpuInvalidCall;
  memory::Memory& memory = call.state->memory();
  if (call.host->ring) {
    ORVIX_LOG_WARN(LogCategory(), "GpuConfigureCommandRing: the device has its ring already");
    return kGpuInvalidCall;
  }
  if (!GuestRangeOk(memory, parameters, sizeof(CommandRingParameters))) {
    ORVIX_LOG_WARN(LogCategory(), "GpuConfigureCommandRing: no parameters at {:#010x}", parameters);
    return kGpuInvalidCall;
  }
  const CommandRingParameters p = *memory.At<CommandRingParameters>(parameters);
  const uint32_t primary = p.primary;
  const uint32_t primary_size = p.primary_size;
  const uint32_t words = std::bit_floor(primary_size / 4);
  PhysicalAllocator& physical = call.state->graphics().physical();
  const uint32_t block = physical.BlockSize(primary & memory::kPhysicalMask);
  if (primary < memory::kFirstPhysicalView || words < CommandRing::kMinimumWords || block < primary_size) {
    ORVIX_LOG_WARN(LogCategory(), "GpuConfigureCommandRing: {:#x} bytes at {:#010x} are no physical block", primary_size,
                   primary);
    return kGpuInvalidCall;
  }
  system::IGraphicsSystem* graphics = GraphicsSystem();
  if (!graphics) {
    ORVIX_LOG_ERROR(LogCategory(), "GpuConfigureCommandRing: no GPU");
    return kGpuInvalidCall;
  }
  const uint32_t write_back = physical.Allocate(PhysicalAllocator::kPage, 0xFFFFFFFF, PhysicalAllocator::kPage);
  if (write_back == 0) return kGpuOutOfVideoMemory;
  call.host->write_back = write_back;
  const uint32_t secondary = p.secondary;
  const uint32_t secondary_size = p.secondary_size & ~(kDataAlignment - 1);
  if (secondary_size != 0) {
    if (secondary < memory::kFirstPhysicalView || physical.BlockSize(secondary & memory::kPhysicalMask) < secondary_size) {
      ORVIX_LOG_WARN(LogCategory(), "GpuConfigureCommandRing: {:#x} bytes at {:#010x} are no physical block",
                     secondary_size, secondary);
      return kGpuInvalidCall;
    }
  }
  const uint32_t ring = primary & memory::kPhysicalMask;
  call.host->ring =
      std::make_unique<CommandRing>(memory, ring, words, write_back, call.state->graphics().packets_written());
  // The fences of the data ring and of memory given back after the GPU's last use share the word.
  call.host->data.fence_word = write_back + kFenceWordOffset;
  call.host->frame_fence_word = write_back + kFrameFenceWordOffset;
  if (secondary_size != 0) {
    call.host->data.base = secondary & memory::kPhysicalMask;
    call.host->data.size = secondary_size;
  }
  graphics->InitializeRingBuffer(ring, uint32_t(std::countr_zero(words * 4)) - kRingUnitLog2);
  graphics->EnableReadPointerWriteBack(write_back, kReadBackBlockLog2);
  // The GPU's screen scissor starts at zero size: without a whole screen scissor every draw before
  // the first resolve (which sets one) would be cut away.
  reg::PA_SC_SCREEN_SCISSOR_BR screen{0};
  screen.br_x = int32_t(kScissorMax);
  screen.br_y = int32_t(kScissorMax);
  if (!PutChangedRegister(*call.host, reg::PA_SC_SCREEN_SCISSOR_TL::kRegisterIndex, 0) ||
      !PutChangedRegister(*call.host, reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuConfigureCommandRing: no room for the screen scissor");
  }
  call.host->ring->Publish();
  return kGpuOk;
}

uint32_t GpuDeviceRelease(uint32_t device) {
  // The bindings that hold references go back the way they were taken.
  if (!OpenDevice(device, "GpuDeviceRelease")) return kGpuInvalidCall;
  GpuBindShaderA(device, 0);
  GpuBindShaderB(device, 0);
  GpuBindStateObject(device, 0);
  DeviceCall call = OpenDevice(device, "GpuDeviceRelease");
  if (!call) return kGpuInvalidCall;
  // The GPU may still read what the device sent, and the blocks its commands name.
  if (call.host->ring && (!call.host->ring->WaitUntilRead() || !AwaitRetired(*call.state, *call.host))) {
    ORVIX_LOG_ERROR(LogCategory(), "GpuDeviceRelease: the GPU did not read {:#010x}'s ring in time; it is kept", device);
    return kGpuInvalidCall;
  }
  const DeviceHost host = std::move(*call.host);
  call.state->graphics().Remove(device);
  call.device->library.magic = 0;
  PhysicalAllocator& physical = call.state->graphics().physical();
  if (host.write_back != 0) physical.Free(host.write_back);
  call.hold.Release();  // the releases below take the library's lock themselves
  if (host.inline_draw.scratch != 0) GuestPhysicalFree(host.inline_draw.scratch);
  for (uint32_t resource : {host.colour_surface, host.depth_surface, host.persisted_texture}) {
    if (resource != 0) GpuResourceDecRef(resource);
  }
  GuestPhysicalFree(device);
  return kGpuOk;
}

// --- thread ownership ----------------------------------------------------------------------------

namespace {

// Records the device's owner on both sides (0: none). Taken from another thread, the lock's drain
// has waited for that thread's call in flight.
void SetOwner(DeviceCall& call, uint32_t owner) {
  call.device->library.owner_thread = owner;
  call.host->owner = owner;
  // A host thread (id 0) owns nothing.
  const OwnerThread* thread = owner != 0 ? &ThisOwnerThread() : nullptr;
  call.host->owner_serial = thread ? thread->serial : 0;
  call.host->owner_depth = thread ? &thread->depth->value : nullptr;
  call.state->graphics().UpdateSoleOwner();
}

}  // namespace

void GpuAcquireThreadOwnership(uint32_t device) {
  DeviceCall call = OpenDevice(device, "GpuAcquireThreadOwnership");
  if (call) SetOwner(call, CurrentThreadId());
}

void GpuReleaseThreadOwnership(uint32_t device) {
  DeviceCall call = OpenDevice(device, "GpuReleaseThreadOwnership");
  if (!call) return;
  const uint32_t owner = call.host->owner;
  if (owner != CurrentThreadId()) {
    ORVIX_LOG_WARN(LogCategory(), "GpuReleaseThreadOwnership: thread {} is not the owner ({})", CurrentThreadId(), owner);
    return;
  }
  SetOwner(call, 0);
}

// --- states --------------------------------------------------------------------------------------

namespace {
bool StateOffsetOk(uint32_t state) {
  return state % 4 == 0 && state <= kGpuStateOffsetLimit && (state < kGpuSamplerStateFirst || state > kGpuSamplerStateLast);
}
}  // namespace

uint32_t GpuSetRenderState(uint32_t device, uint32_t state, uint32_t value) {
  ProbeRenderState(device, state, value);
  DeviceCall call = OpenOwnedDevice(device, "GpuSetRenderState");
  if (!call) return kGpuInvalidCall;
  if (!StateOffsetOk(state)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetRenderState: no state at {}", state);
    return kGpuInvalidCall;
  }
  be<uint32_t>& slot = StateSlot(call.device, state);
  if (slot == value) return kGpuOk;
  slot = value;
  PendingRegisters(call.device) = PendingRegisters(call.device) | RegistersOfState(state);
  return kGpuOk;
}

uint32_t GpuGetRenderState(uint32_t device, uint32_t state) {
  DeviceCall call = OpenOwnedDevice(device, "GpuGetRenderState");
  if (!call || !StateOffsetOk(state)) return 0;
  return StateValue(call.device, state);
}

// --- constants -----------------------------------------------------------------------------------

void GpuSetVertexShaderConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count) {
  ProbeVertexShaderConstants(first, data, count);
  SetConstants(device, 0, first, data, count, "GpuSetVertexShaderConstants");
}

void GpuSetPixelShaderConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count) {
  SetConstants(device, kGpuPixelConstantFirst, first, data, count, "GpuSetPixelShaderConstants");
}

// --- draws ---------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kLastVertexFetch = 95;  // stream s reads vertex fetch constant 95 - s
constexpr uint32_t kWordsPerVertexFetch = 2;

// Sends the vertex fetch constant of each bound stream that changed. False when a bound buffer
// is gone (logged): the GPU must not read memory given back.
bool SendStreams(DeviceCall& call) {
  for (uint32_t bound = call.host->bound_streams; bound != 0; bound &= bound - 1) {
    const uint32_t s = uint32_t(std::countr_zero(bound));
    const StreamBinding& b = call.host->streams[s];
    const GpuResource* r = LiveResource(call.state, b.buffer);
    if (!r || r->type != kGpuResourceVertexBuffer || b.offset > r->size) {
      ORVIX_LOG_WARN(LogCategory(), "draw: the vertex buffer {:#010x} of stream {} is gone", b.buffer, s);
      return false;
    }
    xenos::vn_gpu_vertex_fetch_t fetch{};
    fetch.dword_0.type = xenos::kFetchConstantTypeVertex;
    fetch.dword_0.address = ((uint32_t(r->base_address) & memory::kPhysicalMask) + b.offset) / 4;
    fetch.dword_1.endian = xenos::Endian::k8in32;
    fetch.dword_1.size = (uint32_t(r->size) - b.offset) / 4;
    const uint64_t words = (uint64_t(fetch.dword_0.value) << 32) | fetch.dword_1.value;
    auto sent = call.host->sent_fetches.find(s);
    if (sent != call.host->sent_fetches.end() && sent->second == words) continue;
    xenos::SetConstantWord info{0};
    info.type = uint32_t(xenos::ConstantType::kFetch);
    info.offset = (kLastVertexFetch - s) * kWordsPerVertexFetch;
    const uint32_t data[] = {info.value, fetch.dword_0.value, fetch.dword_1.value};
    if (!PutPacket(*call.host->ring, Type3Header(xenos::PM4_SET_CONSTANT, 3), data)) return false;
    call.host->sent_fetches[s] = words;
  }
  return true;
}

// Vertex data a draw reads in place of stream 0: [physical, physical + bytes).
struct UserData {
  uint32_t physical;
  uint32_t bytes;
  uint32_t stride;
};
// Points stream 0's fetch constant at the data; the stream's own binding goes out again at the
// next draw.
bool PutDataFetch(DeviceCall& call, const UserData& user_data) {
  const uint32_t physical = user_data.physical;
  const uint32_t bytes = user_data.bytes;
  xenos::vn_gpu_vertex_fetch_t fetch{};
  fetch.dword_0.type = xenos::kFetchConstantTypeVertex;
  fetch.dword_0.address = physical / 4;
  fetch.dword_1.endian = xenos::Endian::k8in32;
  fetch.dword_1.size = bytes / 4;
  xenos::SetConstantWord info{0};
  info.type = uint32_t(xenos::ConstantType::kFetch);
  info.offset = kLastVertexFetch * kWordsPerVertexFetch;
  const uint32_t data[] = {info.value, fetch.dword_0.value, fetch.dword_1.value};
  call.host->sent_fetches.erase(0);
  return PutPacket(*call.host->ring, Type3Header(xenos::PM4_SET_CONSTANT, 3), data);
}

// Bits set in a mask that has few as a rule: without a population-count instruction in the
// build's target, a loop over them is cheaper than the library call.
uint32_t BitsSet(uint64_t mask) {
  uint32_t bits = 0;
  for (; mask != 0; mask &= mask - 1) ++bits;
  return bits;
}

// Boolean or loop constants are compared only before they first went out and after a call wrote them.
bool ConstantWordsDue(bool sent_once, bool set) { return !sent_once || set; }

// The most words a draw writes with everything it sends first, and the fence after user data.
uint32_t DrawWordsAtMost(const DeviceCall& call, const UserData* user_data, uint32_t initiator_words) {
  constexpr uint32_t kFetchPacketWords = 4;  // header, where, two words
  constexpr uint32_t kTexturePacketWords = 2 + kTextureFetchWords;
  constexpr uint32_t kGroupPacketWords = 2 + kRegistersPerGroup * kWordsPerRegister;  // a group alone
  constexpr uint32_t kStateRegisters = ((1u << uint32_t(StateRegister::kCount)) - 1) & ~1u;
  // Two microcode loads, a fence of microcode given back, three registers.
  constexpr uint32_t kShaderWords = 2 * 3 + kFencePacketWords + 3 * kRegisterPacketWords;
  constexpr uint32_t kBoolAndLoopWords = 2 + kGpuBoolConstantWords + 2 + kGpuLoopConstantWords;
  const DeviceHost& h = *call.host;
  const uint32_t groups = BitsSet(call.device->constant_dirty[0]) + BitsSet(call.device->constant_dirty[1]);
  const uint32_t states = BitsSet(PendingRegisters(call.device) & kStateRegisters);
  return BitsSet(h.bound_streams) * kFetchPacketWords + (user_data ? kFetchPacketWords + kFencePacketWords : 0) +
         BitsSet(h.bound_samplers) * kTexturePacketWords + states * kRegisterPacketWords +
         kShaderWords + groups * kGroupPacketWords + kBoolAndLoopWords + 2 * kRegisterPacketWords + 1 +
         initiator_words;
}

thread_local GpuDrawSource t_draw_source = GpuDrawSource::kScene;
std::array<std::atomic<uint64_t>, kGpuDrawSourceCount> g_draws_by_source{};

void NoteDrawSource() { g_draws_by_source[uint32_t(t_draw_source)].fetch_add(1, std::memory_order_relaxed); }

// Sends what the draw needs (streams, states, constants, the index clamp and vertex offset) and the draw itself;
// the caller publishes, once for the draw and what follows it. The words it may write are reserved
// first, with one look at the ring: a draw the GPU leaves no room for is refused before any of its
// words are written, and each packet then finds its room at once. Only a draw of more constants
// than the ring holds looks again as it goes.
uint32_t Draw(DeviceCall& call, uint32_t vertex_offset, std::span<const uint32_t> initiator_and_source,
              const UserData* user_data = nullptr) {
  CommandRing& ring = *call.host->ring;
  const uint32_t at_most = DrawWordsAtMost(call, user_data, uint32_t(initiator_and_source.size()));
  if (at_most < ring.words() && !ring.Reserve(at_most)) return kGpuInvalidCall;
  DeviceHost& h = *call.host;
  const ShaderDrawContext shader_draw{*call.state, h, *call.device, call.address, user_data ? user_data->stride : 0};
  // A draw that changed little goes past the senders with nothing to send without calling them.
  const bool states_due = PendingRegisters(call.device) != 0;
  const bool constants_due = (call.device->constant_dirty[0] | call.device->constant_dirty[1]) != 0;
  if ((h.bound_streams != 0 && !SendStreams(call)) || (user_data && !PutDataFetch(call, *user_data)) ||
      (h.bound_samplers != 0 && !SendTextures(call)) || (states_due && !SendStates(call)) ||
      !SendShaders(shader_draw) || (constants_due && !SendConstants(call)) ||
      (ConstantWordsDue(h.bool_sent, h.bool_set) && !SendBoolConstants(h)) ||
      (ConstantWordsDue(h.loop_sent, h.loop_set) && !SendLoopConstants(h))) {
    return kGpuInvalidCall;
  }
  constexpr uint32_t kOffsetRegister = reg::VGT_INDX_24::kOffsetRegisterIndex;
  // The GPU clamps every index into [min, max]; the library leaves it the whole 24-bit range, so that
  // an index is the vertex the draw names (max is 0 until it is sent, which would draw vertex 0 alone).
  constexpr uint32_t kMaxIndexRegister = reg::VGT_INDX_24::kMaxRegisterIndex;
  constexpr uint32_t kAllIndices = 0x00FFFFFF;
  if (!PutChangedRegister(*call.host, kMaxIndexRegister, kAllIndices) ||
      !PutChangedRegister(*call.host, kOffsetRegister, vertex_offset)) {
    return kGpuInvalidCall;
  }
  if (!PutPacket(ring, Type3Header(xenos::PM4_DRAW_INDX_2, uint32_t(initiator_and_source.size())),
                 initiator_and_source)) {
    return kGpuInvalidCall;
  }
  call.state->graphics().draws_sent().Add(1);
  NoteDrawSource();
  return kGpuOk;
}

uint32_t DrawAndPublish(DeviceCall& call, uint32_t vertex_offset, std::span<const uint32_t> initiator_and_source) {
  const uint32_t result = Draw(call, vertex_offset, initiator_and_source);
  if (result == kGpuOk) call.host->ring->Publish();
  return result;
}

}  // namespace

namespace {

uint64_t SumOverLibraries(LockHeldCount& (GraphicsLibrary::*count)()) {
  uint64_t sum = 0;
  ConsoleState::ForEachGraphicsLibrary([&sum, count](GraphicsLibrary& library) { sum += (library.*count)().value(); });
  return sum;
}

}  // namespace

uint64_t GpuDrawsSent() { return SumOverLibraries(&GraphicsLibrary::draws_sent); }
uint64_t GpuPacketsWritten() { return SumOverLibraries(&GraphicsLibrary::packets_written); }
uint64_t GpuCallsWithoutLock() { return SumOverLibraries(&GraphicsLibrary::calls_without_lock); }

system::DeviceWorkCounts GpuDeviceWork() {
  const system::IGraphicsSystem* graphics = GraphicsSystem();
  return graphics ? graphics->device_work_counts() : system::DeviceWorkCounts{};
}

GpuDrawSourceScope::GpuDrawSourceScope(GpuDrawSource source) : previous_(t_draw_source) { t_draw_source = source; }
GpuDrawSourceScope::~GpuDrawSourceScope() { t_draw_source = previous_; }

uint64_t GpuDrawsSentBy(GpuDrawSource source) {
  return uint32_t(source) < kGpuDrawSourceCount ? g_draws_by_source[uint32_t(source)].load(std::memory_order_relaxed) : 0;
}

bool DrawOk(DeviceCall& call, const char* routine, uint32_t primitive, uint32_t count, uint32_t first) {
  if (!call) return false;
  if (!call.host->ring) {
    ORVIX_LOG_WARN(LogCategory(), "{}: the device has no ring", routine);
    return false;
  }
  if (!PrimitiveOk(primitive) || count == 0 || count > kMaxDrawVertices || first > kMaxVertexIndex) {
    ORVIX_LOG_WARN(LogCategory(), "{}: primitive {} with {} vertices from {} refused", routine, primitive, count, first);
    return false;
  }
  return true;
}

uint32_t GpuDrawVertices(uint32_t device, uint32_t primitive, uint32_t first, uint32_t count) {
  ProbeDraw(GpuDrawEntry::kVertices, device, primitive, first);
  DeviceCall call = OpenOwnedDevice(device, "GpuDrawVertices");
  if (!DrawOk(call, "GpuDrawVertices", primitive, count, first)) return kGpuInvalidCall;
  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = xenos::PrimitiveType(primitive);
  draw.source_select = xenos::SourceSelect::kAutoIndex;
  draw.num_indices = count;
  const uint32_t data[] = {draw.value};
  return DrawAndPublish(call, first, data);
}

namespace {

// Gives back the spans whose fence the GPU has written.
void RetireData(DeviceCall& call) {
  DataRing& d = call.host->data;
  const uint32_t arrived = byte_swap(load_shared<uint32_t>(call.state->memory().TranslatePhysical(d.fence_word)));
  while (!d.pending.empty() && d.pending.front().fence != kOpenSpanFence &&
         int32_t(arrived - d.pending.front().fence) >= 0) {
    d.pending.pop_front();
  }
  if (d.pending.empty()) d.head = 0;
}

// Where bytes fit between the newest span and the oldest, or false.
bool FindData(const DataRing& d, uint32_t bytes, uint32_t* start) {
  if (d.pending.empty()) {
    *start = 0;
    return bytes <= d.size;
  }
  const uint32_t oldest = d.pending.front().start;
  if (d.head > oldest) {  // in use: [oldest, head)
    if (bytes <= d.size - d.head) {
      *start = d.head;
      return true;
    }
    *start = 0;
    return bytes <= oldest;
  }
  // In use: [oldest, size) and [0, head).
  *start = d.head;
  return bytes <= oldest - d.head;
}

}  // namespace

bool TakeData(DeviceCall& call, uint32_t bytes, uint32_t* start) {
  const auto found = [&call, bytes, start] {
    RetireData(call);
    return FindData(call.host->data, bytes, start);
  };
  if (found()) return true;
  call.host->ring->Publish();  // the GPU writes the fences only of what it was given
  // One period: the draw is dropped whole, before any of its words went out.
  return call.host->ring->Await(found, [bytes] {
    ORVIX_LOG_ERROR(LogCategory(), "data ring: no room for {} bytes within {} s; the draw is dropped", bytes,
                    kGpuWaitPeriod.count());
  });
}

uint32_t FenceDataSpan(DeviceCall& call, uint32_t start, uint32_t span) {
  DataRing& ring = call.host->data;
  if (ring.next_fence == kOpenSpanFence) ++ring.next_fence;
  const uint32_t fence = ring.next_fence++;
  // The span is the ring's from here on, even if the draw's packets find no room: its fence, or a
  // later one, gives it back.
  auto open = std::find_if(ring.pending.begin(), ring.pending.end(),
                           [start](const DataRing::Span& s) { return s.fence == kOpenSpanFence && s.start == start; });
  if (open != ring.pending.end()) {
    open->fence = fence;
  } else {
    ring.pending.push_back({fence, start});
    ring.head = start + span;
  }
  return fence;
}

namespace {

// The fence after a draw of the data ring, published with the draw: the draw's result, unless the
// fence found no room.
uint32_t FenceAndPublish(DeviceCall& call, uint32_t fence, uint32_t draw_result) {
  CommandRing& ring = *call.host->ring;
  const bool fenced = PutFence(ring, call.host->data.fence_word, fence);
  ring.Publish();
  return fenced ? draw_result : kGpuInvalidCall;
}

}  // namespace

uint32_t DrawDataSpan(DeviceCall& call, uint32_t primitive, uint32_t count, uint32_t stride, uint32_t start,
                      uint32_t span, uint32_t bytes) {
  DataRing& ring = call.host->data;
  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = xenos::PrimitiveType(primitive);
  draw.source_select = xenos::SourceSelect::kAutoIndex;
  draw.num_indices = count;
  const uint32_t initiator[] = {draw.value};
  const uint32_t fence = FenceDataSpan(call, start, span);
  const UserData user_data{ring.base + start, bytes, stride};
  const uint32_t result = Draw(call, 0, initiator, &user_data);
  return FenceAndPublish(call, fence, result);
}

uint32_t DrawIndexedDataSpan(DeviceCall& call, uint32_t primitive, uint32_t index_count, uint32_t stride,
                             uint32_t start, uint32_t index_span, uint32_t span, uint32_t bytes) {
  DataRing& ring = call.host->data;
  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = xenos::PrimitiveType(primitive);
  draw.source_select = xenos::SourceSelect::kDMA;
  draw.index_size = xenos::IndexFormat::kInt16;
  draw.num_indices = index_count;
  reg::VGT_DMA_SIZE size{0};
  size.num_words = index_count;
  size.swap_mode = xenos::Endian::k8in16;
  const uint32_t data[] = {draw.value, ring.base + start, size.value};
  const uint32_t fence = FenceDataSpan(call, start, span);
  const UserData user_data{ring.base + start + index_span, bytes, stride};
  const uint32_t result = Draw(call, 0, data, &user_data);
  return FenceAndPublish(call, fence, result);
}

uint32_t GpuDrawUserData(uint32_t device, uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride) {
  ProbeDrawUserData(device, primitive, count, data, stride);
  DeviceCall call = OpenOwnedDevice(device, "GpuDrawUserData");
  if (!DrawOk(call, "GpuDrawUserData", primitive, count, 0)) return kGpuInvalidCall;
  DataRing& ring = call.host->data;
  const uint64_t bytes = uint64_t(count) * stride;
  const uint64_t span = (bytes + kDataAlignment - 1) & ~uint64_t(kDataAlignment - 1);
  if (ring.size == 0 || stride == 0 || stride % 4 != 0 || span > ring.size ||
      !GuestRangeOk(call.state->memory(), data, bytes)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuDrawUserData: {} vertices of {} bytes from {:#010x} refused (data ring {:#x})",
                   count, stride, data, ring.size);
    return kGpuInvalidCall;
  }
  uint32_t start = 0;
  if (!TakeData(call, uint32_t(span), &start)) return kGpuInvalidCall;
  std::memcpy(call.state->memory().TranslatePhysical(ring.base + start), call.state->memory().TranslateVirtual(data),
              bytes);
  return DrawDataSpan(call, primitive, count, stride, start, uint32_t(span), uint32_t(bytes));
}

uint32_t GpuSetStreamSource(uint32_t device, uint32_t stream, uint32_t vertex_buffer, uint32_t offset,
                            uint32_t stride) {
  DeviceCall call = OpenOwnedDevice(device, "GpuSetStreamSource");
  if (!call) return kGpuInvalidCall;
  const GpuResource* r = vertex_buffer ? LiveResource(call.state, vertex_buffer) : nullptr;
  const bool buffer_ok = !vertex_buffer || (r && r->type == kGpuResourceVertexBuffer && offset <= r->size);
  if (stream >= kGpuStreamCount || !buffer_ok || offset % 4 != 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetStreamSource: stream {} on {:#010x} from {} refused", stream, vertex_buffer,
                   offset);
    return kGpuInvalidCall;
  }
  call.host->streams[stream] = {vertex_buffer, vertex_buffer ? offset : 0, vertex_buffer ? stride : 0};
  const uint32_t bit = 1u << stream;
  call.host->bound_streams = vertex_buffer ? call.host->bound_streams | bit : call.host->bound_streams & ~bit;
  return kGpuOk;
}

uint32_t GpuBindStateObject(uint32_t device, uint32_t declaration) {
  DeviceCall call = OpenOwnedDevice(device, "GpuBindStateObject");
  if (!call) return kGpuInvalidCall;
  GpuVertexDeclaration* d = declaration ? LiveDeclaration(call.state, declaration) : nullptr;
  if (declaration && !d) {
    ORVIX_LOG_WARN(LogCategory(), "GpuBindStateObject: {:#010x} is not a declaration", declaration);
    return kGpuInvalidCall;
  }
  if (declaration == call.host->declaration) return kGpuOk;
  if (d) d->ref_count = d->ref_count + 1;
  // The device's reference to the one it had; the last reference frees it.
  if (call.host->declaration) GpuVertexDeclarationRelease(call.host->declaration);
  call.host->declaration = declaration;
  return kGpuOk;
}

uint32_t GpuGetStateObject(uint32_t device) {
  DeviceCall call = OpenOwnedDevice(device, "GpuGetStateObject");
  return call ? call.host->declaration : 0;
}

uint32_t GpuSetIndices(uint32_t device, uint32_t index_buffer) {
  DeviceCall call = OpenOwnedDevice(device, "GpuSetIndices");
  if (!call) return kGpuInvalidCall;
  const GpuResource* r = index_buffer ? LiveResource(call.state, index_buffer) : nullptr;
  if (index_buffer && (!r || r->type != kGpuResourceIndexBuffer)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetIndices: {:#010x} is not an index buffer", index_buffer);
    return kGpuInvalidCall;
  }
  call.host->indices = index_buffer;
  return kGpuOk;
}

uint32_t GpuDrawVerticesAlt(uint32_t device, uint32_t primitive, uint32_t base_vertex, uint32_t first_index,
                            uint32_t count) {
  constexpr uint32_t kIndexBytes = 2;
  ProbeDraw(GpuDrawEntry::kVerticesAlt, device, primitive, base_vertex);
  DeviceCall call = OpenOwnedDevice(device, "GpuDrawVerticesAlt");
  if (!DrawOk(call, "GpuDrawVerticesAlt", primitive, count, base_vertex)) return kGpuInvalidCall;
  // The buffer may have been released since it was bound: look again.
  const GpuResource* r = call.host->indices ? LiveResource(call.state, call.host->indices) : nullptr;
  const uint32_t indices = r && r->type == kGpuResourceIndexBuffer ? uint32_t(r->size) / kIndexBytes : 0;
  if (first_index > indices || count > indices - first_index) {
    ORVIX_LOG_WARN(LogCategory(), "GpuDrawVerticesAlt: indices {} + {} outside the bound buffer's {}", first_index,
                   count, indices);
    return kGpuInvalidCall;
  }
  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = xenos::PrimitiveType(primitive);
  draw.source_select = xenos::SourceSelect::kDMA;
  draw.index_size = xenos::IndexFormat::kInt16;
  draw.num_indices = count;
  reg::VGT_DMA_SIZE size{0};
  size.num_words = count;
  size.swap_mode = xenos::Endian::k8in16;  // the game writes its indices big-endian
  const uint32_t address = (uint32_t(r->base_address) & memory::kPhysicalMask) + first_index * kIndexBytes;
  const uint32_t data[] = {draw.value, address, size.value};
  return DrawAndPublish(call, base_vertex, data);
}

void GpuKickOff(uint32_t device) {
  DeviceCall call = OpenOwnedDevice(device, "GpuKickOff");
  if (call && call.host->ring) call.host->ring->Publish();
}

uint32_t GpuRingWriteIndex(uint32_t device) {
  DeviceCall call = OpenOwnedDevice(device, "GpuRingWriteIndex");
  return call && call.host->ring ? call.host->ring->write_index() : 0;
}

// --- gamma ---------------------------------------------------------------------------------------

void GpuSetGammaRamp(uint32_t device, uint32_t, uint32_t ramp) {
  constexpr uint32_t kChannelBytes = 512;
  DeviceCall call = OpenDevice(device, "GpuSetGammaRamp");
  if (!call) return;
  if (!GuestRangeOk(call.state->memory(), ramp, 3 * kChannelBytes)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetGammaRamp: no ramp at {:#010x}", ramp);
    return;
  }
  uint32_t values[kGammaValues];
  const uint8_t* source = call.state->memory().TranslateVirtual(ramp);
  for (uint32_t c = 0; c < 3; ++c) GammaChannel(values + c, source + c * kChannelBytes);
  DeviceHost& host = *call.host;
  if (host.gamma_set && std::memcmp(values, host.gamma_ramp, sizeof(values)) == 0) return;
  if (!host.ring) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetGammaRamp: the device has no ring");
    return;
  }
  reg::DC_LUT_WRITE_EN_MASK mask{0};
  mask.write_en_mask = 7;
  CommandRing& ring = *host.ring;
  if (!ring.Reserve(kGammaWords) || !PutRegister(ring, reg::DC_LUT_RW_INDEX::kRegisterIndex, 0) ||
      !PutRegister(ring, reg::DC_LUT_WRITE_EN_MASK::kRegisterIndex, mask.value) ||
      !PutGammaValues(ring, values)) {
    return;
  }
  std::memcpy(host.gamma_ramp, values, sizeof(values));
  host.gamma_set = true;
  ring.Publish();
}

}  // namespace orvix::console
