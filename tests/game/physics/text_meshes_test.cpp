// Wrapped text meshes laid out with a font whose glyphs are unit squares named by their cell, read
// back from the graphics library's buffers: wrapping, forced breaks, cut words, the fallback glyph,
// ramped styles, texts that must end (a cut to nothing, lines without height, more characters than
// any buffer), and the buffer pairs a rebuild swaps and a release gives back.
#include "game/physics/text_meshes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/types/buffer_slots.h"
#include "orvix/console/graphics.h"
#include "tests/game/physics/fuzz/text_layout_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/grid_font.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::physics {
namespace {

// With one texel to a cell and one unit to a texel, pen positions in the expected quads are plain
// counts of glyphs, so "ab" ends at 2.
constexpr uint16_t kTexels = 16;  // one texel a cell: every glyph is a unit square
constexpr uint32_t kCells = 16;
// 0xFF is row 15, column 15, the grid's last cell, which none of the texts below names as an
// ordinary character.
constexpr char16_t kFallbackMark = 0xFF;  // the cell the fallback glyph is drawn from

struct Quad {
  char16_t glyph;  // the cell's character
  float x;         // the pen position of its left edge
  float y;         // the vertical offset of its top below the box's top
  bool operator==(const Quad&) const = default;
};

void PrintTo(const Quad& q, std::ostream* os) { *os << "{" << int(q.glyph) << ", " << q.x << ", " << q.y << "}"; }

class TextMeshesTest : public test::GameHeapTest {
 protected:
  // The font is put straight into the state here, with no lookup by id, so the cases depend on the
  // layout alone.
  void SetUp() override {
    GameHeapTest::SetUp();
    render::DeviceLockStaticInit();
    state_ = render::TextMeshStateCreate();
    ASSERT_NE(state_, 0u);
    font_ = test::GridFontCreate(kTexels, kCells);
    ASSERT_NE(font_, 0u);
    S().font = font_;
    // The entry takes the row's range first and the column's second. For 0xFF both begin at 15/16
    // = 0.9375 and end at 1.
    const float cell = float(kFallbackMark % kCells) / kCells, row = float(kFallbackMark / kCells) / kCells;
    At<render::GlyphEntry>(font_ + uint32_t(offsetof(render::FontResource, header))) = {row, row + 1.0f / kCells, cell,
                                                                                       cell + 1.0f / kCells};
  }
  // The font must be cleared while the state still exists, since S() reads through state_. The
  // heap goes last because the state lives in it.
  void TearDown() override {
    S().font = 0;  // the fixture's, gone with the heap
    render::TextMeshStateDestroy(state_);
    GameHeapTest::TearDown();
  }
  render::TextMeshState& S() { return At<render::TextMeshState>(state_); }
  const scene::MeshResource& Mesh(uint32_t set) {
    return At<scene::MeshResource>(At<render::MeshPart>(render::MeshPartAddress(set, 0)).resource);
  }
  uint32_t MeshAddress(uint32_t set) { return At<render::MeshPart>(render::MeshPartAddress(set, 0)).resource; }

  // Reads the first vertex of each group of four and turns it back into a character and a position
  // measured from the box's top left. The stored x and z are relative to the box's centre, so half
  // the width is added and z is taken from half the height. The width is the one given to the
  // latest Build, so read a set before building the next.
  std::vector<Quad> Quads(uint32_t set, float height) {
    const scene::MeshResource& m = Mesh(set);
    std::vector<Quad> out;
    if (m.vertex_buffer == 0u) return out;
    const uint32_t buffer = At<render::GpuBufferRecord>(m.vertex_buffer).resource;
    const uint32_t data = orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0);
    for (uint32_t q = 0; q < m.sub_meshes[0].vertex_count / 4u; ++q) {
      const render::TextVertex& v = At<render::TextVertex>(data + uint32_t(sizeof(render::TextVertex)) * 4 * q);
      // Adding 0.5 rounds to the nearest cell, where plain truncation could fall one short. For
      // 'a', 97, v is 6/16 and u is 1/16, which gives 6 * 16 + 1 = 97.
      const uint32_t cell = uint32_t(v.v * kCells + 0.5f) * kCells + uint32_t(v.u * kCells + 0.5f);
      out.push_back({char16_t(cell), float(v.x) + Width() * 0.5f, height * 0.5f - float(v.z)});
    }
    orvix::console::GpuVertexBufferUnlock(buffer);
    return out;
  }
  float Width() const { return width_; }
  uint32_t Build(std::u16string_view text, float width, float height) {
    width_ = width;
    const uint32_t set = WrappedTextMeshBuild(state_, text, width, height);
    EXPECT_NE(set, 0u);
    return set;
  }
  // A built set is unheld: its holder's reference goes.
  void Release(uint32_t set) {
    // With the count set to 1, the release that follows drops the last reference and the set goes.
    At<render::MeshSet>(set).ref_count = 1;
    render::MeshSetRelease(set);
  }
  // What the frame code does between frames.
  void FreeClaims() {
    // Clearing the claims lets later builds take the cached pairs again. Without this, every build
    // of a repeated round would need a pair of its own and the heap readings could not settle.
    for (uint32_t i = 0; i < S().slots.count; ++i) {
      At<types::BufferSlot>(S().slots.data + i * uint32_t(sizeof(types::BufferSlot))).claim = 0;
    }
  }
  // The summary record is allocated before the reading and freed after it, so each result includes
  // that same record and it cancels out when two readings are compared.
  uint32_t HeapUsed() {
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }

