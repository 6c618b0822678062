// The resource registry: resource ids become built objects through per-type load and acquire
// handlers (guest routines). An acquire of an unbuilt id queues a request that reads the
// resource's block from the archive in two steps (its length word, then the body); deferred calls
// run once a number of acquires have delivered; RegistryStep drives the reader once per frame and
// serves the bulk list, where building resources of the two bulk types is put off to later steps
// when the step has used its time. No lock: the busy bytes stop re-entry from its callbacks.
//
// Pool exhaustion and damaged blocks never write through address 0: an acquire that finds no free
// request, or whose block does not fit the archive, delivers 0 (logged); redirects are followed at
// most kMaxRedirectHops times.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kHandlerBuckets = 64;
inline constexpr uint32_t kHandlersPerBucket = 8;
inline constexpr uint32_t kRequestCount = 32768;
inline constexpr uint32_t kDeferredCallCount = 24576;
inline constexpr uint16_t kNoDeferredCall = 0xFFFF;
inline constexpr uint32_t kBulkListReserve = 128;
inline constexpr uint32_t kBulkBytesLimit = 0x200000;
inline constexpr uint16_t kBulkTypeA = 0x6836;
inline constexpr uint16_t kBulkTypeB = 0xE150;

// AcquireRequest state bits.
struct RequestState {
  static constexpr uint16_t kAddReference = 0x0002;  // caller: one more reference per delivery
  static constexpr uint16_t kUnkeyed = 0x0004;       // caller: keep the object out of the address index
  static constexpr uint16_t kHeaderRead = 0x0100;    // length-word read in flight
  static constexpr uint16_t kBodyWaiting = 0x0200;   // body length known, body read not yet asked
  static constexpr uint16_t kBodyRead = 0x0400;      // body read in flight
  static constexpr uint16_t kFinishWaiting = 0x0800; // the step finishes it
  static constexpr uint16_t kFree = 0x1000;
  static constexpr uint16_t kPhases = kHeaderRead | kBodyWaiting | kBodyRead | kFinishWaiting;
};

// The body-length word of a request: the length (below 2^28) and, in the top bits, how many
// redirects the request has followed and whether its block was found damaged.
struct RequestBodyWord {
  static constexpr uint32_t kLengthMask = 0x0FFFFFFF;
  static constexpr uint32_t kHopShift = 28;
  static constexpr uint32_t kHopMask = 0x7;
  static constexpr uint32_t kDamaged = 0x80000000;
};
inline constexpr uint32_t kMaxRedirectHops = RequestBodyWord::kHopMask;

struct ResourceHandlerEntry {
  orvix::be<uint32_t> function;  // guest address, 0 when the place is free
  orvix::be<uint16_t> type;
  orvix::be<uint16_t> spare;
};
static_assert(sizeof(ResourceHandlerEntry) == 8);

struct ResourceHandlerTable {
  ResourceHandlerEntry entries[kHandlerBuckets][kHandlersPerBucket];
  uint8_t unused[4096];
};
static_assert(sizeof(ResourceHandlerTable) == 8192);

struct AcquireRequest {
  orvix::be<uint32_t> element;  // the free-list link while free
  orvix::be<uint32_t> body_length;  // RequestBodyWord
  orvix::be<uint32_t> user;
  orvix::be<uint32_t> result_slot;  // 0 for none
  orvix::be<uint16_t> deferred;     // index into the deferred calls, kNoDeferredCall for none
  orvix::be<uint16_t> state;        // RequestState
};
static_assert(sizeof(AcquireRequest) == 20);

struct DeferredCall {
  orvix::be<uint32_t> function;  // the free-list link while free
  orvix::be<uint32_t> countdown;
  orvix::be<uint32_t> arguments[4];
};
static_assert(sizeof(DeferredCall) == 24);

