// Curve storage: preparing, freeing and copying records of every kind, external blocks that are
// never written through, reading curves from the load stream, and relocation by the collector.
#include "game/math/curves/curve_storage.h"

#include <gtest/gtest.h>

#include "game/core/heap_collector.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_geometry.h"
#include "game/math/float_util.h"
#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

using test::StreamBytes;

class CurveStorageTest : public test::CurveTest {
 protected:
  // A zeroed record is a constant with no block. owned is set so that whatever block it is given
  // later counts as its own.
  uint32_t NewRecord() {
    const uint32_t record = Zeroed(sizeof(CurveRecord));
    At<CurveRecord>(record).owned = 1;
    return record;
  }
  CurveRecord& R(uint32_t record) { return At<CurveRecord>(record); }
  // With external 0 the record gets a block of its own; otherwise the curve is read into the block
  // at that address. Comparing Consumed() with the size catches a reader that stops short or runs
  // past the end.
  uint32_t Read(const StreamBytes& s, uint32_t external = 0) {
    const uint32_t record = NewRecord();
    SetStream(s);
    CurveReadFromStream(record, external);
    EXPECT_EQ(Consumed(), s.size());
    return record;
  }
  // One stream of each kind.
  static StreamBytes WaveStream() {
    StreamBytes s;
    s.U32(1).U32(uint32_t(WaveShape::kTriangle)).Floats({0.25f, 1.0f, 2.0f, 0.5f});
    return s;
  }
  static StreamBytes KeyTableStream() {
    StreamBytes s;
    // Written as raw bytes rather than through the typed writers, which pins the byte order the
    // reader expects.
    s.U32(2).Raw({0x02, 0x00, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x20, 0x41});
    return s;
  }
  static StreamBytes SplineStream() {
    StreamBytes s;
    // Three points, followed by three more vectors.
    s.U32(3).U32(3).U8(1).U8(0).U8(0).Floats({0, 0, 0, 1, 2, 0, 3, 1, 0});
    s.Floats({1, 1, 0, 1, 0, 0, 1, -1, 0});
    return s;
  }
  static StreamBytes TrackStream() {
    // The repeating flag is set and the three keys lie at times 0, 1 and 3, so sampling outside
    // that span tests the repetition.
    StreamBytes s;
    s.U32(4).U16(3).U16(TrackFlag::kRepeats).Floats({0, 0, 0, 0}).U8(0).Floats({1, 2, 1, -1}).U8(0);
    s.Floats({3, -1, 0, 0}).U8(0).U16(0);
    return s;
  }
  // The four kinds that keep their data in a block. Constants have none and are checked
  // separately.
  static std::vector<StreamBytes> EveryKind() {
    return {WaveStream(), KeyTableStream(), SplineStream(), TrackStream()};
  }
  // Values the curve gives at a few times, kind 3 included (its lengths measured first).
  std::vector<float> Values(uint32_t record) {
    // Measuring the lengths writes to the path's block, so this helper is not read-only for kind
    // 3.
    if (R(record).kind == uint8_t(CurveKind::kSplinePath)) SplinePathComputeLengths(R(record).data);
    std::vector<float> v;
    // -0.5 and 4.2 lie before the first and after the last key of the key table and the track.
    for (float t : {-0.5f, 0.0f, 0.3f, 1.0f, 1.7f, 2.9f, 4.2f}) v.push_back(CurveEvaluate(record, t));
    return v;
  }
};

