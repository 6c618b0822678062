// The pass's entry table gives the walks what the guest lists give them: over the standard tree and
// over entries whose lists, links and nodes were broken after the bind, every position's usable
// node and kind, listed children, children over valid links and leaf number read the same inside
// the pass scope as without it; scopes nest.
#include "game/characters/playback/entry_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "game/characters/playback/entry_walks.h"
#include "game/characters/playback/link_weights.h"
#include "game/characters/playback/sample_gathering.h"
#include "tests/game/characters/playback_fixture.h"

namespace tarn::characters {
namespace {

// The fixture turns the walks' answers into text, once from the guest lists and once with the pass
// table in place, so that a single string comparison covers all positions and a failure shows
// which one differs.
class AnimEntryTableTest : public test::PlaybackTest {
 protected:
  // The record bound to the standard tree, and a work record pointed at its entry as the pass does.
  void BindStandardTree() {
    Bind(Tree().root, kAnimAnyTag);
    ASSERT_NE(Playback().entry_slot, kNoEntrySlot);
    work_ = Zeroed(sizeof(AnimPassWork));
    ASSERT_NE(work_, 0u);
    Work().entry = AnimEntryAtSlot(Playback().entry_slot);
    Work().playback_record = playback_;
    // Distinct parameters, 1, 2, 3 and so on, let a copied weight reveal which parameter it came
    // from.
    for (uint32_t c = 0; c < Playback().link_params.count; ++c) At<be<float>>(Playback().link_params.data + 4 * c) = float(c + 1);
  }
  AnimPassWork& Work() { return At<AnimPassWork>(work_); }
  AnimEntry& Entry() { return At<AnimEntry>(Work().entry); }

  // The index is not checked against the list's count, so the caller must stay within the storage.
  // The reference is writable, which is how the cases below damage an entry.
  be<uint16_t>& ListValue(const AnimU16List& list, uint32_t i) { return At<be<uint16_t>>(list.data + 2 * i); }

  // Every look-up the walks make, over all 256 positions, as one text.
  std::string Lookups() {
    const uint32_t entry = Work().entry;
    std::ostringstream out;
    for (uint32_t p = 0; p < kPassWalkPositions; ++p) {
      const uint8_t position = uint8_t(p);
      uint8_t kind = 0xEE;
      const uint16_t node = AnimEntryUsableNode(entry, position, &kind);
      out << p << ": node " << node;
      // The kind is printed only beside a usable node, so what the look-up leaves in it otherwise
      // is not compared.
      if (node != kAnimNone) out << " kind " << int(kind);
      out << " leaf " << int(AnimEntryLeafIndex(entry, position)) << " listed";
      AnimEntryForEachListedChild(entry, position,
                                  [&](uint8_t link, uint8_t child) { out << ' ' << int(link) << '>' << int(child); });
      out << " valid";
      AnimEntryForEachChild(entry, position, [&](const AnimEntryChild& c) {
        out << ' ' << c.link << '@' << int(c.link_position) << '>' << int(c.child_position);
      });
      // The link weight stage reads the child link list alone: the cells it copies parameters to.
      out << " weighted";
      // The cells are reset for each position, or weights from earlier positions would be reported
      // again. The parameters start at 1, so -1 marks a cell that received none of them.
      for (AnimLinkCell& cell : Work().link_cells) cell.weight = -1.0f;
      AnimWeightsFromLinks(0, work_, 0, position);
      for (uint32_t c = 0; c < kPassLinkCells; ++c) {
        if (float(Work().link_cells[c].weight) != -1.0f) out << ' ' << c << '=' << float(Work().link_cells[c].weight);
      }
      out << '\n';
    }
    return out.str();
  }

  // The lists are read first, while no scope is open. Inside the scope the table must exist, or
  // the second reading would merely compare the lists with themselves; once the scope closes, the
  // look-up must return null again.
  void ExpectTheTableReadsAsTheLists() {
    const std::string lists = Lookups();
    {
      const AnimEntryPassScope scope(Work().entry, work_);
      ASSERT_NE(AnimEntryTableFor(Work().entry), nullptr);
      EXPECT_EQ(Lookups(), lists);
    }
    EXPECT_EQ(AnimEntryTableFor(Work().entry), nullptr);
  }

