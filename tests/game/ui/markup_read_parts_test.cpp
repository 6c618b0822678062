// The markup reader's parts and step nodes: colour, offset, rectangle and text style with the
// version order of their base part's elements, the font size's two forms and the text colour's
// last version, the step tables named by their category (the alternative container name only for
// node type 2), and the offset node's negated pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "tests/game/ui/markup_fixture.h"

namespace tarn::test {
namespace {

using core::GuestRef;

// Parts and step nodes are made and read on their own, without an element around them, and
// TearDown deletes what Read was given.
class MarkupReadPartsTest : public MarkupTest {
 protected:
  void SetUp() override {
    MarkupTest::SetUp();
    if (HasFatalFailure()) return;
    ui::ElementNodeTypeTablesStaticInit();
    ui::ElementPartTablesStaticInit();
    ui::ElementCreateTablesStaticInit();
    ui::ElementNameTableStaticInit();
    name_ = MarkupGuestText("parts.xml");
    reader_ = ui::MarkupReaderCreate(0, 0, name_, 0);
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    for (uint32_t o : objects_) ui::ElementCallSlot(o, 0, 1u);
    if (reader_ != 0) ui::ElementCallSlot(reader_, ui::kVisitorSlotDelete, 1u);
    if (name_ != 0) orvix::console::GuestOperatorDelete(name_);
    MarkupTest::TearDown();
  }
  // The object reads itself from the page at the version.
  uint32_t Read(uint32_t object, const std::string& page, float version) {
    objects_.push_back(object);
    GuestRef<ui::MarkupReader>(reader_).version = version;
    EXPECT_EQ(MarkupParseText(reader_ + uint32_t(offsetof(ui::MarkupReader, document)), page), 1u) << page;
    ui::ElementCallSlot<uint32_t>(object, ui::kClassSlotAccept, reader_);
    return object;
  }
  // The tests view kind 0 as ElementPartOrigin, 5 as ElementDrawable, 6 as ElementBoxPart, 8 as
  // ElementPartText and 11 as ElementPartRect. The kind and the type given to GuestRef must agree,
  // or fields are read at the wrong offsets.
  uint32_t Part(uint32_t kind) { return ui::ElementPartCreateByKind(kind); }
  uint32_t name_ = 0, reader_ = 0;
  std::vector<uint32_t> objects_;
};

TEST_F(MarkupReadPartsTest, TheOffsetPartsColourComesBeforeItsOffsetFromThresholdA) {
  const uint32_t kDefault = *ui::g_element_default_colour;
  // A colour is packed with its first number in the lowest byte: 255 0 0 128 gives 0x800000FF.
  // Each number keeps its low eight bits, so 511 -1 2 256 gives 0x0002FFFF, while three numbers do
  // not scan and store 0. Offsets keep 16 bits: 70000 - 65536 = 4464.
  struct Case { const char* page; float version; uint32_t colour; bool offset_read; int16_t x, y; } cases[] = {
      {"<P><Colour>255 0 0 128</Colour><Offset>3 -4</Offset></P>", 2.0f, 0x800000FF, true, 3, -4},
      {"<P><Colour>255 0 0 128</Colour><Offset>3 -4</Offset></P>", 1.0f, kDefault, true, 3, -4},
      {"<P><Offset>3 -4</Offset><Colour>255 0 0 128</Colour></P>", 1.0f, 0x800000FF, true, 3, -4},
      {"<P><Offset>3 -4</Offset><Colour>255 0 0 128</Colour></P>", 2.0f, 0x800000FF, false, 0, 0},
      {"<P><Colour>511 -1 2</Colour><Offset>70000 x</Offset></P>", 2.0f, 0, true, 0, 0},
      {"<P><Colour>511 -1 2 256</Colour><Offset>70000 -70000</Offset></P>", 2.0f, 0x0002FFFF, true, 4464, -4464},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.page << " at " << k.version);
    const uint32_t p = Part(0);
    // The origin is copied before the read for the page whose offset stands before the colour at
    // 2.0: the search for the offset begins behind the colour, finds nothing and leaves the part
    // as it was made.
    const ui::ElementPoint16 before = GuestRef<ui::ElementPartOrigin>(p).origin;
    Read(p, k.page, k.version);
    EXPECT_EQ(GuestRef<ui::ElementPartOrigin>(p).base.colour, k.colour);
    const ui::ElementPoint16 at = GuestRef<ui::ElementPartOrigin>(p).origin;
    EXPECT_EQ(at.x, k.offset_read ? k.x : before.x.get());
    EXPECT_EQ(at.y, k.offset_read ? k.y : before.y.get());
  }
}

TEST_F(MarkupReadPartsTest, TheRectanglesEdgesAreShorts) {
  // 70000 is cut to 16 bits and gives 4464; of "4x" the digits before the first other character
  // count.
  const uint32_t p = Read(Part(11), "<P><Left>1</Left><Right>70000</Right><Top>-2</Top><Bottom>4x</Bottom></P>", 2.0f);
  const ui::ElementRect16& r = GuestRef<ui::ElementPartRect>(p).rect;
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 4464);
  EXPECT_EQ(r.top, -2);
  EXPECT_EQ(r.bottom, 4);
}

