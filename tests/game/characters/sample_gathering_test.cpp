// The sixth stage: weighted clip nodes gathered into one request per clip and phase (masks summed,
// phases mirrored for backward play), leaves that play nothing giving back their entry handle,
// motion nodes summed into the motion mask with the pose snapshot made on first use, and a list
// full at its 80 requests.
#include "game/characters/playback/sample_gathering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/physics/entry_handle_table.h"
#include "game/characters/playback/pose_snapshot.h"
#include "game/objects/creation/five_array_record.h"
#include "tests/game/characters/pass_weights_fixture.h"

namespace tarn::characters {
namespace {

using test::GuestInvoke;

// Adds graph building, weighting and playback setup to the pass-weights fixture. A test calls
// Graph first, since every other helper addresses nodes of the bound entry, then Weigh and Play,
// then Gather. The stage's results are read straight from the work record and the playback.
class SampleGatheringTest : public test::PassWeightsTest {
 protected:
  // A blend root over children of the given kinds, bound and prepared as the pass leaves it.
  std::vector<uint16_t> Graph(const std::vector<uint8_t>& kinds) {
    // The returned ids follow the order of kinds, so n[i] in a test is the i-th child. All links
    // are made before BindTo binds the graph from its root.
    const uint16_t root = Node(kAnimBlendNode);
    std::vector<uint16_t> nodes;
    for (const uint8_t kind : kinds) {
      nodes.push_back(Node(kind));
      Link(nodes.back(), root);
    }
    BindTo(root);
    return nodes;
  }
  // The slot's weight and a mask of the fixture's layout whose float i is base + i.
  void Weigh(uint16_t node, float weight, float base) {
    // The layout call comes before the fill because it sets up the record's counts. Since every
    // float differs from its neighbours, a sum that is shifted by one or cut short shows up in the
    // comparison.
    AnimNodeSlot& s = Slot(node);
    s.weight = weight;
    const uint32_t mask = AnimNodeSlotMask(work_, NodePosition(node));
    objects::FiveArrayRecordLayout(mask, kLayout[0], kLayout[1], kLayout[2], kLayout[3], kLayout[4]);
    for (uint32_t i = 0; i < kLayoutFloats; ++i) s.weight_mask.floats[i] = base + float(i);
  }
  // Only the sign of length_scale matters to the expectations here: a negative one makes the
  // request carry 1 - phase.
  void Play(uint16_t node, uint16_t clip, float phase, float length_scale = 1.0f) {
    AnimNodeState& s = State(NodePosition(node));
    s.clip_id = clip;
    s.phase = phase;
    s.length_scale = length_scale;
  }
  // Runs the stage through its guest address, as guest code would reach it. No expectation in
  // these tests depends on the 123.0f.
  void Gather() { GuestInvoke(TARN_GUEST_ADDRESS(AnimStageGatherSamples), playback_, work_, 123.0f); }

