// The console's audio library and its 3D positioning library, as the game calls them: one audio
// engine; source voices that play submitted buffers (big-endian 16-bit PCM, or the console's
// compressed codec) once or looping at their rate times their pitch, through a volume and channel
// maps into the six main channels and two send (submix) voices; a callback once per processing
// pass. Every record is a big-endian guest record; a count with an address is a u8 count, three
// bytes, then the u32 address of the entries. Results are status words, negative on failure.
// Every entry takes the engine's lock, so any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

inline constexpr int32_t kAudioOk = 0;
inline constexpr int32_t kAudioFail = int32_t(0x80004005);       // also: no engine
inline constexpr int32_t kAudioInvalidCall = int32_t(0x88960001);  // bad voice, record or state
inline constexpr uint32_t kAudioRate = 48000;
inline constexpr uint32_t kAudioChannels = 6;
inline constexpr uint32_t kAudioSends = 2;
// Samples of one processing pass at kAudioRate.
inline constexpr uint32_t kAudioPassFrames = 256;
// The tap keeps this many recent passes of the main output.
inline constexpr uint32_t kAudioTapPasses = 64;
inline constexpr uint32_t kAudioMaxVoices = 256;
// Pitch is the natural logarithm of the frequency ratio: the voice plays at its rate times
// e^pitch, within these bounds (a pitch outside them is held at the bound).
inline constexpr float kAudioPitchMin = -6.9314718f;
inline constexpr float kAudioPitchMax = 6.9314718f;
// The frequency ratios those bounds stand for.
inline constexpr float kAudioRatioMin = 1.0f / 1024.0f;
inline constexpr float kAudioRatioMax = 1024.0f;
// A voice's target word: 0 is the main output, else a submix voice.
inline constexpr uint32_t kAudioMainOutput = 0;
inline constexpr uint8_t kAudioFormatPcm = 1;
inline constexpr uint8_t kAudioFormatXma = 3;
inline constexpr uint32_t kAudioXmaMaxStreams = 6;
inline constexpr uint32_t kAudioStartLoop = 1;
// AudioVoiceGetState's first byte.
inline constexpr uint8_t kAudioStatePlaying = 0x01;
inline constexpr uint8_t kAudioStateQueued = 0x40;

// AudioEngineInit's parameters: {0, 1, 0, 0, configuration address, 0}.
struct AudioEngineInitRecord {
  uint8_t zero;
  uint8_t one;
  uint8_t pad[2];
  be<uint32_t> configuration;  // a record of the image; its contents are not read
  be<uint32_t> reserved;
};
static_assert(sizeof(AudioEngineInitRecord) == 12 && offsetof(AudioEngineInitRecord, configuration) == 4);

// A count with an address.
struct AudioCountedList {
  uint8_t count;
  uint8_t pad[3];
  be<uint32_t> entries;
};
static_assert(sizeof(AudioCountedList) == 8 && offsetof(AudioCountedList, entries) == 4);

// One entry of a channel map: input channel to output channel at a linear volume.
struct AudioChannelMapEntry {
  uint8_t input;
  uint8_t output;
  uint8_t pad[2];
  be<float> volume;
};
static_assert(sizeof(AudioChannelMapEntry) == 8 && offsetof(AudioChannelMapEntry, volume) == 4);

// AudioVoiceSetOutputs' entries: a target voice (kAudioMainOutput or a submix voice) and the
// address of its channel map (an AudioCountedList of AudioChannelMapEntry).
struct AudioOutputTarget {
  be<uint32_t> voice;
  be<uint32_t> channel_map;
};
static_assert(sizeof(AudioOutputTarget) == 8 && offsetof(AudioOutputTarget, channel_map) == 4);

// AudioVoiceSetOutputVolumes' entry: an output index (into the list of AudioVoiceSetOutputs)
// and the address of an AudioCountedList of AudioChannelGain.
struct AudioOutputVolumes {
  uint8_t output;
  uint8_t pad[3];
  be<uint32_t> gains;
};
static_assert(sizeof(AudioOutputVolumes) == 8 && offsetof(AudioOutputVolumes, gains) == 4);

