// Areas whose outlines come from link tables: one link table per area, one corner object and one
// edge record per corner, and active links between the corners of neighbouring areas.
#pragma once

#include "game/areas/area_connections.h"
#include "game/areas/area_update.h"
#include "game/objects/flag_byte.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas::test {

struct LinkedArea {
  uint32_t record = 0, table = 0;
  std::vector<uint32_t> corners, edges;
};

class LinkedAreaTest : public AreaTest {
 protected:
  // An area whose link table holds the corners in order and owns the area.
  LinkedArea NewLinkedArea(const Polygon& corners) {
    LinkedArea a;
    a.record = TableRecordCreate();
    a.table = NewZeroed(sizeof(LinkTable));
    At<LinkTable>(a.table).flags = LinkTableBits::kOwnArea | objects::RecordFlagBits::kLinked;
    At<LinkTable>(a.table).area_link = a.record;
    for (const XY& c : corners) {
      a.corners.push_back(NewCorner(c.x, c.y, 0.0f, a.table));
      const uint32_t edge = NewZeroed(sizeof(EdgeRecord));
      At<EdgeRecord>(edge).end = a.corners.back();
      a.edges.push_back(edge);
    }
    SetWords(At<LinkTable>(a.table).edges, a.edges);
    const uint32_t slot = AreaVectorEmplace(a.record + uint32_t(offsetof(TableRecord, link_tables)), 4);
    EXPECT_NE(slot, 0u);
    At<orvix::be<uint32_t>>(slot) = a.table;
    TableRecordRebuildForObject(a.record, a.table, 1);
    return a;
  }
  // An active link between two corners, listed by both their link tables.
  uint32_t Link(uint32_t end_a, uint32_t end_b, uint8_t flags = kLinkActive) {
    const uint32_t link = NewZeroed(sizeof(LinkRecord));
    LinkRecord& l = At<LinkRecord>(link);
    l.flags = flags;
    l.end_a = end_a;
    l.end_b = end_b;
    for (uint32_t end : {end_a, end_b}) {
      const uint32_t table = CornerLinkTable(end);
      EXPECT_TRUE(core::ShortArrayPushWord(table + uint32_t(offsetof(LinkTable, links)), link));
    }
    return link;
  }
  const AreaConnection& ConnectionOf(const LinkedArea& a, uint32_t i) {
    return At<AreaConnection>(Record(a.record).connections + i * uint32_t(sizeof(AreaConnection)));
  }
  std::vector<uint32_t> MarkedEdges(const LinkedArea& a) {
    std::vector<uint32_t> marked;
    for (uint32_t k = 0; k < a.edges.size(); ++k) {
      if (At<EdgeRecord>(a.edges[k]).flags & kEdgeInConnection) marked.push_back(k);
    }
    return marked;
  }
};

}  // namespace tarn::areas::test
