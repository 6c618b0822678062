// The text entry of kind 9 behind its control's handler stack: characters typed at the caret up to
// maxLength, backspace and delete at the ends, the mask mirroring every edit, escape restoring the
// text saved when editing began, enter committing and moving the focus down, the focus loss
// committing, and the caret placed from a pointer press over a text element's characters.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_font.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/element_wide_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

namespace {
// The answer each recorded event gives back to the entry: 1 for taken, 0 for not taken. The value
// outlives a test, so SetUp puts it back to 0 and a test that needs another answer sets it before
// its calls. The activate and cancel routines below answer 0 whatever it holds.
uint32_t g_entry_handlers_take = 0;
}  // namespace

// The control's handler: every event and notification recorded with the slot it came through.
uint32_t TextEntryTestHandlerEvent(uint32_t handler, uint32_t control) {
  tarn::test::TestCallRecord("HandlerEvent", handler, control);
  return g_entry_handlers_take;
}
TARN_GUEST_FUNCTION(TextEntryTestHandlerEvent);
// Activation is recorded under its own name, so a test can count commits apart from the key and
// pointer events.
uint32_t TextEntryTestHandlerActivate(uint32_t handler, uint32_t control) {
  tarn::test::TestCallRecord("HandlerActivate", handler, control);
  return 0;
}
TARN_GUEST_FUNCTION(TextEntryTestHandlerActivate);
// The counterpart for escape: the tests expect one such call and no activation when an edit is
// dropped.
uint32_t TextEntryTestHandlerCancel(uint32_t handler, uint32_t control) {
  tarn::test::TestCallRecord("HandlerCancel", handler, control);
  return 0;
}
TARN_GUEST_FUNCTION(TextEntryTestHandlerCancel);
// A font of fixed advances: 10 for every character, 4 for a space; it does not scale with size.
uint32_t TextEntryTestGlyphAdvance(uint32_t, uint32_t ch) { return ch == 32 ? 4 : 10; }
TARN_GUEST_FUNCTION(TextEntryTestGlyphAdvance);
// Adds up the advances until the first 0 unit, two bytes to a character. "a b" measures 10 + 4 +
// 10 = 24 and an empty text 0.
uint32_t TextEntryTestTextAdvance(uint32_t font, uint32_t text) {
  uint32_t sum = 0;
  for (uint32_t i = 0; core::GuestRef<be<uint16_t>>(text + 2 * i) != 0; ++i) {
    sum += TextEntryTestGlyphAdvance(font, core::GuestRef<be<uint16_t>>(text + 2 * i));
  }
  return sum;
}
TARN_GUEST_FUNCTION(TextEntryTestTextAdvance);
// Says that the font does not scale, so the advances stay 10 and 4 whatever size the style holds,
// and the expected caret positions can be written as plain sums.
uint32_t TextEntryTestNoScaling(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(TextEntryTestNoScaling);

namespace {
// What one draw call saw. The text is copied out of guest memory, because the entry sets the
// override text back to 0 before the draw is over and the address alone would tell the test
// nothing later.
struct Drawn {
  uint32_t target;
  ElementPoint16 under;  // the top record's origin
  std::u16string text;   // the override text
};
// Filled in draw order, so index 0 is what was drawn first. The drawing test clears it before each
// draw it checks.
std::vector<Drawn> g_drawn;
}  // namespace
// A child's draw: what the drawing state holds for it.
void TextEntryTestDraw(uint32_t target) {
  // The drawing state has to exist here, and it has to hold at least one record: with record_count
  // 0 the index below would be -1.
  const ElementDrawState& s = core::GuestRef<ElementDrawState>(*g_element_draw_state);
  Drawn d{target, s.records[s.record_count - 1].origin, {}};
  if (const uint32_t text = s.override_text; text != 0) {
    for (uint32_t i = 0; core::GuestRef<be<uint16_t>>(text + 2 * i) != 0; ++i) {
      d.text += char16_t(uint16_t(core::GuestRef<be<uint16_t>>(text + 2 * i)));
    }
  }
  g_drawn.push_back(d);
}
TARN_GUEST_FUNCTION(TextEntryTestDraw);

namespace {

using core::GuestRef;

constexpr uint8_t kEnabled = ElementLinkFlags::kEnabled;
constexpr uint8_t kFocus = ElementLinkFlags::kFocused;

// Gives each test a control tree, a handler table that records its calls, one shared event record
// and a font of fixed advances. Behaviour routines are reached through B(c), the target of the
// control, while focus changes go to the control c itself. Whatever the tests allocate is listed
// in controls_, nodes_ or blocks_, and TearDown deletes it from there.
class ElementTextEntryTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal failure in the base class only ends the base SetUp, so it is asked for here before
    // anything is built on top of it.
    if (HasFatalFailure()) return;
    tree_.emplace();
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    ElementTablesStaticInit();
    ElementPartTablesStaticInit();
    ElementTextTablesStaticInit();
    // A table is kElementClassSlotCount guest addresses of four bytes each, and Block leaves the
    // slots that are not set below at 0.
    handler_table_ = Block(4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(handler_table_);
    // The order matters: slots 2 to 13 first all get the event routine, then 4 and 5 are replaced.
    // The other way round, commits and cancels would be recorded as HandlerEvent and the counts by
    // name would be wrong.
    for (uint32_t slot = 2; slot <= 13; ++slot) t.slots[slot] = TARN_GUEST_ADDRESS(TextEntryTestHandlerEvent);
    t.slots[4] = TARN_GUEST_ADDRESS(TextEntryTestHandlerActivate);
    t.slots[5] = TARN_GUEST_ADDRESS(TextEntryTestHandlerCancel);
    event_ = Block(sizeof(ElementEventRecord));
    g_entry_handlers_take = 0;
    font_table_ = Block(4 * kElementClassSlotCount);
    ElementClassTable& f = GuestRef<ElementClassTable>(font_table_);
    f.slots[kFontSlotGlyphAdvance] = TARN_GUEST_ADDRESS(TextEntryTestGlyphAdvance);
    f.slots[kFontSlotTextAdvance] = TARN_GUEST_ADDRESS(TextEntryTestTextAdvance);
    f.slots[kFontSlotUsesSizeScaling] = TARN_GUEST_ADDRESS(TextEntryTestNoScaling);
    font_ = Block(sizeof(ElementFont));
    // The first word of the font is the address of its table, through which its three routines are
    // found.
    GuestRef<be<uint32_t>>(font_) = font_table_;
    GuestRef<ElementFont>(font_).design_size = 12;
  }
  void TearDown() override {
    // Controls go first, because they refer to the nodes and to handlers in the blocks; the nodes
    // follow with their text elements. The blocks hold the handler and font tables and are freed
    // last, so those tables are still there during each delete call.
    for (uint32_t c : controls_) ElementCallSlot(c, kLinkSlotDelete, uint32_t{1});
    for (uint32_t n : nodes_) ElementCallSlot(n, kNodeSlotDelete, uint32_t{1});
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  // Returns zeroed guest memory that the fixture owns: TearDown frees it, so a test must not.
  // Fields and table slots that nobody sets read as 0.
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  // A text entry control with one handler, and its text node holding one text element 200 wide
  // in the test's font.
  uint32_t Entry() {
    const uint32_t c = ElementCreateByKind(0, kElementKindTextEntry);
    controls_.push_back(c);
    const uint32_t handler = Block(sizeof(ElementHandler));
    GuestRef<ElementHandler>(handler) = ElementHandler{handler_table_, 2, 1, {}};
    EXPECT_TRUE(ElementHandlerStackPush(c, handler));
    const uint32_t node = ElementNodeCreateByType(kNodeTypePlain);
    nodes_.push_back(node);
    const uint32_t text = ElementTextCtor(MallocThunk(sizeof(ElementText)));
    GuestRef<ElementText>(text).font = font_;
    // The members are left, right, top, bottom, so this box is 200 wide and 20 high.
    GuestRef<ElementPartText>(GuestRef<ElementText>(text).style).base.rect = ElementRect16{0, 200, 0, 20};
    EXPECT_TRUE(ElementThunkThisPlus4B(node, ElementCtor(MallocThunk(sizeof(ElementChildLink)), text)));
    E(c).text_node.target = node;
    // The text node was attached by hand after the control was created, so the layout is run again
    // to take the new text element and its font into account.
    ElementBehavior9LayoutText(B(c));
    return c;
  }
  static uint32_t B(uint32_t c) { return GuestRef<ElementControl>(c).base.target; }
  static ElementTextEntryBehavior& E(uint32_t c) { return GuestRef<ElementTextEntryBehavior>(B(c)); }
  // A reference into the control, so the tests can read the state flags and also force a state by
  // assigning to it.
  static uint8_t& S(uint32_t c) { return GuestRef<ElementControl>(c).base.flags; }
  // Copies as many units as the string's length says and does not stop at a 0, since a typed
  // character 0 counts as part of the text.
  static std::u16string Read(uint32_t string) {
    std::u16string out;
    const uint32_t units = ElementStdWideStringText(string);
    for (uint32_t i = 0; i < StdWStringLength(string); ++i) out += char16_t(uint16_t(GuestRef<be<uint16_t>>(units + 2 * i)));
    return out;
  }
  // The string routines take guest addresses, not C++ references, so a member is named by the
  // behaviour's address plus its offset.
  static uint32_t Field(uint32_t c, size_t offset) { return B(c) + uint32_t(offset); }
  static std::u16string Edit(uint32_t c) { return Read(Field(c, offsetof(ElementTextEntryBehavior, edit_text))); }
  static std::u16string Masked(uint32_t c) { return Read(Field(c, offsetof(ElementTextEntryBehavior, masked_text))); }
  static uint16_t Caret(uint32_t c) { return E(c).layout.caret; }
  // Sends one key down and returns the entry's answer. A control key travels in code with ch 0; a
  // typed character travels in the point's x with code 0. Both fields are written on each call
  // because the record is shared by all events of a test.
  uint32_t Key(uint32_t c, uint32_t code, uint16_t ch = 0) {
    GuestRef<ElementEventRecord>(event_).code = code;
    GuestRef<ElementEventRecord>(event_).point = ElementPoint16{int16_t(ch), 0};
    return ElementCallSlot<uint32_t>(B(c), kTargetSlotKeyDown, c, event_);
  }
  // Each character has to be answered with 1, even one that maxLength keeps out of the text.
  void Type(uint32_t c, std::u16string_view text) {
    for (char16_t ch : text) EXPECT_EQ(Key(c, 0, ch), 1u);
  }
  // Key 35 moves the caret to the end first, so the text is added behind what is there and not
  // wherever the caret was left.
  void Append(uint32_t c, std::u16string_view text) {
    EXPECT_EQ(Key(c, 35), 1u);
    Type(c, text);
  }
  uint32_t Press(uint32_t c, int16_t x) {
    GuestRef<ElementEventRecord>(event_) = ElementEventRecord{0, ElementPoint16{x, 0}};
    return ElementCallSlot<uint32_t>(B(c), kTargetSlotPress, c, event_);
  }
  // Hands the entry a temporary wide string. The fill gives the string its length and room, then
  // the zeros are overwritten one by one. A failed assertion leaves just this helper, and the
  // calling test goes on.
  void SetText(uint32_t c, std::u16string_view text) {
    const uint32_t s = Block(sizeof(ElementStdWideString));
    ElementStdWideStringEmpty(s);
    ASSERT_TRUE(WideStringAssignFill(s, uint32_t(text.size()), 0));
    for (size_t i = 0; i < text.size(); ++i) GuestRef<be<uint16_t>>(ElementStdWideStringText(s) + 2 * i) = text[i];
    TextEntrySetText(B(c), s);
    ElementStdWideStringRelease(s);
  }
  std::optional<test::ElementTree> tree_;
  uint32_t handler_table_ = 0, event_ = 0, font_table_ = 0, font_ = 0;
  std::vector<uint32_t> blocks_, controls_, nodes_;
};

TEST_F(ElementTextEntryTest, KeysEditAtTheCaretWithinMaxLengthAndTheMaskFollows) {
  struct Case {
    const char* name;
    uint16_t max_length;
    uint16_t mask;
    std::u16string typed;
    // Values below 0x100 are key codes; 0x100 plus a character is typing, which keeps character 0
    // apart from key codes. In the first case "abc" leaves the caret at 3, key 37 takes it to 2,
    // and x goes in there: "abxc" with the caret at 3.
    std::vector<uint32_t> keys;  // after typing
    std::u16string text;
    uint16_t caret;
  } cases[] = {
      {"typing at the caret", 0, 0, u"abc", {37, 0x100 | 'x'}, u"abxc", 3},
      {"typing at maxLength", 3, 0, u"abcd", {}, u"abc", 3},
      {"backspace at 0", 0, 0, u"ab", {36, 8}, u"ab", 0},
      {"backspace before the caret", 0, 0, u"abc", {37, 8}, u"ac", 1},
      {"delete at the end", 0, 0, u"ab", {35, 46}, u"ab", 2},
      {"delete at the caret", 0, 0, u"abc", {36, 46}, u"bc", 0},
      {"a character 0 is a character", 0, 0, u"a", {0x100}, std::u16string(u"a\0", 2), 2},
      {"the mask mirrors insertions", 0, '*', u"abc", {37, 0x100 | 'x'}, u"abxc", 3},
      {"the mask mirrors erasures", 0, '*', u"abcd", {8, 36, 46}, u"bc", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t c = Entry();
    // 0 means that the entry has no limit of its own. The mask is set before typing, so the masked
    // string checked below is the work of the edits themselves.
    E(c).max_length = k.max_length;
    TextEntrySetMaskChar(B(c), k.mask);
    Type(c, k.typed);
    // Typing went through the handlers as well. Without this the count of events below would
    // include the typed characters.
    calls_.clear();
    for (uint32_t key : k.keys) {
      EXPECT_EQ(key >= 0x100 ? Key(c, 0, uint16_t(key & 0xFF)) : Key(c, key), 1u) << "every listed key is taken";
    }
    EXPECT_EQ(CallsOf("HandlerEvent").size(), k.keys.size()) << "the element's handlers see each key first";
    EXPECT_EQ(Edit(c), k.text);
    EXPECT_EQ(Caret(c), k.caret);
    // shown_text holds the address of the string being displayed. With a mask it is masked_text,
    // one mask character for each character of the text; with mask 0 it goes back to edit_text,
    // with no key or layout call in between.
    if (k.mask != 0) {
      EXPECT_EQ(Masked(c), std::u16string(k.text.size(), char16_t(k.mask)));
      EXPECT_EQ(uint32_t(E(c).shown_text), Field(c, offsetof(ElementTextEntryBehavior, masked_text)));
      TextEntrySetMaskChar(B(c), 0);
      EXPECT_EQ(uint32_t(E(c).shown_text), Field(c, offsetof(ElementTextEntryBehavior, edit_text)))
          << "no mask shows the text again at once";
    }
  }
}

// These codes come with character 0 and belong to no edit, so the entry passes on what the
// handlers said, 0 or 1, and leaves the text empty.
TEST_F(ElementTextEntryTest, OtherKeysGiveTheHandlersAnswer) {
  const uint32_t c = Entry();
  for (uint32_t take : {0u, 1u}) {
    g_entry_handlers_take = take;
    for (uint32_t code : {1u, 9u, 41u, 47u, 52u, 200u}) EXPECT_EQ(Key(c, code), take) << code;
  }
  EXPECT_EQ(Edit(c), u"");
}

TEST_F(ElementTextEntryTest, ReleaseMoveKeyUpOnlyDispatchWhileEnterAndLeaveSetHovered) {
  const uint32_t c = Entry();
  // hovered is 1 where the highlight has to be set, 0 where it has to be cleared, and -1 where the
  // event does not touch it. Enter and leave answer 0 even though the handlers took the event.
  struct Case { uint32_t slot; uint32_t take; uint32_t answer; int hovered; } cases[] = {
      {kTargetSlotKeyUp, 1, 1, -1}, {kTargetSlotKeyUp, 0, 0, -1}, {kTargetSlotRelease, 1, 1, -1},
      {kTargetSlotMove, 1, 1, -1},  {kTargetSlotEnter, 1, 0, 1},  {kTargetSlotLeave, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.slot);
    g_entry_handlers_take = k.take;
    // Leave starts from a highlighted control, as otherwise a leave that does nothing would pass
    // too. The other cases start without the highlight.
    S(c) = k.hovered == 0 ? kEnabled | ElementLinkFlags::kHighlighted : kEnabled;
    calls_.clear();
    // 13 is the code that commits on key down, so it would show up here if another event were
    // treated like a key down.
    GuestRef<ElementEventRecord>(event_) = ElementEventRecord{13, {}};
    EXPECT_EQ(ElementCallSlot<uint32_t>(B(c), k.slot, c, event_), k.answer);
    EXPECT_EQ(CallsOf("HandlerEvent").size(), 1u) << "the element's handlers see it first";
    EXPECT_EQ((S(c) & ElementLinkFlags::kHighlighted) != 0, k.hovered == 1);
    EXPECT_TRUE(CallsOf("HandlerActivate").empty()) << "a key up of 13 does not commit";
  }
}

TEST_F(ElementTextEntryTest, EscapeRestoresTheSavedTextEnterAndTheFocusLossCommit) {
  const uint32_t c = Entry(), below = Entry();
  // Index 1 is the neighbour below. No neighbour is set for the up key, which the second part of
  // the test relies on.
  GuestRef<ElementControl>(c).neighbours[1] = below;
  // The text is set before the focus arrives, so "old" is what gets saved when editing begins.
  // Appending "er" then makes "older", and escape goes back to "old".
  SetText(c, u"old");
  ElementCallSlot(c, kLinkSlotGainFocus);
  EXPECT_EQ(E(c).editing, 1) << "editing begins with the focus";
  Append(c, u"er");
  calls_.clear();
  EXPECT_EQ(Key(c, 27), 1u);
  EXPECT_EQ(Edit(c), u"old") << "escape restores the text of the moment editing began";
  EXPECT_EQ(E(c).editing, 0);
  EXPECT_EQ(CallsOf("HandlerCancel").size(), 1u);
  EXPECT_TRUE(CallsOf("HandlerActivate").empty());

  // Up with no neighbour keeps the focus and the edit.
  S(c) = kEnabled | kFocus;
  // Escape ended the edit. With the focus flag forced on, the update gets the entry editing again,
  // as the check after the up key confirms.
  TextEntryUpdate(B(c), c);
  Append(c, u"!");
  EXPECT_EQ(Key(c, 38), 1u);
  EXPECT_EQ(E(c).editing, 1);
  EXPECT_NE(S(c) & kFocus, 0);

  calls_.clear();
  // Enter commits, and moving the focus down makes this control lose it. Losing the focus while
  // editing commits too, so editing has to be over before the focus moves, or two activations
  // would be recorded.
  EXPECT_EQ(Key(c, 13), 1u);
  EXPECT_EQ(Edit(c), u"old!") << "enter keeps the edits";
  EXPECT_EQ(CallsOf("HandlerActivate").size(), 1u) << "committed once: the focus loss finds editing over";
  EXPECT_EQ(S(c) & kFocus, 0) << "the focus moved down";
  EXPECT_NE(S(below) & kFocus, 0);

  // Losing the focus while editing commits before editing ends; while not editing it does nothing.
  ElementCallSlot(c, kLinkSlotGainFocus);
  Append(c, u"?");
  calls_.clear();
  ElementCallSlot(c, kLinkSlotLoseFocus);
  EXPECT_EQ(CallsOf("HandlerActivate").size(), 1u);
  EXPECT_EQ(E(c).editing, 0);
  EXPECT_EQ(Edit(c), u"old!?");
  calls_.clear();
  ElementCallSlot(c, kLinkSlotLoseFocus);
  EXPECT_TRUE(CallsOf("HandlerActivate").empty());
}

TEST_F(ElementTextEntryTest, SetTextKeepsMaxLengthAndTheLayoutsSixteenBitRange) {
  const uint32_t c = Entry();
  // Of seven characters the first five stay.
  E(c).max_length = 5;
  SetText(c, u"abcdefg");
  EXPECT_EQ(Edit(c), u"abcde");
  E(c).max_length = 0;
  const uint32_t s = Block(sizeof(ElementStdWideString));
  ElementStdWideStringEmpty(s);
  // 0x10000 characters are one more than a 16-bit count can hold, and the layout keeps its caret
  // in 16 bits. The string is filled directly because each of its characters is the same.
  ASSERT_TRUE(WideStringAssignFill(s, 0x10000, 'x'));
  TextEntrySetText(B(c), s);
  EXPECT_EQ(StdWStringLength(Field(c, offsetof(ElementTextEntryBehavior, edit_text))), kTextEntryMaxLength)
      << "no limit still keeps the text below 0xFFFF characters";
  calls_.clear();
  // A full text still takes the key, so it is not offered further, but the length stays where it
  // was.
  EXPECT_EQ(Key(c, 0, 'y'), 1u);
  EXPECT_EQ(StdWStringLength(Field(c, offsetof(ElementTextEntryBehavior, edit_text))), kTextEntryMaxLength);
  ElementStdWideStringRelease(s);
}

TEST_F(ElementTextEntryTest, APointerPressPutsTheCaretBeforeTheCharacterUnderIt) {
  // Characters 10 wide, a space 4: the limit is trunc(0.5 x -4) = -2. The part sits at x 20.
  struct Case { int16_t rel_x; uint16_t caret; } cases[] = {
      {-3, 4}, {-2, 0}, {4, 0}, {5, 1}, {14, 1}, {15, 2}, {34, 3}, {35, 4}, {100, 4},
  };
  const uint32_t c = Entry();
  // Moves the part to x 20. The press below adds the same 20, so rel_x counts from the first
  // character. The middle of a character decides: 14 lies in the first half of the second one,
  // from 10 to 19, and gives caret 1, while 15 gives 2. Left of the limit, at -3, the caret goes
  // to the end.
  GuestRef<ElementPartOrigin>(E(c).part).origin = ElementPoint16{20, 0};
  SetText(c, u"abcd");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rel_x);
    g_entry_handlers_take = 1;
    calls_.clear();
    EXPECT_EQ(Press(c, int16_t(k.rel_x + 20)), 1u) << "the press answers what the handlers did";
    EXPECT_EQ(CallsOf("HandlerEvent").size(), 1u);
    EXPECT_EQ(Caret(c), k.caret);
  }
  SetText(c, u"");
  // 25 is 5 into the part, which gave caret 1 with a text; with nothing to stand behind it has to
  // be 0.
  Press(c, 25);
  EXPECT_EQ(Caret(c), 0) << "an empty text";
}

TEST_F(ElementTextEntryTest, TheCaretNodeFollowsTheFocus) {
  const uint32_t c = Entry();
  const uint32_t caret = ElementNodeCreateByType(kNodeTypePlain);
  nodes_.push_back(caret);
  E(c).caret_node.target = caret;
  // Each direction runs twice, so showing the caret again after it was hidden is covered as well.
  for (const bool focus : {true, false, true, false}) {
    ElementCallSlot(c, focus ? kLinkSlotGainFocus : kLinkSlotLoseFocus);
    EXPECT_EQ((GuestRef<ElementNode>(caret).flags & ElementNodeFlags::kActive) != 0, focus);
  }
}

// The refresh updates the caret node by the elapsed time through its reference's context: a
// running caret's clock moves on, a stopped one's and one without a context stay.
TEST_F(ElementTextEntryTest, TheRefreshAdvancesTheCaretNodesClock) {
  ElementObjectRegistryCreate();
  const uint32_t c = Entry();
  const uint32_t caret = ElementNodeCreateByType(kNodeTypePlain);
  nodes_.push_back(caret);
  E(c).caret_node.target = caret;
  // The clock starts at 1.0, and two refreshes of 0.25 bring it to 1.5. These values are exact in
  // binary, so the checks can compare for equality.
  ElementNodeSetScalar(caret, 1.0f, 0);
  // Registering the reference gives it the handler that the refresh goes through; the registry has
  // to exist by then.
  ElementRegister(B(c) + uint32_t(offsetof(ElementTextEntryBehavior, caret_node)), 0);
  ASSERT_NE(uint32_t(E(c).caret_node.handler), 0u);
  uint8_t& flags = GuestRef<ElementNode>(caret).flags;
  flags = uint8_t(flags | ElementNodeFlags::kRunning);
  TextEntryRefresh(B(c), 0.0f, 0.25f);
  TextEntryRefresh(B(c), 0.0f, 0.25f);
  EXPECT_EQ(float(GuestRef<ElementNode>(caret).clock), 1.5f);
  flags = uint8_t(flags & ~ElementNodeFlags::kRunning);
  TextEntryRefresh(B(c), 0.0f, 0.25f);
  EXPECT_EQ(float(GuestRef<ElementNode>(caret).clock), 1.5f) << "a stopped caret";
  // The running flag is set again before the handler is cleared, so the lack of a context is the
  // one reason left for the clock to stand still.
  flags = uint8_t(flags | ElementNodeFlags::kRunning);
  E(c).caret_node.handler = 0u;
  TextEntryRefresh(B(c), 0.0f, 0.25f);
  EXPECT_EQ(float(GuestRef<ElementNode>(caret).clock), 1.5f) << "no context, no refresh";
  ElementObjectRegistryDestroy();
}

TEST_F(ElementTextEntryTest, TheTextNodeTakesTheStepOfTheElementsLook) {
  const uint32_t c = Entry();
  const uint32_t node = ElementNodeCreateByType(kNodeTypeStepTableB);
  nodes_.push_back(node);
  const ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
  // Ten different values, 1, 4, 7 up to 28, so a step taken from the wrong entry gives another
  // number.
  for (uint32_t i = 0; i < 10; ++i) GuestRef<be<uint32_t>>(n.table_begin + 4 * i) = 3 * i + 1;
  E(c).text_node.target = node;
  // The look is the index of the step: 0 enabled, 1 pressed, 2 not enabled, 3 focused, 4
  // highlighted.
  struct Case { uint8_t flags; uint32_t look; } cases[] = {
      {kEnabled, 0}, {kEnabled | kFocus, 3}, {kEnabled | ElementLinkFlags::kPressed, 1}, {0, 2},
      {kEnabled | ElementLinkFlags::kHighlighted, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.flags));
    S(c) = k.flags;
    TextEntryUpdate(B(c), c);
    float expected = -1.0f;
    ASSERT_TRUE(ElementNodeTableStepValue(node, k.look, expected));
    EXPECT_EQ(float(GuestRef<ElementNode>(node).clock), expected);
    EXPECT_EQ(float(E(c).node_scalar), expected) << "the behaviour keeps a copy";
  }
}

