// The sound state record's requests and object bindings (sound::SoundListenerRecord: its candidate
// list holds the requests, its object list the bindings). Ids come from the record's next id, which
// the front end's frame reset sets back to 1. The first request of a kind switches the state: the
// record's two state bits and the manager's two state objects; the last one switches it back.
// Callers hold the sound lock.
#pragma once

#include <cstdint>

namespace tarn::objects {

// A request of kind (1 for any non-zero kind) for object: its id, 0 for record 0 or when the list
// holds 0xFFFF requests already or cannot grow (nothing is appended and no id is drawn then).
uint32_t SoundStateRequestAdd(uint32_t record, uint32_t object, uint32_t kind);
// The request of id takes kind; a kind that gains its first or loses its last request switches.
void SoundStateRequestSetKind(uint32_t record, uint32_t id, uint32_t kind);
// The request of id leaves the list; the ones after it move up.
void SoundStateRequestRemove(uint32_t record, uint32_t id);
// A binding of object under a new id: the id, 0 as for the requests.
uint32_t SoundObjectBindingAdd(uint32_t record, uint32_t object);

}  // namespace tarn::objects