struct AudioChannelGain {
  uint8_t channel;
  uint8_t pad[3];
  be<float> gain;
};
static_assert(sizeof(AudioChannelGain) == 8 && offsetof(AudioChannelGain, gain) == 4);

// The source voice creation record (92 bytes).
struct AudioXmaStreamFormat {
  be<uint32_t> sample_rate;
  uint8_t channels;
  uint8_t pad[3];
};
static_assert(sizeof(AudioXmaStreamFormat) == 8 && offsetof(AudioXmaStreamFormat, channels) == 4);

struct AudioVoiceCreation {
  uint8_t kind;  // kAudioFormatPcm or kAudioFormatXma
  uint8_t pad1[3];
  uint8_t channels;  // PCM: channels; XMA: streams
  uint8_t pad5[3];
  AudioXmaStreamFormat streams[kAudioXmaMaxStreams];  // PCM: streams[0].sample_rate is the rate
  uint8_t pad56;
  uint8_t byte57;        // 3
  uint8_t destinations;  // 6: the matrix size
  uint8_t byte59;        // 1
  be<float> one;
  be<uint32_t> word64;
  be<uint32_t> decoder;  // XMA: set by the decoder open
  be<uint32_t> word72;
  be<uint32_t> effect_chain;  // 0, or an AudioEffectChain
  uint8_t rest[12];
};
static_assert(sizeof(AudioVoiceCreation) == 92);
static_assert(offsetof(AudioVoiceCreation, channels) == 4 && offsetof(AudioVoiceCreation, streams) == 8);
static_assert(offsetof(AudioVoiceCreation, byte57) == 57 && offsetof(AudioVoiceCreation, destinations) == 58);
static_assert(offsetof(AudioVoiceCreation, one) == 60 && offsetof(AudioVoiceCreation, decoder) == 68);
static_assert(offsetof(AudioVoiceCreation, effect_chain) == 76);

// The submit block (88 bytes): data, its size in bytes, and the loop.
struct AudioXmaLoop {
  be<uint32_t> start;
  be<uint32_t> end;
  uint8_t subframe_end;
  uint8_t subframe_skip;
  uint8_t pad[2];
};
static_assert(sizeof(AudioXmaLoop) == 12);

struct AudioSubmitBlock {
  be<uint32_t> data;
  be<uint32_t> size;
  be<int32_t> loop_count;  // -1 endless, 0 no loop
  union {
    struct {
      be<uint32_t> loop_start;   // PCM: bytes
      be<uint32_t> loop_length;  // PCM: bytes; 0 the whole buffer
    } pcm;
    AudioXmaLoop xma[kAudioXmaMaxStreams];
  };
  be<uint32_t> reserved;
};
static_assert(sizeof(AudioSubmitBlock) == 88 && offsetof(AudioSubmitBlock, loop_count) == 8);
static_assert(offsetof(AudioSubmitBlock, pcm) == 12 && offsetof(AudioSubmitBlock, xma) == 12);

// AudioVoiceGetState's record.
struct AudioVoiceStateRecord {
  uint8_t flags;  // kAudioStatePlaying, kAudioStateQueued
  uint8_t pad[3];
  be<uint32_t> buffers_queued;
  be<uint32_t> samples_played;
};
static_assert(sizeof(AudioVoiceStateRecord) == 12 && offsetof(AudioVoiceStateRecord, samples_played) == 8);

// AudioSubmixVoiceCreate's record (28 bytes).
struct AudioSubmixCreation {
  uint8_t zero;
  uint8_t one;
  uint8_t pad[2];
  be<uint32_t> sample_rate;  // kAudioRate
  uint8_t pad8;
  uint8_t channels;  // kAudioChannels
  uint8_t pad10[2];
  be<uint32_t> effect_chain;  // a record of the image; its contents are not read
  be<uint32_t> outputs;       // AudioCountedList of AudioOutputTarget
  be<uint32_t> reserved[2];
};
static_assert(sizeof(AudioSubmixCreation) == 28 && offsetof(AudioSubmixCreation, channels) == 9);
static_assert(offsetof(AudioSubmixCreation, effect_chain) == 12 && offsetof(AudioSubmixCreation, outputs) == 16);

