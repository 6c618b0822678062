// The area-side record of a game object (type bits 0x40000 and 0x100, ObjectExtension::area_side):
// the object's part in the area system. It carries the object's own obstacle outline and the
// areas it was merged into, the area the object stands in and the one it last left, and its route
// search with the steps of the route found.
#pragma once

#include <cstddef>
#include <cstdint>

#include <optional>

#include "game/areas/table_record.h"
#include "game/core/load_stream.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// 160 bytes from the game heap. Bytes 0 to 15 have two readers: the budgeted query job sees its
// incremental query there (game/areas/query_record.h), the route code the route option byte
// (query_priority) and the detour circles, an AreaVector of AgentObstacle at +4
// (AgentDetours).
struct AreaAgent {
  uint8_t query_priority;  // 0 and 1 are budgeted
  uint8_t padding1[3];
  orvix::be<uint32_t> query_age;    // frames waited
  orvix::be<uint32_t> query_state;  // QueryState, or 0
  orvix::be<uint32_t> query_class;  // QueryClass, written after each step
  uint8_t route_changed;  // 1 at the start and whenever a search ends
  uint8_t padding17[3];
  orvix::be<uint32_t> parameter_word;  // bit 31: a re-evaluation request
  orvix::be<uint32_t> parameter_word_default;
  orvix::be<float> parameter_float;
  orvix::be<float> parameter_float_default;
  uint8_t parameter_byte;
  uint8_t parameter_byte_default;
  orvix::be<uint16_t> parameter_half;  // area kind mask: usable areas share a bit with it; never 0
  orvix::be<uint32_t> outline;         // the object's own AreaOutline, owned; 0 when none
  uint8_t outline_failed;              // 1 once building the own outline failed
  uint8_t obstacle_active;             // 1 while the outline is merged into areas
  uint8_t padding46[2];
  AreaVector areas;                    // area records the obstacle was merged into (u32 each)
  orvix::be<uint32_t> current_area;    // area object the object stands in; 0 outside every area
  math::Vec3 last_position;            // at the last area update
  orvix::be<uint32_t> near_area;       // area object close to the position but not holding it
  orvix::be<uint32_t> previous_area;   // the area object most recently left
  math::Vec3 left_position;            // at the update that left the previous area
  orvix::be<float> time_outside;       // outside every area since the previous one was left
  math::Vec3 exit_point;               // where the last move crossed the current area's outline
  orvix::be<uint16_t> exit_edge;       // first vertex of the crossed edge; kNoExitEdge none
  orvix::be<uint16_t> exit_edge_spare;
  uint8_t search_steps;                // per update; 0 and 1 mean 10
  uint8_t creation_byte;
  uint8_t padding118[2];
  orvix::be<uint32_t> search_step_count;
  orvix::be<uint32_t> reference_p;
  orvix::be<uint32_t> reference_q;
  orvix::be<float> search_value;       // copied into each new route search
  orvix::be<float> search_radius;      // scaled into each new route search
  orvix::be<uint32_t> search_wait;
  orvix::be<uint32_t> search;          // RouteSearch, owned; 0 when none
  core::ShortArray steps;              // of PathStep, owned
  orvix::be<uint32_t> route_status;    // RouteStatus cached from the search
};
static_assert(offsetof(AreaAgent, query_age) == 4 && offsetof(AreaAgent, query_state) == 8 &&
              offsetof(AreaAgent, query_class) == 12);
static_assert(offsetof(AreaAgent, route_changed) == 16 && offsetof(AreaAgent, parameter_word) == 20 &&
              offsetof(AreaAgent, parameter_word_default) == 24 && offsetof(AreaAgent, parameter_float) == 28 &&
              offsetof(AreaAgent, parameter_float_default) == 32 && offsetof(AreaAgent, parameter_byte) == 36 &&
              offsetof(AreaAgent, parameter_byte_default) == 37 && offsetof(AreaAgent, parameter_half) == 38);
static_assert(offsetof(AreaAgent, outline) == 40 && offsetof(AreaAgent, outline_failed) == 44 &&
              offsetof(AreaAgent, obstacle_active) == 45 && offsetof(AreaAgent, areas) == 48 &&
              offsetof(AreaAgent, current_area) == 60 && offsetof(AreaAgent, last_position) == 64 &&
              offsetof(AreaAgent, near_area) == 76 && offsetof(AreaAgent, previous_area) == 80 &&
              offsetof(AreaAgent, left_position) == 84 && offsetof(AreaAgent, time_outside) == 96 &&
              offsetof(AreaAgent, exit_point) == 100 && offsetof(AreaAgent, exit_edge) == 112);
