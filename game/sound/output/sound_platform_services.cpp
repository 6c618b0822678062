/*
 * Drives the console audio library for platform voices: an operation finds the library voice in
 * the voice record, makes the call and turns a negative answer into a trace and, in most cases, a
 * result of 0. The record keeps what later calls depend on, such as the started flag, the hold
 * flag in word104 and the submit block that the data and loop setters prepare. The started flag
 * and the global voice count move together here, so a voice is counted down once, whether a poll
 * or a stop comes first. Levels given by callers are converted to gains before they reach the
 * library.
 */
#include "game/sound/output/sound_platform_services.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/vec3.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/heaps.h"

namespace tarn::sound {

using core::GuestFieldAddress;
using core::GuestRef;
namespace console = orvix::console;

namespace {

SoundOutPlatformVoice& Voice(uint32_t voice) { return GuestRef<SoundOutPlatformVoice>(voice); }

uint32_t LibraryVoice(uint32_t voice) { return Voice(voice).library_voice; }

// A library answer: true when it succeeded, else traced with the service's message.
bool Succeeded(int32_t result, const char* message) {
  if (result >= 0) return true;
  SoundOutTrace("%s (0x%08X)", message, uint32_t(result));
  return false;
}

void Normalise(orvix::console::Audio3DVector& v) {
  math::Vec3 w{v.x, v.y, v.z};
  math::Vec3NormalizeGuarded(&w, &w);
  v.x = w.x;
  v.y = w.y;
  v.z = w.z;
}

}  // namespace

// Scoped hold on the voice's own critical section. Only the section's address is kept, so the
// voice must outlive the lock. The thread that holds the section may enter it again.
SoundOutPlatformVoiceLock::SoundOutPlatformVoiceLock(uint32_t voice)
    : section_(GuestFieldAddress<SoundOutPlatformVoice>(voice, Voice(voice).lock)) {
  console::RtlEnterCriticalSection(section_);
}

SoundOutPlatformVoiceLock::~SoundOutPlatformVoiceLock() { console::RtlLeaveCriticalSection(section_); }

// The conversion is exponential: level 0 gives gain 1, since any base to the power 0 is 1.
float SoundOutLevelGain(float level) {
  return float(console::GuestPow(kSoundOutGainBase, double(level) * kSoundOutGainFactor));
}

uint32_t SoundOutPlatformSetTargets(uint32_t voice, uint32_t mode) {
  SoundOutPlatformVoice& v = Voice(voice);
  const uint32_t n = v.dsp.destination_channels;
  const uint64_t bytes = uint64_t{n} * sizeof(console::AudioChannelMapEntry);
  // The size is computed in 64 bits and held at UINT32_MAX, so a huge channel count asks for an
  // allocation that is too large rather than one wrapped to a small size that the loop would
  // overrun.
  const uint32_t entries = console::GuestOperatorNew(bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes));
  if (entries == 0) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    auto& e = GuestRef<console::AudioChannelMapEntry>(entries + i * uint32_t(sizeof(console::AudioChannelMapEntry)));
    if (mode == kSoundOutTargetsMono) e.input = 0;
    if (mode == kSoundOutTargetsByChannel) e.input = uint8_t(i);
    e.output = uint8_t(i);
    e.volume = kSoundOutZero;
  }
  bridge::GuestStackFrame frame;
  auto map = frame.Local<console::AudioCountedList>();
  map->count = uint8_t(n);
  map->entries = entries;
  const uint32_t target_bytes = 3 * uint32_t(sizeof(console::AudioOutputTarget));
  const uint32_t targets = frame.Allocate(target_bytes);
  const uint32_t bus = *g_sound_out_send_bus;
  // Without a send bus the two send targets get voice 0, and the list still has three entries. All
  // three targets share the one channel map.
  const uint32_t sends[3] = {console::kAudioMainOutput, bus == 0 ? 0u : uint32_t(GuestRef<SoundOutSendBus>(bus).send[0]),
                             bus == 0 ? 0u : uint32_t(GuestRef<SoundOutSendBus>(bus).send[1])};
  for (uint32_t i = 0; i < 3; ++i) {
    auto& t = GuestRef<console::AudioOutputTarget>(targets + i * uint32_t(sizeof(console::AudioOutputTarget)));
    t.voice = sends[i];
    t.channel_map = map.address();
  }
  auto list = frame.Local<console::AudioCountedList>();
  list->count = 3;
  list->entries = targets;
  const int32_t result = console::AudioVoiceSetOutputs(v.library_voice, list.address());
  console::GuestOperatorDelete(entries);
  return Succeeded(result, "platform voice: output targets refused") ? 1 : 0;
}

