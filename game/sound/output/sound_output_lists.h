// The two lists of the layer's state record, serialised by mutex B: the release list (platform
// voices let go while the audio library still reported them busy, finalised once idle) and the
// stream list (the layer's PCM stream instances, serviced on every output pass and freed when their
// state says so).
#pragma once

#include <cstdint>

namespace tarn::sound {

// Releases the voice now when idle, else queues it on the release list; a null voice is ignored.
void SoundOutVoiceReleaseOrDefer(uint32_t voice);
// Finalises and frees every queued voice that has gone idle.
void SoundOutReleaseListService();
// Empties the list, finalising and freeing every queued voice (the output stop).
void SoundOutReleaseListFreeAll();

// One pass over the stream list: state 1 from the output thread, 0 from the device's update. A
// stream whose service fails ends the pass at once. Closed streams are stopped and freed, released
// ones freed. Always 0.
uint32_t SoundOutStreamListService(uint32_t device, uint32_t state);
// Empties the list, destroying and freeing every stream (the output stop).
void SoundOutStreamListFreeAll();

}  // namespace tarn::sound