  uint32_t Count() { return Work().samples.count; }
  const AnimSampleRequest& Request(uint32_t j) { return Work().samples.requests[j]; }
  // The second bound keeps a wrong float_count from reading past the block; the vector then has
  // the wrong length and the comparison fails.
  static std::vector<float> Floats(const AnimFloatBlock& m) {
    std::vector<float> out;
    for (uint32_t i = 0; i < m.float_count && i < kAnimFloatRoom; ++i) out.push_back(m.floats[i]);
    return out;
  }
  // base + i summed over the bases.
  static std::vector<float> Sum(const std::vector<float>& bases) {
    // For bases {1, 100} the first floats are 101, 103 and 105: i is added once per base, so the
    // step between floats equals the number of masks summed.
    std::vector<float> out(kLayoutFloats, 0.0f);
    for (uint32_t i = 0; i < kLayoutFloats; ++i) {
      for (const float b : bases) out[i] += b + float(i);
    }
    return out;
  }
  // The leaf of node with a leaf playback holding handle.
  AnimLeafPlayback& GiveHandle(uint16_t node, uint32_t handle) {
    // The leaf is found by the node's position in the bound entry, so this works only after Graph
    // and only for clip nodes. The returned reference points into guest memory, so a test can read
    // it after Gather to see what the stage did to the handle.
    const uint8_t leaf = AnimEntryLeafIndex(Work().entry, NodePosition(node));
    EXPECT_NE(leaf, 255);
    Leaf(leaf).cursor.leaf_playback = LeafPlayback(handle, {});
    return At<AnimLeafPlayback>(Leaf(leaf).cursor.leaf_playback);
  }
};

TEST_F(SampleGatheringTest, RequestsMergeByClipAndPhaseWithinTheThreshold) {
  // The next float above the threshold. Together with the case exactly at the threshold it pins
  // the comparison as inclusive: equal merges, one float step more does not.
  const float next_past = std::nextafter(kPassSmallThreshold, 1.0f);
  // Backward play turns 0.25 into 1 - 0.25 = 0.75, which keeps it apart from the forward node,
  // while 0.5 maps to itself and merges. The -0.0 row needs a test of the sign bit, because -0.0f
  // < 0 is false. These values are exact in float, so phases are compared for equality.
  const struct {
    const char* name;
    uint16_t clip_b;
    float phase_a, phase_b, scale_b;
    std::vector<float> phases;  // of the requests, in order
  } cases[] = {
      {"equal clip and phase", 3, 0.25f, 0.25f, 1.0f, {0.25f}},
      {"phases exactly the threshold apart", 3, 0.0f, kPassSmallThreshold, 1.0f, {0.0f}},
      {"phases just past the threshold", 3, 0.0f, next_past, 1.0f, {0.0f, next_past}},
      {"another clip at the same phase", 4, 0.25f, 0.25f, 1.0f, {0.25f, 0.25f}},
      {"one node plays backwards", 3, 0.25f, 0.25f, -1.0f, {0.25f, 0.75f}},
      {"backwards at one half meets forwards", 3, 0.5f, 0.5f, -2.0f, {0.5f}},
      {"a length scale of -0.0 plays backwards", 3, 0.25f, 0.25f, -0.0f, {0.25f, 0.75f}},
  };
  // One graph serves all cases, so each case rewrites both nodes, and the exact count also shows
  // that Gather starts its list anew instead of appending to the previous case's requests.
  const std::vector<uint16_t> n = Graph({kAnimClipNode, kAnimClipNode});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Weigh(n[0], 0.5f, 1.0f);
    Weigh(n[1], 0.5f, 100.0f);
    Play(n[0], 3, c.phase_a);
    Play(n[1], c.clip_b, c.phase_b, c.scale_b);
    Gather();
    // An assertion, not an expectation: with a different count the loop below would index past
    // c.phases.
    ASSERT_EQ(Count(), c.phases.size());
    for (uint32_t j = 0; j < Count(); ++j) EXPECT_EQ(float(Request(j).phase), c.phases[j]) << j;
    EXPECT_EQ(Request(0).clip_id, 3);
    // The node that opens a request gives it its leaf number, and a later node that merges into it
    // does not change that.
    EXPECT_EQ(Request(0).leaf_number, AnimEntryLeafIndex(Work().entry, NodePosition(n[0])));
    // Both weights are 0.5, yet the expected sums are not halved: a weight decides whether a node
    // takes part, and the mask is added as it stands.
    if (Count() == 1) {
      EXPECT_EQ(Floats(Request(0).weight_mask), Sum({1.0f, 100.0f})) << "the second mask is added to the first";
    } else {
      EXPECT_EQ(Floats(Request(0).weight_mask), Sum({1.0f}));
      EXPECT_EQ(Floats(Request(1).weight_mask), Sum({100.0f}));
      EXPECT_EQ(Request(1).leaf_number, AnimEntryLeafIndex(Work().entry, NodePosition(n[1])));
    }
    EXPECT_EQ(Work().samples.motion_mask_flag, 0);
  }
  EXPECT_EQ(Playback().pose_snapshot, 0u) << "clip nodes make no snapshot";
}

TEST_F(SampleGatheringTest, RequestMasksAreLaidOutInTheirOwnFloats) {
  const std::vector<uint16_t> n = Graph({kAnimClipNode});
  Weigh(n[0], 1.0f, 0.0f);
  Play(n[0], 9, 0.5f);
  Gather();
  ASSERT_EQ(Count(), 1u);
  // The refs are guest addresses, so copying a slot's mask as plain bytes would leave them
  // pointing at the slot's floats. They must be based on the request's own block, at 0, 4 and 12
  // bytes, that is floats 0, 1 and 3.
  const uint32_t mask = AnimSampleRequestMask(work_, 0);
  const AnimFloatBlock& m = At<AnimFloatBlock>(mask);
  for (uint32_t k = 0; k < kAnimFloatCounts; ++k) EXPECT_EQ(m.counts[k], kLayout[k]) << k;
  EXPECT_EQ(m.float_count, kLayoutFloats);
  EXPECT_EQ(m.refs[kFloatRefA], mask + uint32_t(offsetof(AnimFloatBlock, floats)));
  EXPECT_EQ(m.refs[kFloatRefB], mask + uint32_t(offsetof(AnimFloatBlock, floats)) + 4);
  EXPECT_EQ(m.refs[kFloatRefFirstSection], mask + uint32_t(offsetof(AnimFloatBlock, floats)) + 12);
}

TEST_F(SampleGatheringTest, LeavesThatPlayNothingGiveBackTheirHandleOnce) {
  *physics::g_entry_handle_table = 0;
  const std::vector<uint16_t> n = Graph({kAnimClipNode, kAnimClipNode, kAnimClipNode});
  Weigh(n[0], 5.0e-5f, 0.0f);  // below the threshold
  Weigh(n[1], 1.0f, 0.0f);     // weighted, but no clip
  Weigh(n[2], 1.0f, 0.0f);     // plays
  Play(n[0], 3, 0.5f);
  Play(n[1], kNoClipId, 0.5f);
  Play(n[2], 3, 0.5f);
  // Three different handles, one per reason: too little weight, no clip, and a leaf that really
  // plays and so must keep its handle through the same pass.
  AnimLeafPlayback& quiet = GiveHandle(n[0], 17);
  AnimLeafPlayback& empty = GiveHandle(n[1], 18);
  AnimLeafPlayback& playing = GiveHandle(n[2], 19);
  Gather();
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Request(0).leaf_number, AnimEntryLeafIndex(Work().entry, NodePosition(n[2])));
  EXPECT_EQ(quiet.param_handle, physics::kNoEntryHandle);
  EXPECT_EQ(empty.param_handle, physics::kNoEntryHandle);
  EXPECT_EQ(playing.param_handle, 19u);
  Gather();
  EXPECT_EQ(quiet.param_handle, physics::kNoEntryHandle) << "a released handle stays released";
}

