// The parameter system's fixture: the collector harness with the locks, the entry handle table,
// the slot pool and the object id table made as engine start-up makes them, definitions built in
// guest memory from the writer's descriptions (laid out and given breakpoints as the loader does),
// game objects, and the item actions' call log.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/app/static_globals.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/ref_lists.h"
#include "game/characters/param_elements.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tools/param_defs/param_def_writer.h"

namespace tarn::test {

// The window events that a test's binding types record, as {port, phase}.
inline std::vector<std::pair<uint32_t, uint32_t>>& PortEvents() {
  static std::vector<std::pair<uint32_t, uint32_t>> events;
  return events;
}

class ParamTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    app::StartupLocksStaticInit();
    objects::ObjectLockStaticInit();
    objects::ParamLocksStaticInit();
    *physics::g_entry_handle_table = core::NewLockedZeroed(sizeof(physics::EntryHandleTable));
    ASSERT_TRUE(objects::ParamSlotPoolCreate());
    ASSERT_TRUE(objects::ObjectIdTableCreate());
    previous_log_ = core::StepOrderLogInstall(&calls_);
    PortEvents().clear();
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_log_);
    CollectorTest::TearDown();
  }

  uint32_t table() const { return *physics::g_entry_handle_table; }
  physics::EntryHandleTable& Table() { return At<physics::EntryHandleTable>(table()); }
  objects::ParamDef& Def(uint32_t def) { return At<objects::ParamDef>(def); }
  objects::ParamEntry& Entry(uint32_t entry) { return At<objects::ParamEntry>(entry); }
  uint32_t Word(uint32_t address) { return At<orvix::be<uint32_t>>(address); }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  uint32_t NewObject(uint8_t flags8 = 0) {
    const uint32_t object = Zeroed(sizeof(objects::GameObject));
    At<objects::GameObject>(object).flags8 = flags8;
    return object;
  }

  // A definition in the definition list, as the loader leaves one that d describes (its
  // breakpoints built from the ports unless d stores its own).
  uint32_t BuildDef(const tools::ParamDefDesc& d) {
    const uint32_t def = Zeroed(sizeof(objects::ParamDef));
    Def(def).duration = d.duration;
    const uint32_t list = table() + uint32_t(offsetof(physics::EntryHandleTable, definitions));
    Def(def).list_index = At<core::ShortArray>(list).count;
    EXPECT_TRUE(core::ShortArrayPushWord(list, def));
    for (const tools::ParamGroupDesc& g : d.groups) {
      const uint32_t group = Zeroed(sizeof(objects::ParamGroup));
      At<objects::ParamGroup>(group).reference = g.reference;
      for (const tools::ParamElementDesc& e : g.elements) {
        const uint32_t element = Zeroed(sizeof(objects::ParamElement));
        At<objects::ParamElement>(element).type = e.type;
        for (const tools::ParamPortDesc& p : e.ports) {
          const uint32_t port = Zeroed(sizeof(objects::ParamPort));
          objects::ParamPort& y = At<objects::ParamPort>(port);
          y.type = p.type;
          At<objects::BindingHeader>(port).flags = p.flags;
          At<objects::BindingHeader>(port).event_mask = p.event_mask;
          y.lower = p.lower;
          y.upper = p.upper;
          EXPECT_TRUE(physics::SmallVectorPush8(element + uint32_t(offsetof(objects::ParamElement, ports)), port));
        }
        EXPECT_TRUE(physics::SmallVectorPush8(group + uint32_t(offsetof(objects::ParamGroup, elements)), element));
      }
      EXPECT_TRUE(physics::SmallVectorPush8(def + uint32_t(offsetof(objects::ParamDef, groups)), group));
    }
    objects::ParamDefComputeSizes(def);
    objects::ParamDefLayout(def);
    objects::ParamDefBuildBreakpoints(def);
    if (!d.breakpoints.empty()) {
      Def(def).breakpoints.count = 0;
      for (const tools::ParamBreakpointDesc& b : d.breakpoints) {
        const uint32_t slot = core::ShortArrayAppend(def + uint32_t(offsetof(objects::ParamDef, breakpoints)), 8);
        At<objects::ParamBreakpoint>(slot) = objects::ParamBreakpoint{b.key, b.port, b.element};
      }
    }
    return def;
  }

  // An entry of the handle table for object and def.
  uint32_t AddEntry(uint32_t object, uint32_t def) {
    const uint32_t handle = physics::EntryHandleTableAdd(table(), object, def);
    EXPECT_NE(handle, physics::kNoEntryHandle);
    const uint16_t index = physics::EntryHandleTableFind(table(), handle);
    EXPECT_NE(index, physics::kNoEntryIndex);
    return At<physics::EntryHandlePair>(Table().pairs.data + 8 * uint32_t(index)).entry;
  }

  std::vector<objects::ParamBreakpoint> Breakpoints(uint32_t def) {
    std::vector<objects::ParamBreakpoint> out;
    for (uint32_t i = 0; i < Def(def).breakpoints.count; ++i) {
      out.push_back(At<objects::ParamBreakpoint>(Def(def).breakpoints.data + 8 * i));
    }
    return out;
  }
  uint32_t Port(uint32_t def, uint32_t i) { return Word(Def(def).ports.data + 8 * i); }
  bool Active(uint32_t entry, uint32_t i) {
    return math::BitSetTest(entry + uint32_t(offsetof(objects::ParamEntry, active)), i);
  }
  void SetActive(uint32_t entry, uint32_t i) {
    math::BitSetAssign(entry + uint32_t(offsetof(objects::ParamEntry, active)), i, true);
  }

  // The window events run since the last call, as {port index, phase}.
  std::vector<std::pair<uint32_t, uint32_t>> TakeActions() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& [port, phase] : PortEvents()) out.push_back({uint32_t(At<objects::ParamPort>(port).index), phase});
    PortEvents().clear();
    calls_.clear();
    return out;
  }

  std::vector<core::StepOrderEntry> calls_;

 private:
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
};

}  // namespace tarn::test
