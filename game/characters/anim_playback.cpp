/*
 * Notes the call under its own name, then has the collector visit the record as a block.
 */
#include "game/characters/anim_playback.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

void GcMarkAnimPlayback(uint32_t record) {
  core::LeastFormCallRecord("GcMarkAnimPlayback", record);
  core::GcVisitRecordBlock(record);
}

}  // namespace tarn::characters