// AudioVoiceSetEffectParams' record.
struct AudioEffectParams {
  be<uint32_t> settings;
  be<uint32_t> size;
};
static_assert(sizeof(AudioEffectParams) == 8);

// AudioDescriptionsRegister's description (12 bytes): an insert effect's registration. Its id byte
// is what voices' effect chains and AudioIdsUnregister name it by; words[0] is its create
// callback, a guest routine (init AudioEffectInit, allocator, effect word) -> status that stores
// the new effect object through the effect word; words[1] is not read.
struct AudioDescription {
  uint8_t id;
  uint8_t pad[3];
  be<uint32_t> words[2];
};
static_assert(sizeof(AudioDescription) == 12);

// Insert effects. A source voice whose creation names an effect chain gets one effect object per
// entry from the entry's registered effect; every processing pass then hands each object, in
// entry order, the voice's frames of that pass in place (kAudioPassFrames 32-bit floats per
// channel, interleaved, at kAudioRate) through its Process, before they are mixed. Process runs
// on the mixer's thread without the engine's lock; the voice's release waits (bounded) for a
// running one and then releases the objects. A Process that outlasts the wait, or that releases
// its own voice, releases them itself as it ends.
struct AudioEffectChainEntry {
  uint8_t effect;  // a registered id
  uint8_t pad[3];
  be<uint32_t> context;  // handed to the create callback
};
static_assert(sizeof(AudioEffectChainEntry) == 8 && offsetof(AudioEffectChainEntry, context) == 4);

// The chain: a count and the address of count pointers to entries.
struct AudioEffectChain {
  uint8_t count;
  uint8_t pad[3];
  be<uint32_t> entries;
};
static_assert(sizeof(AudioEffectChain) == 8 && offsetof(AudioEffectChain, entries) == 4);

// The create callback's init record: the effect's id, then the entry's context.
struct AudioEffectInit {
  be<uint32_t> effect;
  be<uint32_t> context;
};
static_assert(sizeof(AudioEffectInit) == 8);

// The allocator the create callback gets: an object whose class table's slot 0 is
// (allocator, bytes) -> the address of that many bytes of the guest heap, 0 when there is none.
inline constexpr uint32_t kAudioAllocatorSlotAllocate = 0;

// An effect object's class table, by slot.
inline constexpr uint32_t kAudioEffectSlotAddRef = 0;
inline constexpr uint32_t kAudioEffectSlotRelease = 1;
inline constexpr uint32_t kAudioEffectSlotGetInfo = 2;
inline constexpr uint32_t kAudioEffectSlotGetParam = 3;
inline constexpr uint32_t kAudioEffectSlotGetContext = 4;
inline constexpr uint32_t kAudioEffectSlotGetSixteen = 5;
inline constexpr uint32_t kAudioEffectSlotProcess = 6;  // (effect, buffer) -> status
inline constexpr uint32_t kAudioEffectSlotInitialize = 7;
inline constexpr uint32_t kAudioEffectSlotCount = 8;

// What AudioEffectBufferQuery tells of the buffer a Process call got.
struct AudioEffectBufferInfo {
  uint8_t unused0;
  uint8_t channels;
  be<uint16_t> unused2;
  be<uint32_t> sample_rate;
  be<uint32_t> data;  // the first sample
};
static_assert(sizeof(AudioEffectBufferInfo) == 12 && offsetof(AudioEffectBufferInfo, data) == 8);

// The 3D library's records.
struct Audio3DVector {
  be<float> x, y, z;
};
static_assert(sizeof(Audio3DVector) == 12);

struct Audio3DListener {
  Audio3DVector front;
  Audio3DVector top;
  Audio3DVector position;
  Audio3DVector velocity;
};
static_assert(sizeof(Audio3DListener) == 48 && offsetof(Audio3DListener, position) == 24);
static_assert(offsetof(Audio3DListener, velocity) == 36);

