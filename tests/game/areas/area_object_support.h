// Area objects over area records, the objects that carry them (attached objects whose box stands
// for the area), and movers with an agent: what the membership, lookup, reachability and
// occupancy tests share.
#pragma once

#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_object.h"
#include "game/areas/obstacle_outline.h"
#include "game/math/shapes.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_list.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas::test {

// An area object and the attached object that carries it.
struct CarriedArea {
  uint32_t record = 0, area_object = 0, carrier = 0;
};

class AreaObjectTest : public AreaTest {
 protected:
  using Bits = objects::ObjectTypeBits;

  objects::GameObject& Obj(uint32_t object) { return At<objects::GameObject>(object); }
  objects::ObjectExtension& Ext(uint32_t object) { return At<objects::ObjectExtension>(Obj(object).ext); }
  AreaAgent& Agent(uint32_t agent) { return At<AreaAgent>(agent); }

  // An agent as its initialiser leaves it, as far as the area code reads it.
  uint32_t NewAgent() {
    const uint32_t agent = NewZeroed(sizeof(AreaAgent));
    Agent(agent).parameter_half = kAgentAnyAreaKind;
    Agent(agent).exit_edge = kNoExitEdge;
    return agent;
  }
  // A game object placed at p with an extension; with an agent when agent is not 0.
  uint32_t NewObject(math::Vec3f p, uint32_t agent = 0) {
    const uint32_t object = NewCorner(p.x, p.y, p.z);
    Obj(object).type = Bits::kPlaced | Bits::kExtension | (agent != 0 ? Bits::kAreaQuery : 0u);
    Ext(object).area_side = agent;
    return object;
  }
  uint32_t NewBox(math::Vec3f lo, math::Vec3f hi) {
    const uint32_t box = NewZeroed(sizeof(math::Aabb));
    At<math::Aabb>(box) = {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}};
    return box;
  }
  // An area object over record whose first child is the carrier: an active attached object with
  // the box, the area object in its extension.
  CarriedArea NewCarriedArea(uint32_t record, math::Vec3f lo, math::Vec3f hi, uint16_t kind_mask = 1) {
    CarriedArea c{record, NewZeroed(sizeof(AreaObject)), NewObject({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, lo.z})};
    AreaObject& j = At<AreaObject>(c.area_object);
    j.link_flags = AreaLinkBits::kLinked;
    j.owner = record;
    j.query_mask = kind_mask;
    const uint32_t link = NewZeroed(sizeof(AreaChildLink));
    At<AreaChildLink>(link).object = c.carrier;
    j.children = NewZeroed(4);
    At<orvix::be<uint32_t>>(j.children) = link;
    j.child_count = 1;
    Obj(c.carrier).kind = objects::GameObjectKind::kCountedEntry;
    Obj(c.carrier).bounds = NewBox(lo, hi);
    Ext(c.carrier).counted_record = c.area_object;
    return c;
  }
  // Lists the carriers as the object's attached objects.
  void Attach(uint32_t object, const std::vector<uint32_t>& carriers) {
    Obj(object).type = Obj(object).type | Bits::kObjectArray;
    const uint32_t data = NewZeroed(4 * uint32_t(carriers.size()) + 4);
    for (uint32_t i = 0; i < carriers.size(); ++i) At<orvix::be<uint32_t>>(data + 4 * i) = carriers[i];
    Ext(object).object_array = data;
    Ext(object).object_capacity = uint16_t(carriers.size());
    Ext(object).object_count = uint16_t(carriers.size());
  }
  // Gives the object a shape set whose one shape is a box from lo to hi.
  uint32_t GiveBoxShape(uint32_t object, math::Vec3f lo, math::Vec3f hi) {
    const uint32_t shape = NewZeroed(sizeof(CollisionShape));
    CollisionShape& s = At<CollisionShape>(shape);
    s.kind = CollisionShapeKind::kBox;
    s.low = {lo.x, lo.y, lo.z};
    s.high = {hi.x, hi.y, hi.z};
    const uint32_t list = NewZeroed(sizeof(physics::ShapeList));
    At<physics::ShapeList>(list).entry_count = 1;
    At<physics::ShapeList>(list).entries = NewZeroed(4);
    At<orvix::be<uint32_t>>(At<physics::ShapeList>(list).entries) = shape;
    Obj(object).type = Obj(object).type | Bits::kPhysicsSide;
    Ext(object).physics_side = list;
    return shape;
  }
  void MoveTo(uint32_t object, math::Vec3f p) { At<math::Vec3>(Obj(object).transform) = {p.x, p.y, p.z}; }
  std::vector<uint32_t> ObjectsOf(uint32_t record) {
    std::vector<uint32_t> out;
    const TableRecord& r = Record(record);
    for (uint32_t i = 0; i < r.object_count; ++i) out.push_back(At<orvix::be<uint32_t>>(r.objects + 4 * i));
    return out;
  }
};

}  // namespace tarn::areas::test
