// A channel's effect sends as scripts switch them: the effect chain's two items (effect A: a mode
// and three floats; effect B: one float) on the channel's engine object, on engine group B's
// master object while an object emitter plays on the channel, or on the two source classes for a
// channel whose sounds go through them. Each runs under the sound lock and does nothing while
// sound is off, before the chain exists, or for a channel at or past the channel count (negative
// ones included). The first argument is not read; the manager global is. Other names in docs/.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Puts the chain's items on the channel's objects, both switched off.
void SoundChannelEffectsAttach(uint32_t manager, uint32_t channel);
// Effect A on or off; on sends the mode and the three floats after the switch.
void SoundChannelEffectASet(uint32_t manager, uint32_t channel, uint32_t on, uint32_t mode, float p0, float p2,
                            float p3);
// Effect B on or off with its one float; never on the source classes.
void SoundChannelEffectBSet(uint32_t manager, uint32_t channel, uint32_t on, float p0);

}  // namespace tarn::sound
