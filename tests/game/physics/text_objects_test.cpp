// Text objects made and given another text, through the script natives (the VM's native call) and
// through the services with 16-bit texts, styles and style values the natives never give; the
// quads and indices are read back from the graphics library's buffers with a font whose glyphs are
// unit squares named by their cell. Also: the font a text's key selects, the buffer pair a longer text
// swaps in, and the heap and buffer records left once every text object is gone.
#include "game/physics/object_create.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/core/heap.h"
#include "game/natives/object_create_natives.h"
#include "game/objects/object_release.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/render/text_mesh.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/script/string_cell_pool.h"
#include "game/types/buffer_slots.h"
#include "orvix/console/graphics.h"
#include "tests/support/grid_font.h"
#include "tests/support/log_capture.h"
#include "tests/support/native_fixture.h"

namespace tarn::physics {
namespace {

using natives::NativeCreateObjectById;
using natives::NativeCreateObjectById3;
using natives::NativeCreateObjectByName3;
using natives::NativeCreateObjectByName3B;
using natives::NativeRebindObjectById3;
using natives::NativeRebindObjectByName3;
using natives::NativeRebindObjectByName3B;
using render::TextAdvanceMode;
using render::TextRampMode;

constexpr uint16_t kTexels = 16;  // one texel a cell: every glyph is a unit square
// A character's cell is its code split by 16, the quotient being the row and the remainder the
// column.
constexpr uint32_t kCells = 16;
constexpr char16_t kFallbackMark = 0xFF;  // the cell the fallback glyph is drawn from
// The same number serves as the font's id in the directory and as the key set in the font table.
constexpr int32_t kFont = 0x77;
// With these flags and scale every glyph advances by its width, one unit.
constexpr uint32_t kFlags = TextAdvanceMode::kMultiply;
constexpr float kScale = 1.0f;

// Quads are compared exactly, floats included. That works because the expected positions are whole
// units or halves, which binary floats hold without rounding.
struct Quad {
  char16_t glyph;  // the cell's character
  float x;         // its left edge from the box's left
  float y;         // its top below the box's top
  bool operator==(const Quad&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to show a mismatch as character codes and
// positions.
void PrintTo(const Quad& q, std::ostream* os) { *os << "{" << int(q.glyph) << ", " << q.x << ", " << q.y << "}"; }

// Picks the service in Create: kPlain goes to TextObjectCreateA, kWrapped to TextObjectCreateB.
enum class Builder { kPlain, kWrapped };

class TextObjectsTest : public test::WorldNativeTest {
 protected:
  // The natives and services are handed no state, pool or directory, so each is published through
  // its global pointer. The font is not put into the state here: a text has to select it by its
  // key.
  void SetUp() override {
    WorldNativeTest::SetUp();
    *app::kCurrentWorld = 0;  // the objects hold themselves: a release frees them
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    ASSERT_NE(*script::g_string_cell_pool, 0u);
    render::DeviceLockStaticInit();
    state_ = render::TextMeshStateCreate();
    ASSERT_NE(state_, 0u);
    *render::g_text_mesh_state = state_;
    font_ = test::GridFontCreate(kTexels, kCells);
    ASSERT_NE(font_, 0u);
    const float column = float(kFallbackMark % kCells) / kCells, row = float(kFallbackMark / kCells) / kCells;
    // The fallback entry covers row 15 and column 15, so a quad drawn with it reads back as
    // kFallbackMark.
    At<render::GlyphEntry>(font_ + uint32_t(offsetof(render::FontResource, header))) = {
        row, row + 1.0f / kCells, column, column + 1.0f / kCells};
    *core::g_object_directory = test::GridFontDirectoryCreate(font_, kFont);
    ASSERT_NE(*core::g_object_directory, 0u);
    test::GridFontTableSet(kFont);
  }
  // The state is destroyed while the heap still stands, and the globals are cleared so that none
  // points into the old heap when the next test starts.
  void TearDown() override {
    render::TextMeshStateDestroy(state_);  // the font keeps the fixture's reference
    *render::g_text_mesh_state = 0;
    *core::g_object_directory = 0;
    *script::g_string_cell_pool = 0;
    WorldNativeTest::TearDown();
  }
  render::TextMeshState& S() { return At<render::TextMeshState>(state_); }

  // The loop runs one step past the last character to write the closing 0, which the length given
  // to StringTempAlloc does not count.
  uint32_t Temp(const std::string& text) {
    const uint32_t s = script::StringTempAlloc(int32_t(text.size()));
    EXPECT_NE(s, 0u);
    for (size_t i = 0; i <= text.size(); ++i) At<uint8_t>(s + uint32_t(i)) = i < text.size() ? uint8_t(text[i]) : 0;
    return s;
  }
  // Characters are stored as big-endian 16-bit units. The extra unit is left zero and ends the
  // text.
  uint32_t Wide(std::u16string_view text) {
    const uint32_t at = NewZeroed(uint32_t(2 * (text.size() + 1)));
    for (size_t i = 0; i < text.size(); ++i) At<orvix::be<uint16_t>>(at + uint32_t(2 * i)) = uint16_t(text[i]);
    return at;
  }
  // Makes the pair of style values the services read through a pointer: the ramp's start, then its
  // end four bytes on.
  uint32_t Floats(float a, float b) {
    const uint32_t at = NewZeroed(8);
    At<orvix::be<float>>(at) = a;
    At<orvix::be<float>>(at + 4) = b;
    return at;
  }
  // A text object made by the service of the builder, 0 when none was made.
  uint32_t Create(Builder builder, uint32_t text, float width, float height, uint8_t style = 0, uint32_t values = 0,
                  uint32_t flags = kFlags, float scale = kScale, int32_t font = kFont) {
    // The service reports the object through this cell. It begins as 0, so a service that makes
    // nothing leaves 0 to be returned.
    const uint32_t result = NewZeroed(4);
    (builder == Builder::kPlain ? TextObjectCreateA : TextObjectCreateB)(result, text, font, flags, scale, width,
                                                                         height, style, values);
    // The handle has to be read out before the cell is freed.
    const uint32_t object = At<orvix::be<uint32_t>>(result);
    core::HeapFreeLocked(result);
    return object;
  }

  // The path to a text's mesh runs from the object to its render object, to that one's mesh set,
  // and then to the resource of part 0.
  uint32_t SetOf(uint32_t object) { return At<render::RenderObject>(Object(object).render).mesh_set; }
  uint32_t MeshOf(uint32_t object) { return At<render::MeshPart>(render::MeshPartAddress(SetOf(object), 0)).resource; }
  const scene::MeshResource& Mesh(uint32_t object) { return At<scene::MeshResource>(MeshOf(object)); }

  // Positions are taken from the mesh's own box, its low x and high z, so this also works for
  // texts whose size was measured and not given.
  std::vector<Quad> Quads(uint32_t object) {
    const scene::MeshResource& m = Mesh(object);
    std::vector<Quad> out;
    // A text that shows nothing has no vertex buffer to lock and gives an empty list.
    if (m.vertex_buffer == 0u) return out;
    const uint32_t buffer = At<render::GpuBufferRecord>(m.vertex_buffer).resource;
    const uint32_t data = orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0);
    for (uint32_t q = 0; q < m.sub_meshes[0].vertex_count / 4u; ++q) {
      const render::TextVertex& v = At<render::TextVertex>(data + uint32_t(sizeof(render::TextVertex)) * 4 * q);
      // Undoes the grid: '?' is 63, drawn from v = 3/16 and u = 15/16, and 3 * 16 + 15 gives 63
      // again.
      const uint32_t cell = uint32_t(v.v * kCells + 0.5f) * kCells + uint32_t(v.u * kCells + 0.5f);
      out.push_back({char16_t(cell), float(v.x) - float(m.low_x), float(m.high_z) - float(v.z)});
    }
    orvix::console::GpuVertexBufferUnlock(buffer);
    return out;
  }
  // The length comes from the primitive count and not from the buffer, since a pair can be larger
  // than the text it holds. Call it only for a mesh that has an index buffer.
  std::vector<uint16_t> Indices(uint32_t object) {
    const scene::MeshResource& m = Mesh(object);
    const uint32_t buffer = At<render::GpuBufferRecord>(m.index_buffer).resource;
    const uint32_t data = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0);
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < 3u * m.sub_meshes[0].primitive_count; ++i) out.push_back(At<orvix::be<uint16_t>>(data + 2 * i));
    orvix::console::GpuIndexBufferUnlock(buffer);
    return out;
  }
  // The record for the summary is itself counted in each reading, so two readings differ only by
  // what was allocated or freed between them.
  uint32_t HeapUsed() {
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
  // The address is worked out from slots.data on each call, so it follows the array as it stands
  // at that moment.
  types::BufferSlot& Slot(uint32_t i) {
    return At<types::BufferSlot>(S().slots.data + i * uint32_t(sizeof(types::BufferSlot)));
  }

  uint32_t state_ = 0;
  uint32_t font_ = 0;
};

TEST_F(TextObjectsTest, TheNativesLayTheirTextOutPlainAndWrapped) {
  struct Case {
    const char* what;
    uint32_t routine;
    std::string text;
    float width, height;  // 0: measured
    std::vector<Quad> quads;
    float half_width, half_height;  // the box
  };
  const uint32_t plain = TARN_GUEST_ADDRESS(NativeCreateObjectByName3);
  const uint32_t wrapped = TARN_GUEST_ADDRESS(NativeCreateObjectByName3B);
  // Most texts appear once for each native with the same quads, which holds the two layouts to one
  // behaviour. With both sizes 0 the box is measured: "abc\\nd" has lines of 3 and 1 units, so the
  // half width is 1.5 and two lines make the half height 1.
  const Case cases[] = {
      {"plain: one word a line, the wrapped space dropped", plain, "ab cd", 3, 4,
       {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}}, 1.5f, 2},
      {"wrapped: the same", wrapped, "ab cd", 3, 4, {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}}, 1.5f, 2},
      {"a space inside a line is a glyph", wrapped, "a b", 10, 1, {{'a', 0, 0}, {' ', 1, 0}, {'b', 2, 0}}, 5, 0.5f},
      {"plain: a forced break emits nothing", plain, "ab\\ncd", 10, 2,
       {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}}, 5, 1},
      {"wrapped: the same", wrapped, "ab\\ncd", 10, 2, {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}}, 5, 1},
      {"plain: a wide word is cut before the glyph that reaches the width", plain, "abcde", 2.5f, 4,
       {{'a', 0, 1}, {'b', 1, 1}, {'c', 0, 2}, {'d', 1, 2}, {'e', 0, 3}}, 1.25f, 2},
      {"wrapped: the same", wrapped, "abcde", 2.5f, 4,
       {{'a', 0, 1}, {'b', 1, 1}, {'c', 0, 2}, {'d', 1, 2}, {'e', 0, 3}}, 1.25f, 2},
      {"wrapped: a glyph wider than the box takes a line of its own", wrapped, "ab", 0.5f, 3,
       {{'a', 0, 1}, {'b', 0, 2}}, 0.25f, 1.5f},
      {"a full box drops the rest", wrapped, "ab cd ef", 3, 2, {{'a', 0, 0}, {'b', 1, 0}, {'c', 0, 1}, {'d', 1, 1}},
       1.5f, 1},
      {"both sizes measured: the widest line, two lines", wrapped, "abc\\nd", 0, 0,
       {{'a', 0, 0}, {'b', 1, 0}, {'c', 2, 0}, {'d', 0, 1}}, 1.5f, 1},
      {"plain: the same", plain, "abc\\nd", 0, 0, {{'a', 0, 0}, {'b', 1, 0}, {'c', 2, 0}, {'d', 0, 1}}, 1.5f, 1},
      {"a text that begins with a space shows the default text", wrapped, " ab", 4, 1, {{'?', 0, 0}}, 2, 0.5f},
      {"trailing spaces make no quads", plain, "ab  ", 4, 1, {{'a', 0, 0}, {'b', 1, 0}}, 2, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The arguments follow the native's order: text, font key, flags, scale, width, height.
    const uint32_t object = Call(c.routine, {Temp(c.text), kFont, int32_t(kFlags), kScale, c.width, c.height});
    ASSERT_NE(object, 0u);
    EXPECT_EQ(Quads(object), c.quads);
    const scene::MeshResource& m = Mesh(object);
    EXPECT_EQ(float(m.high_x), c.half_width);
    // The box is centred on the origin, so its lower edge is minus half the height.
    EXPECT_EQ(float(m.low_z), -c.half_height);
    // Two triangles a glyph, counted from the quads and not from the text: "ab\\ncd" has six
    // characters, but its break draws nothing, which leaves four quads and 8 triangles.
    EXPECT_EQ(uint16_t(m.sub_meshes[0].primitive_count), 2 * c.quads.size());
    objects::GameObjectRelease(object, 0);
  }
}

