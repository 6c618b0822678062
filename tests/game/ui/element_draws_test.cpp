// The image and box element draws over the render device fixture: the 26 draw modes and the
// addressing codes in the batch descriptor, the override flags, the vertex words (16-bit
// saturation, the colour packing, rotation), the texture of an image's engine object, batch 0 at
// its room, and the box's fill and outline quads in the overlay.
#include "game/ui/element_draw_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/render/frame_step_records.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/graphics.h"
#include "game/render/material_set.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_bases.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_image.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::ui {
namespace {

using render::ElementOwner;

// A host-side copy of a guest vertex without its w word, which Quad checks separately. The
// defaulted comparison lets a test compare a whole quad at once.
struct V {
  int16_t x, y, z;
  uint32_t colour;
  int16_t u, v;
  bool operator==(const V&) const = default;
};
// Lets a failed comparison print its vertices. The stream is set back to decimal after the colour,
// or u and v would be printed in hexadecimal.
std::ostream& operator<<(std::ostream& o, const V& v) {
  return o << "{" << v.x << ", " << v.y << ", " << v.z << ", " << std::hex << v.colour << std::dec << ", " << v.u
           << ", " << v.v << "}";
}

constexpr uint32_t kOpaque = 0xFF000000;
constexpr int16_t kZ = 8192;  // (1 - 0.5) x 0.5 x 32,768

// The drawing state and the element owner are zero-filled records set up by hand, so depths, modes
// and record count start at 0, and what a test reads from them comes from the values set here,
// from its own settings or from the draw.
class ElementDrawsTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    InterfaceColourStaticInit();
    ElementPartTablesStaticInit();
    InterfaceImageTablesStaticInit();
    *g_interface_draw_state = InterfaceDrawState{};
    owner_ = Zeroed(sizeof(ElementOwner));
    ElementOwner& o = At<ElementOwner>(owner_);
    // A 640 by 480 screen with both scales at 1 lets rectangle coordinates reach the vertices
    // unchanged, so an edge at 10 is written as 10.
    o.screen_width = 640;
    o.screen_height = 480;
    o.scale[0] = 1.0f;
    o.scale[1] = 1.0f;
    *render::g_element_owner = owner_;
    s_ = Zeroed(sizeof(ElementDrawState));
    // Full intensity in each layer and channel, so the corner colours reach the vertices as they
    // were given.
    for (auto& layer : S().colors) {
      for (auto& c : layer.v) c = 1.0f;
    }
    // The two values give different depths, which shows which of them a quad used: 0.5 becomes
    // 8192, and the previous value of 0 becomes (1 - 0) x 0.5 x 32,768 = 16384.
    S().value = 0.5f;
    S().previous_value = 0.0f;
    *g_element_draw_state = s_;
    InterfaceBuffersCreate();
    // Beginning the pass sets the write pointers into the buffers, so the buffers have to exist
    // first.
    InterfaceDrawBegin(g_interface_draw_state.address());
    ASSERT_NE(R().write_pointers[0], 0u);
    texture_ = Texture(256, 128);
  }
  void TearDown() override {
    *g_element_draw_state = 0u;
    *render::g_element_owner = 0u;
    *g_interface_draw_state = InterfaceDrawState{};
    *g_interface_image_list = core::U32Vector{};
    // The globals above are cleared before the base teardown, so none of them still points to
    // guest memory from this test.
    RenderDeviceTest::TearDown();
  }
  InterfaceDrawState& R() { return *g_interface_draw_state; }
  // Ends the pass (its buffer unlocked) and begins the next.
  void NewPass() {
    // The buffer of the pass that is ending is unlocked before the next pass begins and sets new
    // write pointers. Addresses read from R() before this call belong to the old pass.
    orvix::console::GpuVertexBufferUnlock(At<render::GpuBufferRecord>(R().current_buffer).resource);
    InterfaceDrawBegin(g_interface_draw_state.address());
    ASSERT_NE(R().write_pointers[0], 0u);
  }
  ElementDrawState& S() { return At<ElementDrawState>(s_); }
  // The record has a size and one reference but no pixels. The draws under test use the size to
  // turn texel positions into texture coordinates.
  uint32_t Texture(uint16_t w, uint16_t h) {
    const uint32_t t = Zeroed(sizeof(render::TextureRecord));
    At<render::TextureRecord>(t).width = w;
    At<render::TextureRecord>(t).height = h;
    At<render::TextureRecord>(t).ref_count = 1;
    return t;
  }
  // An image showing the whole of texture.
  uint32_t Image(uint32_t texture) {
    const uint32_t image = InterfaceImageCreate();
    InterfaceImageSetTexture(image, texture);
    InterfaceImage& i = At<InterfaceImage>(image);
    // Without a texture the image keeps the area and size it was created with, since there is no
    // record to read them from.
    if (texture != 0) {
      i.base.right = int16_t(At<render::TextureRecord>(texture).width);
      i.base.bottom = int16_t(At<render::TextureRecord>(texture).height);
      i.base.width = At<render::TextureRecord>(texture).width;
      i.base.height = At<render::TextureRecord>(texture).height;
    }
    return image;
  }
  // The rectangle's order is left, right, top, bottom: {10, 30, 20, 60} spans x from 10 to 30 and
  // y from 20 to 60. The draw mode is stored in the holder's kind field.
  uint32_t ImageElementNew(uint32_t image, ElementRect16 rect, uint32_t colour = 0xFF808080, uint8_t mode = 0) {
    const uint32_t part = Zeroed(kElementPartBytes);
    ElementPartKind5Ctor(part);
    ElementPartFields& p = At<ElementPartFields>(part);
    p.rect = rect;
    // One colour for the four corners. Tests that need different ones set them through PartOf
    // afterwards.
    for (auto& c : p.corner_colours) c = colour;
    const uint32_t element = Zeroed(sizeof(ImageElement));
    ImageElement& e = At<ImageElement>(element);
    e.holder.part_address = part;
    e.holder.target = image;
    e.holder.kind = mode;
    return element;
  }
  ElementPartFields& PartOf(uint32_t element) { return At<ElementPartFields>(At<ImageElement>(element).holder.part_address); }
  // In style, bit 0x40 asks for the fill and bit 0x80 for the outline. The outline's colour goes
  // into the part's colour field, the fill into one of its own.
  uint32_t BoxNew(ElementRect16 rect, uint8_t style, uint32_t fill, uint32_t outline, uint8_t width) {
    const uint32_t part = Zeroed(sizeof(ElementBoxPart));
    ElementPartCtorB(part);
    ElementBoxPart& p = At<ElementBoxPart>(part);
    p.rect = rect;
    p.fill_colour = fill;
    p.colour = outline;
    p.outline_width = width;
    const uint32_t box = Zeroed(sizeof(BoxElement));
    At<BoxElement>(box).part = part;
    At<BoxElement>(box).style = style;
    return box;
  }
  // Reads four vertices of 16 bytes each, in the order left-top, left-bottom, right-bottom,
  // right-top. A draw moves the write pointer on, so the address has to be taken before the draw
  // and read after it.
  std::vector<V> Quad(uint32_t at) {
    std::vector<V> out;
    for (uint32_t i = 0; i < 4; ++i) {
      const InterfaceVertex& v = At<InterfaceVertex>(at + 16 * i);
      EXPECT_EQ(v.w, 1) << i;
      out.push_back({v.x, v.y, v.z, v.colour, v.u, v.v});
    }
    return out;
  }
  uint32_t owner_ = 0, s_ = 0, texture_ = 0;
};

