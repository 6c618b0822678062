// The interface's resource side: the copy a page load takes of a page's or an image's block, and
// the chain of deferred calls that acquires a list of resource ids one registry step at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The interface's archive types: pages (two) and images.
inline constexpr uint16_t kInterfacePageTypeA = 0x34ED;
inline constexpr uint16_t kInterfacePageTypeB = 0x34E2;
inline constexpr uint16_t kInterfaceImageType = 0x34D4;

// Installs the page handler for both page types and the image handler in the registry's load
// table; a full bucket leaves its type without a handler (logged).
void InterfaceResourceHandlersInstall();

// The handlers are the acquire routines of the interface's types; outside the copy path each points
// the global stream buffer (g_interface_stream_buffer) at what it read.
// While a page load reads: the copy path into the InterfaceStream at request. Otherwise the page
// numbered by the entry's id is found or loaded and its root returned (0 when no page results).
uint32_t InterfacePageResourceHandler(uint32_t element, uint32_t request);
// While a page load reads: the copy path. Otherwise the named entry the InterfaceEntryRequest at
// request describes is acquired, the request and its copies freed, and its requester returned.
uint32_t InterfaceImageResourceHandler(uint32_t element, uint32_t request);

// Owned objects are at most this many; a longer walk means a broken list and stops (logged).
inline constexpr uint32_t kOwnedObjectLimit = 0x10000;

// Empties the owner's four layers; with full, also destroys the objects it owns, frees their list
// and forgets every loaded page (the next page loaded gets key 0).
void MediaManagerClear(uint8_t full);

// A handler reads its entry through RegistryBlockFetch, as every load handler does: the data a
// stream is given starts after the block's count word and word table, so a document or font file
// written by the tools sits at its first byte. Each handler's size is the fetch's (the body less
// the count word); the copy's last 4 bytes per table word, which lie past the block, are zero. The
// stream buffer is given the payload's own size instead, since it reads the archive's bytes in
// place.

// A new block of `size` bytes: the payload's first size - 4 * words bytes, then zeros. Table
// words whose bytes pass the size are refused (logged) and the block is all zeros. 0 when the heap
// has no room.
uint32_t InterfaceNodeCopy(uint32_t payload, uint32_t size, uint32_t words);

// The handlers' path while a page load reads its data: fetches entry `element`'s payload, puts
// size and copy into the InterfaceStream at stream and returns the copy (0, with both 0, when
// there is no block).
uint32_t InterfaceResourceCopy(uint32_t element, uint32_t stream);

// Acquires ids[0] and schedules itself for the rest, one id per deferred call; a running page load
// or a count of 0 ends the chain.
void InterfaceResourcePreloadStep(uint32_t ids, uint32_t count);

}  // namespace tarn::ui
