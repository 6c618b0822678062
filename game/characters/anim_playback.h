// The animation record of an object: its creation, copy and reset are the playback manager's
// (game/characters/playback/anim_record_ops.h); the collector's mark of it is AnimRecordGcRelocate
// (playback/anim_record_gc.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_record_gc.h"
#include "game/characters/playback/anim_record_ops.h"
