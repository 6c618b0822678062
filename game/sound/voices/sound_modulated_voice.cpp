/*
 * Turns a control value into a pitch and a level on each update, packs both into one parameter
 * block and applies it to an inner voice that the object owns. A change of sound id replaces that
 * inner voice first, while pulls go straight to the reading stage borrowed from it. Creation
 * leaves the object inactive, so a restart must come before a pull can yield sound. The active
 * flag, the culled flag and the stored sound id together decide whether a pull reads and whether
 * an update rebuilds.
 */
#include "game/sound/voices/sound_modulated_voice.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/voices/sound_description.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "orvix/console/crt_math.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_modulated_voice_table{"sound.modulated_voice_table"};

TARN_GUEST_FUNCTION(SoundModulatedVoiceGetTime);
TARN_GUEST_FUNCTION(SoundModulatedVoiceIsIdle);
TARN_GUEST_FUNCTION(SoundModulatedVoiceRead);
TARN_GUEST_FUNCTION(SoundModulatedVoiceDestroy);
TARN_GUEST_FUNCTION(SoundModulatedVoicePause);
TARN_GUEST_FUNCTION(SoundModulatedVoiceResume);

namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr float kTwo = 2.0f;
// The spread multiplies the pitch by a factor in [centre - width, centre + width).
constexpr float kSpreadWidth = 0.05f;
constexpr float kSpreadCentre = 1.0f;
// Below this ratio the voice is culled; it also bounds the pitch from below.
constexpr float kMinRatio = 0.01f;
constexpr float kFixedScale = 65536.0f;  // to 16.16
constexpr double kCurveExponent = 0.5;
// The cut at a control value of 0: the whole range down to the floor, in 16.16 decibels.
constexpr float kAttenuationA = 96.0f;
constexpr float kAttenuationB = 65536.0f;
constexpr uint8_t kPanCentre = 64;
constexpr uint32_t kParamsFlags = 1;

SoundModulatedVoice& Voice(uint32_t voice) { return GuestRef<SoundModulatedVoice>(voice); }

int32_t Saturated(float x) { return math::TruncateToInt32Saturated(double(x)); }

// The entry's reference value, or zero without an entry.
float Reference(int32_t sound_id) {
  const uint32_t entry = SoundFindEntry20(uint32_t(sound_id));
  return entry != 0 ? float(GuestRef<SoundIdEntry20>(entry).value_a) : kZero;
}

void ClearParams(SoundPlayParams& p, uint32_t pitch, int32_t level) {
  p = SoundPlayParams{};
  p.pitch = pitch;
  p.level = level;
  p.pan = kPanCentre;
  p.flags = kParamsFlags;
}

// Leaves inner and rate_factor alone: the old inner voice stays owned until CreateInner replaces
// it or Destroy deletes it. With no id stored, the next update with a real id counts as a switch.
void ForgetSound(SoundModulatedVoice& v) {
  v.elapsed = 0;
  v.active = 0;
  v.sound_id = kSoundModulatedNoId;
}

// The inner voice for the description held in the slot: 1; 0 with the voice reset (inactive, no
// id) when the slot holds none or the voice cannot be built.
uint32_t CreateInner(uint32_t voice, uint32_t description_slot, uint32_t params) {
  if (GuestRef<be<uint32_t>>(description_slot) == 0) {
    ForgetSound(Voice(voice));
    return 0;
  }
  // The old voice is deleted before the new one is built, and the field is zeroed at once so that
  // a later Destroy does not delete it again.
  if (Voice(voice).inner != 0) {
    SoundOutVoiceCallDelete(Voice(voice).inner, kSoundOutDeleteFree);
    Voice(voice).inner = 0;
  }
  const uint32_t inner_slot = voice + uint32_t(offsetof(SoundModulatedVoice, inner));
  const uint32_t format = voice + uint32_t(offsetof(SoundOutNode, format));
  // Here non-zero means failure, the reverse of this function's own result.
  if (SoundOutLargeCreate(inner_slot, format, description_slot, params) != 0) {
    ForgetSound(Voice(voice));
    return 0;
  }
  Voice(voice).reader = SoundOutVoiceCallGetSource(Voice(voice).inner, 0);
  return 1;
}

