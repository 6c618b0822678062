// The per-frame refill of the current world's per-kind lists from its source list (the active
// list, or the registration list under explicit registration). Three job functions share the
// lists: A fills lists 0 to 5, B lists 6 to 15 and C lists 16 to 18, so that they may run on
// different threads. Each works on the current world; the argument the job passes is not read.
#pragma once

#include <cstdint>

namespace tarn::app {

// Lists 0 to 5 by index (their counts read 0 until the walk ends): physics objects, those with a
// free physics representation alternately into lists 1 and 2 (list 1 first on every refill),
// lights, contacts and area queries.
void WorldKindListsRebuildA(uint32_t world);
// Lists 6 to 15 by index: characters (their links reset first while the world holds its step and
// the object does not ignore the hold), sound emitters, and the eight group lists (left out while
// the world holds its step, unless the object ignores the hold). A group byte of 8 or more joins
// no list (logged).
void WorldKindListsRebuildB(uint32_t world);
// Lists 16 to 18 by appending: render nodes, parts objects and effect trees, from the shown list;
// under explicit registration from the registration list, where a hidden object loses its shown
// mark and is left out and any other gains the mark. Then the lists are ready.
void WorldKindListsRebuildC(uint32_t world);

}  // namespace tarn::app
