// Fonts and parts objects written by the tool and loaded through the resource registry, the text
// mesh state's font selection and release, and text meshes laid out with a loaded font and read
// back from the graphics library's buffers: wrapping, escapes, split words, ramps, index data, the
// measured box, and the texts that must not hang or overrun (no font, a line height of 0, more
// characters than 16-bit counts hold).
#include "game/render/text_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/resources/font_load.h"
#include "game/render/resources/texture.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/types/buffer_slots.h"
#include "orvix/console/graphics.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/font_stream/font_stream_writer.h"

namespace tarn::render {

// A font material as the text builder reads it, in one block: the material's head, the holder of
// its texture at +76 and the texture record after it. Its block: the texture's u16 width and
// height.
constexpr uint16_t kTestFontMaterialType = kMaterialSetType;
constexpr uint32_t kTestHolderOffset = 76;
constexpr uint32_t kTestTextureOffset = kTestHolderOffset + sizeof(types::TextureHolder);

// The registry's load handler for the test material. It leaves the leading reference count at 0,
// so a font that takes the material brings it to 1. The holder and texture are addresses inside
// the same allocation and must not be freed on their own.
uint32_t TestFontMaterialLoad(uint32_t handle, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  // The fetch wants an address for the block's length; the length is not needed here, so the word
  // is freed unread.
  auto length = core::NewLockedZeroed(4);
  // The mask drops the handle's top four bits and keeps the low 28 as the directory element:
  // 0x10000002 would fetch element 2.
  core::RegistryBlockFetch(dir, handle & 0x0FFFFFFF, length);
  core::HeapFreeLocked(length);
  // Opened only after the fetch, because it is the fetched block's bytes that are read: two
  // halfwords, width before height.
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t width = s.U16(), height = s.U16();
  s.Commit();
  const uint32_t m = core::NewLockedZeroed(kTestTextureOffset + kPlainTextureRecordSize);
  core::GuestRef<FontMaterial>(m).texture_holder = m + kTestHolderOffset;
  core::GuestRef<types::TextureHolder>(m + kTestHolderOffset).texture = m + kTestTextureOffset;
  TextureRecord& t = core::GuestRef<TextureRecord>(m + kTestTextureOffset);
  t.width = width;
  t.height = height;
  return m;
}
TARN_GUEST_FUNCTION(TestFontMaterialLoad);

namespace {

constexpr uint32_t kMaterialId = 0x300;
constexpr uint32_t kFontId = 0x200;         // a 16 x 16 grid over 128 x 128 texels: 8 x 8 cells
constexpr uint32_t kFlatFontId = 0x201;     // glyph A has no height
constexpr uint32_t kUnmaterialFontId = 0x202;  // names a material the archive does not hold
constexpr uint32_t kPartsMaterialFontId = 0x203;  // names a parts object as its material
constexpr uint32_t kPartsId = 0x400;
// A glyph's width and height in mesh units at scale 1, one unit for each texel. The quad positions
// expected below are built from it.
constexpr float kCell = 8.0f;

// Every test starts from the same archive of fonts and parts objects, with the load handlers
// registered and a fresh text mesh state. Objects come in through Load or UseFont; text goes
// through Build and is given back with Release.
class TextMeshTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    DeviceLockStaticInit();
    *g_gpu_memory_count = 0;
    // The handler table lies inside the registry in guest memory, so its address is the registry's
    // plus the member's offset. The handlers have to be in place before the first Load.
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kFontResourceType, TARN_GUEST_ADDRESS(FontLoadFromStream)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kPartsObjectType, TARN_GUEST_ADDRESS(PartsObjectLoadFromStream)));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kTestFontMaterialType, TARN_GUEST_ADDRESS(TestFontMaterialLoad)));
    tools::DataArchiveWriter w;
    Add(w, kMaterialId, kTestFontMaterialType, tools::MaterialStream().U16(128).U16(128));
    font_ = tools::GridFont(kMaterialId, 16, 16);
    font_.header = {1, 2, 3, 4};
    Add(w, kFontId, kFontResourceType, tools::WriteFont(font_));
    tools::FontDesc flat = font_;
    // Only this glyph is flattened, yet the layout test with this font relies on a line height of
    // 0.
    flat.glyphs['A'].v_bottom = flat.glyphs['A'].v_top;
    flat.glyphs['w'] = {0.0f, 0.0625f, 0.0f, 1.0f};  // as wide as the texture
    Add(w, kFlatFontId, kFontResourceType, tools::WriteFont(flat));
    tools::FontDesc unmaterial = font_;
    unmaterial.material = 0x777;
    Add(w, kUnmaterialFontId, kFontResourceType, tools::WriteFont(unmaterial));
    tools::FontDesc parts_material = font_;
    // This id is in the archive, unlike 0x777 above, so the font's load must fail on the record's
    // kind and not on a missing record.
    parts_material.material = kPartsId;
    Add(w, kPartsMaterialFontId, kFontResourceType, tools::WriteFont(parts_material));
    tools::PartsObjectDesc parts;
    parts.flags = 0x30;
    // Each kind stores a different tail: nine floats, one id, or nothing more. The last part's id
    // 9 is read correctly only if the reader ended both earlier parts at the right byte.
    parts.parts = {{.kind = PartKind::kPoint, .id = 7, .vectors = {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                   {.kind = PartKind::kParticleSystem, .id = 8, .ids = {0x1234}},
                   {.kind = PartKind::kMeshPart, .id = 9}};
    Add(w, kPartsId, kPartsObjectType, tools::WritePartsObject(parts));
    Add(w, kPartsId + 1, kPartsObjectType, tools::WritePartsObject({}));
    // A block without a single byte, whereas the one before it is a complete parts object that
    // happens to have no parts.
    Add(w, kPartsId + 2, kPartsObjectType, tools::MaterialStream());
    ASSERT_TRUE(Open(w));
    state_ = TextMeshStateCreate();
    ASSERT_NE(state_, 0u);
  }
  void TearDown() override {
    // Goes first: the state may still hold a font and buffers, and releasing them needs the
    // registry and heap that the base class takes down.
    TextMeshStateDestroy(state_);
    DataArchiveTest::TearDown();
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t type, const tools::MaterialStream& s) {
    // The span counts whole words, so the length in bytes is passed beside it.
    w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
  }
  // Returns the loaded object with the acquirer's reference on it, or 0 if the request is refused
  // or the load fails. An accepted request only queues the load; the slot is filled by the pending
  // runs.
  uint32_t Load(uint32_t id) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  uint32_t HeapUsed() {
    // This record sits on the heap being measured. It is there in each reading alike, so two
    // readings can still be compared.
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
  TextMeshState& S() { return At<TextMeshState>(state_); }
  FontResource& F(uint32_t font) { return At<FontResource>(font); }
  // Loads the font and makes it the state's current one; the state then holds the only reference
  // besides the loader's, which is given back.
  uint32_t UseFont(uint32_t id) {
    const uint32_t font = Load(id);
    if (font == 0) return 0;
    S().style.default_font_id = int32_t(id);
    // A key of kNoFontId falls through to the default set just above. If the state held another
    // font it gives that reference back, which can delete the font; a later UseFont then loads it
    // again.
    TextMeshSelectFont(state_, kNoFontId);
    // Only after the state has taken its own reference: released earlier, this would be the last
    // one and the font would be deleted. The returned address is therefore good only while the
    // state keeps this font.
    RefCounted16ReleaseG(font);
    return font;
  }
  uint32_t GuestText(const std::string& text) {
    // The extra byte stays zero and ends the string.
    const uint32_t at = core::NewLockedZeroed(uint32_t(text.size()) + 1);
    for (size_t i = 0; i < text.size(); ++i) At<uint8_t>(at + uint32_t(i)) = uint8_t(text[i]);
    texts_.push_back(at);
    return at;
  }
  // A laid-out text: its set, resource and the buffers' contents.
  struct Built {
    uint32_t set = 0;
    uint32_t mesh = 0;
    std::vector<TextVertex> vertices;
    std::vector<uint16_t> indices;
    // Points into the mesh resource itself, so it must not be read after Release, while the
    // vertices and indices are copies.
    const scene::SubMesh* level = nullptr;
  };
  Built Build(const std::string& text, float width, float height) {
    Built b;
    b.set = TextMeshBuild(state_, GuestText(text), width, height);
    if (b.set == 0) return b;
    b.mesh = At<MeshPart>(MeshPartAddress(b.set, 0)).resource;
    const scene::MeshResource& m = At<scene::MeshResource>(b.mesh);
    b.level = &m.sub_meshes[0];
    // A text without quads may have no buffers; the vectors then stay empty.
    if (m.vertex_buffer != 0u) {
      const uint32_t data = orvix::console::GpuVertexBufferLock(At<GpuBufferRecord>(m.vertex_buffer).resource, 0, 0, 0);
      // Reads only the vertices in use, since the buffer is the slot's and may have room for more.
      // Vertices lie 64 bytes apart.
      for (uint32_t i = 0; i < b.level->vertex_count; ++i) b.vertices.push_back(At<TextVertex>(data + 64 * i));
      orvix::console::GpuVertexBufferUnlock(At<GpuBufferRecord>(m.vertex_buffer).resource);
    }
    if (m.index_buffer != 0u) {
      const uint32_t data = orvix::console::GpuIndexBufferLock(At<GpuBufferRecord>(m.index_buffer).resource, 0, 0, 0);
      // Three indices to a primitive, each stored as a big-endian halfword.
      for (uint32_t i = 0; i < 3u * b.level->primitive_count; ++i) b.indices.push_back(At<orvix::be<uint16_t>>(data + 2 * i));
      orvix::console::GpuIndexBufferUnlock(At<GpuBufferRecord>(m.index_buffer).resource);
    }
    return b;
  }
  void Release(const Built& b) {
    if (b.set == 0) return;
    // Makes the release below the last one, whatever count the build left, so that the set and its
    // mesh go and the buffers return to the slot.
    At<MeshSet>(b.set).ref_count = 1;
    MeshSetRelease(b.set);
  }
  // Quad q's top-left corner and its texture cell's top-left.
  struct Quad {
    float left, top, right, bottom;
  };
  // A quad's vertices run from top left (0) to bottom right (3). Text lies in the x-z plane with z
  // pointing up, so top is the larger value.
  static Quad QuadOf(const Built& b, uint32_t q) {
    const TextVertex& tl = b.vertices[4 * q];
    const TextVertex& br = b.vertices[4 * q + 3];
    return {tl.x, tl.z, br.x, br.z};
  }
  // The cast keeps a character of 0x80 or more from becoming a negative index where char is
  // signed. The cells are the plain font's, not those of the flat one.
  float CellU(char c) { return font_.glyphs[uint8_t(c)].u_left; }

  tools::FontDesc font_;
  uint32_t state_ = 0;
  std::vector<uint32_t> texts_;
};

TEST_F(TextMeshTest, AFontFillsAll256GlyphsAndHoldsItsMaterial) {
  const uint32_t font = Load(kFontId);
  ASSERT_NE(font, 0u);
  EXPECT_EQ(F(font).ref_count, 1u) << "the acquirer's reference";
  for (uint32_t c = 0; c < kFontGlyphs; ++c) {
    // Glyph entries are 16 bytes each and begin at +4, so glyph 65 is at 4 + 16 * 65 = 1044, the
    // address checked below.
    const GlyphEntry& g = At<GlyphEntry>(font + 4 + 16 * c);
    ASSERT_EQ(float(g.v_top), font_.glyphs[c].v_top) << c;
    ASSERT_EQ(float(g.u_right), font_.glyphs[c].u_right) << c;
  }
  EXPECT_EQ(float(At<GlyphEntry>(font + 1044).u_left), font_.glyphs['A'].u_left) << "glyph 65 at +1044";
  EXPECT_EQ(F(font).header[3], 4u);
  ASSERT_NE(F(font).material, 0u);
  const uint32_t texture = FontTexture(font);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(At<TextureRecord>(texture).width, 128u);
  // The count is the material's leading halfword. TestFontMaterialLoad leaves it at 0, so 1 means
  // the font took exactly one reference.
  EXPECT_EQ(At<orvix::be<uint16_t>>(F(font).material), 1u) << "the font's reference on its material";
}

TEST_F(TextMeshTest, AFontWithoutItsMaterialOrBlockIsNotKept) {
  orvix::test::LogCapture log;
  const uint32_t slot = NewSlot();
  // Measured after NewSlot, so that the slot's own memory does not count as something the failed
  // load left behind.
  const uint32_t before = HeapUsed();
  // The request itself is accepted, since the font is in the archive. That its material is missing
  // shows only when the pending load runs.
  EXPECT_EQ(core::RegistryAcquireById(registry(), kUnmaterialFontId, core::RequestState::kAddReference, 0, slot), 1u);
  core::RegistryRunPending(registry());
  EXPECT_EQ(Slot(slot), 0u);
  EXPECT_EQ(log.Count("no material"), 1u);
  EXPECT_EQ(HeapUsed(), before) << "the new font is freed";
}

// A material id naming a record of another kind is no material: the font is not kept (logged, the
// record not built for it). Before, the record was read and released as the font's material.
TEST_F(TextMeshTest, AFontWhoseMaterialIsOfAnotherKindIsNotKept) {
  orvix::test::LogCapture log;
  const uint32_t slot = NewSlot();
  const uint32_t before = HeapUsed();
  EXPECT_EQ(core::RegistryAcquireById(registry(), kPartsMaterialFontId, core::RequestState::kAddReference, 0, slot), 1u);
  core::RegistryRunPending(registry());
  EXPECT_EQ(Slot(slot), 0u);
  // Two lines are expected: the material's request is refused for its kind, and the font then
  // reports that it has none.
  EXPECT_EQ(log.Count("not acquired"), 1u);
  EXPECT_EQ(log.Count("no material"), 1u);
  // The parts object must not have been built on the way, so its directory entry still has no
  // object.
  EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), kPartsId))).object, 0u);
  EXPECT_EQ(HeapUsed(), before) << "the new font is freed";
}

