// Geometries made through the create path from outlines given as corner lists, for the tests of
// the corner search, the routes and the preparation passes.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound::test {

// One outline as the tests write it: a closed one also has a side from its last corner back to its
// first.
struct OutlineShape {
  bool closed;
  std::vector<std::pair<float, float>> corners;
};

// Owns the geometries it makes and demands an empty engine heap at the end. A test or derived
// fixture that takes engine heap of its own must give it back before this TearDown runs.
class GeometryTest : public PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be looked
    // for here.
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
    list_ = Record(sizeof(SoundList));
  }
  void TearDown() override {
    for (const uint32_t g : geometries_) {
      SoundGeometryDestroy(g);
      SoundHeapFree(g);
    }
    SoundListFreeAll(list_);
    EXPECT_EQ(Bytes(), 0u) << "every engine heap byte went back with the geometries";
    PathLayerTest::TearDown();
  }
  PathRegion& G(uint32_t g) { return At<PathRegion>(g); }
  // A geometry of the outlines, its nodes numbered outline by outline; listed, and freed by the
  // fixture.
  uint32_t Geometry(const std::vector<OutlineShape>& outlines, uint32_t id = 1,
                    const std::vector<SoundGeometryDescLink>& links = {}) {
    uint32_t n = 0;
    for (const OutlineShape& o : outlines) n += uint32_t(o.corners.size());
    // Room for one record more than needed, so that a geometry without outlines still asks for a
    // block above zero bytes.
    const uint32_t nodes = Record(16 * (n + 1));
    const uint32_t anchors = Record(12 * uint32_t(outlines.size() + 1));
    uint32_t k = 0;
    for (uint32_t i = 0; i < outlines.size(); ++i) {
      // k is still the outline's first node here, as the corner loop below moves it on. A square
      // followed by a triangle gives first nodes 0 and 4 with counts 4 and 3.
      At<SoundGeometryDescAnchor>(anchors + 12 * i) = {outlines[i].closed ? 1u : 0u, k,
                                                        uint32_t(outlines[i].corners.size())};
      for (const auto& [x, y] : outlines[i].corners) At<SoundGeometryDescNode>(nodes + 16 * k++) = {x, y, 0, 0.0f};
    }
    const uint32_t link_records = Record(20 * uint32_t(links.size() + 1));
    for (uint32_t i = 0; i < links.size(); ++i) At<SoundGeometryDescLink>(link_records + 20 * i) = links[i];
    const uint32_t desc = Record(sizeof(SoundGeometryDesc));
    At<SoundGeometryDesc>(desc) = {id, n, nodes, uint32_t(outlines.size()), anchors, uint32_t(links.size()),
                                   link_records, 0, 0.0f, 4.0f, kSoundGeometryNoId, kSoundGeometryNoId};
    const uint32_t g = SoundGeometryCreate(SoundHeapAlloc(sizeof(PathRegion)));
    // Expectations rather than assertions, because a fatal assertion cannot be used in a function
    // that returns a value.
    EXPECT_EQ(SoundGeometryInit(g, desc, list_), 1u);
    EXPECT_NE(SoundListAppendB(list_, g), 0u);
    geometries_.push_back(g);
    return g;
  }
  // Worked out from the current array, so an address taken earlier is stale once the region gets a
  // new node array.
  uint32_t Node(uint32_t g, uint32_t i) { return G(g).nodes + 36 * i; }
  uint32_t Anchor(uint32_t g, uint32_t i) { return At<be<uint32_t>>(G(g).polygons.data + 4 * i); }
  // A free point: a node record outside every geometry.
  uint32_t Point(float x, float y) {
    const uint32_t p = Record(sizeof(PathNode));
    PathNodeCtorXY(p, x, y);
    return p;
  }
  // Open to the tests, which pass it when they call the init themselves.
  uint32_t list_ = 0;

 private:
  std::vector<uint32_t> geometries_;
};

}  // namespace tarn::sound::test
