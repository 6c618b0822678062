/*
 * Reads the system's name and version from an os-release file and orders version strings by their
 * numbers. The version is brought to three plain numbers, whatever the file holds, so callers get
 * one shape.
 */
#include "launcher/system_release.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace tarn::launcher {

namespace {

constexpr size_t kVersionParts = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An os-release value: quotes around it removed, as the file's shell-like syntax has them.
std::string Unquote(std::string value) {
  // The length test keeps a lone quote, which is both first and last character, from counting as a
  // pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

// A missing file gives Linux and 0.0.0. When a key is repeated the last line counts.
// VERSION_ID="24.04" becomes 24.4.0.
SystemRelease systemRelease(const std::filesystem::path& osRelease) {
  SystemRelease release{"Linux", ""};
  std::string versionId;
  std::ifstream in(osRelease);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("NAME=")) release.name = Unquote(line.substr(5));
    if (line.starts_with("VERSION_ID=")) versionId = Unquote(line.substr(11));
  }
  std::vector<std::string> parts;
  for (size_t i = 0; i < versionId.size() && parts.size() < kVersionParts;) {
    size_t end = i;
    while (end < versionId.size() && IsDigit(versionId[end])) ++end;
    // Stops at the first part that does not start with a digit, keeping the parts before it.
    if (end == i) break;
    std::string number = versionId.substr(i, end - i);
    // At least one digit stays: for 00 the search finds nothing, and the minimum limits the
    // erasure to one character, leaving 0.
    number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));  // 04 is 4, as a number
    parts.push_back(number);
    if (end >= versionId.size() || versionId[end] != '.') break;
    i = end + 1;
  }
  while (parts.size() < kVersionParts) parts.push_back("0");
  release.version = parts[0] + "." + parts[1] + "." + parts[2];
  return release;
}

bool versionOrdersBefore(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ie = i;
      size_t je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      std::string_view x = a.substr(i, ie - i);
      std::string_view y = b.substr(j, je - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // With all compared parts equal, the shorter string comes first: 1.2 before 1.2.0. Equal strings
  // give false.
  return i == a.size() && j < b.size();
}

}  // namespace tarn::launcher
