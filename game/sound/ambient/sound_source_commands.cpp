/*
 * Starts, stops, fades, pauses and resumes sounds per source, a source being found by its pair of
 * context and client. A request acts on the engine core at once when the source has a path and an
 * empty queue; otherwise it waits as a command in the source's queue, so requests keep their
 * order. SoundProcUpdate polls the listener, then the sources, runs the queues of resolved ones
 * and reaps those that have ended. A started sound leaves a record that ties its id to a core
 * handle, and look-ups by id try the queues before the records. Sources, lists and nodes live in
 * guest memory, with address 0 for none.
 */
#include "game/sound/ambient/sound_source_commands.h"

#include <cmath>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t FieldAddress(uint32_t record, size_t offset) { return record + uint32_t(offset); }
uint32_t SourcesList(uint32_t engine) { return FieldAddress(engine, offsetof(SoundProcEngine, sources)); }
uint32_t Commands(uint32_t source) { return FieldAddress(source, offsetof(SoundSource, commands)); }
uint32_t Instances(uint32_t source) { return FieldAddress(source, offsetof(SoundSource, instances)); }
SoundSource& Src(uint32_t source) { return GuestRef<SoundSource>(source); }
// A command node holds its command inline, while a SoundListNode holds the address of its payload.
// The reference points into the node, so a write through it changes the queued command or instance
// record itself.
SoundCommand& NodeCommand(uint32_t node) { return GuestRef<SoundCommandNode>(node).command; }
uint32_t PayloadOf(uint32_t node) { return GuestRef<SoundListNode>(node).payload; }
uint32_t NextOf(uint32_t node) { return GuestRef<SoundListNode>(node).next; }

// Where the engine core's routines take other arguments, the layer's words map onto them: the
// source is the instance key, the client's object the owner, word 7 the fade curve, word 8 the
// action, word 10 the action's word.
int32_t CoreChannelOpen(uint32_t owner, uint32_t handle, uint32_t a, uint32_t b, uint32_t c, float time) {
  // The table passes the time last; the core takes it before the fade curve, so the two change
  // places here. The int32_t casts keep the bits of the guest addresses.
  return SoundEngineChannelOpen(int32_t(owner), int32_t(handle), a, b, time, c, 0);
}
// A start with a selector is an emitter's voice: the selector is the posting's voice word.
int32_t CoreChannelOpenB(uint32_t owner, uint32_t handle, uint32_t a, uint32_t b, uint32_t selector, uint32_t c,
                         float time) {
  return SoundEngineChannelOpenB(int32_t(owner), int32_t(handle), a, b, selector, time, c);
}
// The word and the time change places: the table has the word first, the core the time.
void CoreInstanceStop(int32_t core_handle, uint32_t word, float time) { SoundStopInstance(core_handle, time, word); }
uint32_t CoreKeyExists(uint32_t owner, uint32_t handle) {
  return SoundKeyInstanceExists(int32_t(owner), int32_t(handle));
}
uint32_t CoreInstanceExists(int32_t core_handle) { return SoundInstanceExists(core_handle); }

// Filled by position, so the order must match the members of SoundProcCoreCalls. The fade, pause
// and resume members share one signature, and a swap among them would still compile.
constexpr SoundProcCoreCalls kCoreCalls{CoreChannelOpen,           CoreChannelOpenB,         CoreInstanceStop,
                                        AmbientEngineVoiceRelease, AmbientEngineVoicePause,  AmbientEngineVoiceResume,
                                        CoreKeyExists,             CoreInstanceExists};
// Holds a pointer to the table, not a copy: a table put in place through SoundProcCoreCallsSwap
// must outlive its use.
const SoundProcCoreCalls* g_core_calls = &kCoreCalls;

const SoundProcCoreCalls& Core() { return *g_core_calls; }

// Command words are integers; the time travels as the bit pattern of its float, stored by
// MakeCommand and read back here without conversion.
float WordFloat(const SoundCommand& c, uint32_t word) { return std::bit_cast<float>(uint32_t(c.words[word])); }

// A source counts as resolved once its route A has entries. Together with Idle this decides
// whether a request may bypass the queue; with commands still waiting, a direct call would
// overtake them.
bool Resolved(uint32_t source) { return Src(source).path_a.count != 0; }
bool Idle(uint32_t source) { return Src(source).commands.count == 0; }

