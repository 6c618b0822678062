/*
 * Turns controller input into interface keys. Each poll sends a present controller's button edges
 * through the owner's key table, then reads its stick, which clicks arrow keys at a rate set by
 * one counter. Both ways end in KeyDeliver, which offers the key to the base and top input layers
 * and then queues it as an event.
 */
#include "game/ui/natives/interface_controller.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/input/input_manager.h"
#include "game/input/input_records.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_framework.h"
#include "game/ui/interface_events.h"

namespace tarn::ui {

using core::GuestRef;
using input::InputControlKind;

bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_interface_stick_repeat{"ui.interface_stick_repeat"};

namespace {

using LayerKey = uint32_t (*)(uint32_t layer, uint32_t key_record);

// Without an owner the layers are skipped but the event is still queued.
void KeyDeliver(uint32_t controller, uint32_t key_record, LayerKey to_layer, uint32_t kind) {
  const uint32_t owner = *render::g_element_owner;
  if (owner != 0) {
    to_layer(owner + uint32_t(offsetof(render::ElementOwner, base_input_layer)), key_record);
    to_layer(owner + uint32_t(offsetof(render::ElementOwner, top_input_layer)), key_record);
  }
  bridge::GuestStackFrame frame;
  auto event = frame.Local<InterfaceEventRecord>();
  event->kind = kind;
  event->code = 0u;
  // The key fills the low 16 bits and the controller the bits above: controller 1 with key 38
  // gives 65536 + 38 = 65574.
  event->value = (controller << kInterfaceEventControllerShift) + GuestRef<InterfaceKeyRecord>(key_record).key;
  event->source = 0u;
  RecordListPush16(event.address());
}

// Down then up of key, as one click.
void KeyClick(uint32_t controller, uint32_t key) {
  bridge::GuestStackFrame frame;
  auto record = frame.Local<InterfaceKeyRecord>();
  record->key = key;
  InterfaceKeyDown(controller, record.address());
  InterfaceKeyUp(controller, record.address());
}

// Checked before each poll of a controller, so an absent one neither sends keys nor advances the
// stick counter.
bool ControllerPresent(uint8_t controller) {
  const uint32_t manager = *input::g_input_manager;
  return manager != 0 && GuestRef<input::InputManager>(manager).devices[controller] != 0;
}

// The key of button b through the current owner's table; false without an owner, which a
// delivery may have ended.
bool ButtonKey(uint8_t b, InterfaceKeyRecord& record) {
  const uint32_t owner = *render::g_element_owner;
  if (owner == 0) return false;
  record.key = uint32_t(GuestRef<render::ElementOwner>(owner).code_table[b]);
  return true;
}

// Down is tested before up, so a button with both edges in one poll still sends them in that
// order. The key is looked up anew for each delivery, since the owner may have changed.
void ButtonEdgesDeliver(uint8_t c) {
  bridge::GuestStackFrame frame;
  auto record = frame.Local<InterfaceKeyRecord>();
  for (uint8_t b = 0; b < kControllerButtonCount; ++b) {
    if (input::InputControlJustPressed(0, c, b) != 0 && ButtonKey(b, *record)) InterfaceKeyDown(c, record.address());
    if (input::InputControlJustReleased(0, c, b) != 0 && ButtonKey(b, *record)) InterfaceKeyUp(c, record.address());
  }
}

}  // namespace

// The control's kind decides which member of its value is read; a byte of 51 gives 0.2, and an
// unknown kind gives 0.
float ControllerInputValue(uint8_t controller, uint8_t input) {
  const uint32_t control = input::InputControlAt(controller, input);
  if (control == 0) return 0.0f;
  const input::InputControl& c = GuestRef<input::InputControl>(control);
  switch (InputControlKind(c.kind)) {
    case InputControlKind::kAxis: return c.value.axis;
    case InputControlKind::kByte: return float(c.value.byte.value) * kControllerByteScale;
    case InputControlKind::kButton: return c.value.byte.value != 0 ? 1.0f : 0.0f;
    default: return 0.0f;
  }
}

void InterfaceKeyDown(uint32_t controller, uint32_t key_record) {
  KeyDeliver(controller, key_record, ElementLayerStackSendInputA, kInterfaceEventKeyDown);
}

void InterfaceKeyUp(uint32_t controller, uint32_t key_record) {
  KeyDeliver(controller, key_record, ElementLayerStackSendInputB, kInterfaceEventKeyUp);
}

void InterfaceControllerPoll() {
  for (uint8_t c = 0; c < kPolledControllers; ++c) {
    if (!ControllerPresent(c)) continue;
    ButtonEdgesDeliver(c);
    const float y = ControllerInputValue(c, kStickVerticalInput);
    const float x = ControllerInputValue(c, kStickHorizontalInput);
    const int32_t v = *g_interface_stick_repeat;
    *g_interface_stick_repeat = v + 1;
    // Counting from 0, the check passes when v is 16, the 17th poll, and the counter restarts even
    // if the stick is centred. With two controllers present the passes fall on polls 17 and 34,
    // one for each, so they take turns.
    if (v < kStickRepeatPolls - 1) continue;
    *g_interface_stick_repeat = 0;
    // The two axes are tested separately, so a diagonal tilt clicks two keys. A value of exactly
    // 0.5 clicks none.
    if (std::fabs(y) > kStickDeadZone) KeyClick(c, y < 0.0f ? kKeyDown : kKeyUp);
    if (std::fabs(x) > kStickDeadZone) KeyClick(c, x < 0.0f ? kKeyLeft : kKeyRight);
  }
}

}  // namespace tarn::ui
