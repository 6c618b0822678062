// Effect quads: the quad writer's limits, map-pass rules, atlas cells and orientation modes; the
// batch builder's grouping per owner, its budgets and table end; and the owner writer filling
// exactly the space its batch reserved.
#include "game/render/effects/effect_quads.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/effect_pool_filler.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Flags = EffectFlagBits;

// Exercises three levels: one record's quad through EffectRecordQuadWrite with the pool's vertex
// fields set by hand, the batch builder, and the owner writer that fills a batch's space. Vertex
// memory starts zeroed and ends in guard words, so both a missing write and a write past the end
// can be seen.
class EffectQuadsTest : public test::GameHeapTest {
 protected:
  // Nonzero so that it stands apart from the zeroed vertex space around it.
  static constexpr uint32_t kGuard = 0xA5A5A5A5;

  void SetUp() override {
    GameHeapTest::SetUp();
    *g_effect_pool = 0;
    *g_map_pass_flag = 0;
    EffectRecordPoolCreate(0);
    ASSERT_NE(*g_effect_pool, 0u);
    math::Matrix44& m = *g_map_camera_world;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m.m[i][j] = 0.0f;
    m.m[0][0] = 1.0f;  // right: +x
    m.m[2][1] = 1.0f;  // up: +y
    // Row 3 is the camera's position. Motion-aligned quads take their viewing direction from this
    // point to the record, so it must not coincide with a record's position.
    m.m[3][2] = -10.0f;
  }
  EffectRecordPool& Pool() { return test::EffectPoolOf(*g_effect_pool); }
  // The quad writer takes a record's address in game memory, not an index or a host pointer, so it
  // is computed from the pool's address.
  uint32_t RecordAt(uint32_t k) {
    return *g_effect_pool + uint32_t(offsetof(EffectRecordPool, records)) + k * uint32_t(sizeof(EffectRecord));
  }
  // Vertex space for n vertices followed by guard words.
  uint32_t Space(uint32_t vertices, uint32_t guard_words = 16) {
    // The guards follow the last vertex directly: 4 vertices take 224 bytes, and 16 guard words
    // bring the block to 288. The literal 56 used here and in the helpers below must stay equal to
    // sizeof(EffectVertex).
    const uint32_t bytes = vertices * uint32_t(sizeof(EffectVertex)) + 4 * guard_words;
    const uint32_t at = core::NewLockedZeroed(bytes);
    for (uint32_t i = 0; i < guard_words; ++i) At<orvix::be<uint32_t>>(at + vertices * 56 + 4 * i) = kGuard;
    return at;
  }
  // The vertex and guard counts must be those passed to Space, otherwise the wrong words are
  // compared.
  bool GuardsHold(uint32_t at, uint32_t vertices, uint32_t guard_words = 16) {
    for (uint32_t i = 0; i < guard_words; ++i)
      if (uint32_t(At<orvix::be<uint32_t>>(at + vertices * 56 + 4 * i)) != kGuard) return false;
    return true;
  }
  // A vertex that was never written reads as zero, which several tests use as the sign that no
  // quad was produced.
  EffectVertex& Vertex(uint32_t at, uint32_t i) { return At<EffectVertex>(at + i * 56); }
  // Writes one record's quad into fresh space; returns the space.
  uint32_t WriteOne(const EffectRecord& r) {
    const uint32_t k = test::EffectPoolSpawn(Pool(), 0x3000, r);
    const uint32_t at = Space(4);
    Pool().vertex_destination = at;
    Pool().vertex_count = 0;
    Pool().vertex_write_index = 0;
    // Room for exactly one quad. The counters are left as the writer set them, so a caller can
    // read vertex_count afterwards to see whether the quad was written.
    Pool().vertex_limit = 4;
    EffectRecordQuadWrite(*g_effect_pool, RecordAt(k));
    EffectRecordRelease(Pool(), k);
    return at;
  }
  // The owner word in a record is the address of this object, and its flags decide whether the
  // owner is drawn in the map pass. Tests that build batches therefore use real owners, not
  // made-up numbers.
  uint32_t Owner(uint32_t flags = 0) {
    const uint32_t o = core::NewLockedZeroed(sizeof(EffectOwner));
    At<EffectOwner>(o).flags = flags;
    return o;
  }
  // Spawns records 0 .. owners.size() - 1 with these owners, then releases those with owner 0.
  void Fill(const std::vector<uint32_t>& owners) {
    // Needs a fresh pool, where spawns hand out records from 0 upward. Gaps are spawned first and
    // released only at the end, because an early release could let the next spawn take the gap and
    // shift every later index.
    for (const uint32_t o : owners) test::EffectPoolSpawn(Pool(), o, test::QuietEffectRecord());
    for (uint32_t k = 0; k < owners.size(); ++k)
      if (owners[k] == 0) EffectRecordRelease(Pool(), k);
  }
  // start and end are vertex indexes with end exclusive, so a record adds 4 and a batch starts
  // where the one before it ends.
  void ExpectBatch(uint32_t i, uint32_t start, uint32_t end, uint32_t owner) {
    SCOPED_TRACE(i);
    EXPECT_EQ(uint32_t(Pool().batches[i].start), start);
    EXPECT_EQ(uint32_t(Pool().batches[i].end), end);
    EXPECT_EQ(uint32_t(Pool().batches[i].owner), owner);
  }
};

