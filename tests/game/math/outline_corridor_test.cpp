#include "game/math/outline_corridor.h"

#include <gtest/gtest.h>

#include "tests/game/math/outline_test_support.h"

namespace tarn::math {
namespace {

using Corner = std::array<uint32_t, 4>;

const test::Contour kRoom = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
const test::Contour kPillar = {{1, -0.5f}, {1, 0.5f}, {2, 0.5f}, {2, -0.5f}};  // clockwise, vertices 4 to 7

class MathOutlineCorridorTest : public test::OutlineMemoryTest {
 protected:
  Corner Search(const OutlineInfo* info, const Vec3f& a, const Vec3f& b, float width, const uint32_t* skip = nullptr) {
    CorridorCornerResult* out = NewArray<CorridorCornerResult>(1);
    out->vertex = 99;
    out->found = 99;
    orvix::be<uint32_t>* skip_word = nullptr;
    if (skip) {
      skip_word = NewArray<orvix::be<uint32_t>>(1);
      *skip_word = *skip;
    }
    EXPECT_EQ(OutlineCorridorNearestCorner(info, out, Point(a), Point(b), nullptr, skip_word, width), 1u);
    return {out->vertex, out->found, out->prev, out->next};
  }
  const OutlineInfo* Room(const test::OutlineOptions& options = {}) { return MakeOutline({kRoom, kPillar}, options); }
};

TEST_F(MathOutlineCorridorTest, WorkedCases) {
  const OutlineInfo* room = Room({.directions = std::vector<Vec3f>(8, Vec3f{0, 0, 0})});
  EXPECT_EQ(Search(room, {0, 0, 0}, {4, 0, 0}, 0.7f), (Corner{4, 1, 7, 5}));
  const uint32_t skip = 4;
  EXPECT_EQ(Search(room, {0, 0, 0}, {4, 0, 0}, 0.7f, &skip), (Corner{5, 1, 4, 6}));
  EXPECT_EQ(Search(room, {0, 0, 0}, {4, 0, 0}, 0.35f), (Corner{0, 0, 0, 0})) << "narrower than the corners' 0.5";
  EXPECT_EQ(Search(room, {0, 0, 0}, {0, 0, 0}, 0.7f), (Corner{0, 0, 0, 0})) << "a = b";
  // From the other side: the pillar's far corners are nearer to a.
  EXPECT_EQ(Search(room, {4, 0, 0}, {0, 0, 0}, 0.7f), (Corner{7, 1, 6, 4}));
  // The corners project outside the path: behind a, or at or beyond b.
  EXPECT_EQ(Search(room, {2.5f, 0, 0}, {4, 0, 0}, 0.7f), (Corner{0, 0, 0, 0}));
  EXPECT_EQ(Search(room, {-1, 0, 0}, {1, 0, 0}, 0.7f), (Corner{0, 0, 0, 0})) << "t = L";
  // A width at or below the margin is taken as it is.
  EXPECT_EQ(Search(room, {0, 0.46f, 0}, {4, 0.46f, 0}, 0.05f), (Corner{5, 1, 4, 6}));
}

TEST_F(MathOutlineCorridorTest, SwitchedOffContour) {
  const OutlineInfo* room = Room({.directions = std::vector<Vec3f>(8, Vec3f{0, 0, 0}), .status = {2}, .status_first = 1});
  EXPECT_EQ(Search(room, {0, 0, 0}, {4, 0, 0}, 0.7f), (Corner{0, 0, 0, 0}));
}

TEST_F(MathOutlineCorridorTest, CornerPointingAcrossThePath) {
  // A tip above the path whose edges stay above it: a candidate only when its direction points
  // down across the path line.
  const test::Contour tip = {{1, 0.3f}, {2, 1}, {0, 1}};
  const auto search = [&](Vec3f direction) {
    const OutlineInfo* info = MakeOutline({tip}, {.directions = {direction, {0, 0, 0}, {0, 0, 0}}});
    return Search(info, {0, 0, 0}, {4, 0, 0}, 0.7f);
  };
  EXPECT_EQ(search({0, -1, 0}), (Corner{0, 1, 2, 1}));
  EXPECT_EQ(search({0, 1, 0}), (Corner{0, 0, 0, 0}));
  EXPECT_EQ(search({0, 0, 0}), (Corner{0, 0, 0, 0}));
}

TEST_F(MathOutlineCorridorTest, VertexOnThePathLineIsNoCandidate) {
  const OutlineInfo* info = MakeOutline({{{1, 0}, {2, 1}, {2, -1}}}, {.directions = {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}});
  EXPECT_EQ(Search(info, {0, 0, 0}, {4, 0, 0}, 1.5f), (Corner{2, 1, 1, 0})) << "(2, −1), not the nearer (1, 0) on the line";
}

}  // namespace
}  // namespace tarn::math