struct Audio3DCone {
  be<float> inner_angle, outer_angle;
  be<float> inner_volume, outer_volume;
  be<float> inner_lowpass, outer_lowpass;
  be<float> inner_reverb, outer_reverb;
};
static_assert(sizeof(Audio3DCone) == 32);

// A distance curve: points of {distance (scaled by the emitter's curve scaler), value}.
struct Audio3DCurvePoint {
  be<float> distance;
  be<float> value;
};
static_assert(sizeof(Audio3DCurvePoint) == 8);

struct Audio3DCurve {
  be<uint32_t> points;
  be<uint32_t> count;
};
static_assert(sizeof(Audio3DCurve) == 8);

struct Audio3DEmitter {
  be<uint32_t> cone;
  Audio3DVector front;
  Audio3DVector top;
  Audio3DVector position;
  Audio3DVector velocity;
  be<uint32_t> channel_count;
  be<float> channel_radius;
  be<uint32_t> channel_azimuths;
  be<uint32_t> volume_curve;
  be<uint32_t> lfe_curve;
  be<uint32_t> lowpass_direct_curve;
  be<uint32_t> lowpass_reverb_curve;
  be<uint32_t> reverb_curve;
  be<float> curve_distance_scaler;
  be<float> doppler_scaler;
};
static_assert(sizeof(Audio3DEmitter) == 92 && offsetof(Audio3DEmitter, position) == 28);
static_assert(offsetof(Audio3DEmitter, velocity) == 40 && offsetof(Audio3DEmitter, channel_count) == 52);
static_assert(offsetof(Audio3DEmitter, channel_azimuths) == 60 && offsetof(Audio3DEmitter, volume_curve) == 64);
static_assert(offsetof(Audio3DEmitter, curve_distance_scaler) == 84 && offsetof(Audio3DEmitter, doppler_scaler) == 88);

struct Audio3DDspSettings {
  be<uint32_t> matrix;  // destination_channels floats
  be<uint32_t> delay_times;
  be<uint32_t> source_channels;
  be<uint32_t> destination_channels;
  be<float> lpf_direct;
  be<float> lpf_reverb;
  be<float> reverb_level;
  be<float> doppler_factor;
  be<float> distance;
  be<float> emitter_velocity;
  be<float> listener_velocity;
};
static_assert(sizeof(Audio3DDspSettings) == 44 && offsetof(Audio3DDspSettings, destination_channels) == 12);
static_assert(offsetof(Audio3DDspSettings, doppler_factor) == 28 && offsetof(Audio3DDspSettings, distance) == 32);

inline constexpr uint32_t kAudio3DSpeakerMask = 0x3F;
inline constexpr uint32_t kAudio3DCalculateMatrix = 0x01;
inline constexpr uint32_t kAudio3DCalculateDoppler = 0x20;
// The azimuths the matrix pans over, radians clockwise from the front: front left, front right,
// centre, low frequency (never panned to), back left, back right.
inline constexpr float kAudio3DSpeakerAzimuths[kAudioChannels] = {-1.5707964f, 1.5707964f, 0.0f,
                                                                  0.0f,        -2.6179939f, 2.6179939f};
inline constexpr float kAudio3DDefaultSpeedOfSound = 343.5f;
// The Doppler factor stays within [1/3, 3]: each speed along the line is held within half the
// speed of sound.
inline constexpr float kAudio3DMaxSpeedFraction = 0.5f;

// The audio engine.
int32_t AudioEngineInit(uint32_t parameters, uint32_t reserved);
void AudioEngineShutdown();
// The routine (a guest routine) is called once per processing pass with the context; the
// registration word receives a non-zero id. Unregistering returns only once no call of the
// routine runs.
int32_t AudioPassCallbackRegister(uint32_t kind, uint32_t routine, uint32_t context, uint32_t registration);
int32_t AudioPassCallbackUnregister(uint32_t registration);
int32_t AudioDescriptionsRegister(uint32_t list);
int32_t AudioIdsUnregister(uint32_t list);
// Fills info (an AudioEffectBufferInfo) for the buffer a Process call got. Takes no lock.
int32_t AudioEffectBufferQuery(uint32_t buffer, uint32_t info);

