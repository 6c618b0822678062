// The markup tests' fixture: the game heap with the program's routines, one document made by its
// constructor, and the document's text, nodes, names and texts read back as host values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/core/guest_ref.h"
#include "game/ui/element_binary_reader.h"
#include "game/ui/element_document.h"
#include "game/ui/element_owner.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_parser.h"
#include "game/ui/markup/markup_text.h"
#include "tests/game/ui/fuzz/markup_input.h"
#include "tests/support/element_tree.h"

namespace tarn::test {

class MarkupTest : public ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ui::ElementBinaryReaderTablesStaticInit();
    doc_ = ui::MallocThunk(sizeof(ui::MarkupDocument));
    ASSERT_NE(doc_, 0u);
    ui::MarkupDocumentCtor(doc_);
  }
  void TearDown() override {
    if (doc_ != 0) ui::MarkupDocumentDeletingDtor(doc_, 1);
    ElementTreeTest::TearDown();
  }
  ui::MarkupDocument& D() { return core::GuestRef<ui::MarkupDocument>(doc_); }
  uint32_t Parse(std::string_view text) { return MarkupParseText(doc_, text); }
  const ui::MarkupNode& Node(uint32_t i) { return *ui::MarkupNodeAt(doc_, i); }
  std::string Name(uint32_t node) { return MarkupRead(ui::MarkupGetNodeName, doc_, node); }
  std::string Text(uint32_t node) { return MarkupRead(ui::MarkupGetNodeText, doc_, node); }
  std::string Error() { return ui::ElementNarrowStringText(doc_ + uint32_t(offsetof(ui::MarkupDocument, error_text))); }
  // The document holds the text without a parse (for the scanner's cases).
  void SetText(std::string_view text) {
    ASSERT_TRUE(ui::ElementNarrowStringAssign(doc_ + uint32_t(offsetof(ui::MarkupDocument, text)), text));
  }
  // The document is empty: the root alone, without children.
  void ExpectEmpty() {
    EXPECT_EQ(D().node_count, 1u);
    EXPECT_EQ(Node(0).first_child, 0u);
    EXPECT_EQ(D().current, 0u);
    EXPECT_EQ(D().depth, 0u);
  }

  uint32_t doc_ = 0;
};

}  // namespace tarn::test