  uint32_t work_ = 0;
};

// Case holds a pointer to a function taking this class, and the class in turn derives from an
// interface over Case, so one of them has to be declared ahead.
class AnimEntryTableCase;

struct Case {
  const char* what;
  void (*breakage)(AnimEntryTableCase&);
};

// The breakages are lambdas outside the class, so the fixture members they use are made public
// here.
class AnimEntryTableCase : public AnimEntryTableTest, public ::testing::WithParamInterface<Case> {
 public:
  using AnimEntryTableTest::At;
  using AnimEntryTableTest::Entry;
  using AnimEntryTableTest::ListValue;
  using AnimEntryTableTest::Tree;
};

// Broken entries need not give sensible walks, only the same ones both ways. Some values tell a
// full 16-bit read from a low-byte one: a child count of 0x100 is 256 in one and 0 in the other.
const Case kCases[] = {
    {"the standard tree as bound", [](AnimEntryTableCase&) {}},
    {"a child count past the child lists' storage",
     [](AnimEntryTableCase& t) { t.ListValue(t.Entry().child_count, 1) = 200; }},
    {"a first child past the child lists' storage",
     [](AnimEntryTableCase& t) { t.ListValue(t.Entry().first_child, 7) = 0x1234; }},
    {"a child count whose low byte is 0", [](AnimEntryTableCase& t) { t.ListValue(t.Entry().child_count, 0) = 0x100; }},
    {"a link invalidated in its pool",
     [](AnimEntryTableCase& t) { t.At<AnimLink>(AnimLinkAt(t.Tree().group_links[2])).child = kAnimNone; }},
    {"a link position past the link list",
     [](AnimEntryTableCase& t) { t.ListValue(t.Entry().child_links, 3) = 0xF0; }},
    {"a child node position past the node list",
     [](AnimEntryTableCase& t) { t.ListValue(t.Entry().child_nodes, 4) = 0xFE; }},
    {"a node of an invalid kind", [](AnimEntryTableCase& t) { t.At<AnimNode>(AnimNodeAt(t.Tree().groups[1])).kind = 0xF3; }},
    {"a node index past its pool", [](AnimEntryTableCase& t) { t.ListValue(t.Entry().node_list, 5) = 0xFFF0; }},
    {"a shortened node list", [](AnimEntryTableCase& t) { t.Entry().node_list.count = 9; }},
    {"a leaf listed twice and a leaf count past the leaf list",
     [](AnimEntryTableCase& t) {
       // One node now stands at places 2 and 4 of the leaf list, so list and table must agree on
       // which place gives its leaf number.
       t.ListValue(t.Entry().leaf_list, 4) = t.ListValue(t.Entry().leaf_list, 2);
       t.Entry().leaf_count = 0x1FF;
     }},
    {"child lists without storage", [](AnimEntryTableCase& t) { t.Entry().child_nodes.data = 0; }},
    {"per-position lists without storage", [](AnimEntryTableCase& t) { t.Entry().first_child.data = 0; }},
};

TEST_P(AnimEntryTableCase, TheTableReadsAsTheGuestLists) {
  SCOPED_TRACE(GetParam().what);
  BindStandardTree();
  // A failed ASSERT in BindStandardTree leaves only that helper, so the test has to stop itself
  // before it damages an unbound entry.
  ASSERT_FALSE(HasFatalFailure());
  GetParam().breakage(*this);
  ExpectTheTableReadsAsTheLists();
}

// Tests are named by index because the descriptions contain spaces, which test names may not;
// SCOPED_TRACE supplies the description on failure.
INSTANTIATE_TEST_SUITE_P(BrokenEntries, AnimEntryTableCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

// Only the innermost scope's table can be found. While the inner one is open, look-ups for the
// outer entry and work record return null, and its end must bring the outer table back rather than
// clear it.
TEST_F(AnimEntryTableTest, AnInnerScopeGivesWayToTheOuterTable) {
  BindStandardTree();
  const uint32_t outer_entry = Work().entry;
  const AnimEntryPassScope outer(outer_entry, work_);
  {
    const uint32_t other_entry = Zeroed(sizeof(AnimEntry));  // every list empty
    const uint32_t other_work = Zeroed(sizeof(AnimPassWork));
    const AnimEntryPassScope inner(other_entry, other_work);
    EXPECT_EQ(AnimEntryTableFor(outer_entry), nullptr);
    EXPECT_EQ(AnimEntryTableForWork(work_), nullptr);
    EXPECT_NE(AnimEntryTableForWork(other_work), nullptr);
  }
  EXPECT_NE(AnimEntryTableFor(outer_entry), nullptr);
  EXPECT_NE(AnimEntryTableForWork(work_), nullptr);
}

}  // namespace
}  // namespace tarn::characters
