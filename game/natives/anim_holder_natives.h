// The natives on the current object's animation record (its AnimRecord, the holder of its clip
// banks and playback record): its fields, speed and period, and queries of its clips by id.
//
// Every native here, and every animation native that works through the record, first takes the
// record with CurrentAnimHolder: without a current object, without type bit 0x10 or with a record
// pointer of 0 there is none, and the native changes nothing and gives 0 (kAnimK0 for a float).
#pragma once

#include <cstdint>

namespace tarn::natives {

// The current object's animation record, or 0.
uint32_t CurrentAnimHolder();

uint32_t NativeAnimChainExists(uint32_t id);
// 1 when an entry of the clip has a weight-group track (kind 5).
uint32_t NativeAnimChainHasTrackKind5(uint32_t id);
// The clip's seconds (kAnimK0 without the clip), divided by the record's rate when the flag's low
// byte is set: a rate of 0 gives the IEEE quotient.
float NativeAnimChainDuration(uint32_t id, uint32_t scale);
// The bank's first id plus its byte +5, 16 bits; without a bank the bank set's word +2; else -1.
int32_t NativeAnimChainTableEndId();
void NativeAnimHolderGetVectorA(uint32_t out);
void NativeAnimHolderGetVectorB(uint32_t out);
uint32_t NativeAnimHolderGetTag();
void NativeAnimHolderSetTag(uint32_t value);
uint32_t NativeAnimHolderTestFlags(uint32_t mask);
void NativeAnimHolderChangeFlags(uint32_t set, uint32_t clear);
float NativeAnimHolderGetSpeed();
void NativeAnimHolderSetSpeed(float speed);
void NativeAnimHolderTakeSignal();
// Period p, rate kOne / p (a period of 0 gives an infinite rate) and a random phase below the rate.
void NativeAnimHolderSetPeriod(float period);
float NativeAnimHolderGetPeriod();
void NativeAnimHolderSetLevel(uint32_t level);
void NativeAnimHolderSetOption(uint32_t flag);
void NativeAnimHolderSetFactor(float factor);

}  // namespace tarn::natives
