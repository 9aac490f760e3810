// qxhostsim: plays the host editor's part of the shared-memory link by hand.
//   qxhostsim [--program PATH] [--image FILE.ppm | --size WxH] [--type 1|2]
//             [--run-mode 0|1] [--preset FILE.qpp] [--param CODE=VALUE]...
//             [--icc FILE] [--fault NAME] [--timeout SECONDS] [--out FILE.ppm]
//             [--base FOLDER] [-- PROGRAM ARGUMENTS...]
// Prints the status, the error text, the parameters, the guard check and any
// shared-memory name left behind. Exits 0 when the program ended with status
// 0, its guards intact and no name left, else 1; 2 for a usage error, with
// its reason.
#include "HostSimulator.h"
#include "dialog/MyMainWindow.h"
#include "hostlink/segmentFolder.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presets/prompts.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

const char* const kUsage =
    "usage: qxhostsim [--program PATH] [--image FILE.ppm | --size WxH] [--type 1|2]\n"
    "                 [--run-mode 0|1] [--preset FILE.qpp] [--param CODE=VALUE]...\n"
    "                 [--icc FILE] [--fault NAME] [--timeout SECONDS] [--out FILE.ppm]\n"
    "                 [--base FOLDER] [-- PROGRAM ARGUMENTS...]\n";

// The sides of a generated image, as the PPM reader allows them.
constexpr int kMaxSide = 65536;

// What each code of the parameter record means, in record order.
const char* const kMeanings[qxparam::kSlots] = {
    "mode", "overall strength", "red colour", "blue colour", "shadow", "highlight", "clean colour",
    "black level", "detail", "blur reduction", "grain", "debanding", "banding width"};

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// One line per code: its meaning, the values the dialog takes and its default.
std::string codeTable()
{
    const piParam defaults = qxparam::defaults();
    std::string table;
    for (int s = 0; s < qxparam::kSlots; ++s) {
        const QString code = qxparam::codes()[s];
        std::string range;
        MyMainWindow::SliderRange r{};
        if (code == QLatin1String("RMD"))
            range = "0 absolute, 1 relative to the noise estimate";
        else if (code == QLatin1String("DMD"))
            range = "0 to 3: 1 rows, 2 columns, 3 both";
        else if (MyMainWindow::sliderRange(code, &r))
            range = number(r.min) + " to " + number(r.max);
        char line[160];
        std::snprintf(line, sizeof line, "  %-4s %-17s %-45s %s\n", qPrintable(code), kMeanings[s], range.c_str(),
                      number(qxparam::value(defaults, s)).c_str());
        table += line;
    }
    return table;
}

void printHelp()
{
    std::fputs(kUsage, stdout);
    std::printf(
        "--run-mode 1 shows the dialog; 0 applies the parameters at once, without a\n"
        "window. The host's parameter record starts from the dialog's defaults;\n"
        "--preset takes the first preset of a preset file, --param sets one slot by\n"
        "its code (in the order given, so a later one wins). A value may lie outside\n"
        "its range, as a host may send it: the program brings it into the range when\n"
        "it runs (a value that is no number takes the default, a mode other than 1 is\n"
        "absolute, debanding bits beyond 3 are off) and hands back what it ran with.\n"
        "  code meaning           values                                        default\n"
        "%s"
        "--base puts the segments under another folder and tells the program so\n"
        "(%s), so that the run meets no other on the machine; runs\n"
        "in one folder take turns.\n"
        "--fault plants one of these faults before the program starts:\n"
        "  %s\n",
        codeTable().c_str(), qxipc::kSegmentBaseVariable, hostsim::faultNames().c_str());
}

// The reason, then the usage; exit status 2.
int usageError(const std::string& reason)
{
    std::fprintf(stderr, "qxhostsim: %s\n", reason.c_str());
    std::fputs(kUsage, stderr);
    std::fputs("qxhostsim --help lists the parameter codes and the faults.\n", stderr);
    return 2;
}

