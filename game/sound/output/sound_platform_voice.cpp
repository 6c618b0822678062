/*
 * Builds, creates and tears down the voice record that joins one engine voice to one library
 * voice. The constructor must run first, because the later steps test its zeroed handles and
 * pointers; Init then turns a wave or XMA description into a creation record and passes it to
 * Create, which makes the library voice, its matrix, targets and send levels. The constructor also
 * clears the owner, so an owner that wants the output format must be set before Create. Finalize
 * undoes whatever was reached, including a Create that stopped half way. The send bus, the started
 * count and the distance curves are shared by all voices.
 */
#include "game/sound/output/sound_platform_voice.h"

#include <algorithm>
#include <cstring>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/crt_math.h"

namespace tarn::sound {

namespace console = orvix::console;
using core::GuestRef;

bridge::PlacedGuestGlobal<console::Audio3DListener> g_sound_out_listener{"sound.out.listener"};
bridge::PlacedGuestGlobal<console::Audio3DCurve> g_sound_out_volume_curve{"sound.out.volume_curve"};
// Finalize lowers the count for a voice still marked started; the azimuth word behind it is what
// the emitters point at.
bridge::PlacedGuestGlobal<SoundOutVoiceCountBlock> g_sound_out_voice_count{"sound.out.voice_count"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_out_send_bus{"sound.out.send_bus"};
bridge::PlacedGuestGlobal<SoundOutDefaultCurve> g_sound_out_default_curve{"sound.out.default_curve"};

namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr uint32_t kOutputFormatKind = 3;

// The wave format's fields that the creation reads.
struct SoundOutWaveFormat {
  be<uint16_t> tag;
  be<uint16_t> channels;
  be<uint32_t> sample_rate;
};
static_assert(sizeof(SoundOutWaveFormat) == 8 && offsetof(SoundOutWaveFormat, sample_rate) == 4);

// What an owner node is told of the voice's output.
struct SoundOutOutputFormat {
  be<uint32_t> kind;
  be<uint32_t> channels;
  be<uint32_t> rate;
};
static_assert(sizeof(SoundOutOutputFormat) == 12);

SoundOutPlatformVoice& Voice(uint32_t voice) { return GuestRef<SoundOutPlatformVoice>(voice); }

// Guest address of a member, for calls that take addresses instead of references: the lock of a
// voice at V is V + 512.
uint32_t Field(uint32_t voice, size_t offset) { return voice + uint32_t(offset); }

}  // namespace

// 20 x log10(0.5) is about -6.02, which SoundOutLevelGain's formula turns back into 10 ^ (-6.02 x
// 0.05), or about 0.5.
float SoundOutFixedSendLevel() { return float(kSoundOutDecibelFactor * console::GuestLog10(kSoundOutSendGain)); }

uint32_t SoundOutPlatformVoiceCtor(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  SoundDecoderCtxInit(Field(voice, offsetof(SoundOutPlatformVoice, decoder_context)));
  SoundEffectChainCtor(Field(voice, offsetof(SoundOutPlatformVoice, description_node)), 0);
  SoundFxChainDescInit(Field(voice, offsetof(SoundOutPlatformVoice, effect_chain_desc)));
  v.effect_chain_desc.entries = 0;
  v.description.class_table = kSoundItemTableClass;
  v.description.table = {};
  v.description.description = 0;
  v.description.description_word = 0;
  v.description.mode = 0;
  v.description.parameters_changed = 0;
  v.description.flag_changed = 0;
  console::RtlInitializeCriticalSection(Field(voice, offsetof(SoundOutPlatformVoice, lock)));
  v.looping = 0;
  v.mode_3d = 0;
  v.started = 0;
  v.word104 = 0;
  v.register_flag = 0;
  v.word116 = 0;
  v.float108 = kSoundOutVoiceInitialScale;
  // Finalize tests this for zero, so a record that never got a library voice releases none.
  v.library_voice = 0;
  v.owner_node = 0;
  std::memset(&v.submit, 0, sizeof(v.submit));
  *g_sound_out_default_curve = {{{kZero, kOne}, {kOne, kOne}}};
  *g_sound_out_volume_curve = {g_sound_out_default_curve.address(), kSoundOutDefaultCurvePoints};

  console::Audio3DEmitter& e = v.emitter;
  e.front = {kZero, kZero, kOne};
  e.top = {kZero, kOne, kZero};
  e.position = {kZero, kZero, kZero};
  e.velocity = {kZero, kZero, kZero};
  // The emitter keeps an address inside this same record, so a constructed record must stay where
  // it is; a byte copy would still point at the old cone.
  e.cone = Field(voice, offsetof(SoundOutPlatformVoice, cone));
  e.channel_count = 1;
  e.channel_radius = kZero;
  // One azimuth is enough because channel_count is 1.
  e.channel_azimuths = g_sound_out_voice_count.address() + uint32_t(offsetof(SoundOutVoiceCountBlock, azimuths));
  e.volume_curve = g_sound_out_volume_curve.address();
  e.lfe_curve = 0;
  e.lowpass_direct_curve = 0;
  e.lowpass_reverb_curve = 0;
  e.reverb_curve = 0;
  e.curve_distance_scaler = kSoundOutCurveDistanceScaler;
  e.doppler_scaler = kSoundOutDopplerScaler;
  v.cone = {kZero, kZero, kZero, kOne, kZero, kOne, kZero, kOne};

  v.dsp.matrix = 0;
  v.dsp.delay_times = 0;
  v.dsp.source_channels = 1;
  v.word428 = 0;
  v.word432 = 0;
  v.effect_bypassed = 0;
  v.description.description = 0;
  v.description.description_word = 0;
  v.parameter_state = SoundSlotMixRecord{};
  v.main_level = kZero;
  return voice;
}

uint32_t SoundOutPlatformVoiceEffectChain(uint32_t voice) {
  const uint32_t desc = Field(voice, offsetof(SoundOutPlatformVoice, effect_chain_desc));
  // Without effect types nothing could run in the chain: the voice plays without the hook.
  if (g_sound_effect_types->count == 0) return 0;
  // The entry is added only while the description is empty, so a second call reuses the first one.
  // A failed add answers 0, and Init then creates the voice without a chain.
  if (Voice(voice).effect_chain_desc.count == 0 &&
      SoundFxChainDescAdd(desc, g_sound_fx_registration.address(), voice) != 0) {
    return 0;
  }
  Voice(voice).effect_chain_desc.sealed = 1;
  return SoundFxChainDescSealed(desc);
}

uint32_t SoundOutPlatformVoiceInit(uint32_t voice, uint32_t pcm_format, uint32_t xma_format, uint32_t register_flag,
                                   uint32_t mode, uint32_t kind, uint32_t decoder_ready) {
  // The creation record sits in the guest frame because the library and the decoder take its guest
  // address; it is gone once Init returns.
  bridge::GuestStackFrame frame;
  auto record = frame.Local<console::AudioVoiceCreation>();
  console::AudioVoiceCreation& c = *record;
  std::memset(&c, 0, sizeof(c));
  c.kind = uint8_t(kind);
  c.byte57 = 3;
  c.destinations = console::kAudioChannels;
  c.byte59 = 1;
  c.one = kOne;
  // Only a 3D voice can belong to the send bus: a flag of 1 with mode 0 is stored as 0.
  Voice(voice).register_flag = register_flag != 0 && mode != 0 ? 1 : 0;
  c.effect_chain = SoundOutPlatformVoiceEffectChain(voice);
  if (kind == console::kAudioFormatPcm) {
    const SoundOutWaveFormat& f = GuestRef<SoundOutWaveFormat>(pcm_format);
    c.channels = uint8_t(uint16_t(f.channels));
    c.streams[0].sample_rate = f.sample_rate;
  } else if (kind == console::kAudioFormatXma) {
    const SoundOutXmaFormatHead& head = GuestRef<SoundOutXmaFormatHead>(xma_format);
    const uint32_t streams = head.stream_count;
    // For XMA this field carries the stream count; the channel counts stay with the streams, where
    // Create reads them.
    c.channels = uint8_t(streams);
    // The record has room for six streams.
    const uint32_t copied = std::min<uint32_t>(streams, console::kAudioXmaMaxStreams);
    for (uint32_t i = 0; i < copied; ++i) {
      // Records follow the 12-byte head in steps of 20, so stream 2 is read at xma_format + 52.
      const SoundOutXmaStreamRecord& s = GuestRef<SoundOutXmaStreamRecord>(
          xma_format + uint32_t(sizeof(SoundOutXmaFormatHead)) + i * uint32_t(sizeof(SoundOutXmaStreamRecord)));
      c.streams[i].sample_rate = s.sample_rate;
      c.streams[i].channels = s.channels;
    }
    // The decoder handle has to be in the record before Create hands it to the library. With
    // decoder_ready set nothing is opened and the word stays 0.
    if (decoder_ready == 0 &&
        SoundOutDecoderOpen(voice, record.address() + uint32_t(offsetof(console::AudioVoiceCreation, decoder))) == 0) {
      return 0;
    }
  }
  return SoundOutPlatformVoiceCreate(voice, record.address(), mode);
}

uint32_t SoundOutPlatformVoiceCreate(uint32_t voice, uint32_t creation, uint32_t mode) {
  SoundOutPlatformVoice& v = Voice(voice);
  const console::AudioVoiceCreation& c = GuestRef<console::AudioVoiceCreation>(creation);
  const int32_t created =
      console::AudioSourceVoiceCreate(creation, Field(voice, offsetof(SoundOutPlatformVoice, library_voice)));
  if (created < 0) {
    SoundOutTrace("platform voice: the library refused the voice (%#x)", uint32_t(created));
    return 0;
  }
  // A successful result without a handle still counts as failure.
  if (v.library_voice == 0) return 0;
  v.mode_3d = mode;
  const uint32_t n = c.destinations;
  v.dsp.destination_channels = n;
  // One float for each destination, as the source side is a single channel: 6 destinations take 24
  // bytes.
  const uint32_t matrix = SoundHeapAlloc(n * 4);
  v.dsp.matrix = matrix;
  if (matrix == 0) return 0;
  SoundMemFill(matrix, 0, n * 4);
  uint32_t channels = 0;
  if (c.kind == console::kAudioFormatPcm) channels = c.channels;
  // The first stream alone decides: three stereo streams give 2. The value goes to the owner and
  // also serves as SetTargets' mode, 1 for mono and 2 for by-channel.
  if (c.kind == console::kAudioFormatXma) channels = c.streams[0].channels;
  if (const uint32_t owner = v.owner_node; owner != 0) {
    bridge::GuestStackFrame frame;
    auto format = frame.Local<SoundOutOutputFormat>();
    *format = {kOutputFormatKind, channels, console::kAudioRate};
    // An owner whose slot resolves to 0 is not told. The format lives only for this call, so the
    // owner must copy what it keeps.
    if (const uint32_t target = SoundOutSlotTarget(owner, kSoundOutSlotOutputFormat)) {
      bridge::GuestInvoke<uint32_t>(target, owner, format.address());
    }
  }
  if (SoundOutPlatformSetTargets(voice, channels) == 0) {
    SoundHeapFree(matrix);
    // Cleared so that Finalize does not free the matrix again; the library voice stays in the
    // record for Finalize to release.
    v.dsp.matrix = 0;
    return 0;
  }
  // Both sends get their initial level before registration, which may raise one of them; the other
  // order would overwrite that.
  SoundOutPlatformSetLevel(voice, 1, 0, kSoundOutInitialSendLevel);
  SoundOutPlatformSetLevel(voice, 2, 0, kSoundOutInitialSendLevel);
  if (v.register_flag != 0 && *g_sound_out_send_bus != 0) SoundOutPlatformVoiceRegister(*g_sound_out_send_bus, voice);
  return 1;
}

void SoundOutPlatformVoiceRegister(uint32_t bus, uint32_t voice) {
  SoundOutSendBus& b = GuestRef<SoundOutSendBus>(bus);
  const uint32_t header = bus + uint32_t(offsetof(SoundOutSendBus, voices));
  SoundTreeInsertUniqueWith(kSoundWordSet, header, voice,
                            [voice](uint32_t element) { GuestRef<be<uint32_t>>(element) = voice; });
  // The first send wins when both are active, so at most one is raised; with neither active the
  // levels from Create stay.
  if (b.state[0] == kSoundOutSendActive) {
    SoundOutPlatformSetLevel(voice, 1, 0, SoundOutFixedSendLevel());
  } else if (b.state[1] == kSoundOutSendActive) {
    SoundOutPlatformSetLevel(voice, 2, 0, SoundOutFixedSendLevel());
  }
}

void SoundOutPlatformVoiceUnregister(uint32_t voice) {
  const uint32_t bus = *g_sound_out_send_bus;
  if (bus == 0) return;
  const uint32_t header = bus + uint32_t(offsetof(SoundOutSendBus, voices));
  bridge::GuestStackFrame frame;
  auto key = frame.Local<be<uint32_t>>();
  *key = voice;
  const uint32_t node = SoundTreeFindB(header, key.address());
  // The header doubles as the not-found answer, so a voice outside the set changes nothing.
  // Finalize can therefore call this whatever register_flag says.
  if (node != header) SoundTreeEraseNode(header, node);
}

void SoundOutPlatformVoiceFinalize(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  // Leaves the bus first, so that its set does not keep the address of a voice being taken apart.
  SoundOutPlatformVoiceUnregister(voice);
  // A voice let go while started (busy on the release list at the stop, or ended without a poll)
  // leaves the voice count with its library voice; else the limit fills and no voice starts again.
  if (v.started != 0) {
    g_sound_out_voice_count->count = g_sound_out_voice_count->count - 1;
    // Cleared with the count, so the same start is not given back twice.
    v.started = 0;
  }
  if (const uint32_t library = v.library_voice; library != 0) {
    // The library was handed the effect chain and the decoder at creation, so its voice goes
    // before either is released below.
    console::AudioVoiceRelease(library);
    v.library_voice = 0;
  }
  if (const uint32_t matrix = v.dsp.matrix; matrix != 0) {
    SoundHeapFree(matrix);
    v.dsp.matrix = 0;
  }
  v.description.class_table = kSoundItemTableClass;
  SoundMapTableClear(Field(voice, offsetof(SoundOutPlatformVoice, description) + offsetof(SoundItemSet, table)));
  SoundEffectChainDtor(Field(voice, offsetof(SoundOutPlatformVoice, description_node)));
  SoundFxChainDescFree(Field(voice, offsetof(SoundOutPlatformVoice, effect_chain_desc)));
  SoundFxChainDescInit(Field(voice, offsetof(SoundOutPlatformVoice, effect_chain_desc)));
  SoundDecoderCtxRelease(Field(voice, offsetof(SoundOutPlatformVoice, decoder_context)));
}

}  // namespace tarn::sound
