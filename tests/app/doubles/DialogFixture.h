// A filter dialog over a small host image, bound to the stand-in engine,
// with a settings store of its own.
#pragma once

#include "EngineFixture.h"
#include "GuiTestSupport.h"

#include "dialog/MyMainWindow.h"
#include "dialog/QxImage.h"
#include "dialog/QxSlider.h"
#include "imagedata/MyImageData.h"
#include "imagedata/ParamHistory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <memory>
#include <vector>

class DialogFixture : public StandinEngineTest
{
protected:
    void SetUp() override
    {
        StandinEngineTest::SetUp();
        useSettingsFolder(m_settingsDir);
    }

    void TearDown() override
    {
        m_dialog.reset();
        StandinEngineTest::TearDown();
    }

    // A dialog over an 8-bit host image of w x h.
    MyMainWindow* make(int w, int h, const piParam* start = nullptr)
    {
        m_dialog.reset();
        m_display = quadrants(w, h);
        m_host = hostRows8(m_display);
        piParam p = start ? *start : qxparam::defaults();
        m_dialog = std::make_unique<MyMainWindow>(w, h, m_display.bits(),
                                                  int(m_display.bytesPerLine()), m_host.data(),
                                                  w * 3, 1, &p);
        return m_dialog.get();
    }

    MyMainWindow* makeShown(int w, int h, const piParam* start = nullptr)
    {
        MyMainWindow* d = make(w, h, start);
        d->resize(1100, 760);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        return d;
    }

    template <typename T>
    T* child(const char* name) const
    {
        T* w = m_dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Types a value into a slider's field and presses Return.
    void enter(const QString& code, const QString& text)
    {
        QxSlider* s = m_dialog->slider(code);
        s->editField()->selectAll();
        QTest::keyClicks(s->editField(), text);
        QTest::keyClick(s->editField(), Qt::Key_Return);
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 2000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    // Gives the widget the tooltip and asks for it as a resting mouse does;
    // returns what the tooltip window then shows.
    static QString hoverTooltip(QWidget* w, const QString& tip)
    {
        w->setToolTip(tip);
        const QPoint at(3, 3);
        QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
        QCoreApplication::sendEvent(w, &help);
        return QToolTip::text();
    }

    // The modal progress window on the screen, if one is.
    static QProgressDialog* shownProgressDialog()
    {
        QProgressDialog* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
                found = p;
        return found;
    }

    int historyDepth() const { return m_dialog->getImageData()->history()->undoCount(); }

    QColor canvasPixelAt(QPoint imagePoint) const
    {
        QxImage* c = m_dialog->canvas();
        return QColor(c->grab().toImage().pixel(c->transformFromImageToDeviceCoordinates(imagePoint)));
    }

    QTemporaryDir m_settingsDir;
    QImage m_display;
    std::vector<unsigned char> m_host;
    std::unique_ptr<MyMainWindow> m_dialog;
};