TEST_F(TextMeshTest, SelectionTakesThePairsFontOrTheDefaultAndKeepsOneReference) {
  const uint32_t font = Load(kFontId);
  const uint32_t flat = Load(kFlatFontId);
  ASSERT_NE(font, 0u);
  ASSERT_NE(flat, 0u);
  TextStyleBlock& b = S().style;
  b.default_font_id = int32_t(kFlatFontId);
  // Both pairs carry key 5. The search must not stop at this one, which has no font, but go on to
  // the next.
  b.pairs[0] = {5, kNoFontId};  // never matches
  b.pairs[1] = {5, int32_t(kFontId)};
  struct Case {
    const char* name;
    int32_t key;
    uint32_t font;
  } cases[] = {{"a pair without a font is passed over", 5, font},
               {"the same font again", 5, font},
               {"key -1 takes the default", kNoFontId, flat},
               {"an unknown key takes the default", 9, flat}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases run in order on one state. Selecting the same font again must not add a reference,
    // and a change must give the old one back, so the count is 2 after each step.
    TextMeshSelectFont(state_, c.key);
    EXPECT_EQ(S().font, c.font);
    EXPECT_EQ(F(c.font).ref_count, 2u) << "the loader's and the state's";
  }
  // The last two cases left the state on the flat font, so only the loader's reference remains
  // here.
  EXPECT_EQ(F(font).ref_count, 1u);
  TextMeshSetFont(state_, 0x999);
  EXPECT_EQ(S().font, flat) << "an id nobody holds changes nothing";
  b.default_font_id = kNoFontId;
  TextMeshSelectFont(state_, 9);
  EXPECT_EQ(S().font, flat) << "a default of -1 keeps the font";
  // Asked for directly, kNoFontId clears the font, whereas a selection that ends at a default of
  // kNoFontId leaves the current one alone.
  TextMeshSetFont(state_, kNoFontId);
  EXPECT_EQ(S().font, 0u);
  EXPECT_EQ(F(flat).ref_count, 1u);
}

