// The natives over parameter entries (objects::ParamEntry in physics::g_entry_handle_table): make
// one for the current object and a loaded definition, drop it, read its fields and hand changes of
// its value to the entry's own setters (objects::ParamEntrySetA, SetB, SetC).
//
// Other names: the entry's source is its definition (ParamEntry::def), the source's length the
// definition's duration; the entry's scale is ParamEntry::duration; running, hold and end are
// ramping, handed_off and finished; the word table is the entry's group objects.
//
// A handle that names no entry does nothing and answers 0. A scale or duration of 0 passes an
// infinite float on (the setters clamp it); a float that is not a number never reaches the entry.
#pragma once

#include <cstdint>

namespace tarn::natives {

// A new handle for the current object and source, or physics::kNoEntryHandle when either is 0 or
// the source is not a definition of the table's list.
uint32_t NativeParamEntryCreate(uint32_t source);
void NativeParamEntryDelete(uint32_t handle);
uint32_t NativeParamEntrySource(uint32_t handle);
// Group object index (low byte); 0 past the entry's groups.
uint32_t NativeParamEntryWord(uint32_t handle, uint32_t index);
uint32_t NativeParamEntryIsRunning(uint32_t handle);
float NativeParamEntryValue(uint32_t handle);
float NativeParamEntryScaledValue(uint32_t handle);
float NativeParamEntryScale(uint32_t handle);
float NativeParamEntryLength(uint32_t handle);
float NativeParamEntryDuration(uint32_t handle);
void NativeParamEntryStart(uint32_t handle, uint32_t direction, uint32_t hold);
void NativeParamEntryStop(uint32_t handle);
void NativeParamEntryResume(uint32_t handle);
void NativeParamEntryJumpToEnd(uint32_t handle);
void NativeParamEntrySetValueB(uint32_t handle, float value);
void NativeParamEntrySetTimeB(uint32_t handle, float time);
void NativeParamEntrySetValueC(uint32_t handle, float value);
void NativeParamEntrySetTimeC(uint32_t handle, float time);
void NativeParamEntrySetScale(uint32_t handle, float scale);
void NativeParamEntrySetDuration(uint32_t handle, float duration);

}  // namespace tarn::natives
