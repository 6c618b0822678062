#include "game/areas/edge_chain_merge.h"

#include <cstddef>
#include <vector>

#include "game/areas/area_connections.h"
#include "game/areas/area_vectors.h"
#include "game/areas/merge_records.h"
#include "game/areas/piece_list_free.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

using Runs = std::vector<PieceRun>;

constexpr uint32_t kRuns = offsetof(OutlineChain, runs);
constexpr uint32_t kEntryChains = offsetof(MergeAreaEntry, chains);

uint32_t ChainAt(uint32_t chains, uint32_t i) {
  return GuestRef<AreaVector>(chains).data + i * uint32_t(sizeof(OutlineChain));
}
uint32_t RunAt(uint32_t chain, uint32_t i) {
  return GuestRef<OutlineChain>(chain).runs.data + i * uint32_t(sizeof(PieceRun));
}
uint32_t RunCount(uint32_t chain) { return GuestRef<OutlineChain>(chain).runs.count; }

Runs ReadRuns(uint32_t chain) {
  Runs runs(RunCount(chain));
  for (uint32_t i = 0; i < runs.size(); ++i) runs[i] = GuestRef<PieceRun>(RunAt(chain, i));
  return runs;
}

// Appends runs[from, to) to out.
void AppendRange(Runs* out, const Runs& runs, size_t from, size_t to) {
  if (from < to) out->insert(out->end(), runs.begin() + from, runs.begin() + to);
}

// Stores runs as the chain's runs; the chain's run array holds them already.
void WriteRuns(uint32_t chain, const Runs& runs) {
  for (uint32_t i = 0; i < runs.size(); ++i) GuestRef<PieceRun>(RunAt(chain, i)) = runs[i];
  GuestRef<OutlineChain>(chain).runs.count = uint32_t(runs.size());
}

// Gives the chain the runs, its run array grown by the growth rule first.
bool GrowAndWriteRuns(uint32_t chain, const Runs& runs) {
  if (!PieceRunVectorGrow(chain + kRuns, uint32_t(runs.size()))) return false;
  WriteRuns(chain, runs);
  return true;
}

void FreePieces(uint32_t run) { U32VectorFree(run + uint32_t(offsetof(PieceRun, pieces))); }

// s takes r's pieces after its own; r is left without pieces.
void Absorb(uint32_t s, uint32_t r) {
  PieceRunAppendPieces(s, r);
  FreePieces(r);
}

// Closes off the last run of a chain: with one run its connection goes, otherwise the run before
// takes its pieces and the last run is dropped.
void CloseLastRun(uint32_t chain) {
  const uint32_t n = RunCount(chain);
  if (n == 1) {
    GuestRef<PieceRun>(RunAt(chain, 0)).connection = 0;
  } else if (n > 1) {
    Absorb(RunAt(chain, n - 2), RunAt(chain, n - 1));
    GuestRef<OutlineChain>(chain).runs.count = n - 1;
  }
}

// The connection whose flags orient a split at run q: the run's own, or its partner when the run
// is seen from the other side; 0 when there is none.
uint32_t SplitConnection(const PieceRun& run) {
  const uint32_t c = run.connection;
  if (run.side != 0 || c == 0) return c;
  ConnectionFindPartner(c);
  return GuestRef<AreaConnection>(c).partner;
}

// The first pair p < q of runs with equal connection words (two runs without one included).
bool FindRepeat(const Runs& runs, uint32_t* p, uint32_t* q) {
  for (uint32_t i = 0; i < runs.size(); ++i) {
    for (uint32_t j = i + 1; j < runs.size(); ++j) {
      if (runs[i].connection == runs[j].connection) {
        *p = i;
        *q = j;
        return true;
      }
    }
  }
  return false;
}

struct Match {
  uint32_t j, i, k, m;
};

// The first run of the entry's chains whose connection a run of merged carries too. Runs without a
// connection stand for no edge and match nothing.
bool FindSharedConnection(uint32_t merged, uint32_t entry_chains, Match* match) {
  for (uint32_t j = 0; j < GuestRef<AreaVector>(entry_chains).count; ++j) {
    const uint32_t b_chain = ChainAt(entry_chains, j);
    for (uint32_t i = 0; i < RunCount(b_chain); ++i) {
      const uint32_t key = GuestRef<PieceRun>(RunAt(b_chain, i)).connection;
      if (key == 0) continue;
      for (uint32_t k = 0; k < GuestRef<AreaVector>(merged).count; ++k) {
        const uint32_t a_chain = ChainAt(merged, k);
        for (uint32_t m = 0; m < RunCount(a_chain); ++m) {
          if (GuestRef<PieceRun>(RunAt(a_chain, m)).connection == key) {
            *match = {j, i, k, m};
            return true;
          }
        }
      }
    }
  }
  return false;
}