// A whole decimal number from lo to hi.
bool parseInt(const std::string& text, long lo, long hi, int* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = int(v);
    return true;
}

// "WxH", each side 1 to kMaxSide.
bool parseSize(const std::string& text, int* width, int* height)
{
    const size_t x = text.find('x');
    return x != std::string::npos && parseInt(text.substr(0, x), 1, kMaxSide, width) &&
           parseInt(text.substr(x + 1), 1, kMaxSide, height);
}

// "CODE=VALUE" into the record: a known code and a number, which may lie
// outside the code's range or be nan or inf, as a host may send them. The
// reason when it is not.
std::string setParam(piParam& params, const std::string& text)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return "--param " + text + ": not CODE=VALUE";
    const std::string code = text.substr(0, eq);
    const int slot = qxparam::slotOf(QString::fromStdString(code));
    if (slot < 0)
        return "--param " + text + ": no parameter has the code " + code;
    const std::string value = text.substr(eq + 1);
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0')
        return "--param " + text + ": " + (value.empty() ? std::string("no value") : value + " is not a number");
    qxparam::setValue(params, slot, v);
    return {};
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // for the preset reader
    std::string program = QX_DEFAULT_PROGRAM, image, icc, out, base;
    int width = 257, height = 161, type = 1, timeout = 600;
    hostsim::HostSetup setup;
    std::vector<std::string> programArgs;
    // The longest wait, in seconds, that the time limit in milliseconds holds.
    constexpr long kMaxTimeout = 2000000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            programArgs.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        static const char* const withValue[] = {"--program", "--image", "--size",  "--type", "--run-mode",
                                                "--param",   "--preset", "--icc",  "--fault", "--timeout",
                                                "--out",     "--base"};
        if (std::find(std::begin(withValue), std::end(withValue), arg) == std::end(withValue))
            return usageError("unknown option " + arg);
        if (i + 1 >= argc)
            return usageError(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--program") {
            program = value;
        } else if (arg == "--image") {
            image = value;
        } else if (arg == "--size") {
            if (!parseSize(value, &width, &height))
                return usageError("--size " + value + ": not WxH with both sides from 1 to " +
                                  std::to_string(kMaxSide));
        } else if (arg == "--type") {
            if (!parseInt(value, 1, 2, &type))
                return usageError("--type " + value + ": 1 (8 bits per channel) or 2 (16 bits per channel)");
        } else if (arg == "--run-mode") {
            int mode = 0;
            if (!parseInt(value, 0, 1, &mode))
                return usageError("--run-mode " + value + ": 0 (apply at once) or 1 (show the dialog)");
            setup.runMode = uint8_t(mode);
        } else if (arg == "--param") {
            if (const std::string reason = setParam(setup.params, value); !reason.empty())
                return usageError(reason);
        } else if (arg == "--preset") {
            if (!readPreset(setup.params, value))
                return 2;
        } else if (arg == "--icc") {
            icc = value;
        } else if (arg == "--fault") {
            bool ok = false;
            setup.fault = hostsim::faultFromName(value, &ok);
            if (!ok)
                return usageError("--fault " + value + ": not one of " + hostsim::faultNames());
        } else if (arg == "--timeout") {
            if (!parseInt(value, 1, kMaxTimeout, &timeout))
                return usageError("--timeout " + value + ": whole seconds from 1 to " + std::to_string(kMaxTimeout));
        } else if (arg == "--out") {
            out = value;
        } else if (arg == "--base") {
            if (value.empty())
                return usageError("--base needs a folder");
            // The segments' own folders are made below it; the folder itself
            // is the caller's.
            struct stat st {};
            if (::stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return usageError("--base " + value + ": no such folder");
            base = value;
        }
    }
    if (!base.empty()) {
        // Both sides of the link read the folder from the environment; the
        // program started below inherits it.
        ::setenv(qxipc::kSegmentBaseVariable, base.c_str(), 1);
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
        if (!in) {
            std::fprintf(stderr, "qxhostsim: cannot read the profile %s\n", icc.c_str());
            return 2;
        }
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