// A command of the source's: kind, id and core handle, the source as owner, the client's object.
SoundCommand MakeCommand(uint32_t source, uint32_t kind, uint32_t id, uint32_t word, float time) {
  // Zeroing matters for the words not set below: selector 0 makes a queued start use channel_open,
  // and word 10 stays 0, the same value that SoundSourceStart passes when it opens a channel
  // directly.
  SoundCommand c{};
  c.words[kSoundCommandKind] = kind;
  c.words[kSoundCommandId] = id;
  c.words[kSoundCommandCoreHandle] = kSoundNoCoreHandle;
  c.words[kSoundCommandOwner] = source;
  // Looked up when the command is made, not when it runs: a client that is unlisted at this moment
  // leaves handle 0 in the command.
  c.words[kSoundCommandSoundHandle] = SoundSourceSoundHandle(source);
  c.words[kSoundCommandTime] = std::bit_cast<uint32_t>(time);
  c.words[kSoundCommandArg7] = word;
  return c;
}

// SoundCommandPush takes guest addresses, so the host-side command is first written to a guest
// stack local.
void Push(uint32_t queue, const SoundCommand& command) {
  bridge::GuestStackFrame frame;
  const auto local = frame.Local<SoundCommand>();
  *local = command;
  SoundCommandPush(queue, local.address());
}

// Unlinks and frees a command node of the queue (the list layout: next, prev first).
void CommandUnlink(uint32_t queue, uint32_t node) {
  // The node must be on this queue, since the count is lowered without a search. Its links are
  // read before the free. For a sole node both the head and the tail test hold, so no neighbour is
  // touched and both ends take the node's own links.
  SoundCommandQueue& q = GuestRef<SoundCommandQueue>(queue);
  const SoundCommandNode& n = GuestRef<SoundCommandNode>(node);
  const uint32_t next = n.next;
  const uint32_t prev = n.prev;
  if (q.head == node) {
    q.head = next;
  } else {
    GuestRef<SoundCommandNode>(prev).next = next;
  }
  if (q.tail == node) {
    q.tail = prev;
  } else {
    GuestRef<SoundCommandNode>(next).prev = prev;
  }
  SoundHeapFree(node);
  q.count = q.count - 1;
}

// Runs one command that has already been popped, so the source's queue holds just what comes after
// it. Fade, pause and resume address all sounds under the key of owner and handle; a stop
// addresses a single core handle.
void RunOne(uint32_t source, SoundCommand& c) {
  const uint32_t owner = c.words[kSoundCommandOwner];
  const uint32_t handle = c.words[kSoundCommandSoundHandle];
  const uint32_t word = c.words[kSoundCommandArg7];
  const float time = WordFloat(c, kSoundCommandTime);
  switch (uint32_t(c.words[kSoundCommandKind])) {
    case kSoundCommandStart: {
      const uint32_t selector = c.words[kSoundCommandSelector];
      const int32_t core_handle =
          selector == 0
              ? Core().channel_open(owner, handle, c.words[kSoundCommandArg8], c.words[kSoundCommandArg10], word, time)
              : Core().channel_open_b(owner, handle, c.words[kSoundCommandArg8], c.words[kSoundCommandArg10], selector,
                                      word, time);
      c.words[kSoundCommandCoreHandle] = uint32_t(core_handle);
      for (uint32_t n = Src(source).instances.head; n != 0; n = GuestRef<SoundCommandNode>(n).next) {
        SoundCommand& record = NodeCommand(n);
        if (record.words[kSoundCommandKind] == 1 && record.words[kSoundCommandId] == c.words[kSoundCommandId]) {
          record.words[kSoundCommandCoreHandle] = uint32_t(core_handle);
        }
      }
      // A stop queued behind this start names its sound by id only: it takes the handle too, or
      // it would stop no instance.
      for (uint32_t n = Src(source).commands.head; n != 0; n = GuestRef<SoundCommandNode>(n).next) {
        SoundCommand& queued = NodeCommand(n);
        if (queued.words[kSoundCommandId] == c.words[kSoundCommandId]) {
          queued.words[kSoundCommandCoreHandle] = uint32_t(core_handle);
        }
      }
      // The record is what later turns the sound id into a core handle for
      // SoundSourceInstanceFind. In the instance list word 0 is a state rather than a kind, hence
      // the explicit 0.
      SoundCommand record = c;
      record.words[kSoundCommandKind] = 0;
      Push(Instances(source), record);
      return;
    }
    case kSoundCommandStop:
      Core().instance_stop(int32_t(uint32_t(c.words[kSoundCommandCoreHandle])), word, time);
      return;
    case kSoundCommandFade:
      Core().key_fade(owner, handle, word, time);
      return;
    case kSoundCommandPause:
      Core().key_pause(owner, handle, word, time);
      return;
    case kSoundCommandResume:
      Core().key_resume(owner, handle, word, time);
      return;
    default:
      ORVIX_LOG_WARN(orvix::log::core(), "sound source {:08X}: a command of kind {} is not run", source,
                     uint32_t(c.words[kSoundCommandKind]));
  }
}

