/*
 * Keeps two reverb sends and swaps between them so that a change of reverb is heard as a
 * cross-fade. Settings enter through the preset calls and wait in the bus as pending. The pass
 * callback moves them into the idle send and starts both fades; the periodic fade update then
 * steps the levels of the feeding voices and settles the slot states. A new swap needs one active
 * and one idle slot, so pending settings wait for a running fade to end. The constructor comes
 * first, then the creation of the sends, which registers the callback.
 */
#include "game/sound/output/sound_send_bus.h"

#include <chrono>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_reverb_presets.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundOutSendStates> g_sound_out_send_states{"sound.out_send_states"};
bridge::PlacedGuestGlobal<SoundOutSendEffectChain> g_sound_out_send_effect_chain{"sound.out_send_effect_chain"};

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr float kMsPerTimerUnit = 1000.0f;  // the timer reads seconds
constexpr float kFadeGainPerMs = 1.0f / float(kSoundOutFadeInMs);
// The same 50 ms appears as a float here and as an integer below: the fade-out length uses the
// integer, the gain formula the float. They must stay equal, or a fade-out no longer starts at
// gain 1.
constexpr float kFadeOutOffsetMs = 50.0f;
constexpr int32_t kFadeOutBaseMs = 50;
constexpr double kFloorGain = 1e-5;  // -100 dB
constexpr double kDecibelFactor = 20.0;
constexpr float kOne = 1.0f;
// The initial settings: every level at -10000 mB, a silent reverb.
constexpr int32_t kSilentMb = -10000;
constexpr float kDefaultDecay = 1.0f;
constexpr float kHfReference = 5000.0f;
constexpr uint32_t kSendRate = 48000;
constexpr uint32_t kEffectParamsA = 0;
constexpr uint32_t kEffectParamsB = 1;
constexpr uint32_t kEffectParamsC = 3;
// How long a waiting request yields for the lock before it gives up (logged): its holders run
// for a pass at most, so this only ends a wait on a holder that is gone.
constexpr auto kSpinLockWaitBound = std::chrono::seconds(5);

SoundOutSendBus& Bus(uint32_t bus) { return GuestRef<SoundOutSendBus>(bus); }

uint32_t VoicesHeader(uint32_t bus) { return bus + uint32_t(offsetof(SoundOutSendBus, voices)); }
uint32_t InitialSettings(uint32_t bus) { return bus + uint32_t(offsetof(SoundOutSendBus, initial)); }
uint32_t PendingSettings(uint32_t bus) { return bus + uint32_t(offsetof(SoundOutSendBus, pending_settings)); }
// The two loaded blocks lie back to back: slot 0 at +36, slot 1 at +84. The slot is not checked
// here, so callers must keep it below 2.
uint32_t LoadedSettings(uint32_t bus, uint32_t slot) {
  return bus + uint32_t(offsetof(SoundOutSendBus, loaded)) + slot * uint32_t(sizeof(SoundOutReverbSettings));
}

