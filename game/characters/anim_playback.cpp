#include "game/characters/anim_playback.h"

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

uint32_t AnimPlaybackCreate(uint32_t object) {
  core::LeastFormCallRecord("AnimPlaybackCreate", object);
  return core::NewLockedZeroed(sizeof(AnimRecord));
}

void AnimPlaybackClearPart(uint32_t part) { core::LeastFormCallRecord("AnimPlaybackClearPart", part); }

void AnimPlaybackReset(uint32_t record, uint32_t object) {
  core::LeastFormCallRecord("AnimPlaybackReset", record, object);
}

void GcMarkAnimPlayback(uint32_t record) {
  core::LeastFormCallRecord("GcMarkAnimPlayback", record);
  core::GcVisitRecordBlock(record);
}

}  // namespace tarn::characters
