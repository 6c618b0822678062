// The markup document's scanner, name comparison and cursor, and the element name and text
// accessors, through parsed documents: token scans at the text's end, quoted and delimiter tokens,
// prefix and name-end matching, the cursor's moves and their refusals, CDATA sections, the
// entities, and the empty results.
#include <gtest/gtest.h>

#include "game/app/static_globals.h"
#include "tests/game/ui/markup_fixture.h"

namespace tarn::test {
namespace {

// Runs the scanner, the cursor and the text accessors on the fixture's document. SetText gives the
// scanner a bare text, while Parse builds the numbered nodes that the cursor moves over and that
// Name and Text read. The cursor's state is current, current_child and depth; each call goes on
// from where the last one stopped, so the order of the checks matters. The character sets are
// global, so the test that alters them builds the usual ones again at its end.
struct TokenCase {
  const char* name;
  std::string_view text;
  uint32_t pos;
  // Tells whether text is left after the token, not whether a token was found: "<a" yields the
  // token at 1 and still answers 0, because the scan position has reached the length.
  uint8_t result;
  // Both bounds are inclusive, so an empty token has its end one below its start, as the empty
  // quoted string shows with 1 and 0. The third value is where the next scan begins.
  uint32_t start, end, after;
  uint8_t quoted;
};

TEST_F(MarkupTest, TokensAreScannedToTheTextsEndAndAnsweredByWhatIsLeft) {
  const TokenCase cases[] = {
      {"a letter inside a tag", "<a>", 1, 1, 1, 1, 2, 0},
      {"a letter ending the text", "<a", 1, 0, 1, 1, 2, 0},
      {"white space after the '<' is skipped", "<  Name/>", 1, 1, 3, 6, 7, 0},
      {"a delimiter standing first is a token", "<a b=\"x y\">", 4, 1, 4, 4, 5, 0},
      {"a quoted string without its quotes", "<a b=\"x y\">", 5, 1, 6, 8, 10, 1},
      {"an empty quoted string", "\"\"", 0, 0, 1, 0, 2, 1},
      {"an unterminated quote runs to the end", "\"abc", 0, 0, 1, 3, 4, 1},
      {"only white space keeps the last token", "x   ", 1, 0, 7, 7, 4, 0},
      {"a scan from the end", "<a>", 3, 0, 7, 7, 3, 0},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(c.text);
    // The odd starting values show what a scan leaves alone: with only white space left, start and
    // end stay 7 while quoted still goes from 9 to 0.
    ui::MarkupToken token{7, 7, c.pos, 9};
    EXPECT_EQ(ui::MarkupNextToken(doc_, token), c.result);
    EXPECT_EQ(token.start, c.start);
    EXPECT_EQ(token.end, c.end);
    EXPECT_EQ(token.pos, c.after);
    EXPECT_EQ(token.quoted, c.quoted);
  }
}

// The start-up leaves the two character-set strings empty; the scanner's first use fills each one
// whose bit is clear, and scans by what the strings hold.
TEST_F(MarkupTest, TheScannerFillsTheStartUpsCharacterSetStringsOnFirstUseAndScansByThem) {
  app::MarkupStringsStaticInit();
  *ui::g_markup_char_sets_built = 0;
  const uint32_t white = app::g_markup_strings.address();
  // The delimiter string lies directly behind the white-space string, so its address is one string
  // size further on.
  const uint32_t delimiters = white + uint32_t(sizeof(ui::ElementNarrowString));
  SetText("<a b>");
  ui::MarkupToken token{0, 0, 1, 0};
  EXPECT_EQ(ui::MarkupNextToken(doc_, token), 1);
  EXPECT_EQ(ui::ElementNarrowStringText(white), ui::kMarkupWhiteSpace);
  EXPECT_EQ(ui::ElementNarrowStringText(delimiters), ui::kMarkupDelimiters);
  EXPECT_EQ(uint32_t(*ui::g_markup_char_sets_built), ui::kMarkupCharSetsAll);

  // A set already built is kept as it stands: a comma becomes white space.
  ASSERT_TRUE(ui::ElementNarrowStringAssign(white, " ,"));
  *ui::g_markup_char_sets_built = 0x1;
  SetText("x,y");
  // Scanning goes on from the token's own position, so a new text needs a token reset to 0.
  token = {0, 0, 0, 0};
  EXPECT_EQ(ui::MarkupNextToken(doc_, token), 1);
  EXPECT_EQ(token.end, 0u);
  EXPECT_EQ(ui::MarkupNextToken(doc_, token), 0);
  EXPECT_EQ(token.start, 2u) << "the comma was skipped";
  EXPECT_EQ(ui::ElementNarrowStringText(white), " ,");

  // Emptying the strings is not enough: with a set's bit still on, the build would keep that
  // string as it stands. The bits are therefore cleared as well before the sets are built.
  app::MarkupStringsStaticInit();
  *ui::g_markup_char_sets_built = 0;
  ui::MarkupCharSetsBuild();  // the usual sets again for the other tests
}

TEST_F(MarkupTest, FindCharStopsAtTheCharacterOrTheEnd) {
  SetText("ab<c");
  uint32_t pos = 0;
  EXPECT_EQ(ui::MarkupFindChar(doc_, &pos, '<'), 1);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(ui::MarkupFindChar(doc_, &pos, '<'), 1) << "a position on the character stays";
  EXPECT_EQ(pos, 2u);
  pos = 3;
  EXPECT_EQ(ui::MarkupFindChar(doc_, &pos, '<'), 0);
  EXPECT_EQ(pos, 4u);
  // The answer 0 belongs to a search that arrives at the length, 4 here. A start beyond the length
  // gets 1, so that answer alone does not prove that the position lies inside the text.
  pos = 9;
  EXPECT_EQ(ui::MarkupFindChar(doc_, &pos, '<'), 1) << "a position past the end is left alone";
  EXPECT_EQ(pos, 9u);
}

TEST_F(MarkupTest, TokensMatchWholeNamesPrefixesAndNamesEndingAtANameEndCharacter) {
  struct Case {
    std::string_view token;
    const char* name;
    uint32_t prefix;
    uint8_t expected;
  };
  // Without the prefix flag the name must match the whole token, but it may go on after a name-end
  // character: "Button.Ok" matches Button, "ButtonOk" does not. With the flag the name may also be
  // just the beginning of the token.
  const Case cases[] = {
      {"Button", "Button", 0, 1},    {"Button", "Butt", 0, 0},      {"Button", "Butt", 1, 1},
      {"Button", "Buttons", 0, 0},   {"Buttons", "Button", 0, 0},   {"Button", "Button.Ok", 0, 1},
      {"Button", "Button:x", 1, 1},  {"Button", "ButtonOk", 0, 0},  {"Button", "button", 0, 0},
      {"", "", 0, 1},                {"", "a", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " / " + c.name);
    const std::string text = std::string(c.token) + ">";
    // For the empty token the size less one wraps to 0xFFFFFFFF, the inclusive form of an empty
    // range starting at 0; it matches only the empty name.
    const ui::MarkupToken token{0, uint32_t(c.token.size()) - 1, 0, 0};
    EXPECT_EQ(ui::MarkupTokenEquals(token, text, c.name, c.prefix), c.expected);
  }
}

TEST_F(MarkupTest, StringSearchFindsTextFromAPositionAndAnEmptyTextAtIt) {
  // The two matches stand at 1 and 5 in a text of length 8. An empty search text is found at any
  // start up to and including 8, but not at 9.
  const std::string_view text = "a]]>b]]>";
  EXPECT_EQ(ui::StdStringFindText(text, "]]>", 0, 3), 1u);
  EXPECT_EQ(ui::StdStringFindText(text, "]]>", 2, 3), 5u);
  EXPECT_EQ(ui::StdStringFindText(text, "]]>", 6, 3), ui::kMarkupNotFound);
  EXPECT_EQ(ui::StdStringFindText(text, "", 8, 0), 8u);
  EXPECT_EQ(ui::StdStringFindText(text, "", 9, 0), ui::kMarkupNotFound);
}

TEST_F(MarkupTest, TheCursorWalksChildrenByNameEntersAndLeaves) {
  ASSERT_EQ(Parse("<Page><Item/><Other><Leaf/></Other><Item.Big/><Items/></Page>"), 1u);
  // Nodes: 1 Page, 2 Item, 3 Other, 4 Leaf, 5 Item.Big, 6 Items.
  EXPECT_EQ(ui::MarkupFindChildElement(doc_, "Page", 0), 0u) << "the top-level element is never its own child";
  EXPECT_EQ(D().current, 1u) << "but it stays selected";
  // A search starts behind current_child and moves it only on success, so repeating the call finds
  // the next match and a failed call loses nothing.
  EXPECT_EQ(ui::MarkupFindChildElement(doc_, "Item", 0), 1u);
  EXPECT_EQ(D().current_child, 2u);
  EXPECT_EQ(ui::MarkupFindChildElement(doc_, "Item", 0), 0u) << "Item.Big and Items are not Item";
  EXPECT_EQ(D().current_child, 2u);
  // From node 2 the search passes Other and takes node 5. Leaf, node 4, is not considered, because
  // it is a child of Other and not of Page.
  EXPECT_EQ(ui::MarkupFindChildElement(doc_, "Item", 1), 1u) << "a prefix of Item.Big";
  EXPECT_EQ(D().current_child, 5u);
  EXPECT_EQ(ui::MarkupFindChildElement(doc_, "Item", 1), 1u);
  EXPECT_EQ(D().current_child, 6u);

  // With no child selected, the next search starts again at the first child.
  D().current_child = 0;
  ASSERT_EQ(ui::MarkupFindChildElement(doc_, "Other.Part", 0), 1u) << "the name goes on past a name-end character";
  EXPECT_EQ(D().current_child, 3u);
  ASSERT_EQ(ui::MarkupEnterChild(doc_), 1u);
  EXPECT_EQ(D().current, 3u);
  EXPECT_EQ(D().depth, 1u);
  ASSERT_EQ(ui::MarkupEnterChild(doc_), 1u) << "entering selects the first child";
  EXPECT_EQ(D().current, 4u);
  EXPECT_EQ(D().depth, 2u);
  EXPECT_EQ(ui::MarkupEnterChild(doc_), 0u) << "Leaf has no children";
  EXPECT_EQ(D().depth, 2u);
  // Leaving makes the parent current and the element just left its current child, which lets a
  // loop over siblings resume where it entered.
  ASSERT_EQ(ui::MarkupLeaveElement(doc_), 1u);
  EXPECT_EQ(D().current, 3u);
  EXPECT_EQ(D().current_child, 4u);
  ASSERT_EQ(ui::MarkupLeaveElement(doc_), 1u);
  EXPECT_EQ(D().current, 1u);
  EXPECT_EQ(D().depth, 0u);
  // A null name accepts any element, so this takes the next child after Other.
  EXPECT_EQ(ui::MarkupFindChildElement(doc_, nullptr, 0), 1u) << "the search goes on after the element left";
  EXPECT_EQ(D().current_child, 5u);
  EXPECT_EQ(ui::MarkupLeaveElement(doc_), 0u) << "the top-level element cannot be left";
  EXPECT_EQ(D().current, 1u);
  EXPECT_EQ(D().current_child, 5u);
}

TEST_F(MarkupTest, SiblingSearchesFromNothingFindOnlyTheTopLevelElement) {
  ASSERT_EQ(Parse("<Page><A/><B/><A/></Page>"), 1u);
  // Parsing selects nothing: until a search succeeds, current is 0 and there is nothing to leave.
  EXPECT_EQ(ui::MarkupLeaveElement(doc_), 0u) << "no current element";
  EXPECT_EQ(ui::MarkupFindNextSibling(doc_, "Other", 0), 0u);
  EXPECT_EQ(D().current, 0u);
  EXPECT_EQ(ui::MarkupFindNextSibling(doc_, "Page", 0), 1u);
  EXPECT_EQ(D().current, 1u);
  ASSERT_EQ(ui::MarkupFindChildElement(doc_, "A", 0), 1u);
  // Entering makes node 2, the first A, current; the sibling search then passes B at 3 and stops
  // at 4.
  ASSERT_EQ(ui::MarkupEnterChild(doc_), 1u);
  EXPECT_EQ(ui::MarkupFindNextSibling(doc_, "A", 0), 1u) << "the second A, past B";
  EXPECT_EQ(D().current, 4u);
  EXPECT_EQ(D().depth, 1u) << "a sibling move keeps the depth";
  EXPECT_EQ(ui::MarkupFindNextSibling(doc_, nullptr, 0), 0u);
}

TEST_F(MarkupTest, ANameRunningToTheTextsEndIsStillCompared) {
  ASSERT_EQ(Parse("<Page><Item/></Page"), 1u) << "an end tag whose '>' is missing at the very end";
  EXPECT_EQ(Node(1).element_end, 15u) << "at the start of the name";
  // The text is 19 characters long and this name fills 15 to 18, so the scanner finds it but
  // answers 0, with nothing left behind it. The element search compares the token all the same,
  // while the name accessor gives an empty result.
  ui::MarkupNodeAt(doc_, 1)->tag_start = 14;  // the name "Page" of the end tag ends the text
  EXPECT_EQ(ui::MarkupFindElement(doc_, 0, 0, "Page", 0), 1u);
  EXPECT_EQ(Name(1), "") << "the name accessor asks the scanner's answer";
}

struct TextCase {
  const char* name;
  std::string_view text;
  // Nodes are numbered in document order: 0 is the root, 1 the top-level element, 2 its first
  // child.
  uint32_t node;
  std::string_view element_name;
  std::string_view element_text;
};

TEST_F(MarkupTest, NamesAndTextsAreReadWithEntitiesAndCdata) {
  // A CDATA section counts as the text only when nothing but white space stands before it; after a
  // word its markup is kept literally. An entity is decoded only if it is known and its ';' lies
  // inside the content. An element with children answers an empty text, even with words around
  // them.
  const TextCase cases[] = {
      {"an empty-element child leaves no text", "<Page><Empty/></Page>", 1, "Page", ""},
      {"a start tag then its end tag", "<Page></Page>", 1, "Page", ""},
      {"an empty-element tag", "<Page/>", 1, "Page", ""},
      {"white space is kept", "<Page> a </Page>", 1, "Page", " a "},
      {"a CDATA section between white space", "<Page>  <![CDATA[<b>]]>  </Page>", 1, "Page", "<b>"},
      {"an empty CDATA section", "<Page><![CDATA[]]></Page>", 1, "Page", ""},
      {"a word before the CDATA section", "<Page>x <![CDATA[y]]></Page>", 1, "Page", "x <![CDATA[y]]>"},
      {"the entity of '<' and a letter", "<Page>&lt;b</Page>", 1, "Page", "<b"},
      {"all five entities", "<T>&lt;&gt;&amp;&apos;&quot;</T>", 1, "T", "<>&'\""},
      {"an unknown entity stays", "<T>&bogus; &</T>", 1, "T", "&bogus; &"},
      {"a ';' past the content", "<T>&lt</T>", 1, "T", "&lt"},
      {"an entity ending the content", "<T>a&amp;</T>", 1, "T", "a&"},
      {"white space after '<'", "< Page >x</Page>", 1, "Page", "x"},
      {"a name before attributes", "<Page a=\"1\"/>", 1, "Page", ""},
      {"text beside children is not the element's", "<Page>lead<C>x</C>tail</Page>", 1, "Page", ""},
      {"a child's text", "<Page>lead<C>x</C>tail</Page>", 2, "C", "x"},
      {"the root has no name", "<Page>x</Page>", 0, "", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fatal, because the node numbers below mean nothing if this text did not parse.
    ASSERT_EQ(Parse(c.text), 1u);
    EXPECT_EQ(Name(c.node), c.element_name);
    EXPECT_EQ(Text(c.node), c.element_text);
  }
}

TEST_F(MarkupTest, TheRootOfAnEmptyDocumentHasAnEmptyTextWithoutAReservation) {
  ASSERT_EQ(Parse(""), 0u);
  // Its content runs from 1 to 0xFFFFFFFF: the result is empty before any room is asked for.
  EXPECT_EQ(Text(0), "");
  EXPECT_EQ(Name(0), "");
  // The range from 5 to 4 is empty in the inclusive form and also lies outside the empty text, so
  // the decoder must answer without reading a character.
  EXPECT_EQ(MarkupRead([](uint32_t out, uint32_t doc, uint32_t) { return ui::MarkupDecodeText(out, doc, 5, 4); }, doc_, 0), "");
}

TEST_F(MarkupTest, TokenTextIsCutAtTheTextsEnd) {
  SetText("abc");
  const auto token_text = [&](ui::MarkupToken token) {
    return MarkupRead([&](uint32_t out, uint32_t doc, uint32_t) { return ui::MarkupTokenText(out, doc, token); }, doc_, 0);
  };
  EXPECT_EQ(token_text({1, 2, 0, 0}), "bc");
  // The last index of "abc" is 2, so an end of 3 is one too far and is cut back, giving the same
  // text as the case before.
  EXPECT_EQ(token_text({1, 3, 0, 0}), "bc") << "an end at the text's length";
  EXPECT_EQ(token_text({1, 0, 0, 1}), "") << "an empty token";
}

}  // namespace
}  // namespace tarn::test
