// The shared library exports exactly the engine's C interface and nothing else
// of ours.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// Every export of the public header that has landed.
const std::set<std::string> kExports = {"qxSetupLib",        "setDebugTrace",      "qxBandingEst",
                                        "qxHm4NoiseEst",     "PSImage2QImage",     "PSImageICC2QImage",
                                        "qxPreviewAutoLevel", "qxRGBAutoLevel",     "qxRGB2YCbCrAutoLevel",
                                        "qxDenoiseHm4"};

TEST(Exports, ResolveByName)
{
    void* lib = dlopen(QX_ENGINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const auto& name : kExports)
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    using SetupFn = int (*)(int);
    auto setup = reinterpret_cast<SetupFn>(dlsym(lib, "qxSetupLib"));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup(3), 0);
    dlclose(lib);
}

TEST(Exports, AHostCanUnloadTheEngineAfterARun)
{
    // In a process of its own: this one has the OpenMP runtime linked in,
    // which would hide what an unload does to a host that has not.
    const std::string cmd = std::string(QX_ENGINE_UNLOAD_PROBE) + " " + QX_ENGINE_LIBRARY_PATH;
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the host died after unloading the engine";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Exports, NothingElseIsVisible)
{
    const std::string cmd = std::string("nm -D --defined-only ") + QX_ENGINE_LIBRARY_PATH;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    std::set<std::string> found;
    while (std::fgets(line, sizeof line, p)) {
        char type = 0;
        char name[400] = {};
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'D' || type == 'B' || type == 'W' || type == 'V'))
            found.insert(name);
    }
    pclose(p);
    for (const auto& name : found)
        EXPECT_TRUE(kExports.count(name)) << "unexpected export " << name;
    for (const auto& name : kExports)
        EXPECT_TRUE(found.count(name)) << "missing export " << name;
}

} // namespace