TEST_F(SampleGatheringTest, MotionNodesSumIntoTheMotionMaskAndMakeTheSnapshot) {
  // The third node's base of 1000 would dominate every float if its tiny weight let it in. The
  // expected first float is 1 + 10 = 11, again without scaling by 0.5 or 0.25.
  const std::vector<uint16_t> n = Graph({kAnimMotionNode, kAnimMotionNode, kAnimMotionNode});
  Weigh(n[0], 0.5f, 1.0f);
  Weigh(n[1], 0.25f, 10.0f);
  Weigh(n[2], 5.0e-5f, 1000.0f);  // ignored entirely
  Gather();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Work().samples.motion_mask_flag, 1);
  EXPECT_EQ(Floats(Work().samples.motion.weight_mask), Sum({1.0f, 10.0f}));
  const uint32_t snapshot = Playback().pose_snapshot;
  ASSERT_NE(snapshot, 0u);
  const AnimPoseSnapshot& s = At<AnimPoseSnapshot>(snapshot);
  // The snapshot is only allocated at this stage; valid stays 0 because no pose has been stored in
  // it.
  EXPECT_EQ(s.valid, 0);
  // The snapshot takes its sizes from the mask's layout but leaves out the first count, and its
  // second array has no elements. An array with a zero count must have a null address.
  const uint32_t counts[kPoseSnapshotArrays] = {kLayout[1], 0, kLayout[2], kLayout[3], kLayout[4]};
  for (uint32_t a = 0; a < kPoseSnapshotArrays; ++a) {
    EXPECT_EQ(s.counts[a], counts[a]) << a;
    EXPECT_EQ(s.arrays[a] != 0, counts[a] != 0) << a;
  }
  Gather();
  EXPECT_EQ(Playback().pose_snapshot, snapshot) << "made once";
  EXPECT_EQ(Floats(Work().samples.motion.weight_mask), Sum({1.0f, 10.0f})) << "rebuilt, not added again";
}