// Modes 22 to 25 have no values of their own and give the same shader and blend values as mode 0.
TEST_F(ElementDrawsTest, TheDrawModeChoosesThePixelShaderAndBlendValues) {
  struct Mode {
    uint8_t pixel_shader;
    int16_t b1, b2;
  };
  const Mode modes[26] = {{0, 6, 7}, {9, 6, 7}, {0, 1, 0}, {10, 1, 7}, {0, 0, 7}, {0, 5, 5}, {7, 5, 5},
                          {8, 5, 5}, {0, 8, 1}, {7, 8, 1}, {8, 8, 1},  {0, 0, 5}, {7, 0, 5}, {8, 0, 5},
                          {0, 1, 5}, {7, 1, 5}, {8, 1, 5}, {0, 1, 1},  {0, 4, 5}, {0, 9, 5}, {0, 0, 4},
                          {0, 8, 4}, {0, 6, 7}, {0, 6, 7}, {0, 6, 7},  {0, 6, 7}};
  const uint32_t image = Image(texture_);
  for (uint8_t m = 0; m < 26; ++m) {
    SCOPED_TRACE(int(m));
    // Each mode gets a new pass, so descriptor 0 and a quad count of 1 belong to this draw alone.
    NewPass();
    ImageElementDraw(ImageElementNew(image, {0, 10, 0, 10}, 0xFF808080, m));
    const InterfaceBatchDesc& d = R().descriptors[0];
    EXPECT_EQ(d.vertex_shader, 9);
    EXPECT_EQ(d.pixel_shader, modes[m].pixel_shader);
    EXPECT_EQ(d.blend_value_1, modes[m].b1);
    EXPECT_EQ(d.blend_value_2, modes[m].b2);
    EXPECT_EQ(d.mode, m);
    EXPECT_EQ(S().current_mode, m);
    EXPECT_EQ(R().quad_counts[0], 1u);
  }
}

