// Any bytes as one record read from markup: the first byte chooses the record (an element of kind
// 0, the offset, rectangle, text style and kind-5 parts, the step nodes of types 2 and 3, the
// offset node, the plain node, the second part holder, the text entry, the scroll bar, a control, a
// check box, a text, a list box, the five action records), the second the document's version, the rest is the markup text (cut at its first
// zero byte). Checked: the reading leaves the cursor at the depth it found it, an element keeps no
// more records than the document has elements, and every object is destroyed afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_check_box.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_document.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_object_lists.h"
#include "game/ui/element_range.h"
#include "game/ui/element_targets.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "tests/game/ui/fuzz/markup_input.h"

namespace tarn::test {

inline constexpr std::array<float, 6> kMarkupRecordVersions = {1.0f, 1.2f, 1.5f, 2.0f, 2.5f, 3.0f};

inline void MarkupRecordStaticInit() {
  ui::ElementNodeTablesStaticInit();
  ui::ElementNodeTypeTablesStaticInit();
  ui::ElementControlTablesStaticInit();
  ui::ElementCheckBoxTablesStaticInit();
  ui::ElementTargetTablesStaticInit();
  ui::ElementRangeTablesStaticInit();
  ui::ElementTextEntryTablesStaticInit();
  ui::ElementTextTablesStaticInit();
  ui::ElementObjectListsTablesStaticInit();
  ui::ElementListBoxTablesStaticInit();
  ui::ElementTablesStaticInit();
  ui::ElementPartTablesStaticInit();
  ui::ElementCreateTablesStaticInit();
  ui::ElementNameTableStaticInit();
  ui::MarkupReaderTablesStaticInit();
}

inline constexpr uint32_t kMarkupRecordKinds = 16 + ui::kActionKindCount;
// The record the selector names, or 0 when it cannot be made.
inline uint32_t MarkupRecordCreate(uint8_t selector) {
  switch (selector % kMarkupRecordKinds) {
    case 0: return ui::ElementCreateByKind(0, 0);
    case 1: return ui::ElementPartCreateByKind(0);
    case 2: return ui::ElementPartCreateByKind(11);
    case 3: return ui::ElementPartCreateByKind(8);
    case 4: return ui::ElementPartCreateByKind(5);
    case 5: return ui::ElementNodeCreateByType(ui::kNodeTypeStepTable);
    case 6: return ui::ElementNodeCreateByType(ui::kNodeTypeStepTableB);
    case 7: return ui::ElementNodeCreateByType(ui::kNodeTypePair16);
    case 8: {
      const uint32_t node = ui::MallocThunk(sizeof(ui::ElementNode));
      return node != 0 ? ui::ElementNodeCtor(node) : 0;
    }
    case 9: {
      const uint32_t holder = ui::MallocThunk(sizeof(ui::ElementKind6Target));
      return holder != 0 ? ui::ElementKind6TargetCtor(holder) : 0;
    }
    case 10: return ui::ElementTargetCreateByKind(0, ui::kElementKindTextEntry);
    case 11: return ui::ElementTargetCreateByKind(0, ui::kElementKindRange);
    case 12: return ui::ElementCreateByKind(0, 2);
    case 13: return ui::ElementCreateByKind(0, 3);
    case 14: {
      const uint32_t text = ui::MallocThunk(sizeof(ui::ElementText));
      return text != 0 ? ui::ElementTextCtor(text) : 0;
    }
    case 15: return ui::ElementTargetCreateByKind(0, ui::kListBoxKind);
    default: return ui::ElementActionCreate(selector % kMarkupRecordKinds - 16);
  }
}
// Targets read through their target slot, the others through their class slot 1.
inline uint32_t MarkupRecordAcceptSlot(uint8_t selector) {
  const uint32_t kind = selector % kMarkupRecordKinds;
  return kind == 9 || kind == 10 || kind == 11 || kind == 14 || kind == 15 ? uint32_t(ui::kTargetSlotAccept)
                                                                            : ui::kClassSlotAccept;
}

inline void MarkupRecordFuzzRun(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t length = std::min(size - 2, kMarkupInputLimit);
  const char* text_bytes = reinterpret_cast<const char*>(data + 2);
  const std::string text(text_bytes, strnlen(text_bytes, length));
  const uint32_t name = MarkupGuestText("fuzz.xml");
  MarkupFuzzCheck(name != 0);
  const uint32_t reader = ui::MarkupReaderCreate(0, 0, name, 0);
  MarkupFuzzCheck(reader != 0);
  core::GuestRef<ui::MarkupReader>(reader).version = kMarkupRecordVersions[data[1] % kMarkupRecordVersions.size()];
  const uint32_t doc = reader + uint32_t(offsetof(ui::MarkupReader, document));
  if (MarkupParseText(doc, text) == 1) {
    const uint32_t record = MarkupRecordCreate(data[0]);
    MarkupFuzzCheck(record != 0);
    const uint32_t depth = core::GuestRef<ui::MarkupDocument>(doc).depth;
    ui::ElementCallSlot<uint32_t>(record, MarkupRecordAcceptSlot(data[0]), reader);
    MarkupFuzzCheck(core::GuestRef<ui::MarkupDocument>(doc).depth == depth);
    if (data[0] % kMarkupRecordKinds == 0) {
      const uint32_t list = core::GuestRef<ui::ElementChildLink>(record).entries;
      if (list != 0) {
        const ui::ElementPtrVector& v = core::GuestRef<ui::ElementPtrVector>(list);
        MarkupFuzzCheck((v.end - v.begin) / 4 < core::GuestRef<ui::MarkupDocument>(doc).node_count);
        MarkupFuzzCheck((v.storage_end - v.begin) / 4 <= 2 * core::GuestRef<ui::MarkupDocument>(doc).node_count);
      }
    }
    ui::ElementCallSlot(record, 0, 1u);
  }
  ui::ElementCallSlot(reader, ui::kVisitorSlotDelete, 1u);
  orvix::console::GuestOperatorDelete(name);
}

}  // namespace tarn::test