// Releases and frees the listed source and unlinks its node.
void SourceDelete(uint32_t engine, uint32_t node) {
  // The address is taken from the node before the node is unlinked, and the source is released
  // before its memory is freed. After this neither the source nor the node may be used, so walkers
  // must have read the next node beforehand.
  const uint32_t source = PayloadOf(node);
  SoundSourceRelease(source);
  SoundHeapFree(source);
  SoundListUnlink(SourcesList(engine), node);
}

// The source's sounds stopped over the time, or at once with the source removed for time zero.
void StopSource(uint32_t engine, uint32_t node, uint32_t word, float time) {
  const uint32_t source = PayloadOf(node);
  // Time zero is an immediate stop that skips the queue even for an unresolved source: commands
  // still waiting are dropped, so a queued start never sounds. The fade call comes first because
  // its key needs the source and its client word, which are gone after SourceDelete.
  if (time == kPathZero) {
    Core().key_fade(source, SoundSourceSoundHandle(source), word, time);
    SoundListFreeAll(Commands(source));
    SourceDelete(engine, node);
  } else if (Resolved(source) && Idle(source)) {
    Core().key_fade(source, SoundSourceSoundHandle(source), word, time);
  } else {
    // The id -1 marks a command for the whole source. It cannot equal the id of a start, since
    // SoundProcNextId does not give out -1, so no start writes its core handle into it.
    Push(Commands(source), MakeCommand(source, kSoundCommandFade, kSoundNoSoundId, word, time));
  }
}

// Queued behind waiting starts, a pause also reaches the sounds those starts will open; sent
// straight to the core it would miss them.
void PauseOrResume(uint32_t source, bool pause, uint32_t word, float time) {
  if (Resolved(source) && Idle(source)) {
    (pause ? Core().key_pause : Core().key_resume)(source, SoundSourceSoundHandle(source), word, time);
    return;
  }
  Push(Commands(source),
       MakeCommand(source, pause ? kSoundCommandPause : kSoundCommandResume, kSoundNoSoundId, word, time));
}

template <typename F>
void ForClientSources(uint32_t engine, uint32_t client, F&& f) {
  for (uint32_t node = GuestRef<SoundList>(SourcesList(engine)).head; node != 0;) {
    // Read before the callback, which may delete the current node, as StopSource does for time
    // zero. The callback must not delete any other node, or this address could be stale.
    const uint32_t next = NextOf(node);
    const uint32_t source = PayloadOf(node);
    if (source != 0 && Src(source).client == client) f(node, source);
    node = next;
  }
}

// The comparison is strict: a difference equal to the tolerance still counts as standing still.
bool Moved(float a, float b, float tolerance) { return std::fabs(a - b) > tolerance; }

// Address 0 means the caller does not want this output.
void WriteOut(uint32_t address, uint32_t value) {
  if (address != 0) GuestRef<be<uint32_t>>(address) = value;
}

}  // namespace

const SoundProcCoreCalls* SoundProcCoreCallsSwap(const SoundProcCoreCalls* calls) {
  const SoundProcCoreCalls* before = g_core_calls;
  g_core_calls = calls != nullptr ? calls : &kCoreCalls;
  return before;
}

uint32_t SoundClientListed(uint32_t engine, uint32_t client) {
  // The engine may be 0 here, because SoundSourceSoundHandle passes on whatever the global holds.
  if (engine == 0 || client == 0) return 0;
  for (uint32_t node = GuestRef<SoundProcEngine>(engine).list360.head; node != 0; node = NextOf(node)) {
    if (PayloadOf(node) == client) return 1;
  }
  return 0;
}

