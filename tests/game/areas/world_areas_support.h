// The area tests that stand on a generated layout in the current world: the world's area list
// holds the rooms' area objects, and there is a path-request queue.
#pragma once

#include <cstdint>

#include "game/app/world_record.h"
#include "game/areas/link_edge_refresh.h"
#include "game/areas/path_request_queue.h"
#include "game/objects/game_object.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/area_layout.h"

namespace tarn::areas::test {

class WorldAreasTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    *g_path_request_queue = NewZeroed(sizeof(PathRequestQueue));
    *app::kCurrentWorld = NewZeroed(sizeof(app::WorldRecord));
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    *g_path_request_queue = 0;
    AreaTest::TearDown();
  }
  PathRequestQueue& Queue() { return At<PathRequestQueue>(*g_path_request_queue); }

  // Builds the layout and lists its rooms' area objects, in order, as the world's areas.
  const tarn::test::AreaLayout& UseLayout(const tarn::test::AreaLayoutOptions& options) {
    layout_ = tarn::test::BuildAreaLayout(options);
    const uint32_t n = uint32_t(layout_.rooms.size());
    const uint32_t list = NewZeroed(4 * n + 4);
    for (uint32_t i = 0; i < n; ++i) At<orvix::be<uint32_t>>(list + 4 * i) = layout_.rooms[i].area_object;
    app::WorldRecord& w = At<app::WorldRecord>(*app::kCurrentWorld);
    w.area_list.data = list;
    w.area_list.capacity = n;
    w.area_list.count = n;
    // The frame's link refresh gives the doors' corners their rays in merged outlines.
    const uint32_t pass = NewZeroed(sizeof(objects::GameObject));
    for (const tarn::test::LayoutRoom& r : layout_.rooms) TableRecordRefreshLinkEdges(r.record, pass);
    return layout_;
  }
  const tarn::test::AreaLayout& layout() const { return layout_; }

 private:
  tarn::test::AreaLayout layout_;
};

}  // namespace tarn::areas::test