TEST_F(CurveStorageTest, PreparingKeepsAnOwnedBlockOfTheSameKindAndReplacesAnyOther) {
  const uint32_t record = Read(KeyTableStream());
  const uint32_t table = R(record).data;
  const uint32_t keys = At<CurveKeyTable>(table).data;
  // The record owns a block of this kind already, so both the block and its keys stay.
  CurvePrepare(record, uint32_t(CurveKind::kKeyTable));
  EXPECT_EQ(R(record).data, table);
  EXPECT_EQ(At<CurveKeyTable>(table).count, 2);
  EXPECT_NEAR(CurveEvaluate(record, 0.5f), 5.5f, 1e-6f);

  // A key table is two allocations, the block and its key array, and a change of kind has to free
  // both.
  CurvePrepare(record, uint32_t(CurveKind::kWave));
  EXPECT_EQ(R(record).kind, uint8_t(CurveKind::kWave));
  EXPECT_EQ(R(record).owned, 1);
  EXPECT_FALSE(InUse(table));
  EXPECT_FALSE(InUse(keys));
  EXPECT_TRUE(InUse(R(record).data));

  // A number that is no kind leaves a constant with data 0.
  CurvePrepare(record, 9);
  EXPECT_EQ(R(record).kind, uint8_t(CurveKind::kConstant));
  EXPECT_EQ(R(record).data, 0u);

  CurvePrepare(record, uint32_t(CurveKind::kTrack));
  const CurveTrack& track = At<CurveTrack>(R(record).data);
  EXPECT_EQ(track.count, 0);
  EXPECT_EQ(float(track.value_minimum), kTrackLimitLow);
  EXPECT_EQ(float(track.time_maximum), kTrackLimitHigh);
  EXPECT_EQ(track.cache, kTrackNoCache);
  // A new path starts with one reference, held by this record.
  CurvePrepare(record, uint32_t(CurveKind::kSplinePath));
  EXPECT_EQ(At<SplinePath>(R(record).data).reference_count, 1);
}

TEST_F(CurveStorageTest, AnExternalBlockIsNeverFreedNorWrittenThrough) {
  const uint32_t shared = Zeroed(sizeof(CurveTrack));
  // An external track must be prepared before a stream is read into it, as the reader takes the
  // block as given.
  CurveTrackPrepare(shared);
  const uint32_t record = Read(TrackStream(), shared);
  EXPECT_EQ(R(record).data, shared);
  EXPECT_EQ(R(record).owned, 0);
  // Taken while the record still points at the shared track, as the baseline for the check after
  // the later writes.
  const std::vector<float> loaded = Values(record);

  // Preparing and copying into the record give it a block of its own.
  const uint32_t other = Read(KeyTableStream());
  // The kind is unchanged, but the block isn't the record's own, so unlike an owned block it is
  // replaced.
  CurvePrepare(record, uint32_t(CurveKind::kTrack));
  EXPECT_NE(R(record).data, shared);
  EXPECT_EQ(R(record).owned, 1);
  CurveCopy(record, other);
  EXPECT_TRUE(InUse(shared));
  const uint32_t reader = NewRecord();
  // Built by hand with owned 0, this record looks at the shared track without taking it over.
  At<CurveRecord>(reader) = {uint8_t(CurveKind::kTrack), 0, 0, 0, shared};
  EXPECT_EQ(Values(reader), loaded) << "the shared track is as it was loaded";

  // Freeing resets the record but leaves a block it doesn't own allocated.
  CurveFreeData(reader);
  EXPECT_EQ(R(reader).kind, uint8_t(CurveKind::kConstant));
  EXPECT_EQ(R(reader).data, 0u);
  EXPECT_EQ(R(reader).owned, 0);
  EXPECT_TRUE(InUse(shared));
}

