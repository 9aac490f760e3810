// Closes every error dialog the code under test shows (with Cancel) and
// keeps what it said. While it watches, the error box is shown on the
// offscreen platform too.
#pragma once

#include "support/QxTrace.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

class ErrorBoxWatcher {
public:
    struct Box {
        QString text;
        QString informative;
    };

    explicit ErrorBoxWatcher(std::function<void(const Box&)> onBox = {}) : m_onBox(std::move(onBox))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            Box seen{box->text(), box->informativeText()};
            boxes.push_back(seen);
            if (m_onBox)
                m_onBox(seen);
            if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
                cancel->click();
            else
                box->reject();
        });
        m_timer.start();
        QxTrace::setBoxWithoutDisplay(true);
    }
    ~ErrorBoxWatcher() { QxTrace::setBoxWithoutDisplay(false); }
    ErrorBoxWatcher(const ErrorBoxWatcher&) = delete;
    ErrorBoxWatcher& operator=(const ErrorBoxWatcher&) = delete;

    std::vector<Box> boxes;

private:
    QTimer m_timer;
    std::function<void(const Box&)> m_onBox;
};