uint32_t SoundOutPlatformQuery(uint32_t voice, uint32_t position_word) {
  bridge::GuestStackFrame frame;
  // The answer goes to a local word first, so the caller's word changes only on success.
  auto position = frame.Local<be<uint32_t>>();
  if (!Succeeded(console::AudioVoiceGetPosition(LibraryVoice(voice), position.address()),
                 "platform voice: position query failed")) {
    return 0;
  }
  GuestRef<be<uint32_t>>(position_word) = *position;
  return 1;
}

uint32_t SoundOutPlatformBufferWritten(uint32_t voice, uint32_t bytes) {
  return Succeeded(console::AudioVoiceBufferWritten(LibraryVoice(voice), bytes),
                   "platform voice: a buffer write went unseen")
             ? 1
             : 0;
}

uint32_t SoundOutPlatformQueryCount(uint32_t voice, uint32_t count_word) {
  return Succeeded(console::AudioVoiceGetQueuedCount(LibraryVoice(voice), count_word),
                   "platform voice: count query failed")
             ? 1
             : 0;
}

// Gives 1 while playing or queued, 0 when idle, and the library's negative code when the query
// failed. A caller testing for non-zero, as SoundOutPlatformPoll does, therefore takes a failed
// query for busy.
int32_t SoundOutPlatformBusy(uint32_t voice) {
  bridge::GuestStackFrame frame;
  auto state = frame.Local<console::AudioVoiceStateRecord>();
  const int32_t result = console::AudioVoiceGetState(LibraryVoice(voice), state.address());
  if (!Succeeded(result, "platform voice: state query failed")) return result;
  return (state->flags & (console::kAudioStatePlaying | console::kAudioStateQueued)) != 0 ? 1 : 0;
}

uint32_t SoundOutPlatformSetVolume(uint32_t voice, float level) {
  return Succeeded(console::AudioVoiceSetVolume(LibraryVoice(voice), SoundOutLevelGain(level)),
                   "platform voice: volume refused")
             ? 1
             : 0;
}

uint32_t SoundOutPlatformSetFrequency(uint32_t voice, float value) {
  return Succeeded(console::AudioVoiceSetPitch(LibraryVoice(voice), value), "platform voice: pitch refused") ? 1 : 0;
}

uint32_t SoundOutPlatformPoll(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  // A held voice that does not loop has been stopped in the library and could look idle, so the
  // hold flag answers busy before the library is asked.
  if (v.started != 0 && v.word104 != 0) return 1;
  if (SoundOutPlatformBusy(voice) != 0) return 1;
  if (v.started != 0) {
    g_sound_out_voice_count->count = g_sound_out_voice_count->count - 1;
    v.started = 0;
  }
  return 0;
}

uint32_t SoundOutPlatformStop(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  // The count and the started flag change only after both the stop and the flush succeeded, so a
  // refused stop can be tried again with the count still right.
  if (!Succeeded(console::AudioVoiceStop(v.library_voice, 1), "platform voice: stop failed")) return 0;
  if (!Succeeded(console::AudioVoiceFlush(v.library_voice), "platform voice: flush failed")) return 0;
  // A voice that was never started, stopped before or found idle was counted down already.
  if (v.started != 0) g_sound_out_voice_count->count = g_sound_out_voice_count->count - 1;
  v.started = 0;
  return 1;
}

uint32_t SoundOutPlatformHold(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  // A second hold returns here. Without this a looping voice would save the already lowered volume
  // over held_volume and lose the one to restore.
  if (v.word104 != 0) return 1;
  // A voice that does not loop is stopped but not flushed, unlike in SoundOutPlatformStop. A
  // looping one keeps running at volume kSoundOutZero, so its position moves on during the hold.
  if (v.looping == 0) {
    if (!Succeeded(console::AudioVoiceStop(v.library_voice, 1), "platform voice: hold stop failed")) return 0;
  } else {
    console::AudioVoiceGetVolume(v.library_voice, GuestFieldAddress<SoundOutPlatformVoice>(voice, v.held_volume));
    if (!Succeeded(console::AudioVoiceSetVolume(v.library_voice, kSoundOutZero), "platform voice: hold volume refused")) {
      return 0;
    }
  }
  v.word104 = 1;
  return 1;
}