// Joins chain B of the entry into chain A of merged at runs b and a of the shared connection.
void JoinAtConnection(uint32_t a_chain, uint32_t b_chain, uint32_t m, uint32_t i) {
  const uint32_t na = RunCount(a_chain), nb = RunCount(b_chain);
  const uint32_t a = RunAt(a_chain, m), b = RunAt(b_chain, i);
  const uint32_t a_prev = RunAt(a_chain, (m + na - 1) % na), b_prev = RunAt(b_chain, (i + nb - 1) % nb);
  if (na == 1 && nb == 1) {
    Absorb(a, b);
    GuestRef<PieceRun>(b).connection = 0;
    GuestRef<PieceRun>(a).connection = 0;
  } else if (na == 1) {
    Absorb(b_prev, a);
    Absorb(b_prev, b);
    const Runs bs = ReadRuns(b_chain);
    Runs joined;
    AppendRange(&joined, bs, i + 1, nb);
    AppendRange(&joined, bs, 0, i);
    if (!GrowAndWriteRuns(a_chain, joined)) return;
  } else if (nb == 1) {
    PieceRunAppendPieces(b, a);
    Absorb(a_prev, b);
    FreePieces(a);
    Runs as = ReadRuns(a_chain);
    as.erase(as.begin() + m);
    WriteRuns(a_chain, as);
  } else {
    Absorb(b_prev, a);
    Absorb(a_prev, b);
    const Runs as = ReadRuns(a_chain), bs = ReadRuns(b_chain);
    Runs joined;
    AppendRange(&joined, as, 0, m);
    AppendRange(&joined, bs, i + 1, nb);
    AppendRange(&joined, bs, 0, i);
    AppendRange(&joined, as, m + 1, na);
    if (!GrowAndWriteRuns(a_chain, joined)) return;
  }
  PieceVectorFree(b_chain + kRuns, 0);
}

// Appends an empty chain to merged; its address, or 0 when merged cannot grow.
uint32_t PushChain(uint32_t merged, uint32_t contour) {
  const uint32_t slot = U32VectorPush128(merged);
  if (slot != 0) GuestRef<OutlineChain>(slot) = {{0, 0, 0}, contour};
  return slot;
}

// Chain d of the entry moves to the end of merged with its runs and contour.
void MoveChain(uint32_t merged, uint32_t d_chain_list, uint32_t d) {
  const uint32_t contour = GuestRef<OutlineChain>(ChainAt(d_chain_list, d)).contour;
  const uint32_t slot = PushChain(merged, contour);
  // A chain that cannot move stays with the entry, whose release frees it.
  if (slot == 0) return;
  const uint32_t source = ChainAt(d_chain_list, d);
  if (!GrowAndWriteRuns(slot, ReadRuns(source))) return;
  PieceVectorFree(source + kRuns, 0);
}

}  // namespace

uint8_t EdgeChainMerge(uint32_t merged, uint32_t entry) {
  const uint32_t entry_chains = entry + kEntryChains;
  Match match;
  if (!FindSharedConnection(merged, entry_chains, &match)) return 0;
  const uint32_t b_contour = GuestRef<OutlineChain>(ChainAt(entry_chains, match.j)).contour;
  JoinAtConnection(ChainAt(merged, match.k), ChainAt(entry_chains, match.j), match.m, match.i);
  ChainSplitRepeats(merged, match.k);

  uint32_t next = 0;
  if (match.k == 0 && b_contour != 0) {
    // The joined chain bounds a hole of the entry's area: the entry's outer chain takes its place
    // at the front.
    const uint32_t slot = U32VectorPush128(merged);
    if (slot != 0) {
      const uint32_t front = ChainAt(merged, 0);
      GuestRef<OutlineChain>(slot) = GuestRef<OutlineChain>(front);
      GuestRef<OutlineChain>(front).runs = {0, 0, 0};
      const uint32_t outer = ChainAt(entry_chains, 0);
      const Runs runs = ReadRuns(outer);
      if (runs.empty() || Item20VectorSetCapacity(front + kRuns, uint32_t(runs.size()))) {
        WriteRuns(front, runs);
        PieceVectorFree(outer + kRuns, 0);
      }
      next = 1;
    }
  }
  for (uint32_t d = next; d < GuestRef<AreaVector>(entry_chains).count; ++d) {
    if (d != match.j) MoveChain(merged, entry_chains, d);
  }
  return 1;
}

void ChainSplitRepeats(uint32_t merged, uint32_t k) {
  for (;;) {
    const Runs q_runs = ReadRuns(ChainAt(merged, k));
    const uint32_t n = uint32_t(q_runs.size());
    uint32_t p = 0, q = 0;
    if (!FindRepeat(q_runs, &p, &q)) return;

    const uint32_t split = PushChain(merged, kSplitChain);
    if (split == 0) return;
    const uint32_t chain = ChainAt(merged, k);
    const uint32_t x = SplitConnection(q_runs[q]);
    const bool reversed = x != 0 && (GuestRef<AreaConnection>(x).flags & ConnectionBits::kMergeMarkA);
    const uint32_t s = reversed ? q : p, t = reversed ? p : q;

    Runs split_runs;
    if (s < t) {
      AppendRange(&split_runs, q_runs, t + 1, n);
      AppendRange(&split_runs, q_runs, 0, s);
      split_runs.push_back(q_runs[t]);
      // Without room for the split-off runs the chain stays whole (and the loop would not end).
      if (!Item20VectorSetCapacity(split + kRuns, uint32_t(split_runs.size()))) return;
      WriteRuns(split, split_runs);
      Runs kept;
      AppendRange(&kept, q_runs, s + 1, t);
      kept.push_back(q_runs[s]);
      WriteRuns(chain, kept);
      CloseLastRun(chain);
    } else {
      AppendRange(&split_runs, q_runs, t + 1, s);
      split_runs.push_back(q_runs[t]);
      if (!Item20VectorSetCapacity(split + kRuns, uint32_t(split_runs.size()))) return;
      WriteRuns(split, split_runs);
      if (t == 0 && s == n - 1) {
        PieceRun only = q_runs[s];
        only.connection = 0;
        WriteRuns(chain, {only});
      } else {
        Absorb(RunAt(chain, t == 0 ? n - 1 : t - 1), RunAt(chain, s));
        const Runs absorbed = ReadRuns(chain);
        Runs kept;
        AppendRange(&kept, absorbed, 0, t);
        AppendRange(&kept, absorbed, s + 1, n);
        WriteRuns(chain, kept);
      }
      CloseLastRun(split);
    }
  }
}

}  // namespace tarn::areas
