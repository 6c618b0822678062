// The creation natives, called through the VM's native-call path: which text and box each hands
// to the description services (read back from the laid-out glyphs of a font whose cell names its
// character), what the new object is, its registration with the world, and the text rebuilt on the
// current object; script strings go back to the pool. The parameter-block natives: the block's
// defaults and fields, and the values the block hands to the creation and rebuild natives.
#include "game/natives/object_create_natives.h"
#include "game/natives/create_desc_natives.h"
#include "game/natives/create_param_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/objects/object_alloc.h"
#include "game/physics/object_create.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/render/text_mesh.h"
#include "game/render/text_mesh_state.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/graphics.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/grid_font.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
// One-texel cells over a 16 x 16 texture: a glyph is one unit square, and with these flags and
// scale each advances by one unit.
constexpr uint16_t kFontTexels = 16;
// 16 cells a side give 256, one for each character code, so a glyph's texture cell can be turned
// back into its character.
constexpr uint32_t kFontCells = 16;
constexpr int32_t kFont = 0x51;
constexpr int32_t kFlags = int32_t(render::TextAdvanceMode::kMultiply);
constexpr float kScale = 1.0f;

// Sets up what text needs, a string pool, a font directory and the text mesh state, and checks
// results through the laid-out mesh itself. A test makes a temporary string, hands it to a native,
// then reads the characters back from the vertex buffer and asks the pool whether the string was
// released.
class ObjectCreateNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    ASSERT_NE(*script::g_string_cell_pool, 0u);
    render::DeviceLockStaticInit();  // buffer releases take the device lock
    const uint32_t state = render::TextMeshStateCreate();
    ASSERT_NE(state, 0u);
    *core::g_object_directory = test::GridFontDirectoryCreate(test::GridFontCreate(kFontTexels, kFontCells), kFont);
    ASSERT_NE(*core::g_object_directory, 0u);
    *render::g_text_mesh_state = state;
    // Runs once the directory holds the font under this id; the natives are later given the id and
    // not the font's address.
    test::GridFontTableSet(kFont);
  }
  void TearDown() override {
    // The font is the fixture's: it goes with the heap.
    At<render::TextMeshState>(*render::g_text_mesh_state).font = 0;
    // Destroyed while the global still names it, and with the font already taken out so that it is
    // not released here.
    render::TextMeshStateDestroy(*render::g_text_mesh_state);
    *render::g_text_mesh_state = 0;
    *script::g_string_cell_pool = 0;
    *core::g_object_directory = 0;
    WorldNativeTest::TearDown();
  }

  // A temporary script string holding text.
  uint32_t Temp(const std::string& text) {
    // The length passed leaves out the terminator, but the loop writes one byte more than that for
    // the closing zero. The string belongs to the pool, and a native that takes it is expected to
    // give it back.
    const uint32_t s = script::StringTempAlloc(int32_t(text.size()));
    EXPECT_NE(s, 0u);
    for (size_t i = 0; i <= text.size(); ++i) At<uint8_t>(s + uint32_t(i)) = i < text.size() ? uint8_t(text[i]) : 0;
    return s;
  }
  // Nothing more from the system, and the heap filled to its last small block.
  void FillHeap() {
    // Anything a test still needs, strings included, must be allocated before this call. Sizes are
    // halved from 16 MB to 8 bytes and each is taken until refused, so that smaller gaps are used
    // up too.
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    for (uint32_t size = 0x1000000; size >= 8; size /= 2) {
      while (core::NewLocked(size) != 0) {
      }
    }
  }
  // The pool answers with the start of the string's run, or a negative number once the address
  // belongs to no run.
  bool Held(uint32_t s) { return script::StringRunStart(*script::g_string_cell_pool, s) >= 0; }

  // First link of the path from object to render object, mesh set, first part and resource. None
  // of these helpers checks for 0, so ExpectBuilt tests each link before it follows the next.
  uint32_t MeshSet(uint32_t object) { return At<render::RenderObject>(Object(object).render).mesh_set; }
  uint32_t ResourceAddress(uint32_t object) { return At<scene::MeshSet>(MeshSet(object)).parts[0].resource; }
  const scene::MeshResource& Resource(uint32_t object) { return At<scene::MeshResource>(ResourceAddress(object)); }
  // The characters of the quads laid out, in order: each quad's texture cell names its character.
  std::string Text(uint32_t object) {
    const scene::MeshResource& m = Resource(object);
    // A text without any glyph has no vertex buffer, which is how an empty layout is recognised.
    if (m.vertex_buffer == 0u) return "";
    const uint32_t buffer = At<render::GpuBufferRecord>(m.vertex_buffer).resource;
    const uint32_t data = orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0);
    std::string text;
    // A quad has four vertices, and the first of them is enough to name the cell.
    for (uint32_t q = 0; q < m.sub_meshes[0].vertex_count / 4u; ++q) {
      const render::TextVertex& v = At<render::TextVertex>(data + uint32_t(sizeof(render::TextVertex)) * 4 * q);
      // The row comes from v and the column from u, with 0.5 added to round to the nearest cell.
      // For 'g', code 103, v is 6/16 and u is 7/16, which gives 6 * 16 + 7 = 103.
      text.push_back(char(uint32_t(v.v * kFontCells + 0.5f) * kFontCells + uint32_t(v.u * kFontCells + 0.5f)));
    }
    // The lock has to be paired before returning, as the same buffer may be laid out again by a
    // later native.
    orvix::console::GpuVertexBufferUnlock(buffer);
    return text;
  }

  // What the object's text mesh shows: the text's glyphs (a space where a line wraps is dropped)
  // and a box given or measured (0).
  struct Built {
    std::string text;
    float width, height;
  };
  // The address checks are fatal ones, in the order of the path, because each later helper reads
  // through the address tested before it.
  void ExpectBuilt(uint32_t object, const Built& b) {
    ASSERT_NE(object, 0u);
    ASSERT_NE(Object(object).render, 0u);
    ASSERT_NE(MeshSet(object), 0u);
    ASSERT_NE(ResourceAddress(object), 0u);
    const scene::MeshResource& r = Resource(object);
    std::string glyphs = b.text;
    // Applies only when a given width is too small for the whole text. "gate sign" has nine
    // characters, so in a width of 8 it wraps and its space is not laid out; "door" in a width of
    // 6 is compared as it stands.
    if (b.width != 0.0f && glyphs.size() > b.width) std::erase(glyphs, ' ');
    EXPECT_EQ(Text(object), glyphs);
    EXPECT_EQ(r.flags & render::kTextMeshFlag, render::kTextMeshFlag);
    // A measured width is one unit for each character, spaces included, and a measured height is
    // one line of 1.
    const float width = b.width != 0.0f ? b.width : float(b.text.size());
    const float height = b.height != 0.0f ? b.height : 1.0f;
    // The box is centred on the origin, so its high corner is half the size: a box 3 wide and 1
    // high ends at x = 1.5 and z = 0.5. Height runs along z and the box has no depth in y.
    EXPECT_EQ(float(r.high_x), width * 0.5f);
    EXPECT_EQ(float(r.high_z), height * 0.5f);
    EXPECT_EQ(float(r.low_y), 0.0f);
  }

};