// The 16.16 level for the channel level and the control value x, and whether it is the floor.
int32_t Level(const SoundModulatedVoice& v, float level, float x, float raw, bool& culled) {
  // Starts true so that each early return at the floor reports a culled voice; only the last path
  // can clear it.
  culled = true;
  const float max_control = v.max_control;
  if (!(max_control > kZero)) return kSoundModulatedLevelFloor;
  const float p = float(orvix::console::GuestPow(double(x / max_control), kCurveExponent));
  const int32_t gain = Saturated(level * kFixedScale);
  // With x a quarter of max_control, the square root gives p = 0.5 and a cut of 0.5 x 96 x 65536 =
  // 0x300000, or 48 decibels; at channel level 0 the result is -0x300000.
  const int32_t cut = Saturated((kOne - p) * kAttenuationA * kAttenuationB);
  const int32_t mixed = int32_t(uint32_t(gain) - uint32_t(cut));
  // Tests the ratio from before it was bounded, so a voice whose pitch had to be raised to the
  // minimum is silenced. The negated comparison sends a NaN here too.
  if (!(raw > kMinRatio)) return kSoundModulatedLevelFloor;
  if (mixed < kSoundModulatedLevelFloor) return kSoundModulatedLevelFloor;
  culled = mixed == kSoundModulatedLevelFloor;
  return mixed;
}

}  // namespace

// Writes just the slots named here and copies no base table, unlike the noise burst's. It must run
// before the first dispatch on a voice, since creation stores only the table's address.
void SoundModulatedVoiceTableStaticInit() {
  SoundOutClassTable& t = *g_sound_modulated_voice_table;
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(SoundModulatedVoiceGetTime);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundModulatedVoiceIsIdle);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundModulatedVoiceRead);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundModulatedVoiceDestroy);
  t.slots[kSoundModulatedSlotPause] = TARN_GUEST_ADDRESS(SoundModulatedVoicePause);
  t.slots[kSoundModulatedSlotResume] = TARN_GUEST_ADDRESS(SoundModulatedVoiceResume);
}
TARN_GUEST_FUNCTION(SoundModulatedVoiceTableStaticInit);

void SoundDescriptionById(uint32_t out, int32_t sound_id) {
  const uint32_t entry = SoundFindEntry20(uint32_t(sound_id));
  const uint32_t description = entry != 0 ? uint32_t(GuestRef<SoundIdEntry20>(entry).resolved) : 0u;
  const bool usable = description != 0 && GuestRef<SoundDescription>(description).h.type == kSoundDescTypeStream;
  GuestRef<be<uint32_t>>(out) = usable ? description : 0u;
}