// From a count of 8 a quad needs a limit of 12; with 11 nothing is written, not even three
// vertices. In the last case 0xFFFFFFFC + 4 wraps to 0, which a plain comparison of the sum with
// the limit would accept.
TEST_F(EffectQuadsTest, TheVertexLimitTakesAWholeQuadOrNothing) {
  const uint32_t k = test::EffectPoolSpawn(Pool(), 0x3000, test::QuietEffectRecord());
  const uint32_t at = Space(12);
  struct Case {
    uint32_t count, limit;
    bool writes;
  };
  for (const Case c : {Case{8, 12, true}, Case{8, 11, false}, Case{0xFFFFFFFC, 0xFFFFFFFF, false}}) {
    SCOPED_TRACE(c.limit);
    Pool().vertex_destination = at;
    Pool().vertex_count = c.count;
    Pool().vertex_write_index = c.count == 8 ? 8 : c.count;
    Pool().vertex_limit = c.limit;
    EffectRecordQuadWrite(*g_effect_pool, RecordAt(k));
    EXPECT_EQ(uint32_t(Pool().vertex_count), c.writes ? c.count + 4 : c.count);
    EXPECT_EQ(uint32_t(Pool().vertex_write_index), c.writes ? c.count + 4 : c.count);
    // Vertex 8 is the first corner of the third quad. Its alpha is 1 once written, and it is set
    // back to 0 below so that the next case starts from an unwritten quad.
    EXPECT_EQ(float(Vertex(at, 8).alpha), c.writes ? 1.0f : 0.0f);
    Vertex(at, 8).alpha = 0.0f;
  }
  EXPECT_TRUE(GuardsHold(at, 12));
  // A null destination counts the quad and writes nothing.
  Pool().vertex_destination = 0;
  Pool().vertex_count = 0;
  Pool().vertex_write_index = 0;
  Pool().vertex_limit = 4;
  EffectRecordQuadWrite(*g_effect_pool, RecordAt(k));
  EXPECT_EQ(uint32_t(Pool().vertex_count), 4u);
  EXPECT_EQ(uint32_t(Pool().vertex_write_index), 4u);
}

TEST_F(EffectQuadsTest, TheMapWordCountsOnlyWhileTheMapPassFlagIsSet) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = 0x20000;  // local coordinates: the corners show the sizes directly
  struct Case {
    uint8_t flag;
    uint32_t map_word;
    bool written;
    float top;
  };
  // The first case sets both map bits with the flag clear and must still give a full-height quad.
  // With the flag set, the hidden bit drops the quad and the scale bit changes only its height.
  const Case cases[] = {{0, kEffectMapHidden | kEffectMapScaleHeight, true, 2.0f},
                        {1, kEffectMapHidden, false, 0.0f},
                        {1, kEffectMapScaleHeight, true, 2.0f * kEffectMapHeightFactor},
                        {1, 0, true, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map_word);
    *g_map_pass_flag = c.flag;
    r.map_word = c.map_word;
    const uint32_t at = WriteOne(r);
    EXPECT_EQ(uint32_t(Pool().vertex_count), c.written ? 4u : 0u);
    // Vertex 3 is the upper right corner, so around the origin its y is half the quad's height.
    EXPECT_EQ(float(Vertex(at, 3).y), c.written ? c.top : 0.0f);
  }
}