TEST_F(ElementDrawsTest, AddressingCodesBecomeSamplerValuesAndAreRecordedSigned) {
  const uint32_t image = Image(texture_);
  for (uint32_t code = 0; code < 16; ++code) {
    SCOPED_TRACE(code);
    const uint32_t e = ImageElementNew(image, {0, 10, 0, 10});
    // The high four bits are the first addressing code and the low four the second. Code 3 gives
    // 0x3C: the first sampler value is 6, the second is 0 because 12 has no mapping, and the
    // recorded codes are 3 and 12 - 16 = -4.
    At<ImageElement>(e).holder.modes = uint8_t(code << 4 | (15 - code));
    ImageElementDraw(e);
    // Codes 1, 2 and 3 map to 1, 2 and 6; 0 and the codes from 4 to 15 fall back to 0.
    const auto value = [](uint32_t c) { return c == 1 ? 1 : c == 2 ? 2 : c == 3 ? 6 : 0; };
    EXPECT_EQ(R().descriptors[0].sampler_value_1, value(code));
    EXPECT_EQ(R().descriptors[0].sampler_value_2, value(15 - code));
    EXPECT_EQ(S().addressing[0], code < 8 ? int32_t(code) : int32_t(code) - 16);
    EXPECT_EQ(S().addressing[1], 15 - code < 8 ? int32_t(15 - code) : int32_t(15 - code) - 16);
  }
}

