// Engine group A's positional sources as the front end asks for them: a voice started for an
// instance key from a source class (its class record is a positional object) and an engine
// listener, asked whether it still has to be stopped, and stopped. The source entry of the key,
// class and listener is found in the source list or made and listed first. Built in
// sound_positional_layer.cpp beside the voice list they use.
#pragma once

#include <cstdint>

namespace tarn::sound {

// (key, class, listener, action slot, 1, unread, word9, word10, seconds): a new SoundEmitterVoice
// as the source handle, or -1 (no primary listener, an unlisted class or listener, no room, or the
// core refused the start; no voice is kept then).
uint32_t SoundSourceCreate(int32_t key, uint32_t source_class, uint32_t listener, uint32_t action_slot,
                           uint32_t word, uint32_t unread, uint32_t word9, uint32_t word10, float seconds);
// 1 while the voice's instance or one of its children's still exists (0 asks about the voices
// without parent); a handle that is not a listed voice answers 0.
uint32_t SoundSourceActive(uint32_t handle);
// Stops the voice's instance and its children's with that curve (mode) and fade.
void SoundSourceStop(uint32_t handle, uint32_t unread, uint32_t mode, float fade_time);

}  // namespace tarn::sound
