// The one queue of path requests and of area records waiting for their occupant refresh, served
// once per frame by the path-request job. The queue is a block of the game heap; its pointer is a
// global word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

inline constexpr uint32_t kPathRequestSlots = 256;
inline constexpr uint32_t kRefreshSlots = 256;

struct PathRequest {
  orvix::be<uint32_t> agent;  // AreaAgent; 0 for a request whose agent has gone
  math::Vec3 start;
  math::Vec3 goal;
  uint8_t option;
  uint8_t padding29[3];
  orvix::be<float> parameter;
};
static_assert(offsetof(PathRequest, start) == 4 && offsetof(PathRequest, goal) == 16 &&
              offsetof(PathRequest, option) == 28 && offsetof(PathRequest, parameter) == 32);
static_assert(sizeof(PathRequest) == 36);

struct PathRequestQueue {
  uint8_t stop;  // 1: the frame's path work stops early; the job clears it after each run
  uint8_t padding1[3];
  orvix::be<uint32_t> request_count;
  orvix::be<uint32_t> refresh_count;
  PathRequest requests[kPathRequestSlots];
  orvix::be<uint32_t> refresh[kRefreshSlots];  // TableRecords, each with its queued byte set
};
static_assert(offsetof(PathRequestQueue, request_count) == 4 && offsetof(PathRequestQueue, refresh_count) == 8 &&
              offsetof(PathRequestQueue, requests) == 12 && offsetof(PathRequestQueue, refresh) == 9228);
static_assert(sizeof(PathRequestQueue) == 10252);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_path_request_queue;  // the queue, or 0

// The engine start-up's queue: an empty one (no requests, no refreshes, no stop) from the heap,
// stored in g_path_request_queue; the global stays 0 when the heap has no room (logged).
void PathRequestQueueCreate();
// The collector's mark of the queue: its block once, then every queued request's agent and every
// refresh record relocated and marked with what they hold. Counts are held to the slots.
void PathRequestQueueGcMark(uint32_t queue);
// At exit: the queue emptied (no request, no refresh) and freed, then the area engine table;
// both globals are cleared.
void PathRequestQueueRelease();
// The area engine table's collector root; the table holds plain words only.
void AreaEngineTableGcRelocate();

// Queues record (a TableRecord) for its occupant refresh unless its queued byte says it waits
// already. False, nothing queued, when there is no queue or its refresh list is full.
bool PathRequestQueueAddRefresh(uint32_t record);
// Takes record out of the refresh list (the others keep their order) and clears its queued byte.
void PathRequestQueueDropRefresh(uint32_t record);
// Takes every request of agent out of the queue (the others keep their order).
void PathRequestQueueDropAgent(uint32_t agent);

}  // namespace tarn::areas