TEST_F(ElementDrawsTest, NothingIsDrawnWithoutAlphaImageOrTextureAndTheOverridesWait) {
  const uint32_t with_texture = Image(texture_), without = Image(0);
  struct Case {
    const char* name;
    uint32_t image;
    uint32_t colour;
  };
  for (const Case& c : {Case{"four transparent corners", with_texture, 0x00FFFFFF}, Case{"no image", 0, 0xFF808080},
                        Case{"an image without texture", without, 0xFF808080}}) {
    SCOPED_TRACE(c.name);
    const uint32_t e = ImageElementNew(c.image, {0, 10, 0, 10}, c.colour);
    // A pending override shows whether the draw got as far as using it. A draw that gives up early
    // must leave the flag set for a later one.
    At<ImageElement>(e).override_flags = ImageOverrideFlags::kAngle;
    ImageElementDraw(e);
    EXPECT_EQ(R().quad_counts[0], 0u);
    EXPECT_EQ(At<ImageElement>(e).override_flags, ImageOverrideFlags::kAngle);
  }
  // One corner with alpha is enough; the draw state's image override stands in for the element's.
  const uint32_t e = ImageElementNew(0, {0, 10, 0, 10}, 0x00FFFFFF);
  // An alpha of 1 in a single corner is the smallest that lets the quad through.
  PartOf(e).corner_colours[2] = 0x01000000;
  S().override_text = with_texture;
  ImageElementDraw(e);
  EXPECT_EQ(R().quad_counts[0], 1u);
  // A list box's row text in the same word is no image: an element without one draws nothing,
  // one with its own image draws that.
  const uint32_t text = Zeroed(8);
  // The word now points to characters and not to an image record, so the draw has to tell the two
  // apart before it reads it as an image.
  At<be<uint16_t>>(text) = 'a';
  S().override_text = text;
  ImageElementDraw(e);
  EXPECT_EQ(R().quad_counts[0], 1u);
  // The override still points to the text here, so the second quad can only come from the
  // element's own image.
  ImageElementDraw(ImageElementNew(with_texture, {0, 10, 0, 10}));
  EXPECT_EQ(R().quad_counts[0], 2u);
}

TEST_F(ElementDrawsTest, AQuadsWordsAreItsCornersColoursDepthAndTextureArea) {
  const uint32_t image = Image(texture_);
  InterfaceImage& i = At<InterfaceImage>(image);
  i.base.left = 64;
  i.base.right = 192;
  i.base.top = 32;
  i.base.bottom = 96;
  const uint32_t e = ImageElementNew(image, {10, 30, 20, 60});
  ElementPartFields& p = PartOf(e);
  p.corner_colours[0] = 0xFF102030;
  p.corner_colours[1] = 0x80405060;
  p.corner_colours[2] = 0x40708090;
  p.corner_colours[3] = 0x20A0B0C0;
  // The offsets are added to the positions: x 10 and 30 become 15 and 35, y 20 and 60 become 17
  // and 57.
  R().offset_x = 5.0f;
  R().offset_y = -3.0f;
  const uint32_t at = R().write_pointers[0];
  ImageElementDraw(e);
  // u: 64/256 to 64/256 + 128/256; v: 32/128 to 32/128 + 64/128, times 1,024.
  EXPECT_EQ(Quad(at), (std::vector<V>{{15, 17, kZ, 0xFF102030, 256, 256},
                                      {15, 57, kZ, 0x80405060, 256, 768},
                                      {35, 57, kZ, 0x40708090, 768, 768},
                                      {35, 17, kZ, 0x20A0B0C0, 768, 256}}));
  // One quad is four vertices of 16 bytes, so the pointer moves on by 64.
  EXPECT_EQ(R().write_pointers[0], at + 64);
  EXPECT_EQ(R().descriptors[0].texture, texture_);
}

TEST_F(ElementDrawsTest, PositionsAndCoordinatesSaturateAtSixteenBits) {
  const uint32_t image = Image(texture_);
  R().scale_x = 2.0f;
  R().scale_y = 2.0f;
  // With the scale of 2, the x edges become -40,000 and 40,000 and are held at -32,768 and 32,767,
  // while y 100 becomes 200 and fits.
  const uint32_t e = ImageElementNew(image, {-20000, 20000, 100, 200});
  PartOf(e).param1 = 64.0f;  // u extent 64: 65,536 past the 16-bit range
  PartOf(e).param3 = -40.0f;  // u offset: -40,960
  const uint32_t at = R().write_pointers[0];
  ImageElementDraw(e);
  const std::vector<V> q = Quad(at);
  EXPECT_EQ(q[0].x, -32768);
  EXPECT_EQ(q[2].x, 32767);
  EXPECT_EQ(q[0].y, 200);
  EXPECT_EQ(q[0].u, -32768);
  // Had the offset and the extent been saturated before they were added, -32,768 + 32,767 would
  // give -1 and not 24,576.
  EXPECT_EQ(q[2].u, 24 * 1024) << "(-40 + 64) x 1,024 summed in float first";
}

