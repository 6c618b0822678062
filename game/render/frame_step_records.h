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

// The video side's streaming state; its movies are the movie list (core::MovieThreadContext).
struct VideoManager {
  be<uint32_t> state;  // VideoManagerState
};

enum VideoManagerState : uint32_t {
  kVideoIdle = 0,       // the archive registry steps with reads
  kVideoStreaming = 1,  // the registry steps without reads until no archive stream is busy
  kVideoStreamsDone = 2,
};

inline constexpr uint32_t kElementOwnerCodeWords = 16;

// A layer stack of the element owner (ElementLayerStack): a vector {begin, end, end of storage} of
// 8-byte entries in ascending level order, the top entry last; the index of the topmost exclusive
// entry as push and pop keep it; whether its screens are notified and restarted; and the origin
// its top screen's top layer is drawn at.
struct ElementLayer {
  be<uint32_t> begin;
  be<uint32_t> end;
  be<uint32_t> storage_end;
  be<uint32_t> top;
  uint8_t notify;
  uint8_t restart;
  uint8_t padding18[2];
  be<int16_t> draw_fields[2];
};
static_assert(offsetof(ElementLayer, top) == 12 && offsetof(ElementLayer, notify) == 16);
static_assert(offsetof(ElementLayer, draw_fields) == 20 && sizeof(ElementLayer) == 24);

// The interface element owner: its class table (the framework's root class table while the root
// constructor runs), the objects it owns, its four layers (the base and top draw layers are its two
// element groups; the base pauses while the world is frozen), the text lock, the key table that the
// interface start-up fills (one key code per controller button), the page table the natives address
// pages through, and the shake of the interface frame.
struct ElementOwner {
  be<uint32_t> class_table;
  be<uint32_t> word4;
  be<uint32_t> owned_list;   // sentinel ElementOwnedNode of a circular list
  be<uint32_t> owned_count;
  ElementLayer base_draw_layer;
  be<int32_t> screen_width;   // 640 after construction
  be<int32_t> screen_height;  // 480 after construction
  uint8_t unknown48[208];
  orvix::console::GuestCriticalSection text_lock;  // around every change of an element's text
  uint8_t unknown284[100];
  be<uint32_t> code_table[kElementOwnerCodeWords];  // +384 to +447: the key table
  be<uint32_t> shared_listener;                     // InterfaceListener, one reference; 0 until needed
  be<uint32_t> handler_references[2];
  be<uint32_t> page_key_counter;  // the key the next loaded page receives
  core::ShortArray page_table;    // of words, three per page: ElementPageEntry
  ElementLayer top_draw_layer;
  ElementLayer top_input_layer;
  ElementLayer base_input_layer;
  be<uint16_t> view_values[2];
  be<int32_t> shake_offset[2];  // x, y: drawn each frame while shaking
  be<int32_t> script_offset[2];
  uint8_t shake_enabled;
  uint8_t spare565[3];
  be<float> scale[2];
  uint8_t second_flag;   // set by the scripts; read by no interface pass yet
  uint8_t page_loading;  // not 0 while OwnerLoadDocument reads a page
  be<uint16_t> shake_amplitude;
  // The overlay's rectangle, the scene renderer's pixel rectangle of the frame that requested it.
  be<uint32_t> overlay_width;
  be<uint32_t> overlay_height;
  be<uint16_t> overlay_x;
  be<uint16_t> overlay_y;
  uint8_t unknown592[48];
};
static_assert(offsetof(ElementOwner, class_table) == 0 && offsetof(ElementOwner, owned_list) == 8 && offsetof(ElementOwner, base_draw_layer) == 16);
static_assert(offsetof(ElementOwner, screen_width) == 40 && offsetof(ElementOwner, screen_height) == 44);
static_assert(offsetof(ElementOwner, text_lock) == 256 && offsetof(ElementOwner, code_table) == 384);
static_assert(offsetof(ElementOwner, shared_listener) == 448 && offsetof(ElementOwner, page_key_counter) == 460);
static_assert(offsetof(ElementOwner, page_table) == 464 && offsetof(ElementOwner, top_draw_layer) == 472);
static_assert(offsetof(ElementOwner, top_input_layer) == 496 && offsetof(ElementOwner, base_input_layer) == 520);
static_assert(offsetof(ElementOwner, shake_offset) == 548 && offsetof(ElementOwner, shake_enabled) == 564);
static_assert(offsetof(ElementOwner, page_loading) == 577 && offsetof(ElementOwner, shake_amplitude) == 578);
static_assert(offsetof(ElementOwner, overlay_width) == 580 && offsetof(ElementOwner, overlay_x) == 588);
static_assert(sizeof(ElementOwner) == 640);

// A node of the owner's owned-object list.
struct ElementOwnedNode {
  be<uint32_t> next;
  be<uint32_t> previous;
  be<uint32_t> object;
};
static_assert(sizeof(ElementOwnedNode) == 12);

// An entry of the owner's page table: three consecutive words.
struct ElementPageEntry {
  be<uint32_t> root;  // ElementDocument
  be<uint32_t> number;
  be<uint32_t> key;
};
static_assert(sizeof(ElementPageEntry) == 12);
inline constexpr uint32_t kElementPageEntryWords = 3;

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
