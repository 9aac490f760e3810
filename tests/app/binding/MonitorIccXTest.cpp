// The display profile as an X server publishes it, read from a private Xvfb.
#include "binding/monitorIcc.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <memory>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Starts Xvfb on a display number it picks itself and stops it at the end.
class PrivateXServer {
public:
    PrivateXServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                              nullptr};
        if (::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char buf[32] = {};
        const ssize_t n = m_pid ? ::read(fds[0], buf, sizeof buf - 1) : 0;
        ::close(fds[0]);
        if (n > 0) {
            std::string name(1, ':');
            name.append(buf, size_t(n - (buf[n - 1] == '\n' ? 1 : 0)));
            m_display = XOpenDisplay(name.c_str());
        }
    }
    ~PrivateXServer()
    {
        if (m_display)
            XCloseDisplay(m_display);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Display* display() const { return m_display; }

private:
    pid_t m_pid = 0;
    Display* m_display = nullptr;
};

} // namespace

TEST(MonitorProfileX11, RootWindowPropertyPerMonitor)
{
    // Servers started at the same moment by parallel tests can race for one
    // display number; the loser exits, so try again.
    std::unique_ptr<PrivateXServer> server;
    for (int attempt = 0; attempt < 5 && !(server && server->display()); ++attempt) {
        server.reset();
        server = std::make_unique<PrivateXServer>();
    }
    if (!server->display())
        GTEST_SKIP() << "no Xvfb";
    Display* d = server->display();
    EXPECT_TRUE(readX11IccProfile(d, 0).isEmpty());

    QByteArray profile(3000, '\0');
    for (int i = 0; i < profile.size(); ++i)
        profile[i] = char(i * 7);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_ICC_PROFILE", False), XA_CARDINAL, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(profile.constData()), int(profile.size()));
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_ICC_PROFILE_1", False), XA_CARDINAL, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>("ab"), 2);
    XSync(d, False);
    EXPECT_EQ(readX11IccProfile(d, 0), profile);
    EXPECT_EQ(readX11IccProfile(d, 1), QByteArray("ab"));
    EXPECT_TRUE(readX11IccProfile(d, 2).isEmpty());
}