// The lock word is big-endian in guest memory, so both values are swapped first and the exchange
// compares raw bytes. Success acquires what the last holder wrote.
bool CompareAndSwap(be<uint32_t>& word, uint32_t expected, uint32_t desired) {
  uint32_t raw_expected = orvix::byte_swap(expected);
  return __atomic_compare_exchange_n(reinterpret_cast<uint32_t*>(word.raw()), &raw_expected,
                                     orvix::byte_swap(desired), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void CopySettings(uint32_t to, uint32_t from) { console::GuestMemmove(to, from, sizeof(SoundOutReverbSettings)); }

// The send level for a gain, in decibels.
float LevelOfGain(double gain) { return float(kDecibelFactor * console::GuestLog10(gain)); }

// The fade step's elapsed milliseconds since the slot's stamp: 0 until more than a step has gone.
uint32_t StepElapsedMs(const SoundOutSendBus& b, uint32_t slot, float now) {
  // The stamp is in seconds. With the 100 ms interval, 0.25 s yields 250, while 0.08 s yields 0
  // and the caller leaves the stamp alone, so short waits add up to a later step.
  const float d = now - float(b.stamp[slot]);
  const uint32_t e = uint32_t(math::TruncateToInt64Saturated(double(d * kMsPerTimerUnit)));
  return e > b.step_interval ? e : 0;
}

}  // namespace

// Puts the bus in a state where nothing can fade: both slots idle, nothing pending, the lock free.
// No send voice exists until SoundOutSendBusCreateSends.
uint32_t SoundOutSendBusCtor(uint32_t bus) {
  SoundOutSendBus& b = Bus(bus);
  SoundTreeHeaderInit(VoicesHeader(bus));
  b.class_table = g_sound_base_data_class.address();
  b.step_interval = kSoundOutFadeStepMs;
  b.timer = SoundTimerCreate();
  b.preset = 0;
  b.busy = 0;
  b.pending = 0;
  b.lock = 0;
  for (uint32_t i = 0; i < kSoundOutSendSlots; ++i) {
    b.send[i] = 0;
    b.state[i] = kSoundOutSendIdle;
    b.remaining[i] = 0;
    b.stamp[i] = kSoundZero;
  }
  // The decay of 1 second also sets how long a slot holding these settings takes to fade out: 2050
  // ms.
  b.initial = SoundOutReverbSettings{kSilentMb,   kSilentMb,  kSoundZero, kDefaultDecay, kDefaultDecay, kSilentMb,
                                     kSoundZero, kSilentMb,  kSoundZero, kSoundZero,    kSoundZero,    kHfReference};
  return bus;
}

void SoundOutSendBusDtor(uint32_t bus) {
  // Not released: the bus is about to be freed, and the callback only ever tries the lock.
  SoundOutSpinLock(bus, 1);
  SoundOutSendBus& b = Bus(bus);
  // The callback goes before the sends, since a pass could otherwise load effect parameters into a
  // send that has been released.
  console::AudioPassCallbackUnregister(b.registration);
  for (uint32_t i = 0; i < kSoundOutSendSlots; ++i) {
    if (b.send[i] == 0) continue;
    console::AudioVoiceRelease(b.send[i]);
    b.send[i] = 0;
  }
  if (b.timer != kSoundNoTimer) {
    SoundHandleFree(b.timer);
    b.timer = kSoundNoTimer;
  }
  // The base part: a tree-holding engine record, its voice set emptied.
  SoundRecordTreeDelete(bus, 0);
}

// The lock word holds the owner's thread id. A waiting request can also fail, after five seconds
// or when the caller already owns the lock, so code that touches the guarded fields has to look at
// the result.
uint32_t SoundOutSpinLock(uint32_t bus, uint32_t wait) {
  be<uint32_t>& word = Bus(bus).lock;
  const uint32_t tid = console::GuestGetCurrentThreadId();
  if (orvix::load_shared_be(word) == tid) {
    // The lock is not recursive: waiting for oneself would never end.
    ORVIX_LOG_ERROR(orvix::log::core(), "send bus {:08X}: thread {} asks again for the lock it holds; refused", bus,
                    tid);
    return 0;
  }
  if (CompareAndSwap(word, 0, tid)) return 1;
  if (wait == 0) return 0;
  const auto give_up = std::chrono::steady_clock::now() + kSpinLockWaitBound;
  while (std::chrono::steady_clock::now() < give_up) {
    console::GuestSleep(0);
    if (CompareAndSwap(word, 0, tid)) return 1;
  }
  ORVIX_LOG_ERROR(orvix::log::core(), "send bus {:08X}: the lock stayed with thread {}; this request gives up", bus,
                  orvix::load_shared_be(word));
  return 0;
}

void SoundOutSpinUnlock(uint32_t bus) {
  // The fence makes the writes done under the lock visible before the word reads as free. The
  // owner is not checked, so a caller that failed to take the lock must not come here.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  orvix::store_shared_be(Bus(bus).lock, 0u);
}

// Leaves a copy of the settings for the next free swap; the caller's block is not needed
// afterwards. A second call before the swap overwrites the first, so the latest settings win.
void SoundOutSendBusPublish(uint32_t bus, uint32_t settings) {
  if (SoundOutSpinLock(bus, 1) == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "send bus {:08X}: settings dropped, the lock was not had", bus);
    return;
  }
  SoundOutSendBus& b = Bus(bus);
  if (b.busy == 0 || b.busy == 1) {
    CopySettings(PendingSettings(bus), settings);
    b.pending = 1;
  }
  SoundOutSpinUnlock(bus);
}

