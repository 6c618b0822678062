// The interface's resource side: the copy a page load takes of a page's or an image's block, and
// the chain of deferred calls that acquires a list of resource ids one registry step at a time.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The request record the registry hands a handler: nine words; the copy reports its size in w3
// and its block in w4.
struct InterfaceResourceRequest {
  orvix::be<uint32_t> words[9];
};
static_assert(sizeof(InterfaceResourceRequest) == 36);
inline constexpr uint32_t kRequestSizeWord = 3;
inline constexpr uint32_t kRequestBlockWord = 4;

// A new block of `size` bytes: the node's bytes, except that its last 4n bytes are zero (n: the
// node's first word, little-endian). A node too short for its first word, or whose 4n passes its
// size, is refused (logged) and the block is all zeros. 0 when the heap has no room.
uint32_t InterfaceNodeCopy(uint32_t node, uint32_t size);

// The handlers' path while a page load reads its data: copies entry `element`'s node, puts size
// and block into the request and returns the block (0, with both words 0, when there is no node).
uint32_t InterfaceResourceCopy(uint32_t element, uint32_t request);

// Acquires ids[0] and schedules itself for the rest, one id per deferred call; a running page load
// or a count of 0 ends the chain.
void InterfaceResourcePreloadStep(uint32_t ids, uint32_t count);

}  // namespace tarn::ui
