/*
 * Supplies the output device's operations and binds them into its class table, which has to be
 * filled before they can call each other. Where one operation needs another, it looks the target
 * up in the device's own table, so a device with a different entry gets its own version. The
 * device holds one source, and attaching it also sets the device's format. Started state, default
 * level, listener and id counter are shared by the whole layer, apart from a started word kept in
 * the device. The periodic update drives the voice release list, the send bus fades and the stream
 * list.
 */
#include "game/sound/output/sound_output_ops.h"

#include <atomic>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_lists.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_output_streams.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/output/sound_output_streams.h"
#include "game/sound/output/sound_wave_voice.h"
#include "orvix/console/audio.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

namespace console = orvix::console;
using core::GuestRef;

// The layer word that follows the started word, handed out by the info operation.
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_output_info_word{"sound.output.info_word"};
// The level every new platform voice starts with.
bridge::PlacedGuestGlobal<be<float>> g_sound_output_default_level{"sound.output.default_level"};

// Host atomics, so that setters and readers on different threads need no lock. The device
// operations here do not read them.
std::atomic<uint32_t> g_output_word_a{0};
std::atomic<uint32_t> g_output_word_b{0};

SoundOutputThread& Device(uint32_t device) { return GuestRef<SoundOutputThread>(device); }

// Answers 0 for an unbound slot; callers test for that before they invoke the result.
uint32_t Own(uint32_t device, uint32_t slot) { return SoundOutSlotTarget(device, slot); }

// The engine object's vector with its third component negated, as the library's axes want it.
console::Audio3DVector Mirrored(uint32_t vector) {
  const be<float>* v = &GuestRef<be<float>>(vector);
  return console::Audio3DVector{float(v[0]), float(v[1]), -float(v[2])};
}

}  // namespace

TARN_GUEST_FUNCTION(SoundOutputAddSource);
TARN_GUEST_FUNCTION(SoundOutputReplaceSource);
TARN_GUEST_FUNCTION(SoundOutputRemoveSource);
TARN_GUEST_FUNCTION(SoundOutputSetFormat);
TARN_GUEST_FUNCTION(SoundOutputFormatEquals);
TARN_GUEST_FUNCTION(SoundOutputConstA);
TARN_GUEST_FUNCTION(SoundOutputConstB);
TARN_GUEST_FUNCTION(SoundOutputClock);
TARN_GUEST_FUNCTION(SoundOutputInfo);
TARN_GUEST_FUNCTION(SoundOutputSetDefaultLevel);
TARN_GUEST_FUNCTION(SoundOutputSetListener);
TARN_GUEST_FUNCTION(SoundOutputUpdate);
TARN_GUEST_FUNCTION(SoundOutputNop1);
TARN_GUEST_FUNCTION(SoundOutputNop2);
TARN_GUEST_FUNCTION(SoundOutputNop3);
TARN_GUEST_FUNCTION(SoundOutputActivate);
TARN_GUEST_FUNCTION(SoundOutputDeactivate);
TARN_GUEST_FUNCTION(SoundOutputIsStarted);
TARN_GUEST_FUNCTION(SoundOutputForward31);
TARN_GUEST_FUNCTION(SoundOutputRegister);
// The stream and wave operations are the stream list's and the wave voices'; the table binds them.
TARN_GUEST_FUNCTION(SoundOutputStreamCreate);
TARN_GUEST_FUNCTION(SoundOutputStreamSetParams);
TARN_GUEST_FUNCTION(SoundOutputStreamRelease);
TARN_GUEST_FUNCTION(SoundOutputStreamReady);
TARN_GUEST_FUNCTION(SoundOutputDescribeWave);