TEST_F(EffectQuadsTest, LocalCornersColoursAndDefaultCoordinates) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = 0x20000;
  r.position[0] = 100.0f;
  const uint32_t at = WriteOne(r);
  // Bit 0 of the corner index picks right and u = 1, bit 1 picks top and v = 1: corner 2 is left
  // and top, with u 0 and v 1.
  const std::array<std::array<float, 4>, 4> expected = {{
      // x, y, u, v
      {-1.0f, -2.0f, 0.0f, 0.0f},
      {1.0f, -2.0f, 1.0f, 0.0f},
      {-1.0f, 2.0f, 0.0f, 1.0f},
      {1.0f, 2.0f, 1.0f, 1.0f},
  }};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const EffectVertex& v = Vertex(at, i);
    EXPECT_EQ(float(v.x), expected[i][0]) << "around the origin, not the position";
    EXPECT_EQ(float(v.y), expected[i][1]);
    EXPECT_EQ(float(v.z), 0.0f);
    EXPECT_EQ(float(v.u), expected[i][2]);
    EXPECT_EQ(float(v.v), expected[i][3]);
    // Without an animation the second coordinate set repeats the first and its weight is 0.
    EXPECT_EQ(float(v.blend_u), expected[i][2]);
    EXPECT_EQ(float(v.blend_v), expected[i][3]);
    EXPECT_EQ(float(v.blend_weight), 0.0f);
    EXPECT_EQ(float(v.red), 0.25f);
    EXPECT_EQ(float(v.blue), 0.75f);
    EXPECT_EQ(float(v.alpha), 1.0f);
    EXPECT_EQ(float(v.corner_factor), kEffectCornerHigh);
    EXPECT_EQ(uint32_t(v.reserved), 0u);
  }
}

TEST_F(EffectQuadsTest, AtlasCellsAndTheirBlendCell) {
  EffectRecord r = test::QuietEffectRecord();
  r.frame_count = 12;
  r.columns = 4;
  r.rows = 3;
  // 0.4375 * 12 = 5.25: frame 5 with a fraction of 0.25 towards the next. With 4 columns, frame 5
  // is row 1, column 1.
  const AtlasCell cell = AtlasCellFromPhase(r, 0.4375f);
  EXPECT_EQ(cell.column, 1);
  EXPECT_EQ(cell.row, 1);
  EXPECT_EQ(cell.fraction, 0.25f);
  // Rows are counted from the top of the atlas while v grows upward, hence the subtraction from 1.
  // Row 1 of 3 spans v from 1/3 to 2/3, and column 1 of 4 spans u from 0.25 to 0.5.
  const AtlasUv uv = AtlasCellUv(r, 1, 1);
  EXPECT_EQ(uv.u0, 0.25f);
  EXPECT_EQ(uv.u1, 0.5f);
  EXPECT_EQ(uv.v_bottom, 1.0f - 2.0f / 3.0f);
  EXPECT_EQ(uv.v_top, 1.0f - 1.0f / 3.0f);

  // Through the writer: phase 0.4375 of a period of 1, blended with frame 6.
  r.flags = 0x20000 | Flags::kAnimated | Flags::kFrameBlend;
  r.animation_period = 1.0f;
  r.animation_start = 0.0f;
  // With a start of 0 and a period of 1, the two whole cycles drop out and the phase is 0.4375
  // again. The blend cell is frame 6, which is row 1, column 2.
  Pool().last_time = 2.4375f;
  uint32_t at = WriteOne(r);
  EXPECT_EQ(float(Vertex(at, 0).u), 0.25f);
  EXPECT_EQ(float(Vertex(at, 1).u), 0.5f);
  EXPECT_EQ(float(Vertex(at, 0).blend_u), 0.5f) << "column 2";
  EXPECT_EQ(float(Vertex(at, 1).blend_u), 0.75f);
  EXPECT_EQ(float(Vertex(at, 3).blend_v), 1.0f - 1.0f / 3.0f) << "row 1";
  EXPECT_EQ(float(Vertex(at, 2).blend_weight), 0.25f);

  // Just below the end of the cycle the blend cell wraps to frame 0.
  Pool().last_time = 2.99f;
  at = WriteOne(r);
  // 0.99 * 12 = 11.88 gives frame 11. The next frame, 12, must wrap to 0, whose cell is at the
  // left and top of the atlas, so its upper v is 1.
  EXPECT_EQ(float(Vertex(at, 0).u), 0.75f) << "frame 11: column 3";
  EXPECT_EQ(float(Vertex(at, 0).blend_u), 0.0f);
  EXPECT_EQ(float(Vertex(at, 3).blend_v), 1.0f);

  // Without blending the second set keeps the defaults.
  r.flags = 0x20000 | Flags::kAnimated;
  at = WriteOne(r);
  // The clock still stands at 2.99, so the first set shows column 3 while the second keeps the
  // full range from 0 to 1.
  EXPECT_EQ(float(Vertex(at, 0).u), 0.75f);
  EXPECT_EQ(float(Vertex(at, 1).blend_u), 1.0f);
  EXPECT_EQ(float(Vertex(at, 1).blend_weight), 0.0f);
}

