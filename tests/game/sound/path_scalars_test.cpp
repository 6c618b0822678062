// The path layer's small routines: the 12-byte element of a record's array, a segment's slope, the
// tolerant range test, the sign, the changed word of a source and the pair table's second entry.
#include "game/sound/ambient/path_scalars.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/sound_engine_queries.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The range cases step by T / 2 and 2 * T, so they stay just inside and just outside the margin if
// the constant changes.
constexpr float T = kPathBetweenTolerance;

class PathScalarsTest : public test::PathLayerTest {
 protected:
  uint32_t Node(float x, float y) {
    const uint32_t n = Record(sizeof(PathNode));
    PathNodeCtorXY(n, x, y);
    return n;
  }
  // The segment holds the addresses of its two end nodes, not their coordinates, so the nodes have
  // to stay alive as long as it is used.
  uint32_t Segment(uint32_t a, uint32_t b) {
    const uint32_t s = Record(sizeof(PathSegment));
    At<PathSegment>(s) = {a, b};
    return s;
  }
};

TEST_F(PathScalarsTest, SlopeSignAndTheTolerantRange) {
  EXPECT_EQ(PathSegmentSlope(Segment(Node(1, 1), Node(3, 5))), 2.0f);
  // Swapping the ends negates both differences: (1 - 5) / (1 - 3) is 2, the same as (5 - 1) / (3 -
  // 1).
  EXPECT_EQ(PathSegmentSlope(Segment(Node(3, 5), Node(1, 1))), 2.0f);
  EXPECT_EQ(PathSegmentSlope(Segment(Node(2, 1), Node(2, 9))), kPathSlopeCap) << "equal x: vertical";
  // A segment of no length has equal x too. Dividing 0 by 0 would give NaN, which equals nothing,
  // so the cap has to be chosen before any division counts.
  EXPECT_EQ(PathSegmentSlope(Segment(Node(2, 1), Node(2, 1))), kPathSlopeCap);

  EXPECT_EQ(PathSignOf(-0.5f), -1);
  EXPECT_EQ(PathSignOf(0.0f), 1);
  EXPECT_EQ(PathSignOf(-0.0f), 1) << "minus zero is not below zero";
  // NaN fails every comparison, so the test for "below zero" is false and the result falls to 1.
  EXPECT_EQ(PathSignOf(kNaN), 1);

  // The bounds come in either order, so 1 lies between 2 and 0 as well as between 0 and 2. The
  // margin widens both ends, and NaN is in no range.
  struct Case {
    float v, a, b;
    uint32_t between;
  } cases[] = {
      {1, 0, 2, 1},           {1, 2, 0, 1},         {2 + T / 2, 0, 2, 1},  {2 + 2 * T, 0, 2, 0},
      {-T / 2, 2, 0, 1},      {-2 * T, 2, 0, 0},    {kNaN, 0, 2, 0},
      // a = b: exactly the values within T of a.
      {5, 5, 5, 1},           {5 + T / 2, 5, 5, 1}, {5 - T / 2, 5, 5, 1}, {5 + 2 * T, 5, 5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PathValueBetween(c.v, c.a, c.b), c.between) << c.v << " " << c.a << " " << c.b;
}

TEST_F(PathScalarsTest, RecordElementsChangedWordAndThePairTablesSecondEntry) {
  const uint32_t record = Record(sizeof(SoundWordArray));
  At<SoundWordArray>(record).data = 0x40001000;
  EXPECT_EQ(PathRecordAt12(record, 0), 0x40001000u);
  // Element 3 starts 3 * 12 = 36 = 0x24 bytes after data. The result is an address, not the
  // element's content.
  EXPECT_EQ(PathRecordAt12(record, 3), 0x40001024u);

  const uint32_t source = Record(sizeof(SoundSource));
  At<SoundSource>(source).changed = 1;
  EXPECT_EQ(PathEmitterChangedGet(source), 1u);
  At<SoundSource>(source).changed = 0;
  EXPECT_EQ(PathEmitterChangedGet(source), 0u);

  const uint32_t table = Record(sizeof(SoundPairTable));
  ASSERT_EQ(PairTableAllocB(table, 4), 1u);
  EXPECT_EQ(At<SoundPairTable>(table).order, 4u);
  // Four items give 4 * 5 / 2 = 10 pairs, each item's pair with itself included. The count is
  // checked in bytes and may be larger than the 120 needed.
  EXPECT_GE(SoundPairTableCount(table), 12u * 10u) << "room for the 10 pairs of 4 items";
  SoundPairTableRelease(table);
}

TEST_F(PathScalarsTest, AListTakesAValueOnceAndASourcesPathObjectsGoWithTheirStorage) {
  const uint32_t list = Record(sizeof(SoundList));
  // The second 7 and the second 9 find their value already there and add no node, so five calls
  // leave three.
  for (const uint32_t value : {7u, 9u, 7u, 9u, 11u}) SoundListAddUnique(0xDEAD, value, list);
  ASSERT_EQ(At<SoundList>(list).count, 3u);
  std::vector<uint32_t> payloads;
  for (uint32_t n = At<SoundList>(list).head; n != 0; n = At<SoundListNode>(n).next) {
    payloads.push_back(At<SoundListNode>(n).payload);
  }
  EXPECT_EQ(payloads, (std::vector<uint32_t>{7, 9, 11})) << "in the order first given";
  SoundListFreeAll(list);

  const uint32_t source = SoundSourceInit(SoundHeapAlloc(sizeof(SoundSource)));
  ASSERT_NE(source, 0u);
  const uint32_t objects = source + uint32_t(offsetof(SoundSource, aux_objects));
  for (int i = 0; i < 3; ++i) {
    // Each node is allocated on its own and handed over with the push. The test never frees one
    // itself, so the byte count at the end shows whether the source did.
    const uint32_t node = PathNodeCtor(SoundHeapAlloc(sizeof(PathNode)));
    SoundWordArrayPush(objects, Word(node));
  }
  ASSERT_EQ(At<SoundWordArray>(objects).count, 3u);
  // The path objects go first, while the array that names them still exists; then the source's own
  // storage, then the source.
  SoundSourceAuxDeleteAll(source);
  EXPECT_EQ(At<SoundWordArray>(objects).count, 0u);
  SoundSourceRelease(source);
  SoundHeapFree(source);
  EXPECT_EQ(Bytes(), 0u) << "the objects went back to the heap";
}

}  // namespace
}  // namespace tarn::sound
