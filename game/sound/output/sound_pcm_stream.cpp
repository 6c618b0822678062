/*
 * Keeps a looping platform voice supplied with 16-bit PCM by refilling the part of its ring that
 * has been played. Opening checks the source's format, derives the sizes and makes the voice and
 * ring; the first service pass fills the ring and starts the voice, and later passes measure the
 * play position against the write cursor and pull the chunks in between. The pass reaches the
 * steps of a class through its slot table, so the tables must be filled before an instance is
 * opened. State, cursor and sizes live in the instance, which also owns the voice and the ring.
 */
#include "game/sound/output/sound_pcm_stream.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_node_queries.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_voice_params.h"
#include "game/sound/output/sound_voice_start.h"
#include "game/sound/output/sound_wave_record.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_stream_base_table{"sound.out_stream_base_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_pcm_stream_table{"sound.out_pcm_stream_table"};

TARN_GUEST_FUNCTION(SoundOutPcmStreamCreateVoice);
TARN_GUEST_FUNCTION(SoundOutPcmStreamFreeChunks);
TARN_GUEST_FUNCTION(SoundOutPcmStreamOtherChunks);
TARN_GUEST_FUNCTION(SoundOutPcmStreamWriteCursor);
TARN_GUEST_FUNCTION(SoundOutPcmStreamSetMark);
TARN_GUEST_FUNCTION(SoundOutPcmStreamStart);

namespace {

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr uint32_t kBitsPerSample = 16;
constexpr uint32_t kChunkMsTimesFive = 5 * 8;  // 40 ms as 5 x 8 per 1000
constexpr uint32_t kMsPerSecond = 1000;

SoundOutStreamBase& Base(uint32_t instance) { return GuestRef<SoundOutStreamBase>(instance); }
SoundOutPcmStream& Stream(uint32_t instance) { return GuestRef<SoundOutPcmStream>(instance); }

uint32_t Slot(uint32_t instance, uint32_t slot) { return SoundOutSlotTarget(instance, slot); }

// A class that leaves a slot empty answers 0 there, which stops the pass.
uint32_t CallWord(uint32_t instance, uint32_t slot) {
  const uint32_t target = Slot(instance, slot);
  return target ? bridge::GuestInvoke<uint32_t>(target, instance) : 0;
}

void CallWriteCursor(uint32_t instance, uint32_t request) {
  const uint32_t target = Slot(instance, kSoundOutStreamSlotWriteCursor);
  if (target != 0) bridge::GuestInvoke<void>(target, instance, request);
}

// The voice is finalised before the ring is freed because it plays out of that memory. Both words
// are zeroed, so a second call does nothing: a failed voice creation calls this, and the
// destructor calls it again on the same instance.
void ReleaseVoiceAndBuffer(SoundOutPcmStream& s) {
  if (s.voice != 0) {
    SoundOutPlatformVoiceFinalize(s.voice);
    SoundHeapFree(s.voice);
    s.voice = 0;
  }
  if (s.buffer != 0) {
    SoundHeapFree(s.buffer);
    s.buffer = 0;
  }
}

// The silence a pull status leaves in the chunk just pulled; bytes is at most the chunk.
void FillSilence(int32_t status, uint32_t destination, uint32_t chunk, uint32_t bytes) {
  // Example with a 7680-byte chunk: status 1 with 1920 bytes produced keeps those and zeroes the
  // 5760 behind them, while status 3 zeroes all 7680. A status of 0 or 5 leaves the chunk as the
  // pull wrote it.
  switch (status) {
    case 1:
    case 2:
    case 4:
    case 6:
      if (bytes == 0) {
        SoundMemFill(destination, 0, chunk);
      } else if (bytes < chunk) {
        SoundMemFill(destination + bytes, 0, chunk - bytes);
      }
      return;
    case 3:
    case 7:
    case 8: SoundMemFill(destination, 0, chunk); return;
    default:
      // After a failed pull the chunk still holds what it held last time round the ring: what was
      // not produced is silenced rather than repeated.
      if (status < 0 && bytes < chunk) SoundMemFill(destination + bytes, 0, chunk - bytes);
      return;
  }
}

}  // namespace