uint32_t SoundProcNextId(uint32_t engine) {
  be<uint32_t>& next = GuestRef<SoundProcEngine>(engine).words404_408[1];
  // With the counter at 0xFFFFFFFE the sum is 0xFFFFFFFF, which is -1, so 1 is given and stored,
  // and the next call gives 2. As -1 is not stored, the following addition does not wrap to 0.
  uint32_t id = next + 1;
  if (id == kSoundNoSoundId) id = 1;
  next = id;
  return id;
}

uint32_t SoundSourceSoundHandle(uint32_t source) {
  const uint32_t client = Src(source).client;
  // The client's record is read only after the list confirms it, so a source that outlives its
  // client's listing gets 0 instead of a read through an old address.
  return SoundClientListed(*g_sound_proc_engine, client) == 0 ? 0 : uint32_t(GuestRef<SoundProcClient>(client).handle);
}

void SoundSourceRunCommands(uint32_t source) {
  const uint32_t queue = Commands(source);
  bridge::GuestStackFrame frame;
  const auto local = frame.Local<SoundCommand>();
  // Count and head are read again on each pass. A command leaves the queue before it runs, so the
  // source is already idle while its last command executes.
  while (GuestRef<SoundCommandQueue>(queue).count != 0 && GuestRef<SoundCommandQueue>(queue).head != 0) {
    SoundCommandPop(local.address(), queue);
    RunOne(source, *local);
  }
}

// Asks the core about each record's handle. The next node is read first, because CommandUnlink
// frees the current one.
void SoundSourcePruneInstances(uint32_t source) {
  const uint32_t list = Instances(source);
  for (uint32_t node = GuestRef<SoundCommandQueue>(list).head; node != 0;) {
    const uint32_t next = GuestRef<SoundCommandNode>(node).next;
    if (Core().instance_exists(int32_t(uint32_t(NodeCommand(node).words[kSoundCommandCoreHandle]))) == 0) {
      CommandUnlink(list, node);
    }
    node = next;
  }
}

uint32_t SoundProcListenerPoll(uint32_t engine) {
  // SoundProcUpdate already holds this section when it calls here, so the section has to allow
  // nested entry by the same thread.
  const SoundApiBLockScope lock;
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  const uint32_t callback = e.routines[kSoundProcListenerSlot];
  if (callback == 0) return 0;
  bridge::GuestStackFrame frame;
  const auto xy = frame.Local<be<float>[2]>();
  const auto geometry = frame.Local<be<uint32_t>>();
  (*xy)[0] = kPathZero;
  (*xy)[1] = kPathZero;
  *geometry = 0;
  // The level is written straight into listener_a, while x, y and the geometry go through locals.
  // Those are zeroed first, so a callback that writes nothing reports no geometry.
  bridge::GuestInvoke<void>(callback, xy.address(), FieldAddress(engine, offsetof(SoundProcEngine, listener_a.level)),
                            geometry.address());
  SoundListener& a = e.listener_a;
  const SoundListener& b = e.listener_b;
  a.placed.position.x = float((*xy)[0]);
  a.placed.position.y = float((*xy)[1]);
  a.geometry = uint32_t(*geometry);
  a.placed.position.owner = uint32_t(*geometry);
  // The comparison is with listener_b, not with the previous poll. Steps that are each within the
  // tolerance therefore still count once they add up past it, as long as listener_b stays where it
  // is.
  const bool still = a.geometry == b.geometry &&
                     !Moved(a.placed.position.x, b.placed.position.x, kSoundProcPositionTolerance) &&
                     !Moved(a.placed.position.y, b.placed.position.y, kSoundProcPositionTolerance) &&
                     !Moved(a.level, b.level, kSoundProcHeightTolerance);
  a.changed = still ? 0 : 1;
  // Tested after the listener was updated: a result of 0 with the callback set still leaves the
  // new place and changed word in listener_a.
  if (*geometry == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "processing engine {:08X}: the listener is in no geometry", engine);
    return 0;
  }
  return 1;
}

