// The collector's walk of a segment laid out as the track-set loader lays one out (node track sets
// and tracks inside its own block) with a track set and a track in blocks of their own, its marker
// table and its parameter definition: everything moved is found at its new place, once.
#include "game/characters/playback/anim_segment_gc.h"

#include <gtest/gtest.h>

#include "game/characters/playback/curve_samplers.h"
#include "tests/game/characters/clip_state_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::characters {
namespace {

class AnimSegmentGcTest : public test::ClipStateTest {
 protected:
  void FreeGap(uint32_t gap) {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  AnimSegment& Seg(uint32_t segment) { return At<AnimSegment>(segment); }
  AnimTrack& Set(uint32_t set) { return At<AnimTrack>(set); }
};

constexpr uint32_t kPlainNumber = 5;  // below 8192: never a pointer

TEST_F(AnimSegmentGcTest, ASegmentsOwnAndOutsideBlocksAreFoundAtTheirNewPlaces) {
  const uint32_t gap = Zeroed(4096);
  // One block: the header with three track set slots, a set of three channels, its two tracks.
  constexpr uint32_t kTrackBytes = sizeof(CurveTrack) + 4;
  const uint32_t inner_set_at = AnimSegmentSize(3);
  const uint32_t tracks_at = inner_set_at + AnimTrackSize(3);
  const uint32_t segment = Zeroed(tracks_at + 2 * kTrackBytes);
  const uint32_t inner_set = segment + inner_set_at;
  const uint32_t inner_tracks[2] = {segment + tracks_at, segment + tracks_at + kTrackBytes};
  for (uint32_t k = 0; k < 2; ++k) {
    At<CurveTrack>(inner_tracks[k]) = {uint16_t(CurveTrackKind::kConstScalar), 4};
    At<be<float>>(TrackBody(inner_tracks[k])) = 1.5f + float(k);
  }
  Set(inner_set).kind = AnimTrackKind::kBone;
  Set(inner_set).channel_count = 3;
  Set(inner_set).channels[0].curve = inner_tracks[0];
  Set(inner_set).channels[1].curve = kPlainNumber;
  Set(inner_set).channels[2].curve = inner_tracks[1];
  const uint32_t outside_track = Track(CurveTrackKind::kConstScalar, {Bits(4.25f)});
  const uint32_t outside_set = NodeTrack(AnimTrackKind::kRoot, {{0x11, outside_track}, {0x12, 0}});
  const uint32_t markers = Markers({3, 9});
  const uint32_t markers_0 = Marker(markers, 0);
  tools::ParamDefDesc desc;
  desc.groups.push_back({0, {{0, 0, 0, {{0, 0.0f, 1.0f}}}}});
  const uint32_t def = BuildDef(desc);
  const uint32_t def_groups = Def(def).groups.data;
  AnimSegment& s = Seg(segment);
  s.frame_count = 30;
  s.track_count = 3;
  s.tracks[0] = inner_set;
  s.tracks[1] = outside_set;
  s.tracks[2] = kPlainNumber;
  s.markers = markers;
  s.param_record = def;
  FreeGap(gap);

  be<uint32_t> root = segment;
  SetRoots([&] {
    const uint32_t moved = core::GcRelocateField(root);
    AnimSegmentGcMark(moved);
    AnimSegmentGcMark(moved);  // marked already: its references are not moved twice
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());

  const uint32_t moved = root;
  ASSERT_LT(moved, segment);
  const uint32_t delta = segment - moved;
  const AnimSegment& m = Seg(moved);
  EXPECT_EQ(m.frame_count, 30);
  EXPECT_EQ(m.tracks[0], inner_set - delta) << "inside its own block";
  EXPECT_EQ(m.tracks[2], kPlainNumber);
  const AnimTrack& in = Set(m.tracks[0]);
  EXPECT_EQ(in.channels[0].curve, inner_tracks[0] - delta);
  EXPECT_EQ(in.channels[1].curve, kPlainNumber);
  EXPECT_EQ(in.channels[2].curve, inner_tracks[1] - delta);
  EXPECT_EQ(CurveSampleA(in.channels[0].curve, 0, 2.0f), 1.5f);
  EXPECT_EQ(CurveSampleA(in.channels[2].curve, 0, 2.0f), 2.5f);

  const uint32_t out = m.tracks[1];
  EXPECT_LT(out, outside_set);
  ASSERT_EQ(Set(out).channel_count, 2);
  EXPECT_LT(uint32_t(Set(out).channels[0].curve), outside_track);
  EXPECT_EQ(CurveSampleA(Set(out).channels[0].curve, 0, 0.0f), 4.25f);
  EXPECT_EQ(Set(out).channels[1].curve, 0u);

  ASSERT_LT(uint32_t(m.markers), markers);
  EXPECT_LT(Marker(m.markers, 0), markers_0);
  EXPECT_EQ(At<AnimMarker>(Marker(m.markers, 0)).frame, 3);
  EXPECT_EQ(At<AnimMarker>(Marker(m.markers, 1)).frame, 9);

  ASSERT_LT(uint32_t(m.param_record), def);
  EXPECT_LT(uint32_t(Def(m.param_record).groups.data), def_groups) << "the definition is walked";
}

TEST_F(AnimSegmentGcTest, AMarkerTableSharedByTwoSegmentsIsWalkedOnce) {
  // A gap of one marker's block: a second relocation of the second marker would take it to the
  // first one's new place.
  const uint32_t gap = Zeroed(sizeof(AnimMarker));
  const uint32_t markers = Markers({4, 8});
  const uint32_t a = Segment(10, {}, markers, kPlainNumber);
  const uint32_t b = Segment(10, {}, markers);
  FreeGap(gap);
  be<uint32_t> roots[2] = {a, b};
  SetRoots([&] {
    for (be<uint32_t>& r : roots) AnimSegmentGcMark(core::GcRelocateField(r));
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  const uint32_t table = Seg(roots[0]).markers;
  EXPECT_EQ(uint32_t(Seg(roots[1]).markers), table);
  EXPECT_LT(table, markers);
  EXPECT_EQ(At<AnimMarker>(Marker(table, 0)).frame, 4);
  EXPECT_EQ(At<AnimMarker>(Marker(table, 1)).frame, 8);
  EXPECT_EQ(Seg(roots[0]).param_record, kPlainNumber) << "a plain number is not followed";
}

}  // namespace
}  // namespace tarn::characters
