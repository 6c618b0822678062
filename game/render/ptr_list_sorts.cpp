#include "game/render/ptr_list_sorts.h"

#include <algorithm>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/renderer.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<core::ShortArray> g_sort_scratch{"render.sort_scratch"};

void PtrListSortByWordKey(uint32_t list, uint32_t context) {
  core::LeastFormCallRecord("PtrListSortByWordKey", list, context);
}
void PtrListSortByReciprocal(uint32_t list, uint32_t context) {
  core::LeastFormCallRecord("PtrListSortByReciprocal", list, context);
}
void PtrListSortByLinkedKey(uint32_t list, uint32_t context) {
  core::LeastFormCallRecord("PtrListSortByLinkedKey", list, context);
}

void RadixPassByWordKey(uint32_t source, uint32_t destination, uint32_t count, uint32_t, uint32_t) {
  core::LeastFormCallRecord("RadixPassByWordKey", source, destination, count);
}
void RadixPassByReciprocal(uint32_t source, uint32_t destination, uint32_t count, uint32_t, uint32_t) {
  core::LeastFormCallRecord("RadixPassByReciprocal", source, destination, count);
}
void RadixPassByLinkedKey(uint32_t source, uint32_t destination, uint32_t count, uint32_t, uint32_t) {
  core::LeastFormCallRecord("RadixPassByLinkedKey", source, destination, count);
}

namespace {

void DropFront(core::ShortArray& array, uint32_t n, uint32_t element_size) {
  const uint32_t count = array.count;
  const uint32_t dropped = std::min(n, count);
  if (dropped == 0) return;
  if (dropped < count) {
    uint8_t* data = &core::GuestRef<uint8_t>(array.data);
    std::memmove(data, data + dropped * element_size, (count - dropped) * element_size);
  }
  array.count = uint16_t(count - dropped);
}

}  // namespace

void ParallelArraysDropFront(uint32_t pair, uint32_t n) {
  ChannelBatchLists& lists = core::GuestRef<ChannelBatchLists>(pair);
  DropFront(lists.objects, n, sizeof(uint32_t));
  DropFront(lists.words, n, sizeof(uint32_t));
}

}  // namespace tarn::render