int32_t SoundModulatedVoiceCreate(uint32_t slot, uint32_t argument, int32_t sound_id, float max_control) {
  bridge::GuestStackFrame frame;
  auto description = frame.Local<be<uint32_t>>();
  SoundDescriptionById(description.address(), sound_id);
  const float ref = Reference(sound_id);
  // Checked before allocating, so a refusal has nothing to undo; a zero reference would also make
  // rate_factor a division by zero.
  if (*description == 0 || ref == kZero) return -1;
  const uint32_t voice = SoundHeapAlloc(sizeof(SoundModulatedVoice));
  if (voice == 0) return -1;
  SoundOutObjCtor(voice);
  SoundModulatedVoice& v = Voice(voice);
  v.max_control = max_control;
  v.rate_factor = kOne / ref;
  v.sound_id = sound_id;
  v.node.vtable = g_sound_modulated_voice_table.address();
  v.culled = 0;
  v.active = 0;
  v.elapsed = 0;
  v.inner = 0;
  v.reader = 0;
  auto params = frame.Local<SoundPlayParams>();
  // This call and CreateInner both answer 0 on failure. Destroy reads inner, so that field has to
  // be zeroed before either of these exits.
  if (SoundOutCallInit(voice, argument) == 0) {
    SoundModulatedVoiceDestroy(voice, kSoundOutDeleteFree);
    return -1;
  }
  // 0x10000 is 1.0 in 16.16: the inner voice starts at unchanged pitch and at the floor until an
  // update supplies real values.
  ClearParams(*params, 0x10000, kSoundModulatedLevelFloor);
  if (CreateInner(voice, description.address(), params.address()) == 0) {
    SoundModulatedVoiceDestroy(voice, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = voice;
  return 0;
}

// The order matters: rate_factor is refreshed for the new sound before the pitch is computed from
// it, and sound_id is stored only once the inner voice exists. A failed switch returns early with
// the id reset, so the next update with a real id tries again.
void SoundModulatedVoiceUpdate(uint32_t voice, float level, uint32_t input) {
  const SoundModulationInput in = GuestRef<SoundModulationInput>(input);
  const bool switching = in.sound_id != Voice(voice).sound_id;
  // A sound without a reference value cannot be tuned: the switch to it is refused as creation
  // refuses it, rather than tuning by one over zero.
  bool refused = false;
  if (switching) {
    const float ref = Reference(in.sound_id);
    refused = ref == kZero;
    if (!refused) Voice(voice).rate_factor = kOne / ref;
  }
  SoundModulatedVoice& v = Voice(voice);
  const float control = in.control;
  const float x = control < float(v.max_control) ? control : float(v.max_control);
  const float base = x * float(v.rate_factor);
  const float u = float(SoundModulationSeedStep()) * kSoundRandomScale;
  // Maps u from 0..1 to 0.95..1.05. For a control of 50 within the maximum, a reference of 100 and
  // u = 0.75, base is 0.5, spread 1.025, raw 0.5125 and pitch 33587.
  const float spread = (u * kTwo - kOne) * kSpreadWidth + kSpreadCentre;
  const float raw = base * spread;
  const float ratio = raw < kMinRatio ? kMinRatio : raw;
  const uint32_t pitch = uint32_t(Saturated(ratio * kFixedScale));
  bool culled = true;
  const int32_t out_level = Level(v, level, x, raw, culled);
  v.culled = culled ? 1u : 0u;

  bridge::GuestStackFrame frame;
  auto params = frame.Local<SoundPlayParams>();
  ClearParams(*params, pitch, out_level);
  if (switching) {
    auto description = frame.Local<be<uint32_t>>();
    if (!refused) SoundDescriptionById(description.address(), in.sound_id);
    if (CreateInner(voice, description.address(), params.address()) == 0) return;
    Voice(voice).sound_id = in.sound_id;
  }
  // A failed re-creation leaves no inner voice until the next one succeeds.
  const uint32_t inner = Voice(voice).inner;
  if (inner != 0) SoundOutVoiceCall<void>(inner, kSoundOutVoiceSlotApplySettings, params.address(), 0u);
}

// active is set before the update because a failed switch inside it clears the flag again; set
// afterwards, it would mark a voice without a sound as playing.
void SoundModulatedVoiceRestart(uint32_t voice, float level, uint32_t input) {
  Voice(voice).active = 1;
  Voice(voice).elapsed = 0;
  SoundModulatedVoiceUpdate(voice, level, input);
}

void SoundModulatedVoiceDeactivate(uint32_t voice) { ForgetSound(Voice(voice)); }

uint32_t SoundModulatedVoiceIsIdle(uint32_t voice) { return Voice(voice).active == 0 ? 1u : 0u; }

float SoundModulatedVoiceGetTime(uint32_t voice) {
  const SoundModulatedVoice& v = Voice(voice);
  if (v.active == 0) return kSoundUnsetMarker;
  return float(uint32_t(v.elapsed)) / float(uint32_t(v.node.format.rate));
}

int32_t SoundModulatedVoiceRead(uint32_t voice, uint32_t request, uint32_t produced, uint32_t) {
  int32_t status = 0;
  if (SoundOutPullNotFlowing(voice, produced, status)) return status;
  const SoundModulatedVoice& v = Voice(voice);
  if (v.active == 0 || v.culled != 0 || v.reader == 0) return SoundOutPullSilence(request, produced);
  // The reader gets the caller's request and frame count directly. It is not pulled while the
  // voice is inactive or culled, so this path does not advance it then.
  SoundOutCallPull(v.reader, request, produced, voice);
  return kSoundOutPullData;
}

void SoundModulatedVoicePause(uint32_t voice) {
  SoundOutNodeHold(voice);
  const uint32_t inner = Voice(voice).inner;
  if (inner != 0) SoundOutVoiceCall<void>(inner, kSoundOutVoiceSlotHold);
}

void SoundModulatedVoiceResume(uint32_t voice) {
  SoundOutNodeUnhold(voice);
  const uint32_t inner = Voice(voice).inner;
  if (inner != 0) SoundOutVoiceCall<void>(inner, kSoundOutVoiceSlotUnhold);
}

// The object's own table is put back first, so a dispatch during teardown still meets this class,
// and the inner voice goes before the base step. Without the free bit the memory stays with the
// caller; with it the returned address must not be read through.
uint32_t SoundModulatedVoiceDestroy(uint32_t voice, uint32_t flags) {
  SoundModulatedVoice& v = Voice(voice);
  v.node.vtable = g_sound_modulated_voice_table.address();
  if (v.inner != 0) {
    SoundOutVoiceCallDelete(v.inner, kSoundOutDeleteFree);
    Voice(voice).inner = 0;
  }
  SoundOutObjInitVtable(voice);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(voice);
  return voice;
}

}  // namespace tarn::sound
