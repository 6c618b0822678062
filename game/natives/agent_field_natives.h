// The agent field natives: single fields of the current object's area agent read and written by
// scripts, an append to the agent's point list (its detour circles) and a path request posted for
// the agent. Without an agent the setters and appends change nothing and the readers answer 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Room a point list starts with after its reset.
inline constexpr uint32_t kAgentPointsStart = 3;

// The current area, else the near area.
uint32_t NativeGetAgentArea();
// The time spent outside every area.
float NativeGetAgentFloat();
void NativeSetAgentWordA(uint32_t word);
uint32_t NativeGetAgentWordA();
void NativeSetAgentWordB(uint32_t word);
uint32_t NativeGetAgentWordB();
// Steps per update = a but at least 1; the creation byte = b.
void NativeSetAgentSettings(uint8_t a, uint8_t b);
// The agent's route status: 0 searching, 1 found, 2 none.
uint32_t NativeGetAgentQueryResult();
void NativeSetAgentAreaMask(uint16_t mask);
// Appends {value, *position} to the point list, emptied first when the route changed since the last
// append. An unreadable position or a list that cannot grow appends nothing.
void NativeAddAgentPoint(uint32_t unused, uint32_t position, float value);
// Queues a path request from *start to *end for the agent and answers the queue's new request
// count; 0, nothing queued, without an agent, with an unreadable point or a full queue (the agent's
// status then reads 2).
uint32_t NativePostSegmentQuery(uint32_t unused, uint32_t start, uint32_t end, uint8_t flags, float value);

}  // namespace tarn::natives
