// Parameter definitions in memory: the layout's element and port lists with their state offsets,
// the sizes, the sorted breakpoints, the release through the definition list, the locked
// reference increment, and the collector's mark of a definition and its ports.
#include "game/objects/param_def.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/game/objects/param_test_support.h"

namespace tarn::objects {
namespace {

class ParamDefTest : public test::ParamTest {
 protected:
  void TearDown() override {
    *g_binding_type_table = {};
    *g_group_type_table = {};
    ParamTest::TearDown();
  }
  ParamListPair PairOf(const core::PairVector16& v, uint32_t i) { return At<ParamListPair>(v.data + 8 * i); }
  ParamPort& PortAt(uint32_t def, uint32_t i) { return At<ParamPort>(Port(def, i)); }
};

// Two groups; element types 1, 0, 0 and port types 0, 5, 2, 4.
tools::ParamDefDesc TwoGroups() {
  tools::ParamDefDesc d;
  d.groups.push_back({0, {{1, 0, 0, {{0, 0.0f, 1.0f}, {5, 0.5f, 0.5f}}}, {0, 0, 0, {{2, 0.25f, 0.5f}}}}});
  d.groups.push_back({0, {{0, 0, 0, {{4, 0.5f, 0.75f}}}}});
  return d;
}

TEST_F(ParamDefTest, TheLayoutListsElementsAndPortsWithTheirOffsetsAndTheSizesFollow) {
  g_group_type_table->types[0].state_size = 4;
  g_group_type_table->types[1].state_size = 8;
  g_binding_type_table->types[0].state_size = 16;
  g_binding_type_table->types[2].state_size = 32;
  g_binding_type_table->types[4].state_size = 64;
  const uint32_t def = BuildDef(TwoGroups());
  const ParamDef& d = Def(def);
  ASSERT_EQ(d.elements.count, 3);
  ASSERT_EQ(d.ports.count, 4);

  // Element offsets: each element's state (its type's, then its ports' binding states).
  const uint32_t element_offsets[] = {0, 24, 60};
  const uint8_t element_groups[] = {0, 0, 1};
  for (uint32_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(PairOf(d.elements, j).offset, element_offsets[j]);
    EXPECT_EQ(At<ParamElement>(PairOf(d.elements, j).record).group, element_groups[j]);
  }
  // Port offsets: a space of their own, each element's type state in front of its ports; type 5
  // takes nothing; indices run on across the groups.
  const uint32_t port_offsets[] = {8, 24, 28, 64};
  const uint16_t port_elements[] = {0, 0, 1, 2};
  for (uint32_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    EXPECT_EQ(PairOf(d.ports, q).offset, port_offsets[q]);
    EXPECT_EQ(PortAt(def, q).element, port_elements[q]);
    EXPECT_EQ(PortAt(def, q).index, q);
  }
  EXPECT_EQ(d.block_size, 24u + 36u + 68u);
  // 48, then per group 12 and per element its type state + 16 and per port of a type below 5 its
  // binding state + 16.
  EXPECT_EQ(d.instance_size, 48u + (12u + 56u + 68u) + (12u + 100u));

  // Running the passes again rebuilds the same lists.
  ParamDefLayout(def);
  ParamDefBuildBreakpoints(def);
  EXPECT_EQ(d.elements.count, 3);
  EXPECT_EQ(d.ports.count, 4);
  EXPECT_EQ(PairOf(d.ports, 3).offset, 64u);
  EXPECT_EQ(Breakpoints(def).size(), 7u);

  const uint32_t bare = BuildDef({});
  EXPECT_EQ(Def(bare).instance_size, 48u);
  EXPECT_EQ(Def(bare).block_size, 0u);
  EXPECT_EQ(Def(bare).breakpoints.count, 0);
}

TEST_F(ParamDefTest, BreakpointsAreSortedByKeyElementAndPortAndEqualBoundsGiveOne) {
  tools::ParamDefDesc d;
  d.groups.push_back({0, {{0, 0, 0, {{0, 0.6f, 0.9f}, {0, 0.3f, 0.3f}, {0, 0.1f, 0.6f}}}}});
  d.groups.push_back({0, {{0, 0, 0, {{0, 0.3f, 0.6f}}}, {0, 0, 0, {{0, 0.0f, 0.3f}, {0, 0.6f, 0.6f}}}}});
  const uint32_t def = BuildDef(d);
  const std::vector<tools::ParamBreakpointDesc> want = tools::ParamDefBuiltBreakpoints(d);
  const std::vector<ParamBreakpoint> got = Breakpoints(def);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got.size(), 10u) << "the two ports with equal bounds give one each";
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(float(got[i].key), want[i].key);
    EXPECT_EQ(got[i].port, want[i].port);
    EXPECT_EQ(got[i].element, want[i].element);
  }
  // At 0.6: element 0's ports 0 then 2, element 1's port 3, element 2's port 5.
  const std::vector<std::pair<uint16_t, uint16_t>> at_06 = {{0, 0}, {2, 0}, {3, 1}, {5, 2}};
  std::vector<std::pair<uint16_t, uint16_t>> seen;
  for (const ParamBreakpoint& b : got) {
    if (float(b.key) == 0.6f) seen.push_back({b.port, b.element});
  }
  EXPECT_EQ(seen, at_06);
}