// Covers a plain, a negative and a boxed number. The lowest 32-bit value is there because its
// positive counterpart, 2147483648, does not fit in a signed 32-bit integer, so a conversion that
// simply negates would go wrong.
TEST_F(ObjectCreateNativesTest, TheNumberNativesNameTheTextByTheNumbersDecimalText) {
  struct Case {
    uint32_t routine;
    std::vector<test::NativeArg> args;
    Built built;
  };
  const Case cases[] = {
      {TARN_GUEST_ADDRESS(NativeCreateObjectById), {42, kFont, kFlags, kScale}, {"42", 0, 0}},
      {TARN_GUEST_ADDRESS(NativeCreateObjectById), {-7, kFont, kFlags, kScale}, {"-7", 0, 0}},
      {TARN_GUEST_ADDRESS(NativeCreateObjectById), {int32_t(0x80000000), kFont, kFlags, kScale},
       {"-2147483648", 0, 0}},
      {TARN_GUEST_ADDRESS(NativeCreateObjectById3), {5, kFont, kFlags, kScale, 4.0f, 6.0f}, {"5", 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.built.text);
    ExpectBuilt(Call(c.routine, c.args), c.built);
  }
}

// All four string natives must show the same text and release the string; the pair with a box also
// takes a width and a height after the scale.
TEST_F(ObjectCreateNativesTest, TheStringNativesShowTheStringAndHandItBack) {
  struct Case {
    uint32_t routine;
    bool three;
  };
  const Case cases[] = {
      {TARN_GUEST_ADDRESS(NativeCreateObjectByName), false},
      {TARN_GUEST_ADDRESS(NativeCreateObjectByNameB), false},
      {TARN_GUEST_ADDRESS(NativeCreateObjectByName3), true},
      {TARN_GUEST_ADDRESS(NativeCreateObjectByName3B), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    // A new string for each round, since the native called in the round before has released the
    // last one.
    const uint32_t name = Temp("gate sign");
    std::vector<test::NativeArg> args{name, kFont, kFlags, kScale};
    if (c.three) {
      args.push_back(8.0f);
      args.push_back(2.0f);
    }
    const uint32_t object = Call(c.routine, args);
    ExpectBuilt(object, {"gate sign", c.three ? 8.0f : natives::kDefaultBoxSize, c.three ? 2.0f : natives::kDefaultBoxSize});
    EXPECT_FALSE(Held(name));
  }
}

// Checks the new object link by link: type and state, its entry in the world, its transform, then
// the mesh set and resource. At the end it is made once more without a world.
TEST_F(ObjectCreateNativesTest, ANewObjectIsAPlacedShownTextThatTheWorldHolds) {
  // The width is given as 4 and the height is left at 0 to be measured, which gives the corners
  // checked below: x from -2 to 2 and z from -0.5 to 0.5.
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById3), {1, kFont, kFlags, kScale, 4.0f, 0.0f});
  ASSERT_NE(object, 0u);
  const objects::GameObject& o = Object(object);
  EXPECT_EQ(o.type, Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject | Bits::kBoundsBox);
  // Its new render object brings it into the bounds manager's lists: kUnbounded is gone.
  EXPECT_EQ(o.state, objects::ObjectStateBits::kCreated);
  // The world activated it and shows it: it stands in both band sets, with a reference for each.
  EXPECT_EQ(o.flags8, objects::ObjectFlagBits::kActive | objects::ObjectFlagBits::kShownBits);
  EXPECT_NE(o.activity_index, objects::kNoIndex);
  EXPECT_NE(o.view_index, objects::kNoIndex);
  EXPECT_EQ(o.count, 2);
  // A new text object stands at the origin unturned: its matrix is the identity.
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(float(Matrix(object).m[r][k]), r == k ? 1.0f : 0.0f);
  }
  const render::RenderObject& r = At<render::RenderObject>(o.render);
  // The render object refers to the object's own transform and holds no second one, so moving the
  // object moves the text.
  EXPECT_EQ(r.transform, o.transform);
  EXPECT_EQ(r.flags2 & render::RenderObjectFlags2::kFromDescription, render::RenderObjectFlags2::kFromDescription);
  const scene::MeshSet& set = At<scene::MeshSet>(r.mesh_set);
  EXPECT_EQ(set.count, 1);
  EXPECT_EQ(set.part_count, 1);
  const scene::MeshResource& res = Resource(object);
  // The mesh set is the only holder of the new resource.
  EXPECT_EQ(res.ref_count, 1);
  // A zero height is measured, one line: the box is flat in y around the origin.
  EXPECT_EQ(float(res.low_x), -2.0f);
  EXPECT_EQ(float(res.low_z), -0.5f);
  EXPECT_EQ(float(res.high_y), 0.0f);
  EXPECT_EQ(float(res.high_z), 0.5f);

  *app::kCurrentWorld = 0;
  // The one reference takes the place of the two that the world's band sets would hold.
  const uint32_t alone = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById), {2, kFont, kFlags, kScale});
  EXPECT_EQ(Object(alone).count, 1) << "without a world the object holds its own reference";
  EXPECT_EQ(Object(alone).activity_index, objects::kNoIndex);
}

