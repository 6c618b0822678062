// One expansion step of a route search: the dispatcher that picks, by the goal's area, which
// successors of the best open node are generated, and its two simplest successor builders (a
// straight successor toward the goal or a link's entry, and the link nodes of an area's link
// objects).
//
// Arguments shared by every expansion: node is a copy of a RouteNode that the search step owns
// (the expansions may change its indices); goal is the address of the search's goal Vec3, followed
// by the goal's area; context is the expansion context (a RouteSearch: its interruption flags and
// the mover's radius); search is the RouteSearch that receives the successors.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Generates the successors of node and offers each through RouteAddDetours. Returns early, with the
// context's interrupted flag set, when a pending area rebuild asks an interruptible search to give
// way.
void RouteExpandNode(uint32_t node, uint32_t goal, uint32_t context, uint32_t search);
// Offers the straight successor at target (a plain point, or the link node of link_object when it
// is not 0); a mover with a radius whose disc would brush an outline vertex on the way gets the
// corner turn around that vertex instead. 1 when the straight successor itself was offered.
uint32_t RouteAddDirectSuccessor(uint32_t node, uint32_t target, uint32_t link_object, uint32_t context,
                                 uint32_t search);
// Fills link_node as the link through link_object's chain, entered at entry (a Vec3 address) after
// predecessor. False, link_node undefined, when the chain has no element to leave by.
bool LinkNodeBuild(uint32_t link_node, uint32_t link_object, uint32_t entry, uint32_t predecessor);
// Offers the usable link objects of node's area; 1 when one of them was not reachable straight.
uint32_t RouteExpandLinks(uint32_t node, uint32_t goal, uint32_t context, uint32_t search);

}  // namespace tarn::areas
