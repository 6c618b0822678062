// The release list of the layer's state record: platform voices let go while the audio library
// still reported them busy. Serialised by mutex B.
#pragma once

namespace tarn::sound {

// Empties the list, finalising and freeing every queued voice (the output stop).
void SoundOutReleaseListFreeAll();

}  // namespace tarn::sound