TEST_F(ElementDrawsTest, OverrideFlagsShapeTheWorkingPartAndAreClearedByTheDraw) {
  const uint32_t image = Image(texture_);
  const uint32_t e = ImageElementNew(image, {0, 20, 0, 10});
  ImageElement& el = At<ImageElement>(e);
  // The position moves the rectangle without changing its size: 20 by 10 placed at (100, 50) ends
  // at (120, 60). The u offset of 0.5 becomes 0.5 x 1,024 = 512.
  el.override_flags = ImageOverrideFlags::kPosition | ImageOverrideFlags::kUOffset;
  el.position_x = 0x10064;  // the low 16 bits: 100
  el.position_y = 50;
  el.u_offset = 0.5f;
  uint32_t at = R().write_pointers[0];
  ImageElementDraw(e);
  std::vector<V> q = Quad(at);
  EXPECT_TRUE(q[0].x == 100 && q[0].y == 50 && q[2].x == 120 && q[2].y == 60);
  EXPECT_EQ(q[0].u, 512);
  EXPECT_EQ(At<ImageElement>(e).override_flags, 0u);
  // The overrides are applied to a working copy. If they changed the element's part, the moved
  // rectangle would remain for later draws.
  EXPECT_EQ(PartOf(e).rect.left, 0) << "the element's own part is left alone";
  // Width and height after the move; the next draw goes back to the part.
  At<ImageElement>(e).override_flags = ImageOverrideFlags::kPosition | ImageOverrideFlags::kWidth | ImageOverrideFlags::kHeight;
  // The position fields still hold 100 and 50 from above, so the far corner is at 100 + 7 = 107
  // and 50 + 3 = 53.
  At<ImageElement>(e).width = 7;
  At<ImageElement>(e).height = 3;
  at = R().write_pointers[0];
  ImageElementDraw(e);
  q = Quad(at);
  EXPECT_TRUE(q[0].x == 100 && q[2].x == 107 && q[2].y == 53);
  at = R().write_pointers[0];
  ImageElementDraw(e);
  // The previous draw cleared the flags, so the right edge is the part's own 20 again although the
  // override fields still hold their values.
  EXPECT_EQ(Quad(at)[2].x, 20);
}

TEST_F(ElementDrawsTest, ARotatedQuadTurnsAboutItsCentre) {
  const uint32_t image = Image(texture_);
  const auto draw = [&](float angle) {
    const uint32_t e = ImageElementNew(image, {0, 20, 0, 10});
    PartOf(e).param5 = angle;
    const uint32_t at = R().write_pointers[0];
    ImageElementDraw(e);
    return Quad(at);
  };
  // Each corner may be one unit off, which leaves room for rounding in the sine, the cosine and
  // the conversion to 16 bits.
  const auto near = [](const std::vector<V>& q, const int (&xy)[4][2]) {
    for (int i = 0; i < 4; ++i) {
      if (std::abs(q[i].x - xy[i][0]) > 1 || std::abs(q[i].y - xy[i][1]) > 1) return false;
    }
    return true;
  };
  // The first of the pair is the sine: at 90 the corners are where they are unturned, at 180 a
  // quarter turn about (10, 5), and at the smallest angle the same quarter turn the other way.
  const std::vector<V> flat = draw(0.0f);
  EXPECT_TRUE(near(flat, {{0, 0}, {0, 10}, {20, 10}, {20, 0}}));
  EXPECT_TRUE(near(draw(90.0f), {{0, 0}, {0, 10}, {20, 10}, {20, 0}}));
  // The first corner lies at (-10, -5) from the centre. The quarter turn takes it to (-5, 10),
  // which is (5, 15) on the screen.
  EXPECT_TRUE(near(draw(180.0f), {{5, 15}, {15, 15}, {15, -5}, {5, -5}}));
  // An angle of exactly 0 is left unturned, but the smallest other angle goes through the
  // rotation, so the two give very different corners. The texture coordinates stay with their
  // corners in both.
  const std::vector<V> tiny = draw(1e-6f);
  EXPECT_TRUE(near(tiny, {{15, -5}, {5, -5}, {5, 15}, {15, 15}}));
  EXPECT_EQ(tiny[0].u, flat[0].u);
  EXPECT_EQ(tiny[2].v, flat[2].v) << "texture words as sums of 16-bit parts";
}

