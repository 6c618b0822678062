// Animation records built in guest memory for the tests of the sets, the sequence cursor and the
// collector routines: parts with their entries, sequences over them, the least forms' call log and
// the heap's used bytes.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/objects/anim_sets.h"
#include "tests/support/heap_fixture.h"

namespace tarn::test {

class AnimTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    summary_ = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    previous_log_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_log_);
    CollectorTest::TearDown();
  }

  uint32_t Word(uint32_t address) { return At<orvix::be<uint32_t>>(address); }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  // A counted record of count references (an animation resource, a sequence without parts).
  uint32_t Counted(uint16_t count, uint32_t size = 16) {
    const uint32_t r = Zeroed(size);
    At<orvix::be<uint16_t>>(r) = count;
    return r;
  }
  // A part of length with one entry per resource (0 allowed), naming next.
  uint32_t NewPart(uint16_t length, uint8_t next = objects::kAnimNoNextPart, const std::vector<uint32_t>& resources = {},
                   uint16_t count = 1) {
    const uint32_t n = uint32_t(resources.size());
    const uint32_t part = Zeroed(uint32_t(sizeof(objects::AnimSequencePart) + sizeof(objects::AnimPartEntry) * n));
    objects::AnimSequencePart& p = At<objects::AnimSequencePart>(part);
    p.count = count;
    p.length = length;
    p.entry_count = uint8_t(n);
    p.next = next;
    for (uint32_t j = 0; j < n; ++j) At<objects::AnimPartEntry>(objects::AnimPartEntryAt(part, j)).resource = resources[j];
    return part;
  }
  // A sequence over parts (0 for an empty slot) from base index base.
  uint32_t NewSequence(uint16_t base, const std::vector<uint32_t>& parts, uint16_t count = 1) {
    const uint32_t seq = Zeroed(uint32_t(sizeof(objects::AnimSequence) + 4 * parts.size()));
    objects::AnimSequence& s = At<objects::AnimSequence>(seq);
    s.count = count;
    s.base_index = base;
    s.part_count = uint8_t(parts.size());
    for (uint32_t i = 0; i < parts.size(); ++i) At<orvix::be<uint32_t>>(objects::AnimSequencePartSlot(seq, i)) = parts[i];
    return seq;
  }
  size_t CallsOf(std::string_view routine) const {
    size_t n = 0;
    for (const core::StepOrderEntry& c : calls_) n += c.step == routine ? 1 : 0;
    return n;
  }

  std::vector<core::StepOrderEntry> calls_;

 private:
  uint32_t summary_ = 0;
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
};

}  // namespace tarn::test
