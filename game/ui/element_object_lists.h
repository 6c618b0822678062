// The handler of kind 1 that the readers load with a control: a counted handler keeping twelve
// lists of owned action objects by category. Each of its twelve event operations (handler slots 2
// to 13) runs every action of one category, in list order, and takes nothing, so the walk goes on
// to older handlers. Also the owned object list it shares with the part records: a PtrVector
// made on first use whose entries go through their deleting destructors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"

namespace tarn::ui {

inline constexpr uint32_t kObjectListCategories = 12;
inline constexpr uint32_t kObjectListFirstRunSlot = 2;  // Run0; Run11 is slot 13

struct ElementObjectLists {
  ElementHandler base;
  be<uint32_t> reader_table;  // the secondary interface, on the scripted base
  be<uint32_t> lists[kObjectListCategories];  // PtrVector or 0
};
static_assert(offsetof(ElementObjectLists, reader_table) == 12 && offsetof(ElementObjectLists, lists) == 16);
static_assert(sizeof(ElementObjectLists) == 64);

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_object_lists_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_object_lists_reader_table;
void ElementObjectListsTablesStaticInit();

uint32_t ElementObjectListsCtor(uint32_t lists, uint8_t enabled);
void ElementObjectListsDtor(uint32_t lists);
uint32_t ElementObjectListsDeletingDtor(uint32_t lists, uint32_t flags);
// A category outside 0 to 11 is refused (logged): Count answers 0, At 0, and Reserve, Add and Run
// store or run nothing. An index past the list is a failed check (logged, 0).
uint32_t ElementObjectListsCount(uint32_t lists, uint32_t category);
uint32_t ElementObjectListsAt(uint32_t lists, uint32_t index, uint32_t category);
void ElementObjectListsReserve(uint32_t lists, uint32_t n, uint32_t category);
void ElementObjectListsAdd(uint32_t lists, uint32_t object, uint32_t category);
// Operation 2 of every entry, first to last, the list's bounds read again at each step.
void ElementObjectListsRun(uint32_t lists, uint32_t category);

// The owned list whose pointer is the word at field: made (cleared) when it is 0; 0 when no
// storage can be had (logged).
uint32_t ElementOwnedListEnsure(uint32_t field);
void ElementOwnedListAppend(uint32_t list, uint32_t object);
// Every set entry through its deleting destructor (flags 1) in order, then the storage and the
// list itself; the word at field becomes 0. Nothing when it is 0.
void ElementOwnedListDestroy(uint32_t field);

}  // namespace tarn::ui
