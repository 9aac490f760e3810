// qxhostsim: plays the host editor's part of the shared-memory link by hand.
//   qxhostsim [--program PATH] [--image FILE.ppm | --size WxH] [--type 1|2]
//             [--run-mode N] [--preset FILE.qpp] [--param CODE=VALUE]...
//             [--icc FILE] [--fault NAME] [--timeout SECONDS] [--out FILE.ppm]
//             [--base FOLDER] [-- PROGRAM ARGUMENTS...]
// Prints the status, the error text, the parameters, the guard check and any
// shared-memory name left behind. Exits 0 when the program ended with status
// 0, its guards intact and no name left, else 1; 2 for a usage error.
#include "HostSimulator.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presets/prompts.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const char* const kUsage =
    "usage: qxhostsim [--program PATH] [--image FILE.ppm | --size WxH] [--type 1|2]\n"
    "                 [--run-mode N] [--preset FILE.qpp] [--param CODE=VALUE]...\n"
    "                 [--icc FILE] [--fault NAME] [--timeout SECONDS] [--out FILE.ppm]\n"
    "                 [--base FOLDER] [-- PROGRAM ARGUMENTS...]\n"
    "The host's parameter record starts from the dialog's defaults; --preset takes\n"
    "the first preset of a preset file, --param sets one slot by its code (in the\n"
    "order given, so a later one wins):\n"
    "  RMD mode (0 absolute, 1 relative)  MST strength  NRB red  NGD blue\n"
    "  ASN shadow  AHN highlight  ACC clean colour  NCB black level  MAG detail\n"
    "  MDB deblur  AAG grain  DMD debanding (1 rows, 2 columns)  DSS banding width\n"
    "--base puts the segments under another folder, for a stand-in program that\n"
    "is told the folder; the real program always uses the system's folder.\n"
    "faults: none damaged-guard wrong-type bad-geometry missing-param missing-pixels\n"
    "        missing-icc short-pixels\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// "CODE=VALUE" into the record: a known code and a finite number.
bool setParam(piParam& params, const std::string& text)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    const int slot = qxparam::slotOf(QString::fromStdString(text.substr(0, eq)));
    const std::string number = text.substr(eq + 1);
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (slot < 0 || number.empty() || *end != '\0' || !std::isfinite(v))
        return false;
    return qxparam::setValue(params, slot, v);
}

// The first preset of the file, read as the dialog's preset panel reads it.
bool readPreset(piParam& params, const std::string& path)
{
    qxprompt::setAskHandler([](const qxprompt::Message& m) {
        std::fprintf(stderr, "qxhostsim: %s\n", qPrintable(m.text));
        return int(QMessageBox::Ok);
    });
    PresetReader reader(QStringLiteral("QuillexHushmark"), static_cast<QListWidget*>(nullptr));
    reader.setKeepEntries(true);
    reader.readFile(QString::fromStdString(path));
    const QList<PresetItem*> presets = reader.takeEntries();
    const bool found = !presets.isEmpty() && reader.lastError().isEmpty();
    if (found)
        params = presets.front()->params();
    qDeleteAll(presets);
    if (!found)
        std::fprintf(stderr, "qxhostsim: no preset read from %s\n", path.c_str());
    return found;
}

bool isRealProgram(const std::string& program)
{
    const size_t slash = program.find_last_of('/');
    return program.substr(slash == std::string::npos ? 0 : slash + 1) == "quillexhushmark5";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // for the preset reader
    std::string program = QX_DEFAULT_PROGRAM, image, icc, out, base;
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
        } else if (arg == "--param" && (value = next())) {
            if (!setParam(setup.params, value)) {
                std::fprintf(stderr, "qxhostsim: --param %s: not CODE=NUMBER with a code below\n", value);
                return usage();
            }
        } else if (arg == "--preset" && (value = next())) {
            if (!readPreset(setup.params, value))
                return 2;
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
            base = value;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usage();
        }
    }
    if (!base.empty()) {
        if (isRealProgram(program)) {
            std::fprintf(stderr, "qxhostsim: --base cannot be used with %s: the program looks for the segments "
                                 "in the system's folder only\n",
                         program.c_str());
            return 2;
        }
        qxipc::setBaseFolderOverride(base);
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