TEST_F(TextObjectsTest, TheNumberNativesShowTheDecimalTextAndItsIndices) {
  // The number takes the place of the text: -12 becomes three characters, sign included. Sizes of
  // 0 leave the box to be measured.
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById3), {-12, kFont, int32_t(kFlags), kScale, 0.0f, 0.0f});
  ASSERT_NE(object, 0u);
  EXPECT_EQ(Quads(object), (std::vector<Quad>{{'-', 0, 0}, {'1', 1, 0}, {'2', 2, 0}}));
  // Each glyph adds 4 to the same six indices, 0, 1, 2, 1, 3, 2, so neighbouring glyphs share no
  // vertex.
  EXPECT_EQ(Indices(object), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 8, 9, 10, 9, 11, 10}));
  EXPECT_EQ(uint16_t(Mesh(object).sub_meshes[0].vertex_count), 12u);
  EXPECT_EQ(Object(object).count, 1) << "without a world the object holds one reference of its own";
  objects::GameObjectRelease(object, 0);
}

TEST_F(TextObjectsTest, TheServicesTakeTheCharactersFontFlagsScaleAndStyle) {
  struct Case {
    const char* what;
    Builder builder;
    std::u16string text;
    uint8_t style;
    std::vector<float> values;  // none: a null pointer
    uint32_t flags;
    float scale;
    std::vector<Quad> quads;
  };
  // U+263A has the low byte 0x3A, which is ':', and that is what the plain builder draws. For the
  // spacing case the advance is the width 1 plus 0.5 times the height 1, so 'b' stands at 1.5. A
  // ramp's step depends on the length: from 1 to 3 it is 0.5 over five glyphs and 1 over three,
  // which puts "abc" at 0, 1 and 3.
  const Case cases[] = {
      {"wrapped: a high byte draws the fallback glyph", Builder::kWrapped, u"a\u263A", 0, {}, kFlags, kScale,
       {{'a', 0, 0}, {kFallbackMark, 1, 0}}},
      {"plain: the glyph of its low byte", Builder::kPlain, u"a\u263A", 0, {}, kFlags, kScale,
       {{'a', 0, 0}, {':', 1, 0}}},
      {"the scale multiplies the advance", Builder::kWrapped, u"ab", 0, {}, TextAdvanceMode::kMultiply, 2.0f,
       {{'a', 0, 0}, {'b', 2, 0}}},
      {"width plus the scale's share of the height", Builder::kPlain, u"ab", 0, {}, TextAdvanceMode::kWidthPlusSpacing,
       0.5f, {{'a', 0, 0}, {'b', 1.5f, 0}}},
      {"flags without an advance", Builder::kWrapped, u"ab", 0, {}, 3, kScale, {{'a', 0, 0}, {'b', 0, 0}}},
      // A ramp from 1 to 3 over five glyphs: each glyph is raised by its growth over the reference.
      {"wrapped: style 1 keeps the bottoms level", Builder::kWrapped, u"abcde", TextRampMode::kBottoms, {1, 3},
       TextAdvanceMode::kMultiply, kScale, {{'a', 0, 0}, {'b', 1, -0.5f}, {'c', 2.5f, -1}, {'d', 4.5f, -1.5f}, {'e', 7, -2}}},
      {"plain: the same", Builder::kPlain, u"abcde", TextRampMode::kBottoms, {1, 3}, TextAdvanceMode::kMultiply, kScale,
       {{'a', 0, 0}, {'b', 1, -0.5f}, {'c', 2.5f, -1}, {'d', 4.5f, -1.5f}, {'e', 7, -2}}},
      {"style 2 raises them by half", Builder::kWrapped, u"abc", TextRampMode::kCentred, {1, 3},
       TextAdvanceMode::kMultiply, kScale, {{'a', 0, 0}, {'b', 1, -0.5f}, {'c', 3, -1}}},
      {"style 3 grows without a shift", Builder::kWrapped, u"abc", TextRampMode::kTops, {1, 3},
       TextAdvanceMode::kMultiply, kScale, {{'a', 0, 0}, {'b', 1, 0}, {'c', 3, 0}}},
      {"a style without values is style 0", Builder::kWrapped, u"abc", TextRampMode::kBottoms, {}, kFlags, kScale,
       {{'a', 0, 0}, {'b', 1, 0}, {'c', 2, 0}}},
      {"values without a style are not read", Builder::kPlain, u"abc", 0, {5, 9}, kFlags, kScale,
       {{'a', 0, 0}, {'b', 1, 0}, {'c', 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty list becomes a null pointer, while the style is still passed on. That is how the
    // case of a style without values arises.
    const uint32_t values = c.values.empty() ? 0u : Floats(c.values[0], c.values[1]);
    // The box is wide enough that nothing wraps: the widest case, the ramped "abcde", ends at 7 +
    // 3 = 10.
    const uint32_t object = Create(c.builder, Wide(c.text), 20, 20, c.style, values, c.flags, c.scale);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(Quads(object), c.quads);
    // The state keeps the settings of the latest text, so they can be read back until the next one
    // is made.
    EXPECT_EQ(uint32_t(S().advance_mode), c.flags);
    EXPECT_EQ(float(S().spacing), c.scale);
    // The case without values comes after ramped ones, so finding 0 here also shows that a create
    // clears the style the previous text left.
    EXPECT_EQ(S().ramp_mode, c.values.empty() ? 0u : c.style);
    // The start value must stay 0 for style 0 even when values were given, as with {5, 9}.
    EXPECT_EQ(float(S().ramp_start), c.values.empty() || c.style == 0 ? 0.0f : c.values[0]);
    objects::GameObjectRelease(object, 0);
  }
}

TEST_F(TextObjectsTest, AScriptTextLongerThanEveryBufferShowsNothing) {
  struct Case {
    uint32_t routine;
    uint32_t length;
    uint32_t vertices;
  };
  const uint32_t plain = TARN_GUEST_ADDRESS(NativeCreateObjectByName3);
  const uint32_t wrapped = TARN_GUEST_ADDRESS(NativeCreateObjectByName3B);
  // The limit is tested from both sides: exactly kTextMaxCharacters fills four vertices a
  // character, and one more gives none at all, not a shortened text.
  const Case cases[] = {
      {plain, render::kTextMaxCharacters, 4 * render::kTextMaxCharacters},
      {wrapped, render::kTextMaxCharacters, 4 * render::kTextMaxCharacters},
      {plain, render::kTextMaxCharacters + 1, 0},
      {wrapped, render::kTextMaxCharacters + 1, 0},
      {wrapped, render::kTextMaxCharacters + 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // A new capture for each case starts the message count from 0.
    orvix::test::LogCapture log;
    const uint32_t text = NewZeroed(c.length + 1);  // a string the pool does not own
    for (uint32_t i = 0; i < c.length; ++i) At<uint8_t>(text + i) = 'a';
    const uint32_t object = Call(c.routine, {text, kFont, int32_t(kFlags), kScale, 0.0f, 0.0f});
    // A text that is too long still makes an object; only its mesh stays empty.
    ASSERT_NE(object, 0u);
    // The count is 16 bits wide, so this holds only while 4 * kTextMaxCharacters fits in 16 bits.
    EXPECT_EQ(uint16_t(Mesh(object).sub_meshes[0].vertex_count), c.vertices);
    EXPECT_EQ(log.Count("no buffers for"), c.vertices == 0 ? 1u : 0u);
    objects::GameObjectRelease(object, 0);
    // The pool does not own this string, so the test gives it back itself.
    core::HeapFreeLocked(text);
  }
}

// A text's font id is a key of the world's font table. Until a key selects a font a text shows
// nothing; after that, a key the table does not map, or maps to a font nobody registered, keeps
// the current font; the table's default serves the keys it does not map.
TEST_F(TextObjectsTest, ATextsFontComesFromTheWorldsFontTableByItsKey) {
  // The two keys fail in different ways: kUnmapped has no entry in the table, while kMissing has
  // one that leads to an id without a font.
  constexpr int32_t kUnmapped = kFont + 1, kMissing = 5;
  // Starting from a copy of the current table keeps the fixture's mapping of kFont beside the
  // added pair.
  render::TextStyleBlock table = S().style;
  table.pairs[1] = {kMissing, 0x99};  // no font holds the id
  render::TextMeshStyleSet(table);
  for (const Builder builder : {Builder::kPlain, Builder::kWrapped}) {
    SCOPED_TRACE(int(builder));
    // The font outlives the texts that selected it, so it is cleared for each builder. Otherwise
    // the second round would begin with the first round's font and its blank text would show.
    render::TextMeshSetFont(state_, render::kNoFontId);
    orvix::test::LogCapture log;
    const uint32_t blank = Create(builder, Wide(u"ab"), 4, 2, 0, 0, kFlags, kScale, kUnmapped);
    ASSERT_NE(blank, 0u);
    EXPECT_EQ(Quads(blank), std::vector<Quad>{});
    EXPECT_EQ(uint16_t(Mesh(blank).sub_meshes[0].primitive_count), 0u);
    // Even a blank mesh carries the text flag.
    EXPECT_EQ(Mesh(blank).flags & render::kTextMeshFlag, render::kTextMeshFlag);
    EXPECT_EQ(float(Mesh(blank).high_x), 2.0f) << "the box given";
    EXPECT_EQ(log.Count("selects no font"), 1u);
    const std::vector<Quad> ab = {{u'a', 0, 0}, {u'b', 1, 0}};
    std::vector<uint32_t> shown;
    // The order matters: kFont comes first and makes the font current, and the next two keys can
    // then only keep it.
    for (const int32_t key : {kFont, kUnmapped, kMissing}) {
      shown.push_back(Create(builder, Wide(u"ab"), 4, 2, 0, 0, kFlags, kScale, key));
      EXPECT_EQ(Quads(shown.back()), ab) << key;
      EXPECT_EQ(S().font, font_) << key;
    }
    // Still the one message from the blank text: a key that falls back on the current font logs
    // nothing.
    EXPECT_EQ(log.Count("selects no font"), 1u);
    // The default serves an unmapped key once nothing is current.
    render::TextMeshSetFont(state_, render::kNoFontId);
    // The default goes into a second copy, so the table without one can be put back afterwards.
    render::TextStyleBlock with_default = table;
    with_default.default_font_id = kFont;
    render::TextMeshStyleSet(with_default);
    // The rebind natives take no object argument; they work on the current one.
    SetCurrent(blank);
    // The blank object gets its first quad here: the number 5 is one character, and the font
    // reached through the default can draw it.
    Call(TARN_GUEST_ADDRESS(NativeRebindObjectById3), {5, kUnmapped, int32_t(kFlags), kScale, 4.0f, 2.0f});
    EXPECT_EQ(Quads(blank).size(), 1u) << "the digit 5";
    // Puts back the table without a default before the next builder runs, since its blank text
    // depends on kUnmapped selecting nothing.
    render::TextMeshStyleSet(table);
    objects::GameObjectRelease(blank, 0);
    for (const uint32_t o : shown) objects::GameObjectRelease(o, 0);
  }
}

TEST_F(TextObjectsTest, AnotherTextIsLaidOutInTheSameMeshAndAnotherLengthSwapsTheBufferPair) {
  struct Case {
    const char* what;
    uint32_t routine;
    std::string text;
    std::vector<Quad> quads;
    bool swaps;         // the mesh takes another buffer pair
    uint16_t capacity;  // vertices of the pair it holds
  };
  // Capacity is four vertices a character, spaces included: "uv wxyz" has seven characters and
  // takes 28, though its wrapped space leaves six quads. "q" needs only 4, but the free pair made
  // for the two characters of "10" is the smallest that holds it, so it gets 8.
  const Case cases[] = {
      {"plain, as long: the same pair", TARN_GUEST_ADDRESS(NativeRebindObjectByName3), "xy",
       {{'x', 0, 0}, {'y', 1, 0}}, false, 8},
      {"wrapped, longer: a larger pair", TARN_GUEST_ADDRESS(NativeRebindObjectByName3B), "uv wxyz",
       {{'u', 0, 0}, {'v', 1, 0}, {'w', 0, 1}, {'x', 1, 1}, {'y', 2, 1}, {'z', 3, 1}}, true, 28},
      {"plain, shorter: the smallest free pair that holds it", TARN_GUEST_ADDRESS(NativeRebindObjectByName3),
       "q", {{'q', 0, 0}}, true, 8},
  };
  const uint32_t object =
      Call(TARN_GUEST_ADDRESS(NativeCreateObjectById3), {10, kFont, int32_t(kFlags), kScale, 4.0f, 2.0f});
  ASSERT_NE(object, 0u);
  // Both addresses are kept to show that every rebind reuses the set and the mesh and changes only
  // what they hold.
  const uint32_t set = SetOf(object);
  const uint32_t mesh = MeshOf(object);
  // A material the part holds is let go when the text is laid out again.
  render::MeshPart& part = At<render::MeshPart>(render::MeshPartAddress(set, 0));
  ASSERT_EQ(part.element_count, 1u);
  const uint32_t material = NewZeroed(sizeof(render::MaterialSet));
  // The count of 2 stands for the part's reference and one more. When the part lets go, 1 is left,
  // so the material survives and its count can still be read.
  At<render::MaterialSet>(material).count = 2;
  At<orvix::be<uint32_t>>(part.elements) = material;
  SetCurrent(object);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the frame code does between frames: the pairs drawn last frame are free again.
    for (uint32_t i = 0; i < S().slots.count; ++i) Slot(i).claim = 0;
    // The old pair has to be noted before the call, which may replace it in the mesh.
    const uint32_t pair = Mesh(object).vertex_buffer;
    Call(c.routine, {Temp(c.text), kFont, int32_t(kFlags), kScale, 4.0f, 2.0f});
    EXPECT_EQ(SetOf(object), set);
    EXPECT_EQ(MeshOf(object), mesh);
    EXPECT_EQ(Quads(object), c.quads);
    EXPECT_EQ(uint32_t(Mesh(object).vertex_buffer) != pair, c.swaps);
    // This is the capacity of the pair held. The number of vertices in use is in the sub mesh.
    EXPECT_EQ(uint16_t(Mesh(object).vertex_count), c.capacity);
    // A pair swapped out loses the mesh's reference and keeps its slot's, 2 down to 1. A pair kept
    // on stays at 2.
    EXPECT_EQ(uint16_t(At<render::GpuBufferRecord>(pair).ref_count), c.swaps ? 1u : 2u) << "the slot's, and the mesh's";
    EXPECT_EQ(uint16_t(At<render::GpuBufferRecord>(Mesh(object).vertex_buffer).ref_count), 2u);
    EXPECT_EQ(uint16_t(At<render::GpuBufferRecord>(Mesh(object).index_buffer).ref_count), 2u);
  }
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(part.elements)), 0u);
  // Read after three rebinds: the count fell by one in all, so the material was let go once and
  // not on each layout.
  EXPECT_EQ(uint16_t(At<render::MaterialSet>(material).count), 1u);
  objects::GameObjectRelease(object, 0);
}

TEST_F(TextObjectsTest, DeletingEveryTextObjectLeavesNoBufferReferenceAndTheHeapAsBefore) {
  // The texts and the values are allocated before the first reading, so they count in both and do
  // not disturb the comparison.
  const uint32_t texts[] = {Wide(u"ab"), Wide(u"ab cd ef"), Wide(u"abc\\nd"), Wide(u"xy")};
  const uint32_t values = Floats(1, 2);
  const uint32_t before = HeapUsed();
  std::vector<uint32_t> made;
  for (const uint32_t text : texts) {
    // Each text is made both ways, once in a given box and once measured and ramped, so that
    // several lengths and both builders take pairs.
    made.push_back(Create(Builder::kPlain, text, 3, 3));
    made.push_back(Create(Builder::kWrapped, text, 0, 0, TextRampMode::kBottoms, values));
  }
  const uint32_t numbered = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById), {1234, kFont, int32_t(kFlags), kScale});
  made.push_back(numbered);
  SetCurrent(numbered);
  // Going from four characters to six makes this object change its pair before it is released,
  // which brings the swapped-out pair into the check too.
  Call(TARN_GUEST_ADDRESS(NativeRebindObjectById3), {123456, kFont, int32_t(kFlags), kScale, 3.0f, 3.0f});
  for (const uint32_t object : made) {
    ASSERT_NE(object, 0u);
    objects::GameObjectRelease(object, 0);
  }
  // With no slots the loop below would pass without checking anything.
  ASSERT_GT(uint32_t(S().slots.count), 1u);
  for (uint32_t i = 0; i < S().slots.count; ++i) {
    // One reference left is the slot's own, so no released mesh still holds the pair.
    EXPECT_EQ(uint16_t(At<render::GpuBufferRecord>(Slot(i).vertices).ref_count), 1u) << "slot " << i;
    EXPECT_EQ(uint16_t(At<render::GpuBufferRecord>(Slot(i).indices).ref_count), 1u) << "slot " << i;
  }
  // The cached pairs are still on the heap until this call, so the heap can match the first
  // reading only after it. The counts above have to be read first, while the slots still hold
  // their buffers.
  types::BufferSlotsReleaseAll(state_);
  EXPECT_EQ(HeapUsed(), before);
}

}  // namespace
}  // namespace tarn::physics
