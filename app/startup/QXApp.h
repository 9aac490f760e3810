// The application object: hands the space bar to the filter dialog wherever
// the keyboard focus is, swallows tooltips while they are switched off, and
// keeps any failure thrown by an event handler or slot instead of letting it
// cross the event loop (the loops are left and main reports it).
#pragma once

#include <QApplication>

class MyMainWindow;

class QXApp : public QApplication
{
    Q_OBJECT

public:
    QXApp(int& argc, char** argv);
    ~QXApp() override;

    void setMainWindow(MyMainWindow* window) { m_window = window; }
    MyMainWindow* mainWindow() const { return m_window; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    MyMainWindow* m_window = nullptr;
};
