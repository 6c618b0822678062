/*
 * Creates, updates and releases PCM streams for the output device, with the stream list in the
 * shared output globals as the record of which streams exist. Creation allocates, constructs and
 * opens a stream before appending it, so a stream that failed to open never reaches the list.
 * Release only changes the state of a listed stream; it neither unlinks nor frees it.
 */
#include "game/sound/output/sound_output_streams.h"

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

namespace {

// What the ready query reads of a stream.
struct SoundOutStreamReadyWords {
  be<uint32_t> words0_4[2];
  be<uint32_t> word8;
  be<uint32_t> words12_40[8];
  be<uint32_t> word44;
};
static_assert(offsetof(SoundOutStreamReadyWords, word8) == 8 && offsetof(SoundOutStreamReadyWords, word44) == 44);

uint32_t StreamList() {
  return g_sound_output_globals.address() + uint32_t(offsetof(SoundOutputGlobals, stream_list));
}

}  // namespace

uint32_t SoundOutputStreamCreate(uint32_t /*device*/, uint32_t source, uint32_t manager_node, uint32_t arg) {
  if (source == 0 || manager_node == 0) return kSoundOutStreamRefused;
  const uint32_t item = SoundHeapAlloc(sizeof(SoundOutPcmStream));
  if (item == 0) return kSoundOutStreamRefused;
  // The constructor comes before the open because a refused open goes to the destructor, which
  // reads the voice and buffer words: they must be zero by then if nothing was made.
  SoundOutPcmStreamCtor(item);
  const uint32_t result = SoundOutPcmStreamOpen(item, source, manager_node, arg);
  // An item the list cannot hold would never be serviced or freed.
  if (result == kSoundOutStreamRefused || SoundListAppendB(StreamList(), item) == 0) {
    SoundOutPcmStreamDtor(item);
    SoundHeapFree(item);
    return kSoundOutStreamRefused;
  }
  return result;
}

uint32_t SoundOutputStreamSetParams(uint32_t /*device*/, uint32_t stream, uint32_t params) {
  if (stream == 0 || params == 0) return 0;
  return SoundOutPcmStreamSetParams(stream, params);
}

uint32_t SoundOutputStreamRelease(uint32_t /*device*/, uint32_t stream) {
  const SoundList& list = g_sound_output_globals->stream_list;
  uint32_t node = list.head;
  // Both the link and the count bound the walk. The stream is dereferenced only after its address
  // matched a payload, so an address that is not listed just gets 0.
  for (uint32_t left = list.count; node != 0 && left != 0; --left) {
    const SoundListNode& n = core::GuestRef<SoundListNode>(node);
    if (n.payload == stream) {
      SoundOutStreamBase& b = core::GuestRef<SoundOutStreamBase>(stream);
      b.state = b.state != kSoundOutStreamOpened ? kSoundOutStreamDraining : kSoundOutStreamReleased;
      return 1;
    }
    node = n.next;
  }
  return 0;
}

uint32_t SoundOutputStreamReady(uint32_t /*device*/, uint32_t stream) {
  if (stream == 0) return 0;
  const SoundOutStreamReadyWords& w = core::GuestRef<SoundOutStreamReadyWords>(stream);
  return w.word8 != 0 && w.word44 == 1 ? 1 : 0;
}

}  // namespace tarn::sound