// Slots not named here keep what they hold. The query and pair-answer slots share one constant
// function, and the step slots get empty functions, so invoking them has no effect until something
// else is bound.
void SoundOutputOpsFill() {
  SoundOutClassTable& t = *g_sound_output_thread_table;
  t.slots[kSoundOutputSlotAddSource] = TARN_GUEST_ADDRESS(SoundOutputAddSource);
  t.slots[kSoundOutputSlotReplaceSource] = TARN_GUEST_ADDRESS(SoundOutputReplaceSource);
  t.slots[kSoundOutputSlotRemoveSource] = TARN_GUEST_ADDRESS(SoundOutputRemoveSource);
  t.slots[kSoundOutputSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutputSetFormat);
  t.slots[kSoundOutputSlotFormatEquals] = TARN_GUEST_ADDRESS(SoundOutputFormatEquals);
  t.slots[kSoundOutputSlotSpeakerMode] = TARN_GUEST_ADDRESS(SoundOutputConstB);
  t.slots[kSoundOutputSlotQuery] = TARN_GUEST_ADDRESS(SoundOutputConstA);
  t.slots[kSoundOutputSlotClock] = TARN_GUEST_ADDRESS(SoundOutputClock);
  t.slots[kSoundOutputSlotInfo] = TARN_GUEST_ADDRESS(SoundOutputInfo);
  t.slots[kSoundOutputSlotPairAnswer] = TARN_GUEST_ADDRESS(SoundOutputConstA);
  t.slots[kSoundOutputSlotStreamReady] = TARN_GUEST_ADDRESS(SoundOutputStreamReady);
  t.slots[kSoundOutputSlotStreamCreate] = TARN_GUEST_ADDRESS(SoundOutputStreamCreate);
  t.slots[kSoundOutputSlotStreamSetParams] = TARN_GUEST_ADDRESS(SoundOutputStreamSetParams);
  t.slots[kSoundOutputSlotSetDefaultLevel] = TARN_GUEST_ADDRESS(SoundOutputSetDefaultLevel);
  t.slots[kSoundOutputSlotSetListener] = TARN_GUEST_ADDRESS(SoundOutputSetListener);
  t.slots[kSoundOutputSlotUpdate] = TARN_GUEST_ADDRESS(SoundOutputUpdate);
  t.slots[kSoundOutputSlotActivateStep] = TARN_GUEST_ADDRESS(SoundOutputNop1);
  t.slots[kSoundOutputSlotActivate] = TARN_GUEST_ADDRESS(SoundOutputActivate);
  t.slots[kSoundOutputSlotDeactivate] = TARN_GUEST_ADDRESS(SoundOutputDeactivate);
  t.slots[kSoundOutputSlotIsStarted] = TARN_GUEST_ADDRESS(SoundOutputIsStarted);
  t.slots[kSoundOutputSlotDescribeWave] = TARN_GUEST_ADDRESS(SoundOutputDescribeWave);
  t.slots[kSoundOutputSlotForwardStep] = TARN_GUEST_ADDRESS(SoundOutputNop2);
  t.slots[kSoundOutputSlotStreamRelease] = TARN_GUEST_ADDRESS(SoundOutputStreamRelease);
  t.slots[kSoundOutputSlotDrop] = TARN_GUEST_ADDRESS(SoundOutputNop3);
  t.slots[kSoundOutputSlotRegister] = TARN_GUEST_ADDRESS(SoundOutputRegister);
  t.slots[kSoundOutputSlotForward] = TARN_GUEST_ADDRESS(SoundOutputForward31);
}

uint32_t SoundOutputSetFormat(uint32_t device, uint32_t format) { return SoundOutDeviceSetFormat(device, format); }

int32_t SoundOutputAddSource(uint32_t device, uint32_t source) {
  SoundOutputThread& d = Device(device);
  // word8 counts the attached sources. The device takes one, so a second is refused until the
  // first has been removed.
  if (d.base.word8 != 0) return kSoundOutputRefused;
  bridge::GuestStackFrame frame;
  auto format = frame.Local<SoundOutFormat>();
  SoundOutNodeGetFormat(source, format.address());
  const uint32_t set_format = Own(device, kSoundOutputSlotSetFormat);
  // The device takes on the source's format before anything is attached, so a refused format
  // leaves source and count as they were. The format sits in a guest stack local because the slot
  // is given its address.
  if (set_format == 0 || bridge::GuestInvoke<uint32_t>(set_format, device, format.address()) == 0) {
    return kSoundOutputRefused;
  }
  d.source = source;
  d.base.word8 = uint32_t(d.base.word8) + 1;
  return 0;
}

