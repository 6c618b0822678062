// A chain of ids acquired one after another: each acquisition carries a deferred call that, once
// it has loaded, acquires the next id of the chain.
#pragma once

#include <cstdint>

namespace tarn::types {

// The deferred-call target: acquires the id at ids (no reference taken, no result slot) and, while
// more than that one remain, attaches a call of itself for the rest (ids + 4, remaining - 1) to
// that acquisition. remaining counts the ids from ids on; 0 acquires nothing.
void DeferredAcquireChain(uint32_t ids, uint32_t remaining, uint32_t, uint32_t);

}  // namespace tarn::types
