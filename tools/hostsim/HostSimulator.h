// The host's side of the shared-memory link, for tests and by hand: creates
// and fills the three segments as the host plug-in does, starts the program,
// waits for it with a time limit and reads the outcome back.
#pragma once

#include "hostlink/CQXIPC.h"
#include "support/piParam.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hostsim {

// Faults the simulator can plant before it starts the program.
enum class Fault {
    None,
    DamagedGuard,  // the last guard byte of the pixel segment is 0
    WrongType,     // imageType 3
    BadGeometry,   // rowBytes x height larger than the pixel segment
    MissingParam,  // no parameter segment
    MissingPixels, // no pixel segment
    MissingIcc,    // no profile segment
    ShortPixels,   // the pixel data object is shorter than its count
    EmptyParam,    // the parameter companion announces 0 records
    ShortParam,    // ... and the parameter data object is 100 bytes long
    DeadParamHolder,  // the parameter lock is held by a process that has ended
    DeadPixelsHolder, // the pixel lock is held by a process that has ended
};

Fault faultFromName(const std::string& name, bool* ok = nullptr);
// Every fault's name, "none" first, apart by spaces.
std::string faultNames();

// The length of the parameter object that Fault::ShortParam leaves.
inline constexpr long kShortParamBytes = 100;

// Host pixel rows: type 1 (3 bytes a pixel) or 2 (three 16-bit values, 0..32768).
struct HostImage {
    int width = 0, height = 0, type = 1, rowBytes = 0;
    std::vector<uint8_t> rows;
};

// A seeded pattern (ramps with a checker) of odd size if asked; rowBytes
// padded to a multiple of 4 plus `extraRowBytes`.
HostImage generateImage(int width, int height, int type, uint32_t seed = 1, int extraRowBytes = 0);
// Binary PPM (P6, 8 or 16 bits); 16-bit samples are scaled to 0..32768.
bool loadPpm(const std::string& path, HostImage& image, std::string* error = nullptr);
bool savePpm(const HostImage& image, const std::string& path);

struct HostSetup {
    HostImage image;
    uint8_t runMode = 0;
    piParam params = qxparam::defaults();
    std::vector<uint8_t> icc; // empty: a profile segment of one byte and iccSize 0
    Fault fault = Fault::None;
};

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = 0;          // the program's exit status (as the shell shows it: -1 is 255)
    uint8_t status = 0xFF;     // 0xFF when the program did not write one
    std::string errorText;
    piParam params{};
    bool guardsIntact = false; // every guard the program could reach still holds 8
    std::vector<std::string> remainingNames;
    HostImage image;           // the pixel rows after the run (empty for a short pixel segment)
    std::string output;        // the program's standard output
    std::string errors;        // the program's standard error (passed on to ours as well)
};

class HostSimulator {
public:
    // Creates and fills the segments; throws the segment's int code on failure.
    // The host's segment names are fixed: one simulated host at a time runs
    // in a base folder, and the constructor waits for its turn.
    explicit HostSimulator(const HostSetup& setup);
    ~HostSimulator();

    // Starts the program with the arguments and extra environment entries
    // ("NAME=value"), waits up to timeoutMs, kills it after that.
    RunResult run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, int timeoutMs = 20000);

    IPCParams* record() { return m_param ? m_param->getDataPtr() : nullptr; }
    // The host's own hold on the segments' locks.
    CQXIPC<IPCParams>& paramSegment() { return *m_param; }
    CQXIPC<unsigned char>& pixelSegment() { return *m_rgb; }

    static const std::vector<std::string>& objectNames();
    // The lock by which runs in one base folder take turns.
    static std::string folderLockPath(const std::string& baseFolder);
    // The lock of the system's own segment folder.
    static std::string machineLockPath();

private:
    // Declared first: released after the segments are gone.
    struct FolderLock {
        int fd = -1;
        FolderLock();
        ~FolderLock();
    } m_folderLock;
    HostSetup m_setup;
    std::unique_ptr<CQXIPC<IPCParams>> m_param;
    std::unique_ptr<CQXIPC<unsigned char>> m_rgb;
    std::unique_ptr<CQXIPC<unsigned char>> m_icc;
};

} // namespace hostsim
