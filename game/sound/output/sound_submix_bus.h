// The submix bus of a voice output chain: sources are attached under a send key, every source with
// the same key is mixed in that key's send, and every send feeds the bus's own mixing node through
// a send output node that carries the send's level. Pulling the bus pulls its mixing node.
//
//   bus mixer <- send output (level) <- send mixer <- the send's inputs
//
// The bus owns its mixing node, its sends and their nodes and records, never the sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundOutBusBytes = 52;
inline constexpr uint32_t kSoundOutSendBytes = 40;
inline constexpr uint32_t kSoundOutFreeSendKey = 0;

struct SoundOutBus {
  SoundOutNode node;      // source_count: the attached inputs
  SoundList sends;  // payloads: SoundOutSend
  be<uint32_t> mixer;     // the bus mixing node
  be<uint32_t> next_input_key;
};
static_assert(offsetof(SoundOutBus, node.source_count) == 12 && offsetof(SoundOutBus, node.format) == 16);
static_assert(offsetof(SoundOutBus, sends) == 32 && offsetof(SoundOutBus, mixer) == 44);
static_assert(offsetof(SoundOutBus, next_input_key) == 48 && sizeof(SoundOutBus) == kSoundOutBusBytes);

struct SoundOutSend {
  be<uint32_t> mixer;  // the send mixing node, 0 when it could not be made
  SoundOutFormat format;
  be<uint32_t> output;     // the send output node, 0 when it could not be made
  SoundList inputs;  // payloads: SoundOutSendInput
  be<uint32_t> key;        // kSoundOutFreeSendKey: free to be claimed
};
static_assert(offsetof(SoundOutSend, format) == 4 && offsetof(SoundOutSend, output) == 20);
static_assert(offsetof(SoundOutSend, inputs) == 24 && offsetof(SoundOutSend, key) == 36);
static_assert(sizeof(SoundOutSend) == kSoundOutSendBytes);

struct SoundOutSendInput {
  be<uint32_t> source;
  be<uint32_t> input_key;
  be<uint32_t> id;  // the source's id in the send mixing node
};
static_assert(offsetof(SoundOutSendInput, input_key) == 4 && sizeof(SoundOutSendInput) == 12);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_bus_table;
// Fills the bus's class table; a start-up initialiser.
void SoundOutBusTableStaticInit();

// Made into the result slot, initialised through slot 5 with the parameter (a format) and built:
// 0, or -1 with the slot untouched.
int32_t SoundOutBusCreate(uint32_t slot, uint32_t parameter);
// The bus mixing node from the parameter: 1, or 0 with the word released.
uint32_t SoundOutBusBuild(uint32_t bus, uint32_t parameter);
// Slot 14: held 1, ended 2 (no frames); else the bus mixing node's pull.
int32_t SoundOutBusPull(uint32_t bus, uint32_t request, uint32_t produced, uint32_t requester);
// Slot 12: 0 as soon as one send's output node is still playing; 1 otherwise.
uint32_t SoundOutBusFinished(uint32_t bus);
// The source mixed in the send for the key: its input key (from 1), or -1 when the bus refuses the
// source's format, no send can be had or the send cannot take the source (the bus is then as it
// was, but for a send made for the key).
int32_t SoundOutBusAttach(uint32_t bus, uint32_t source, uint32_t send_key);
// Moves the input to the send for the key, when that is another one, and sets that send's level.
// An unknown input key does nothing; an input for which no send can be had stays detached.
void SoundOutBusRoute(uint32_t bus, uint32_t input_key, uint32_t unused, uint32_t send_key, float level);
// Slot 16: the destructor, freeing the bus when flag bit 0 is set; the bus.
uint32_t SoundOutBusDestroy(uint32_t bus, uint32_t flags);
// Releases the mixing node and every send; the base's table back.
void SoundOutBusTeardown(uint32_t bus);

// The send holding the key, else the first send without inputs (which takes the key), else 0.
uint32_t SoundOutSendFind(uint32_t bus, uint32_t send_key);
// A fresh send for the key and format with its output node fed by its mixing node; a word whose
// node could not be made (or linked) stays 0. The send.
uint32_t SoundOutSendInit(uint32_t send, uint32_t send_key, uint32_t format);
// The source's id in the send mixing node, or -1 with the send as it was.
int32_t SoundOutSendAddInput(uint32_t send, uint32_t source, uint32_t input_key);
// 1 when an input with the key was taken out (the send gives up its key with its last input), else
// 0.
uint32_t SoundOutSendRemoveInput(uint32_t send, uint32_t input_key);
// Releases the send's nodes and records; the send's own block stays.
void SoundOutSendFree(uint32_t send);

}  // namespace tarn::sound
