// The describe rules of the definition classes, restated on their own for the tests: what each
// member writes into which section and in which order, the once-only blocks and slot
// declarations, the component allocation and the value expressions of inputs. The wording of
// each line is the program's (its format, found by the line's tag below); the values, their order
// and the number forms (floats with nine significant digits, integers in decimal) are built here,
// from the rules, never read back from the code under test.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/describe_lines.h"

namespace tarn::test::describe_model {

using test::Fill;

inline constexpr float kA = 1.0f;
inline constexpr float kB = 0.0f;
inline constexpr float kC = 0.5f;
inline constexpr float kD = 2.0f;
inline constexpr float kE = 0.25f;
inline constexpr float kPair = 0.75f;
inline constexpr float kSecond = 0.125f;
inline constexpr float kGroupScale = 4.0f;
inline constexpr float kStepOffset = 0.5f;
inline constexpr float kStepScale = 0.25f;

// A float value: widened to double, nine significant digits, the shortest of the fixed and the
// exponent forms.
inline std::string Num(double v) {
  std::ostringstream out;
  out << std::setprecision(9) << v;
  return out.str();
}
inline std::string Int(int64_t v) { return std::to_string(v); }
inline char Letter(uint32_t i) { return i < 3 ? char('x' + i) : 'w'; }

struct Input {
  bool connected = false;
  uint32_t width = 0;  // components of the source output, 0 for a width code outside 1 to 4
  uint32_t selector = 0;
  std::string name;
};

// A component list: a count (0 = not allocated) and its (row, component) pairs.
struct List {
  int count = 0;
  std::array<std::pair<uint32_t, uint32_t>, 4> pairs{};
};

struct Object {
  uint32_t id = 0;
  std::string name, name1;
  std::array<uint32_t, 13> words{};  // added words 1 to 12, as stored
  uint8_t mask = 0;                  // the component mask byte of the masked member
  List own;                          // the list the component-list classes keep in words 1 to 3
  std::array<Input, 8> inputs{};

  float X(uint32_t k) const { float f; std::memcpy(&f, &words[k], 4); return f; }
  int32_t I(uint32_t k) const { return int32_t(words[k]); }
};

// The expression of an input of c components: the source's name adapted by its width and the
// selector, or the defaults when there is no usable source.
inline std::string Defaults(const std::vector<float>& d) {
  if (d.size() == 1) return Num(d[0]);
  std::string out = "float" + std::to_string(d.size()) + "(";
  for (size_t i = 0; i < d.size(); ++i) out += (i ? ", " : "") + Num(d[i]);
  return out + ")";
}
inline std::string Value(const Input& in, std::vector<float> d) {
  const uint32_t c = uint32_t(d.size());
  const uint32_t w = in.connected ? in.width : 0;
  const uint32_t k = in.selector;
  const std::string& n = in.name;
  const auto rep = [&](uint32_t times, char letter) {
    std::string out = "float" + std::to_string(times) + "(";
    for (uint32_t i = 0; i < times; ++i) out += (i ? ", " : "") + n + "." + letter;
    return out + ")";
  };
  const std::string none = Defaults(d);
  if (w == 0) return none;
  switch (c) {
    case 4:
      if (w == 1) return "float4(" + n + ", " + n + ", " + n + ", " + n + ")";
      if (w == 2) {
        if (k <= 2) return "float4(" + n + ".x, " + n + ".y, 0, 0)";
        if (k == 3) return "float4(0, 0, " + n + ".x, " + n + ".y)";
        if (k == 4) return n + ".xxxx";
        if (k == 5) return n + ".yyyy";
        return "float4(0, 0, 0, 0)";
      }
      if ((w == 3 && k <= 1) || (w == 4 && k == 1)) return "float4(" + n + ".x, " + n + ".y, " + n + ".z, 1)";
      if (k == 2) return "float4(" + n + ".x, " + n + ".y, 0, 1)";
      if (k == 3) return "float4(" + n + ".z, " + n + ".w, 0, 1)";
      if (k >= 4 && k <= 7) return rep(4, Letter(k - 4));
      return n;
    case 3:
      if (w == 1) return "float3(" + n + ", " + n + ", " + n + ")";
      if (w == 2) {
        if (k == 2) return "float3(" + n + ".x, " + n + ".y, 0)";
        if (k == 4) return n + ".xxx";
        if (k == 5) return n + ".yyy";
        return none;
      }
      if ((w == 3 && k == 0) || (w == 4 && k <= 1)) return "float3(" + n + ".x, " + n + ".y, " + n + ".z)";
      if (w == 3 && k == 1) return n;
      if (k == 2) return "float3(" + n + ".x, " + n + ".y, 0)";
      if (k == 3) return "float3(" + n + ".z, " + n + ".w, 0)";
      if (k == 4) return n + ".xxx";
      if (k == 5) return n + ".yyy";
      if (k == 6) return n + ".zzz";
      if (w == 4 && k == 7) return n + ".www";
      return none;
    case 2:
      if (w == 1) return "float2(" + n + ", " + n + ")";
      if (w == 2) return n;
      if (k <= 2) return "float2(" + n + ".x, " + n + ".y)";
      if (k == 3) return "float2(" + n + ".z, " + n + ".w)";
      if (k <= 7) return rep(2, Letter(k - 4));
      return "float2(0, 0)";
    default:
      if (w == 1) return n;
      if (w == 2) {
        if (k == 0 || k == 2) return n + ".x";
        if (k == 1) return n + ".y";
        if (k == 3) return n + ".z";
        return none;
      }
      if (w == 3) {
        if (k <= 3) return n + ".x";
        if (k == 4) return n + ".z";
        if (k == 5) return n + ".y";
        return none;
      }
      if (k <= 2 || k == 4) return n + ".x";
      if (k == 3 || k == 6) return n + ".y";
      if (k == 5) return n + ".z";
      if (k == 7) return n + ".w";
      return none;
  }
}

// One description: the eight sections and the state that only goes from clear to set.
class Description {
 public:
  std::array<std::string, 8> sections;
  std::array<uint8_t, 16> slot_mask{};  // the component mask of each slot (set by the test)
  uint32_t flag_word = 0;
  uint32_t mode_word = 0;