uint32_t SoundOutPlatformUnhold(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  if (v.word104 == 0) return 1;
  // Undoes whichever way the hold took, so looping must not change between the two calls. On
  // failure word104 stays set and the call can be repeated.
  if (v.looping == 0) {
    if (!Succeeded(console::AudioVoiceStart(v.library_voice, 0), "platform voice: unhold start failed")) return 0;
  } else {
    if (!Succeeded(console::AudioVoiceSetVolume(v.library_voice, v.held_volume), "platform voice: unhold volume refused")) {
      return 0;
    }
  }
  v.word104 = 0;
  return 1;
}

uint32_t SoundOutPlatformSetLevel(uint32_t voice, uint8_t output, uint32_t scale, float level) {
  SoundOutPlatformVoice& v = Voice(voice);
  const float g = SoundOutLevelGain(level);
  if (output == kSoundOutMainOutput) v.main_level = level;
  bridge::GuestStackFrame frame;
  const uint32_t gains = frame.Allocate(console::kAudioChannels * uint32_t(sizeof(console::AudioChannelGain)));
  const uint32_t matrix = v.dsp.matrix;
  const bool scaled = scale != 0 && matrix != 0 &&
                      console::GuestRangeInMemory("SoundOutPlatformSetLevel", matrix, console::kAudioChannels * 4);
  for (uint32_t i = 0; i < console::kAudioChannels; ++i) {
    auto& e = GuestRef<console::AudioChannelGain>(gains + i * uint32_t(sizeof(console::AudioChannelGain)));
    e.channel = uint8_t(i);
    // With a gain of 0.5 and a matrix entry of 0.5 the channel gets 0.25. Without scaling, or with
    // a matrix that is absent or not in memory, every channel gets the plain gain.
    e.gain = scaled ? g * float(GuestRef<be<float>>(matrix + 4 * i)) : g;
  }
  auto gain_list = frame.Local<console::AudioCountedList>();
  gain_list->count = uint8_t(console::kAudioChannels);
  gain_list->entries = gains;
  auto volumes = frame.Local<console::AudioOutputVolumes>();
  volumes->output = output;
  volumes->gains = gain_list.address();
  auto list = frame.Local<console::AudioCountedList>();
  list->count = 1;
  list->entries = volumes.address();
  return Succeeded(console::AudioVoiceSetOutputVolumes(v.library_voice, list.address()),
                   "platform voice: output volumes refused")
             ? 1
             : 0;
}

uint32_t SoundOutPlatformSetPan(uint32_t voice, uint8_t position) {
  SoundOutPlatformVoice& v = Voice(voice);
  int32_t first = 0;
  int32_t second = 0;
  SoundPanSplit(0, position, &first, &second);
  const uint32_t matrix = v.dsp.matrix;
  if (matrix != 0 && console::GuestRangeInMemory("SoundOutPlatformSetPan", matrix, console::kAudioChannels * 4)) {
    GuestRef<be<float>>(matrix) = SoundOutLevelGain(float(first) * kSoundOutLevelScale);
    GuestRef<be<float>>(matrix + 4) = SoundOutLevelGain(float(second) * kSoundOutLevelScale);
    for (uint32_t i = 2; i < console::kAudioChannels; ++i) GuestRef<be<float>>(matrix + 4 * i) = kSoundOutZero;
  }
  // SoundOutPlatformSetLevel reads the matrix just written, so this comes last. Going through it
  // also replaces main_level with kSoundOutZero.
  return SoundOutPlatformSetLevel(voice, kSoundOutMainOutput, 1, kSoundOutZero);
}

void SoundOutBufferSetData(uint32_t voice, uint32_t data, uint32_t size) {
  SoundOutPlatformVoice& v = Voice(voice);
  v.submit.data = data;
  v.submit.size = size;
}

