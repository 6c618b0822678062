/*
 * Lends an outside float buffer to a chain of stages without copying a sample. SetBuffer must come
 * before the first pull: it rewrites the shared format record, has the source adopt it through its
 * table's initialise slot, and keeps the buffer's description. A pull then writes the buffer's
 * address into the request, so later stages work on that memory directly. The memory is not owned
 * here and must outlive the pulls made on it.
 */
#include "game/sound/voices/sound_buffer_source.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_buffer_source_table{"sound.buffer_source_table"};
bridge::PlacedGuestGlobal<SoundOutFormat> g_sound_buffer_source_format{"sound.buffer_source_format"};

TARN_GUEST_FUNCTION(SoundBufferSourceConnect);
TARN_GUEST_FUNCTION(SoundBufferSourceSupportsFormat);
TARN_GUEST_FUNCTION(SoundBufferSourceRead);
TARN_GUEST_FUNCTION(SoundBufferSourceDestroy);

void SoundBufferSourceTableStaticInit() {
  SoundOutClassTable& t = *g_sound_buffer_source_table;
  // The copy comes first because it overwrites all slots; the node table must therefore be filled
  // before this runs.
  t = *g_sound_out_node_table;
  t.slots[kSoundOutSlotAddSource] = TARN_GUEST_ADDRESS(SoundBufferSourceConnect);
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundBufferSourceSupportsFormat);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundStageInitialise);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundBufferSourceRead);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundBufferSourceDestroy);
}
TARN_GUEST_FUNCTION(SoundBufferSourceTableStaticInit);

void SoundBufferSourceCtor(uint32_t source) {
  SoundOutObjCtor(source);
  SoundBufferSource& s = GuestRef<SoundBufferSource>(source);
  s.node.vtable = g_sound_buffer_source_table.address();
  // Read takes data 0 as "no buffer yet" and answers with an error, so the word must be cleared
  // before the source can be pulled.
  s.buffer_info.data = 0;
}

uint32_t SoundBufferSourceSetBuffer(uint32_t source, uint32_t info) {
  const SoundConsoleBufferInfo i = GuestRef<SoundConsoleBufferInfo>(info);
  // Tag 3 lays its words out {tag, channels, sample rate}; the fourth stays as it was.
  SoundOutFormat& f = *g_sound_buffer_source_format;
  f.code = kSoundFormatConsoleFloat;
  // For 6 channels at 48000 Hz the record reads code 3, bits 6, channels 48000, so code that
  // handles tag 3 must not take bits for a sample width.
  f.bits = i.channels;
  f.channels = i.sample_rate;
  SoundOutCallInit(source, g_sound_buffer_source_format.address());
  GuestRef<SoundBufferSource>(source).buffer_info = i;
  return 0;
}

int32_t SoundBufferSourceConnect(uint32_t, uint32_t) { return -1; }

uint32_t SoundBufferSourceSupportsFormat(uint32_t, uint32_t format) {
  return GuestRef<SoundOutFormat>(format).code == kSoundFormatConsoleFloat ? 1 : 0;
}

int32_t SoundBufferSourceRead(uint32_t source, uint32_t request, uint32_t frames_out, uint32_t) {
  const uint32_t data = GuestRef<SoundBufferSource>(source).buffer_info.data;
  if (data == 0) return kSoundOutPullError;
  SoundOutPullRequest& r = GuestRef<SoundOutPullRequest>(request);
  r.destination = data;
  GuestRef<be<uint32_t>>(frames_out) = r.frames;
  return kSoundOutPullData;
}

uint32_t SoundBufferSourceDestroy(uint32_t source, uint32_t flags) {
  SoundOutObjInitVtable(source);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(source);
  return source;
}

}  // namespace tarn::sound
