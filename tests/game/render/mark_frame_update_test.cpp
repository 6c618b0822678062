// The marks' frame update: ageing and removal, hidden owners, fading, the vertex order of both
// quad kinds, the attached marks' transform on each vector kernel, the vertex budget, the three
// rotating buffers and the decay rate.
#include "game/render/marks/mark_frame_update.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/math/types.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/marks/mark_vertex.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/mark_fixture.h"

namespace tarn::render {
namespace {

using core::MarkVertex;

// Every test starts with one listed class whose marks begin with life 10 and fade below life 2,
// plus one shown owner. The expected numbers below rest on these values.
class MarkFrameUpdateTest : public test::MarkTest {
 protected:
  void SetUp() override {
    MarkTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so without this
    // check the lines below would go on with a half-made fixture.
    if (HasFatalFailure()) return;
    cls_ = AddClass(0, 10.0f, 2.0f);
    // The update reaches marks only through the listed batches, so marks of this class would
    // neither age nor be written without this entry.
    AddBatch(cls_);
    owner_ = Owner();
  }

  // The default of zero elapsed time leaves each life as it is, so a test can look at the written
  // vertices without ageing getting in the way.
  void Update(float elapsed = 0.0f) { MarkFrameUpdate(0, elapsed); }
  // What the last update wrote, vertex by vertex.
  std::vector<MarkVertex> Written() {
    // The copy has to be taken before the next update, which moves write_address to another buffer
    // and counts vertices_written afresh.
    std::vector<MarkVertex> out;
    for (uint32_t i = 0; i < Mgr().vertices_written; ++i) {
      out.push_back(At<MarkVertex>(Mgr().write_address + i * uint32_t(sizeof(MarkVertex))));
    }
    return out;
  }
  // The fixture's quads hold x = vertex index, so this list reads directly as the order in which
  // the vertices were emitted.
  static std::vector<float> Xs(const std::vector<MarkVertex>& vs) {
    std::vector<float> out;
    for (const MarkVertex& v : vs) out.push_back(v.position.x);
    return out;
  }
  uint32_t Count(uint32_t cls, uint32_t buffer) { return Class(cls).vertex_counts[buffer]; }