// A hundred characters must come through uncut. An address that cannot be read and a null one are
// both answered with the default text, so creation does not fail on a bad name.
TEST_F(ObjectCreateNativesTest, ALongTextIsShownWholeAndAnUnreadableOneShowsTheDefaultText) {
  const std::string longer(100, 'x');
  const uint32_t name = Temp(longer);
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectByName), {name, kFont, kFlags, kScale});
  EXPECT_EQ(Text(object), longer);
  const uint32_t nowhere = Call(TARN_GUEST_ADDRESS(NativeCreateObjectByName), {0xFFFFFFF0u, kFont, kFlags, kScale});
  EXPECT_EQ(Text(nowhere), render::kDefaultText);
  const uint32_t none = Call(TARN_GUEST_ADDRESS(NativeCreateObjectByName), {0u, kFont, kFlags, kScale});
  EXPECT_EQ(Text(none), render::kDefaultText);
}

// The box is 0.5 wide and every glyph is 1 wide, so no glyph fits. The wrapping builder gives each
// a line of its own and shows them all; the plain one lays out nothing. The rebind native must use
// the same wrapping builder, hence the third text.
TEST_F(ObjectCreateNativesTest, TheWrappedNativesGiveAGlyphWiderThanTheBoxALineOfItsOwn) {
  const uint32_t wrapped = Call(TARN_GUEST_ADDRESS(NativeCreateObjectByName3B), {Temp("ab"), kFont, kFlags, kScale, 0.5f, 3.0f});
  EXPECT_EQ(Text(wrapped), "ab");
  const uint32_t plain = Call(TARN_GUEST_ADDRESS(NativeCreateObjectByName3), {Temp("ab"), kFont, kFlags, kScale, 0.5f, 3.0f});
  EXPECT_EQ(Text(plain), "") << "the plain builder stops at the first glyph";
  SetCurrent(wrapped);
  Call(TARN_GUEST_ADDRESS(NativeRebindObjectByName3B), {Temp("xyz"), kFont, kFlags, kScale, 0.5f, 4.0f});
  EXPECT_EQ(Text(wrapped), "xyz");
}