// Id 0 is the one valid id. A wrong id or a device without a source answers 0 and changes nothing,
// which ReplaceSource relies on to stop early.
uint32_t SoundOutputRemoveSource(uint32_t device, uint32_t id) {
  SoundOutputThread& d = Device(device);
  if (d.base.word8 == 0 || id != 0) return 0;
  d.source = 0;
  d.base.word8 = uint32_t(d.base.word8) - 1;
  return 1;
}

uint32_t SoundOutputReplaceSource(uint32_t device, uint32_t source, uint32_t id) {
  // Read before the removal, which clears the field; it is needed again if the new source is
  // refused.
  const uint32_t old = Device(device).source;
  const uint32_t remove = Own(device, kSoundOutputSlotRemoveSource);
  const uint32_t add = Own(device, kSoundOutputSlotAddSource);
  if (remove == 0 || add == 0 || bridge::GuestInvoke<uint32_t>(remove, device, id) == 0) return 0;
  if (bridge::GuestInvoke<int32_t>(add, device, source) != kSoundOutputRefused) return 1;
  // Attaching the old source again also sets its format again, as AddSource takes the format from
  // the source. The answer is still 0, because the replacement did not take place.
  bridge::GuestInvoke<int32_t>(add, device, old);
  return 0;
}

// Compares code, bits, channels and rate, and no other part of the format.
uint32_t SoundOutputFormatEquals(uint32_t device, uint32_t format) {
  const SoundOutFormat& mine = Device(device).base.format;
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  return f.code == mine.code && f.bits == mine.bits && f.channels == mine.channels && f.rate == mine.rate ? 1 : 0;
}

// Info invokes this through the pair-answer slot with two more arguments, which are not read here.
uint32_t SoundOutputConstA(uint32_t) { return kSoundOutputConstA; }
uint32_t SoundOutputConstB(uint32_t) { return kSoundOutputConstB; }
// Activate and Forward31 pass arguments beyond the device to their steps; these empty ones leave
// them unread.
void SoundOutputNop1(uint32_t) {}
void SoundOutputNop2(uint32_t) {}
void SoundOutputNop3(uint32_t) {}

// The device argument is ignored: one level serves the whole layer, stored as a float that is
// already scaled.
void SoundOutputSetDefaultLevel(uint32_t, int32_t level) {
  *g_sound_output_default_level = float(level) * kSoundReverseFactor;
}

float SoundOutputDefaultLevel() { return *g_sound_output_default_level; }

void SoundOutputActivate(uint32_t device, uint32_t arg) {
  SoundOutputThread& d = Device(device);
  // Activating a started device does nothing, so the step runs once per start. The started word is
  // set only after the step has returned.
  if (d.started != 0) return;
  if (const uint32_t step = Own(device, kSoundOutputSlotActivateStep); step != 0) {
    bridge::GuestInvoke<void>(step, device, arg);
  }
  d.started = 1;
}

// Uses the same step slot as Activate, with 0 as the argument. The started word is not tested, so
// the step also runs on a device that is already stopped.
void SoundOutputDeactivate(uint32_t device) {
  if (const uint32_t step = Own(device, kSoundOutputSlotActivateStep); step != 0) {
    bridge::GuestInvoke<void>(step, device, uint32_t(0));
  }
  Device(device).started = 0;
}

void SoundOutputSetListener(uint32_t, uint32_t object) {
  bridge::GuestStackFrame frame;
  // The record lives on the guest stack because the listener call takes its guest address.
  auto record = frame.Local<console::Audio3DListener>();
  if (object == 0) {
    // Without an object the listener rests at the origin, facing along the first axis with the
    // third axis as up.
    record->front = console::Audio3DVector{1.0f, kSoundZero, kSoundZero};
    record->top = console::Audio3DVector{kSoundZero, kSoundZero, 1.0f};
    record->position = console::Audio3DVector{kSoundZero, kSoundZero, kSoundZero};
    record->velocity = console::Audio3DVector{kSoundZero, kSoundZero, kSoundZero};
  } else {
    auto top = frame.Local<console::Audio3DVector>();
    // The object holds position at 0, velocity at 12 and front at 24, but no top vector, so the
    // top is computed from the vectors at 36 and 24. Swapping the two operands would turn it
    // upside down.
    SoundVec3Cross(object + 36, object + 24, top.address());
    record->front = Mirrored(object + 24);
    // The cross product is taken first and mirrored afterwards. Mirroring both inputs first would
    // give the opposite vector, because a reflection reverses a cross product.
    record->top = Mirrored(top.address());
    record->position = Mirrored(object + 0);
    record->velocity = Mirrored(object + 12);
  }
  SoundOutListenerSet(record.address());
}