  uint32_t cls_ = 0;
  uint32_t owner_ = 0;
};

TEST_F(MarkFrameUpdateTest, WhileDisabledNothingChanges) {
  const int32_t n = Mark(owner_, cls_);
  AddQuad(n);
  // The update is called with a whole second, so a mark that aged in spite of the flag would show
  // it in its life.
  Mgr().disabled = 1;
  Update(1.0f);
  EXPECT_EQ(float(Node(n).life), 10.0f);
  EXPECT_EQ(uint32_t(Mgr().buffer_index), 0u);
  EXPECT_EQ(uint32_t(Mgr().write_address), 0u);
  EXPECT_EQ(float(Mgr().decay_rate), core::kMarkDeathThreshold);
}

TEST_F(MarkFrameUpdateTest, ThreeBuffersInTurnEachWithItsOwnCounts) {
  AddQuad(Mark(owner_, cls_));
  std::vector<uint32_t> filled, addresses;
  // Four frames, one more than there are buffers, so that the step from buffer 2 back to 0 is
  // covered as well.
  for (int frame = 0; frame < 4; ++frame) {
    // Read before the update, which moves the index on once the buffer is written.
    const uint32_t b = Mgr().buffer_index;
    Update();
    filled.push_back(b);
    addresses.push_back(Mgr().write_address);
    EXPECT_EQ(Count(cls_, b), 6u) << frame;
    EXPECT_EQ(uint32_t(Mgr().vertices_written), 6u);
  }
  EXPECT_EQ(filled, (std::vector<uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(addresses[3], addresses[0]);
  EXPECT_NE(addresses[1], addresses[0]);
  EXPECT_NE(addresses[2], addresses[1]);
}

TEST_F(MarkFrameUpdateTest, QuadsWriteTwoTrianglesAndTrianglesOneInVertexZerosColour) {
  const int32_t n = Mark(owner_, cls_);
  // A mark's quads are walked newest first, so this triangle, added first, comes out last, as
  // vertices 6 to 8.
  const int32_t tri = AddQuad(n, core::MarkQuadKind::kTriangle, 0x00FF0000);
  // The odd colours on vertices 1 and 2 must disappear: a triangle takes the colour of vertex 0
  // for all three.
  Quad(tri).vertices[1].colour = 0x12FF3456;
  Quad(tri).vertices[2].colour = 0x00003456;
  // A kind that is neither quad nor triangle adds no vertices, so the total is 6 + 3 = 9.
  AddQuad(n, 7);  // not drawn
  // Bits 16 to 23 hold the base alpha and bits 24 to 31 the drawn one. At full opacity 0x00800000
  // is therefore written as 0x80800000.
  const int32_t quad = AddQuad(n, core::MarkQuadKind::kQuad, 0x00800000);
  Quad(quad).vertices[2].colour = 0x00FF00AB;
  Update();
  const std::vector<MarkVertex> w = Written();
  EXPECT_EQ(Xs(w), (std::vector<float>{0, 1, 3, 1, 2, 3, 0, 1, 2})) << "the newest quad first";
  // Full opacity keeps each base alpha as the drawn alpha.
  EXPECT_EQ(uint32_t(w[0].colour), 0x80800000u);
  // Written vertex 4 is the quad's vertex 2 (order 0, 1, 3, 1, 2, 3). Unlike a triangle, a quad
  // keeps the colour of each vertex.
  EXPECT_EQ(uint32_t(w[4].colour), 0xFFFF00ABu);
  for (int i = 6; i < 9; ++i) EXPECT_EQ(uint32_t(w[i].colour), 0xFFFF0000u) << i;
  EXPECT_EQ(uint32_t(Quad(tri).vertices[2].colour), 0xFFFF0000u) << "stored back into the quad";
  EXPECT_EQ(float(w[1].u), 0.25f);
  EXPECT_EQ(Count(cls_, 0), 9u);
}

TEST_F(MarkFrameUpdateTest, AMarkThatDiesThisFrameIsRemovedAndWritesNothing) {
  const int32_t dying = Mark(owner_, cls_);
  AddQuad(dying);
  // One second takes more than the remaining 0.5, while the other mark goes from 10 to 9.
  Node(dying).life = 0.5f;
  const int32_t living = Mark(owner_, cls_);
  AddQuad(living);
  Update(1.0f);
  // A node without an object is a free one, so this shows that the mark was removed and not merely
  // skipped.
  EXPECT_EQ(uint32_t(Node(dying).object), 0u);
  EXPECT_EQ(float(Node(living).life), 9.0f);
  EXPECT_EQ(uint32_t(Mgr().vertices_written), 6u);
  EXPECT_EQ(uint32_t(Mgr().live_count), 1u);
}

TEST_F(MarkFrameUpdateTest, HiddenOwnersAgeFasterAndAreNotWritten) {
  const float r = 0.5f, e = 0.1f;
  struct Case {
    uint8_t visibility;
    // 250 and 251 lie on either side of the limit; 240 shows that the extra ageing grows with the
    // distance from 255.
    bool written;
  } cases[] = {{250, false}, {251, true}, {240, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.visibility));
    const uint32_t owner = Owner(c.visibility);
    const int32_t n = Mark(owner, cls_);
    AddQuad(n);
    // Set again for each case because every completed update replaces the rate.
    Mgr().decay_rate = r;
    Update(e);
    const float aged = 10.0f - (kMarkBaseAgeingRate + r) * e;
    // A hidden owner adds a term proportional to 255 − visibility: for 250 it is the factor × 0.5
    // × 5 × 0.1 = 0.25 factors, for 240 it is 0.75. The comparison is exact, so the order of the
    // float operations matters here.
    const float expected = c.written ? aged : aged - kMarkHiddenAgeing * r * float(255 - c.visibility) * e;
    EXPECT_EQ(float(Node(n).life), expected);
    EXPECT_EQ(uint32_t(Mgr().vertices_written), c.written ? 6u : 0u);
    // Removed so that the next case counts only its own six vertices.
    ChainNodeRemove(manager_, n);
  }
  // Hidden long enough, a mark dies of it.
  const int32_t n = Mark(Owner(0), cls_);
  // At visibility 0 the hidden term is the factor × 4 × 255 × 0.2 = 204 factors, which has to use
  // up a life of 10 in a single update.
  Mgr().decay_rate = 4.0f;
  Update(0.2f);
  EXPECT_EQ(uint32_t(Node(n).object), 0u);
}

// The drawn alpha is base alpha × life / fade start, capped at the base and truncated: life 1.5 of
// 2 gives 0.75 × 255 = 191.25, so 0xBF.
TEST_F(MarkFrameUpdateTest, BelowTheFadeStartTheDrawnAlphaFallsWithTheLife) {
  struct Case {
    float life;
    uint32_t alpha;
  } cases[] = {{3.0f, 0xFF}, {2.0f, 0xFF}, {1.5f, 0xBF}, {1.0f, 0x7F}, {0.5f, 0x3F}, {0.0f, 0x00}};
  const int32_t n = Mark(owner_, cls_);
  const int32_t q = AddQuad(n);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.life);
    Node(n).life = c.life;
    // With life 0 the mark must still be written, with alpha 0; otherwise Written() would be empty
    // and have no first element.
    Update();
    EXPECT_EQ(uint32_t(Written()[0].colour) >> 24, c.alpha);
    // Each frame fades from the base alpha again. If the faded value replaced it, the fade would
    // compound from frame to frame.
    EXPECT_EQ(uint32_t(Quad(q).vertices[0].colour) & 0x00FFFFFFu, 0x00FF0000u) << "the base alpha stays";
  }
  At<RenderObject>(owner_).weight_product = test::kFullOpacity / 2 + 1;  // a half-shown owner halves it again
  Node(n).life = 1.0f;
  Update();
  // Life 1 of 2 and half opacity multiply: 255 × 0.5 × 0.5 = 63.75, truncated to 0x3F.
  EXPECT_EQ(uint32_t(Written()[0].colour) >> 24, 0x3Fu);
}

TEST_F(MarkFrameUpdateTest, AttachedMarksAreWrittenThroughTheOwnersMatrix) {
  // A quarter turn about z, then a move by (10, 20, 30).
  const uint32_t matrix = core::NewLockedZeroed(sizeof(math::Matrix44));
  math::Matrix44& m = At<math::Matrix44>(matrix);
  // Positions are row vectors, with the move in the last row. Vertex 1 at (1, 2, 0) becomes x = 2
  // × −1 + 10 = 8, y = 1 × 1 + 20 = 21, z = 30.
  const float rows[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = rows[r][c];
  }
  At<RenderObject>(owner_).transform = matrix;
  const int32_t n = Mark(owner_, cls_);
  // Only an attached mark goes through the owner's matrix; without the flag its vertices are
  // written as stored.
  Node(n).flags = core::MarkNodeFlags::kAttached;
  const int32_t q = AddQuad(n);
  const uint32_t x_axis = MarkPackVector({1, 0, 0}, 0), y_axis = MarkPackVector({0, 1, 0}, 0);
  for (MarkVertex& v : Quad(q).vertices) {
    v.position.y = 2.0f;
    v.tangent = x_axis;
    v.bitangent = y_axis;
  }
  // The turned axis is packed anew, so these two bits have to be carried over from the stored
  // vector. Vertex 3 is written third, as w[2].
  Quad(q).vertices[3].tangent = x_axis | 0x40000000;  // bits 30-31 are the vertex's own
  Update();
  const std::vector<MarkVertex> w = Written();
  ASSERT_EQ(w.size(), 6u);
  const MarkVertex& v1 = w[1];  // stored at (1, 2, 0)
  EXPECT_EQ(float(v1.position.x), 8.0f);
  EXPECT_EQ(float(v1.position.y), 21.0f);
  EXPECT_EQ(float(v1.position.z), 30.0f);
  EXPECT_EQ(uint32_t(v1.tangent), y_axis) << "x turns into y";
  EXPECT_EQ(uint32_t(v1.bitangent), MarkPackVector({-1, 0, 0}, 0));
  EXPECT_EQ(uint32_t(v1.colour), uint32_t(Quad(q).vertices[1].colour)) << "the faded colour goes along";
  EXPECT_EQ(float(v1.u), float(Quad(q).vertices[1].u));
  EXPECT_EQ(uint32_t(w[2].tangent), y_axis | 0x40000000u);
  // Only the written copy is transformed. Storing it back would turn and move the quad once more
  // on every frame.
  EXPECT_EQ(float(Quad(q).vertices[1].position.x), 1.0f) << "the quad keeps its own space";
  EXPECT_EQ(uint32_t(Quad(q).vertices[1].tangent), x_axis);

  // Row 0 of the same matrix, (0, 1, 0), now serves as the move: (1, 2, 0) becomes (1, 3, 0) and
  // the axes are not turned.
  At<RenderObject>(owner_).flags = RenderObjectFlags::kPositionOnly;  // the matrix's first row is a position
  Update();
  EXPECT_EQ(float(Written()[1].position.x), 1.0f);
  EXPECT_EQ(float(Written()[1].position.y), 3.0f);
  EXPECT_EQ(uint32_t(Written()[1].tangent), x_axis);
}

TEST_F(MarkFrameUpdateTest, EachKernelPlacesCarriedVerticesAsTheScalarSumsRoundAndWritesTheSameBytes) {
  // Fractions that round, and a fourth column that the colour lane must not take.
  const float rows[4][4] = {
      {0.6f, 0.8f, 0.1f, 3.0f}, {-0.8f, 0.6f, 0.3f, -7.0f}, {0.15f, -0.35f, 0.9f, 0.5f}, {10.3f, -20.7f, 30.1f, 1.0f}};
  const uint32_t matrix = core::NewLockedZeroed(sizeof(math::Matrix44));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) At<math::Matrix44>(matrix).m[r][c] = rows[r][c];
  }
  At<RenderObject>(owner_).transform = matrix;
  const uint32_t unattached = Owner(255, 200 * 255);
  struct Placed {
    int32_t quad;
    bool carried;
  };
  // Holds the marks in creation order, which is the order in which the update writes them; only
  // the quads within one mark run newest first. With one quad per mark this list predicts the
  // whole buffer.
  std::vector<Placed> placed;
  for (uint32_t i = 0; i < 6; ++i) {
    // The remainders by 3 and by 2 together cover quads and triangles, each both carried and not
    // carried: three quads and three triangles, 27 vertices.
    const bool carried = i % 3 != 2;
    const int32_t n = Mark(carried ? owner_ : unattached, cls_);
    if (carried) Node(n).flags = core::MarkNodeFlags::kAttached;
    const uint32_t kind = i % 2 == 0 ? core::MarkQuadKind::kQuad : core::MarkQuadKind::kTriangle;
    const int32_t q = AddQuad(n, kind, 0x00C01234 + i);
    for (uint32_t k = 0; k < 4; ++k) {
      Quad(q).vertices[k].position = {-37.25f + 13.1f * float(i + k), 0.1f * float(k) - 5.5f, 1e3f / float(i + k + 1)};
    }
    placed.push_back({q, carried});
  }
  std::vector<uint8_t> first;
  for (const MarkWalkKernel kernel : {MarkWalkKernel::kSse2, MarkWalkKernel::kAvx2}) {
    // A kernel that this processor cannot run is skipped, so the comparison between kernels needs
    // a machine that runs both.
    if (!CanRun(kernel)) continue;
    SCOPED_TRACE(int(kernel));
    // Zero elapsed time keeps life and colours the same for both runs. Each run fills the next
    // buffer, and Written() follows it through write_address.
    MarkFrameUpdateWith(kernel, 0, 0.0f);
    const std::vector<MarkVertex> w = Written();
    size_t at = 0;
    for (const Placed& p : placed) {
      const core::ShapeBlock& q = Quad(p.quad);
      const std::vector<uint32_t> order = q.kind == core::MarkQuadKind::kQuad ? std::vector<uint32_t>{0, 1, 3, 1, 2, 3}
                                                                             : std::vector<uint32_t>{0, 1, 2};
      for (const uint32_t k : order) {
        // A fatal check, since reading on past a short result would leave the vector.
        ASSERT_LT(at, w.size());
        const float x = q.vertices[k].position.x, y = q.vertices[k].position.y, z = q.vertices[k].position.z;
        float e[3] = {x, y, z};
        // The sum is built left to right because the comparison below is exact: another order of
        // additions can round the last bit differently. For a mark that is not carried the loop
        // does not run and e stays the stored position.
        for (int c = 0; c < 3 && p.carried; ++c) e[c] = x * rows[0][c] + y * rows[1][c] + z * rows[2][c] + rows[3][c];
        const MarkVertex& v = w[at++];
        EXPECT_EQ(float(v.position.x), e[0]) << at;
        EXPECT_EQ(float(v.position.y), e[1]) << at;
        EXPECT_EQ(float(v.position.z), e[2]) << at;
        // The update stores the faded colour back into the quad, so the quad itself holds the
        // expected value, including vertex 0's colour on triangles.
        EXPECT_EQ(uint32_t(v.colour), uint32_t(q.vertices[k].colour)) << at;
      }
    }
    EXPECT_EQ(at, w.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(w.data());
    const std::vector<uint8_t> written(bytes, bytes + w.size() * sizeof(MarkVertex));
    // The first kernel that runs provides the reference bytes, which include the texture
    // coordinates and packed axes not checked one by one above.
    if (first.empty()) first = written;
    EXPECT_EQ(written, first) << "both kernels write the same bytes";
  }
}

