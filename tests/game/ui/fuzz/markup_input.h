// Any bytes as a markup text (cut at its first zero byte, as a file's text is), parsed into a
// document; then every node is checked and read. Checked: a failed parse leaves the empty document
// (node count 1, no children of the root) with a message; a parsed tree's positions are ordered
// and inside the text, parents come before their children and every child's parent is the node
// that lists it; the cursor's walk (find child, enter, leave) visits every element exactly once
// and ends at depth 0; each node's name finds an element among its parent's children, and its
// name and text are read; the same text parsed again gives the same tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_document.h"
#include "game/ui/element_owner.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_parser.h"
#include "game/ui/markup/markup_text.h"
#include "orvix/console/heaps.h"

namespace tarn::test {

inline constexpr size_t kMarkupInputLimit = 1u << 16;

// The fuzz build's compiler has no std::source_location: the caller's line comes from the builtin.
inline void MarkupFuzzCheck(bool ok, unsigned line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "markup fuzz check failed at line %u\n", line);
  std::abort();
}

// The text as a guest zero-terminated text (the caller frees it); 0 when there is no room.
inline uint32_t MarkupGuestText(std::string_view text) {
  const uint32_t t = ui::MallocThunk(uint32_t(text.size()) + 1);
  if (t == 0) return 0;
  if (!text.empty()) std::memcpy(&core::GuestRef<char>(t), text.data(), text.size());
  core::GuestRef<char>(t + uint32_t(text.size())) = 0;
  return t;
}

// Parses the text into doc; the parse's result.
inline uint32_t MarkupParseText(uint32_t doc, std::string_view text) {
  const uint32_t t = MarkupGuestText(text);
  const uint32_t result = ui::MarkupDocumentParse(doc, t);
  orvix::console::GuestOperatorDelete(t);
  return result;
}

// A node's name or text read through the accessor into a guest string, as host text.
template <typename Accessor>
std::string MarkupRead(Accessor accessor, uint32_t doc, uint32_t node) {
  const uint32_t out = ui::MallocThunk(sizeof(ui::ElementNarrowString));
  if (out == 0) return {};
  accessor(out, doc, node);
  std::string text = ui::ElementNarrowStringText(out);
  ui::ElementNarrowStringRelease(out);
  orvix::console::GuestOperatorDelete(out);
  return text;
}

inline uint32_t MarkupWalkVisit(uint32_t doc, uint32_t depth) {
  uint32_t visited = 0;
  while (ui::MarkupFindChildElement(doc, nullptr, 0)) {
    MarkupFuzzCheck(ui::MarkupEnterChild(doc) == 1);
    MarkupFuzzCheck(core::GuestRef<ui::MarkupDocument>(doc).depth == depth + 1);
    visited += 1 + MarkupWalkVisit(doc, depth + 1);
    MarkupFuzzCheck(ui::MarkupLeaveElement(doc) == 1);
  }
  return visited;
}

// The elements the cursor reaches from the top-level element, it included.
inline uint32_t MarkupCursorWalk(uint32_t doc) {
  ui::MarkupDocument& d = core::GuestRef<ui::MarkupDocument>(doc);
  d.current = 0;
  d.current_child = 0;
  d.depth = 0;
  if (!ui::MarkupFindNextSibling(doc, nullptr, 0)) return 0;
  const uint32_t visited = 1 + MarkupWalkVisit(doc, 0);
  MarkupFuzzCheck(d.depth == 0);
  return visited;
}

inline std::vector<ui::MarkupNode> MarkupNodesOf(uint32_t doc) {
  std::vector<ui::MarkupNode> nodes;
  for (uint32_t i = 0; i < core::GuestRef<ui::MarkupDocument>(doc).node_count; ++i) nodes.push_back(*ui::MarkupNodeAt(doc, i));
  return nodes;
}

inline void MarkupCheckTree(uint32_t doc) {
  const ui::MarkupDocument& d = core::GuestRef<ui::MarkupDocument>(doc);
  const uint32_t n = uint32_t(ui::MarkupDocumentText(doc).size()), count = d.node_count;
  MarkupFuzzCheck(count >= 2 && count <= ui::MarkupNodeVectorSize(doc));
  MarkupFuzzCheck(ui::MarkupNodeVectorSize(doc) >= n / 64 + 8);
  for (uint32_t i = 1; i < count; ++i) {
    const ui::MarkupNode& node = *ui::MarkupNodeAt(doc, i);
    MarkupFuzzCheck(node.parent < i && node.tag_start < node.tag_end && node.tag_end <= node.element_end);
    MarkupFuzzCheck(node.element_end < n && node.tail_end <= n && node.element_end <= node.tail_end);
    MarkupFuzzCheck(node.content_end + 1 >= node.tag_end && node.content_end <= node.element_end);
    for (uint32_t c = node.first_child; c != 0; c = ui::MarkupNodeAt(doc, c)->next_sibling) {
      MarkupFuzzCheck(c > i && c < count && ui::MarkupNodeAt(doc, c)->parent == i);
    }
    const std::string name = MarkupRead(ui::MarkupGetNodeName, doc, i);
    MarkupFuzzCheck(!name.empty() && name.size() < n);
    MarkupFuzzCheck(ui::MarkupFindElement(doc, node.parent, 0, name.c_str(), 0) != 0);
    MarkupFuzzCheck(MarkupRead(ui::MarkupGetNodeText, doc, i).size() < n);
  }
  MarkupFuzzCheck(ui::MarkupNodeAt(doc, 0)->first_child == 1u);
  MarkupFuzzCheck(MarkupCursorWalk(doc) == count - 1);
}

inline void MarkupFuzzRun(const uint8_t* data, size_t size) {
  const size_t length = std::min(size, kMarkupInputLimit);
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
  const uint32_t doc = ui::MallocThunk(sizeof(ui::MarkupDocument));
  MarkupFuzzCheck(doc != 0);
  ui::MarkupDocumentCtor(doc);
  const uint32_t result = MarkupParseText(doc, text);
  const ui::MarkupDocument& d = core::GuestRef<ui::MarkupDocument>(doc);
  if (result == 0) {
    MarkupFuzzCheck(d.node_count == 1 && ui::MarkupNodeAt(doc, 0)->first_child == 0u);
    MarkupFuzzCheck(MarkupRead(ui::MarkupGetNodeText, doc, 0).empty());
    MarkupFuzzCheck(MarkupCursorWalk(doc) == 0);
  } else {
    MarkupCheckTree(doc);
    const std::vector<ui::MarkupNode> first = MarkupNodesOf(doc);
    MarkupFuzzCheck(MarkupParseText(doc, text) == 1);
    const std::vector<ui::MarkupNode> again = MarkupNodesOf(doc);
    MarkupFuzzCheck(first.size() == again.size() &&
                    std::memcmp(first.data(), again.data(), first.size() * sizeof(ui::MarkupNode)) == 0);
  }
  ui::MarkupDocumentDeletingDtor(doc, 1);
}

}  // namespace tarn::test