// Run SoundProcListenerPoll first, as both callers do: a source that stands still is passed on
// only when listener_a.changed is set.
uint32_t SoundSourcePoll(uint32_t engine, uint32_t source) {
  SoundSource& s = Src(source);
  const uint32_t client = s.client;
  const uint32_t query =
      SoundClientListed(engine, client) == 0 ? 0 : uint32_t(GuestRef<SoundProcClient>(client).callbacks[0]);
  if (query == 0) return 0;
  bridge::GuestStackFrame frame;
  const auto place = frame.Local<be<float>[3]>();
  const auto geometry = frame.Local<be<uint32_t>>();
  for (auto& v : *place) v = kPathZero;
  *geometry = 0;
  bridge::GuestInvoke<void>(query, uint32_t(s.context), place.address(), geometry.address());
  // Without a geometry the source keeps its last place, changed word and cached states.
  if (*geometry == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound source {:08X}: in no geometry", source);
    return 0;
  }
  const float x = (*place)[0];
  const float y = (*place)[1];
  const float height = (*place)[2];
  uint32_t moved = 1;
  // The stored place is overwritten only further down, so while source and listener both stand
  // still it remains the reference, and slow drift adds up until it passes a tolerance.
  if (*geometry == s.geometry && !Moved(x, s.placed.position.x, kSoundProcPositionTolerance) &&
      !Moved(y, s.placed.position.y, kSoundProcPositionTolerance) &&
      !Moved(height, s.height, kSoundProcHeightTolerance)) {
    s.changed = 0;
    if (GuestRef<SoundProcEngine>(engine).listener_a.changed == 0) return 0;
    // Only the listener moved: the source needs processing again, but what was cached for its own
    // place still holds.
    moved = 0;
  } else {
    s.changed = 1;
  }
  // The cached corner set and portals stay valid (1) only while the source stayed put.
  for (uint32_t i = 1; i <= 2; ++i) {
    // States of 0 stay 0, since nothing is cached there. A state of 2, for example, becomes 1 when
    // the source stayed put and 0 when it moved.
    if (s.placed.state[i] != 0) s.placed.state[i] = moved == 0 ? 1 : 0;
  }
  s.geometry = uint32_t(*geometry);
  s.placed.position.owner = uint32_t(*geometry);
  s.placed.position.x = x;
  s.placed.position.y = y;
  s.height = height;
  s.skip = 0;
  return 1;
}

// The listener goes first because each source's poll reads its changed word. Reaping comes after
// the loop, so a source whose last command ran in this pass and left no sound is removed in the
// same pass.
void SoundProcUpdate(uint32_t engine) {
  const SoundApiBLockScope lock;
  SoundProcListenerPoll(engine);
  for (uint32_t node = GuestRef<SoundList>(SourcesList(engine)).head; node != 0;) {
    const uint32_t next = NextOf(node);
    const uint32_t source = PayloadOf(node);
    if (source != 0) {
      SoundSourcePoll(engine, source);
      if (Resolved(source) && !Idle(source)) SoundSourceRunCommands(source);
      // Ten records are left alone; the eleventh triggers a prune.
      if (Src(source).instances.count > kSoundInstancePruneCount) SoundSourcePruneInstances(source);
      SoundPlacedCallUpkeep(source);
    }
    node = next;
  }
  // The API side's listener, not the worker's copy, which its step reads without this section;
  // the worker takes the range with the place.
  SoundPlacedCallUpkeep(engine + uint32_t(offsetof(SoundProcEngine, listener_a)));
  PathEmitterReap(engine);
  SoundTimerRestart(GuestRef<SoundProcEngine>(engine).timer);
}

void PathEmitterReap(uint32_t engine) {
  for (uint32_t node = GuestRef<SoundList>(SourcesList(engine)).head; node != 0;) {
    const uint32_t next = NextOf(node);
    const uint32_t source = PayloadOf(node);
    // A source with queued commands is kept even if the core knows no sound of it, because its
    // starts may still be waiting for a path.
    if (source != 0 && Idle(source) && Core().key_exists(source, SoundSourceSoundHandle(source)) == 0) {
      SourceDelete(engine, node);
    }
    node = next;
  }
}

// The output is left untouched when nothing matches, so callers test the result before they use
// the node.
uint32_t SoundSourceFind(uint32_t engine, uint32_t context, uint32_t client, uint32_t node_out) {
  for (uint32_t node = GuestRef<SoundList>(SourcesList(engine)).head; node != 0; node = NextOf(node)) {
    const uint32_t source = PayloadOf(node);
    if (source != 0 && Src(source).context == context && Src(source).client == client) {
      WriteOut(node_out, node);
      return source;
    }
  }
  return 0;
}

