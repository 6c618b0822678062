/*
 * Asks LoadGpuPlugin for real libraries beside the test program and checks that it returns a
 * graphics system or null. The last test then asks the dynamic linker whether a refused library is
 * still mapped.
 */
#include "orvix/system/gpu_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "orvix/system/filesystem.h"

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

TEST(GpuPlugin, ARefusedPluginIsClosedAgain) {
  for (const char* name : {"oldabi", "noentry"}) {
    EXPECT_FALSE(LoadGpuPlugin(name, "any")) << name;
    // The lookup below also gives null for a wrong path, so the file must be proved to exist
    // before null can mean closed.
    const std::filesystem::path path = filesystem::GetExecutableFolder() / ("liborvixgpu-" + std::string(name) + ".so");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // RTLD_NOLOAD only finds a library that is still loaded.
    void* still_loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still_loaded, nullptr) << name;
    // A successful dlopen adds a reference even with RTLD_NOLOAD, so it is given back.
    if (still_loaded) dlclose(still_loaded);
  }
}

}  // namespace
}  // namespace orvix::system
