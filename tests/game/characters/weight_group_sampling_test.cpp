// Weight-group tracks collected into a weight-group entry: the descending id order with new ids in
// front of equal ones, run lengths counted over curve-less channels, the uncollected id, and the
// entry's twelve slots.
#include "game/characters/weight_group_sampling.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

struct WgChannel {
  uint32_t target;  // its low byte is the id
  float value;      // sampled from a constant curve
  bool has_curve = true;
};
struct Triple {
  uint8_t id;
  uint8_t run;
  float value;
  bool operator==(const Triple&) const = default;
};

class WeightGroupSamplingTest : public test::ClipStateTest {
 protected:
  uint32_t WeightTrack(const std::vector<WgChannel>& channels) {
    const uint32_t track = Zeroed(AnimTrackSize(uint32_t(channels.size())));
    AnimTrack& t = At<AnimTrack>(track);
    t.kind = AnimTrackKind::kWeightGroup;
    t.channel_count = uint8_t(channels.size());
    for (size_t j = 0; j < channels.size(); ++j) {
      const uint32_t curve =
          channels[j].has_curve ? Track(CurveTrackKind::kConstScalar, {Bits(channels[j].value)}) : 0;
      t.channels[j] = {0x1234, channels[j].target, curve};
    }
    return track;
  }
  uint32_t CursorFor(uint32_t channels) {
    const uint32_t cursor = Zeroed(AnimTrackCursorSize(channels));
    At<AnimTrackCursor>(cursor).capacity = uint8_t(channels);
    return cursor;
  }
  uint32_t Entry() { return Zeroed(sizeof(WeightGroupSample)); }
  void Sample(uint32_t entry, const std::vector<WgChannel>& channels) {
    AnimEvalWeightGroupTrack(record_, entry, CursorFor(uint32_t(channels.size())), WeightTrack(channels), 3.0f);
  }
  std::vector<Triple> Triples(uint32_t entry) {
    const WeightGroupSample& e = At<WeightGroupSample>(entry);
    std::vector<Triple> out;
    for (uint32_t k = 0; k < e.count; ++k) out.push_back({e.ids[k], e.runs[k], e.values[k]});
    return out;
  }
};

TEST_F(WeightGroupSamplingTest, ChannelsGiveTriplesInDescendingIdOrderWithRunLengths) {
  constexpr bool kNone = false;
  struct Case {
    const char* name;
    std::vector<WgChannel> channels;
    std::vector<Triple> expected;
  } cases[] = {
      // The later 7 goes in front of the earlier one.
      {"7, 9, 7", {{7, 1.0f}, {9, 2.0f}, {7, 3.0f}}, {{9, 1, 2.0f}, {7, 1, 3.0f}, {7, 1, 1.0f}}},
      {"two curve-less channels before one", {{1, 0, kNone}, {2, 0, kNone}, {4, 0.5f}}, {{4, 3, 0.5f}}},
      {"a trailing curve-less channel is dropped", {{4, 0.5f}, {5, 0, kNone}}, {{4, 1, 0.5f}}},
      // Id 255 is not sampled even with a curve, and its run starts again.
      {"255 resets the run", {{1, 0, kNone}, {255, 8.0f}, {3, 0.25f}}, {{3, 1, 0.25f}}},
      {"only the low byte of the target", {{0xABCD0106, 1.5f}, {0x00000105, 2.5f}}, {{6, 1, 1.5f}, {5, 1, 2.5f}}},
      {"ids compare unsigned", {{0x80, 1.0f}, {0x7F, 2.0f}, {0xFE, 3.0f}},
       {{0xFE, 1, 3.0f}, {0x80, 1, 1.0f}, {0x7F, 1, 2.0f}}},
      {"nothing collected", {{1, 0, kNone}, {255, 1.0f}, {255, 0, kNone}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = Entry();
    Sample(entry, c.channels);
    EXPECT_EQ(Triples(entry), c.expected);
  }
}

TEST_F(WeightGroupSamplingTest, ASecondTrackMergesIntoTheEntriesOrder) {
  const uint32_t entry = Entry();
  Sample(entry, {{8, 1.0f}, {2, 2.0f}});
  Sample(entry, {{5, 3.0f}, {8, 4.0f}, {1, 5.0f}});
  EXPECT_EQ(Triples(entry), (std::vector<Triple>{{8, 1, 4.0f}, {8, 1, 1.0f}, {5, 1, 3.0f}, {2, 1, 2.0f}, {1, 1, 5.0f}}));
}

TEST_F(WeightGroupSamplingTest, ChannelsPastTheCursorsSlotsAreNotSampled) {
  const uint32_t entry = Entry();
  AnimEvalWeightGroupTrack(record_, entry, CursorFor(1), WeightTrack({{3, 1.0f}, {4, 2.0f}}), 0.0f);
  EXPECT_EQ(Triples(entry), (std::vector<Triple>{{3, 1, 1.0f}}));
}

TEST_F(WeightGroupSamplingTest, InsertMovesTheSlotsFromItsPositionAndAtTheCountMovesNone) {
  const uint32_t entry = Entry();
  WeightGroupInsert(entry, 0, 5, 1, 1.0f);
  WeightGroupInsert(entry, 1, 3, 2, 2.0f);   // at the count
  WeightGroupInsert(entry, 1, 4, 3, 3.0f);   // between
  WeightGroupInsert(entry, 0, 9, 4, 4.0f);   // in front
  WeightGroupInsert(entry, 200, 1, 5, 5.0f);  // past the count: appended
  EXPECT_EQ(Triples(entry),
            (std::vector<Triple>{{9, 4, 4.0f}, {5, 1, 1.0f}, {4, 3, 3.0f}, {3, 2, 2.0f}, {1, 5, 5.0f}}));
}

TEST_F(WeightGroupSamplingTest, AThirteenthValueIsDropped) {
  const uint32_t entry = Entry();
  std::vector<WgChannel> channels;
  for (uint32_t i = 0; i < kWeightGroupValueCapacity; ++i) channels.push_back({20 + i, float(i)});
  Sample(entry, channels);
  const std::vector<Triple> full = Triples(entry);
  ASSERT_EQ(full.size(), kWeightGroupValueCapacity);
  EXPECT_EQ(full.front().id, 31);
  Sample(entry, {{40, 9.0f}, {1, 9.0f}});  // in front and at the end: both dropped
  WeightGroupInsert(entry, 3, 25, 1, 9.0f);
  EXPECT_EQ(Triples(entry), full);
  // A damaged count past the slots reads as full and is not written past them.
  At<WeightGroupSample>(entry).count = 200;
  WeightGroupInsert(entry, 0, 50, 1, 9.0f);
  EXPECT_EQ(At<WeightGroupSample>(entry).ids[0], 31);
  EXPECT_EQ(At<WeightGroupSample>(entry).count, 200);
}

}  // namespace
}  // namespace tarn::characters