void SoundOutSendBusSelectPreset(uint32_t bus, uint32_t id) {
  SoundOutSendBus& b = Bus(bus);
  // Selecting the current preset again is ignored, so repeated calls do not start a new
  // cross-fade.
  if (b.preset == id) return;
  b.preset = id;
  if (id == 0) {
    SoundOutSendBusPublish(bus, InitialSettings(bus));
    return;
  }
  const uint32_t preset = SoundMgrPresetFind(id);
  // An unknown id publishes nothing, and the reverb that is playing goes on.
  if (preset == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "send bus: no reverb preset {}", id);
    return;
  }
  SoundOutSendBusApplyPreset(bus, preset);
}

void SoundOutSendBusApplyPreset(uint32_t bus, uint32_t preset) {
  if (preset == 0) {
    SoundOutSendBusPublish(bus, InitialSettings(bus));
    return;
  }
  bridge::GuestStackFrame frame;
  auto settings = frame.Local<SoundOutReverbSettings>();
  *settings = GuestRef<SoundOutReverbPreset>(preset).settings;
  SoundOutSendBusPublish(bus, settings.address());
}

uint32_t SoundOutSendBusCreateSends(uint32_t bus) {
  bridge::GuestStackFrame frame;
  auto map_entries = frame.Local<console::AudioChannelMapEntry[console::kAudioChannels]>();
  // One map serves both sends, with an entry at gain 1 for each output channel.
  for (uint32_t i = 0; i < console::kAudioChannels; ++i) {
    (*map_entries)[i] = console::AudioChannelMapEntry{0, uint8_t(i), {0, 0}, kOne};
  }
  auto map = frame.Local<console::AudioCountedList>();
  *map = console::AudioCountedList{uint8_t(console::kAudioChannels), {0, 0, 0}, map_entries.address()};
  auto target = frame.Local<console::AudioOutputTarget>();
  *target = console::AudioOutputTarget{console::kAudioMainOutput, map.address()};
  auto outputs = frame.Local<console::AudioCountedList>();
  *outputs = console::AudioCountedList{1, {0, 0, 0}, target.address()};
  auto creation = frame.Local<console::AudioSubmixCreation>();
  // Clears the fields that are not set below.
  console::GuestMemset(creation.address(), 0, sizeof(console::AudioSubmixCreation));
  creation->one = 1;
  creation->sample_rate = kSendRate;
  creation->channels = uint8_t(console::kAudioChannels);
  creation->effect_chain = g_sound_out_send_effect_chain.address();
  creation->outputs = outputs.address();
  for (uint32_t i = 0; i < kSoundOutSendSlots; ++i) {
    const uint32_t word = bus + uint32_t(offsetof(SoundOutSendBus, send)) + i * 4;
    // The library stores the new voice straight into send[i]. If the second creation fails, the
    // first voice stays in its word and the destructor releases it.
    const int32_t result = console::AudioSubmixVoiceCreate(creation.address(), word);
    if (result < 0) {
      SoundOutTrace("send bus: send voice %u was not made (%08X)", unsigned(i), unsigned(result));
      return 0;
    }
  }
  console::AudioPassCallbackRegister(1, TARN_GUEST_ADDRESS(SoundOutSendBusCallback), bus,
                                     bus + uint32_t(offsetof(SoundOutSendBus, registration)));
  SoundOutSendBusLoadSlot(bus, 0, InitialSettings(bus));
  // Until this line both slots are idle and ApplyPending finds no pair to swap, so settings
  // published earlier stay pending.
  Bus(bus).state[0] = kSoundOutSendActive;
  return 1;
}