TEST_F(ElementDrawsTest, AnEngineObjectsLastStageReplacesTheTexture) {
  const uint32_t image = Image(texture_);
  const uint32_t fallback = Texture(8, 8);
  // A set of two material records, of which the second is filled in with two stages. The texture
  // has to come from the last stage of the last record; the first stage is left zero.
  const uint32_t set = Zeroed(render::kMaterialSetHeaderSize + 2 * sizeof(render::MaterialRecord));
  At<render::MaterialSet>(set).record_count = 2;
  const uint32_t stages = Zeroed(2 * sizeof(render::MaterialStage));
  At<render::MaterialStage>(stages + sizeof(render::MaterialStage)).slot.fallback = fallback;
  render::MaterialRecord& last = At<render::MaterialRecord>(render::MaterialSetRecord(set, 1));
  last.stage_count = 2;
  last.stages = stages;
  At<InterfaceImage>(image).object = set;
  ImageElementDraw(ImageElementNew(image, {0, 10, 0, 10}));
  EXPECT_EQ(R().descriptors[0].texture, fallback);
  // Without a fallback the slot's resolved texture (resolution leaves it while slots are off).
  const uint32_t resolved = Texture(4, 4);
  render::TextureSlot& slot = At<render::MaterialStage>(stages + sizeof(render::MaterialStage)).slot;
  // With the fallback at 0, the slot's resolved texture is the next choice.
  slot.fallback = 0;
  slot.resolved = resolved;
  ImageElementDraw(ImageElementNew(image, {0, 10, 0, 10}));
  EXPECT_EQ(R().descriptors[0].texture, resolved);
  // A last material without stages leaves the image's own texture.
  last.stage_count = 0;
  ImageElementDraw(ImageElementNew(image, {0, 10, 0, 10}));
  EXPECT_EQ(R().descriptors[0].texture, texture_);
  // The image gives up the hand-built set before the teardown begins.
  At<InterfaceImage>(image).object = 0;
}

TEST_F(ElementDrawsTest, LikeImagesShareABatchAndADifferentOneFlushesIt) {
  const uint32_t image = Image(texture_);
  ImageElementDraw(ImageElementNew(image, {0, 10, 0, 10}));
  ImageElementDraw(ImageElementNew(image, {10, 20, 0, 10}));
  EXPECT_EQ(R().quad_counts[0], 2u);
  EXPECT_EQ(R().start_vertices[0], 0u);
  ImageElementDraw(ImageElementNew(image, {10, 20, 0, 10}, 0xFF808080, 1));
  // The third image has the same texture but another mode, so the batch is drawn first and the new
  // quad is counted alone.
  EXPECT_EQ(R().quad_counts[0], 1u);
  EXPECT_EQ(R().start_vertices[0], 8u) << "the two like quads drawn first";
  // Pending overlay quads are drawn before an image.
  R().overlay_quad_count = 2;
  ImageElementDraw(ImageElementNew(image, {10, 20, 0, 10}, 0xFF808080, 1));
  EXPECT_EQ(R().overlay_quad_count, 0u);
  // The overlay's vertices start at 14,400, and the two pending quads move the start on by 2 x 4
  // vertices.
  EXPECT_EQ(R().overlay_start_vertex, 14408u);
}

