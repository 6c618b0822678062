// make_lsbl_table <input.txt> <output.lsbl>: writes a table file from lines "key<TAB>text" (key in
// decimal or 0x hexadecimal, 1 to 65535; text in UTF-8). Empty lines and lines starting with '#'
// are skipped.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/lsbl_table/lsbl_table_writer.h"

namespace {

// UTF-8 to UTF-16; false on a malformed sequence.
bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
  // Each pass decodes one code point. Text is appended as it goes, so after a failure the output
  // may hold the part before the bad sequence.
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = in[i];
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      // Reached by a continuation byte in lead position (0x80 to 0xBF) and by 0xF8 and above.
      return false;
    }
    // Must precede the loop below, which reads n - 1 bytes past the lead.
    if (i + n > in.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cc = in[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Values past 0x10FFFF and lone surrogates have no valid UTF-16 form.
    if (cp >= 0x110000 || (cp >= 0xD800 && cp < 0xE000)) return false;
    // Splits into a surrogate pair: 0x1F600 becomes 0xF600, giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(char16_t(0xD800 + (cp >> 10)));
      out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));
    }
    i += n;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_lsbl_table <input.txt> <output.lsbl>\n");
    return 2;
  }
  std::ifstream input(argv[1]);
  if (!input) {
    std::fprintf(stderr, "make_lsbl_table: cannot read %s\n", argv[1]);
    return 1;
  }
  tarn::tools::LsblTableWriter writer;
  std::string line;
  // Skipped lines are counted as well, so the number in a message matches the line in the input.
  for (int number = 1; std::getline(input, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    std::u16string text;
    unsigned long key = 0;
    size_t used = 0;
    try {
      // Base 0 lets stoul accept the 0x prefix. It throws on an empty or non-numeric key, which
      // the handler turns into the refused key 0.
      key = tab == std::string::npos ? 0 : std::stoul(line.substr(0, tab), &used, 0);
    } catch (...) {
      key = 0;
    }
    // Comparing used with tab refuses trailing characters: "12x" stops at 2 while the tab is at 3.
    // The missing-tab test comes first, so the text is cut out only when there is a tab.
    if (tab == std::string::npos || used != tab || key == 0 || key > 0xFFFF ||
        !Utf8ToUtf16(line.substr(tab + 1), &text)) {
      std::fprintf(stderr,
                   "make_lsbl_table: %s:%d: expected \"key<TAB>text\" with a key of 1 to 65535 and UTF-8 text\n",
                   argv[1], number);
      return 1;
    }
    if (!writer.Add(uint16_t(key), std::move(text))) {
      std::fprintf(stderr, "make_lsbl_table: %s:%d: key %lu is there already\n", argv[1], number, key);
      return 1;
    }
  }
  std::string error;
  // The output is written only after every line has been accepted, so a bad line leaves an
  // existing file as it was.
  if (!writer.WriteFile(argv[2], &error)) {
    std::fprintf(stderr, "make_lsbl_table: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
