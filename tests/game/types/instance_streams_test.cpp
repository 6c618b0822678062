// The fuzz target's check over written streams, each cut at every byte and with bytes flipped by
// a fixed generator: every read stays inside its block and gives the heap back what it took.
#include <random>
#include <string>
#include <vector>

#include "tests/game/types/fuzz/instance_streams_fuzz.h"
#include "tests/game/types/instance_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/data_archive/instance_streams.h"

namespace tarn::test {
namespace {

using tools::InstanceSampleStreams;

class InstanceStreamsTest : public InstanceTest {};

TEST_F(InstanceStreamsTest, WrittenStreamsCutAndFlippedAreReadCleanly) {
  orvix::test::LogCapture log;
  std::mt19937 random(73);
  for (const auto& [name, input] : InstanceSampleStreams()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ReadInstanceStream(input.data(), input.size()));
    for (size_t cut = 1; cut < input.size(); ++cut) ASSERT_TRUE(ReadInstanceStream(input.data(), cut)) << cut;
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> flipped = input;
      for (int k = 0; k < 3; ++k) flipped[1 + random() % (flipped.size() - 1)] ^= uint8_t(1u << (random() % 8));
      ASSERT_TRUE(ReadInstanceStream(flipped.data(), flipped.size())) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace tarn::test