TEST_F(MarkFrameUpdateTest, AVertexBufferOnReadOnlyPagesIsRefusedAndLeftUntouched) {
  AddQuad(Mark(owner_, cls_));
  Update();  // buffer 0: where it lies
  const uint32_t address = Mgr().write_address, size = Mgr().gpu_buffers[0].size;
  ASSERT_NE(address, 0u);
  // Two more updates fill buffers 1 and 2, so the next one returns to buffer 0.
  Update();
  Update();
  orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  ASSERT_TRUE(memory.Protect(address, size, orvix::memory::kProtectRead));
  const uint32_t first_word = At<orvix::be<uint32_t>>(address);
  Update();  // buffer 0 again
  // Made writable again before the checks, so the buffer does not stay protected whatever they
  // find.
  ASSERT_TRUE(memory.Protect(address, size, orvix::memory::kProtectReadWrite));
  EXPECT_EQ(uint32_t(Mgr().vertices_written), 0u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(address)), first_word);
  // Buffer 0 stays next in turn, as after a lock that fails.
  EXPECT_EQ(uint32_t(Mgr().buffer_index), 0u) << "the frame is not counted as written";
}

TEST_F(MarkFrameUpdateTest, AMarkWhoseHandleGivesNoPoseIsAgedButNotDrawn) {
  const uint32_t handle = core::NewLockedZeroed(16);  // a slot record without kit shape or actor
  const int32_t n = Mark(owner_, cls_);
  Node(n).flags = core::MarkNodeFlags::kAttached;
  // A handle that is set takes the place of the owner's matrix as the source of the pose, so the
  // owner's transform is no fallback here.
  Node(n).physics_handle = handle;
  AddQuad(n);
  const int32_t plain = Mark(owner_, cls_);  // its neighbour is drawn as usual
  AddQuad(plain);
  Update(1.0f);
  EXPECT_EQ(uint32_t(Mgr().vertices_written), 6u);
  EXPECT_EQ(float(Node(n).life), 9.0f);
  EXPECT_EQ(uint32_t(Node(n).object), owner_) << "kept for a later frame";
}

