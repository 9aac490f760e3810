// A host that loads the engine by path, denoises a small image, unloads the
// engine and lives on for a moment: exit code 0 unless the unload left the
// process broken. It links no OpenMP of its own, as a host need not.
#include "qxihushmark50.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto denoise = reinterpret_cast<QxDenoiseHm4Fn>(dlsym(lib, "qxDenoiseHm4"));
    if (!denoise)
        return 4;
    const int w = 96, h = 64, rowBytes = 6 * w;
    std::vector<unsigned char> bytes(static_cast<size_t>(rowBytes) * h);
    unsigned state = 1;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 24);
    }
    for (size_t i = 1; i < bytes.size(); i += 2)
        bytes[i] &= 0x3f; // keep the 16-bit samples within 0..32768
    QXPSImage image{QX_PS_RGB16, bytes.data(), rowBytes, w, h, 0};
    ProgressRec progress{0, 0, nullptr, nullptr, 0};
    const float profile[6] = {0.03f, 0.03f, 0.03f, 0.03f, 0.03f, 0.3f};
    if (denoise(&progress, &image, profile, 0.2f, 0.3f, 1, 0.01f, 1.0f, 0.0f, 0, nullptr, nullptr) != 1)
        return 5;
    if (dlclose(lib) != 0)
        return 6;
    // Time for the runtime's idle worker threads to run again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}
