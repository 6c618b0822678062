// The near-face weight over the shape manager's pools: which faces of a chain count, the weight
// per count, and chains that would leave the pools or loop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "game/scene/near_face_weight.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene {
namespace {

using core::ShapeBlock;
using core::ShapeManager;
using core::ShapeNode;

// Builds shape-manager pools by hand in the test heap and checks the result code and the weight
// that the near-face walk stores for a chain of links. SetUp makes a zeroed manager and one
// argument block. Lay turns plain lists of links and faces into the two pools, and LayChain wraps
// it for straight chains. Weigh runs the walk and Weight reads the stored float back, so a test
// lays its pools first, then weighs, then reads. The last test feeds loops and out-of-range
// indices through the same route.
constexpr uint32_t kPackedUp = 511u << 10;    // (0, 1, 0)
constexpr uint32_t kPackedDown = 513u << 10;  // (0, -1, 0): -511 in ten bits
constexpr uint32_t kPackedSide = 511u;        // (1, 0, 0)
constexpr uint32_t kGroup = 7, kOtherGroup = 8;

struct Face {
  math::Vec3f first, second;
  uint32_t normal;
};
// Both indices are signed and point into the pools that Lay builds: next into the links, face into
// the faces. LayChain writes -1 for a chain's end and for a link without a face.
struct Link {
  uint32_t key;
  int32_t next;
  int32_t face;
};

// A face facing up whose centre lies at distance d from the origin along x.
Face UpAt(float d) { return {{d - 1.0f, 0.0f, 0.0f}, {d + 1.0f, 0.0f, 0.0f}, kPackedUp}; }

class NearFaceWeightTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    shape_ = core::NewLockedZeroed(sizeof(ShapeManager));
    // The 28 bytes hold the point at 0, the direction at 12 and the result weight at 24, that is
    // 12 + 12 + 4.
    args_ = core::NewLockedZeroed(28);
    math::Store(At<math::Vec3>(args_), {0.0f, 0.0f, 0.0f});       // the point
    math::Store(At<math::Vec3>(args_ + 12), {0.0f, 1.0f, 0.0f});  // the direction
  }

  void Lay(const std::vector<Link>& links, const std::vector<Face>& faces) {
    ShapeManager& m = At<ShapeManager>(shape_);
    m.nodes.data = core::NewLockedZeroed(uint32_t(links.size() * sizeof(ShapeNode)));
    m.nodes.count = m.nodes.capacity = uint32_t(links.size());
    for (size_t i = 0; i < links.size(); ++i) {
      ShapeNode& n = At<ShapeNode>(m.nodes.data + uint32_t(i * sizeof(ShapeNode)));
      n.entry = links[i].key;
      n.next = links[i].next;
      n.blocks = links[i].face;
    }
    // With no faces the request is still four bytes instead of zero, so the empty chain gets a
    // real block.
    m.blocks.data = core::NewLockedZeroed(uint32_t(faces.size() * sizeof(ShapeBlock)) + 4);
    m.blocks.count = m.blocks.capacity = uint32_t(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
      ShapeBlock& b = At<ShapeBlock>(m.blocks.data + uint32_t(i * sizeof(ShapeBlock)));
      // Vertices 0 and 2 are opposite corners, and their midpoint is the centre. UpAt(2) puts them
      // at x = 1 and x = 3, hence centre 2. The normal travels packed in vertex 0's tangent.
      math::Store(b.vertices[0].position, faces[i].first);
      math::Store(b.vertices[2].position, faces[i].second);
      b.vertices[0].tangent = faces[i].normal;
    }
  }

  // A chain 0 -> 1 -> ... -> n, link i + 1 on face i, all of kGroup.
  void LayChain(const std::vector<Face>& faces) {
    // Link 0 carries no face because counting begins after the start link. Two faces give the
    // links {next 1, face -1}, {next 2, face 0} and {next -1, face 1}.
    std::vector<Link> links{{kGroup, faces.empty() ? -1 : 1, -1}};
    for (size_t i = 0; i < faces.size(); ++i) {
      links.push_back({kGroup, i + 1 < faces.size() ? int32_t(i + 2) : -1, int32_t(i)});
    }
    Lay(links, faces);
  }

  uint32_t Weigh(uint32_t start, float radius) {
    // The planted -7 makes a call that stores no weight fail, instead of passing on the previous
    // case's value.
    At<orvix::be<float>>(args_ + 24) = -7.0f;
    return NearFaceWeight(shape_, start, args_, args_ + 12, args_ + 24, radius);
  }
  float Weight() { return At<orvix::be<float>>(args_ + 24); }

  uint32_t shape_ = 0, args_ = 0;
};