// The base table stays empty, so a slot called through it answers 0. In the PCM table one function
// serves three slots: before a chunk, once it is filled and after it.
void SoundOutPcmStreamTablesStaticInit() {
  *g_sound_out_stream_base_table = SoundOutClassTable{};
  SoundOutClassTable& t = *g_sound_out_pcm_stream_table;
  t = SoundOutClassTable{};
  t.slots[kSoundOutStreamSlotPlayingChunks] = TARN_GUEST_ADDRESS(SoundOutPcmStreamFreeChunks);
  t.slots[kSoundOutStreamSlotCreateVoice] = TARN_GUEST_ADDRESS(SoundOutPcmStreamCreateVoice);
  t.slots[kSoundOutStreamSlotStart] = TARN_GUEST_ADDRESS(SoundOutPcmStreamStart);
  t.slots[kSoundOutStreamSlotWriteCursor] = TARN_GUEST_ADDRESS(SoundOutPcmStreamWriteCursor);
  t.slots[kSoundOutStreamSlotFilled] = TARN_GUEST_ADDRESS(SoundOutPcmStreamSetMark);
  t.slots[kSoundOutStreamSlotBeforeChunk] = TARN_GUEST_ADDRESS(SoundOutPcmStreamSetMark);
  t.slots[kSoundOutStreamSlotAfterChunk] = TARN_GUEST_ADDRESS(SoundOutPcmStreamSetMark);
  t.slots[kSoundOutStreamSlotOtherChunks] = TARN_GUEST_ADDRESS(SoundOutPcmStreamOtherChunks);
}
TARN_GUEST_FUNCTION(SoundOutPcmStreamTablesStaticInit);

void SoundOutStreamBaseCtor(uint32_t instance) {
  SoundOutStreamBase& b = Base(instance);
  std::memset(&b, 0, sizeof(b));
  b.vtable = g_sound_out_stream_base_table.address();
  b.buffer_time = kZero;
  b.chunk_time = kZero;
  b.bytes_per_unit = kZero;
  // Set explicitly because the cleared value 0 would mean opened.
  b.state = kSoundOutStreamClosed;
}

void SoundOutStreamBaseDtor(uint32_t instance) { Base(instance).vtable = g_sound_out_stream_base_table.address(); }

uint32_t SoundOutPcmStreamCtor(uint32_t instance) {
  SoundOutStreamBaseCtor(instance);
  SoundOutPcmStream& s = Stream(instance);
  // The base constructor installed the empty table, so this must follow it.
  s.base.vtable = g_sound_out_pcm_stream_table.address();
  s.buffer = 0;
  s.voice = 0;
  std::memset(&s.settings, 0, sizeof(s.settings));
  return instance;
}

void SoundOutPcmStreamDtor(uint32_t instance) {
  SoundOutPcmStream& s = Stream(instance);
  s.base.vtable = g_sound_out_pcm_stream_table.address();
  ReleaseVoiceAndBuffer(s);
  SoundOutStreamBaseDtor(instance);
}

uint32_t SoundOutPcmStreamOpen(uint32_t instance, uint32_t source, uint32_t manager_node, uint32_t arg) {
  SoundOutStreamBase& b = Base(instance);
  // A non-zero source doubles as the opened flag. It is set before the voice is made, so an
  // instance whose voice creation failed is refused here from then on.
  if (source == 0 || b.source != 0) return kSoundOutStreamRefused;
  bridge::GuestStackFrame frame;
  auto format = frame.Local<SoundOutFormat>();
  SoundOutNodeGetFormat(source, format.address());
  const uint32_t channels = format->channels;
  if (format->code != kSoundOutFormatPcm16 || format->bits != kBitsPerSample || (channels != 1 && channels != 2)) {
    return kSoundOutStreamRefused;
  }
  b.source = source;
  b.manager_node = manager_node;
  b.owner_arg = arg;
  b.channels = channels;
  b.sample_rate = format->rate;
  b.bits = kBitsPerSample;
  b.frame_size = channels * 2;
  const uint64_t bytes_per_second = uint64_t(b.frame_size) * uint32_t(format->rate);
  // 48,000 Hz stereo has 4-byte frames and 192,000 bytes per second, which gives 192 bytes per
  // millisecond.
  b.bytes_per_unit = float(bytes_per_second) * kSoundOutStreamTimeScale;
  // Voice creation reads the rate, frame size, bits and node stored above, so those come first;
  // the state leaves closed only once it succeeded.
  if (CallWord(instance, kSoundOutStreamSlotCreateVoice) == 0) return kSoundOutStreamRefused;
  b.state = kSoundOutStreamOpened;
  return instance;
}

