/*
 * Mixes sources in groups and hands the result out through one pull. Attach places a source in the
 * send for a key and returns an input key, by which Route later finds the input again and moves it
 * between sends. Each input record keeps the id its send's mixer gave the source, since that id is
 * what takes the source out again. Sends that lose their last input stay listed and are claimed
 * for other keys. The class table must be filled before a bus is created, because Create already
 * calls through it.
 */
#include "game/sound/output/sound_submix_bus.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_voice_least.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_bus_table{"sound.out_bus_table"};

TARN_GUEST_FUNCTION(SoundOutBusPull);
TARN_GUEST_FUNCTION(SoundOutBusFinished);
TARN_GUEST_FUNCTION(SoundOutBusDestroy);

namespace {

SoundOutBus& Bus(uint32_t bus) { return GuestRef<SoundOutBus>(bus); }
SoundOutSend& Send(uint32_t send) { return GuestRef<SoundOutSend>(send); }
SoundOutSendInput& Input(uint32_t input) { return GuestRef<SoundOutSendInput>(input); }
SoundListNode& ListNode(uint32_t node) { return GuestRef<SoundListNode>(node); }

// These helpers give the guest address of a field instead of its value, because the list, create
// and release functions work on the word in place.
uint32_t SendsList(uint32_t bus) { return core::GuestFieldAddress<SoundOutBus>(bus, Bus(bus).sends); }
uint32_t InputsList(uint32_t send) { return core::GuestFieldAddress<SoundOutSend>(send, Send(send).inputs); }
uint32_t MixerWord(uint32_t bus) { return core::GuestFieldAddress<SoundOutBus>(bus, Bus(bus).mixer); }
uint32_t SendMixerWord(uint32_t send) { return core::GuestFieldAddress<SoundOutSend>(send, Send(send).mixer); }
uint32_t SendOutputWord(uint32_t send) { return core::GuestFieldAddress<SoundOutSend>(send, Send(send).output); }

// The list node of the send's input with the key, or 0.
uint32_t FindInputNode(uint32_t send, uint32_t input_key) {
  // Input keys come from one counter on the bus, so a key names an input whichever send holds it.
  // The list node is returned and not the record, because unlinking needs the node.
  for (uint32_t n = Send(send).inputs.head; n != 0; n = ListNode(n).next) {
    if (Input(ListNode(n).payload).input_key == input_key) return n;
  }
  return 0;
}

// A send made for the key, fed into the bus mixing node and listed: the send, or 0 with nothing
// of it left.
uint32_t NewSend(uint32_t bus, uint32_t send_key) {
  const uint32_t send = SoundHeapAlloc(kSoundOutSendBytes);
  if (send == 0) return 0;
  // The send takes the bus's current format, which Attach has just had the bus accept from the
  // source.
  SoundOutSendInit(send, send_key, core::GuestFieldAddress<SoundOutBus>(bus, Bus(bus).node.format));
  const uint32_t mixer = Bus(bus).mixer, output = Send(send).output;
  // A send without an output node stays listed (it can take no inputs) but feeds nothing.
  const int32_t id = output != 0 ? SoundOutCallAddSource(mixer, output) : -1;
  if (SoundListAppendB(SendsList(bus), send) != 0) return send;
  // The bus mixer must let go of the output node before SoundOutSendFree releases it, so a failed
  // append undoes the steps in reverse order.
  if (id != -1) SoundOutCallRemoveSource(mixer, uint32_t(id));
  SoundOutSendFree(send);
  SoundHeapFree(send);
  return 0;
}

}  // namespace

void SoundOutBusTableStaticInit() {
  SoundOutClassTable& t = *g_sound_out_bus_table;
  t.slots[kSoundOutSlotSetFormat] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotIsFormatSupported] = TARN_GUEST_ADDRESS(SoundOutNodeAcceptsPcm16);
  t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(SoundOutObjAcceptFormat);
  t.slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(SoundOutBusFinished);
  t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutBusPull);
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutBusDestroy);
}
TARN_GUEST_FUNCTION(SoundOutBusTableStaticInit);

int32_t SoundOutBusCreate(uint32_t slot, uint32_t parameter) {
  const uint32_t bus = SoundHeapAlloc(kSoundOutBusBytes);
  if (bus == 0) return -1;
  SoundOutObjCtor(bus);
  SoundOutBus& b = Bus(bus);
  b.node.vtable = g_sound_out_bus_table.address();
  // The list, the mixer word and the key counter get their empty values before Init and Build run,
  // because a failure in either goes to the destructor, which walks the list and releases the
  // mixer word.
  b.sends = {0, 0, 0};
  b.mixer = 0;
  b.next_input_key = 1;
  // Build runs only after the format was accepted. The slot is written last, so a caller never
  // sees a bus that is half made.
  if (SoundOutCallInit(bus, parameter) != 0 && SoundOutBusBuild(bus, parameter) != 0) {
    GuestRef<be<uint32_t>>(slot) = bus;
    return 0;
  }
  SoundOutCallDelete(bus, kSoundOutDeleteFree);
  return -1;
}

