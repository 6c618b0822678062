/*
 * These natives let a script request a hand-over, set a world controller word, use the global
 * slots and exchange signals through the shared event queue. A sender pushes data words and posts
 * a signal to another object's component set; a receiver takes a signal, then reads its sender and
 * pops its data through the queue's cursors. Those cursors belong to the queue, not to the
 * receiving object. Floats travel everywhere as their raw 32 bits. Without a queue, pushes and
 * sends do nothing, and reads give 0 or -1.
 */
#include "game/natives/handover_signal_natives.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/app_object.h"
#include "game/app/world_controller.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/script_runner.h"
#include "orvix/console/formatted_text.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

namespace {

using core::GuestRef;
using script::EventQueue;

constexpr int16_t kLowestCode = 0;
constexpr int16_t kHighestCode = 0x7FFF;
// Lies outside the range 0 to 0x7FFF that NativeReceiveSignal asks for, so it cannot be confused
// with a code from there.
constexpr int32_t kNoSignal = -1;

EventQueue* Queue() {
  const uint32_t queue = *script::g_event_queue;
  return queue != 0 ? &GuestRef<EventQueue>(queue) : nullptr;
}

void PushWord(uint32_t word) {
  const uint32_t queue = *script::g_event_queue;
  if (queue == 0) return;
  // EventArgPush takes a guest address, not a value, so the word is first put in a guest stack
  // slot. The frame must stay alive until that call returns.
  bridge::GuestStackFrame frame;
  auto local = frame.Local<orvix::be<uint32_t>>();
  *local = word;
  script::EventArgPush(queue, local.address());
}

// The next data word of the signal being read; the cursor goes round the data ring.
uint32_t PopWord() {
  EventQueue* q = Queue();
  if (q == nullptr) return 0;
  // Masked before use as well as after the step, so the index stays inside args whatever the
  // stored cursor holds. Words are not counted here: a receiver has to pop as many as it means to
  // consume, in order.
  const uint32_t c = q->current_arg_start & script::kEventArgRingMask;
  q->current_arg_start = (c + 1) & script::kEventArgRingMask;
  return q->args[c];
}

void ControllerWordSet(uint32_t value) {
  if (const uint32_t controller = *app::kWorldController; controller != 0) {
    GuestRef<app::WorldController>(controller).record_word_c = value;
  }
}

// Gives kNoSignal without touching the queue when the current object has no component set or that
// set's reset_word is 0. The set is tested for 0 before its record is read.
int32_t Receive(int16_t low, int16_t high) {
  const uint32_t set = objects::GameObjectComponentSet(CurrentObject());
  if (set == 0 || Queue() == nullptr) return kNoSignal;
  if (GuestRef<script::ComponentSet>(set).reset_word == 0) return kNoSignal;
  return script::EventTake(set, low, high);
}

}  // namespace

void NativeRequestHandOver(uint32_t name, uint8_t flag) {
  const uint32_t app_object = *app::kAppObject;
  if (app_object == 0) return;
  app::AppObject& a = GuestRef<app::AppObject>(app_object);
  // Empty when name is 0 or ReadGuestText gives no text; both cases take the else branch below.
  const std::optional<std::string> text =
      name != 0 ? orvix::console::ReadGuestText(name, app::kAppTextMaxLength) : std::nullopt;
  if (text) {
    // The copy relies on the length limit given to ReadGuestText: target_path needs room for that
    // many characters and the ending zero.
    std::memcpy(a.target_path, text->data(), text->size());
    a.target_path[text->size()] = 0;
    a.target_given = 1;
  } else {
    // The old target_path stays in place, so a reader must test target_given before using it.
    a.target_given = 0;
  }
  a.keep_picture = flag;
  a.reserved = 0;
  // Last, and ordered after the fields above: the main thread polls the flag, then reads them.
  orvix::store_shared<uint8_t>(&a.hand_over_requested, 1);
}
TARN_GUEST_FUNCTION(NativeRequestHandOver, 820FB540);

void NativeSetWorldControllerWord(uint32_t value) { ControllerWordSet(value); }
TARN_GUEST_FUNCTION(NativeSetWorldControllerWord, 820FB520);

void NativeSetWorldControllerWordSecond(uint32_t, uint32_t value) { ControllerWordSet(value); }
TARN_GUEST_FUNCTION(NativeSetWorldControllerWordSecond, 820FB530);

