// qxhostsim: plays the host editor's part of the shared-memory link by hand.
//   qxhostsim [--program PATH] [--image FILE.ppm | --size WxH] [--type 1|2]
//             [--run-mode N] [--icc FILE] [--fault NAME] [--timeout SECONDS]
//             [--out FILE.ppm] [--base FOLDER] [-- PROGRAM ARGUMENTS...]
// Prints the status, the error text, the parameters, the guard check and any
// shared-memory name left behind. Exits 0 when the program ended with status
// 0, its guards intact and no name left, else 1.
#include "HostSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: qxhostsim [--program PATH] [--image FILE.ppm | --size WxH] [--type 1|2]\n"
                         "                 [--run-mode N] [--icc FILE] [--fault NAME] [--timeout SECONDS]\n"
                         "                 [--out FILE.ppm] [--base FOLDER] [-- PROGRAM ARGUMENTS...]\n"
                         "faults: none damaged-guard wrong-type bad-geometry missing-param missing-pixels\n"
                         "        missing-icc short-pixels\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string program = QX_DEFAULT_PROGRAM, image, icc, out;
    int width = 257, height = 161, type = 1, timeout = 600;
    hostsim::HostSetup setup;
    std::vector<std::string> programArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* value = nullptr;
        if (arg == "--") {
            programArgs.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "--program" && (value = next())) {
            program = value;
        } else if (arg == "--image" && (value = next())) {
            image = value;
        } else if (arg == "--size" && (value = next())) {
            if (std::sscanf(value, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
                return usage();
        } else if (arg == "--type" && (value = next())) {
            type = std::atoi(value) == 2 ? 2 : 1;
        } else if (arg == "--run-mode" && (value = next())) {
            setup.runMode = uint8_t(std::atoi(value));
        } else if (arg == "--icc" && (value = next())) {
            icc = value;
        } else if (arg == "--fault" && (value = next())) {
            bool ok = false;
            setup.fault = hostsim::faultFromName(value, &ok);
            if (!ok)
                return usage();
        } else if (arg == "--timeout" && (value = next())) {
            timeout = std::atoi(value);
        } else if (arg == "--out" && (value = next())) {
            out = value;
        } else if (arg == "--base" && (value = next())) {
            qxipc::setBaseFolderOverride(value);
        } else {
            return usage();
        }
    }

    std::string error;
    if (!image.empty() && !hostsim::loadPpm(image, setup.image, &error)) {
        std::fprintf(stderr, "qxhostsim: %s\n", error.c_str());
        return 2;
    }
    if (image.empty())
        setup.image = hostsim::generateImage(width, height, type);
    if (!icc.empty()) {
        std::ifstream in(icc, std::ios::binary);
        setup.icc.assign(std::istreambuf_iterator<char>(in), {});
    }

    try {
        hostsim::HostSimulator host(setup);
        const hostsim::RunResult r = host.run(program, programArgs, {}, timeout * 1000);
        if (!r.started) {
            std::fprintf(stderr, "qxhostsim: cannot start %s\n", program.c_str());
            return 1;
        }
        std::printf("exit code: %d%s\nstatus: %d\nerror text: %s\n", r.exitCode, r.timedOut ? " (timed out)" : "",
                    r.status, r.errorText.c_str());
        for (int s = 0; s < qxparam::kSlots; ++s)
            std::printf("%s %g\n", qxparam::codes()[s].toLatin1().constData(), qxparam::value(r.params, s));
        std::printf("guards: %s\n", r.guardsIntact ? "intact" : "DAMAGED");
        for (const auto& name : r.remainingNames)
            std::printf("left behind: %s\n", name.c_str());
        if (!out.empty() && !r.image.rows.empty() && !hostsim::savePpm(r.image, out))
            std::fprintf(stderr, "qxhostsim: cannot write %s\n", out.c_str());
        return r.status == 0 && r.guardsIntact && r.remainingNames.empty() && !r.timedOut ? 0 : 1;
    } catch (int code) {
        std::fprintf(stderr, "qxhostsim: cannot create the segments (%d)\n", code);
        return 1;
    }
}