// Frame count, columns, rows and period all act as divisors or multipliers of the cell, and each
// case zeroes one of them. With a complete atlas this clock value would give a u of 0.25 at corner
// 0, so the defaults show that the animation was skipped.
TEST_F(EffectQuadsTest, AnEmptyAtlasOrPeriodGivesCellZeroAndTheDefaults) {
  struct Case {
    const char* name;
    uint8_t frames, columns, rows;
    float period;
  };
  const Case cases[] = {{"no frames", 0, 4, 3, 1.0f},
                        {"no columns", 12, 0, 3, 1.0f},
                        {"no rows", 12, 4, 0, 1.0f},
                        {"no period", 12, 4, 3, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRecord r = test::QuietEffectRecord();
    r.flags = 0x20000 | Flags::kAnimated | Flags::kFrameBlend;
    r.frame_count = c.frames;
    r.columns = c.columns;
    r.rows = c.rows;
    r.animation_period = c.period;
    Pool().last_time = 2.4375f;
    const AtlasCell cell = AtlasCellFromPhase(r, 0.4375f);
    // The cell function is handed the phase directly, so a zero period does not affect it; with
    // this atlas it would return row 1, column 1.
    if (c.period != 0.0f) {
      EXPECT_EQ(cell.column, 0);
      EXPECT_EQ(cell.row, 0);
      EXPECT_EQ(cell.fraction, 0.0f);
    }
    const uint32_t at = WriteOne(r);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(float(Vertex(at, i).u), float(i & 1));
      EXPECT_EQ(float(Vertex(at, i).v), float(i >> 1));
      EXPECT_EQ(float(Vertex(at, i).blend_u), float(i & 1));
      EXPECT_EQ(float(Vertex(at, i).blend_weight), 0.0f);
    }
  }
  // Cells far outside the atlas stay finite and defined.
  EffectRecord r = test::QuietEffectRecord();
  r.frame_count = 255;
  r.columns = 1;
  r.rows = 1;
  const AtlasCell huge = AtlasCellFromPhase(r, 1.0e30f);
  // The frame number is far beyond int32, and converting such a float directly is undefined in
  // C++, so the row has to be held at the largest value.
  EXPECT_EQ(huge.row, std::numeric_limits<int32_t>::max());
  // A cell's far edges lie at column + 1 and row + 1, which int32 cannot hold for the largest
  // value.
  const AtlasUv uv = AtlasCellUv(r, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(std::isfinite(uv.u1) && std::isfinite(uv.v_bottom));
}

// With right along +x and up along +y, the half sizes 1 and 2 put corner 3 at 10 + 1 and 20 + 2.
// The position's z is unchanged.
TEST_F(EffectQuadsTest, CameraFacingQuadsUseTheCameraAxesAndTheAngle) {
  EffectRecord r = test::QuietEffectRecord();
  r.position[0] = 10.0f;
  r.position[1] = 20.0f;
  r.position[2] = 30.0f;
  uint32_t at = WriteOne(r);
  // V3 = p + xH·right + yH·up.
  EXPECT_EQ(float(Vertex(at, 3).x), 11.0f);
  EXPECT_EQ(float(Vertex(at, 3).y), 22.0f);
  EXPECT_EQ(float(Vertex(at, 3).z), 30.0f);
  EXPECT_EQ(float(Vertex(at, 0).x), 9.0f);
  EXPECT_EQ(float(Vertex(at, 0).y), 18.0f);
  // A quarter turn (s = 1, c = 0): a = y, b = −x.
  r.flags = Flags::kSpin;
  // The writer uses the sine and cosine stored in the record, so the angle field need not be set.
  // Corner 3 has x = 1 and y = 2, which turn into a = 2 and b = -1, giving 12 and 19.
  r.angle_sine = 1.0f;
  r.angle_cosine = 0.0f;
  at = WriteOne(r);
  EXPECT_EQ(float(Vertex(at, 3).x), 12.0f);
  EXPECT_EQ(float(Vertex(at, 3).y), 19.0f);
}

TEST_F(EffectQuadsTest, MotionAlignedQuadsFollowTheLastMotion) {
  EffectRecord r = test::QuietEffectRecord();
  r.flags = Flags::kOrientationMotion;
  r.position[2] = 5.0f;
  // The motion is normalised, so a length of 3 does not stretch the quad: corner 3 lies 1 along N
  // and 2 along S from the position. The tolerance allows for rounding in the normalisation.
  r.last_motion[0] = 3.0f;  // N = +x; D = +z from the camera at z −10; S = N × D = −y
  uint32_t at = WriteOne(r);
  EXPECT_NEAR(float(Vertex(at, 3).x), 1.0f, 1e-6f);
  EXPECT_NEAR(float(Vertex(at, 3).y), -2.0f, 1e-6f);
  EXPECT_NEAR(float(Vertex(at, 3).z), 5.0f, 1e-6f);
  // No motion: every corner on the position.
  r.last_motion[0] = 0.0f;
  at = WriteOne(r);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(float(Vertex(at, i).x), 0.0f);
    EXPECT_EQ(float(Vertex(at, i).y), 0.0f);
    EXPECT_EQ(float(Vertex(at, i).z), 5.0f);
  }
}

