/*
 * Queues elements for later drawing and answers whether an entry belongs to the current view. Both
 * appends take a slot from NextRecord, let FillCommon copy the renderer's current node bytes and
 * object parameter, then add the one value that sets their kind apart. The renderer's cur_node and
 * object_param must therefore describe the element before an append is called.
 */
#include "game/scene/draw_lists.h"

#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/materials/render_state_steps.h"
#include "game/render/object_light_links.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_record.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

constexpr uint32_t kMostLightKeys = 255;  // the scan index is a byte; 255 means not found

// Each list kind counts why it drops an append, each reason on its own line.
struct DropLog {
  const char* routine;
  orvix::RepeatedLine full;
  orvix::RepeatedLine no_room;
};
DropLog g_draw_list_drops{"DrawListAppend", {}, {}};
DropLog g_marked_list_drops{"MarkedListAppend", {}, {}};

// Room for one more record in the array, or 0 with the reason logged.
uint32_t NextRecord(uint32_t array, DropLog& log) {
  // With 3 records in the list, the count becomes 4 and the address returned is data plus 3 record
  // sizes. The count is raised before the record is filled, so the caller has to write it at once.
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  const uint16_t c = a.count;
  if (c == core::kShortArrayCapacityLimit) {
    ORVIX_LOG_COUNTED_AT(log.full, core::CoreLog(), spdlog::level::err,
                         "{}: list {:#010x} holds {} records; the append is dropped", log.routine, array, c);
    return 0;
  }
  // The limit test above keeps c + 1 from wrapping to 0 in 16 bits. The capacity is checked as
  // well as the result, so the slot handed out lies inside the array.
  if (!render::ShortArrayEnsure192(array, uint16_t(c + 1)) || a.capacity <= c) {
    ORVIX_LOG_COUNTED_AT(log.no_room, core::CoreLog(), spdlog::level::err,
                         "{}: list {:#010x} cannot grow past {}; the append is dropped", log.routine, array, c);
    return 0;
  }
  a.count = uint16_t(c + 1);
  // Data is read only after the array was given room, since growing may move it.
  return uint32_t(a.data) + uint32_t(sizeof(DrawRecord)) * c;
}

void FillCommon(DrawRecord& d, const SceneRenderer& r, uint32_t entry, uint32_t first_index, uint16_t primitive_count) {
  d.entry = entry;
  d.node = r.cur_node[0];
  d.part = r.cur_node[1];
  d.element = r.cur_node[2];
  d.blend_set = r.cur_node[3];
  d.first_index = first_index;
  d.primitive_count = primitive_count;
  // Bit for bit: a NaN stays the NaN it was.
  std::memcpy(&d.object_param, &r.object_param, sizeof(d.object_param));
}

}  // namespace

uint32_t SceneEntryKeyFilter(uint32_t renderer, uint32_t entry) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  if ((r.render_flags & kPerLightView) == 0) return 1;
  const SceneEntry& e = GuestRef<SceneEntry>(entry);
  const uint32_t n = e.light_count;
  // An entry without lights is left out of a per-light view altogether.
  if (n == 0 || e.lights == 0) return 0;
  const uint32_t view_light = r.light_list[0];
  for (uint32_t i = 0; i < n && i < kMostLightKeys; ++i) {
    if (GuestRef<render::LightLink>(e.lights + uint32_t(sizeof(render::LightLink)) * i).light == view_light) return 1;
  }
  return 0;
}

void DrawListAppend(uint32_t renderer, uint32_t list, uint32_t entry, uint32_t, uint32_t, uint32_t first_index,
                    uint16_t primitive_count, float opacity) {
  if (list >= render::kDrawListCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "DrawListAppend: no draw list {}; the append is dropped", list);
    return;
  }
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t array = renderer + uint32_t(offsetof(SceneRenderer, draw_lists)) + uint32_t(sizeof(core::ShortArray)) * list;
  const uint32_t record = NextRecord(array, g_draw_list_drops);
  if (record == 0) return;
  DrawRecord& d = GuestRef<DrawRecord>(record);
  FillCommon(d, r, entry, first_index, primitive_count);
  d.opacity = opacity;
}

bool MarkedListAppend(uint32_t renderer, uint32_t entry, uint32_t render_object, uint32_t first_index,
                      uint16_t primitive_count) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t array = renderer + uint32_t(offsetof(SceneRenderer, draw_lists_extra)) +
                         uint32_t(sizeof(core::ShortArray)) * render::kMarkedListIndex;
  const uint32_t record = NextRecord(array, g_marked_list_drops);
  if (record == 0) return false;
  DrawRecord& d = GuestRef<DrawRecord>(record);
  FillCommon(d, r, entry, first_index, primitive_count);
  // Written through the MarkedRecord view of the same slot; no opacity is stored for these
  // records.
  GuestRef<MarkedRecord>(record).render_object = render_object;
  return true;
}

// The word is read in the guest's big-endian order, so mask is an ordinary host value.
uint32_t WordMaskTest(uint32_t record, uint32_t mask) { return (GuestRef<orvix::be<uint32_t>>(record) & mask) != 0 ? 1 : 0; }

}  // namespace tarn::scene
