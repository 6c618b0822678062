// The work-item array that the work-item job processes: a capacity, two counters of the
// work-item code, and an array of five-word items. The character side's start-up creates it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::app {

struct WorkItem {
  orvix::be<uint32_t> words[5];
};
static_assert(sizeof(WorkItem) == 20);

struct WorkItemArray {
  orvix::be<uint16_t> capacity;
  orvix::be<uint16_t> counters[2];  // 0 at creation
  uint8_t padding[2];
  orvix::be<uint32_t> items;  // capacity items, not cleared
};
static_assert(offsetof(WorkItemArray, items) == 8);
static_assert(sizeof(WorkItemArray) == 12);

// Allocates the array and its items from the game heap, each under the heap lock; 0 (logged), with
// nothing left allocated, when either allocation fails.
uint32_t WorkItemArrayCreate(uint16_t capacity);

}  // namespace tarn::app