uint32_t SoundOutPcmStreamCreateVoice(uint32_t instance) {
  SoundOutPcmStream& s = Stream(instance);
  SoundOutStreamBase& b = s.base;
  // At 48,000 Hz stereo this is 40 x 48,000 x 4 / 1000 = 7680 bytes, so the ring takes 38,400.
  // Multiplying first means the integer division drops only the final fraction.
  const uint32_t chunk = (kChunkMsTimesFive * uint32_t(b.sample_rate) * uint32_t(b.frame_size)) / kMsPerSecond;
  b.chunk_size = chunk;
  b.buffer_size = kSoundOutStreamChunks * chunk;
  const float per_unit = kOne / float(b.bytes_per_unit);
  b.chunk_time = float(chunk) * per_unit;
  b.buffer_time = float(kSoundOutStreamChunks * chunk) * per_unit;

  const uint32_t voice = SoundHeapAlloc(kSoundOutPlatformVoiceBytes);
  s.voice = voice != 0 ? SoundOutPlatformVoiceCtor(voice) : 0;
  if (s.voice != 0) s.buffer = SoundHeapAlloc(b.buffer_size);
  if (s.voice != 0 && s.buffer != 0) {
    SoundMemFill(s.buffer, 0, b.buffer_size);
    bridge::GuestStackFrame frame;
    auto format = frame.Local<SoundOutPcmWaveFormat>();
    SoundOutPcmWaveFormatSet(*format, 1, b.channels, b.sample_rate, uint32_t(b.bits) & 0xFFFF);
    const uint32_t sends = SoundMgrNodePredicate(b.manager_node);
    if (SoundOutPlatformVoiceInit(s.voice, format.address(), 0, sends, 1, orvix::console::kAudioFormatPcm, 1) != 0) {
      // The data must be set before the loop: SoundOutBufferSetLoop refuses a region that does not
      // add up to the size recorded here. Start 0 with the full length loops the whole ring.
      SoundOutBufferSetData(s.voice, s.buffer, b.buffer_size);
      if (SoundOutBufferSetLoop(s.voice, 0, b.buffer_size) != 0) return 1;
    }
  }
  ReleaseVoiceAndBuffer(s);
  return 0;
}

uint32_t SoundOutPcmStreamFreeChunks(uint32_t instance) {
  const SoundOutPcmStream& s = Stream(instance);
  bridge::GuestStackFrame frame;
  auto position = frame.Local<be<uint32_t>>();
  if (s.voice == 0 || SoundOutPlatformQuery(s.voice, position.address()) == 0) return 0;
  // How far the play position is ahead of the write cursor, going round the ring. With a ring of
  // 38,400, position 1000 and cursor 30,720 the difference is -29,720, which becomes 8680: one
  // free chunk of 7680.
  int32_t gap = int32_t(uint32_t(*position) - uint32_t(s.base.write_cursor));
  if (gap < 0) gap += int32_t(uint32_t(s.base.buffer_size));
  const uint32_t chunk = s.base.chunk_size;
  // A gap of exactly one chunk still answers 0, so a chunk is offered only once the position has
  // moved beyond its end.
  if (chunk == 0 || uint32_t(gap) <= chunk) return 0;
  return uint32_t(gap) / chunk;
}

uint32_t SoundOutPcmStreamOtherChunks(uint32_t instance) {
  const SoundOutStreamBase& b = Base(instance);
  // The voice starts at the ring's head once this pass is done: filled by then, the source's first
  // samples are heard at once rather than after a round of the silence the ring was cleared with.
  if (b.state == kSoundOutStreamOpened) return b.chunk_size == 0 ? 0 : uint32_t(b.buffer_size) / b.chunk_size;
  return SoundOutPcmStreamFreeChunks(instance);
}