void SoundOutSendBusLoadSlot(uint32_t bus, uint32_t slot, uint32_t settings) {
  if (slot >= kSoundOutSendSlots) return;
  // The copy is kept because the slot's fade-out later takes its length from the decay time of
  // what was loaded.
  CopySettings(LoadedSettings(bus, slot), settings);
  bridge::GuestStackFrame frame;
  auto params = frame.Local<console::AudioEffectParams>();
  *params = console::AudioEffectParams{settings, uint32_t(sizeof(SoundOutReverbSettings))};
  console::AudioVoiceSetEffectParams(Bus(bus).send[slot], kEffectParamsA, kEffectParamsB, kEffectParamsC,
                                     params.address());
}

// Starts the clock for a fade of one second plus the decay time plus 50 ms. The levels themselves
// are changed by SoundOutSendBusUpdateFades.
void SoundOutSendBusBeginFadeOut(uint32_t bus, uint32_t slot) {
  if (slot >= kSoundOutSendSlots) return;
  SoundOutSendBus& b = Bus(bus);
  b.stamp[slot] = SoundTimerRead(b.timer);
  b.state[slot] = kSoundOutSendFadingOut;
  const float f = float(b.loaded[slot].decay_time) + kOne;
  // The constant is -1000, so the result is negative and subtracting it below adds. A decay of 1.5
  // s gives f = 2.5, l = -2500 and a length of 2550 ms.
  const int32_t l = math::TruncateToInt32Saturated(double(f * kSoundOutInitialSendLevel));
  // A decay long enough to saturate the length keeps the longest fade rather than wrapping.
  b.remaining[slot] = l < kFadeOutBaseMs - INT32_MAX ? INT32_MAX : kFadeOutBaseMs - l;
}

void SoundOutSendBusBeginFadeIn(uint32_t bus, uint32_t slot) {
  if (slot >= kSoundOutSendSlots) return;
  SoundOutSendBus& b = Bus(bus);
  b.stamp[slot] = SoundTimerRead(b.timer);
  b.remaining[slot] = kSoundOutFadeInMs;
  b.state[slot] = kSoundOutSendFadingIn;
}

void SoundOutSendBusApplyPending(uint32_t bus) {
  // Runs inside the audio pass, so it must not wait. If the lock is taken, pending stays set and a
  // later pass tries again.
  if (SoundOutSpinLock(bus, 0) == 0) return;
  SoundOutSendBus& b = Bus(bus);
  if (b.pending != 0) {
    for (uint32_t in = 0; in < kSoundOutSendSlots; ++in) {
      const uint32_t out = 1 - in;
      // Fits just when this slot is idle and the other active. During a cross-fade neither order
      // fits, and the settings keep waiting.
      if (b.state[in] != kSoundOutSendIdle || b.state[out] != kSoundOutSendActive) continue;
      SoundOutSendBusBeginFadeOut(bus, out);
      SoundOutSendBusLoadSlot(bus, in, PendingSettings(bus));
      SoundOutSendBusBeginFadeIn(bus, in);
      b.busy = 1;
      b.pending = 0;
      break;
    }
  }
  SoundOutSpinUnlock(bus);
}

void SoundOutSendBusCallback(uint32_t bus) { SoundOutSendBusApplyPending(bus); }
TARN_GUEST_FUNCTION(SoundOutSendBusCallback);

