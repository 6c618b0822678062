// The render side's records that the per-frame jobs step: the render engine's deferred texture
// releases, the video manager, the interface element
// owner and its record list, the display object and the effect system. Each global is 0 until the
// subsystem that owns the record creates it; the jobs pass on or skip what is absent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

using orvix::be;

// A texture whose last reference the engine drops a few frames after its last use.
struct DeferredTexture {
  be<uint32_t> texture;
  be<uint32_t> frame;  // the engine's frame number when it was deferred
};
static_assert(sizeof(DeferredTexture) == 8);

struct RenderEngine {
  be<uint32_t> frame_number;
  be<uint32_t> deferred;           // DeferredTexture array
  be<uint32_t> deferred_capacity;  // entries
  be<uint32_t> deferred_count;
};
static_assert(offsetof(RenderEngine, deferred_count) == 12 && sizeof(RenderEngine) == 16);

// Frames a deferred texture outlives the frame it was deferred in.
inline constexpr uint32_t kDeferredTextureFrames = 3;

inline constexpr uint32_t kVideoCapacity = 64;  // videos one manager plays at once

struct VideoManager {
  be<uint32_t> state;        // VideoManagerState
  be<uint32_t> videos;       // array of video objects
  be<uint32_t> video_count;  // at most kVideoCapacity
  orvix::console::GuestCriticalSection videos_lock;
};
static_assert(offsetof(VideoManager, videos_lock) == 12);

enum VideoManagerState : uint32_t {
  kVideoIdle = 0,       // the archive registry steps with reads
  kVideoStreaming = 1,  // the registry steps without reads until no archive stream is busy
  kVideoStreamsDone = 2,
};

inline constexpr uint32_t kElementOwnerCodeWords = 16;

// The interface element owner: its two element groups (the first pauses while the world is frozen)
// and the table of code words that the interface start-up fills.
struct ElementOwner {
  be<uint32_t> groups[2];
  uint8_t unknown8[376];
  be<uint32_t> code_table[kElementOwnerCodeWords];  // +384 to +447
  uint8_t unknown448[192];
};
static_assert(offsetof(ElementOwner, code_table) == 384);
static_assert(sizeof(ElementOwner) == 640);

struct DisplayObject {
  core::ShortArray current;  // of 32-bit entries
  core::ShortArray pending;  // of 32-bit entries, moved to current once per frame
  be<float> present_parameter;
};
static_assert(offsetof(DisplayObject, pending) == 8 && offsetof(DisplayObject, present_parameter) == 16);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_render_engine;             // RenderEngine
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_video_manager;             // VideoManager
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_owner;             // ElementOwner
extern bridge::PlacedGuestGlobal<core::ShortArray> g_record_list16;         // RecordListPush16's 16-byte records
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_display_object;            // DisplayObject
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_presentation_target;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_effect_system;

}  // namespace tarn::render
