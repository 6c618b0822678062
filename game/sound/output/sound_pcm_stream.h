// PCM stream instances: a source node played through a platform voice of its own, which loops over
// a ring of five 40 ms chunks; each service pass pulls the node into the chunks the voice has
// played. Made by the device's stream operation, kept on the layer's stream list and serviced,
// stopped and freed there, all under mutex B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"

namespace tarn::sound {

// SoundOutStreamState.
inline constexpr uint32_t kSoundOutStreamOpened = 0;
inline constexpr uint32_t kSoundOutStreamPlaying = 1;
inline constexpr uint32_t kSoundOutStreamDraining = 2;
inline constexpr uint32_t kSoundOutStreamClosed = 3;    // also the state of a new instance
inline constexpr uint32_t kSoundOutStreamReleased = 4;  // freed without a stop

inline constexpr uint32_t kSoundOutStreamRefused = 0xFFFF;
inline constexpr uint32_t kSoundOutStreamChunks = 5;
// Bytes per time unit from bytes per second.
inline constexpr float kSoundOutStreamTimeScale = 1.0f / 1000.0f;

struct SoundOutStreamBase {
  be<uint32_t> vtable;
  be<uint32_t> bits;
  be<uint32_t> channels;
  be<uint32_t> sample_rate;
  be<uint32_t> source;        // SoundOutNode, 0 = not opened
  be<uint32_t> manager_node;  // decides whether the voice joins the send bus
  be<uint32_t> mark;
  be<uint32_t> write_cursor;  // byte offset of the next chunk to fill
  be<uint32_t> buffer_size;   // five chunks
  be<float> buffer_time;
  be<uint32_t> chunk_size;
  be<float> chunk_time;
  be<uint32_t> drained;       // silence written while draining
  be<uint32_t> frame_size;
  be<float> bytes_per_unit;
  be<uint32_t> state;
  be<uint32_t> owner_arg;     // the open's fourth argument
};
static_assert(offsetof(SoundOutStreamBase, source) == 16 && offsetof(SoundOutStreamBase, write_cursor) == 28);
static_assert(offsetof(SoundOutStreamBase, chunk_size) == 40 && offsetof(SoundOutStreamBase, drained) == 48);
static_assert(offsetof(SoundOutStreamBase, bytes_per_unit) == 56 && offsetof(SoundOutStreamBase, state) == 60);
static_assert(sizeof(SoundOutStreamBase) == 68);

struct SoundOutPcmStream {
  SoundOutStreamBase base;
  be<uint32_t> buffer;  // owned, base.buffer_size bytes
  be<uint32_t> voice;   // SoundOutPlatformVoice, owned
  SoundPlayParams settings;
};
static_assert(offsetof(SoundOutPcmStream, buffer) == 68 && offsetof(SoundOutPcmStream, voice) == 72);
static_assert(offsetof(SoundOutPcmStream, settings) == 76 && sizeof(SoundOutPcmStream) == 1968);

// The instance class's slots.
inline constexpr uint32_t kSoundOutStreamSlotPlayingChunks = 1;  // () -> chunks to fill in state 1
inline constexpr uint32_t kSoundOutStreamSlotCreateVoice = 2;    // () -> non-zero made
inline constexpr uint32_t kSoundOutStreamSlotStart = 3;          // () -> non-zero playing
inline constexpr uint32_t kSoundOutStreamSlotWriteCursor = 4;    // (pull request)
inline constexpr uint32_t kSoundOutStreamSlotFilled = 5;         // () -> 0 stops the pass
inline constexpr uint32_t kSoundOutStreamSlotBeforeChunk = 6;    // () -> 0 stops the pass
inline constexpr uint32_t kSoundOutStreamSlotAfterChunk = 7;     // () -> 0 stops the pass
inline constexpr uint32_t kSoundOutStreamSlotOtherChunks = 8;    // () -> chunks to fill in states 0, 2

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_stream_base_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_pcm_stream_table;
// Fills both tables; a start-up initialiser.
void SoundOutPcmStreamTablesStaticInit();

void SoundOutStreamBaseCtor(uint32_t instance);
void SoundOutStreamBaseDtor(uint32_t instance);
uint32_t SoundOutPcmStreamCtor(uint32_t instance);
void SoundOutPcmStreamDtor(uint32_t instance);
// The instance, or kSoundOutStreamRefused: a null source, an instance already opened, a source
// that is not 16-bit mono or stereo PCM, or no voice.
uint32_t SoundOutPcmStreamOpen(uint32_t instance, uint32_t source, uint32_t manager_node, uint32_t arg);
uint32_t SoundOutPcmStreamCreateVoice(uint32_t instance);
uint32_t SoundOutPcmStreamFreeChunks(uint32_t instance);
// Chunks to fill while not playing: the whole ring before the voice starts, else the free ones.
uint32_t SoundOutPcmStreamOtherChunks(uint32_t instance);
void SoundOutPcmStreamWriteCursor(uint32_t instance, uint32_t request);
uint32_t SoundOutPcmStreamSetMark(uint32_t instance);
uint32_t SoundOutPcmStreamStart(uint32_t instance);
// Stores the block; applies it only while the stream is open (states 0 to 2).
uint32_t SoundOutPcmStreamSetParams(uint32_t instance, uint32_t block);
// One pass: 1 done (also with nothing to do), 0 stopped on a failure.
uint32_t SoundOutPcmStreamService(uint32_t instance);

}  // namespace tarn::sound
