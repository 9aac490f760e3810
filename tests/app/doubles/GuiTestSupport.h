#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>
#include <vector>

// Records every emission of a signal with copies of its arguments. QSignalSpy
// cannot take the canvas's reference parameters (QRect&, QPoint&).
template <typename Sender, typename... Args>
class SignalLog
{
public:
    using Call = std::tuple<std::decay_t<Args>...>;

    SignalLog(Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(sender, signal, &m_context, [this](Args... args) {
            calls.emplace_back(args...);
        });
    }

    int count() const { return int(calls.size()); }
    const Call& last() const { return calls.back(); }
    void clear() { calls.clear(); }

    std::vector<Call> calls;

private:
    QObject m_context;
};

// Colours of the quadrants image: top left, top right, bottom left, bottom
// right. None is its own inversion.
inline const QColor kQuadrant[4] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200),
                                    QColor(220, 220, 40)};

// Four quadrants of distinct colours, so a probe tells which part of the
// image a widget pixel shows (and, inverted, that it was processed).
inline QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, kQuadrant[0]);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, kQuadrant[1]);
    p.fillRect(0, h / 2, w / 2, h - h / 2, kQuadrant[2]);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, kQuadrant[3]);
    return img;
}

// The image's pixels as 8-bit host rows: R, G, B, no padding.
inline std::vector<unsigned char> hostRows8(const QImage& img)
{
    std::vector<unsigned char> host(size_t(img.width()) * 3 * img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            unsigned char* out = &host[(size_t(y) * img.width() + x) * 3];
            out[0] = qRed(px);
            out[1] = qGreen(px);
            out[2] = qBlue(px);
        }
    return host;
}

// Points the settings store at the folder, so nothing a test or an earlier
// run wrote leaks into another.
inline void useSettingsFolder(const QTemporaryDir& dir)
{
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

// Every GUI test gets a settings store of its own.
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override { useSettingsFolder(m_settingsDir); }

    QTemporaryDir m_settingsDir;
};