TEST_F(TextMeshTest, TheLastReleaseOfAFontTakesItOutOfTheDirectoryWithItsMaterial) {
  const uint32_t font = Load(kFontId);
  ASSERT_NE(font, 0u);
  const uint32_t material = F(font).material;
  // Looked up while the font is still listed; the entry is then checked by this index after the
  // release.
  const int32_t element = core::DirectoryFindId(dir(), kFontId);
  ASSERT_EQ(entry(uint32_t(element)).object, font);
  // A second reference lets the material outlive the font. Its count can then be read after the
  // release, where it must have gone from 2 to 1; without it the material would be deleted too.
  At<orvix::be<uint16_t>>(material) = uint16_t(At<orvix::be<uint16_t>>(material) + 1);  // another holder
  RefCounted16ReleaseG(font);
  EXPECT_EQ(entry(uint32_t(element)).object, 0u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(material), 1u) << "one reference less";
}

TEST_F(TextMeshTest, PartsObjectsAreReadIntoAHolderAndDeletedWithItsLastReference) {
  const uint32_t holder = Load(kPartsId);
  ASSERT_NE(holder, 0u);
  const PartsObjectHolder& h = At<PartsObjectHolder>(holder);
  EXPECT_EQ(h.ref_count, 1u);
  const PartsObject& p = At<PartsObject>(h.object);
  ASSERT_EQ(p.part_count, 3u);
  EXPECT_EQ(p.settings, 0x31u) << "1 ORed with the stored flags";
  EXPECT_EQ(p.flags & PartsObjectFlagBits::kFullMatrix, 1u);
  const PartRecord& point = At<PartRecord>(PartsObjectPart(h.object, 0));
  EXPECT_EQ(point.kind, PartKind::kPoint);
  EXPECT_EQ(point.id, 7u);
  // The last of the nine stored floats, so the three vectors were read in full and in order.
  EXPECT_EQ(float(point.third[2]), 9.0f);
  EXPECT_NE(point.target, 0u) << "a point record";
  EXPECT_EQ(point.flags, 0u) << "a read part starts afresh, after the attachment";
  const PartRecord& particles = At<PartRecord>(PartsObjectPart(h.object, 1));
  EXPECT_EQ(particles.id, 8u);
  ASSERT_NE(particles.target, 0u) << "a particle system";
  EXPECT_EQ(At<ParticleSystem>(particles.target).definition, 0u) << "definition 0x1234 is not in the registry";
  EXPECT_EQ(At<PartRecord>(PartsObjectPart(h.object, 2)).id, 9u) << "read on after the kind-1 part's id";

  const uint32_t empty = Load(kPartsId + 1);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(At<PartsObject>(At<PartsObjectHolder>(empty).object).part_count, 0u);
  EXPECT_EQ(Load(kPartsId + 2), 0u) << "an empty block";

  const int32_t element = core::DirectoryFindId(dir(), kPartsId);
  // Taken while the holder is alive; the release must free memory as well as clear the directory
  // entry.
  const uint32_t before = HeapUsed();
  PartsObjectHolderRelease(holder);
  EXPECT_EQ(entry(uint32_t(element)).object, 0u);
  EXPECT_LT(HeapUsed(), before);
}

