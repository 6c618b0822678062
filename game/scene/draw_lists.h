// The small routines the entry and part draws queue with: whether an entry takes part in the
// current view, the append of one element to a draw list (and to the marked-element list), and
// the flag-word test of a record.
#pragma once

#include <cstdint>

#include "game/render/renderer.h"

namespace tarn::scene {

// Draw lists the entry draws choose by the render object's record-0 option bits and the entry's
// flags; the others go to the renderer's default_bucket.
inline constexpr uint32_t kDrawListOptionA = 3;  // MaterialRecord options kDrawListA
inline constexpr uint32_t kDrawListPrePass = 4;  // options kDrawListB; drawn in a depth pre-pass of its own
inline constexpr uint32_t kDrawListEntry = 5;    // entries whose flag word has kDrawListEntryFlag
struct DrawListOptions {
  static constexpr uint32_t kDrawListA = 0x1000;
  static constexpr uint32_t kDrawListB = 0x800;
};
inline constexpr uint32_t kDrawListEntryFlag = 0x4;  // SceneEntry flag word

// SceneRenderer::render_flags: a view lit by one light (the first of light_list).
inline constexpr uint32_t kPerLightView = 0x8;

// 1 when the entry takes part in the view: always outside a per-light view; in one, only when one
// of the entry's first 255 light keys is the view's light.
uint32_t SceneEntryKeyFilter(uint32_t renderer, uint32_t entry);

// Queues the element (first_index, primitive_count) of entry as a DrawRecord in draw list `list`,
// with the renderer's cur_node bytes and object_param and the opacity. render_object and key are
// not read. A list past the renderer's lists, a list of 0xFFFF records and a list the heap cannot
// grow take nothing (logged once each).
void DrawListAppend(uint32_t renderer, uint32_t list, uint32_t entry, uint32_t render_object, uint32_t key,
                    uint32_t first_index, uint16_t primitive_count, float opacity);

// The same record for the marked-element list, its last word the render object; refused alike.
// True when it was appended.
bool MarkedListAppend(uint32_t renderer, uint32_t entry, uint32_t render_object, uint32_t first_index,
                      uint16_t primitive_count);

inline core::ShortArray& MarkedList(render::SceneRenderer& r) { return r.draw_lists_extra[render::kMarkedListIndex]; }

// 1 when the record's first word has a bit of mask.
uint32_t WordMaskTest(uint32_t record, uint32_t mask);

}  // namespace tarn::scene
