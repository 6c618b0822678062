// Engine group A's positional sources as the front end asks for them: one made for an instance
// key in a source class, asked whether it still has to be stopped, and stopped. Least forms: no
// source entry is made yet, so a create answers -1; each call is recorded.
#pragma once

#include <cstdint>

namespace tarn::sound {

// (key, class, listener, definition slot, 1, unread, 0, 0, time): the source handle, -1 for none.
// Recorded as (key, class, listener).
uint32_t SoundSourceCreate(int32_t key, uint32_t source_class, uint32_t listener, uint32_t definition_slot,
                           uint32_t one, uint32_t unread, uint32_t zero_a, uint32_t zero_b, float time);
// Not 0 while the source still has to be stopped: every handle but -1. Recorded as (handle).
uint32_t SoundSourceActive(uint32_t handle);
// Recorded as (handle, mode, fade bits).
void SoundSourceStop(uint32_t handle, uint32_t unread, uint32_t mode, float fade_time);

}  // namespace tarn::sound