TEST_F(TextMeshTest, TextIsLaidOutInWordsLinesAndQuads) {
  ASSERT_NE(UseFont(kFontId), 0u);
  struct Case {
    const char* name;
    // In the source "\\n" is two characters, a backslash and an n. The layout treats that pair as
    // a line break, and a backslash before x as an ordinary glyph.
    std::string text;
    float width, height;
    // Lines start at -width / 2 and the first top is height / 2. "a b" needs 24 units: at width 20
    // it wraps and the space is dropped, at 30 it stays. "abcd" needs 32 on a line of 20, so it
    // moves down before it is split: its first top is 4 and not 12, with one empty line above.
    std::vector<Quad> quads;  // left, top, right, bottom
    std::string glyphs;       // the character of each quad
  } cases[] = {
      {"a b wraps when one word fits", "a b", 20, 16, {{-10, 8, -2, 0}, {-10, 0, -2, -8}}, "ab"},
      {"a b on one line keeps its space", "a b", 30, 16, {{-15, 8, -7, 0}, {-7, 8, 1, 0}, {1, 8, 9, 0}}, "a b"},
      {"an escape breaks the line", "a\\nb", 100, 16, {{-50, 8, -42, 0}, {-50, 0, -42, -8}}, "ab"},
      {"a backslash before another letter is a glyph", "a\\xb", 100, 8,
       {{-50, 4, -42, -4}, {-42, 4, -34, -4}, {-34, 4, -26, -4}, {-26, 4, -18, -4}}, "a\\xb"},
      {"a word wider than the line is split", "abcd", 20, 24,
       {{-10, 4, -2, -4}, {-2, 4, 6, -4}, {-10, -4, -2, -12}, {-2, -4, 6, -12}}, "abcd"},
      {"trailing spaces make no quads", "ab   ", 100, 8, {{-50, 4, -42, -4}, {-42, 4, -34, -4}}, "ab"},
      {"a first line that does not fit makes none", "ab", 100, 7, {}, ""},
      {"lines past the height are dropped", "a b c", 8, 16, {{-4, 8, 4, 0}, {-4, 0, 4, -8}}, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built b = Build(c.text, c.width, c.height);
    ASSERT_NE(b.set, 0u);
    // Has to stop the test on a mismatch, because the loop below indexes the vertices by the
    // expected quads.
    ASSERT_EQ(b.vertices.size(), 4 * c.quads.size());
    for (uint32_t q = 0; q < c.quads.size(); ++q) {
      const Quad got = QuadOf(b, q);
      EXPECT_EQ(got.left, c.quads[q].left) << q;
      EXPECT_EQ(got.top, c.quads[q].top) << q;
      EXPECT_EQ(got.right, c.quads[q].right) << q;
      EXPECT_EQ(got.bottom, c.quads[q].bottom) << q;
      EXPECT_EQ(float(b.vertices[4 * q].u), CellU(c.glyphs[q])) << q;
      EXPECT_EQ(b.vertices[4 * q + 1].colour, kTextVertexColour);
      EXPECT_EQ(float(b.vertices[4 * q + 2].y), 0.0f);
    }
    Release(b);
  }
}

TEST_F(TextMeshTest, ThreeQuadsGiveTheirIndicesPrimitivesAndBox) {
  ASSERT_NE(UseFont(kFontId), 0u);
  // A width and height of 0 mean that the box is measured from the text: three cells give 24, so x
  // starts at -12, and one line of 8 gives a top of 4.
  const Built b = Build("abc", 0, 0);
  ASSERT_NE(b.set, 0u);
  // Each quad is two triangles sharing the edge from vertex 1 to vertex 2, and the next quad adds
  // 4 to every index. Three quads give 6 primitives and 12 vertices.
  EXPECT_EQ(b.indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 8, 9, 10, 9, 11, 10}));
  EXPECT_EQ(b.level->primitive_count, 6u);
  EXPECT_EQ(b.level->vertex_count, 12u);
  EXPECT_EQ(b.level->primitive_type, 4u);
  const scene::MeshResource& m = At<scene::MeshResource>(b.mesh);
  EXPECT_EQ(m.flags & kTextMeshFlag, kTextMeshFlag);
  EXPECT_EQ(float(m.low_x), -12.0f) << "the measured width, 3 cells";
  EXPECT_EQ(float(m.high_z), 4.0f) << "the measured height, 1 line";
  EXPECT_EQ(m.vertex_count, 12u) << "the slot's capacity in vertices";
  EXPECT_EQ(At<GpuBufferRecord>(m.vertex_buffer).ref_count, 2u) << "the slot's and the mesh's";
  Release(b);

  const Built two = Build("ab\\nc", 0, 0);
  const scene::MeshResource& t = At<scene::MeshResource>(two.mesh);
  // "ab" is the wider line, 16 units, so half of it is 8; two lines of 8 are 16 high, and half of
  // that is 8 too.
  EXPECT_EQ(float(t.high_x), 8.0f) << "the wider line";
  EXPECT_EQ(float(t.high_z), 8.0f) << "two lines";
  Release(two);
}