uint32_t SoundOutBusBuild(uint32_t bus, uint32_t parameter) {
  // The creator reports success as 0, while this function reports it as 1.
  if (SoundOut88Create(MixerWord(bus), parameter) == 0) return 1;
  SoundReleaseObjectRef(MixerWord(bus));
  return 0;
}

int32_t SoundOutBusPull(uint32_t bus, uint32_t request, uint32_t produced, uint32_t requester) {
  int32_t status = 0;
  // When the bus is held or ended, the helper supplies the status and the mixer is not pulled at
  // all.
  if (SoundOutPullNotFlowing(bus, produced, status)) return status;
  return SoundOutCallPull(Bus(bus).mixer, request, produced, requester);
}

uint32_t SoundOutBusFinished(uint32_t bus) {
  for (uint32_t n = Bus(bus).sends.head; n != 0; n = ListNode(n).next) {
    const uint32_t output = Send(ListNode(n).payload).output;
    // Sends without an output node are passed over, so a bus with no sends, or only such sends,
    // counts as finished.
    if (output != 0 && SoundOutCallFinished(output) == 0) return 0;
  }
  return 1;
}

int32_t SoundOutBusAttach(uint32_t bus, uint32_t source, uint32_t send_key) {
  // The format is tested before a send is looked up, because SoundOutSendFind can give a free send
  // a new key and a refused source should not cause that.
  if (SoundOutCallSetFormat(bus, core::GuestFieldAddress<SoundOutNode>(source, GuestRef<SoundOutNode>(source).format)) ==
      0) {
    return -1;
  }
  uint32_t send = SoundOutSendFind(bus, send_key);
  if (send == 0) send = NewSend(bus, send_key);
  if (send == 0) return -1;
  const uint32_t input_key = Bus(bus).next_input_key;
  if (SoundOutSendAddInput(send, source, input_key) == -1) return -1;
  SoundOutBus& b = Bus(bus);
  // The counter moves on only after the input is in place, so a failed attach uses up no key. If
  // the first attach succeeds it returns 1; if the next one fails, the one after it still gets 2.
  b.next_input_key = input_key + 1;
  b.node.source_count = b.node.source_count + 1;
  return int32_t(input_key);
}

void SoundOutBusRoute(uint32_t bus, uint32_t input_key, uint32_t, uint32_t send_key, float level) {
  uint32_t send = 0, node = 0;
  // The loop stops as soon as a node is found, which leaves send at the send that holds it.
  for (uint32_t n = Bus(bus).sends.head; n != 0 && node == 0; n = ListNode(n).next) {
    send = ListNode(n).payload;
    node = FindInputNode(send, input_key);
  }
  if (node == 0) return;
  if (Send(send).key != send_key) {
    // The source must be read now, since SoundOutSendRemoveInput frees the record it is stored in.
    const uint32_t source = Input(ListNode(node).payload).source;
    // Removal comes before the search so that a send emptied by it can be claimed at once. If an
    // input is alone in the send for key 7 and moves to key 9, and no send has key 9 or is
    // otherwise free, the same send is found again and takes key 9. The input keeps its own key
    // throughout. No new send is made here, unlike in Attach.
    SoundOutSendRemoveInput(send, input_key);
    // With no send to be had the input stays detached: there is no send whose level to set.
    send = SoundOutSendFind(bus, send_key);
    if (send == 0 || SoundOutSendAddInput(send, source, input_key) == -1) return;
  }
  const uint32_t output = Send(send).output;
  if (output != 0) SoundSendOutputSet(output, send_key, level);
}

uint32_t SoundOutBusDestroy(uint32_t bus, uint32_t flags) {
  // Teardown leaves the block itself in place, so the flag alone decides whether it is freed. The
  // returned address is then only a value and must not be used to reach the bus.
  SoundOutBusTeardown(bus);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(bus);
  return bus;
}

