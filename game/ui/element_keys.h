// The element (a child of a node: ElementChildLink) as a timeline item: its construction and
// destruction with its target and key list, the packed state word (current key index and draw
// mode), and the key list kept in frame order.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

// The state word: the signed 12-bit current key index in bits 20..31 (-2 none, -1 before the
// first key), the signed 3-bit draw mode in 17..19; the low 17 bits are kept by every operation.
inline constexpr uint32_t kElementKeyIndexShift = 20;
inline constexpr uint32_t kElementDrawModeShift = 17;
inline constexpr uint32_t kElementStateKept = 0x0001FFFF;
inline constexpr int32_t kElementKeyIndexNone = -2;
inline constexpr int32_t kElementKeyIndexBefore = -1;
inline constexpr uint8_t kElementVisible = 0x80;  // the flag byte (+24)

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_table;  // the plain element's class
void ElementTablesStaticInit();

// id 0, the target, no keys and no listeners, key index 0 and draw mode 0, visible.
uint32_t ElementCtor(uint32_t element, uint32_t target);
// Deletes the target and every key record through their classes and frees the key list.
void ElementDtor(uint32_t element);
uint32_t ElementDeletingDtor(uint32_t element, uint32_t flags);

int32_t ElementKeyIndex(uint32_t element);
int32_t ElementDrawMode(uint32_t element);
void ElementSetKeyIndex(uint32_t element, int32_t index);
void ElementSetIndexNone(uint32_t element);

// Makes the key list when the element has none, then room for count records (exactly count when
// it grows). False when the list or its storage cannot be had (the element then keeps no list, or
// its list unchanged) or past the vector's maximum (the length error).
bool ElementElementListReserve(uint32_t element, uint32_t count);
// Inserts the record after every record of its frame number or less, making the list when there
// is none; the list then owns it. False (the record not taken) when there is no room for it.
bool ElementElementListInsertSorted(uint32_t element, uint32_t record);

// Key times are frame numbers times rate x this.
inline constexpr float kElementFrameDuration = 0.01f;
// Class slots: a target's current part follows its class table; a part tweens in slot 2 and takes
// a key over in slot 3; an action runs in slot 2.
inline constexpr uint32_t kActionSlotRun = 2;

// The last key at or before time (keys at frame x scale), -1 when there is none.
int32_t ElementFindKeyIndex(uint32_t element, float time, float scale);
uint32_t ElementRecordActionCount(uint32_t record);
// The key in force at time goes to the target's current part, tweened towards the next key when
// that key names a curve; a newly reached key runs its actions when run_actions is set. Nothing
// without a key list, before the first key, or for an index the state word cannot hold.
void ElementApplyTime(uint32_t element, float time, int32_t rate, bool run_actions);
// The time applied, then handed to the target (SetTime, slot 7; Advance, slot 6).
void ElementSetTime(uint32_t element, float time, int32_t rate, bool run_actions);
void ElementAdvance(uint32_t element, float time, float dt, int32_t rate, bool run_actions);

}  // namespace tarn::ui
