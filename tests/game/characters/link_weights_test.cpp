// Link weights of the first stage: blend nodes copy their links' parameters, layered blend nodes
// share what the later children leave, cross-fades fade by the step and snap when the fade time
// runs out (forwards for a negative step, at once for a fade time of 0 or not a number), every
// node once per walk however many parents reach it, and nothing below an invalidated node.
#include "game/characters/playback/link_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/game/characters/pass_weights_fixture.h"

namespace tarn::characters {
namespace {

using test::GuestInvoke;

// Builds small trees and reaches into the bound playback. A test binds its tree first, then sets
// parameters or starts a fade, then runs a pass and reads the links' weights and parameters.
class LinkWeightsTest : public test::PassWeightsTest {
 protected:
  // A node of kind over clip children whose links carry params; the links in child order.
  std::vector<uint16_t> Fan(uint8_t kind, const std::vector<float>& params) {
    // Kept for Fade and FadeTo. A second Fan in the same test builds a new tree and moves root_ to
    // it, so links returned earlier no longer belong to root_.
    root_ = Node(kind);
    std::vector<uint16_t> links;
    for (size_t k = 0; k < params.size(); ++k) links.push_back(Link(Node(kAnimClipNode), root_));
    BindTo(root_);
    for (size_t k = 0; k < params.size(); ++k) SetParam(links[k], params[k]);
    return links;
  }
  AnimCrossFadeState& Fade(uint16_t node) {
    // The states form one array with AnimNodeState's stride, indexed by the node's position and
    // not by its handle. The view as a cross-fade state has meaning only for a kAnimCrossFadeNode.
    return At<AnimCrossFadeState>(Playback().node_states.data + uint32_t(sizeof(AnimNodeState)) * NodePosition(node));
  }
  // Takes the link to fade towards, not a child index; the selection is then stored as an index,
  // so choosing links[0] gives selected_child 0.
  void FadeTo(uint16_t node, uint16_t link, float fade_time) {
    GuestInvoke(TARN_GUEST_ADDRESS(AnimCrossFadeSelect), playback_, uint32_t(node), uint32_t(link), fade_time);
  }

