// The per-frame sound step, before the sound front end's frame is built: it records its call.
#pragma once

namespace tarn::sound {

void SoundFrameUpdate();

}  // namespace tarn::sound
