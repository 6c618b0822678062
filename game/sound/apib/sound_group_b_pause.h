// Engine group B's pause and resume of one class object's sounds, as the front end's pause-all
// and resume-all ask for them (its emitters are held and resumed by the ambient entries
// AmbientAreaPauseAllEntry and AmbientAreaResumeAllEntry). Least forms: each records its call.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Recorded as (class object, mode, fade bits).
void SoundClassPauseAll(uint32_t class_object, uint32_t mode, float fade_time);
void SoundClassResumeAll(uint32_t class_object, uint32_t mode, float fade_time);

}  // namespace tarn::sound