TEST_F(ElementDrawsTest, TheStacksTopRecordMovesTheWorkingPart) {
  const uint32_t image = Image(texture_);
  // The two origins differ so that the result tells which one was used. Only the top record
  // applies: x starts at 5, not at 100 and not at their sum of 105.
  S().records[0].origin = {100, 100};
  S().records[1].origin = {5, 7};
  S().record_count = 2;
  const uint32_t at = R().write_pointers[0];
  ImageElementDraw(ImageElementNew(image, {0, 10, 0, 10}));
  EXPECT_TRUE(Quad(at)[0].x == 5 && Quad(at)[0].y == 7 && Quad(at)[2].x == 15);
}

TEST_F(ElementDrawsTest, Batch0TakesFiveHundredImagesAndDropsTheNext) {
  const uint32_t image = Image(texture_);
  const uint32_t e = ImageElementNew(image, {0, 10, 0, 10});
  const uint32_t batch1 = R().write_pointers[1];
  // A marker in the first word of batch 1, which the 501st quad would overwrite if it were not
  // dropped.
  At<uint32_t>(batch1) = 0xA5A5A5A5;
  for (int i = 0; i < 501; ++i) ImageElementDraw(e);
  EXPECT_EQ(At<uint32_t>(batch1), 0xA5A5A5A5u) << "batch 1's region untouched";
  // Start vertex and pending quads are added together, so the sum holds whether or not part of the
  // batch was drawn on the way: 500 quads of 4 vertices are 2,000.
  EXPECT_EQ(R().start_vertices[0] + 4 * R().quad_counts[0], 2000u);
  // Batch 0 ends exactly where batch 1 begins, so a full batch leaves its write pointer on batch
  // 1's first vertex.
  EXPECT_EQ(R().write_pointers[0], batch1);
}

TEST_F(ElementDrawsTest, BoxStyleAndAlphaDecideWhichQuadsAreWritten) {
  struct Case {
    const char* name;
    uint8_t style;
    uint32_t fill, outline;
    uint32_t quads;
    uint32_t first_colour;
  };
  const Case cases[] = {
      {"no style bits", 0x00, kOpaque, kOpaque, 0, 0},
      {"both colours transparent", 0xC0, 0x00FFFFFF, 0x00FFFFFF, 0, 0},
      {"a transparent fill alone", 0x40, 0x00FFFFFF, kOpaque, 0, 0},
      {"fill", 0x40, 0xFF112233, kOpaque, 1, 0xFF112233},
      {"outline", 0x80, kOpaque, 0xFF445566, 4, 0xFF445566},
      {"a transparent fill is still written with an outline", 0xC0, 0x00112233, 0xFF445566, 5, 0x00112233},
  };
  const uint32_t image = Image(texture_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPass();
    // An image quad is left pending before the box. A box that writes something has to draw it
    // first, which brings the count to 0; a box that writes nothing leaves it at 1.
    ImageElementDraw(ImageElementNew(image, {0, 10, 0, 10}));
    const uint32_t at = R().overlay_write_pointer;
    BoxElementDraw(BoxNew({10, 50, 20, 40}, c.style, c.fill, c.outline, 2));
    EXPECT_EQ(R().overlay_quad_count, c.quads);
    EXPECT_EQ(R().quad_counts[0], c.quads == 0 ? 1u : 0u) << "the textured batches flushed only for a box drawn";
    if (c.quads != 0) {
      // The fill is written before the outline, so with both style bits set the first quad has the
      // fill's colour, even when that colour is transparent.
      EXPECT_EQ(Quad(at)[0].colour, c.first_colour);
    }
  }
}

