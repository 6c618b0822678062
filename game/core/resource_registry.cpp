/*
 * Turns an id into a loaded object, at once when the directory already holds one, otherwise
 * through a request that runs over later steps. An acquisition takes a request from the free list
 * and asks for the block's header; ResourceLoadDone then asks for the body, and
 * ResourceRequestFinish builds the object, follows a redirect or hands the request to the bulk
 * list. Completions that arrive during a load handler or a blocking read only park the request,
 * and RegistryStep resumes it. waiting_count must match the parked requests, since it drives the
 * step's loop.
 */
#include "game/core/resource_registry.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/resource_kinds_by_loader.h"
#include "game/core/data_archive_reader.h"
#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/vectors.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::core {

using orvix::be;
using RS = RequestState;
using BW = RequestBodyWord;

// Holds the registry's guest address, or 0 while there is none. Most entry points here read it
// instead of taking the registry as an argument.
bridge::PlacedGuestGlobal<be<uint32_t>> g_resource_registry{"core.resource_registry"};

namespace {

// How long RegistryRunPending waits without any request or bulk record finishing.
constexpr auto kRunPendingStallLimit = std::chrono::seconds(30);
// A redirect's body: its header word, then the target's id.
constexpr uint32_t kRedirectBodyLength = 8;
constexpr uint32_t kRedirectTargetOffset = 4;

// The id that names no resource.
constexpr uint32_t kNoId = 0xFFFFFFFF;

// The kinds each request's caller reads its record as, beside the guest record (which has no room
// for them), for the redirects that requests follow. No caller reads a redirect, so its kind
// stands for "any".
constexpr RecordKinds kAnyKinds = kAnyRecordKind;
static_assert(kAnyKinds.a == kRedirectType && kAnyKinds.b == kRedirectType);
// Indexed by request number alone, so it serves one registry at a time. An entry is rewritten
// whenever its request is taken, which is why ResourceRegistryInit need not clear it.
std::array<uint64_t, kRequestCount> g_request_kinds;  // RecordKinds a << 32 | b << 16 | c

// What each deferred call's first argument must be, beside the guest record as the request kinds
// are: a record the registry built of one kind, no record the registry built (kNotARegistryRecord),
// or anything. A withdrawn call's record has gone: it counts down but does not run.
struct DeferredCallCheck {
  uint16_t kind = kRedirectType;
  bool withdrawn = false;
};
std::array<DeferredCallCheck, kDeferredCallCount> g_deferred_checks;

// Finds the request's number from its address: the distance from the start of the requests array
// divided by the record size. The address must be that of a request inside this registry, not of a
// copy such as the bulk drain's.
uint64_t& KindsWord(uint32_t registry, uint32_t request) {
  return g_request_kinds[(request - registry - uint32_t(offsetof(ResourceRegistry, requests))) / sizeof(AcquireRequest)];
}
RecordKinds KindsOf(uint32_t registry, uint32_t request) {
  const uint64_t word = KindsWord(registry, request);
  return {uint16_t(word >> 32), uint16_t(word >> 16), uint16_t(word)};
}
void KindsSet(uint32_t registry, uint32_t request, RecordKinds kinds) {
  KindsWord(registry, request) = uint64_t(kinds.a) << 32 | uint64_t(kinds.b) << 16 | kinds.c;
}

// Whether a record of kind may be given to a caller that reads kinds; a refusal is logged.
bool KindAccepted(uint32_t id, uint16_t kind, RecordKinds kinds) {
  // A set that contains the redirect type accepts every kind, because that type stands for "any"
  // here.
  if (kinds.Has(kRedirectType) || kinds.Has(kind)) return true;
  // A set of fewer than three kinds repeats its last one, so equal fields tell how many distinct
  // kinds the message has to name.
  if (kinds.a == kinds.b && kinds.b == kinds.c) {
    ORVIX_LOG_ERROR(CoreLog(), "Resource registry: id {:#010x} names a record of kind {:#06x}, not {:#06x}; not acquired",
                    id, kind, kinds.a);
  } else if (kinds.b == kinds.c) {
    ORVIX_LOG_ERROR(CoreLog(),
                    "Resource registry: id {:#010x} names a record of kind {:#06x}, not {:#06x} or {:#06x}; not acquired",
                    id, kind, kinds.a, kinds.b);
  } else {
    ORVIX_LOG_ERROR(CoreLog(),
                    "Resource registry: id {:#010x} names a record of kind {:#06x}, not {:#06x}, {:#06x} or {:#06x}; "
                    "not acquired",
                    id, kind, kinds.a, kinds.b, kinds.c);
  }
  return false;
}

// state with the bits of clear cleared and next set.
uint16_t Enter(uint16_t state, uint16_t clear, uint16_t next) { return uint16_t((state & ~clear) | next); }

ResourceRegistry& Reg(uint32_t registry) { return GuestRef<ResourceRegistry>(registry); }
AcquireRequest& Req(uint32_t request) { return GuestRef<AcquireRequest>(request); }

uint32_t DeferredAddress(uint32_t registry, uint16_t number) {
  return registry + offsetof(ResourceRegistry, deferred_calls) + number * sizeof(DeferredCall);
}

void WriteSlot(uint32_t slot, uint32_t object) {
  if (slot != 0) GuestRef<be<uint32_t>>(slot) = object;
}

// Registration fills a bucket from the front, so the first entry of type 0 ends the search. When a
// type was registered twice, the earlier handler is the one found.
uint32_t HandlerFind(const ResourceHandlerTable& table, uint16_t type) {
  for (const ResourceHandlerEntry& e : table.entries[ResourceHandlerBucket(type)]) {
    if (e.type == type) return e.function;
    if (e.type == 0) return 0;
  }
  return 0;
}

// acquire_busy is up while the handler runs, so that acquisitions the handler makes itself neither
// attach to the open deferred call nor tick it. Those counts belong to the code that posted the
// call.
void RunAcquireHandler(uint32_t registry, uint16_t type, uint32_t object, uint32_t user) {
  const uint32_t h = ResourceAcquireHandlerFind(registry, type);
  if (h == 0) return;
  Reg(registry).acquire_busy = 1;
  bridge::GuestInvoke(h, object, user);
  Reg(registry).acquire_busy = 0;
}

// A free request reuses its element field as the link to the next free one. Whatever is needed
// from the request, the element above all, must be read before this.
void FreeRequest(uint32_t registry, uint32_t request) {
  ResourceRegistry& r = Reg(registry);
  AcquireRequest& q = Req(request);
  q.state = uint16_t(q.state | RS::kFree);
  q.element = r.request_free;
  r.request_free = request;
  r.request_count = r.request_count - 1;
}

// Completion: the object goes to the result slot, the reference and the deferred call are counted,
// and the request is freed.
void RequestComplete(uint32_t registry, uint32_t request, uint32_t object, uint16_t flags) {
  // The slot is written and the reference added before the countdown, because the countdown may
  // run the deferred call, and that call may read the slot.
  AcquireRequest& q = Req(request);
  WriteSlot(q.result_slot, object);
  if ((flags & RS::kAddReference) != 0 && object != 0) RefCounted16Add(object);
  if (q.deferred != kNoDeferredCall) DeferredCallCountDown(registry, q.deferred);
  if ((flags & RS::kFinishWaiting) != 0) Reg(registry).waiting_count = Reg(registry).waiting_count - 1;
  FreeRequest(registry, request);
}

// A request whose block cannot be read: the step finishes it with no object.
void MarkDamaged(uint32_t registry, uint32_t request) {
  AcquireRequest& q = Req(request);
  // The damage bit sits beside the length and hop count in the same word, so it is added without
  // disturbing them. The request is not completed here but parked, and RegistryStep later finishes
  // it through the normal path with a null object.
  q.body_length = q.body_length | BW::kDamaged;
  q.state = Enter(q.state, RS::kPhases, RS::kFinishWaiting);
  Reg(registry).waiting_count = Reg(registry).waiting_count + 1;
}

void AskBody(uint32_t registry, uint32_t request, uint32_t length) {
  const ResourceRegistry& r = Reg(registry);
  // A refused read will bring no completion for this request; marking it damaged lets the step end
  // it instead of leaving it in the body phase for good.
  if (RegistryRequestBody(r.directory, Req(request).element, length, request, r.callback_index) == 0) {
    MarkDamaged(registry, request);
  }
}

// Follows a redirect entry: 1 when the request goes on for the target.
uint32_t FollowRedirect(uint32_t registry, uint32_t request, uint16_t flags, uint32_t* object) {
  ResourceRegistry& r = Reg(registry);
  AcquireRequest& q = Req(request);
  const uint32_t dir = r.directory;
  *object = 0;
  bridge::GuestStackFrame frame;
  auto length = frame.Local<be<uint32_t>>();
  const uint32_t b = RegistryBlockTake(dir, q.element, length.address());
  // The target's id is the second word, so a block shorter than 8 bytes holds no complete target
  // and the acquisition ends with a null object.
  if (b == 0 || *length < kRedirectBodyLength) return 0;
  const uint32_t target = GuestLe32(b + kRedirectTargetOffset);
  const int32_t e = target == kNoId ? kIdHashNotFound : DirectoryFindId(dir, target);
  if (e == kIdHashNotFound) return 0;
  // The target is checked against the kinds the original caller asked for, which stay with the
  // request across hops. A target that is a redirect again passes here and its own target is
  // checked on the next hop.
  if (const uint16_t kind = DirectoryEntry(dir, uint32_t(e))->type;
      kind != kRedirectType && !KindAccepted(target, kind, KindsOf(registry, request))) {
    return 0;
  }
  // The hop count travels in the upper part of body_length. It starts at 0 and is compared before
  // being raised, so exactly kMaxRedirectHops redirects can be followed and the next one is
  // refused; this also ends a cycle.
  const uint32_t hops = (q.body_length >> BW::kHopShift) & BW::kHopMask;
  if (hops >= kMaxRedirectHops) {
    ORVIX_LOG_ERROR(CoreLog(), "Resource registry: redirects from element {} go round or run deeper than {}",
                    uint32_t(q.element), kMaxRedirectHops);
    return 0;
  }
  // Storing only the raised hop count drops the redirect's own body length, which says nothing
  // about the target's block.
  q.body_length = (hops + 1) << BW::kHopShift;
  q.element = uint32_t(e);
  q.state = Enter(q.state, RS::kPhases, RS::kHeaderRead);
  // A request that the step was finishing leaves the waiting ones.
  if ((flags & RS::kFinishWaiting) != 0) r.waiting_count = r.waiting_count - 1;
  if (RegistryRequestHeader(dir, uint32_t(e), request, r.callback_index) == 1) return 1;
  q.state = uint16_t(q.state & ~RS::kHeaderRead);
  *object = ResourceConstruct(registry, request);
  return 0;
}

}  // namespace