// Batches are ordered by each owner's first record: p at 0, q at 1, r at 40. Five records give 5 *
// 4 = 20 vertices, with q's distant records 1 and 41 joined in one batch.
TEST_F(EffectQuadsTest, ThreeOwnersGiveThreeBatchesInRecordOrder) {
  const uint32_t p = Owner(), q = Owner(), r = Owner();
  std::vector<uint32_t> owners(42, 0);
  owners[0] = owners[2] = p;
  owners[1] = owners[41] = q;
  owners[40] = r;
  Fill(owners);
  EXPECT_EQ(EffectBatchesBuild(*g_effect_pool, 0, kEffectVertexBudget), 20u);
  EXPECT_EQ(uint32_t(Pool().batch_count), 3u);
  ExpectBatch(0, 0, 8, p);
  ExpectBatch(1, 8, 16, q);
  ExpectBatch(2, 16, 20, r);
  // The entry after the last batch is empty and has no owner; batch_count does not include it.
  ExpectBatch(3, 20, 20, 0);
  EXPECT_EQ(uint32_t(Pool().drawn_mask[0]), 0x00000007u);
  // Records 40 and 41 are bits 8 and 9 of word 1, which gives 0x300.
  EXPECT_EQ(uint32_t(Pool().drawn_mask[1]), 0x00000300u);

  // Each owner's writer fills exactly its batch, in record order.
  for (uint32_t b = 0; b < 3; ++b) {
    const EffectBatch& batch = Pool().batches[b];
    const uint32_t n = uint32_t(batch.end) - uint32_t(batch.start);
    // Sized to the batch exactly, so a builder and a writer that disagree on which records count
    // would show as a wrong return value or a broken guard.
    const uint32_t at = Space(n);
    EXPECT_EQ(EffectOwnerQuadsWrite(*g_effect_pool, batch.owner, at, n), n);
    EXPECT_TRUE(GuardsHold(at, n));
    EXPECT_EQ(uint32_t(Pool().current_owner), uint32_t(batch.owner));
  }
}

TEST_F(EffectQuadsTest, TheMapPassHidesOwnersAndRecords) {
  const uint32_t p = Owner(), q = Owner(kEffectOwnerHiddenOnMap), r = Owner();
  std::vector<uint32_t> owners(42, 0);
  owners[0] = owners[2] = p;
  owners[1] = owners[41] = q;
  owners[40] = r;
  Fill(owners);
  *g_map_pass_flag = 1;
  // Q's two records take away 8 of the 20 vertices, and r's batch moves down to start at 8. The
  // owner writer makes the same check for itself and returns 0 for q.
  EXPECT_EQ(EffectBatchesBuild(), 12u);
  EXPECT_EQ(uint32_t(Pool().batch_count), 2u);
  ExpectBatch(0, 0, 8, p);
  ExpectBatch(1, 8, 12, r);
  EXPECT_EQ(uint32_t(Pool().drawn_mask[1]), 0x00000300u) << "Q's records are marked drawn";
  EXPECT_EQ(EffectOwnerQuadsWrite(*g_effect_pool, q, Space(8), 8), 0u);

  // A hidden record is marked drawn but adds nothing; with the flag clear it counts.
  Pool().records[2].map_word = kEffectMapHidden;
  EXPECT_EQ(EffectBatchesBuild(), 8u);
  ExpectBatch(0, 0, 4, p);
  EXPECT_EQ(EffectOwnerQuadsWrite(*g_effect_pool, p, Space(4), 4), 4u) << "the writer skips it too";
  *g_map_pass_flag = 0;
  // Each build starts its masks and counts afresh, so it can be repeated. With the flag clear,
  // neither the owner's flag nor the record's map word hides anything.
  EXPECT_EQ(EffectBatchesBuild(), 20u);
  ExpectBatch(0, 0, 8, p);
}

