// The console's language setting as the system library reports it: the setting console_language
// (1 English, 2 Japanese, 3 German, 4 French, 5 Spanish, 6 Italian, 7 Korean, 8 Chinese,
// 9 Portuguese). Its value is reported as given; callers decide what to do with values outside 1 to 9.
#pragma once

#include <cstdint>

namespace orvix::console {

uint32_t XGetLanguage();

}  // namespace orvix::console
