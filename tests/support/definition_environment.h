// The definition classes outside a test fixture, for fuzz targets and benchmarks: guest memory
// with the placed globals, the heap's locks, a guest thread on the calling thread, the program's
// registered routines in the indirect-call table, the classes' image data and the text stream
// class.
#pragma once

#include <memory>

#include "orvix/memory/memory.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"

namespace tarn::test {

class DefinitionEnvironment {
 public:
  // Aborts when guest memory or the globals cannot be set up.
  DefinitionEnvironment();
  ~DefinitionEnvironment();

  orvix::memory::Memory& memory() { return memory_; }

 private:
  orvix::memory::Memory memory_;
  orvix::runtime::FunctionTable table_;
  std::unique_ptr<orvix::runtime::ThreadState> thread_;
};

}  // namespace tarn::test