void SoundOutPcmStreamWriteCursor(uint32_t instance, uint32_t request) {
  const SoundOutPcmStream& s = Stream(instance);
  SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  // The cursor is a byte offset that moves by whole chunks, so the pull writes straight into the
  // ring. A 7680-byte chunk of 4-byte frames asks for 1920 frames.
  r.destination = s.buffer + s.base.write_cursor;
  const uint32_t frame = s.base.frame_size;
  r.frames = frame == 0 ? 0 : uint32_t(s.base.chunk_size) / frame;
}

uint32_t SoundOutPcmStreamSetMark(uint32_t instance) {
  Base(instance).mark = 1;
  return 1;
}

uint32_t SoundOutPcmStreamStart(uint32_t instance) {
  const uint32_t voice = Stream(instance).voice;
  if (voice == 0) return 0;
  // The voice gets the settings block inside the instance, so parameters stored by
  // SoundOutPcmStreamSetParams before the start are the ones passed on; without any, the block
  // holds the constructor's zeroes.
  return SoundOutPlatformVoiceStart(voice, instance + uint32_t(offsetof(SoundOutPcmStream, settings)));
}

uint32_t SoundOutPcmStreamSetParams(uint32_t instance, uint32_t block) {
  SoundOutPcmStream& s = Stream(instance);
  if (s.voice == 0) return 0;
  s.settings = GuestRef<SoundPlayParams>(block);
  const uint32_t state = s.base.state;
  if (state == kSoundOutStreamClosed || state == kSoundOutStreamReleased) return 0;
  return SoundOutPlatformVoiceApplyParams(s.voice, block);
}

uint32_t SoundOutPcmStreamService(uint32_t instance) {
  SoundOutStreamBase& b = Base(instance);
  if (b.source == 0 || b.state > kSoundOutStreamReleased) return 0;
  if (b.state == kSoundOutStreamClosed || b.state == kSoundOutStreamReleased) return 1;
  const uint32_t n = CallWord(instance, b.state == kSoundOutStreamPlaying ? kSoundOutStreamSlotPlayingChunks
                                                                        : kSoundOutStreamSlotOtherChunks);
  bridge::GuestStackFrame frame;
  auto request = frame.Local<SoundOutPullRequest>();
  auto produced = frame.Local<be<uint32_t>>();
  for (uint32_t k = 0; k < n;) {
    *produced = 0;
    if (CallWord(instance, kSoundOutStreamSlotBeforeChunk) == 0) return 0;
    CallWriteCursor(instance, request.address());
    int32_t status;
    if (b.state == kSoundOutStreamDraining) {
      b.state = kSoundOutStreamClosed;
      if (b.drained >= b.buffer_size) return CallWord(instance, kSoundOutStreamSlotAfterChunk) != 0 ? 1 : 0;
      b.drained = b.drained + b.chunk_size;
      status = kSoundOutPullEnded;
    } else {
      status = SoundOutCallPull(b.source, request.address(), produced.address(), instance);
    }
    const uint32_t chunk = b.chunk_size;
    // The product is taken in 64 bits and capped at the chunk: an answer larger than requested
    // then counts as a full chunk and the silence length cannot wrap.
    const uint64_t bytes = uint64_t(uint32_t(*produced)) * uint32_t(b.frame_size);
    FillSilence(status, request->destination, chunk, bytes > chunk ? chunk : uint32_t(bytes));
    if (CallWord(instance, kSoundOutStreamSlotFilled) == 0) {
      // The after-chunk slot still runs when the filled slot fails, so a chunk that was begun is
      // also ended; the cursor stays where it was.
      CallWord(instance, kSoundOutStreamSlotAfterChunk);
      return 0;
    }
    if (CallWord(instance, kSoundOutStreamSlotAfterChunk) == 0) return 0;
    ++k;
    const uint32_t next = b.write_cursor + chunk;
    // From the last chunk of a 38,400-byte ring, 30,720 + 7680 wraps to 0.
    b.write_cursor = b.buffer_size == 0 ? next : next % uint32_t(b.buffer_size);
  }
  // The start waits until the ring has been filled. If it fails the state stays opened, so another
  // pass would fill the whole ring again before retrying.
  if (b.state == kSoundOutStreamOpened) {
    if (CallWord(instance, kSoundOutStreamSlotStart) == 0) return 0;
    b.state = kSoundOutStreamPlaying;
  }
  return 1;
}

}  // namespace tarn::sound