TEST_F(MarkupReadPartsTest, TheTextStylesFontSizeAndColourFollowTheVersion) {
  // The fraction is dropped toward zero and the low 16 bits are kept: -3.9 becomes -3, stored as
  // 65536 - 3 = 0xFFFD. 1e30 fits no integer type, and the expected 0xFFFF equals the low half of
  // the largest signed 32-bit value.
  struct Case { const char* size; float version; uint16_t expected; bool own_colour; } cases[] = {
      {"12.7", 1.0f, 12, true}, {"-3.9", 1.0f, 0xFFFD, true}, {"1e30", 1.0f, 0xFFFF, true},
      {"12.7", 1.2f, 12, true}, {"-3.9", 2.0f, 0xFFFD, true}, {"12", 3.0f, 12, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.size << " at " << k.version);
    const uint32_t p = Part(8);
    Read(p, std::string("<P><Colour>1 2 3 4</Colour><FontColour>9 9 9 9</FontColour><ShadowColour>0 0 255 255</ShadowColour>"
                        "<FontSize>") + k.size + "</FontSize><ShadowX>-1</ShadowX><ShadowY>300</ShadowY>"
                        "<VerticalAlign>0.5</VerticalAlign><LineSpacing>-3</LineSpacing><LetterSpacing>2</LetterSpacing></P>",
         k.version);
    const ui::ElementPartText& s = GuestRef<ui::ElementPartText>(p);
    EXPECT_EQ(s.size, k.expected);
    // The own colour (the alternative name, the first being absent) wins: from threshold A it is
    // read after the base's, below it the base's is read last and stands before it, not found.
    EXPECT_EQ(s.base.base.colour, k.own_colour ? 0x09090909u : 0x04030201u);
    EXPECT_EQ(s.effect_colour, 0xFFFF0000u);
    // Both shadow distances are kept as single bytes: -1 is 0xFF and 300 is 44.
    EXPECT_EQ(s.effect_switches[0], 0xFF);
    EXPECT_EQ(s.effect_switches[1], 300 & 0xFF);
    EXPECT_EQ(float(s.scroll), 0.5f);
    EXPECT_EQ(s.line_spacing, -3);
    EXPECT_EQ(s.letter_spacing, 2);
  }
}

