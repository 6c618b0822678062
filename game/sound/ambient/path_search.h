// The shortest-path searches over the portals of the engine and over the corners of a geometry: a
// Dijkstra search whose open and closed lists are plain SoundLists of search nodes on the engine
// heap, and the drivers that file the routes from one portal into the engine's route table and
// from one corner into the geometry's pair table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct PathSearchNode {
  orvix::be<uint32_t> parent;  // the node it was reached from, 0 for the start
  orvix::be<uint32_t> vertex;  // a corner (PathNode) of the geometry
  orvix::be<float> cost;       // the best length found from the start
};
static_assert(offsetof(PathSearchNode, vertex) == 4 && sizeof(PathSearchNode) == 12);

// The caller's two lists; each search node belongs to the list that holds it.
struct PathSearch {
  SoundList open;
  SoundList closed;
};
static_assert(offsetof(PathSearch, closed) == 12 && sizeof(PathSearch) == 24);

// parent and vertex (a portal, or a corner), and the cost: the parent's cost plus step, or step for the start.
void PathSearchNodeInit(uint32_t node, uint32_t parent, uint32_t vertex, float step);
uint32_t PathSearchNodeIs(uint32_t node, uint32_t vertex);
// Enters each neighbour at the current node's cost plus its distance (SoundPortalDistance between
// portals, the planar distance between corners), unless it is closed, its step or total is 0, or
// an open node has it at no more; a dearer open node of it is dropped. The array's count is set
// to 0.
void PathSearchRelax(uint32_t search, uint32_t current, uint32_t neighbours);
void PathSearchRelaxB(uint32_t search, uint32_t current, uint32_t neighbours);
// Closes the cheapest open portal and relaxes the portals one step from it, its parent's side
// left out. The open list must not be empty.
void PathSearchStep(uint32_t search);
// Closes the cheapest open node (the earliest of equal costs; the head, reported, when none is
// below kSoundUnreached) and relaxes the corners one step from it. The open list must not be
// empty.
void PathSearchStepB(uint32_t search, uint32_t geometry);
// Searches from the portal and files, for every portal reached, the route into the start's row of
// the engine's route table (rows and columns by the portals' route index): its length, the first
// portal to take, and as hop corners the corners around the walls from the start to that portal
// followed by its midpoint. Rows missing from the table, or too short, are left out.
void PathSearchRun(uint32_t search, uint32_t start, uint32_t engine);
// Searches from the corner and files, for every corner reached, the first corner of the route and
// the route's length into the geometry's pair table (0 from the corner to itself). The two lists
// start and end empty.
void PathDistancesFrom(uint32_t search, uint32_t start, uint32_t geometry);

}  // namespace tarn::sound