// Steps whichever slots are fading, then copies their states to the mirror and derives busy from
// them. It holds the lock throughout, so the callback cannot start a swap halfway through.
void SoundOutSendBusUpdateFades(uint32_t bus) {
  if (SoundOutSpinLock(bus, 1) == 0) return;
  SoundOutSendBus& b = Bus(bus);
  const float now = SoundTimerRead(b.timer);
  for (uint32_t i = 0; i < kSoundOutSendSlots; ++i) {
    const uint32_t state = b.state[i];
    if (state != kSoundOutSendFadingIn && state != kSoundOutSendFadingOut) continue;
    const uint32_t e = StepElapsedMs(b, i, now);
    if (e == 0) continue;
    // Saturating: the step is at most a wrapped 32-bit count of milliseconds.
    const int64_t left = int64_t(int32_t(b.remaining[i])) - int64_t(e);
    const int32_t remaining = left < INT32_MIN ? INT32_MIN : int32_t(left);
    b.remaining[i] = remaining;
    b.stamp[i] = SoundTimerRead(b.timer);
    if (state == kSoundOutSendFadingIn) {
      float level = 0;
      if (remaining <= 0) {
        b.state[i] = kSoundOutSendActive;
        level = LevelOfGain(kOne);
      } else {
        // The gain rises in a straight line over 1000 ms: with 400 ms left it is 0.6, about -4.4
        // dB.
        level = LevelOfGain(kOne - float(remaining) * kFadeGainPerMs);
      }
      SoundOutSendBusSetSendLevel(bus, i, level);
      continue;
    }
    if (remaining <= 0) {
      SoundOutSendBusSetSendLevel(bus, i, LevelOfGain(kFloorGain));
      // The slot turns idle, and so open to new settings, only when the whole length has run out,
      // including the time at the floor level.
      b.state[i] = kSoundOutSendIdle;
      continue;
    }
    // The tail is the part of the fade spent at the floor. For a decay of 1.5 s it is 1550 ms of
    // the 2550: at 2050 left the gain is 0.5, and below 1550 it is held at -100 dB, so the reverb
    // rings out with almost nothing new fed in.
    const float tail = float(b.loaded[i].decay_time) * kMsPerTimerUnit + kFadeOutOffsetMs;
    const float g = kFadeGainPerMs * (float(remaining) - tail);
    SoundOutSendBusSetSendLevel(bus, i, LevelOfGain(g < 0 ? kFloorGain : double(g)));
  }
  SoundOutSendStates& mirror = *g_sound_out_send_states;
  for (uint32_t i = 0; i < kSoundOutSendSlots; ++i) {
    // Compares both slots, not just the fading ones, so the active state set at creation reaches
    // the mirror too.
    if (mirror.state[i] != b.state[i]) mirror.state[i] = b.state[i];
  }
  bool active = false, idle = false, fading_in = false, fading_out = false;
  for (uint32_t i = 0; i < kSoundOutSendSlots; ++i) {
    active |= b.state[i] == kSoundOutSendActive;
    idle |= b.state[i] == kSoundOutSendIdle;
    fading_in |= b.state[i] == kSoundOutSendFadingIn;
    fading_out |= b.state[i] == kSoundOutSendFadingOut;
  }
  // One active and one idle slot is the settled state. The fade-in takes 1000 ms and the fade-out
  // longer, so a swap normally passes from both fading to active with fading out, and then to
  // here.
  if (active && idle) {
    b.busy = 0;
  } else if (active && fading_out) {
    b.busy = 1;
  } else if (idle && fading_in) {
    b.busy = 1;
  } else if (!active && !idle && fading_in && fading_out) {
    b.busy = 1;
  }
  SoundOutSpinUnlock(bus);
}

void SoundOutSendBusSetSendLevel(uint32_t bus, uint32_t slot, float level) {
  if (slot >= kSoundOutSendSlots) return;
  const uint32_t header = VoicesHeader(bus);
  const uint32_t output = slot + 1;
  // The set is a tree whose header doubles as the end mark, so the walk stops on coming back to
  // it.
  for (uint32_t node = GuestRef<SoundTreeHeader>(header).leftmost; node != header; node = SoundTreeNext(node)) {
    if (node == 0) {
      SoundAssertFailed236("send bus: a null node in the voice set");
      return;
    }
    SoundOutPlatformSetLevel(GuestRef<SoundOutSendBusNode>(node).voice, output, 0, level);
  }
}

}  // namespace tarn::sound
