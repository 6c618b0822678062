// NativeFilterLinkNodes: the acting character's chain of queued events in the shared event list
// (the link nodes, from the animation record's first queued event along next), filtered by the
// thread's integer arguments: argument 0 holds the filter kind in its top byte and the number of
// clauses in its low 24 bits, the clauses' operands follow. Each selected node gives list 0 its
// first code, second code, payload and layer id (four words) and list 1 its layer weight's bits;
// list 0 keeps the first 32 nodes, list 1 the first 64. Kinds past 4 (a missing argument 0 reads
// as kind 0xFF) pass no clause. The walk ends after as many nodes as the list holds, so that a
// chain that loops ends. 1 when a node was selected.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kFilterListWords = 128;
inline constexpr uint32_t kFilterListFloats = 64;

uint32_t NativeFilterLinkNodes();

}  // namespace tarn::natives
