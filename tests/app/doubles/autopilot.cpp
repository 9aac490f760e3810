// Plays the user inside a program under test; loaded with LD_PRELOAD, it
// starts with the program's application object.
//  - Every message box is printed on standard output as
//    "ERROR-BOX: text | informative text" and answered: with the button named
//    by QX_AUTOPILOT_ANSWER ("yes" or "no"), else with Cancel or by closing it.
//  - QX_AUTOPILOT_CLICK: comma-separated object names of buttons to click, one
//    at a time, once the program's event loop runs with no modal window up.
//    Each click is printed as "AUTOPILOT: click NAME, zoom LABEL".
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

class Autopilot : public QObject
{
public:
    explicit Autopilot(QObject* parent) : QObject(parent)
    {
        const QString clicks = qEnvironmentVariable("QX_AUTOPILOT_CLICK");
        if (!clicks.isEmpty())
            m_clicks = clicks.split(',');
        m_answer = qEnvironmentVariable("QX_AUTOPILOT_ANSWER");
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &Autopilot::tick);
        m_timer.start();
    }

private:
    void tick()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer(box);
            return;
        }
        if (m_clicks.isEmpty() || QThread::currentThread()->loopLevel() != 1 || QApplication::activeModalWidget())
            return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            auto* button = top->findChild<QAbstractButton*>(m_clicks.first());
            if (!button || !button->isVisible() || !button->isEnabled())
                continue;
            const auto* zoom = top->findChild<QLabel*>(QStringLiteral("zoomLabel"));
            std::printf("AUTOPILOT: click %s, zoom %s\n", qPrintable(m_clicks.first()),
                        zoom ? qPrintable(zoom->text()) : "-");
            std::fflush(stdout);
            m_clicks.removeFirst();
            button->click();
            return;
        }
    }

    void answer(QMessageBox* box)
    {
        std::printf("ERROR-BOX: %s | %s\n", qPrintable(box->text()), qPrintable(box->informativeText()));
        std::fflush(stdout);
        const QMessageBox::StandardButton wanted = m_answer == QLatin1String("yes") ? QMessageBox::Yes
                                                   : m_answer == QLatin1String("no") ? QMessageBox::No
                                                                                     : QMessageBox::Cancel;
        if (QAbstractButton* b = box->button(wanted))
            b->click();
        else if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
            cancel->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QStringList m_clicks;
    QString m_answer;
};

void startAutopilot()
{
    new Autopilot(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAutopilot)
