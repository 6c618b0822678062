// The markup parser: the tree of a page with its constructs stepped over, the positions of
// empty-element tags and of end tags written with white space, each error with its message and an
// empty document, the depth limit, the node vector sized by the text and grown by half (never
// shrunk), and node counts of one per element plus the root.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/ui/markup_fixture.h"

namespace tarn::test {
namespace {

// Node 0 is the root, which is no element's child or sibling, so a 0 in first_child or
// next_sibling means none. Page, A and B take 1, 2 and 3 in the order of their start tags; the
// instruction, the DOCTYPE and the comment take no node.
TEST_F(MarkupTest, APageWithConstructsParsesToItsElementsOnly) {
  const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE Page><!-- c --><Page><A>1</A><B/></Page>tail";
  ASSERT_EQ(Parse(text), 1u);
  EXPECT_EQ(D().node_count, 4u);
  EXPECT_EQ(Node(0).first_child, 1u);
  const uint32_t page = uint32_t(text.find("<Page>")), a = uint32_t(text.find("<A>")), b = uint32_t(text.find("<B/>"));
  // tag_start, tag_end and element_end are the positions of the brackets themselves, content_end
  // is where the end tag's '<' stands, and tail_end is one past the text that follows the element.
  EXPECT_EQ(Node(1).tag_start, page);
  EXPECT_EQ(Node(1).tag_end, page + 5);
  EXPECT_EQ(Node(1).first_child, 2u);
  EXPECT_EQ(Node(1).content_end, uint32_t(text.find("</Page>")));
  EXPECT_EQ(Node(1).element_end, uint32_t(text.find("tail")) - 1);
  EXPECT_EQ(Node(1).tail_end, uint32_t(text.size())) << "no '<' after it";
  EXPECT_EQ(Node(2).tag_start, a);
  EXPECT_EQ(Node(2).next_sibling, 3u);
  EXPECT_EQ(Node(2).tail_end, b) << "the text after an element runs to the next '<'";
  EXPECT_EQ(Node(3).parent, 1u);
  EXPECT_EQ(Node(3).next_sibling, 0u);
  // An empty-element tag marks itself as without content.
  EXPECT_EQ(Node(3).tag_end, b + 3);
  // For B the '/' is at b + 2 and the '>' at b + 3, so content_end falls below tag_end. In an
  // element with a separate end tag it lies above.
  EXPECT_EQ(Node(3).content_end, b + 2);
  EXPECT_EQ(Node(3).element_end, b + 3);
  EXPECT_EQ(Node(3).first_child, 0u);
  EXPECT_EQ(D().current, 0u);
  EXPECT_EQ(D().current_child, 0u);
}

TEST_F(MarkupTest, TagsEndAtTheFirstGreaterThanAndEndTagsTakeWhiteSpace) {
  // Quotes do not protect a '>': the start tag of Page ends at position 14, and the rest of the
  // attribute becomes text of the element, so Item is still its child.
  ASSERT_EQ(Parse("<Page title=\"a>b\"><Item/></Page>"), 1u);
  EXPECT_EQ(Node(1).tag_end, 14u) << "the '>' inside the quotes";
  EXPECT_EQ(D().node_count, 3u);
  const std::string spaced = "<Page><Item>1</Item  >< / Page >";
  ASSERT_EQ(Parse(spaced), 1u);
  EXPECT_EQ(Node(1).element_end, uint32_t(spaced.size()) - 1);
  EXPECT_EQ(Node(2).element_end, uint32_t(spaced.find("  >")) + 2);
  ASSERT_EQ(Parse("<Page></Page \"q\">"), 1u) << "a quoted token in the end tag is counted, not examined";
}

struct ErrorCase {
  const char* name;
  std::string text;
  const char* message;  // null: no message written
};

TEST_F(MarkupTest, EachParseErrorLeavesItsMessageAndAnEmptyDocument) {
  const ErrorCase cases[] = {
      {"only a comment", "<!-- no element -->", ui::kMarkupErrNoTag},
      {"a start tag ending the text", "<Page>", ui::kMarkupErrNoTag},
      {"nothing after a '<'", "<Page><   ", ui::kMarkupErrNoName},
      {"a quoted name", "<Page><\"Item\"/></Page>", ui::kMarkupErrQuotedName},
      {"a tag without its '>'", "<Page><Item a=\"1\"", ui::kMarkupErrUnclosed},
      {"a comment left open", "<Page><!-- open </Page>", ui::kMarkupErrUnclosed},
      {"an instruction left open", "<?xml <Page/>", ui::kMarkupErrUnclosed},
      {"an end tag naming another element", "<Page><Item></Other></Page>", "markup: end tag does not close <Item>"},
      {"an end tag without its name", "<Page><Item></   ", "markup: end tag of <Item> cut short"},
      {"an empty quoted last token", "<Page></Page \"\"", "markup: end tag of <Page> cut short"},
      {"an end tag first", "</Page><Page/>", nullptr},
      {"an empty text", "", nullptr},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A good document goes in first, so that ExpectEmpty shows a failed parse dropping the earlier
    // nodes.
    ASSERT_EQ(Parse("<Good><Child/></Good>"), 1u);
    // A text written by hand marks the buffer: where the case has no message, finding it again
    // proves that the parser failed without writing there.
    ui::ElementNarrowStringAssign(doc_ + uint32_t(offsetof(ui::MarkupDocument, error_text)), "earlier");
    EXPECT_EQ(Parse(c.text), 0u);
    EXPECT_EQ(Error(), c.message != nullptr ? c.message : "earlier");
    ExpectEmpty();
  }
  EXPECT_EQ(std::string(ui::kMarkupErrNoTag).size(), 21u);
  EXPECT_EQ(std::string(ui::kMarkupErrNoName).size(), 21u);
  EXPECT_EQ(std::string(ui::kMarkupErrQuotedName).size(), 21u);
  EXPECT_EQ(std::string(ui::kMarkupErrUnclosed).size(), 20u);
}

TEST_F(MarkupTest, AMessageIsCutAt299Characters) {
  const std::string name(400, 'n');
  // The message has 32 characters before the name, so the cut falls inside the name and leaves 299
  // - 32 = 267 of its 400 letters.
  EXPECT_EQ(Parse("<" + name + "></x>"), 0u);
  const std::string message = Error();
  EXPECT_EQ(message.size(), 299u);
  EXPECT_EQ(message.substr(0, 32), "markup: end tag does not close <");
}

TEST_F(MarkupTest, NestingPastTheDepthLimitFailsLikeAnyParseError) {
  const auto nested = [](uint32_t depth) {
    std::string t;
    for (uint32_t i = 0; i < depth; ++i) t += "<a>";
    for (uint32_t i = 0; i < depth; ++i) t += "</a>";
    return t;
  };
  // The limit itself is still accepted. The root adds one node but no level, and the cursor walk
  // returns the count of elements without it.
  ASSERT_EQ(Parse(nested(ui::kMarkupDepthLimit)), 1u);
  EXPECT_EQ(D().node_count, ui::kMarkupDepthLimit + 1);
  EXPECT_EQ(MarkupCursorWalk(doc_), ui::kMarkupDepthLimit);
  // Without the limit a text like this one exhausts the host stack.
  EXPECT_EQ(Parse(nested(200000)), 0u);
  EXPECT_EQ(Error(), ui::kMarkupErrTooDeep);
  ExpectEmpty();
}

TEST_F(MarkupTest, TheNodeVectorIsSizedByTheTextGrownByHalfAndNeverShrunk) {
  ASSERT_EQ(Parse("<a/>"), 1u);
  // The first size is length / 64 + 8, and four bytes give 0 + 8.
  EXPECT_EQ(ui::MarkupNodeVectorSize(doc_), 8u);
  EXPECT_EQ(D().node_count, 2u);
  // Nothing but empty-element tags: one node per four bytes, far past length / 64 + 8.
  std::string many = "<r>";
  for (int i = 0; i < 3000; ++i) many += "<a/>";
  many += "</r>";
  // This text has 3 + 3000 * 4 + 4 = 12007 bytes, for which the first size is 187 + 8 = 195, so
  // the vector must grow while parsing. Links between nodes are indices, not addresses, so they
  // still hold if the nodes move.
  ASSERT_EQ(Parse(many), 1u);
  EXPECT_EQ(D().node_count, 3002u);
  const uint32_t grown = ui::MarkupNodeVectorSize(doc_);
  EXPECT_GE(grown, 3002u);
  EXPECT_EQ(MarkupCursorWalk(doc_), 3001u);
  std::string wide = "<r>" + std::string(300000, ' ') + "</r>";
  ASSERT_EQ(Parse(wide), 1u);
  // 300007 bytes give 4687 + 8 = 4695 nodes. The maximum is taken because the vector already grown
  // may be the larger one, and then it is kept.
  EXPECT_EQ(ui::MarkupNodeVectorSize(doc_), std::max<uint32_t>(grown, uint32_t(wide.size()) / 64 + 8));
  const uint32_t widest = ui::MarkupNodeVectorSize(doc_);
  ASSERT_EQ(Parse("<a/>"), 1u);
  EXPECT_EQ(ui::MarkupNodeVectorSize(doc_), widest) << "a smaller text keeps the vector";
  EXPECT_EQ(D().node_count, 2u);
}

TEST_F(MarkupTest, AVectorPastItsLengthIsRefusedUnchanged) {
  const uint32_t size = ui::MarkupNodeVectorSize(doc_);
  const uint32_t first = D().nodes.first;
  // The count and the buffer's address are both compared with those before the call, so a refusal
  // that had freed or moved the buffer would show.
  EXPECT_FALSE(ui::MarkupNodeVectorResize(doc_, ui::kMarkupNodeLimit + 1));
  EXPECT_EQ(ui::MarkupNodeVectorSize(doc_), size);
  EXPECT_EQ(D().nodes.first, first);
  EXPECT_TRUE(ui::MarkupNodeVectorResize(doc_, size)) << "a size it has already";
}

TEST_F(MarkupTest, ASuccessfulParseKeepsTheLastMessage) {
  EXPECT_EQ(Parse("<a>"), 0u);
  EXPECT_EQ(Parse("<a/>"), 1u);
  // The text of the first failure outlives the good parse, so a caller must go by the result of
  // the parse and not by the presence of a message.
  EXPECT_EQ(Error(), ui::kMarkupErrNoTag);
}

}  // namespace
}  // namespace tarn::test