TEST_F(MarkFrameUpdateTest, AQuadPastTheBudgetIsRefusedWhileASmallerOneStillFits) {
  // Walked newest first: 1332 quads and a triangle (7995 vertices), then a quad that would reach
  // 8001, then a triangle that reaches 7998.
  const int32_t n = Mark(owner_, cls_);
  // Quads are walked in the reverse of the order they are added, so this triangle comes last,
  // after the refused quad, and still fits: 7995 + 3 = 7998.
  AddQuad(n, core::MarkQuadKind::kTriangle);
  const int32_t refused = AddQuad(n, core::MarkQuadKind::kQuad, 0x00FF0000);
  AddQuad(n, core::MarkQuadKind::kTriangle);
  for (int i = 0; i < 1332; ++i) AddQuad(n);
  Update();
  EXPECT_EQ(uint32_t(Mgr().vertices_written), 7998u);
  EXPECT_EQ(Count(cls_, 0), 7998u);
  // The budget is checked before the fade: a fade would have stored a drawn alpha in the top byte.
  EXPECT_EQ(uint32_t(Quad(refused).vertices[0].colour), 0x00FF0000u) << "a refused quad is left alone";
  // The refused six count squared in the decay rate.
  const float live = 1.0f * kMarkDecayLiveFactor, vertices = (7998.0f + 36.0f) * kMarkDecayVertexFactor;
  EXPECT_FLOAT_EQ(float(Mgr().decay_rate), (live * live + vertices * vertices) * kMarkDecayGain);
}

