// Closes every error dialog the code under test shows (with Cancel) and
// keeps what it said.
#pragma once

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
    }

    std::vector<Box> boxes;

private:
    QTimer m_timer;
    std::function<void(const Box&)> m_onBox;
};