// Runs six rebinds in a row on one object, so every round starts from the text the last one left.
// The mesh set and the resource must be the same before and after, with a single reference.
TEST_F(ObjectCreateNativesTest, RebindingLaysTheCurrentObjectsTextOutAgainInItsMesh) {
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById), {1, kFont, kFlags, kScale});
  SetCurrent(object);
  struct Case {
    uint32_t routine;
    std::vector<test::NativeArg> args;  // a string name is put first
    bool by_name;
    Built built;
  };
  const Case cases[] = {
      {TARN_GUEST_ADDRESS(NativeRebindObjectById), {-30, kFont, kFlags, kScale}, false, {"-30", 0, 0}},
      {TARN_GUEST_ADDRESS(NativeRebindObjectById3), {77, kFont, kFlags, kScale, 3.0f, 1.0f}, false,
       {"77", 3, 1}},
      {TARN_GUEST_ADDRESS(NativeRebindObjectByName), {kFont, kFlags, kScale}, true, {"door", 0, 0}},
      {TARN_GUEST_ADDRESS(NativeRebindObjectByNameB), {kFont, kFlags, kScale}, true, {"door", 0, 0}},
      {TARN_GUEST_ADDRESS(NativeRebindObjectByName3), {kFont, kFlags, kScale, 6.0f, 7.0f}, true,
       {"door", 6, 7}},
      {TARN_GUEST_ADDRESS(NativeRebindObjectByName3B), {kFont, kFlags, kScale, 6.0f, 7.0f}, true,
       {"door", 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.built.text + std::to_string(c.routine));
    // Taken before the call, as the test is about the addresses staying the same across it.
    const uint32_t set = MeshSet(object);
    const uint32_t mesh = ResourceAddress(object);
    std::vector<test::NativeArg> args = c.args;
    const uint32_t name = c.by_name ? Temp("door") : 0;
    // The name cannot stand in the table because it is made anew for each round and released by
    // the native. It goes in front, where the native expects its first argument.
    if (c.by_name) args.insert(args.begin(), test::NativeArg(name));
    Call(c.routine, args);
    EXPECT_EQ(MeshSet(object), set) << "the text is laid out again into the mesh it has";
    EXPECT_EQ(ResourceAddress(object), mesh);
    EXPECT_EQ(Resource(object).ref_count, 1);
    ExpectBuilt(object, c.built);
    EXPECT_EQ(At<script::ScriptVm>(vm_).target_object, object) << "the current object stays current";
    if (c.by_name) {
      EXPECT_FALSE(Held(name));
    }
  }
}