  uint32_t state_ = 0;
  uint32_t font_ = 0;
  float width_ = 0.0f;
};

TEST_F(TextMeshesTest, WordsWrapBreakAndCutInTheBox) {
  struct Case {
    const char* what;
    std::u16string text;
    float width, height;
    std::vector<Quad> quads;
  };
  const Case cases[] = {
      {"one word a line: the wrapped space is dropped", u"ab cd", 3, 4, {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}}},
      {"a space stays inside a line", u"ab cd", 10, 4, {{'a', 0, 0}, {'b', 1, 0}, {' ', 2, 0}, {'c', 3, 0}, {'d', 4, 0}}},
      {"a forced break emits nothing", u"ab\\ncd", 10, 4, {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}}},
      {"a wide word is cut before the glyph that reaches the width",
       u"abcdef",
       2.5f,
       10,
       {{'a', 0, 1}, {'b', 1, 1}, {'c', 0, 2}, {'d', 1, 2}, {'e', 0, 3}, {'f', 1, 3}}},
      {"a glyph wider than the box still takes its line", u"ab", 0.5f, 3, {{'a', 0, 1}, {'b', 0, 2}}},
      {"a full box ends the text", u"ab cd ef", 3, 2, {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}}},
      {"a high byte draws the fallback glyph", u"a\u263A", 10, 2, {{'a', 0, 0}, {kFallbackMark, 1, 0}}},
      {"an empty text shows the default text", u"", 10, 2, {{'?', 0, 0}}},
      {"so does one that begins with a space", u" ab", 10, 2, {{'?', 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t set = Build(c.text, c.width, c.height);
    EXPECT_EQ(Quads(set, c.height), c.quads);
    Release(set);
  }
}

TEST_F(TextMeshesTest, TheWordScanMeasuresByTheLowByteAndKeepsALoneSpace) {
  // A cursor starts zeroed apart from its length, which the caller sets. The scan then moves
  // word_start and word_end, so each text below needs a fresh cursor.
  render::TextLayoutCursor cursor{};
  const std::u16string wide = u"\u263A";
  cursor.length = 1;
  ASSERT_TRUE(Text3dNextWord(state_, cursor, wide));
  EXPECT_EQ(float(cursor.word_width_bare), 1.0f);
  EXPECT_EQ(uint16_t(cursor.word_end), 1u);

  cursor = {};
  cursor.length = 1;
  // The lone space counts in word_width, 1, but not in word_width_bare, 0. The word itself begins
  // behind it, at 1.
  ASSERT_TRUE(Text3dNextWord(state_, cursor, u" ")) << "one space is a word of width 0 after it";
  EXPECT_EQ(uint16_t(cursor.word_start), 1u);
  EXPECT_EQ(float(cursor.word_width_bare), 0.0f);
  EXPECT_EQ(float(cursor.word_width), 1.0f);

  cursor = {};
  cursor.length = 2;
  // Two spaces with nothing after them give no word, the same answer as a text of length 0.
  EXPECT_FALSE(Text3dNextWord(state_, cursor, u"  "));
  cursor = {};
  EXPECT_FALSE(Text3dNextWord(state_, cursor, u""));
}

TEST_F(TextMeshesTest, RampedStylesShiftEachGlyphAndStopAtLinesWithoutHeight) {
  // Bottoms level: each glyph is raised by its growth over the reference scale; the pen grows too.
  S().ramp_mode = render::TextRampMode::kBottoms;
  // Going from 1 to 3 over five glyphs takes four steps of 0.5. The advances are 1, 1.5, 2, 2.5
  // and 3, which puts the pen at 0, 1, 2.5, 4.5 and 7.
  S().ramp_start = 1.0f;
  S().ramp_end = 3.0f;
  uint32_t set = Build(u"abcde", 20, 20);
  EXPECT_EQ(Quads(set, 20), (std::vector<Quad>{{'a', 0, 0}, {'b', 1, -0.5f}, {'c', 2.5f, -1}, {'d', 4.5f, -1.5f}, {'e', 7, -2}}));
  EXPECT_EQ(float(S().scale), 3.5f) << "the step is added after every glyph";
  Release(set);

  S().ramp_mode = render::TextRampMode::kCentred;
  // The ramp's ends are kept from the build before, but three glyphs make the step 1. The scales
  // are 1, 2 and 3, and each glyph rises by half its growth: 'c' grew by 2 and rises by 1.
  set = Build(u"abc", 20, 20);
  EXPECT_EQ(Quads(set, 20), (std::vector<Quad>{{'a', 0, 0}, {'b', 1, -0.5f}, {'c', 3, -1}}));
  Release(set);

  // Ramped to below 0 by the break, the next line would have no height.
  orvix::test::LogCapture log;
  S().ramp_mode = render::TextRampMode::kBottoms;
  S().ramp_end = -10.0f;
  set = Build(u"ab\\ncd", 20, 20);
  EXPECT_EQ(Quads(set, 20).size(), 2u);
  EXPECT_EQ(log.Count("stops the layout"), 1u);
  Release(set);
}

TEST_F(TextMeshesTest, IndicesBoxAndTheBuffersOfEachLength) {
  // Read before the first build, so that the pairs cached later show up as growth.
  const uint32_t before = HeapUsed();
  const uint32_t set = Build(u"abc", 0, 0);
  const scene::MeshResource& m = Mesh(set);
  EXPECT_EQ(uint16_t(m.sub_meshes[0].primitive_count), 6u);
  EXPECT_EQ(float(m.high_x), 1.5f) << "the measured width";
  EXPECT_EQ(float(m.high_z), 0.5f) << "one line";
  const uint32_t indices = orvix::console::GpuIndexBufferLock(At<render::GpuBufferRecord>(m.index_buffer).resource, 0, 0, 0);
  std::vector<uint16_t> read;
  // Eighteen indices are three glyphs of two triangles. Glyph q uses its vertices as 4q + 0, 1, 2
  // and 4q + 1, 3, 2.
  for (uint32_t i = 0; i < 18; ++i) read.push_back(At<orvix::be<uint16_t>>(indices + 2 * i));
  orvix::console::GpuIndexBufferUnlock(At<render::GpuBufferRecord>(m.index_buffer).resource);
  EXPECT_EQ(read, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 8, 9, 10, 9, 11, 10}));

  // The address is copied because m refers to the live mesh, whose vertex_buffer changes with the
  // rebuild.
  const uint32_t three = m.vertex_buffer;
  EXPECT_EQ(uint16_t(At<render::GpuBufferRecord>(three).ref_count), 2u) << "the slot's and the mesh's";
  WrappedTextMeshRebuild(state_, MeshAddress(set), u"abcdefghij", 20, 2);
  EXPECT_NE(uint32_t(m.vertex_buffer), three) << "another length, another pair";
  EXPECT_EQ(uint16_t(At<render::GpuBufferRecord>(three).ref_count), 1u);
  EXPECT_EQ(uint16_t(m.sub_meshes[0].vertex_count), 40u);
  Release(set);
  EXPECT_GT(HeapUsed(), before) << "the slots stay cached";
  std::vector<uint32_t> used;
  // The first round may still allocate pairs, so it only sets the level that the two later rounds
  // must match.
  for (int round = 0; round < 3; ++round) {
    FreeClaims();
    Release(Build(u"abc", 0, 0));
    Release(Build(u"abcdefghij", 0, 0));
    used.push_back(HeapUsed());
  }
  EXPECT_EQ(used[1], used[0]) << "a build and release leaves nothing behind";
  EXPECT_EQ(used[2], used[0]);
}