TEST_F(MarkFrameUpdateTest, OnlyListedBatchesAgeAndAListedTwiceBatchAgesTwice) {
  const uint32_t unlisted = AddClass(2 /* its own batch */, 10.0f);
  const uint32_t member = AddClass(cls_, 10.0f);  // counted by the listed batch class
  const uint32_t twice = AddClass(3, 10.0f);
  AddBatch(twice);
  AddBatch(twice);
  const uint32_t empty = AddClass(4, 10.0f);
  AddBatch(empty);
  // A stale count that must be cleared even though the batch has no marks to write.
  Class(empty).vertex_counts[0] = 99;
  const int32_t a = Mark(owner_, unlisted), b = Mark(owner_, member), c = Mark(owner_, twice);
  for (int32_t n : {a, b, c}) AddQuad(n);
  Update(1.0f);
  EXPECT_EQ(float(Node(a).life), 10.0f);
  EXPECT_EQ(float(Node(b).life), 9.0f);
  // Each listing is a full pass: two of them take 10 to 8 and write the six vertices twice, which
  // gives the 12 below.
  EXPECT_EQ(float(Node(c).life), 8.0f);
  EXPECT_EQ(Count(cls_, 0), 6u) << "the member's vertices count on its batch class";
  EXPECT_EQ(Count(member, 0), 0u);
  EXPECT_EQ(Count(twice, 0), 12u);
  EXPECT_EQ(Count(empty, 0), 0u);
  EXPECT_EQ(Count(unlisted, 0), 0u);
  // Six from the member's mark and twelve from the batch listed twice; the unlisted mark adds
  // none.
  EXPECT_EQ(uint32_t(Mgr().vertices_written), 18u);
}