uint32_t SoundOutBufferSetLoop(uint32_t voice, uint32_t start, uint32_t length) {
  SoundOutPlatformVoice& v = Voice(voice);
  // The sum in 64 bits: a start and length that wrap to the size are no region of the data.
  if (uint64_t{start} + length != v.submit.size) return 0;
  if (length == 0) {
    v.submit.loop_count = 0;
    v.submit.pcm.loop_start = 0;
    v.submit.pcm.loop_length = 0;
  } else {
    v.submit.loop_count = -1;
    v.submit.pcm.loop_start = start;
    v.submit.pcm.loop_length = length;
  }
  return 1;
}

uint32_t SoundOutXmaLoopCopy(uint32_t voice, uint32_t xma_format) {
  SoundOutPlatformVoice& v = Voice(voice);
  // An unreadable header answers 1 with the submit block untouched; when only the stream records
  // are unreadable, loop_count has already been set.
  if (!console::GuestRangeInMemory("SoundOutXmaLoopCopy", xma_format, sizeof(SoundOutXmaFormatHead))) return 1;
  const SoundOutXmaFormatHead& head = GuestRef<SoundOutXmaFormatHead>(xma_format);
  v.submit.loop_count = head.loop_count != 0 ? -1 : 0;
  // The cap limits how many entries of the submit block's xma array a stream count read from the
  // header can touch.
  const uint32_t streams = std::min<uint32_t>(head.stream_count, console::kAudioXmaMaxStreams);
  const uint32_t records = xma_format + uint32_t(sizeof(SoundOutXmaFormatHead));
  if (!console::GuestRangeInMemory("SoundOutXmaLoopCopy", records, uint64_t{streams} * sizeof(SoundOutXmaStreamRecord))) {
    return 1;
  }
  for (uint32_t i = 0; i < streams; ++i) {
    const auto& r = GuestRef<SoundOutXmaStreamRecord>(records + i * uint32_t(sizeof(SoundOutXmaStreamRecord)));
    console::AudioXmaLoop& loop = v.submit.xma[i];
    loop.start = r.loop_start;
    loop.end = r.loop_end;
    // One byte carries both values: 0x73 gives subframe_end 7 and subframe_skip 3.
    loop.subframe_end = uint8_t(r.loop_subframes >> 4);
    loop.subframe_skip = uint8_t(r.loop_subframes & 0xF);
  }
  return 1;
}

void SoundOutListenerSet(uint32_t listener) {
  // The 3D calculation reads the listener on other threads: both sides hold mutex B.
  SoundLockBScope lock;
  console::Audio3DListener& l = *g_sound_out_listener;
  // The vectors are copied in first and normalised in place, so the shared listener briefly holds
  // directions as the caller gave them; the lock has to span all three steps. The caller's record
  // is not changed.
  l = GuestRef<console::Audio3DListener>(listener);
  Normalise(l.front);
  Normalise(l.top);
}

uint32_t SoundOutDecoderOpen(uint32_t voice, uint32_t result_word) {
  SoundOutPlatformVoice& v = Voice(voice);
  const uint32_t context = GuestFieldAddress<SoundOutPlatformVoice>(voice, v.decoder_context);
  if (SoundDecoderCtxOpen(context, g_sound_decoder_description.address(), voice) < 0) return 0;
  GuestRef<SoundDecoderCtx>(context).word12 = 1;
  const uint32_t handle = SoundDecoderCtxHandle(context);
  GuestRef<be<uint32_t>>(result_word) = handle;
  return handle;
}

int32_t SoundOutPlatformVoicePullSource(uint32_t voice, uint32_t request, uint32_t produced) {
  // Held across the whole pull, so SoundOutPlatformVoiceSetOwner on another thread waits until it
  // is done. A missing source answers -1, negative like a failed pull.
  SoundOutPlatformVoiceLock lock(voice);
  const uint32_t node = GuestFieldAddress<SoundOutPlatformVoice>(voice, Voice(voice).description_node);
  const uint32_t source = SoundOutVoiceCallGetSource(node, 0);
  if (source == 0) return -1;
  return SoundOutCallPull(source, request, produced, voice);
}

void SoundOutPlatformVoiceSetOwner(uint32_t voice, uint32_t owner) {
  SoundOutPlatformVoiceLock lock(voice);
  Voice(voice).owner_node = owner;
}

}  // namespace tarn::sound