TEST_F(TextMeshesTest, TextsAreReadUpToOneMoreThanTheLargestBufferAndLongerOnesStayEmpty) {
  const uint32_t chars = render::kTextMaxCharacters + 5;
  const uint32_t text = core::NewLockedZeroed(2 * (chars + 1));
  ASSERT_NE(text, 0u);
  for (uint32_t i = 0; i < chars; ++i) At<orvix::be<uint16_t>>(text + 2 * i) = uint16_t('a');
  const std::u16string read = TextRead16(text);
  // The one character beyond the limit is what lets the build tell a text that is too long from
  // one that just fits.
  EXPECT_EQ(read.size(), render::kTextMaxCharacters + 1);
  orvix::test::LogCapture log;
  const uint32_t set = Build(read, 10, 10);
  EXPECT_EQ(uint16_t(Mesh(set).sub_meshes[0].vertex_count), 0u);
  EXPECT_EQ(uint32_t(Mesh(set).vertex_buffer), 0u);
  EXPECT_EQ(log.Count("has no buffers"), 1u);
  Release(set);

  // Byte offset 4 is the third character, so the text now ends after two.
  At<orvix::be<uint16_t>>(text + 4) = uint16_t(0);
  EXPECT_EQ(TextRead16(text), u"aa");
  EXPECT_EQ(TextRead16(0), u"");
  EXPECT_EQ(TextRead16(0xFFFFFFF0u), u"") << "unreadable";
}

TEST_F(TextMeshesTest, WithoutAFontTheMeshIsEmpty) {
  S().font = 0;
  orvix::test::LogCapture log;
  const uint32_t set = Build(u"abc", 4, 2);
  EXPECT_EQ(uint16_t(Mesh(set).sub_meshes[0].vertex_count), 0u);
  // Half of the width given: the box is set even when no glyph is laid out.
  EXPECT_EQ(float(Mesh(set).high_x), 2.0f);
  Release(set);
}

TEST(TextLayoutFuzzTest, SeedsAndTheirCutsAllEnd) {
  // The lower bound on the seed count keeps a run that replays nothing from passing.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("text_layout_fuzz", 48, 16, test::TextLayoutInputRun), 6u);
}

}  // namespace
}  // namespace tarn::physics
