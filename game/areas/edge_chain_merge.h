// Merging the boundary chains of one more area into the merged chain list at a connection that a
// chain of each has in common, and splitting a joined chain where it passes one connection twice.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Joins the chains of the MergeAreaEntry at entry into the vector of OutlineChains at merged at
// their first shared connection, splits the joined chain at repeated connections and moves the
// entry's other chains into merged (the entry's chains are then empty). 1 when merged, 0 (nothing
// changed) when no run of the entry shares its connection with a run of merged.
uint8_t EdgeChainMerge(uint32_t merged, uint32_t entry);
// Splits chain k of merged into more chains, appended to merged, until no connection word occurs
// twice in it.
void ChainSplitRepeats(uint32_t merged, uint32_t k);

}  // namespace tarn::areas