TEST_F(NearFaceWeightTest, CountsNearFacingFacesOfTheGroup) {
  const Face near = UpAt(1.0f);
  const struct Case {
    const char* name;
    std::vector<Face> faces;
    uint32_t result;
    float weight;
  } cases[] = {
      {"an empty chain", {}, kNearFaceNone, kNearFaceUnit},
      {"one near face", {near}, kNearFaceSome, kNearFaceUnit - kNearFaceStep},
      {"faces facing away or sideways never count",
       {{near.first, near.second, kPackedDown}, {near.first, near.second, kPackedSide}},
       kNearFaceNone,
       kNearFaceUnit},
      {"a centre exactly at the radius does not count", {UpAt(2.0f), UpAt(1.99f)}, kNearFaceSome,
       kNearFaceUnit - kNearFaceStep},
      {"five near faces", std::vector<Face>(5, near), kNearFaceSome, kNearFaceUnit - 5.0f * kNearFaceStep},
      {"the sixth crowds the point", std::vector<Face>(6, near), kNearFaceCrowded, kNearFaceZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayChain(c.faces);
    // With radius 2 the centre at 2.0 is left out and the one at 1.99 counts, so that row loses a
    // single step. Five faces still subtract step by step, while the sixth changes both the result
    // code and the weight.
    EXPECT_EQ(Weigh(0, 2.0f), c.result);
    EXPECT_EQ(Weight(), c.weight);
  }
}

TEST_F(NearFaceWeightTest, OnlyTheStartLinksGroupAfterTheStartCounts) {
  // The start link sits on a near face itself; links 1 and 3 are of another group.
  const Face near = UpAt(0.5f);
  // All four links share one near face, so group and position alone decide. Link 0 is the start, 1
  // and 3 belong to the other group, and link 2 gives the single step.
  Lay({{kGroup, 1, 0}, {kOtherGroup, 2, 0}, {kGroup, 3, 0}, {kOtherGroup, -1, 0}}, {near});
  EXPECT_EQ(Weigh(0, 1.0f), kNearFaceSome);
  EXPECT_EQ(Weight(), kNearFaceUnit - kNearFaceStep);

  Lay({{kGroup, 1, 0}, {kOtherGroup, 2, 0}, {kOtherGroup, -1, 0}}, {near});
  EXPECT_EQ(Weigh(0, 1.0f), kNearFaceNone);
  EXPECT_EQ(Weight(), kNearFaceUnit);
}

TEST_F(NearFaceWeightTest, DamagedChainsStayInsideThePools) {
  const Face near = UpAt(0.5f);
  const struct Case {
    const char* name;
    std::vector<Link> links;
    uint32_t start;
    uint32_t result;
    float weight;
  } cases[] = {
      // 0 -> 1 -> 2 -> 1 -> ...: the walk ends after as many links as the pool holds.
      {"a loop", {{kGroup, 1, 0}, {kGroup, 2, 0}, {kGroup, 1, 0}}, 0, kNearFaceSome, kNearFaceUnit - 3 * kNearFaceStep},
      {"a link that names itself", {{kGroup, 1, 0}, {kGroup, 1, 0}}, 0, kNearFaceSome,
       kNearFaceUnit - 2 * kNearFaceStep},
      {"a next index past the links", {{kGroup, 1, 0}, {kGroup, 9, 0}}, 0, kNearFaceSome, kNearFaceUnit - kNearFaceStep},
      {"a face index past the faces, then a good one", {{kGroup, 1, 0}, {kGroup, 2, 4}, {kGroup, -1, 0}}, 0,
       kNearFaceSome, kNearFaceUnit - kNearFaceStep},
      {"a start link past the links", {{kGroup, -1, 0}}, 3, kNearFaceNone, kNearFaceUnit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pool holds one face, so face index 4 is out of range; that link adds nothing, yet its
    // next is still followed to link 2, which counts. The three-link loop counts links 1, 2 and 1
    // again before its budget of three is spent.
    Lay(c.links, {near});
    EXPECT_EQ(Weigh(c.start, 1.0f), c.result);
    EXPECT_EQ(Weight(), c.weight);
  }
}

}  // namespace
}  // namespace tarn::scene