TEST_F(ParamDefTest, ReleasingTakesTheDefinitionOutOfTheListTheLastTakingItsPlace) {
  const uint32_t a = BuildDef({}), b = BuildDef({}), c = BuildDef(TwoGroups());
  for (const uint32_t def : {a, b, c}) Def(def).count = 1;
  const core::ShortArray& list = Table().definitions;
  RefCounted16AddRefLocked(a);
  RefCounted16ReleaseC(a);
  EXPECT_EQ(list.count, 3) << "one reference left";
  RefCounted16ReleaseC(a);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(Word(list.data), c);
  EXPECT_EQ(Def(c).list_index, 0);
  EXPECT_EQ(Word(list.data + 4), b);
  RefCounted16ReleaseC(c);  // with its groups, elements and ports
  RefCounted16ReleaseC(b);
  EXPECT_EQ(list.count, 0);
}

TEST_F(ParamDefTest, TheAddRefLockCountsFromManyThreads) {
  const uint32_t def = BuildDef({});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([def] {
      for (int i = 0; i < 1000; ++i) RefCounted16AddRefLocked(def);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Def(def).count, 8000);
}

std::vector<uint32_t>& PortMarks() {
  static std::vector<uint32_t> marks;
  return marks;
}

TEST_F(ParamDefTest, TheCollectorKeepsADefinitionWhoseBlocksMoveAndMarksEachPortOnce) {
  constexpr uint32_t kPortMark = kRootsRoutine - 4;
  function_table().RegisterFunction(kPortMark, +[](PPCContext& ctx, uint8_t*) { PortMarks().push_back(ctx.r3.u32); });
  g_binding_type_table->types[0].mark = kPortMark;
  g_binding_type_table->types[2].mark = kPortMark;
  PortMarks().clear();

  const uint32_t gap = Zeroed(2048);
  const tools::ParamDefDesc desc = TwoGroups();
  const uint32_t def = BuildDef(desc);
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  be<uint32_t> root = def;
  SetRoots([&] {
    const uint32_t relocated = core::GcRelocateField(root);
    GcMarkObjectKind19633(relocated);
    GcMarkObjectKind19633(relocated);  // marked already: not walked again
  });
  core::GcCollect();
  const uint32_t moved = root;
  EXPECT_LT(moved, def);
  const ParamDef& d = Def(moved);
  ASSERT_EQ(d.ports.count, 4);
  EXPECT_EQ(PortMarks().size(), 2u) << "types 0 and 2 have a mark routine; 4 has none, 5 no record";

  // Every list reaches the moved records: groups to elements to ports, and the pairs agree.
  const float lowers[] = {0.0f, 0.5f, 0.25f, 0.5f};
  uint32_t j = 0, q = 0;
  for (uint32_t k = 0; k < d.groups.count; ++k) {
    const ParamGroup& g = At<ParamGroup>(Word(d.groups.data + 4 * k));
    for (uint32_t m = 0; m < g.elements.count; ++m, ++j) {
      const uint32_t element = Word(g.elements.data + 4 * m);
      EXPECT_EQ(PairOf(d.elements, j).record, element);
      const ParamElement& e = At<ParamElement>(element);
      for (uint32_t p = 0; p < e.ports.count; ++p, ++q) {
        const uint32_t port = Word(e.ports.data + 4 * p);
        EXPECT_EQ(PairOf(d.ports, q).record, port);
        EXPECT_EQ(float(At<ParamPort>(port).lower), lowers[q]);
      }
    }
  }
  EXPECT_EQ(q, 4u);
  EXPECT_EQ(Breakpoints(moved).size(), 7u);
  EXPECT_EQ(float(Breakpoints(moved)[0].key), 0.0f);
  EXPECT_EQ(PortMarks(), (std::vector<uint32_t>{Port(moved, 0), Port(moved, 2)})) << "at their new places";
}

}  // namespace
}  // namespace tarn::objects