// Laying the text out again in place would also change what the other object shows, so a set with
// more than one holder must be replaced instead.
TEST_F(ObjectCreateNativesTest, RebindingAnObjectWhoseMeshSetIsSharedLeavesTheOtherHoldersText) {
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById), {1, kFont, kFlags, kScale});
  const uint32_t other = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById), {2, kFont, kFlags, kScale});
  const uint32_t shared = MeshSet(object);
  // The sharing is built by hand: the second object is pointed at the first one's set, and the
  // count is raised to 2 to match.
  At<render::RenderObject>(Object(other).render).mesh_set = shared;
  At<scene::MeshSet>(shared).ref_count = 2;
  SetCurrent(object);
  Call(TARN_GUEST_ADDRESS(NativeRebindObjectById), {99, kFont, kFlags, kScale});
  EXPECT_EQ(Text(object), "99");
  EXPECT_NE(MeshSet(object), shared) << "the rebuilt text goes into a set of the object's own";
  EXPECT_EQ(MeshSet(other), shared);
  EXPECT_EQ(Text(other), "1") << "the other holder still shows its text";
  EXPECT_EQ(At<scene::MeshSet>(shared).ref_count, 1) << "the object let go of the shared set";
}

// Only a resource that carries the text mesh flag may be laid out over. Without it the object must
// get a new set, even though nobody else holds the old one.
TEST_F(ObjectCreateNativesTest, RebindingAnObjectThatShowsAnotherMeshGivesItATextMeshOfItsOwn) {
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectById), {1, kFont, kFlags, kScale});
  const uint32_t shown = MeshSet(object);
  scene::MeshResource& other = At<scene::MeshResource>(ResourceAddress(object));
  other.flags = other.flags & ~render::kTextMeshFlag;  // not a text mesh: never laid out over
  SetCurrent(object);
  Call(TARN_GUEST_ADDRESS(NativeRebindObjectById), {42, kFont, kFlags, kScale});
  EXPECT_NE(MeshSet(object), shown);
  EXPECT_EQ(Text(object), "42");
}

// Covers two early ends: the fixture's current object, which is placed but has no render object,
// and no current object at all. The string has to be released on both paths, or each such call
// would use up part of the pool.
TEST_F(ObjectCreateNativesTest, RebindingAnObjectWithoutARenderObjectOrNoObjectChangesNothingButHandsTheStringBack) {
  for (const uint32_t current : {current_, 0u}) {
    SCOPED_TRACE(current);
    SetCurrent(current);
    const uint32_t name = Temp("door");
    Call(TARN_GUEST_ADDRESS(NativeRebindObjectByName3B), {name, 1, 2, 0.5f, 6.0f, 7.0f});
    EXPECT_FALSE(Held(name));
    Call(TARN_GUEST_ADDRESS(NativeRebindObjectById), {3, 1, 2, 0.5f});
  }
  // The rebind must not give the object a render object it did not have.
  EXPECT_EQ(Object(current_).render, 0u);
  EXPECT_EQ(Object(current_).type, Bits::kPlaced);
}

// Ownership decides what happens to the string after the call: a temporary is released, a string
// with an owner is shown just the same but stays in the pool.
TEST_F(ObjectCreateNativesTest, AStringThatThePoolDoesNotOwnAsATemporaryStays) {
  const uint32_t name = Temp("kept");
  // Gives the string's run an owner word, which turns it from a temporary into a string held by a
  // variable.
  script::StringRunSetOwner(*script::g_string_cell_pool, NewZeroed(4), script::StringRunStart(*script::g_string_cell_pool, name), 0);
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectByName), {name, kFont, kFlags, kScale});
  ExpectBuilt(object, {"kept", 0, 0});
  EXPECT_TRUE(Held(name)) << "a string a variable owns is not the native's to free";
}

// Calls the builder directly as well as through the natives, as the natives answer with the object
// while the builder writes it to a result word.
TEST_F(ObjectCreateNativesTest, WithoutRoomInTheHeapNothingIsMadeAndTheStringStillGoesBack) {
  const uint32_t name = Temp("full");
  // The result word and the string are allocated before the heap is filled; afterwards there would
  // be no room for them.
  const uint32_t result = core::NewLocked(4);
  ASSERT_NE(result, 0u);
  // A value that is not 0, so that the 0 read back must have been written by the call.
  At<orvix::be<uint32_t>>(result) = 0xDEADBEEFu;
  FillHeap();
  physics::TextObjectCreateB(result, name, kFont, kFlags, kScale, 2.0f, 3.0f, 0, 0);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(result)), 0u) << "the word says no object";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCreateObjectByName3B), {name, 1, 2, 1.0f, 2.0f, 3.0f}), 0u);
  EXPECT_FALSE(Held(name));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCreateObjectById), {12, 1, 2, 1.0f}), 0u);
}


