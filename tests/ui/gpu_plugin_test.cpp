#include "orvix/system/gpu_plugin.h"

#include <gtest/gtest.h>

namespace orvix::system {
namespace {

TEST(GpuPlugin, ThePluginNextToTheProgramIsLoadedByName) {
  std::unique_ptr<IGraphicsSystem> graphics = LoadGpuPlugin("testdouble", "any");
  ASSERT_TRUE(graphics);
  EXPECT_EQ(graphics->name(), "TestGraphicsSystem");
  EXPECT_TRUE(LoadGpuPlugin("testdouble", "testdouble"));
}

TEST(GpuPlugin, MissingOrRefusingPluginsGiveNothing) {
  EXPECT_FALSE(LoadGpuPlugin("metal-none", "any"));      // no such library
  EXPECT_FALSE(LoadGpuPlugin("testdouble", "metal"));    // the plug-in refuses the backend
  EXPECT_FALSE(LoadGpuPlugin("../testdouble", "any"));   // not a plain name
  EXPECT_FALSE(LoadGpuPlugin("test/double", "any"));
  EXPECT_FALSE(LoadGpuPlugin("", "any"));
}

}  // namespace
}  // namespace orvix::system