struct ResourceBulkEntry {
  AcquireRequest request;
  orvix::be<uint32_t> buffer;  // game-heap copy of the body, 0 for a repeated element
  orvix::be<uint32_t> buffer_length;
  orvix::be<float> cost;       // estimated seconds of building
};
static_assert(sizeof(ResourceBulkEntry) == 32);

struct ResourceBulkList {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};

struct ResourceRegistry {
  orvix::be<uint32_t> directory;       // IdRegistry
  orvix::be<uint32_t> callback_index;  // of ResourceLoadDone in the archive reader
  uint8_t load_busy;
  uint8_t acquire_busy;
  uint8_t padding0[2];
  ResourceHandlerTable load_handlers;
  ResourceHandlerTable acquire_handlers;
  orvix::be<uint32_t> request_count;
  orvix::be<uint32_t> request_free;  // address of the first free request, 0 when none
  AcquireRequest requests[kRequestCount];
  orvix::be<uint32_t> waiting_count;  // requests in state kBodyWaiting or kFinishWaiting
  orvix::be<uint32_t> open_deferred;  // address of the DeferredCall new acquires attach to
  orvix::be<uint32_t> attach_count;
  orvix::be<uint32_t> deferred_in_use;
  orvix::be<uint32_t> deferred_free;  // address of the first free DeferredCall, 0 when none
  DeferredCall deferred_calls[kDeferredCallCount];
  ResourceBulkList bulk;
  orvix::be<uint32_t> bulk_bytes;
  orvix::be<uint32_t> bulk_peak;
  uint8_t padding1[4];
  orvix::be<double> step_time;  // game-clock seconds at the start of the current step
};
static_assert(offsetof(ResourceRegistry, load_handlers) == 12);
static_assert(offsetof(ResourceRegistry, request_count) == 16396);
static_assert(offsetof(ResourceRegistry, requests) == 16404);
static_assert(offsetof(ResourceRegistry, waiting_count) == 671764);
static_assert(offsetof(ResourceRegistry, deferred_calls) == 671784);
static_assert(offsetof(ResourceRegistry, bulk) == 1261608);
static_assert(offsetof(ResourceRegistry, step_time) == 1261632);
static_assert(sizeof(ResourceRegistry) == 1261640);

// Seconds and per-byte costs that pace building (values of the game's data).
inline constexpr float kBulkThreshold = 0.005f;      // a step may put building off after this long
inline constexpr float kStepBudget = 0.012f;         // building must not carry a step past this
inline constexpr float kBulkCostPerByteA = 2.0e-8f;  // type kBulkTypeA
inline constexpr float kBulkCostPerByteB = 5.0e-8f;  // type kBulkTypeB
inline constexpr float kRepeatedBulkCost = 0.0f;     // never chooses a record by itself
// A step with no request outstanding has all the time it needs: its bulk list drains at once.
inline constexpr double kIdleStepTime = 1.0e30;
// The drain's: a step younger than the quiet time builds its first record whatever it costs.
inline constexpr float kDrainBudgetLimit = 0.012f;
inline constexpr float kDrainMinimumEstimate = 0.0f;
inline constexpr float kDrainQuietTime = 0.002f;

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_resource_registry;

uint32_t RegistryAcquireById(uint32_t registry, uint32_t id, uint32_t flags, uint32_t user, uint32_t result_slot);