static_assert(offsetof(AreaAgent, search_steps) == 116 && offsetof(AreaAgent, creation_byte) == 117 &&
              offsetof(AreaAgent, search_step_count) == 120 && offsetof(AreaAgent, reference_p) == 124 &&
              offsetof(AreaAgent, reference_q) == 128 && offsetof(AreaAgent, search_value) == 132 &&
              offsetof(AreaAgent, search_radius) == 136 && offsetof(AreaAgent, search_wait) == 140 &&
              offsetof(AreaAgent, search) == 144 && offsetof(AreaAgent, steps) == 148 &&
              offsetof(AreaAgent, route_status) == 156);
static_assert(sizeof(AreaAgent) == 160);

// A sphere that path segments must not cross; radius 0 means none.
struct AgentObstacle {
  orvix::be<float> radius;
  math::Vec3 centre;
};
static_assert(offsetof(AgentObstacle, centre) == 4 && sizeof(AgentObstacle) == 16);

// The detour circles' vector header: the three words from +4.
inline constexpr uint32_t kAgentDetoursOffset = offsetof(AreaAgent, query_age);
static_assert(kAgentDetoursOffset + sizeof(AreaVector) == offsetof(AreaAgent, route_changed));
inline uint32_t AgentDetours(uint32_t agent) { return agent + kAgentDetoursOffset; }

enum RouteStatus : uint32_t { kRouteSearching = 0, kRouteFound = 1, kRouteNone = 2 };

inline constexpr uint16_t kNoExitEdge = 0xFFFF;
// Bit 31 of the parameter words: a request to re-evaluate the object's area.
inline constexpr uint32_t kAgentReevaluate = 0x80000000u;
inline constexpr uint32_t kAgentParameterBits = 0x7FFFFFFFu;
inline constexpr uint32_t kAgentParameterWordStart = 0x00FFFFFFu;
inline constexpr uint16_t kAgentAnyAreaKind = 1;
// What positions, times and the search radius start from, and the search value's default.
inline constexpr float kAgentZero = 0.0f;
inline constexpr float kAgentSearchValueStart = 1.0f;

// Gives a block of 160 bytes the initial values of an agent; words 0, 114, 120 and 140 are kept,
// and so is bit 31 of the parameter word at +24.
void AreaAgentInit(uint32_t agent);
// A new initialised agent from the game heap; 0 when the heap has no room.
uint32_t AreaAgentCreate();
// The agent's parameters as the creation data stores them: two words, an id to pass over when bit
// 31 of the first is set, and the area kind mask and a flags word when bit 31 of the second is.
struct AgentParams {
  uint32_t word = 0;
  uint32_t scalar_bits = 0;
  bool with_kind = false;
  uint16_t kind_mask = 0;
  uint8_t flags = 0;
};
// Reads them from s (8 or 12 bytes, and the id); none when the stream does not hold them. The
// creation entries that do not keep the parameters pass over them with it too.
std::optional<AgentParams> AgentParamsRead(core::LoadStream& s);
// Reads the agent's parameters at the object registry's read cursor and advances it past them;
// false, the agent untouched and the block counted as read, when the creation data is shorter.
bool AreaAgentReadParams(uint32_t agent);
// Withdraws the object's obstacle, leaves its area and queued path requests and frees everything
// the agent owns (agent may be 0); the 160-byte block itself stays.
void AreaAgentRelease(uint32_t agent, uint32_t object);
// Frees the route search and clears the step counter.
void AreaAgentDropRoute(uint32_t agent);
RouteStatus AreaAgentRouteStatus(uint32_t agent);
// The collector's mark of an agent: its block once, its references relocated, its search, steps,
// own outline and arrays followed.
void AreaAgentGcMark(uint32_t agent);
// Switches the object's part in the occupant lists of the areas carried by its attached objects:
// state 0 withdraws it from every area its agent lists; another state first builds the agent's own
// outline from shape shape_index, then enters the object into the areas of kind area_mask that its
// widened shape meets. The object when it ends active with an own outline, else 0; a state equal to
// the stored one changes nothing (0). Defined in area_links.cpp.
uint32_t AreaAgentSetActive(uint32_t agent, uint32_t object, uint8_t state, uint8_t shape_index, uint16_t area_mask);

}  // namespace tarn::areas