TEST_F(MarkFrameUpdateTest, TheDecayRateFollowsTheLoadAndIsCapped) {
  for (int i = 0; i < 3; ++i) AddQuad(Mark(owner_, cls_));
  Mgr().decay_rate = 1.0f;
  Update();
  const float live = 3.0f * kMarkDecayLiveFactor, vertices = 18.0f * kMarkDecayVertexFactor;
  // The old rate of 1 leaves its retained share, to which the squared loads of 3 live marks and 3
  // × 6 = 18 vertices are added.
  EXPECT_FLOAT_EQ(float(Mgr().decay_rate), kMarkDecayRetention + (live * live + vertices * vertices) * kMarkDecayGain);
  // Far enough above the maximum that the share kept from it should exceed the cap.
  Mgr().decay_rate = 10.0f * kMarkDecayMaximum;
  for (MarkVertex& v : Quad(0).vertices) v.colour = 0;
  Node(0).life = 1.0e6f;  // long enough to outlive the fast ageing
  Node(1).life = 1.0e6f;
  Node(2).life = 1.0e6f;
  Update(0.001f);
  EXPECT_EQ(float(Mgr().decay_rate), kMarkDecayMaximum);
}

TEST_F(MarkFrameUpdateTest, AFailedLockAgesNothingAndKeepsTheBuffer) {
  const int32_t n = Mark(owner_, cls_);
  AddQuad(n);
  // A leftover count, to show that the buffer's counts are cleared even when its lock then fails.
  Class(cls_).vertex_counts[1] = 5;
  Mgr().buffer_index = 1;
  const uint32_t buffer = Mgr().gpu_buffers[1].resource;
  // The test holds the lock itself, so the update's own attempt on the same buffer is refused.
  ASSERT_NE(orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0), 0u);  // locked already: refused
  Update(1.0f);
  orvix::console::GpuVertexBufferUnlock(buffer);
  EXPECT_EQ(uint32_t(Mgr().write_address), 0u);
  EXPECT_EQ(Count(cls_, 1), 0u);
  EXPECT_EQ(float(Node(n).life), 10.0f);
  EXPECT_EQ(uint32_t(Mgr().buffer_index), 1u);
  // Buffer 1 is tried again, now unlocked. Life goes from 10 to 9, not 8, so the failed update
  // took nothing.
  Update(1.0f);
  EXPECT_EQ(float(Node(n).life), 9.0f) << "the device section was left";
}

TEST_F(MarkFrameUpdateTest, TheHighWaterMarkDropsPastTrailingFreeNodes) {
  for (int i = 0; i < 5; ++i) Mark(owner_, cls_);
  ChainNodeRemove(manager_, 4);
  ChainNodeRemove(manager_, 3);
  ChainNodeRemove(manager_, 1);
  Update();
  // Nodes 0 and 2 remain, so the mark falls from 5 to 2 + 1 = 3. The hole at node 1 lies below a
  // used node and does not lower it.
  EXPECT_EQ(uint32_t(Mgr().high_water), 3u);
  Mgr().high_water = 1000;  // never past the pool
  Update();
  EXPECT_EQ(uint32_t(Mgr().high_water), 3u);
}

}  // namespace
}  // namespace tarn::render