void SoundOutBusTeardown(uint32_t bus) {
  Bus(bus).node.vtable = g_sound_out_bus_table.address();
  // The bus mixer goes before the sends, whose output nodes are its sources.
  SoundReleaseObjectRef(MixerWord(bus));
  const uint32_t list = SendsList(bus);
  // The head is read afresh on each pass, because unlinking changes it. The payload is taken
  // before the unlink, after which the node is not used again.
  while (const uint32_t head = Bus(bus).sends.head) {
    const uint32_t send = ListNode(head).payload;
    SoundListUnlink(list, head);
    SoundOutSendFree(send);
    SoundHeapFree(send);
  }
  SoundListFreeAll(list);
  // Flags of 0 keep the base from freeing the block, which is left to SoundOutBusDestroy.
  SoundOutNodeDelete(bus, 0);
}

uint32_t SoundOutSendFind(uint32_t bus, uint32_t send_key) {
  // This pass must run through the whole list before a free send is considered, or a key could end
  // up on two sends.
  for (uint32_t n = Bus(bus).sends.head; n != 0; n = ListNode(n).next) {
    if (Send(ListNode(n).payload).key == send_key) return ListNode(n).payload;
  }
  for (uint32_t n = Bus(bus).sends.head; n != 0; n = ListNode(n).next) {
    SoundOutSend& s = Send(ListNode(n).payload);
    // Having no inputs makes a send free, whatever its key says, so one that was made but never
    // took an input is claimed too. Claiming overwrites the key, so this is more than a lookup.
    if (s.inputs.count != 0) continue;
    s.key = send_key;
    return ListNode(n).payload;
  }
  return 0;
}

uint32_t SoundOutSendInit(uint32_t send, uint32_t send_key, uint32_t format) {
  SoundOutSend& s = Send(send);
  s.mixer = 0;
  s.output = 0;
  s.inputs = {0, 0, 0};
  s.key = send_key;
  s.format = GuestRef<SoundOutFormat>(format);
  // Both nodes are created from the send's own copy of the format, not from the caller's address.
  const uint32_t own_format = core::GuestFieldAddress<SoundOutSend>(send, s.format);
  if (SoundSendOutputCreate(SendOutputWord(send), own_format) != 0) Send(send).output = 0;
  if (SoundOut88Create(SendMixerWord(send), own_format) != 0) Send(send).mixer = 0;
  // The output node carries the level of what the send mixes into the bus: the mixer is its
  // source.
  const uint32_t mixer = Send(send).mixer, output = Send(send).output;
  // The two nodes are useful only as a linked pair, so when either is missing or the link fails
  // both are released. Such a send refuses every input in SoundOutSendAddInput.
  if (mixer == 0 || output == 0 || SoundOutCallAddSource(output, mixer) == -1) {
    SoundReleaseObjectRef(SendOutputWord(send));
    SoundReleaseObjectRef(SendMixerWord(send));
  }
  return send;
}

int32_t SoundOutSendAddInput(uint32_t send, uint32_t source, uint32_t input_key) {
  const uint32_t mixer = Send(send).mixer;
  if (mixer == 0) return -1;
  const int32_t id = SoundOutCallAddSource(mixer, source);
  if (id == -1) return -1;
  // Without its record nothing could detach the source again: it leaves the mixer at once.
  const uint32_t record = SoundHeapAlloc(sizeof(SoundOutSendInput));
  if (record != 0) {
    Input(record) = {source, input_key, uint32_t(id)};
    if (SoundListAppendB(InputsList(send), record) != 0) return id;
    SoundHeapFree(record);
  }
  SoundOutCallRemoveSource(mixer, uint32_t(id));
  return -1;
}

uint32_t SoundOutSendRemoveInput(uint32_t send, uint32_t input_key) {
  const uint32_t node = FindInputNode(send, input_key);
  if (node == 0) return 0;
  const uint32_t record = ListNode(node).payload;
  SoundListUnlink(InputsList(send), node);
  SoundOutSend& s = Send(send);
  // The count is read after the unlink, so it is 0 exactly when this was the last input. The key
  // is given up here so that a later search for it does not match an empty send.
  if (s.inputs.count == 0) s.key = kSoundOutFreeSendKey;
  SoundOutCallRemoveSource(s.mixer, Input(record).id);
  SoundHeapFree(record);
  return 1;
}

void SoundOutSendFree(uint32_t send) {
  SoundReleaseObjectRef(SendOutputWord(send));
  SoundReleaseObjectRef(SendMixerWord(send));
  // Only the records are freed here; the nodes being walked stay valid until SoundListFreeAll. The
  // sources are not touched, and the send's block is left for the caller to free.
  for (uint32_t n = Send(send).inputs.head; n != 0; n = ListNode(n).next) SoundHeapFree(ListNode(n).payload);
  SoundListFreeAll(InputsList(send));
}

}  // namespace tarn::sound
