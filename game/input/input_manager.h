// The input manager's base routines: construction and destruction, posting event words into its
// three queues, reading the queues, the per-control queries (just pressed, just released, value)
// and the idle check that the frame-start job runs after the derived per-frame update.
#pragma once

#include <cstdint>

namespace tarn::input {

// The unset marker of the last activity time: no game clock time equals it.
inline constexpr float kInputActivityUnset = -1.0f;
// An axis counts as pressed past this magnitude.
inline constexpr float kInputPressThreshold = 0.5f;
// The idle check counts controls 16 to 19 as touched when the low byte of their value exceeds this.
inline constexpr uint8_t kInputActivityThreshold = 30;
// Seconds without activity after which the idle flag is set.
inline constexpr float kInputIdleLimit = 60.0f;

inline constexpr uint8_t kIdleButtonIds = 16;   // ids 0 to 15 are tested for a press
inline constexpr uint8_t kIdleControlIds = 20;  // ids 16 to 19 by their value

// Builds the base manager: empty slots, three empty queues with room for 64 events each.
uint32_t InputManagerInit(uint32_t manager);
// Deletes the devices it holds, frees the queues and clears the global manager pointer.
void InputManagerDestroy(uint32_t manager);
uint32_t InputManagerDelete(uint32_t manager, uint32_t flags);

void InputManagerPostEvent(uint32_t manager, uint32_t word);
// Append and insert one 32-bit word; false when the array cannot hold one more (its 8-bit count
// is at 255, or the heap has no room), in which case nothing changes.
bool ByteArrayPush32(uint32_t queue, uint32_t word);
bool ByteArrayInsertFront32(uint32_t queue, uint32_t word);

uint32_t InputQueueCount(uint32_t manager, uint8_t queue);
uint32_t InputQueueGet(uint32_t manager, uint8_t index, uint8_t queue);

// The InputControl of the global manager's device slot, or 0 (no manager, slot or control).
uint32_t InputControlAt(uint8_t slot, uint8_t id);
// The queries read the global manager; their first argument is not read.
uint32_t InputControlJustPressed(uint32_t manager, uint8_t slot, uint8_t id);
uint32_t InputControlJustReleased(uint32_t manager, uint8_t slot, uint8_t id);
int32_t InputControlValue(uint32_t manager, uint8_t slot, uint8_t id);

void InputIdleCheck(uint32_t manager);

}  // namespace tarn::input
