// The script array natives: scripts create, fill, search and destroy the growable arrays that the
// handle table names, and move single elements to and from the script value stack.
//
// Only NativeArrayIsValid tests its handle as the scripts see it; every other native does nothing
// and gives 0 (NativeArrayFind -1) for a dead handle, and reads of an empty array or of an index
// outside the count do the same. Record elements (sizes other than 1, 2 and 4) travel through the
// value stack as whole words.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Element bytes by the script's value type code: 35 always gives 4, and codes the type list
// does not name are plain words.
uint16_t ArrayTypeElementSize(uint8_t type);

// A new array of the type's element size with room for capacity elements: 11 holds narrow
// strings, 34 wide ones. Its handle, or -1 when no array can be made. The first argument is not
// read.
uint32_t NativeArrayCreate(uint32_t unused, uint32_t type, uint32_t capacity);
uint32_t NativeArrayDestroy(uint32_t handle);
void NativeArraySetUserByte(uint32_t handle, uint32_t byte);
void NativeArrayClear(uint32_t handle);
void NativeArrayPush(uint32_t handle, uint32_t value);
void NativeArrayPushSized(uint32_t handle, uint32_t pointer, uint32_t size);
uint32_t NativeArrayPop(uint32_t handle);
void NativeArrayPopToStack(uint32_t handle);
void NativeArraySet(uint32_t handle, int32_t index, uint32_t value);
void NativeArraySetSized(uint32_t handle, int32_t index, uint32_t pointer, uint32_t size);
void NativeArrayInsert(uint32_t handle, int32_t index, uint32_t value, uint32_t mode);
void NativeArrayInsertSized(uint32_t handle, int32_t index, uint32_t pointer, uint32_t size, uint32_t mode);
void NativeArrayRemove(uint32_t handle, int32_t index, uint32_t mode);
void NativeArrayReserve(uint32_t handle, uint32_t capacity);
uint32_t NativeArrayIsValid(uint32_t handle);
uint32_t NativeArrayCount(uint32_t handle);
uint32_t NativeArrayLast(uint32_t handle);
void NativeArrayLastToStack(uint32_t handle);
uint32_t NativeArrayGet(uint32_t handle, int32_t index);
void NativeArrayGetToStack(uint32_t handle, int32_t index);
int32_t NativeArrayFind(uint32_t handle, uint32_t value, int32_t after);

}  // namespace tarn::natives
