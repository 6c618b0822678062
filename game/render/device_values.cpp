/*
 * Translates stored render-state values through small per-kind tables, fills the register slot
 * table, and creates the registered resources with their graphs. The slot tables are guest
 * globals, so their contents outlast a call, and DeviceRegisteredResourcesCreate uses that to skip
 * slots it has already filled. The value conversion and the rounding keep no state.
 */
#include "game/render/device_values.h"

#include <array>
#include <utility>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/resource_graphs.h"
#include "game/render/resources/registered_resource.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<DeviceRegisterSlots> g_device_register_slots{"render.device_register_slots"};
bridge::PlacedGuestGlobal<RegisteredResourceSlots> g_registered_resource_slots{"render.registered_resource_slots"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_mode_word{"render.render_mode_word"};

namespace {

using ValueMap = std::pair<uint32_t, uint32_t>;

// Each pair is the stored value, then the device's value.
constexpr ValueMap kKind0[] = {{1, 0}, {2, 4}, {3, 2}, {4, 6}, {5, 1}, {6, 5}, {7, 3}, {8, 7}};
constexpr ValueMap kKind8[] = {{1, 1}, {2, 0x25}, {3, 0}};
constexpr ValueMap kKind12[] = {{1, 0}, {2, 6}, {3, 2}};
constexpr ValueMap kBlendKinds[] = {{1, 0}, {2, 1}, {3, 4}, {4, 5}, {5, 6},  {6, 7},
                                    {7, 10}, {8, 11}, {9, 8}, {10, 9}, {11, 16}};
// Stored 3 and 5 both become 3, so this conversion can't be reversed.
constexpr ValueMap kKind36[] = {{1, 0}, {2, 1}, {3, 3}, {4, 2}, {5, 3}};
// Turns a single set bit into its position, such as 16 into 4. A value with several bits set has
// no entry and comes back as it is.
constexpr ValueMap kBitKinds[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 7}};
constexpr ValueMap kKind84[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}};

template <size_t N>
uint32_t Map(const ValueMap (&map)[N], uint32_t value) {
  for (const auto& [stored, device] : map) {
    if (stored == value) return device;
  }
  return value;
}

constexpr uint32_t kRegisterSlotValues[kDeviceRegisterSlotCount] = {
    6, 111, 110, 106, 104, 106, 103, 119, 119, 54, 52, 114, 115, 113, 48, 110,
    56, 4,   4,   0,   0,   0,   36,  30,  24, 18, 12, 11,  10,  9,   8,  118};

// The definition classes of slot 2's graph and the input wiring between them.
inline constexpr uint32_t kGraphClassA = 39, kGraphClassB = 5, kGraphClassC = 29, kGraphClassD = 11;

// Constants of the rounding: t = B + K x n.
inline constexpr float kRoundBias = 1.0f;
inline constexpr float kRoundScale = 1.0f / 15.0f;

void BuildSlot2Graph(uint32_t layer) {
  const uint32_t a = types::CreateObjectByType(layer, kGraphClassA);
  const uint32_t b = types::CreateObjectByType(layer, kGraphClassB);
  const uint32_t c = types::CreateObjectByType(layer, kGraphClassC);
  const uint32_t d = types::CreateObjectByType(layer, kGraphClassD);
  // Nothing is wired unless all four objects exist, so a failure leaves no half-connected graph.
  if (a == 0 || b == 0 || c == 0 || d == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceRegisteredResourcesCreate: the graph of slot 2 lacks an object");
    return;
  }
  types::ConnectInput(c, 0, b, 2, 0);
  types::ConnectInput(a, 2, c, 1, 0);
  types::ConnectInput(a, 0, d, 1, 0);
}

}  // namespace

uint32_t RenderStateValueConvert(uint32_t value, uint32_t kind) {
  switch (kind) {
    case 0: return Map(kKind0, value);
    case 8: return Map(kKind8, value);
    case 12: return Map(kKind12, value);
    // These four kinds share one table: a stored 7 becomes 10 for each of them.
    case 28: case 32: case 40: case 44: return Map(kBlendKinds, value);
    case 36: return Map(kKind36, value);
    case 72: case 76: case 80: return Map(kBitKinds, value);
    case 84: return Map(kKind84, value);
    default: return value;
  }
}

void DeviceRegisterSlotsInit() {
  // Assigned word by word because the slots are big-endian; a raw copy of the table would leave
  // the host's byte order in them.
  for (uint32_t i = 0; i < kDeviceRegisterSlotCount; ++i) g_device_register_slots->slots[i] = kRegisterSlotValues[i];
}

void DeviceRegisteredResourcesCreate() {
  constexpr uint32_t kOrder[] = {3, 1, 2, 4, 5};
  for (uint32_t slot : kOrder) {
    // Slots are numbered from 1, so slot 3, the first one handled, lies at index 2.
    orvix::be<uint32_t>& held = g_registered_resource_slots->slots[slot - 1];
    // A filled slot is left alone, so a repeated call neither adds a reference nor builds the
    // graph again.
    if (held != 0u) continue;
    const uint32_t resource = RegisteredResourceCreate(180, 0);
    // Stored before the check, so a failed creation leaves 0 in the slot and the next call tries
    // it again.
    held = resource;
    if (resource == 0) continue;
    RegisteredResource& r = core::GuestRef<RegisteredResource>(resource);
    // This is the reference the slot itself holds, added to whatever count the new resource came
    // with.
    r.ref_count = uint16_t(r.ref_count + 1);
    const uint32_t layer = MaterialGraphAddress(resource, 0);
    switch (slot) {
      case 1: ResourceGraphBuildA(layer); break;
      case 2: BuildSlot2Graph(layer); break;
      case 3: ResourceGraphBuildB(layer); break;
      case 4: ResourceGraphBuildC(layer); break;
      case 5: ResourceGraphBuildD(layer); break;
    }
  }
}

int32_t RoundUpToMultipleOf15(uint32_t, int32_t n) {
  // Multiples must leave here, since the formula below always moves on to the next step: 30 would
  // come out as 45.
  if (n % 15 == 0) return n;
  // Adding 1 before the truncation does the rounding up: 16 gives about 2.07, cut to 2, and so 30.
  const float t = kRoundBias + kRoundScale * float(n);
  return int32_t(15u * uint32_t(math::TruncateToInt32Saturated(t)));  // wraps as the console multiplies
}

void DeviceEmptyCallback() {}

}  // namespace tarn::render
