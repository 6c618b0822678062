/*
 * Reads and sets render states by calling the routines listed in the device object's own tables,
 * and keeps earlier values so that a pass can put them back. Each get and set first goes through
 * StateRoutine, which checks the device and the offset before it indexes a table. SaveStackPush
 * and RenderStateSavePop work on the device record's stacks and must be paired, while
 * CallStateTableEntryPair keeps the earlier value in the caller's record. Shader constants bypass
 * those tables, and RenderStateIdMap is a pure lookup that touches no device.
 */
#include "game/render/device_state.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

using orvix::console::GpuDevice;

namespace {

// The limit itself is a valid offset, hence <= here, while SavedStateOk compares a count with <.
bool TableStateOk(uint32_t s) { return s % kStateOffsetStep == 0 && s <= orvix::console::kGpuStateOffsetLimit; }
bool SamplerStateOk(uint32_t s) {
  return TableStateOk(s) && s >= orvix::console::kGpuSamplerStateFirst && s <= orvix::console::kGpuSamplerStateLast;
}
// A state with a save stack of its own: past the stacks lies the saved render-target stack.
bool SavedStateOk(uint32_t s) { return s % kStateOffsetStep == 0 && s < kSaveStackCount; }

// The routine of state s in one of the device's tables, 0 (logged) when there is none.
uint32_t StateRoutine(uint32_t device, uint32_t s, bool getter, const char* caller) {
  if (device == 0 || !TableStateOk(s)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: no state {} on device {:#010x}", caller, s, device);
    return 0;
  }
  const GpuDevice& d = core::GuestRef<GpuDevice>(device);
  // The tables hold one word per state, so the offset is divided back to an index: state 312 uses
  // entry 78.
  const uint32_t routine = getter ? d.get_state[s / kStateOffsetStep] : d.set_state[s / kStateOffsetStep];
  if (routine == 0) ORVIX_LOG_ERROR(core::CoreLog(), "{}: device {:#010x} has no routine for state {}", caller, device, s);
  return routine;
}

uint32_t RecordDevice(uint32_t record) { return core::GuestRef<DeviceRecord>(record).device; }

RenderStateSaveStack& SaveStack(uint32_t record, uint32_t s) {
  // Indexed by the offset itself, not by offset / 4, so state 40 uses element 40 and the three
  // after it stay unused. There is no check here: s must have passed SavedStateOk.
  return core::GuestRef<DeviceRecord>(record).save_stacks[s];
}

}  // namespace

// The calls take the library's routines' own signatures (their setters answer a word), so that a
// table entry that still names one is called straight, without the register context; any other
// routine is called the register way with the same words.
void DeviceStateSet(uint32_t device, uint32_t s, uint32_t value) {
  if (const uint32_t routine = StateRoutine(device, s, false, "DeviceStateSet")) {
    static_cast<void>(bridge::GuestInvoke<uint32_t>(routine, device, value));
  }
}

uint32_t DeviceStateGet(uint32_t device, uint32_t s) {
  const uint32_t routine = StateRoutine(device, s, true, "DeviceStateGet");
  return routine != 0 ? bridge::GuestInvoke<uint32_t>(routine, device, s) : 0;
}

void DeviceSamplerStateSet(uint32_t device, uint32_t sampler, uint32_t s, uint32_t value) {
  // Sampler setters take an extra sampler argument. Without this check an ordinary state's setter
  // would be called with the sampler number where it expects the value.
  if (!SamplerStateOk(s)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceSamplerStateSet: {} is no sampler state", s);
    return;
  }
  if (const uint32_t routine = StateRoutine(device, s, false, "DeviceSamplerStateSet")) {
    static_cast<void>(bridge::GuestInvoke<uint32_t>(routine, device, sampler, value));
  }
}

bool SaveStackPush(uint32_t record, uint32_t s) {
  if (!SavedStateOk(s)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CallStateTableEntry: state {} has no save stack", s);
    return false;
  }
  DeviceRecord& r = core::GuestRef<DeviceRecord>(record);
  RenderStateSaveStack& stack = r.save_stacks[s];
  // A ninth value would land in the unused stacks after this one, and further ones in the next
  // state's count.
  if (stack.count >= kSaveStackDepth) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CallStateTableEntry: the save stack of state {} is full", s);
    return false;
  }
  // When the getter is refused it gives 0, and that 0 is pushed like any other value, so the later
  // pop still finds its entry.
  const uint32_t value = DeviceStateGet(r.device, s);
  const uint32_t count = stack.count;  // read after the getter: the table may name any guest routine
  // The count is also the index of the next free value: with a count of 2 the value goes to
  // values[2] and the count becomes 3.
  stack.values[count] = value;
  stack.count = count + 1;
  return true;
}

void CallStateTableEntry(uint32_t record, uint32_t s) { static_cast<void>(SaveStackPush(record, s)); }
TARN_GUEST_FUNCTION(CallStateTableEntry);

void RenderStateSavePop(uint32_t record, uint32_t s) {
  if (!SavedStateOk(s)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderStateSavePop: state {} has no save stack", s);
    return;
  }
  RenderStateSaveStack& stack = SaveStack(record, s);
  const uint32_t count = stack.count;
  // Popping an empty stack would set the state to the count word itself and leave 0xFFFFFFFF.
  if (count == 0 || count > kSaveStackDepth) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderStateSavePop: the save stack of state {} holds {} values", s, count);
    return;
  }
  const uint32_t value = stack.values[count - 1];
  // The count is lowered before the setter runs, so guest code called from there already finds the
  // entry gone. From a count of 3, values[2] is taken and 2 is left.
  stack.count = count - 1;
  DeviceStateSet(RecordDevice(record), s, value);
}