TEST_F(MarkupReadPartsTest, TheKindFivePartsColoursFollowTheFirst) {
  // Colour1 fills all four corners, and a later colour then replaces its own: Colour3 of 0 0 1 0
  // makes the third 0x00010000. A colour of one number is taken as the packed word itself, so
  // 16711935 is 0x00FF00FF; without Colour1 the other corners keep 0xFFFFFFFF.
  struct Case { const char* page; float version; float value; uint32_t colours[4]; } cases[] = {
      {"<P><Value>2.5</Value><Scale>1 2</Scale><Pivot>3 x</Pivot><Colour1>1 2 3 4</Colour1></P>", 2.5f, 2.5f,
       {0x04030201, 0x04030201, 0x04030201, 0x04030201}},
      {"<P><Value>2.5</Value><Colour1>1 0 0 0</Colour1><Colour3>0 0 1 0</Colour3></P>", 2.0f, 0.0f,
       {0x00000001, 0x00000001, 0x00010000, 0x00000001}},
      {"<P><Colour2>16711935</Colour2></P>", 1.0f, 0.0f, {0xFFFFFFFF, 0x00FF00FF, 0xFFFFFFFF, 0xFFFFFFFF}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t p = Part(5);
    Read(p, k.page, k.version);
    const ui::ElementDrawable& d = GuestRef<ui::ElementDrawable>(p);
    EXPECT_EQ(float(d.param5), k.value) << "the value only from threshold E";
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(d.corner_colours[i], k.colours[i]) << "colour " << i + 1;
  }
  // The part of the first case is still alive here because deletion waits for TearDown. Of its
  // Pivot, "3 x", not even the 3 is kept.
  const ui::ElementDrawable& d = GuestRef<ui::ElementDrawable>(objects_[0]);
  EXPECT_EQ(float(d.param1), 1.0f);
  EXPECT_EQ(float(d.param2), 2.0f);
  EXPECT_EQ(float(d.param3), 0.0f) << "a pair that does not scan stores 0";
  EXPECT_EQ(float(d.param4), 0.0f);
}

TEST_F(MarkupReadPartsTest, StepTablesAreReadByTheirNamesInOrder) {
  // normal, pressed, hovered and checkedHovered are steps 0, 1, 4 and 9. The names are searched in
  // a fixed order with pressed before disabled, so a disabled that stands ahead of pressed is
  // passed over and its 9 is lost.
  struct Case { uint32_t type; const char* page; std::vector<uint32_t> steps; } cases[] = {
      {ui::kNodeTypeStepTable, "<N><Steps><normal>7</normal><hovered>11</hovered></Steps></N>", {7, 0, 0, 0, 11}},
      {ui::kNodeTypeStepTable, "<N><States><normal>7</normal><pressed>8</pressed></States></N>", {7, 8, 0, 0, 0}},
      {ui::kNodeTypeStepTable, "<N><Steps><normal>7</normal><disabled>9</disabled><pressed>8</pressed></Steps></N>",
       {7, 8, 0, 0, 0}},
      {ui::kNodeTypeStepTableB, "<N><States><normal>7</normal></States></N>", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {ui::kNodeTypeStepTableB, "<N><Steps><hovered>4</hovered><checkedHovered>40</checkedHovered></Steps></N>",
       {0, 0, 0, 0, 4, 0, 0, 0, 0, 40}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t node = ui::ElementNodeCreateByType(k.type);
    ui::ElementSteppedNode& n = GuestRef<ui::ElementSteppedNode>(node);
    // The size is asserted because the loops below write and read that many words from
    // table_begin. Zeroing them first makes a step that was not read show as 0.
    ASSERT_EQ((n.table_end - n.table_begin) / 4, k.steps.size());
    for (uint32_t i = 0; i < k.steps.size(); ++i) GuestRef<orvix::be<uint32_t>>(n.table_begin + 4 * i) = 0;
    Read(node, k.page, 2.0f);
    for (uint32_t i = 0; i < k.steps.size(); ++i) {
      EXPECT_EQ(GuestRef<orvix::be<uint32_t>>(n.table_begin + 4 * i), k.steps[i]) << "step " << i;
    }
  }
}

TEST_F(MarkupReadPartsTest, TheOffsetNodeNegatesItsPair) {
  // The negated value is cut to 16 bits: -32768 becomes 32768, which wraps to -32768 again. A
  // single number does not make a pair, so both halves are 0, as when the element is absent.
  struct Case { const char* page; int16_t x, y; } cases[] = {
      {"<N><NodeOffset>10 -20</NodeOffset></N>", -10, 20},
      {"<N><NodeOffset>-32768 7</NodeOffset></N>", -32768, -7},
      {"<N><Other>1 2</Other></N>", 0, 0},
      {"<N><NodeOffset>5</NodeOffset></N>", 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t node = Read(ui::ElementNodeCreateByType(ui::kNodeTypePair16), k.page, 2.0f);
    EXPECT_EQ(GuestRef<ui::ElementNodePair16>(node).first, k.x);
    EXPECT_EQ(GuestRef<ui::ElementNodePair16>(node).second, k.y);
  }
}

TEST_F(MarkupReadPartsTest, TheBoxPartReadsItsRectanglePartFirstThenAngleOutlineAndFill) {
  // The base colour is looked for before the rectangle at 2.0 and after it at 1.0, which is why
  // the first two pages differ in order. Outline is kept in one byte, so 258 gives 2. A Fill that
  // does not scan stores 0, while an absent one leaves the old fill.
  struct Case { const char* page; float version; bool coloured; float angle; uint8_t outline; bool filled; uint32_t fill; } cases[] = {
      {"<P><Colour>1 2 3 4</Colour><Left>5</Left><Value>1.5</Value><Outline>258</Outline><Fill>9 8 7 6</Fill></P>",
       2.0f, true, 1.5f, 2, true, 0x06070809},
      {"<P><Left>5</Left><Colour>1 2 3 4</Colour><Value>-2</Value><Fill>x</Fill></P>", 1.0f, true, -2.0f,
       ui::kBoxPartOutlineWidth, true, 0},
      {"<P><Value>3</Value><Left>5</Left></P>", 2.0f, false, 0.0f, ui::kBoxPartOutlineWidth, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.page);
    const uint32_t p = Part(6);
    ui::ElementBoxPart& box = GuestRef<ui::ElementBoxPart>(p);
    const uint32_t colour = box.colour, fill = box.fill_colour;
    Read(p, k.page, k.version);
    EXPECT_EQ(box.colour, k.coloured ? 0x04030201u : colour);
    EXPECT_EQ(box.rect.left, 5);
    // In the last page Value stands before Left, so it has been passed when its turn comes and the
    // angle stays 0.
    EXPECT_FLOAT_EQ(box.angle, k.angle) << "the angle is looked for after the rectangle's elements";
    EXPECT_EQ(box.outline_width, k.outline);
    EXPECT_EQ(box.fill_colour, k.filled ? k.fill : fill);
  }
}

}  // namespace
}  // namespace tarn::test