TEST_F(CurveStorageTest, CopiesEvaluateLikeTheirSourceInBlocksOfTheirOwn) {
  for (const StreamBytes& s : EveryKind()) {
    const uint32_t src = Read(s);
    SCOPED_TRACE(int(R(src).kind));
    // The destination begins with a key table, so the copy meets an owned block of the same kind
    // once and of another kind otherwise.
    const uint32_t dst = Read(KeyTableStream());
    // Gives the source a cache value other than the one a new track has; source and copy must
    // still agree at each sampled time.
    if (R(src).kind == uint8_t(CurveKind::kTrack)) At<CurveTrack>(R(src).data).cache = 1;
    EXPECT_EQ(CurveCopy(dst, src), dst);
    EXPECT_EQ(R(dst).kind, R(src).kind);
    EXPECT_EQ(R(dst).owned, 1);
    EXPECT_NE(R(dst).data, R(src).data);
    EXPECT_EQ(Values(dst), Values(src));
    CurveFreeData(src);
    EXPECT_EQ(Values(dst).size(), 7u) << "the copy outlives its source";
    EXPECT_TRUE(InUse(R(dst).data));
  }
  const uint32_t constant = Read(StreamBytes().U32(0).Raw({0x00, 0x00, 0x80, 0x3F}));
  // A constant keeps the bits of its float in the data word itself, where other kinds keep an
  // address. CurveEvaluate still gives 0 for it.
  EXPECT_EQ(R(constant).data, FloatBits(1.0f));
  EXPECT_EQ(CurveEvaluate(constant, 0.0f), 0.0f);
  const uint32_t copy = Read(WaveStream());
  // The wave block has to give way to a plain value word, which is copied without allocating.
  CurveCopy(copy, constant);
  EXPECT_EQ(R(copy).kind, uint8_t(CurveKind::kConstant));
  EXPECT_EQ(R(copy).data, FloatBits(1.0f));

  const uint32_t unknown = NewRecord();
  // With an unknown kind the data word can't be followed as an address, so the copy becomes a
  // constant 0 instead of taking the word over.
  R(unknown).kind = 7;
  R(unknown).data = 0x12345678;
  CurveCopy(copy, unknown);
  EXPECT_EQ(R(copy).kind, uint8_t(CurveKind::kConstant));
  EXPECT_EQ(R(copy).data, 0u);
}

TEST_F(CurveStorageTest, StreamKindsAboveFourReadAsAConstantOrNothing) {
  const uint32_t prepared = Read(StreamBytes().U32(6).F32(2.5f));
  EXPECT_EQ(R(prepared).kind, uint8_t(CurveKind::kConstant));
  EXPECT_EQ(R(prepared).data, FloatBits(2.5f)) << "prepared as kind 0, it reads one value word";
  const uint32_t block = Zeroed(20);
  // With an external block the reader takes the kind word and nothing more, as the size check in
  // Read confirms, and the record doesn't keep the block's address.
  const uint32_t external = Read(StreamBytes().U32(6), block);
  EXPECT_EQ(R(external).kind, uint8_t(CurveKind::kConstant));
  EXPECT_EQ(R(external).data, 0u);
}

TEST_F(CurveStorageTest, RelocationFollowsMovedBlocksOfEveryKind) {
  std::vector<uint32_t> holes;
  // Allocated ahead of the curves and freed once they are built, so the collection has gaps to
  // move them into.
  for (int i = 0; i < 4; ++i) holes.push_back(core::NewLocked(512));
  std::vector<uint32_t> records, blocks;
  std::vector<std::vector<float>> before;
  for (const StreamBytes& s : EveryKind()) {
    records.push_back(Read(s));
    // Sampled before the collection; the same values must come back exactly from the moved blocks.
    before.push_back(Values(records.back()));
    blocks.push_back(R(records.back()).data);
  }
  // The bits of 9000.0f are 0x460CA000, a word that could pass for an address. Relocation must
  // look at the kind before it touches data.
  const uint32_t constant = Read(StreamBytes().U32(0).F32(9000.0f));
  for (uint32_t hole : holes) core::HeapFreeLocked(hole);
  std::vector<size_t> roots;
  for (uint32_t record : records) roots.push_back(AddRoot(record, tarn::test::FieldKind::kWord));
  const size_t constant_root = AddRoot(constant, tarn::test::FieldKind::kWord);
  SetRoots([&] {
    // The roots are updated first, so that CurveRelocate receives the records' new addresses. It
    // then corrects the block pointers inside them.
    MarkRootArray();
    for (size_t root : roots) CurveRelocate(Root(root));
    CurveRelocate(Root(constant_root));
  });
  core::GcCollect();
  for (size_t i = 0; i < roots.size(); ++i) {
    const uint32_t moved = Root(roots[i]);
    EXPECT_NE(moved, records[i]);
    // Record and block are separate allocations, so both moves are checked: a record that moved
    // could still point at the old block.
    EXPECT_NE(R(moved).data, blocks[i]) << "kind " << int(R(moved).kind);
    EXPECT_EQ(Values(moved), before[i]);
  }
  EXPECT_EQ(R(Root(constant_root)).data, FloatBits(9000.0f)) << "a constant's value is no pointer";
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::math
