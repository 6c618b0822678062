// The script signal natives: scripts define numbered signals' parameter lists, subscribe the
// running object's components to them, raise them to every subscriber or to a list of objects,
// read and write their parameter values and look at the raise and dispatch levels. Signals are
// the channels of the script runtime's channel table.
//
// A signal id outside the table, a parameter index past the signal's parameters (or of a signal
// without parameters), a vector access to a parameter that holds no vector, a queued code past
// the table's room and a read of the raise stack while none is raised are refused: nothing
// changes and the result is 0.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The signal whose definition the definition natives address.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_signal_id;

// The running object's component named by selector (255: the component whose script runs).
inline constexpr uint8_t kRunningComponent = 255;

void NativeSignalDefineBegin(uint32_t id);
void NativeSignalAddParam1();
void NativeSignalAddParam2();
void NativeSignalAddParam3();
void NativeSignalAddParam4();
void NativeSignalAddParam5();
void NativeSignalDefineEnd();
uint32_t NativeSignalIsDefined(uint32_t id);
void NativeSignalEmpty();

void NativeSignalSubscribe(uint32_t id, uint32_t handler, uint32_t selector);
void NativeSignalUnsubscribe(uint32_t id, uint32_t handler, uint32_t selector);
// To the count objects of the word list at list, or with list 0 to every subscriber; flag not 0:
// active objects only.
void NativeSignalRaise(uint32_t id, uint32_t list, uint32_t count, uint32_t flag);
// To the objects of a script array of words.
void NativeSignalRaiseArray(uint32_t id, uint32_t handle, uint32_t flag);

float NativeSignalParamFloat(uint32_t id, uint32_t index);
uint32_t NativeSignalParamInt(uint32_t id, uint32_t index);
// Result kind 7: the parameter's vector (zeros when refused).
void NativeSignalParamVec3(uint32_t result, uint32_t id, uint32_t index);
// The parameter's block (its word an address, with its size) copied to destination, or pushed
// on the value stack as whole words.
void NativeSignalParamCopy(uint32_t id, uint32_t index, uint32_t destination);
void NativeSignalParamPush(uint32_t id, uint32_t index);
void NativeSignalSetParamFloat(uint32_t id, uint32_t index, float value);
void NativeSignalSetParamInt(uint32_t id, uint32_t index, uint32_t value);
void NativeSignalSetParamVec3(uint32_t id, uint32_t index, uint32_t vector);
void NativeSignalSetParamBlock(uint32_t id, uint32_t index, uint32_t address, uint32_t size);

// The signal of the innermost raise, 0 when none is being raised.
uint32_t NativeSignalCurrentId();
// 1 when a dispatch level runs the VM's running set and entry while a signal is raised.
uint32_t NativeSignalIsHandling();
// The state that the innermost level (selector 255), or the first level that runs the running
// set, was dispatched in; else the state of the set's entry selector.
uint32_t NativeSignalHandlerState(uint32_t selector);
// Sets the state that the dispatched entry leaves with (a) and whether its wait is cancelled (b),
// on the lowest level that runs the same set and entry as the innermost one; nothing without a
// level.
void NativeSignalSetFrameBytes(uint32_t a, uint32_t b);

// The record byte of an object script record (ObjectExtension::byte56); 0 for a record that
// cannot be read.
uint32_t NativeScriptRecordByte(uint32_t record);
// The reference count of object index of the record's object table when bit 0 of its state
// flags is set, else -1 (also past the table's count or for a record or object that cannot be
// read).
int32_t NativeScriptRecordObjectCount(uint32_t record, uint32_t index);

}  // namespace tarn::natives