void NativeSetScriptGlobal(uint32_t index, uint32_t value) {
  // An index past the slots is ignored here and reads as 0 in NativeGetScriptGlobal.
  if (index < kScriptGlobalSlotCount) (*kScriptGlobalSlots)[index] = value;
}
TARN_GUEST_FUNCTION(NativeSetScriptGlobal, 820FB5A0);

void NativeSetScriptGlobalFloat(uint32_t index, float value) {
  // Float and word natives share the same slots without conversion: 1.0 stored here reads back as
  // 0x3F800000 through NativeGetScriptGlobal.
  NativeSetScriptGlobal(index, std::bit_cast<uint32_t>(value));
}
TARN_GUEST_FUNCTION(NativeSetScriptGlobalFloat, 820FB5B8);

uint32_t NativeGetScriptGlobal(uint32_t index) {
  return index < kScriptGlobalSlotCount ? uint32_t((*kScriptGlobalSlots)[index]) : 0;
}
TARN_GUEST_FUNCTION(NativeGetScriptGlobal, 820FB5D0);

float NativeGetScriptGlobalFloat(uint32_t index) { return std::bit_cast<float>(NativeGetScriptGlobal(index)); }
TARN_GUEST_FUNCTION(NativeGetScriptGlobalFloat, 820FB5E8);

void NativePushSignalFloat(float value) { PushWord(std::bit_cast<uint32_t>(value)); }
TARN_GUEST_FUNCTION(NativePushSignalFloat, 820FB600);

void NativePushSignalWord(uint32_t value) { PushWord(value); }
TARN_GUEST_FUNCTION(NativePushSignalWord, 820FB630);

void NativePushSignalVector(uint32_t v) {
  // Checked once for the whole vector, so an unreadable address pushes nothing rather than one or
  // two components.
  if (!GuestReadable(v, sizeof(math::Vec3))) return;
  const math::Vec3f p = math::Load(VecAt(v));
  PushWord(std::bit_cast<uint32_t>(p.x));
  PushWord(std::bit_cast<uint32_t>(p.y));
  PushWord(std::bit_cast<uint32_t>(p.z));
}
TARN_GUEST_FUNCTION(NativePushSignalVector, 820FB668);

void NativeSendSignal(uint32_t target, uint16_t code, uint16_t delay) {
  const uint32_t queue = *script::g_event_queue;
  const uint32_t receiver = objects::GameObjectComponentSet(ScriptObjectOrZero("NativeSendSignal", target));
  if (queue == 0 || receiver == 0) return;
  // The due tick is kept to 16 bits and wraps: tick 65530 with delay 10 gives 4. It can therefore
  // be numerically below the current tick.
  const uint16_t due = uint16_t(*script::g_script_tick_counter + delay);
  // The receiver is passed as a component set but the sender as an object, which is what
  // NativeGetSignalSender hands back.
  script::EventPost(queue, receiver, CurrentObject(), code, due);
}
TARN_GUEST_FUNCTION(NativeSendSignal, 820FB6C8);

int32_t NativeReceiveSignal() { return Receive(kLowestCode, kHighestCode); }
TARN_GUEST_FUNCTION(NativeReceiveSignal, 820FB700);

int32_t NativeReceiveSignalInRange(int16_t low, int16_t high) { return Receive(low, high); }
TARN_GUEST_FUNCTION(NativeReceiveSignalInRange, 820FB740);

uint32_t NativeGetSignalSender() {
  const EventQueue* q = Queue();
  return q != nullptr ? uint32_t(q->events[q->current_index & script::kEventRingMask].sender) : 0;
}
TARN_GUEST_FUNCTION(NativeGetSignalSender, 820FB780);

float NativePopSignalFloat() { return std::bit_cast<float>(PopWord()); }
TARN_GUEST_FUNCTION(NativePopSignalFloat, 820FB7A0);

uint32_t NativePopSignalWord() { return PopWord(); }
TARN_GUEST_FUNCTION(NativePopSignalWord, 820FB818);

void NativePopSignalVector(uint32_t out) {
  // All three words are popped before out is checked, so the cursor moves past the whole vector
  // even when it cannot be stored, and the next pop still starts at the right word.
  const uint32_t x = PopWord();
  const uint32_t y = PopWord();
  const uint32_t z = PopWord();
  if (GuestWritable(out, sizeof(math::Vec3))) {
    math::Store(VecAt(out), {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z)});
  }
}
TARN_GUEST_FUNCTION(NativePopSignalVector, 820FB7C8);

}  // namespace tarn::natives