// Does not look for an existing source of the same key; SoundSourceStart searches first. A source
// that cannot be listed is released and freed here, so a failure leaves nothing behind.
uint32_t PathEmitterCreate(uint32_t engine, uint32_t context, uint32_t client) {
  const uint32_t block = SoundHeapAlloc(sizeof(SoundSource));
  if (block == 0) return 0;
  const uint32_t source = SoundSourceInit(block);
  Src(source).context = context;
  Src(source).client = client;
  if (SoundListAppendB(SourcesList(engine), source) == 0) {
    SoundSourceRelease(source);
    SoundHeapFree(source);
    return 0;
  }
  return source;
}

int32_t SoundSourceStart(uint32_t engine, uint32_t context, uint32_t client, uint32_t a, uint32_t b, uint32_t c,
                         float time) {
  uint32_t source = SoundSourceFind(engine, context, client, 0);
  if (source == 0) source = PathEmitterCreate(engine, context, client);
  if (source == 0) return -1;
  // Polled before the test below, so that a source just created has its place without waiting for
  // the next SoundProcUpdate.
  SoundProcListenerPoll(engine);
  SoundSourcePoll(engine, source);
  const uint32_t handle = SoundSourceSoundHandle(source);
  // The id 0 is a placeholder, replaced before either push. Argument b goes to word 7, a to word 8
  // and c to the selector, which is where RunOne reads them, so a queued start opens the same
  // channel as a direct one.
  SoundCommand command = MakeCommand(source, kSoundCommandStart, 0, b, time);
  command.words[kSoundCommandSelector] = c;
  command.words[kSoundCommandArg8] = a;
  if (Resolved(source) && Idle(source)) {
    const int32_t core_handle = c == 0 ? Core().channel_open(source, handle, a, 0, b, time)
                                       : Core().channel_open_b(source, handle, a, 0, c, b, time);
    // The core has no sound under this key after the open, so the source has no reason to stay.
    // The test is by key: an older sound of the same source still playing keeps it.
    if (Idle(source) && Core().key_exists(source, handle) == 0) {
      bridge::GuestStackFrame frame;
      const auto node = frame.Local<be<uint32_t>>();
      // The first search asked for no node, so it is searched again here; the source is deleted
      // only if the key still leads to it.
      if (SoundSourceFind(engine, context, client, node.address()) == source) SourceDelete(engine, *node);
      return core_handle;
    }
    command.words[kSoundCommandKind] = 0;
    command.words[kSoundCommandId] = SoundProcNextId(engine);
    command.words[kSoundCommandCoreHandle] = uint32_t(core_handle);
    Push(Instances(source), command);
    // Ids above 0x7FFFFFFF come back as negative numbers, so a negative result alone does not mean
    // failure.
    return int32_t(uint32_t(command.words[kSoundCommandId]));
  }
  command.words[kSoundCommandId] = SoundProcNextId(engine);
  Push(Commands(source), command);
  return int32_t(uint32_t(command.words[kSoundCommandId]));
}

uint32_t SoundSourceRemove(uint32_t engine, uint32_t context, uint32_t client) {
  bridge::GuestStackFrame frame;
  const auto node = frame.Local<be<uint32_t>>();
  const uint32_t source = SoundSourceFind(engine, context, client, node.address());
  if (source == 0) return 0;
  if (!Idle(source)) return 1;
  if (Core().key_exists(source, SoundSourceSoundHandle(source)) != 0) return 1;
  SourceDelete(engine, *node);
  return 0;
}

void PathEmitterStop(uint32_t engine, uint32_t context, uint32_t client, uint32_t word, float time) {
  bridge::GuestStackFrame frame;
  const auto node = frame.Local<be<uint32_t>>();
  if (SoundSourceFind(engine, context, client, node.address()) == 0) return;
  StopSource(engine, *node, word, time);
}

void SoundClientStop(uint32_t engine, uint32_t client, uint32_t word, float time) {
  ForClientSources(engine, client, [&](uint32_t node, uint32_t) { StopSource(engine, node, word, time); });
}

void SoundSourcesStopAll(uint32_t engine) {
  const SoundList& sources = GuestRef<SoundList>(SourcesList(engine));
  // The reference reads guest memory, so each pass sees the new head. The loop ends because both
  // branches unlink the node they were given; a node with payload 0 has no source to release.
  while (sources.head != 0) {
    const uint32_t node = sources.head;
    const uint32_t source = PayloadOf(node);
    if (source != 0) {
      Core().key_fade(source, SoundSourceSoundHandle(source), 0, kPathZero);
      SoundListFreeAll(Commands(source));
      SourceDelete(engine, node);
    } else {
      SoundListUnlink(SourcesList(engine), node);
    }
  }
}