uint32_t CallStateTableEntryPair(uint32_t save, uint32_t s, uint32_t value) {
  RenderStateSave& r = core::GuestRef<RenderStateSave>(save);
  r.state = s;
  const uint32_t device = CurrentGpuDevice();
  // The old value has to be read before the set below, which replaces it. Setting save's state
  // back to its previous value undoes the change.
  const uint32_t previous = DeviceStateGet(device, s);
  core::GuestRef<RenderStateSave>(save).previous = previous;
  DeviceStateSet(device, s, value);
  return save;
}
TARN_GUEST_FUNCTION(CallStateTableEntryPair);

void DeviceStateToggle408(uint32_t record, uint8_t value) {
  const uint32_t device = RecordDevice(record);
  // A value other than 0 is thus reached from 0 even when the state already holds it: 1 makes two
  // setter calls, 0 makes one.
  if (value != 0) DeviceStateSet(device, kStateToggled, 0);
  DeviceStateSet(device, kStateToggled, value);
}
TARN_GUEST_FUNCTION(DeviceStateToggle408);

void SetVsConstantsCached(uint32_t record, uint32_t first, uint32_t data, uint32_t count) {
  const uint32_t device = RecordDevice(record);
  // Only a count of exactly 1 takes the shadow path; a count of 0 goes to the library too.
  if (count != 1) {
    orvix::console::GpuSetVertexShaderConstants(device, first, data, count);
    return;
  }
  // ConstantShadowWrite accepts registers 256 to 511 as pixel registers, so the vertex bound has
  // to be checked here. Otherwise vertex register 256 would overwrite pixel register 0.
  if (device == 0 || first >= orvix::console::kGpuPixelConstantFirst) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SetVsConstantsCached: no vertex register {} on device {:#010x}", first, device);
    return;
  }
  ConstantShadowWrite(device, first, data);
}
TARN_GUEST_FUNCTION(SetVsConstantsCached);

void ConstantShadowWrite(uint32_t device, uint32_t reg, uint32_t data) {
  if (device == 0 || reg >= orvix::console::kGpuConstantRegisterCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ConstantShadowWrite: no constant register {} on device {:#010x}", reg, device);
    return;
  }
  GpuDevice& d = core::GuestRef<GpuDevice>(device);
  // The bytes are copied as they lie, with no conversion, so the data must already be in the
  // console's byte order.
  std::memcpy(&d.constants[reg], &core::GuestRef<uint8_t>(data), sizeof(d.constants[reg]));
  constexpr uint64_t kGroupZeroBit = uint64_t(1) << 63;
  const uint32_t bank = reg / orvix::console::kGpuPixelConstantFirst;
  const uint32_t group = (reg % orvix::console::kGpuPixelConstantFirst) >> 2;
  // One dirty bit covers four registers, counted from the top bit, so 64 bits cover a bank of 256.
  // Register 261 is in bank 1 at position 5, which is group 1 and bit 62. The OR keeps groups that
  // are already marked.
  d.constant_dirty[bank] = d.constant_dirty[bank] | (kGroupZeroBit >> group);
}

namespace {

struct StateIdPair {
  // The console member is a state offset, a multiple of 4, and not a state number.
  uint32_t stored, console;
};
// Sorted by the stored number.
constexpr StateIdPair kStateIds[] = {
    {7, 40},    {8, 52},    {14, 48},   {15, 96},   {19, 72},   {20, 76},   {22, 56},   {23, 44},   {24, 100},
    {25, 104},  {27, 60},   {52, 108},  {53, 116},  {54, 120},  {55, 124},  {56, 128},  {57, 132},  {58, 136},
    {59, 140},  {128, 244}, {129, 248}, {130, 252}, {131, 256}, {132, 260}, {133, 264}, {134, 268}, {135, 272},
    {152, 172}, {154, 176}, {155, 180}, {156, 184}, {161, 192}, {162, 196}, {163, 232}, {166, 188}, {168, 212},
    {171, 80},  {174, 200}, {178, 236}, {179, 240}, {190, 216}, {191, 220}, {192, 224}, {194, 228}, {195, 208},
    {198, 276}, {199, 280}, {200, 284}, {201, 288}, {202, 292}, {203, 296}, {204, 300}, {205, 304}, {206, 64},
    {207, 84},  {208, 88},  {209, 92},
};
static_assert(std::size(kStateIds) == 57);
// The binary search in RenderStateIdMap relies on this order, so a new pair must go in at its
// sorted place and the count above must be raised with it.
static_assert(std::is_sorted(std::begin(kStateIds), std::end(kStateIds),
                             [](const StateIdPair& a, const StateIdPair& b) { return a.stored < b.stored; }));

}  // namespace

uint32_t RenderStateIdMap(uint32_t state) {
  const auto it = std::lower_bound(std::begin(kStateIds), std::end(kStateIds), state,
                                   [](const StateIdPair& p, uint32_t s) { return p.stored < s; });
  // The search stops at the first stored number not below state, so a gap lands on a neighbour and
  // needs the equality test: 8 gives 52, but 9 stops at 14 and gives kNoConsoleState. Past 209 it
  // gives the end, which must be tested before it is read. As kNoConsoleState is no multiple of 4,
  // the state routines above refuse it.
  return it != std::end(kStateIds) && it->stored == state ? it->console : kNoConsoleState;
}
TARN_GUEST_FUNCTION(RenderStateIdMap);

}  // namespace tarn::render