TEST_F(EffectQuadsTest, TheVertexBudgetEndsTheBuild) {
  const uint32_t o = Owner();
  Fill(std::vector<uint32_t>(3005, o));
  // 3005 records would need 12020 vertices; the build stops at 11996, which is 2999 whole quads.
  EXPECT_EQ(EffectBatchesBuild(), 11996u);
  EXPECT_EQ(uint32_t(Pool().batch_count), 1u);
  ExpectBatch(0, 0, 11996, o);
  // Word 93 starts at record 2976, and 3005 - 2976 = 29 records set its low 29 bits. Records
  // beyond the budget are marked as well.
  EXPECT_EQ(uint32_t(Pool().drawn_mask[93]), 0x1FFFFFFFu) << "every record is marked drawn";
  // The writer, handed the batch's space, stops at its end.
  const uint32_t at = Space(11996);
  // The owner still has six more records than the space holds, so it is the vertex limit that ends
  // the writing.
  EXPECT_EQ(EffectOwnerQuadsWrite(*g_effect_pool, o, at, 11996), 11996u);
  EXPECT_TRUE(GuardsHold(at, 11996));
}

// Of 300 owners with one record each, only the first 256 get a batch: 256 * 4 = 1024 vertices. A
// full table has no room for the closing entry that normally follows the last batch.
TEST_F(EffectQuadsTest, TheBatchTableEndsAtTwoHundredFiftySixBatches) {
  std::vector<uint32_t> owners;
  for (uint32_t i = 0; i < 300; ++i) owners.push_back(Owner());
  Fill(owners);
  // Preset to a recognisable value so that a write running past the table into this word would be
  // noticed.
  Pool().cleared_word = kGuard;
  EXPECT_EQ(EffectBatchesBuild(), 1024u);
  EXPECT_EQ(uint32_t(Pool().batch_count), 256u) << "no open entry was written over the count";
  ExpectBatch(255, 1020, 1024, owners[255]);
  EXPECT_EQ(uint32_t(Pool().cleared_word), kGuard);
}

// The three fields hold stale values beforehand. Only batch_count is reset; vertex_limit and
// vertex_count belong to the last write and stay as they were.
TEST_F(EffectQuadsTest, AnEmptyPoolDrawsNothingAndLeavesTheVertexFields) {
  Pool().batch_count = 5;
  Pool().vertex_limit = 77;
  Pool().vertex_count = 9;
  EXPECT_EQ(EffectBatchesBuild(), 0u);
  EXPECT_EQ(uint32_t(Pool().batch_count), 0u);
  EXPECT_EQ(uint32_t(Pool().vertex_limit), 77u);
  EXPECT_EQ(uint32_t(Pool().vertex_count), 9u);
  EXPECT_EQ(EffectOwnerQuadsWrite(*g_effect_pool, 0x1234, Space(4), 4), 0u);
}

TEST_F(EffectQuadsTest, AShortLimitWritesNothingPastIt) {
  const uint32_t o = Owner();
  Fill(std::vector<uint32_t>(5, o));
  // Limits are in vertices and are rounded down to whole quads: 0 and 3 give nothing, 7 gives 4
  // and 9 gives 8, although five records are waiting.
  for (const uint32_t limit : {0u, 3u, 7u, 9u}) {
    SCOPED_TRACE(limit);
    const uint32_t at = Space(limit);
    EXPECT_EQ(EffectOwnerQuadsWrite(*g_effect_pool, o, at, limit), limit / 4 * 4);
    EXPECT_TRUE(GuardsHold(at, limit));
  }
  // Records without an owner are never written, even for owner 0.
  Pool().owners[0] = 0;
  // Record 0 is still live at this point, so a plain match of owner words would find it. An owner
  // of 0 means no owner and must match nothing.
  EXPECT_EQ(EffectOwnerQuadsWrite(*g_effect_pool, 0, Space(8), 8), 0u);
}

}  // namespace
}  // namespace tarn::render
