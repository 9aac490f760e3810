#include "binding/monitorIcc.h"

#include "binding/QxImProc.h"

#include <QGuiApplication>
#include <QScreen>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <map>

QByteArray readX11IccProfile(Display* display, int monitor)
{
    if (!display || monitor < 0)
        return {};
    const QByteArray name = monitor == 0 ? QByteArray("_ICC_PROFILE") : "_ICC_PROFILE_" + QByteArray::number(monitor);
    const Atom atom = XInternAtom(display, name.constData(), True);
    if (atom == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Profiles are a few kilobytes; 64 MB (in 32-bit units) bounds a damaged property.
    const int rc = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 16L * 1024 * 1024, False,
                                      AnyPropertyType, &type, &format, &count, &after, &data);
    QByteArray bytes;
    if (rc == Success && data && format == 8 && count > 0)
        bytes = QByteArray(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    return bytes;
}

int qxGetMonitorIccProfile(const unsigned char** profile, int x, int y)
{
    *profile = nullptr;
    // Only an X11 session publishes profiles this way; offscreen and other
    // platforms show sRGB.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        return 0;
    const int monitor = int(QGuiApplication::screens().indexOf(screen));

    static Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    // One copy per monitor, kept until the next query of the same monitor:
    // the engine only reads it during the conversion that follows.
    static std::map<int, QByteArray> profiles;
    QByteArray& bytes = profiles[monitor];
    bytes = readX11IccProfile(display, monitor);
    if (bytes.isEmpty())
        return 0;
    *profile = reinterpret_cast<const unsigned char*>(bytes.constData());
    return int(bytes.size());
}