// The parameter block and the natives that create from it.
class CreateParamNativesTest : public ObjectCreateNativesTest {
 protected:
  // The block lies at a fixed guest address and keeps its values from one native call to the next.
  // This is how the setters reach the creation natives, which are passed nothing but the name.
  ObjectCreateParams& P() { return *kObjectCreateParams; }
  // The state keeps the settings of the last layout, so a test can see which values the builder
  // received even when no glyph was laid out.
  const render::TextMeshState& State() { return At<render::TextMeshState>(*render::g_text_mesh_state); }
  void Begin() { Call(TARN_GUEST_ADDRESS(NativeBeginCreateParams), {}); }
};

// Runs the block through begin, the setters and end, and checks after each what was written and
// what was left alone.
TEST_F(CreateParamNativesTest, BeginSetsTheDefaultsEndOnlyClosesAndTheSettersFillTheirFields) {
  // Filled with 0xAB first, so that a byte that begin writes can be told from one it leaves. The
  // padding and the pair of style values at offset 20 still hold the pattern afterwards.
  orvix::console::GuestMemset(kObjectCreateParams.address(), 0xAB, sizeof(ObjectCreateParams));
  Begin();
  EXPECT_EQ(P().open, 1u);
  EXPECT_EQ(P().flags, 0u);
  EXPECT_EQ(P().style, 0u);
  EXPECT_EQ(P().font_id, kNoFontId);
  EXPECT_EQ(float(P().scale), 0.0f);
  EXPECT_EQ(float(P().width), 0.0f);
  EXPECT_EQ(float(P().height), 0.0f);
  EXPECT_EQ(P().padding3, 0xABu);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(kObjectCreateParams.address() + 20)), 0xABABABABu) << "the pair stays";

  // Flags and style are single bytes in the block: 0x1FF is stored as 0xFF and, below, 0x102 as 2.
  // The font id keeps its sign.
  Call(TARN_GUEST_ADDRESS(NativeSetCreateParams1), {-5, 0x1FFu, 2.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetCreateParams2), {3.0f, 4.0f});
  Call(TARN_GUEST_ADDRESS(NativeSetCreateParams3), {0x102u, 0.25f, 0.75f});
  EXPECT_EQ(P().font_id, -5);
  EXPECT_EQ(P().flags, 0xFFu) << "the byte of 0x1FF";
  EXPECT_EQ(float(P().scale), 2.5f);
  EXPECT_EQ(float(P().width), 3.0f);
  EXPECT_EQ(float(P().height), 4.0f);
  EXPECT_EQ(P().style, 2u);
  EXPECT_EQ(float(P().style_values[0]), 0.25f);
  EXPECT_EQ(float(P().style_values[1]), 0.75f);
  const ObjectCreateParams before = P();
  Call(TARN_GUEST_ADDRESS(NativeEndCreateParams), {});
  EXPECT_EQ(P().open, 0u);
  // The open byte is put back so that the whole block can be compared in one go; any other byte
  // that end changed would then show.
  P().open = 1;
  EXPECT_EQ(std::memcmp(&before, &P(), sizeof before), 0) << "end changes only the open byte";
}