  // Sections 0 to 3 and a line feed, then 5, 4, 6 and 7, with the test's marker between them.
  std::string Joined() const {
    return sections[0] + sections[1] + sections[2] + sections[3] + "\n====\n" + sections[5] + sections[4] +
           sections[6] + sections[7];
  }

  void Line(uint32_t k, const std::string& tag, const std::vector<std::string>& values = {}) {
    sections[k] += Fill(tag, values);
  }
  void Header(const Object& o) {
    char name[16];
    std::snprintf(name, sizeof(name), "Definition%03u", o.id);
    Line(7, "hdr", {name});
  }
  void Slot(uint32_t s) {
    if (slot_declared_[s]) return;
    slot_declared_[s] = true;
    Line(5, "slot", {Int(s), Int(s)});
  }
  bool Once(uint8_t& flags, uint8_t bit) {
    if ((flags & bit) != 0) return false;
    flags |= bit;
    return true;
  }

  // The first row with n free components gives its first free ones; else the first free
  // components across the rows in order.
  void Allocate(List& list, uint32_t n) {
    list.count = int(n);
    uint32_t taken = 0;
    for (uint32_t row = 0; row < 8 && taken == 0; ++row) {
      uint32_t free = 0;
      for (uint32_t c = 0; c < 4; ++c) free += use_[row][c] == 0;
      if (free < n) continue;
      for (uint32_t c = 0; c < 4 && taken < n; ++c) {
        if (use_[row][c] == 0) Take(list, taken++, row, c);
      }
    }
    for (uint32_t row = 0; row < 8 && taken < n; ++row) {
      for (uint32_t c = 0; c < 4 && taken < n; ++c) {
        if (use_[row][c] == 0) Take(list, taken++, row, c);
      }
    }
  }
  // One section-3 line per pair: its row, its component's letter, the prefix, the pair's index.
  void Pairs(const List& list, const std::string& prefix) {
    for (int k = 0; k < list.count; ++k) {
      Line(3, "write", {Int(list.pairs[k].first), std::string(1, Letter(list.pairs[k].second)), prefix,
                        std::string(1, Letter(uint32_t(k)))});
    }
  }
  // The listed components as one value.
  static std::string Read(const List& list) {
    std::string out = list.count == 1 ? "float(" : "float" + std::to_string(list.count) + "(";
    for (int k = 0; k < list.count; ++k) {
      out += "v" + Int(list.pairs[k].first) + "." + Letter(list.pairs[k].second) + (k + 1 < list.count ? "," : ")");
    }
    return out;
  }
  std::string ReadList(uint32_t k) const { return Read(lists_[k]); }

  // The once-only blocks: the dedicated varying, and the three passed values with their lists.
  void SharedBlock(const Object& o) {
    if (!Once(once_, 0x20)) return;
    Header(o);
    Line(1, "varying_out");
    Line(6, "varying_in");
    Line(3, "varying_write", {o.name});
    Line(7, "varying_read");
  }
  void SharedListA(const Object& o) {  // list 3
    if ((once_ & 0x10) != 0) return;
    SharedBlock(o);
    PassedValue(o, 0x10, 3, "passed_c", true);
  }
  void FieldRecord(const Object& o) { PassedValue(o, 0x08, 4, "passed_b", false); }  // list 4
  void SharedListB(const Object& o) { PassedValue(o, 0x04, 5, "passed_a", true); }   // list 5

