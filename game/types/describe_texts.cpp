/*
 * Copies the constant text table into one placed guest global of equal rows and turns a text's id
 * into its row's address, so the guest printer can read formats there once DescribeTextsInit has
 * run.
 */
#include "game/types/describe_texts.h"

#include <cstring>
#include <span>

#include "orvix/console/formatted_text.h"

namespace tarn::types {
namespace {

struct DescribeTextData {
  char text[kDescribeTextCount][kDescribeTextSize];
};

bridge::PlacedGuestGlobal<DescribeTextData> g_describe_texts{"types.describe_texts"};

}  // namespace

std::string_view DescribeTextOf(DescribeText id) { return kDescribeTexts[id].text; }

uint32_t DescribeTextAddress(DescribeText id) { return g_describe_texts.address() + uint32_t(id) * kDescribeTextSize; }

int32_t PrintTextWords(uint32_t destination, uint32_t size, DescribeText id, std::span<const uint64_t> words) {
  return orvix::console::GuestVsprintf(destination, size, DescribeTextAddress(id), words);
}

void DescribeTextsInit() {
  DescribeTextData& data = *g_describe_texts;
  std::memset(&data, 0, sizeof(data));
  // The views' sizes leave out the terminator; the memset above supplies it, and TextsFit
  // guarantees each row room for it.
  for (const DescribeTextEntry& e : kDescribeTexts) std::memcpy(data.text[e.id], e.text.data(), e.text.size());
}

}  // namespace tarn::types