void SoundSourcePause(uint32_t engine, uint32_t context, uint32_t client, uint32_t word, float time) {
  const uint32_t source = SoundSourceFind(engine, context, client, 0);
  if (source != 0) PauseOrResume(source, true, word, time);
}
void SoundSourceResume(uint32_t engine, uint32_t context, uint32_t client, uint32_t word, float time) {
  const uint32_t source = SoundSourceFind(engine, context, client, 0);
  if (source != 0) PauseOrResume(source, false, word, time);
}
void SoundClientPause(uint32_t engine, uint32_t client, uint32_t word, float time) {
  ForClientSources(engine, client, [&](uint32_t, uint32_t source) { PauseOrResume(source, true, word, time); });
}
void SoundClientResume(uint32_t engine, uint32_t client, uint32_t word, float time) {
  ForClientSources(engine, client, [&](uint32_t, uint32_t source) { PauseOrResume(source, false, word, time); });
}

uint32_t SoundSourceCommandFind(uint32_t engine, uint32_t id, uint32_t source_out, uint32_t node_out) {
  // Queued fades, pauses and resumes carry -1 as their id; without this test a search for -1 would
  // find one of them.
  if (id == kSoundNoSoundId) return 0;
  for (uint32_t node = GuestRef<SoundList>(SourcesList(engine)).head; node != 0; node = NextOf(node)) {
    const uint32_t source = PayloadOf(node);
    if (source == 0) continue;
    for (uint32_t c = Src(source).commands.head; c != 0; c = GuestRef<SoundCommandNode>(c).next) {
      if (NodeCommand(c).words[kSoundCommandId] == id) {
        WriteOut(source_out, source);
        WriteOut(node_out, c);
        return 1;
      }
    }
  }
  return 0;
}

int32_t SoundSourceInstanceFind(uint32_t engine, uint32_t id, uint32_t source_out, uint32_t node_out) {
  // Cleared first so that a miss leaves source 0; the node output is not cleared.
  WriteOut(source_out, 0);
  if (id == kSoundNoSoundId) return -1;
  for (uint32_t node = GuestRef<SoundList>(SourcesList(engine)).head; node != 0; node = NextOf(node)) {
    const uint32_t source = PayloadOf(node);
    if (source == 0) continue;
    for (uint32_t r = Src(source).instances.head; r != 0; r = GuestRef<SoundCommandNode>(r).next) {
      if (NodeCommand(r).words[kSoundCommandId] == id) {
        WriteOut(source_out, source);
        WriteOut(node_out, r);
        return int32_t(uint32_t(NodeCommand(r).words[kSoundCommandCoreHandle]));
      }
    }
  }
  return -1;
}

void SoundProcInstanceStop(uint32_t engine, uint32_t id, uint32_t word, float time) {
  bridge::GuestStackFrame frame;
  const auto source = frame.Local<be<uint32_t>>();
  const auto node = frame.Local<be<uint32_t>>();
  if (SoundSourceCommandFind(engine, id, source.address(), node.address()) != 0) {
    // Example: start 7 is queued, so stop 7 is queued behind it with core handle -1. When the
    // start runs and the core answers 42, RunOne writes 42 into the waiting stop, which then ends
    // exactly that instance.
    Push(Commands(*source), MakeCommand(*source, kSoundCommandStop, id, word, time));
    return;
  }
  const int32_t core_handle = SoundSourceInstanceFind(engine, id, source.address(), node.address());
  if (core_handle != -1) Core().instance_stop(core_handle, word, time);
}

uint32_t PathInstanceCheck(uint32_t engine, uint32_t id) {
  if (SoundSourceCommandFind(engine, id, 0, 0) != 0) return 1;
  bridge::GuestStackFrame frame;
  const auto source = frame.Local<be<uint32_t>>();
  const auto node = frame.Local<be<uint32_t>>();
  const int32_t core_handle = SoundSourceInstanceFind(engine, id, source.address(), node.address());
  if (core_handle == -1) return 0;
  if (Core().instance_exists(core_handle) != 0) return 1;
  // Lists of up to ten records are not pruned by the update, so ended ones are also dropped here,
  // when asked about. Later checks of the same id then find no record and answer 0 without asking
  // the core.
  CommandUnlink(Instances(*source), *node);
  return 0;
}

}  // namespace tarn::sound