TEST_F(TextMeshTest, ARampGrowsTheGlyphsWithTheirBottomsOrTopsLevel) {
  ASSERT_NE(UseFont(kFontId), 0u);
  S().ramp_start = 1.0f;
  S().ramp_end = 2.0f;
  struct Case {
    uint8_t mode;
    bool bottoms_level;
  } cases[] = {{TextRampMode::kBottoms, true}, {TextRampMode::kTops, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    S().ramp_mode = c.mode;
    const Built b = Build("AAA", 100, 50);
    ASSERT_EQ(b.vertices.size(), 12u);
    for (uint32_t q = 0; q < 3; ++q) {
      const Quad g = QuadOf(b, q);
      // Over three glyphs the scale goes from 1 to 2 in steps of (2 - 1) / (3 - 1) = 0.5, so the
      // heights are 8, 12 and 16.
      EXPECT_FLOAT_EQ(g.top - g.bottom, kCell * (1.0f + 0.5f * float(q))) << q;
      if (c.bottoms_level) {
        EXPECT_FLOAT_EQ(g.bottom, QuadOf(b, 0).bottom) << q;
      } else {
        EXPECT_FLOAT_EQ(g.top, QuadOf(b, 0).top) << q;
      }
    }
    EXPECT_EQ(float(S().ramp_max), 2.0f);
    EXPECT_FLOAT_EQ(float(S().scale_step), 0.5f);
    Release(b);
  }
}

TEST_F(TextMeshTest, TextsThatCannotBeLaidOutEndWithAnEmptyOrCutMesh) {
  orvix::test::LogCapture log;
  // Must come before any UseFont, while the state has no font. The build still returns a set, but
  // its mesh has no primitives.
  const Built none = Build("ab", 10, 10);
  ASSERT_NE(none.set, 0u);
  EXPECT_EQ(none.level->primitive_count, 0u);
  EXPECT_EQ(log.Count("no current font"), 1u);
  Release(none);

  const uint32_t font = UseFont(kFontId);
  ASSERT_NE(font, 0u);
  // A reference into the material in guest memory: writing 0 takes the texture away from the
  // loaded font.
  be<uint32_t>& holder = At<FontMaterial>(F(font).material).texture_holder;
  const uint32_t kept = holder;
  holder = 0;
  orvix::RepeatedLine::RestartAll();  // the same line: this case's first is written again
  const Built untextured = Build("ab", 10, 10);
  EXPECT_EQ(untextured.level->primitive_count, 0u) << "a material without a texture";
  EXPECT_EQ(log.Count("no current font"), 2u);
  // Put back before the next UseFont, which releases this font and its material.
  holder = kept;
  Release(untextured);

  ASSERT_NE(UseFont(kFlatFontId), 0u);
  // The glyph is 128 units wide on a line of 10. Moving down by a line height of 0 never reaches
  // the bottom, so the layout has to give up by itself instead of looking for a line that fits.
  const Built flat = Build("w", 10, 10);
  EXPECT_EQ(flat.level->primitive_count, 0u) << "a glyph wider than the line with no line height";
  EXPECT_EQ(log.Count("wider than the line"), 1u);
  Release(flat);

  ASSERT_NE(UseFont(kFontId), 0u);
  // 20000 characters would need 80000 vertices, more than a 16-bit index can name. Cut to 16383
  // characters they are 65532, with 65531 as the highest index.
  const Built cut = Build(std::string(20000, 'a'), 0, 0);
  EXPECT_EQ(cut.level->vertex_count, 4u * kTextMaxCharacters);
  // A quad's index list ends with its vertex 2, not 3, so the last index is one below the highest,
  // which is checked next.
  EXPECT_EQ(cut.indices.back(), 4u * (kTextMaxCharacters - 1) + 2);
  EXPECT_EQ(*std::max_element(cut.indices.begin(), cut.indices.end()), 4u * (kTextMaxCharacters - 1) + 3);
  EXPECT_EQ(log.Count("cut to 16383"), 1u);
  Release(cut);
}

TEST_F(TextMeshTest, ARebuildSharesTheSlotOfItsLength) {
  ASSERT_NE(UseFont(kFontId), 0u);
  const Built a = Build("ab", 100, 8);
  // Noted before the refill, which replaces the mesh's buffers. The old record can still be read
  // afterwards because its slot keeps a reference.
  const uint32_t vertices = At<scene::MeshResource>(a.mesh).vertex_buffer;
  TextMeshFill(state_, a.mesh, GuestText("xyzw"), 100, 8);
  const scene::MeshResource& m = At<scene::MeshResource>(a.mesh);
  EXPECT_NE(uint32_t(m.vertex_buffer), vertices) << "a longer text takes a larger slot";
  EXPECT_EQ(m.sub_meshes[0].vertex_count, 16u);
  EXPECT_EQ(At<GpuBufferRecord>(vertices).ref_count, 1u) << "only the slot holds the old pair";
  Release(a);
}

// A text's slot is free again once no mesh holds its buffers: released texts leave no slots or
// GPU memory behind, a released text's slot serves the next text, two texts held at once never
// share one, and a text laid out again keeps its own.
TEST_F(TextMeshTest, TextsReleasedOrLaidOutAgainGiveTheirSlotsBack) {
  ASSERT_NE(UseFont(kFontId), 0u);
  // Read after the font is loaded, so that the differences below count only the texts' buffers.
  const uint32_t start = *g_gpu_memory_count;
  Release(Build("hello", 100, 8));
  ASSERT_EQ(S().slots.count, 1u);
  const uint32_t gpu_bytes = *g_gpu_memory_count;
  // What one slot for five characters costs. The other texts in this test have five letters too,
  // so their slots cost the same.
  const uint32_t slot_bytes = gpu_bytes - start;
  EXPECT_GT(slot_bytes, 0u);
  // With the first one this makes 50 texts. If a released text kept its slot, both the slot count
  // and the GPU memory would grow with each round.
  for (int i = 0; i < 49; ++i) Release(Build("hello", 100, 8));
  EXPECT_EQ(S().slots.count, 1u);
  EXPECT_EQ(*g_gpu_memory_count, gpu_bytes);

  const Built a = Build("hello", 100, 8);
  // The first text still holds the only slot, so this one needs a second.
  const Built b = Build("world", 100, 8);
  const uint32_t a_vertices = At<scene::MeshResource>(a.mesh).vertex_buffer;
  const uint32_t b_vertices = At<scene::MeshResource>(b.mesh).vertex_buffer;
  EXPECT_NE(a_vertices, b_vertices) << "texts held at once";
  ASSERT_EQ(S().slots.count, 2u);
  Release(a);
  const Built c = Build("again", 100, 8);
  EXPECT_EQ(uint32_t(At<scene::MeshResource>(c.mesh).vertex_buffer), a_vertices) << "the released text's slot";
  EXPECT_EQ(c.vertices.size(), 20u);
  // The mesh holds its slot's buffers during a refill. That must not make the slot look taken, or
  // each refill would move to another one; nor may references pile up, so the count stays at 2.
  for (int i = 0; i < 10; ++i) TextMeshFill(state_, c.mesh, GuestText("other"), 100, 8);
  EXPECT_EQ(uint32_t(At<scene::MeshResource>(c.mesh).vertex_buffer), a_vertices) << "laid out again in its own";
  EXPECT_EQ(At<scene::MeshResource>(c.mesh).sub_meshes[0].vertex_count, 20u);
  EXPECT_EQ(At<GpuBufferRecord>(a_vertices).ref_count, 2u) << "the slot's and the mesh's";
  EXPECT_EQ(S().slots.count, 2u);
  Release(b);
  Release(c);
  // The buffers outlive their meshes because the state's slots still hold them.
  EXPECT_EQ(*g_gpu_memory_count, start + 2 * slot_bytes) << "two slots' buffers, kept for the next texts";
}

}  // namespace
}  // namespace tarn::render
