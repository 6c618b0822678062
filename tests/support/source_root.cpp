/*
 * Turns the ORVIX_SOURCE_ROOT_PATH macro into a string fetched at run time.
 */
#include "tests/support/source_root.h"

namespace orvix::test {
const char* SourceRoot() { return ORVIX_SOURCE_ROOT_PATH; }
}  // namespace orvix::test
