/*
 * Provides a shared format check for stages and the life cycle of a decoder context. Init zeroes
 * the context, Open allocates an entry block with a buffer per stream, and Release frees both. A
 * nonzero streams word marks an open context.
 */
#include "game/sound/voices/sound_voice_least.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_items.h"
#include "orvix/console/memory_routines.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

using core::GuestRef;
using orvix::console::GuestMemset;

uint32_t SoundOutObjAcceptFormat(uint32_t stage, uint32_t format) {
  if (SoundOutCallIsFormatSupported(stage, format) == 0) return 0;
  // Written only after the stage's yes, so a refusal keeps the old format.
  GuestRef<SoundOutNode>(stage).format = GuestRef<SoundOutFormat>(format);
  return 1;
}
TARN_GUEST_FUNCTION(SoundOutObjAcceptFormat);

bridge::PlacedGuestGlobal<SoundDecoderDescription> g_sound_decoder_description{"sound.decoder_description"};

// One decoder stream of 2 KB, enough for one XMA packet.
inline constexpr uint32_t kSoundDecoderBufferBytes = 2048;

void SoundDecoderDescriptionStaticInit() {
  *g_sound_decoder_description = SoundDecoderDescription{1, kSoundDecoderBufferBytes};
}
TARN_GUEST_FUNCTION(SoundDecoderDescriptionStaticInit);

// Needed before the first Open, which reads streams; on an open context it would lose the block's
// address.
void SoundDecoderCtxInit(uint32_t context) { GuestMemset(context, 0, sizeof(SoundDecoderCtx)); }

int32_t SoundDecoderCtxOpen(uint32_t context, uint32_t description, uint32_t) {
  SoundDecoderCtx& c = GuestRef<SoundDecoderCtx>(context);
  if (c.streams != 0) return 0;
  const SoundDecoderDescription* d = core::GuestRecordOrNull<SoundDecoderDescription>(description);
  // The upper bound also keeps the count within the 8-bit stream_count.
  if (d == nullptr || d->stream_count == 0 || d->stream_count > kSoundDecoderMaxStreams) return -1;
  const uint32_t count = d->stream_count;
  const uint32_t block = SoundHeapAlloc(count * uint32_t(sizeof(SoundDecoderStream)));
  if (block == 0) return -1;
  // Zeroed entries let Release skip the buffers that a failed Open never reached.
  GuestMemset(block, 0, count * uint32_t(sizeof(SoundDecoderStream)));
  // Block and count are recorded before the buffers are allocated, because the failure path below
  // frees through them.
  c.streams = block;
  c.stream_count = uint8_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    SoundDecoderStream& e = GuestRef<SoundDecoderStream>(block + i * uint32_t(sizeof(SoundDecoderStream)));
    e.buffer = SoundHeapAlloc(d->buffer_bytes);
    if (e.buffer == 0) {
      SoundDecoderCtxRelease(context);
      return -1;
    }
    e.bytes = d->buffer_bytes;
  }
  return 0;
}

uint32_t SoundDecoderCtxHandle(uint32_t context) { return GuestRef<SoundDecoderCtx>(context).streams; }

void SoundDecoderCtxRelease(uint32_t context) {
  SoundDecoderCtx& c = GuestRef<SoundDecoderCtx>(context);
  if (c.streams == 0) return;
  for (uint32_t i = 0; i < c.stream_count; ++i) {
    const uint32_t buffer = GuestRef<SoundDecoderStream>(c.streams + i * uint32_t(sizeof(SoundDecoderStream))).buffer;
    if (buffer != 0) SoundHeapFree(buffer);
  }
  SoundHeapFree(c.streams);
  // Makes a second Release do nothing and lets the context be opened again.
  c.streams = 0;
  c.stream_count = 0;
}

// A description without a source node.
uint32_t SoundVoiceApplyStartupSettings() { return 1; }

}  // namespace tarn::sound