// The kinds a record acquired by id may have: one, or any of two or three.
struct RecordKinds {
  uint16_t a;
  uint16_t b;
  uint16_t c;
  constexpr RecordKinds(uint16_t kind) : a(kind), b(kind), c(kind) {}  // NOLINT: one kind reads as itself
  constexpr RecordKinds(uint16_t kind_a, uint16_t kind_b) : a(kind_a), b(kind_b), c(kind_b) {}
  constexpr RecordKinds(uint16_t kind_a, uint16_t kind_b, uint16_t kind_c) : a(kind_a), b(kind_b), c(kind_c) {}
  constexpr bool Has(uint16_t kind) const { return kind == a || kind == b || kind == c; }
};
// Any kind (the redirect kind, which no caller reads): what RegistryAcquireById accepts.
inline constexpr RecordKinds kAnyRecordKind{0xFFFF};
// RegistryAcquireById for a caller that reads the record as one of kinds: an id that names a record
// of another kind is acquired as none (0 in the slot, the open deferred call counted down, 0
// answered), logged, so that no loader reads a record as one it is not. A redirect's target is
// checked when the redirect is followed; a refused target delivers 0.
uint32_t RegistryAcquireByIdOfKind(uint32_t id, RecordKinds kinds, uint32_t flags, uint32_t user, uint32_t result_slot);
// Whether id names a registry entry of one of kinds, or a redirect (whose target is checked as it is
// followed).
bool RegistryIdIsOfKind(uint32_t id, RecordKinds kinds);
// A call of function with a1 to a4 once count more acquires have delivered. The For form names what
// a1 must be when the call runs: a record the registry built of kind, or kNotARegistryRecord for a
// record of the caller's own; a call handed anything else is refused, logged, as is one whose
// record was withdrawn. The plain form checks nothing, for a record that may be of many kinds.
void DeferredCallPost(uint32_t function, uint32_t count, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);
inline constexpr uint16_t kNotARegistryRecord = 0;  // no type is registered as 0
void DeferredCallPostFor(uint16_t kind, uint32_t function, uint32_t count, uint32_t a1, uint32_t a2, uint32_t a3,
                         uint32_t a4);
// Takes back what the registry holds for a record of bytes at record that is about to be freed:
// a pending acquisition whose slot lies in it delivers nowhere and adds no reference, and a
// deferred call handed an address in it counts down without running. Returns how many.
uint32_t RegistryWithdraw(uint32_t record, uint32_t bytes);
void RegistryStep(uint32_t registry, uint8_t read);
void RegistryRunPending(uint32_t registry);
void ResourceRegistryInit(uint32_t registry);
void ResourceBulkListFree(uint32_t registry);
// The registry's handler tables that start-up fills: load handlers build an entry's object as
// the entry is read, link handlers (acquire_handlers) get the object of a loaded entry as it is
// acquired.
enum class HandlerTable { kLoad, kLink };
inline uint32_t ResourceHandlerTableAddress(uint32_t registry, HandlerTable which) {
  return registry + uint32_t(which == HandlerTable::kLoad ? offsetof(ResourceRegistry, load_handlers)
                                                          : offsetof(ResourceRegistry, acquire_handlers));
}

// The one registration: the handler takes the first free slot of its type's bucket; a full bucket
// keeps its eight and refuses the ninth, logged with the type and the bucket (false).
bool ResourceHandlerRegister(uint32_t table, uint16_t type, uint32_t function);
// The same into a table of the registry in g_resource_registry; refused (logged) while there is none.
bool ResourceHandlerRegister(HandlerTable which, uint16_t type, uint32_t function);
// ((type >> 4) AND 0x3E) XOR (type AND 0x1F).
uint32_t ResourceHandlerBucket(uint16_t type);

uint32_t ResourceLoadHandlerFind(uint32_t registry, uint16_t type);
uint32_t ResourceAcquireHandlerFind(uint32_t registry, uint16_t type);
uint32_t ResourceConstruct(uint32_t registry, uint32_t request);
void DeferredCallTick(uint32_t registry);
// Counts a deferred call down by one; at 0 its function runs and the record is freed.
void DeferredCallCountDown(uint32_t registry, uint16_t number);
// Adds one to the 16-bit reference count at the start of object.
void RefCounted16Add(uint32_t object);
void ResourceRequestFinish(uint32_t registry, uint32_t request);
uint32_t ResourceBulkLoad(uint32_t registry, uint32_t request);
void ResourceLoadDone(uint32_t bytes, uint32_t position, uint32_t length, uint32_t request);
void ResourceBulkDrain(uint32_t registry);

}  // namespace tarn::core
