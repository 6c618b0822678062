// A small interface element tree in the game heap for the natives' tests: an owner with its page
// table, pages of elements, items with targets of each kind, child entries with drawables. Its
// classes record every call they receive in the least-form call log (core::LeastFormCallRecord),
// so that a test sees what the operations called, with which words and in which order.
//
// Recorded calls: "TargetKind"(target), "TargetBounds"(target, rect), "LinkKeyDown"(target, link,
// key record), "LinkKeyUp"(target, link, key record), "TargetEnabledChanged"(target, link),
// "LinkGainFocus"(link), "LinkLoseFocus"(link), "DrawableMoveTo"(drawable, x, y),
// "PictureShowTexture"(part, texture, flag), "TargetRunning"(target, value), "TargetAdvance"(target,
// clock bits, elapsed bits), "TargetSetClock"(target, clock bits), "RootDelete"(page root, flags).
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "bridge/module.h"
#include "game/core/crc32_table.h"
#include "game/core/least_form_calls.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/natives/interface_item_content.h"
#include "tests/support/heap_fixture.h"

namespace tarn::test {

class ElementTree {
 public:
  // Makes the owner (cleared, text lock set up) and makes it the current one; the tree's classes
  // answer for this tree until another is made.
  ElementTree();
  ~ElementTree();
  ElementTree(const ElementTree&) = delete;
  ElementTree& operator=(const ElementTree&) = delete;

  uint32_t owner() const { return owner_; }
  ui::ElementOwner& Owner() const;

  // A page root with no elements (not in the page table).
  uint32_t NewPageRoot();
  // Appends {root, number, key} to the page table as a load would; the key.
  uint32_t AddPage(uint32_t root, uint32_t number);
  // A new page root appended as page number; its key.
  uint32_t AddPage(uint32_t number) { return AddPage(NewPageRoot(), number); }
  uint32_t PageRoot(uint32_t key) const;

  // Appends an element to the page root's vector; the element.
  uint32_t AddElement(uint32_t root, uint32_t name_id);
  // Appends a node made elsewhere (a framework node of its own class) to the page root's vector.
  void AddNode(uint32_t root, uint32_t node);
  // A target of the kind (its record, its class); picture shapes get their picture part.
  uint32_t NewTarget(uint32_t kind);
  // Appends an item showing target to the element's links; the link. The flags start enabled,
  // the state byte shown.
  uint32_t AddItem(uint32_t element, uint32_t name_id, uint32_t target);
  // Appends a child entry with a new drawable to the item; the drawable.
  uint32_t AddEntry(uint32_t link, uint32_t child_id);

  // The rectangle TargetBounds writes for target (zeros until set).
  void SetBounds(uint32_t target, ui::ElementRect16 bounds) { bounds_[target] = bounds; }

  // The tree's class tables, kept so tests can tell objects apart.
  uint32_t target_table(uint32_t kind) const;
  uint32_t link_table() const { return link_table_; }

  // Called by the tree's classes.
  static ElementTree* Current();
  uint32_t KindOf(uint32_t target) const;
  ui::ElementRect16 BoundsOf(uint32_t target) const;

 private:
  uint32_t Block(uint32_t size);
  uint32_t NewTable(std::initializer_list<std::pair<uint32_t, uint32_t>> slots);
  void Push(uint32_t vector, uint32_t word);

  uint32_t owner_ = 0;
  std::map<uint32_t, uint32_t> target_tables_;  // kind -> table
  uint32_t link_table_ = 0;
  uint32_t drawable_table_ = 0;
  uint32_t picture_table_ = 0;
  uint32_t root_table_ = 0;
  uint32_t element_table_ = 0;
  std::map<uint32_t, ui::ElementRect16> bounds_;
  std::vector<uint32_t> blocks_;
};

// The fixture of the natives' tests: the game heap, the program's routines registered (the tree's
// classes among them) and the call log installed.
class ElementTreeTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    if (HasFatalFailure()) return;
    tarnbrumo_RegisterFunctions(&function_table());
    ui::InterfacePageTextsStaticInit();
    ui::InterfaceListenerTablesStaticInit();
    core::Crc32TableInit();  // as the core's start-up does, before any interface runs
    core::LeastFormCallsInstall(&calls_);
  }
  void TearDown() override {
    core::LeastFormCallsInstall(nullptr);
    CollectorTest::TearDown();
  }
  // The recorded calls of routine, in order.
  std::vector<core::LeastFormCall> CallsOf(std::string_view routine) const {
    std::vector<core::LeastFormCall> out;
    for (const auto& c : calls_) {
      if (c.routine == routine) out.push_back(c);
    }
    return out;
  }
  std::vector<core::LeastFormCall> calls_;
};

}  // namespace tarn::test