// The name is the only argument, so everything else the builder uses must have come out of the
// block. The narrow box tells the two builders apart: with a width of 0.5 the plain one shows
// nothing and the wrapping one shows "ab". A width of 0 is measured and shows the text whole.
TEST_F(CreateParamNativesTest, TheCreationNativesHandTheBlockToTheirBuilderAndMarkTheBoundsBox) {
  struct Case {
    uint32_t routine;
    const char* text;
    float width;
    std::string shown;
  } cases[] = {
      {TARN_GUEST_ADDRESS(NativeCreateObjectA), "ab", 0.5f, ""},  // the plain builder stops at the first glyph
      {TARN_GUEST_ADDRESS(NativeCreateObjectB), "ab", 0.5f, "ab"},
      {TARN_GUEST_ADDRESS(NativeCreateObjectA), "gate", 0.0f, "gate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts each round from the defaults, so no value of the round before reaches this one.
    Begin();
    Call(TARN_GUEST_ADDRESS(NativeSetCreateParams1), {kFont, uint32_t(kFlags), kScale});
    Call(TARN_GUEST_ADDRESS(NativeSetCreateParams2), {c.width, 10.0f});
    Call(TARN_GUEST_ADDRESS(NativeSetCreateParams3), {uint32_t(render::TextRampMode::kTops), 0.5f, 2.0f});
    const uint32_t name = Temp(c.text);
    const uint32_t object = Call(c.routine, {name});
    ASSERT_NE(object, 0u);
    EXPECT_EQ(Text(object), c.shown);
    EXPECT_EQ(Object(object).type & Bits::kBoundsBox, Bits::kBoundsBox);
    // These come from the text mesh state and not from the block, so they prove that the values
    // arrived at the builder.
    EXPECT_EQ(State().advance_mode, uint32_t(kFlags));
    EXPECT_EQ(float(State().spacing), kScale);
    EXPECT_EQ(State().ramp_mode, render::TextRampMode::kTops);
    EXPECT_EQ(float(State().ramp_start), 0.5f) << "the pair's address reaches the builder";
    EXPECT_EQ(float(State().ramp_end), 2.0f);
    EXPECT_FALSE(Held(name));
  }
}

// The defaults alone are enough to make an object. Without a font it has no glyphs, so an empty
// text here is not a failed creation.
TEST_F(CreateParamNativesTest, RightAfterBeginTheObjectHasNoFontNoStyleAndAMeasuredBox) {
  Begin();
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectA), {Temp("sign")});
  ASSERT_NE(object, 0u);
  EXPECT_EQ(Text(object), "") << "font id -1 names no font";
  EXPECT_EQ(State().ramp_mode, render::TextRampMode::kNone);
  EXPECT_EQ(float(State().spacing), 0.0f);
}

// Begin is called once only: font, flags and scale stay in the block for all the rebuilds, and
// later calls change nothing but the box.
TEST_F(CreateParamNativesTest, RebuildsLayTheCurrentObjectsTextOutAgainAndLeaveFixedTextsInPlace) {
  Begin();
  Call(TARN_GUEST_ADDRESS(NativeSetCreateParams1), {kFont, uint32_t(kFlags), kScale});
  const uint32_t object = Call(TARN_GUEST_ADDRESS(NativeCreateObjectA), {Temp("one")});
  ASSERT_NE(object, 0u);
  SetCurrent(object);
  const uint32_t set = MeshSet(object);
  Call(TARN_GUEST_ADDRESS(NativeRebuildCurrentObjectA), {Temp("two")});
  EXPECT_EQ(Text(object), "two");
  EXPECT_EQ(MeshSet(object), set);
  // A box narrower than one glyph shows that the second rebuild native uses the wrapping builder;
  // the plain one would leave the text empty.
  Call(TARN_GUEST_ADDRESS(NativeSetCreateParams2), {0.5f, 4.0f});
  Call(TARN_GUEST_ADDRESS(NativeRebuildCurrentObjectB), {Temp("xyz")});
  EXPECT_EQ(Text(object), "xyz");

  // A text that is no temporary string is passed on and left as it is.
  const uint32_t fixed = NewZeroed(8);
  // Five bytes, so that the closing zero is copied with the four letters.
  std::memcpy(&At<char>(fixed), "door", 5);
  // The box goes back to measured, since the next rebuild uses the plain builder, which would lay
  // out nothing in a width of 0.5.
  Call(TARN_GUEST_ADDRESS(NativeSetCreateParams2), {0.0f, 0.0f});
  Call(TARN_GUEST_ADDRESS(NativeRebuildCurrentObjectA), {fixed});
  EXPECT_EQ(Text(object), "door");
  EXPECT_EQ(std::string(&At<char>(fixed)), "door");

  SetCurrent(0);
  const uint32_t name = Temp("none");
  // The object keeps showing "door" because the rebuild acts on the current object only, and there
  // is none.
  Call(TARN_GUEST_ADDRESS(NativeRebuildCurrentObjectB), {name});
  EXPECT_FALSE(Held(name)) << "no current object: the name still goes back";
  EXPECT_EQ(Text(object), "door");
}

// The block holds just the defaults, which are enough to create an object when there is memory, so
// the 0 comes from the full heap. The string is made before the heap is filled and must be
// released even though the creation fails.
TEST_F(CreateParamNativesTest, WithoutRoomInTheHeapTheCreationAnswersZero) {
  Begin();
  const uint32_t name = Temp("full");
  FillHeap();
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCreateObjectB), {name}), 0u);
  EXPECT_FALSE(Held(name));
}

}  // namespace
}  // namespace tarn::natives