// Folds type bits 5 to 9 and bits 0 to 4 into a bucket from 0 to 63. For type 0x1234 the first
// part is 0x123 & 0x3E = 0x22, the second 0x14, and the result 0x36, bucket 54. Bits 10 to 15 take
// no part, so types that differ only there share a bucket and its few places.
uint32_t ResourceHandlerBucket(uint16_t type) { return ((type >> 4) & 0x3E) ^ (type & 0x1F); }

// Takes the first place whose function is 0. A full bucket refuses the handler even when other
// buckets have room, since lookup searches only the type's own bucket.
bool ResourceHandlerRegister(uint32_t table, uint16_t type, uint32_t function) {
  for (ResourceHandlerEntry& e : GuestRef<ResourceHandlerTable>(table).entries[ResourceHandlerBucket(type)]) {
    if (e.function != 0) continue;
    e.function = function;
    e.type = type;
    return true;
  }
  ORVIX_LOG_ERROR(CoreLog(), "Resource registry: no room for a handler of type {:#06x}: bucket {} holds {} already",
                  type, ResourceHandlerBucket(type), kHandlersPerBucket);
  return false;
}

bool ResourceHandlerRegister(HandlerTable which, uint16_t type, uint32_t function) {
  const uint32_t registry = *g_resource_registry;
  if (registry == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Resource registry: none yet: the handler of type {:#06x} is not registered", type);
    return false;
  }
  return ResourceHandlerRegister(ResourceHandlerTableAddress(registry, which), type, function);
}

uint32_t ResourceLoadHandlerFind(uint32_t registry, uint16_t type) { return HandlerFind(Reg(registry).load_handlers, type); }
// Walks the table bucket by bucket, so "first" means bucket order, not the order of registration.
// Matches beyond the third are ignored.
std::optional<RecordKinds> ResourceKindsLoadedBy(uint32_t registry, uint32_t function) {
  uint16_t found[3] = {0, 0, 0};
  uint32_t n = 0;
  for (const auto& bucket : Reg(registry).load_handlers.entries) {
    for (const ResourceHandlerEntry& e : bucket) {
      if (e.type == 0) break;
      if (e.function == function && n < 3) found[n++] = e.type;
    }
  }
  if (n == 0) return std::nullopt;
  if (n == 1) return RecordKinds(found[0]);
  return n == 2 ? RecordKinds(found[0], found[1]) : RecordKinds(found[0], found[1], found[2]);
}

uint32_t ResourceAcquireHandlerFind(uint32_t registry, uint16_t type) {
  return HandlerFind(Reg(registry).acquire_handlers, type);
}

// Plain 16-bit addition without a lock or a limit: at 0xFFFF the count wraps to 0.
void RefCounted16Add(uint32_t object) {
  be<uint16_t>& count = GuestRef<be<uint16_t>>(object);
  count = uint16_t(count + 1);
}

namespace {

// Whether the call may run: its record is still there and, where the registry built it, of the
// kind the call reads. A record under construction is not keyed yet and passes.
bool DeferredCallRecordFits(uint32_t registry, uint16_t number, const DeferredCall& d) {
  // The check is looked up by the call's number, the same index DeferredCallPostFor stored it
  // under.
  const DeferredCallCheck check = g_deferred_checks[number];
  if (check.withdrawn) {
    ORVIX_LOG_REPEATED_ERROR(CoreLog(), "Resource registry: deferred call {:#010x} of record {:#010x}, which was freed "
                             "before it ran; not called", uint32_t(d.function), uint32_t(d.arguments[0]));
    return false;
  }
  if (check.kind == kRedirectType) return true;
  const uint32_t dir = Reg(registry).directory;
  // Only the first argument is looked up, by object address. An address the directory does not
  // know passes, which covers both a record that is still being built and one the registry never
  // made.
  const int32_t e = dir != 0 ? DirectoryFindObject(dir, d.arguments[0]) : kIdHashNotFound;
  const IdRegistryEntry* entry = e == kIdHashNotFound ? nullptr : DirectoryEntry(dir, uint32_t(e));
  if (entry == nullptr || entry->type == check.kind) return true;
  ORVIX_LOG_REPEATED_ERROR(CoreLog(), "Resource registry: deferred call {:#010x} handed record {:#010x} of kind {:#06x}, "
                           "not {}; not called", uint32_t(d.function), uint32_t(d.arguments[0]), uint16_t(entry->type),
                           check.kind == kNotARegistryRecord ? std::string("a record of its own")
                                                             : fmt::format("{:#06x}", check.kind));
  return false;
}

}  // namespace

// Lowers the call's count and, at 0, runs it and returns its record to the free list. Numbers out
// of range are ignored.
void DeferredCallCountDown(uint32_t registry, uint16_t number) {
  if (number >= kDeferredCallCount) return;
  const uint32_t address = DeferredAddress(registry, number);
  DeferredCall& d = GuestRef<DeferredCall>(address);
  d.countdown = d.countdown - 1;
  if (d.countdown != 0) return;
  // A call that fails the check is skipped, but its record is still recycled below.
  if (DeferredCallRecordFits(registry, number, d)) {
    bridge::GuestInvoke(d.function, d.arguments[0], d.arguments[1], d.arguments[2], d.arguments[3]);
  }
  ResourceRegistry& r = Reg(registry);
  // The function field becomes the free link, so this must follow the call. Until then the record
  // is off the free list, and a post made by the called function gets a different one.
  d.function = r.deferred_free;
  r.deferred_free = address;
  r.deferred_in_use = r.deferred_in_use - 1;
}

// Counts an acquisition that ended without a request, because the object was already there or
// could not be had. Without it the open call would wait for a completion that never comes.
void DeferredCallTick(uint32_t registry) {
  ResourceRegistry& r = Reg(registry);
  const uint32_t d = r.open_deferred;
  if (r.acquire_busy == 1 || d == 0) return;
  r.attach_count = r.attach_count - 1;
  // The call is closed before the countdown, which may run it; the function may post a new call,
  // and closing afterwards would shut that one instead.
  if (r.attach_count == 0) r.open_deferred = 0;
  DeferredCallCountDown(registry, uint16_t((d - DeferredAddress(registry, 0)) / sizeof(DeferredCall)));
}

void DeferredCallPost(uint32_t function, uint32_t count, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
  DeferredCallPostFor(kAnyRecordKind.a, function, count, a1, a2, a3, a4);
}

// Opens a call for the next count acquisitions. attach_count falls as acquisitions are assigned to
// it, countdown as they end. With count 3, two loaded objects lower both to 1; a third that needs
// a request brings attach_count to 0 and closes the call, while countdown reaches 0 and runs it
// only when that request completes. Only one call is open at a time, so the announced acquisitions
// must come before the next post.
void DeferredCallPostFor(uint16_t kind, uint32_t function, uint32_t count, uint32_t a1, uint32_t a2, uint32_t a3,
                         uint32_t a4) {
  const uint32_t registry = *g_resource_registry;
  if (registry == 0) return;
  ResourceRegistry& r = Reg(registry);
  const uint32_t d = r.deferred_free;
  if (d == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Resource registry: all {} deferred calls are in use; {:#010x} will not run",
                    kDeferredCallCount, function);
    // Closing whatever was open keeps the acquisitions that follow from being counted against an
    // earlier call.
    r.open_deferred = 0;
    r.attach_count = 0;
    return;
  }
  DeferredCall& call = GuestRef<DeferredCall>(d);
  r.deferred_free = call.function;
  r.deferred_in_use = r.deferred_in_use + 1;
  r.open_deferred = d;
  r.attach_count = count;
  call.function = function;
  call.countdown = count;
  call.arguments[0] = a1;
  call.arguments[1] = a2;
  call.arguments[2] = a3;
  call.arguments[3] = a4;
  g_deferred_checks[(d - DeferredAddress(registry, 0)) / sizeof(DeferredCall)] = {kind, false};
}

// For a record about to be freed: pending requests no longer write into it, and deferred calls
// that were given an address inside it no longer run. The result is the number of requests and
// calls changed.
uint32_t RegistryWithdraw(uint32_t record, uint32_t bytes) {
  const uint32_t registry = *g_resource_registry;
  if (registry == 0 || record == 0) return 0;
  ResourceRegistry& r = Reg(registry);
  // The unsigned difference tests both ends at once. With record 0x1000 and bytes 0x40, address
  // 0x103F gives 0x3F and is inside, while 0x0FFF wraps to 0xFFFFFFFF and is outside.
  auto inside = [&](uint32_t address) { return address - record < bytes; };
  uint32_t withdrawn = 0;
  for (AcquireRequest& q : r.requests) {
    if ((q.state & RS::kFree) != 0 || q.result_slot == 0 || !inside(q.result_slot)) continue;
    q.result_slot = 0;
    q.state = uint16_t(q.state & ~RS::kAddReference);  // no slot holds the reference it would add
    ++withdrawn;
  }
  // Deferred call records carry no free mark and keep their old arguments after running, so the
  // free list is walked first; otherwise a stale argument could match the range.
  std::vector<bool> free(kDeferredCallCount, false);
  const uint32_t first = DeferredAddress(registry, 0);
  // The step count bounds the walk, so a list that loops back on itself still ends.
  for (uint32_t d = r.deferred_free, n = 0; d != 0 && n < kDeferredCallCount; d = GuestRef<DeferredCall>(d).function, ++n) {
    if (d - first >= kDeferredCallCount * sizeof(DeferredCall)) break;  // a broken free list ends the walk
    free[(d - first) / sizeof(DeferredCall)] = true;
  }
  for (uint32_t k = 0; k < kDeferredCallCount; ++k) {
    const DeferredCall& call = r.deferred_calls[k];
    if (free[k] || g_deferred_checks[k].withdrawn) continue;
    if (std::none_of(std::begin(call.arguments), std::end(call.arguments), [&](const be<uint32_t>& a) { return inside(a); })) {
      continue;
    }
    // The call is only flagged, not unlinked: acquisitions attached to it still hold its number
    // and must be able to count it down.
    g_deferred_checks[k].withdrawn = true;
    ++withdrawn;
  }
  return withdrawn;
}

uint32_t RegistryAcquireById(uint32_t, uint32_t id, uint32_t flags, uint32_t user, uint32_t result_slot) {
  return RegistryAcquireByIdOfKind(id, kAnyKinds, flags, user, result_slot);
}

// A redirect counts as a match without its target being looked at, so true does not promise that
// an acquisition will succeed.
bool RegistryIdIsOfKind(uint32_t id, RecordKinds kinds) {
  const uint32_t registry = *g_resource_registry;
  const uint32_t dir = registry != 0 ? uint32_t(Reg(registry).directory) : 0;
  const int32_t e = id == kNoId || dir == 0 ? kIdHashNotFound : DirectoryFindId(dir, id);
  const IdRegistryEntry* entry = e == kIdHashNotFound ? nullptr : DirectoryEntry(dir, uint32_t(e));
  return entry != nullptr && (entry->type == kRedirectType || kinds.Has(entry->type));
}

// Returns 1 when the object was there or a request was queued, and 0 otherwise. After 1 the slot
// may still be unwritten, so result_slot must stay valid until the request completes or is
// withdrawn.
uint32_t RegistryAcquireByIdOfKind(uint32_t id, RecordKinds kinds, uint32_t flags, uint32_t user, uint32_t result_slot) {
  const uint32_t registry = *g_resource_registry;
  if (registry == 0) {
    WriteSlot(result_slot, 0);
    return 0;
  }
  ResourceRegistry& r = Reg(registry);
  const uint32_t dir = r.directory;
  const int32_t e = id == kNoId || dir == 0 ? kIdHashNotFound : DirectoryFindId(dir, id);
  const IdRegistryEntry* entry = e == kIdHashNotFound ? nullptr : DirectoryEntry(dir, uint32_t(e));
  // The kind of a redirect's target is not known yet, so the redirect passes and the kinds are
  // stored with the request for FollowRedirect to check.
  if (entry == nullptr || (entry->type != kRedirectType && !KindAccepted(id, entry->type, kinds))) {
    WriteSlot(result_slot, 0);
    DeferredCallTick(registry);
    return 0;
  }
  if (const uint32_t object = entry->object; object != 0) {
    RunAcquireHandler(registry, entry->type, object, user);
    WriteSlot(result_slot, object);
    if ((flags & RS::kAddReference) != 0) RefCounted16Add(object);
    DeferredCallTick(registry);
    return 1;
  }
  const uint32_t request = r.request_free;
  if (request == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Resource registry: all {} requests are in use; id {:#010x} is not loaded",
                    kRequestCount, id);
    WriteSlot(result_slot, 0);
    DeferredCallTick(registry);
    return 0;
  }
  AcquireRequest& q = Req(request);
  // While the request was free, its element field held the next free request, so the list head is
  // taken from it before the field gets the real element.
  r.request_free = q.element;
  r.request_count = r.request_count + 1;
  q.element = uint32_t(e);
  q.body_length = 0;
  q.user = user;
  q.result_slot = result_slot;
  q.state = uint16_t(flags);
  q.deferred = kNoDeferredCall;
  KindsSet(registry, request, kinds);
  // The attached request carries the call's number and counts it down on completion; attach_count
  // alone falls now. Acquisitions made from inside an acquire handler stay unattached.
  if (r.open_deferred != 0 && r.acquire_busy == 0) {
    q.deferred = uint16_t((r.open_deferred - DeferredAddress(registry, 0)) / sizeof(DeferredCall));
    r.attach_count = r.attach_count - 1;
    if (r.attach_count == 0) r.open_deferred = 0;
  }
  // The phase is set before the read is asked for, because ResourceLoadDone tells a header from a
  // body by this bit.
  q.state = uint16_t(q.state | RS::kHeaderRead);
  // With no header read under way, the request skips both read phases and is parked for the next
  // step to finish.
  if (RegistryRequestHeader(dir, uint32_t(e), request, r.callback_index) == 0) {
    q.state = Enter(q.state, RS::kHeaderRead | RS::kFinishWaiting, RS::kFinishWaiting);
    r.waiting_count = r.waiting_count + 1;
  }
  return 1;
}

// The reader's completion routine for both reads of a request; the phase bit tells which one has
// ended.
void ResourceLoadDone(uint32_t bytes, uint32_t, uint32_t, uint32_t request) {
  const uint32_t registry = *g_resource_registry;
  ResourceRegistry& r = Reg(registry);
  AcquireRequest& q = Req(request);
  // Neither a new read nor a load handler may start from inside a running load handler or a
  // blocking read. The request then records where it stands and waits for RegistryStep.
  const bool go_on = r.load_busy == 0 && GuestRef<IdRegistry>(r.directory).blocking_read == 0;
  if ((q.state & RS::kHeaderRead) != 0) {
    // The header's first word is the body length, little-endian. A length above kMaxBlockBody is
    // treated as damage, so it never reaches a read.
    const uint32_t size = bytes != 0 ? GuestLe32(bytes) : 0;
    if (bytes == 0 || size > kMaxBlockBody) {
      ORVIX_LOG_ERROR(CoreLog(), "Resource registry: element {} has no readable block (length word {:#x})",
                      uint32_t(q.element), size);
      MarkDamaged(registry, request);
      return;
    }
    if (go_on) {
      q.state = Enter(q.state, RS::kHeaderRead | RS::kBodyRead, RS::kBodyRead);
      AskBody(registry, request, size);
    } else {
      // Only the length bits are replaced; the hop count in the same word must survive until the
      // body is known to be a redirect or not.
      q.body_length = (q.body_length & ~BW::kLengthMask) | size;
      q.state = Enter(q.state, RS::kHeaderRead | RS::kBodyWaiting, RS::kBodyWaiting);
      r.waiting_count = r.waiting_count + 1;
    }
    return;
  }
  if (bytes == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Resource registry: the block of element {} could not be read", uint32_t(q.element));
    MarkDamaged(registry, request);
  } else if (go_on) {
    ResourceRequestFinish(registry, request);
  } else {
    q.state = Enter(q.state, RS::kHeaderRead | RS::kBodyRead | RS::kFinishWaiting, RS::kFinishWaiting);
    r.waiting_count = r.waiting_count + 1;
  }
}
TARN_GUEST_FUNCTION(ResourceLoadDone);

// Ends a request whose data is ready, or passes it on. It returns without completing when a
// redirect sends the request back to the header phase or when ResourceBulkLoad has already
// disposed of it; completing it again would free it twice.
void ResourceRequestFinish(uint32_t registry, uint32_t request) {
  ResourceRegistry& r = Reg(registry);
  AcquireRequest& q = Req(request);
  const uint16_t flags = q.state;
  const IdRegistryEntry* entry = DirectoryEntry(r.directory, q.element);
  uint32_t object = entry != nullptr ? uint32_t(entry->object) : 0;
  if ((q.body_length & BW::kDamaged) != 0 || entry == nullptr) {
    object = 0;
  } else if (object == 0) {
    const uint16_t type = entry->type;
    if (type == kRedirectType) {
      if (FollowRedirect(registry, request, flags, &object) == 1) return;
    } else {
      if ((type == kBulkTypeA || type == kBulkTypeB) && ResourceBulkLoad(registry, request) == 1) return;
      object = ResourceConstruct(registry, request);
    }
  } else {
    // Another request for the same element may have built the object in the meantime. It is then
    // shared, and the acquire handler runs in place of the load handler.
    RunAcquireHandler(registry, entry->type, object, q.user);
  }
  RequestComplete(registry, request, object, flags);
}

// Runs the load handler of the element's kind. The result is 0 when the element has no entry or
// its kind no handler. The request may be a copy on the guest stack, as in the bulk drain, so only
// its fields are used, not its place in the registry.
uint32_t ResourceConstruct(uint32_t registry, uint32_t request) {
  ResourceRegistry& r = Reg(registry);
  const AcquireRequest& q = Req(request);
  const uint32_t element = q.element;
  const IdRegistryEntry* entry = DirectoryEntry(r.directory, element);
  if (entry == nullptr) return 0;
  const uint32_t h = ResourceLoadHandlerFind(registry, entry->type);
  if (h == 0) return 0;
  const uint32_t user = q.user;
  // Reads that complete while the handler runs see this flag and park their requests, so load
  // handlers are not started from within one another by ResourceLoadDone.
  r.load_busy = 1;
  const uint32_t object = bridge::GuestInvoke<uint32_t>(h, element, user);
  r.load_busy = 0;
  // An object built with kUnkeyed is not entered in the directory, so later acquisitions of the
  // element do not find it there.
  if ((Req(request).state & RS::kUnkeyed) == 0) RegistryEntrySetObject(r.directory, element, object);
  return object;
}

// Returns 0 when the caller should build the object now, and 1 when the request has been dealt
// with and freed. Building is postponed only late in a step, when the estimated cost would overrun
// kStepBudget and the copied blocks stay within kBulkBytesLimit.
uint32_t ResourceBulkLoad(uint32_t registry, uint32_t request) {
  ResourceRegistry& r = Reg(registry);
  AcquireRequest& q = Req(request);
  const uint32_t element = q.element;
  const uint32_t count = r.bulk.count;
  bool repeated = false;
  for (uint32_t i = 0; i < count && !repeated; ++i) {
    repeated = GuestRef<ResourceBulkEntry>(r.bulk.data + i * sizeof(ResourceBulkEntry)).request.element == element;
  }
  uint32_t size = 0;
  float cost = kRepeatedBulkCost;
  // A repeated element gets a record without a block and skips the time and size tests. The drain
  // builds from the first record and delivers that object to the later ones.
  if (!repeated) {
    const float elapsed = float(GameClockElapsed() - r.step_time);
    if (elapsed < kBulkThreshold) return 0;
    size = RegistryBlockSize(r.directory, element);
    // The sum is taken in 64 bits because a 32-bit one could wrap and slip under the limit.
    if (uint64_t(r.bulk_bytes) + size > kBulkBytesLimit) return 0;
    const uint16_t type = DirectoryEntry(r.directory, element)->type;
    cost = float(size) * (type == kBulkTypeA ? kBulkCostPerByteA : kBulkCostPerByteB);
    if (elapsed + cost < kStepBudget) return 0;
  }
  if (count + 1 > r.bulk.capacity) {
    // Capacity doubles from its current value: with 4 records in a list of 4, the fifth raises it
    // to 8.
    uint32_t capacity = r.bulk.capacity == 0 ? count + 1 : 2 * r.bulk.capacity;
    while (capacity < count + 1) capacity *= 2;
    Vector32Reserve(registry + offsetof(ResourceRegistry, bulk), capacity);
    // If the list could not grow, nothing has been changed yet and the object is simply built now.
    if (r.bulk.capacity < count + 1) return 0;
  }
  uint32_t buffer = 0;
  if (!repeated) {
    {
      HeapLockScope lock;
      buffer = HeapNew(size);
    }
    if (buffer == 0) return 0;
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    // The block is copied because the drain runs later: it then offers the copy to the load
    // handler as the directory's cached block and frees it.
    const uint32_t b = RegistryBlockTake(r.directory, element, length.address());
    if (size != 0 && (b == 0 || *length < size)) {
      ORVIX_LOG_ERROR(CoreLog(), "Resource registry: the block of element {} could not be read again to be built "
                      "later; it is not loaded", element);
      {
        HeapLockScope lock;
        HeapFree(buffer);
      }
      RequestComplete(registry, request, 0, q.state);
      return 1;
    }
    if (size != 0) orvix::console::GuestMemcpy(buffer, b, size);
  }
  // The address is worked out only after the reserve, which may have moved the list.
  const uint32_t entry_address = r.bulk.data + count * sizeof(ResourceBulkEntry);
  r.bulk.count = count + 1;
  ResourceBulkEntry& entry = GuestRef<ResourceBulkEntry>(entry_address);
  // The whole request is copied, with its slot, flags and deferred call, so the request record can
  // return to the free list before the object exists.
  entry.request = q;
  entry.cost = cost;
  entry.buffer = buffer;
  entry.buffer_length = size;
  if (!repeated) {
    r.bulk_bytes = r.bulk_bytes + size;
    if (r.bulk_bytes > r.bulk_peak) r.bulk_peak = r.bulk_bytes;
  }
  // The request leaves without passing through RequestComplete, so its share of waiting_count is
  // given back here.
  if ((q.state & RS::kFinishWaiting) != 0) r.waiting_count = r.waiting_count - 1;
  FreeRequest(registry, request);
  return 1;
}

void RegistryStep(uint32_t registry, uint8_t read) {
  ResourceRegistry& r = Reg(registry);
  // The start of the step, from which ResourceBulkLoad and ResourceBulkDrain measure the time
  // already spent.
  r.step_time = GameClockElapsed();
  const bool has_reader = *g_archive_reader != 0;
  if (has_reader) ArchivePoll();
  while (r.waiting_count != 0) {
    // The number in use when the pass begins, so the scan can stop once it has met that many
    // instead of walking the whole array. Requests that start waiting during the pass are picked
    // up by the next turn of the outer loop.
    int32_t remaining = int32_t(uint32_t(r.request_count));
    bool served = false;
    for (uint32_t i = 0; i < kRequestCount && remaining >= 1 && r.waiting_count != 0; ++i) {
      const uint32_t request = registry + offsetof(ResourceRegistry, requests) + i * sizeof(AcquireRequest);
      AcquireRequest& q = Req(request);
      if ((q.state & RS::kFree) != 0) continue;
      --remaining;
      if ((q.state & RS::kBodyWaiting) != 0) {
        // The request leaves the waiting state before its body is asked for; if the read is
        // refused, MarkDamaged counts it as waiting again.
        q.state = Enter(q.state, RS::kBodyWaiting | RS::kBodyRead, RS::kBodyRead);
        r.waiting_count = r.waiting_count - 1;
        const uint32_t length = q.body_length & BW::kLengthMask;
        if (length == 0) {
          ResourceRequestFinish(registry, request);
        } else {
          AskBody(registry, request, length);
        }
        served = true;
      } else if ((q.state & RS::kFinishWaiting) != 0) {
        ResourceRequestFinish(registry, request);
        served = true;
      }
    }
    // A pass that serves nothing means the count is out of step with the requests; clearing it is
    // what ends the loop.
    if (!served) {
      ORVIX_LOG_ERROR(CoreLog(), "Resource registry: {} requests counted as waiting, none found",
                      uint32_t(r.waiting_count));
      r.waiting_count = 0;
    }
  }
  if (read != 0 && has_reader) ArchiveReadEntry();
  if (r.bulk.count != 0) {
    // With no request outstanding, the drain measures its time from kIdleStepTime instead of this
    // step's start.
    if (r.request_count == 0) r.step_time = kIdleStepTime;
    ResourceBulkDrain(registry);
  }
}

// Steps the registry until no request and no bulk record is left, or until nothing has changed for
// the stall limit. Its argument is ignored in favour of the global registry.
void RegistryRunPending(uint32_t) {
  const uint32_t registry = *g_resource_registry;
  if (registry == 0) return;
  ResourceRegistry& r = Reg(registry);
  uint64_t last = ~0ull;
  auto since = std::chrono::steady_clock::now();
  while (r.request_count != 0 || r.bulk.count != 0) {
    RegistryStep(registry, 1);
    // Both counts are packed into one value, so a change in either restarts the stall clock: 2
    // requests and 1 bulk record give 0x200000001.
    const uint64_t now_state = uint64_t(r.request_count) << 32 | r.bulk.count;
    const auto now = std::chrono::steady_clock::now();
    if (now_state != last) {
      last = now_state;
      since = now;
    } else if (now - since > kRunPendingStallLimit) {
      ORVIX_LOG_ERROR(CoreLog(), "Resource registry: {} requests and {} bulk records made no progress; giving up",
                      uint32_t(r.request_count), uint32_t(r.bulk.count));
      return;
    } else {
      std::this_thread::yield();
    }
  }
}

// Chains the free lists and empties the rest. Handlers must be registered after this, since both
// tables are cleared, and the directory stays 0 until it is set; acquisitions before that find
// nothing.
void ResourceRegistryInit(uint32_t registry) {
  ResourceRegistry& r = Reg(registry);
  r.request_count = 0;
  const uint32_t requests = registry + offsetof(ResourceRegistry, requests);
  for (uint32_t k = 0; k < kRequestCount; ++k) {
    r.requests[k].element = k + 1 < kRequestCount ? requests + (k + 1) * uint32_t(sizeof(AcquireRequest)) : 0;
  }
  r.request_free = requests;
  r.deferred_in_use = 0;
  const uint32_t calls = DeferredAddress(registry, 0);
  for (uint32_t k = 0; k < kDeferredCallCount; ++k) {
    r.deferred_calls[k].function = k + 1 < kDeferredCallCount ? calls + (k + 1) * uint32_t(sizeof(DeferredCall)) : 0;
  }
  g_deferred_checks.fill({});
  r.deferred_free = calls;
  r.directory = 0;
  const uint32_t reader = *g_archive_reader;
  // The completion routine is registered only if the archive reader exists by now; otherwise the
  // index is -1, and nothing in this code registers it later.
  r.callback_index = uint32_t(reader != 0 ? ArchiveCallbackRegister(reader, TARN_GUEST_ADDRESS(ResourceLoadDone)) : -1);
  r.load_busy = 0;
  r.acquire_busy = 0;
  orvix::console::GuestMemset(registry + offsetof(ResourceRegistry, load_handlers), 0, sizeof(ResourceHandlerTable));
  orvix::console::GuestMemset(registry + offsetof(ResourceRegistry, acquire_handlers), 0, sizeof(ResourceHandlerTable));
  r.open_deferred = 0;
  r.attach_count = 0;
  r.waiting_count = 0;
  // The vector is emptied before the reserve, which would otherwise work from whatever the memory
  // held.
  r.bulk = {0, 0, 0};
  Vector32Reserve(registry + offsetof(ResourceRegistry, bulk), kBulkListReserve);
  r.bulk_bytes = 0;
  r.bulk_peak = 0;
}

// Releases the copied blocks and then the list that points to them. The postponed requests are
// dropped: their slots are not written and their deferred calls are not counted down.
void ResourceBulkListFree(uint32_t registry) {
  ResourceRegistry& r = Reg(registry);
  HeapLockScope lock;
  for (uint32_t i = 0; i < r.bulk.count; ++i) {
    const ResourceBulkEntry& e = GuestRef<ResourceBulkEntry>(r.bulk.data + i * sizeof(ResourceBulkEntry));
    if (e.buffer != 0 && e.buffer_length != 0) HeapFree(e.buffer);
  }
  if (r.bulk.data != 0) {
    HeapFree(r.bulk.data);
    r.bulk = {0, 0, 0};
  }
}

}  // namespace tarn::core