  void OptionalDeclarations(const Object& o, bool values) {
    const uint32_t bits = o.words[1];
    if ((bits & 1) != 0 && !optional_[0]) {
      optional_[0] = true;
      if (values) {
        std::vector<std::string> v;
        for (uint32_t k = 2; k <= 5; ++k) v.insert(v.end(), {Num(o.X(k)), Num(double(o.X(k) + kB))});
        Line(5, "optional_values_1", v);
      } else {
        Line(5, "optional_1");
      }
    }
    if (!optional_[1] && (bits & 2) != 0) {
      optional_[1] = true;
      Line(5, values ? "optional_values_2" : "optional_2");
    }
    if (values) Line(7, "optional_values_out", {o.name});
  }
  void NamedOnceBlock(Object& o) {
    if (!Once(once_, 0x80)) return;
    o.name = std::string(types::DescribeTextOf(types::kTextNamedOnceName));
    Line(1, "named_out", {o.name});
    Line(6, "named_in", {o.name});
    Line(3, "named_body", {o.name});
    if (Once(once_, 0x40)) Line(2, "named_input_list");
  }
  void SlotBlock(const Object& o) {
    if (!Once(once_, 0x20)) return;
    Line(1, "varying_out");
    Line(6, "varying_in");
    Line(3, "slot_block_body", {o.name});
    Line(7, "slot_block_fixed");
  }
  void SlotPairDeclaration(const char* tag) {
    if (Once(once48_, 0x04)) Line(5, tag);
  }
  void ContextComponents(const Object& o) {
    List& list = lists_[0];
    if (list.count == 0) Allocate(list, 3);
    Pairs(list, FillText(types::kTextContextPrefix));
    Line(7, "context_components", {o.name, Read(list)});
  }
  // The slot input: the slot's present components, listed and read back in bit order.
  void SlotInput(Object& o) {
    const uint32_t s = o.words[4];
    // A slot past the 16 of the tables reads as one without components.
    const uint32_t m = s < slot_mask.size() ? slot_mask[s] & 0xF : 0;
    const uint32_t n = uint32_t(std::popcount(m));
    if (n == 0) {
      Line(7, "slot_input_none", {o.name});
      return;
    }
    const std::string type = n == 1 ? "float" : "float" + std::to_string(n);
    if (o.own.count == 0) Allocate(o.own, n);
    using namespace types;
    constexpr DescribeText kComponents[4] = {kTextSlotComponentX, kTextSlotComponentY, kTextSlotComponentZ,
                                             kTextSlotComponentW};
    std::string t = FillText(kTextSlotStart) + FillText(kTextSlotOpen, {type});
    for (uint32_t b = 0, left = n; b < 4; ++b) {
      if ((m & (1u << b)) == 0) continue;
      t += FillText(kComponents[b], {Int(s)});
      if (--left != 0) t += FillText(kTextSeparator);
    }
    Pairs(o.own, t + FillText(kTextSlotClose));
    Line(7, "slot_input", {type, o.name, Read(o.own)});
    std::string unpack = FillText(kTextSlotStart) + FillText(kTextSlotUnpack, {o.name});
    for (uint32_t b = 0, j = 0; b < 4; ++b) {
      unpack += (m & (1u << b)) != 0 ? FillText(kTextSlotRead, {o.name, std::string(1, Letter(j++))})
                                     : FillText(kTextSlotZero);
      if (b < 3) unpack += FillText(kTextSeparator);
    }
    sections[7] += unpack + FillText(kTextSlotUnpackClose);
  }

 private:
  void Take(List& list, uint32_t k, uint32_t row, uint32_t c) {
    list.pairs[k] = {row, c};
    use_[row][c] = 1;
  }
  void PassedValue(const Object& o, uint8_t bit, uint32_t k, const std::string& prefix, bool vertex_line) {
    if (!Once(once_, bit)) return;
    Header(o);
    if (lists_[k].count == 0) Allocate(lists_[k], 4);
    if (vertex_line) Line(3, prefix + "_vertex");
    Pairs(lists_[k], prefix);
    Line(7, prefix, {Read(lists_[k])});
  }

  std::array<bool, 16> slot_declared_{};
  std::array<bool, 2> optional_{};
  uint8_t once_ = 0;
  uint8_t once48_ = 0;
  uint8_t use_[8][4] = {};
  std::array<List, 6> lists_{};
};

inline std::vector<std::string> Repeat(const std::string& v, size_t n) { return std::vector<std::string>(n, v); }
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace tarn::test::describe_model