  uint16_t root_ = kAnimNone;
};

// Values are neither clamped to 0..1 nor scaled to sum to 1: -0.5 and 2 come through unchanged.
TEST_F(LinkWeightsTest, BlendNodesCopyTheirParameters) {
  for (const uint8_t kind : {kAnimBlendNode, kAnimSyncBlendNode}) {
    SCOPED_TRACE(int(kind));
    const std::vector<uint16_t> links = Fan(kind, {0.25f, -0.5f, 2.0f});
    LinkWeights();
    EXPECT_EQ(Weight(links[0]), 0.25f);
    EXPECT_EQ(Weight(links[1]), -0.5f);
    EXPECT_EQ(Weight(links[2]), 2.0f);
    EXPECT_EQ(Param(links[1]), -0.5f);
  }
}

TEST_F(LinkWeightsTest, LayeredNodesShareWhatTheLaterChildrenLeave) {
  const struct {
    const char* name;
    std::vector<float> params;
    std::vector<float> weights;
  } cases[] = {
      {"one child takes everything", {0.3f}, {1.0f}},
      {"each child its share of the rest", {0.7f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.5f}},
      {"a full last child hides the rest", {0.0f, 0.4f, 1.0f}, {0.0f, 0.0f, 1.0f}},
      {"empty later children", {0.2f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> links = Fan(kAnimLayeredBlendNode, c.params);
    LinkWeights();
    for (size_t k = 0; k < links.size(); ++k) EXPECT_FLOAT_EQ(Weight(links[k]), c.weights[k]) << k;
    EXPECT_EQ(Param(links[0]), kAnimK1) << "the first child's parameter stays 1";
    for (size_t k = 1; k < links.size(); ++k) EXPECT_EQ(Param(links[k]), c.params[k]) << k;
  }
}

TEST_F(LinkWeightsTest, ClipMotionAndUnknownKindsLeaveTheirLinksWeights) {
  const std::vector<uint16_t> links = Fan(kAnimBlendNode, {0.5f, 0.5f});
  for (const uint32_t kind : {uint32_t(kAnimClipNode), uint32_t(kAnimMotionNode), 9u}) {
    SCOPED_TRACE(kind);
    // A marker that the 0.5 parameters could not produce, set anew for each kind: it survives only
    // if the pass does not write the weight.
    Work().link_cells[LinkPos(links[0])].weight = 7.0f;
    // Changes the kind in the playback's state after the bind; the links and their parameters stay
    // those of the blend node.
    State(0).kind = kind;
    LinkWeights();
    EXPECT_EQ(Weight(links[0]), 7.0f);
  }
}

TEST_F(LinkWeightsTest, CrossFadesReachTheirTargetWhenTheFadeTimeRunsOut) {
  const struct {
    const char* name;
    float fade_time;
    float step;
    int passes;  // until the fade ends
  } cases[] = {
      {"0.1 s at 60 per second snaps on the sixth pass", 0.1f, 1.0f / 60, 6},
      {"a negative step fades forwards all the same", 0.1f, -1.0f / 60, 6},
      {"a step longer than the fade", 0.01f, 1.0f / 30, 1},
      {"a fade time of 0 snaps at once", 0.0f, 1.0f / 60, 1},
      {"a step of 0 never gets on", 1.0f, 0.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> links = Fan(kAnimCrossFadeNode, {0.0f, 1.0f, 0.5f});
    // Sets the step that every following pass takes, so one call serves the whole fade.
    Prepare(c.step);
    FadeTo(root_, links[0], c.fade_time);
    ASSERT_EQ(Fade(root_).selected_child, 0);
    float selected = 0.0f;
    float time_left = c.fade_time;
    // Checks the passes before the last; the final one runs after the loop. With 0.1 s and a step
    // of 1/60, five passes are checked here and the sixth snaps. Cases of 1 or 0 passes skip the
    // loop.
    for (int pass = 1; pass < c.passes; ++pass) {
      LinkWeights();
      // The absolute value makes the expected time fall for a negative step too.
      time_left -= std::fabs(c.step);
      EXPECT_FLOAT_EQ(float(Fade(root_).fade_time_left), time_left) << pass;
      EXPECT_GT(Param(links[0]), selected) << pass;
      EXPECT_LT(Param(links[0]), 1.0f) << pass;
      EXPECT_GT(Param(links[1]), 0.0f) << pass;
      selected = Param(links[0]);
      EXPECT_EQ(Weight(links[0]), selected) << pass;
      // Each parameter moves in a straight line to its target over the fade time.
      EXPECT_NEAR(Param(links[0]) + Param(links[1]) + Param(links[2]),
                  1.5f - 0.5f * (c.fade_time - time_left) / c.fade_time, 1e-6f);
    }
    LinkWeights();
    // With a step of 0 the single pass above must change nothing, so the end-of-fade checks below
    // do not apply.
    if (c.passes == 0) {
      EXPECT_EQ(float(Fade(root_).fade_time_left), c.fade_time);
      EXPECT_EQ(Param(links[1]), 1.0f);
      continue;
    }
    EXPECT_EQ(float(Fade(root_).fade_time_left), 0.0f);
    EXPECT_EQ(Param(links[0]), 1.0f);
    EXPECT_EQ(Param(links[1]), 0.0f);
    EXPECT_EQ(Param(links[2]), 0.0f);
    EXPECT_EQ(Weight(links[0]), 1.0f);
    EXPECT_EQ(Weight(links[1]), 0.0f);
  }
}

TEST_F(LinkWeightsTest, CrossFadesWithoutAUsableSelectionOrTimeSnap) {
  const struct {
    const char* name;
    uint8_t selected;
    float fade_time;
    std::vector<float> after;
  } cases[] = {
      {"a fade time that is not a number", 2, std::numeric_limits<float>::quiet_NaN(), {0.0f, 0.0f, 1.0f}},
      {"a selection past the children fades every child out", 3, 0.0f, {0.0f, 0.0f, 0.0f}},
      {"no selection", kNoSelectedChild, 0.0f, {0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> links = Fan(kAnimCrossFadeNode, {0.3f, 1.0f, 0.5f});
    // Written straight into the state, without FadeTo, because FadeTo takes a link and these cases
    // need indexes that name no child: 3 where the children are 0 to 2, and kNoSelectedChild.
    Fade(root_).selected_child = c.selected;
    Fade(root_).fade_time_left = c.fade_time;
    LinkWeights();
    EXPECT_EQ(float(Fade(root_).fade_time_left), 0.0f);
    // With no child matching the selection, every target is 0, so the weights sum to 0 and not to
    // 1.
    for (size_t k = 0; k < links.size(); ++k) {
      EXPECT_EQ(Param(links[k]), c.after[k]) << k;
      EXPECT_EQ(Weight(links[k]), c.after[k]) << k;
    }
  }
}

// root (blend) → a, b (blend); a → shared, b → shared (cross-fade) → two clips.
TEST_F(LinkWeightsTest, ANodeBelowTwoParentsIsHandledOncePerWalk) {
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t a = Node(kAnimBlendNode);
  const uint16_t b = Node(kAnimBlendNode);
  const uint16_t shared = Node(kAnimCrossFadeNode);
  Link(a, root);
  Link(b, root);
  // One node with two links: each link has its own parameter and weight, while the fade state
  // belongs to the node and is shared.
  const uint16_t from_a = Link(shared, a);
  const uint16_t from_b = Link(shared, b);
  const uint16_t first = Link(Node(kAnimClipNode), shared);
  Link(Node(kAnimClipNode), shared);
  BindTo(root);
  SetParam(from_a, 0.25f);
  SetParam(from_b, 0.75f);
  FadeTo(shared, first, 1.0f);

  // A step of 0.25 against a fade of 1 shows the number of visits: one leaves 0.75, while a second
  // in the same walk would leave 0.5.
  Prepare(0.25f);
  LinkWeights();
  EXPECT_EQ(Weight(from_a), 0.25f);
  EXPECT_EQ(Weight(from_b), 0.75f);
  EXPECT_EQ(float(Fade(shared).fade_time_left), 0.75f) << "the fade advanced once";
  EXPECT_EQ(Param(first), 0.25f);
}

TEST_F(LinkWeightsTest, NothingBelowAnInvalidatedNodeIsWeighted) {
  const uint16_t root = Node(kAnimBlendNode);
  const uint16_t group = Node(kAnimBlendNode);
  const uint16_t to_group = Link(group, root);
  const uint16_t leaf = Link(Node(kAnimClipNode), group);
  BindTo(root);
  SetParam(to_group, 0.5f);
  SetParam(leaf, 0.5f);
  // Done after the bind, so the playback was built from a proper blend node, and on the node
  // itself, not on its playback state as in the test of clip and motion kinds.
  At<AnimNode>(AnimNodeAt(group)).kind = 0xF0;
  LinkWeights();
  EXPECT_EQ(Weight(to_group), 0.5f) << "the parent still weights its link";
  EXPECT_EQ(Weight(leaf), 0.0f);
}

TEST_F(LinkWeightsTest, StandardTreeCrossFadesBetweenLayeredGroups) {
  Select();
  Prepare(0.05f);
  const AnimStandardTree& tree = Tree();
  for (uint32_t g = 0; g < kAnimStandardGroups; ++g) {
    SetParam(tree.group_links[g], 0.0f);
    // Starts at 1 because a layered node's first child takes what the others leave, whatever its
    // parameter. Leaf links lie in one flat array, five to a group.
    for (uint32_t j = 1; j < kAnimStandardLeavesPerGroup; ++j) SetParam(tree.leaf_links[5 * g + j], 0.5f);
  }
  const uint16_t root = tree.root;
  // The fade lasts two steps of 0.05. Group 3 starts from the 0 set above, so it reaches one half
  // after the first pass and exactly 1 after the second.
  FadeTo(root, tree.group_links[3], 0.1f);
  LinkWeights();
  EXPECT_FLOAT_EQ(Weight(tree.group_links[3]), 0.5f);
  LinkWeights();
  for (uint32_t g = 0; g < kAnimStandardGroups; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(Weight(tree.group_links[g]), g == 3 ? 1.0f : 0.0f);
    // Layered groups of five with later parameters of one half: 1/16, 1/16, 1/8, 1/4, 1/2.
    const float expected[] = {0.0625f, 0.0625f, 0.125f, 0.25f, 0.5f};
    for (uint32_t j = 0; j < kAnimStandardLeavesPerGroup; ++j) {
      // Leaf weights are the same under groups whose own weight is 0: a weight is local to its
      // link and is not multiplied by those above it. The expected values are powers of two, so
      // exact comparison holds.
      EXPECT_EQ(Weight(tree.leaf_links[5 * g + j]), expected[j]) << j;
    }
  }
}

}  // namespace
}  // namespace tarn::characters
