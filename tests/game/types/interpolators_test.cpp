/*
 * Hands out components from an occupancy table of eight rows with four components each and checks
 * the shader text made from the resulting list of row and component pairs. Allocation marks what
 * it takes in the context, so calls in one test build on each other until a new context is made.
 * Reading joins the whole list into one expression, while writing adds one line per pair to a
 * section of that context. Both work from the same list block, which a test fills by allocation or
 * by hand.
 */
#include "game/render/shadergen/interpolators.h"

#include <string>
#include <utility>
#include <vector>

#include "game/types/describe_texts.h"
#include "tests/support/describe_fixture.h"

namespace tarn::test {
namespace {

using namespace types;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

class InterpolatorsTest : public DescribeTest {
 protected:
  void SetUp() override {
    DescribeTest::SetUp();
    context_ = NewContext();
    list_ = core::NewLocked(sizeof(ComponentList));
  }
  // The pairs returned are those of this call alone, since the allocator starts the list over;
  // what earlier calls took shows only in the occupancy table.
  Pairs Allocate(uint32_t n) {
    render::AllocateInterpolatorComponents(list_, render::OccupancyAddress(context_), n);
    const ComponentList& list = At<ComponentList>(list_);
    Pairs out;
    for (int i = 0; i < list.count; ++i) out.push_back({list.pairs[2 * i], list.pairs[2 * i + 1]});
    return out;
  }
  // The count is given apart from the pairs so that a test can make the two disagree.
  void SetList(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs, int8_t count) {
    ComponentList& list = At<ComponentList>(list_);
    list = {};
    list.count = count;
    uint32_t i = 0;
    for (auto [row, component] : pairs) {
      list.pairs[2 * i] = uint8_t(row);
      list.pairs[2 * i + 1] = uint8_t(component);
      ++i;
    }
  }
  std::string Read() {
    const uint32_t text = render::FormatInterpolatorRead(list_);
    return std::string(&At<char>(text), strnlen(&At<char>(text), kScratchTextSize));
  }
  uint8_t& Used(uint32_t row, uint32_t component) { return Context(context_).occupancy[row][component]; }
  uint32_t context_ = 0;
  uint32_t list_ = 0;
};

TEST_F(InterpolatorsTest, WholeRowsGoFirstAndRowsWithRoomAreFilled) {
  EXPECT_EQ(Allocate(4), (Pairs{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  EXPECT_EQ(Allocate(4), (Pairs{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
  EXPECT_EQ(Allocate(4), (Pairs{{2, 0}, {2, 1}, {2, 2}, {2, 3}}));
  context_ = NewContext();
  EXPECT_EQ(Allocate(3), (Pairs{{0, 0}, {0, 1}, {0, 2}}));
  // Row 0 has one component left, too few for two, so the pair opens row 1. The single component
  // after it fills that gap at (0, 3).
  EXPECT_EQ(Allocate(2), (Pairs{{1, 0}, {1, 1}}));
  EXPECT_EQ(Allocate(1), (Pairs{{0, 3}}));
  EXPECT_EQ(Used(0, 3), 1);
}

TEST_F(InterpolatorsTest, ScatteredComponentsAreTakenInRowOrderAndAFullTableGivesRowZero) {
  for (uint32_t r = 0; r < 8; ++r) {
    for (uint32_t c = 0; c < 4; ++c) Used(r, c) = 1;
  }
  Used(2, 1) = 0;
  Used(5, 3) = 0;
  EXPECT_EQ(Allocate(2), (Pairs{{2, 1}, {5, 3}}));
  Used(6, 2) = 0;
  // Just one component is free; the other three requested pairs come back as (0, 0), though that
  // component is already in use.
  EXPECT_EQ(Allocate(4), (Pairs{{6, 2}, {0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(Used(6, 2), 1);
  EXPECT_EQ(Allocate(9).size(), 4u) << "a list holds four pairs";
}

TEST_F(InterpolatorsTest, ReadsGatherTheListedComponents) {
  SetList({{3, 2}}, 1);
  EXPECT_EQ(Read(), "float(v3.z)");
  SetList({{0, 0}, {0, 1}, {1, 3}, {7, 2}}, 4);
  EXPECT_EQ(Read(), "float4(v0.x,v0.y,v1.w,v7.z)");
}

TEST_F(InterpolatorsTest, WritesGiveOneLinePerPairWithTheValuesComponent) {
  const uint32_t section = render::SectionAddress(context_, 3);
  SetList({{1, 3}, {4, 0}, {4, 1}}, 3);
  render::EmitInterpolatorWrites(list_, section, DescribeTextAddress(kTextPassedBName));
  EXPECT_EQ(Lines(context_, 3), (std::vector<Fields>{{"write", "1", "w", "passed_b", "x"},
                                                    {"write", "4", "x", "passed_b", "y"},
                                                    {"write", "4", "y", "passed_b", "z"}}));
}

TEST_F(InterpolatorsTest, DamagedListsIndexNoTablePastItsEnd) {
  const uint32_t section = render::SectionAddress(context_, 3);
  struct Damaged {
    std::initializer_list<std::pair<uint32_t, uint32_t>> pairs;
    int8_t count;
    size_t lines;
  };
  const Damaged cases[] = {
      {{{8, 0}}, 1, 0},                          // row past the eight
      {{{0, 4}}, 1, 0},                          // component past the four
      {{{0, 0}, {0, 1}, {0, 2}, {0, 3}}, 9, 4},  // count past four: four are used
      {{{0, 0}}, -3, 0},
  };
  for (const Damaged& d : cases) {
    // A zero first byte empties the section's text, so lines from the previous case are not
    // counted.
    Context(context_).sections[3][0] = 0;
    SetList(d.pairs, d.count);
    render::EmitInterpolatorWrites(list_, section, DescribeTextAddress(kTextPassedBName));
    EXPECT_EQ(Lines(context_, 3).size(), d.lines) << int(d.count);
    Read();
  }
}

}  // namespace
}  // namespace tarn::test
