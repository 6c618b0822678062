// The end of the world controller: its keyed and alias tables emptied (what their entries hold
// released, the tables freed), and at shutdown the controller with the world and references it
// holds. The collector roots of the controller and its worlds.
#pragma once

#include <cstdint>

namespace tarn::app {

// Leaves the controller usable with empty tables.
void WorldControllerTablesRelease(uint32_t controller);
// Gives back what the tables kept by a release with keyed_tables_present clear hold, and empties
// the record. The shutdown runs it before the last world's destroy: that destroy restarts the
// physics system and empties the bounds manager, which the kept objects' own destruction still
// uses, while the world's own counts keep every object that its destroy reads alive.
void WorldControllerKeptTablesRelease();
// The controller argument is not read: kWorldController is destroyed and cleared.
void WorldControllerDestroy(uint32_t controller);

// The collector's walk of the controller: everything it holds relocated, its worlds visited.
void WorldControllerGcRoots(uint32_t controller);
// A world record and what it owns, once per collection, its child worlds too.
void WorldGcVisit(uint32_t world);

}  // namespace tarn::app