TEST_F(ElementDrawsTest, TheOutlineIsFourEdgeQuadsOfItsWidth) {
  R().extent_x = 1.5f;
  R().extent_y = 0.5f;
  // A width of 0 makes the edge quads flat, but they are still written and counted.
  for (const uint8_t width : {uint8_t{2}, uint8_t{0}}) {
    SCOPED_TRACE(int(width));
    const uint32_t at = R().overlay_write_pointer;
    BoxElementDraw(BoxNew({10, 50, 20, 40}, 0xC0, 0xFF000001, 0xFF000002, width));
    // The extents scale the width separately for each axis: 2 becomes 3 in x and 1 in y. The left
    // and right edges grow inwards, to 13 and 47, and the top and bottom edges outwards, to 19 and
    // 41.
    const float wx = 1.5f * width, wy = 0.5f * width;
    const int16_t edges[5][4] = {{10, 50, 20, 40},
                                 {10, 50, 20, int16_t(20 - wy)},
                                 {10, int16_t(10 + wx), 20, 40},
                                 {10, 50, int16_t(40 + wy), 40},
                                 {int16_t(50 - wx), 50, 20, 40}};
    // Quad 0 is the fill; after it come the top, left, bottom and right edges, each 64 bytes on.
    for (uint32_t q = 0; q < 5; ++q) {
      const std::vector<V> quad = Quad(at + 64 * q);
      const uint32_t colour = q == 0 ? 0xFF000001 : 0xFF000002;
      EXPECT_EQ(quad, (std::vector<V>{{edges[q][0], edges[q][2], kZ, colour, 0, 0},
                                      {edges[q][0], edges[q][3], kZ, colour, 0, 0},
                                      {edges[q][1], edges[q][3], kZ, colour, 0, 0},
                                      {edges[q][1], edges[q][2], kZ, colour, 0, 0}}))
          << q;
    }
  }
}

TEST_F(ElementDrawsTest, BoxesOfOneBlendShareTheOverlayAndAnotherDrawsItFirst) {
  // With style 0x40 a box is a single fill quad, so the counts below are also counts of boxes.
  const uint32_t a = BoxNew({0, 10, 0, 10}, 0x40, kOpaque, 0, 0);
  BoxElementDraw(a);
  BoxElementDraw(a);
  EXPECT_EQ(R().overlay_quad_count, 2u);
  EXPECT_TRUE(R().overlay_blend == 0u && R().overlay_mode == 0u);
  EXPECT_EQ(S().current_mode, 0);
  S().modes[0] = 1;
  BoxElementDraw(a);
  // The changed mode gives another blend, so the two pending quads are drawn first. The overlay's
  // start moves from 14,400 to 14,408, and the new box is alone in it.
  EXPECT_EQ(R().overlay_quad_count, 1u);
  EXPECT_EQ(R().overlay_start_vertex, 14408u);
  EXPECT_EQ(R().overlay_blend, 1u);
  S().modes[0] = 2;  // a type word of 2 or more takes the previous depth
  const uint32_t at = R().overlay_write_pointer;
  BoxElementDraw(a);
  // The previous value is 0 in this fixture, so the depth is 16384 and not the usual 8192.
  EXPECT_EQ(Quad(at)[0].z, 16384);
}

TEST_F(ElementDrawsTest, TheOverlayTakesAHundredBoxQuadsAndDropsWhatWouldNotFit) {
  // A fill and four edges are five quads for each box, so 20 boxes make the hundred.
  const uint32_t box = BoxNew({0, 10, 0, 10}, 0xC0, kOpaque, kOpaque, 1);
  for (int i = 0; i < 21; ++i) BoxElementDraw(box);  // 20 boxes fill it; the 21st is dropped
  // The hundred quads take 400 vertices after 14,400. The 21st box adds none of its five quads.
  EXPECT_EQ(R().overlay_start_vertex + 4 * R().overlay_quad_count, 14800u);
  // No image was drawn, so batch 0's pointer still marks the start of the buffer, and the distance
  // is 14,800 vertices of 16 bytes.
  EXPECT_EQ(R().overlay_write_pointer - R().write_pointers[0], 14800u * 16);
}

}  // namespace
}  // namespace tarn::ui