TEST_F(SampleGatheringTest, AMotionNodeBelowTheThresholdContributesNothing) {
  // The weight is negative but tiny, so it is ignored whether or not its sign counts. With the
  // only motion node ignored, the snapshot is not made either: it takes a contributing node, not
  // merely one of that kind.
  const std::vector<uint16_t> n = Graph({kAnimMotionNode});
  Weigh(n[0], -5.0e-5f, 1.0f);
  Gather();
  EXPECT_EQ(Work().samples.motion_mask_flag, 0);
  EXPECT_EQ(Playback().pose_snapshot, 0u);
}

TEST_F(SampleGatheringTest, AFullListTakesNoEightyFirstRequest) {
  // One node more than the list can hold. Each gets its own clip id at the same phase, so none can
  // merge and the last must be dropped, while the others keep node order.
  std::vector<uint8_t> kinds(kPassSampleRequests + 1, kAnimClipNode);
  const std::vector<uint16_t> n = Graph(kinds);
  for (uint32_t i = 0; i < n.size(); ++i) {
    Weigh(n[i], 1.0f, float(i));
    Play(n[i], uint16_t(i), 0.5f);
  }
  Gather();
  ASSERT_EQ(Count(), kPassSampleRequests);
  for (uint32_t j = 0; j < kPassSampleRequests; ++j) EXPECT_EQ(Request(j).clip_id, j);
  EXPECT_EQ(Work().samples.motion_mask_flag, 0) << "the list's flag after the array is not overrun";

  // A node that merges into a request still does so when the list is full.
  Play(n[kPassSampleRequests], 0, 0.5f);
  // The last node now names clip 0 like the first, so the full list must still be searched for a
  // match before the node is given up. Its base is 80, making the first merged float 0 + 80.
  Gather();
  ASSERT_EQ(Count(), kPassSampleRequests);
  EXPECT_EQ(Floats(Request(0).weight_mask), Sum({0.0f, float(kPassSampleRequests)}));
}

TEST_F(SampleGatheringTest, TheLeafIndexSearchesTheEntrysLeafList) {
  const std::vector<uint16_t> n = Graph({kAnimMotionNode, kAnimClipNode, kAnimClipNode});
  // The motion node comes first among the children but takes no leaf index, so the first clip node
  // is leaf 0. The value 255 means not found.
  EXPECT_EQ(AnimEntryLeafIndex(Work().entry, NodePosition(n[1])), 0);
  EXPECT_EQ(AnimEntryLeafIndex(Work().entry, NodePosition(n[2])), 1);
  EXPECT_EQ(AnimEntryLeafIndex(Work().entry, NodePosition(n[0])), 255) << "a motion node is no leaf";
  EXPECT_EQ(AnimEntryLeafIndex(Work().entry, 0), 255) << "nor the root";
}

}  // namespace
}  // namespace tarn::characters