TEST_F(ElementTextEntryTest, DrawingShowsTheVisibleTextThenTheCaretAfterIt) {
  ElementDrawStateCreate();
  const uint32_t state = *g_element_draw_state;
  ASSERT_NE(state, 0u);
  // The text child draws through the recording routine but is measured as the text element it is.
  const uint32_t text_table = Block(sizeof(ElementClassTable));
  // A full copy of the text class table in which one slot is replaced: kind and bounds still
  // answer as for a text element, and the shared table stays as it is for others.
  GuestRef<ElementClassTable>(text_table) = *g_element_text_table;
  GuestRef<ElementClassTable>(text_table).slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(TextEntryTestDraw);
  const uint32_t c = Entry();
  // links.begin is the address of an array of link addresses, and its first entry is the link that
  // Entry put there.
  const uint32_t text_link = GuestRef<be<uint32_t>>(GuestRef<ElementNode>(E(c).text_node.target).links.begin);
  const uint32_t text = GuestRef<ElementChildLink>(text_link).target;
  GuestRef<be<uint32_t>>(text) = text_table;
  const uint32_t caret = ElementNodeCreateByType(kNodeTypePlain);
  nodes_.push_back(caret);
  const uint32_t mark_table = Block(sizeof(ElementClassTable));
  GuestRef<ElementClassTable>(mark_table).slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(TextEntryTestDraw);
  // The smallest object that can be drawn: four bytes holding the address of a table in which just
  // the draw slot is set.
  const uint32_t mark = Block(4);
  GuestRef<be<uint32_t>>(mark) = mark_table;
  ASSERT_TRUE(ElementThunkThisPlus4B(caret, ElementCtor(MallocThunk(sizeof(ElementChildLink)), mark)));
  E(c).caret_node.target = caret;
  GuestRef<ElementPartOrigin>(E(c).part).origin = ElementPoint16{20, 3};
  GuestRef<ElementPartOrigin>(E(c).part).base.colour = 0xFFFFFFFF;  // drawn at full strength
  SetText(c, u"abcd");
  ElementCallSlot(B(c), kTargetSlotDraw);  // a new text is laid out afresh, the caret at its start
  // Key 35 puts the caret behind four characters of 10, at 20 + 40 = 60. Key 36 puts it before the
  // first, at 20.
  for (const auto& [caret_key, x] : {std::pair{35u, 20 + 40}, std::pair{36u, 20}}) {
    SCOPED_TRACE(caret_key);
    EXPECT_EQ(Key(c, caret_key), 1u);
    // Remembered so the check after the draw can tell that each record pushed was also popped.
    const uint8_t depth = GuestRef<ElementDrawState>(state).record_count;
    g_drawn.clear();
    ElementCallSlot(B(c), kTargetSlotDraw);
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].target, text);
    EXPECT_EQ(g_drawn[0].text, u"abcd") << "the text node shows the visible text";
    EXPECT_EQ(g_drawn[0].under.x, 20);
    EXPECT_EQ(g_drawn[0].under.y, 3);
    EXPECT_EQ(g_drawn[1].target, mark);
    EXPECT_EQ(g_drawn[1].text, u"") << "the override text is back to none";
    EXPECT_EQ(g_drawn[1].under.x, x) << "after the characters before the caret";
    EXPECT_EQ(g_drawn[1].under.y, 3 + 12) << "lowered by the font's size";
    EXPECT_EQ(GuestRef<ElementDrawState>(state).record_count, depth);
    EXPECT_EQ(GuestRef<ElementDrawState>(state).override_text, 0u);
  }
  GuestRef<ElementChildLink>(text_link).target = 0;  // the test's table has no owner of it
  GuestRef<ElementChildLink>(GuestRef<be<uint32_t>>(GuestRef<ElementNode>(caret).links.begin)).target = 0;
  // Its link was emptied above, so deleting the node no longer reaches the text and the test has
  // to delete it. The mark is a plain block that TearDown frees.
  ElementTextDeletingDtor(text, 1);
  ElementDrawStateDestroy();
}

}  // namespace
}  // namespace tarn::ui
