// A small interface element tree in the game heap for the natives' tests: an owner with its page
// table, pages of elements, items with targets of each kind, child entries with drawables. Its
// classes record every call they receive in the test call log (tarn::test::TestCallRecord),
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
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/natives/interface_item_content.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/test_call_log.h"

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

// Puts stand-ins in the control class's focus, activation and cancel slots (and in the check boxes'
// copies of them): each records "ElementControlGainFocus", "ElementControlLoseFocus",
// "ElementControlActivate" or "ElementControlCancel" (control) and then runs the control's own
// routine. Call after the control tables are set up.
void ControlSlotSpiesInstall();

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
    tarn::test::TestCallLogInstall(&calls_);
  }
  void TearDown() override {
    for (uint32_t c : neighbours_) ui::ElementCallSlot(c, ui::kLinkSlotDelete, uint32_t{1});
    tarn::test::TestCallLogInstall(nullptr);
    CollectorTest::TearDown();
  }
  // Gives host an enabled control as its neighbour in each direction 0 to 3, so that a visit from
  // it shows its direction: that neighbour gains the focus (with the spies installed).
  void SurroundWithNeighbours(uint32_t host) {
    for (uint32_t d = 0; d < 4; ++d) {
      neighbours_.push_back(ui::ElementCreateByKind(0, ui::kElementKindButton));
      core::GuestRef<ui::ElementControl>(host).neighbours[d] = neighbours_.back();
    }
  }
  // The directions of the visits from the surrounded host so far, in order.
  std::vector<uint32_t> VisitDirections() const {
    std::vector<uint32_t> out;
    for (const auto& c : CallsOf("ElementControlGainFocus")) {
      for (size_t i = neighbours_.size() >= 4 ? neighbours_.size() - 4 : 0; i < neighbours_.size(); ++i) {
        if (neighbours_[i] == c.words[0]) out.push_back(uint32_t(i % 4));
      }
    }
    return out;
  }
  // The recorded calls of routine, in order.
  std::vector<tarn::test::TestCall> CallsOf(std::string_view routine) const {
    std::vector<tarn::test::TestCall> out;
    for (const auto& c : calls_) {
      if (c.routine == routine) out.push_back(c);
    }
    return out;
  }
  std::vector<tarn::test::TestCall> calls_;
  std::vector<uint32_t> neighbours_;
};

}  // namespace tarn::test
