// The script natives' addressing of the interface: pages found or loaded by number, elements of a
// page and items of an element found by name id, packed into the ids the other natives take.
#pragma once

#include <cstdint>

namespace tarn::ui {

// The number of entries of the container's ElementList; 0 without a list or storage.
int32_t ElementListCount(uint32_t container);
// The key of the loaded page of that number (the first entry wins), else of the page loaded now;
// -1 when no page results. Nested 1 is a call from inside the registry's own work.
int32_t InterfacePageFindOrLoad(int32_t page_number, uint32_t nested);
// The element id of the page's first element of the name id, or -1.
int32_t InterfacePageFindElement(uint32_t page_key, uint32_t name_id);
// As InterfacePageFindElement; a page key of -1 yields -1 at once.
int32_t InterfacePageFindElementChecked(uint32_t page_key, uint32_t name_id);
// The item id of the element's first item of the name id, or -1.
int32_t InterfaceElementFindItem(uint32_t element_id, uint32_t name_id);

}  // namespace tarn::ui