// An id is used up only when the describe step accepts the wave, so refused waves leave no gaps in
// the numbering. With the counter at 7, a success returns 7 and leaves 8 for the next wave.
int32_t SoundOutputRegister(uint32_t device, uint32_t entry, uint32_t node, uint32_t data_base, uint32_t header_base,
                            uint32_t data_bytes, uint32_t header_bytes) {
  const uint32_t describe = Own(device, kSoundOutputSlotDescribeWave);
  if (describe == 0 || bridge::GuestInvoke<uint32_t>(describe, device, entry, node, data_base, header_base, data_bytes,
                                                     header_bytes) == 0) {
    return kSoundOutputRefused;
  }
  SoundOutputGlobals& g = *g_sound_output_globals;
  const uint32_t id = g.id_counter;
  g.id_counter = id + 1;
  return int32_t(id);
}

// Answers 1 whether or not a step is bound, and the step's own result is not looked at.
uint32_t SoundOutputForward31(uint32_t device, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  if (const uint32_t step = Own(device, kSoundOutputSlotForwardStep); step != 0) {
    bridge::GuestInvoke<void>(step, device, a, b, c, d, e);
  }
  return 1;
}

// Reads the layer's shared started word, not the device's field that Activate and Deactivate set.
uint32_t SoundOutputIsStarted(uint32_t) { return *g_sound_output_started; }

void SoundOutputInfo(uint32_t device, uint32_t out_word, uint32_t out_pair) {
  SoundOutputGlobals& g = *g_sound_output_globals;
  const uint32_t pair_answer = Own(device, kSoundOutputSlotPairAnswer);
  // The slot is given both output addresses and runs before they are written below, so the values
  // written at the end replace anything it stored there.
  g.slot10_answer = pair_answer == 0 ? 0 : bridge::GuestInvoke<uint32_t>(pair_answer, device, out_word, out_pair);
  g.query_answer = SoundSettingsGetValidC();
  // The caller gets the address of the state record, not a copy. Both answers are refreshed above,
  // so they are current when the caller follows it.
  GuestRef<be<uint32_t>>(out_pair) = g_sound_output_globals.address();
  GuestRef<be<uint32_t>>(out_word) = *g_sound_output_info_word;
}

// Voices that have gone idle are freed first, then the fades move on if a send bus exists, then
// streams in the opened or draining state are serviced.
void SoundOutputUpdate(uint32_t device) {
  SoundOutReleaseListService();
  if (const uint32_t bus = *g_sound_out_send_bus; bus != 0) SoundOutSendBusUpdateFades(bus);
  SoundOutStreamListService(device, kSoundOutStreamOpened);
}

int32_t SoundOutputClock(uint32_t device) {
  const uint32_t rate = Device(device).base.format.rate;
  // A device without a format has rate 0; answering 0 avoids the division.
  if (rate == 0) return 0;
  // 16.16 seconds: frames x 65536 / rate, kept exact over the 64-bit count.
  const uint64_t frames = SoundOutputFramesFilled();
  // Whole seconds and the remainder are scaled apart so that the 64-bit product cannot overflow
  // for large frame counts. With 72000 frames at 48000 Hz, 1 x 65536 plus 24000 x 65536 / 48000 =
  // 32768 gives 98304, which is 1.5 seconds. The result keeps the low 32 bits, so it turns
  // negative from 32768 seconds on and later wraps; compare times by their difference.
  return int32_t(uint32_t((frames / rate) * 65536u + (frames % rate) * 65536u / rate));
}

void SoundOutputSetWordA(uint32_t value) { g_output_word_a.store(value); }
void SoundOutputSetWordB(uint32_t value) { g_output_word_b.store(value); }
uint32_t SoundOutputWordA() { return g_output_word_a.load(); }
uint32_t SoundOutputWordB() { return g_output_word_b.load(); }

}  // namespace tarn::sound