// Voices: the voice word receives a non-zero voice.
int32_t AudioSourceVoiceCreate(uint32_t creation, uint32_t voice_word);
int32_t AudioSubmixVoiceCreate(uint32_t creation, uint32_t voice_word);
int32_t AudioVoiceRelease(uint32_t voice);
int32_t AudioVoiceSubmit(uint32_t voice, uint32_t block, uint32_t count);
int32_t AudioVoiceStart(uint32_t voice, uint32_t flags);
int32_t AudioVoiceStop(uint32_t voice, uint32_t flags);
int32_t AudioVoiceFlush(uint32_t voice);
int32_t AudioVoiceSetVolume(uint32_t voice, float volume);
int32_t AudioVoiceGetVolume(uint32_t voice, uint32_t volume_word);
int32_t AudioVoiceSetPitch(uint32_t voice, float pitch);
int32_t AudioVoiceSetOutputs(uint32_t voice, uint32_t list);
int32_t AudioVoiceSetOutputVolumes(uint32_t voice, uint32_t list);
// The play position: bytes of the buffer reached; the queued count: samples played since start.
int32_t AudioVoiceGetPosition(uint32_t voice, uint32_t position_word);
int32_t AudioVoiceGetQueuedCount(uint32_t voice, uint32_t count_word);
int32_t AudioVoiceGetState(uint32_t voice, uint32_t state);
// The guest wrote bytes more of the PCM buffer the voice loops where it lies (a ring filled in
// order behind the play position): the passes after this call read what it wrote, and a pass that
// reaches bytes not written since it last played them plays silence there (an underrun). A write
// of 0 bytes, before the first rewrite, says the voice's buffer is such a ring: from then on it
// plays its first lap as it lies and past that only what it is told of.
int32_t AudioVoiceBufferWritten(uint32_t voice, uint32_t bytes);
// Passes since the voice's last submit that ran past what was written (0 for no such voice).
uint64_t AudioVoiceUnderruns(uint32_t voice);
int32_t AudioVoiceSetEffectEnabled(uint32_t voice, uint32_t effect, uint32_t enabled);
int32_t AudioVoiceSetEffectParams(uint32_t voice, uint32_t effect, uint32_t a, uint32_t b, uint32_t params);

// The 3D library.
int32_t Audio3DInit(uint32_t speaker_mask, float speed_of_sound);
int32_t Audio3DCalculate(uint32_t listener, uint32_t emitter, uint32_t flags, uint32_t dsp);

// The calling thread's id (the one critical sections record).
uint32_t GuestGetCurrentThreadId();

// For tests and the runtime: the processing passes.
// Runs one pass now (the thread does the same at the device's pace): the callbacks, then every
// playing voice mixed, the sends, then the main output kept in the tap.
void AudioRunPass();
// The tap's passes of the main output, oldest first, interleaved kAudioChannels floats each;
// passes (when given) receives the count of passes mixed as it stands with them, so that a
// reader can tell the passes it has not seen.
std::vector<float> AudioTapRead(uint64_t* passes = nullptr);
// Clears the tap.
void AudioTapClear();
// Passes run since the engine was made.
uint64_t AudioPassCount();
// A send voice's last pass (interleaved kAudioChannels floats); empty for a voice that is not one.
std::vector<float> AudioSubmixLastPass(uint32_t voice);
// Makes the source voice answer playing to AudioVoiceGetState whatever it does, until cleared
// (a voice that stays busy after its stop); false for no such voice.
bool AudioVoiceHoldBusy(uint32_t voice, bool busy);
// The processing thread, paced by the runtime's audio device (the dummy driver headless): started
// by AudioEngineInit when the runtime has a device; tests drive passes with AudioRunPass instead.
bool AudioThreadRunning();

}  // namespace orvix::console
