// Plays the user inside a program under test; loaded with LD_PRELOAD, it
// starts with the program's application object.
//  - Every message box is printed on standard output as
//    "ERROR-BOX: text | informative text" and answered: with the button named
//    by QX_AUTOPILOT_ANSWER ("yes" or "no"), else with Cancel or by closing it.
//  - QX_AUTOPILOT_STEPS: comma-separated steps, taken one at a time once the
//    program's event loop runs with no modal window up: "NAME" clicks the
//    button of that object name, "NAME=TEXT" types the text into the line
//    edit inside the widget of that name and presses Return. Each step is
//    printed as "AUTOPILOT: STEP, zoom LABEL".
//  - QX_AUTOPILOT_SHOT: a PNG path; the first time a step could be taken, the
//    window is saved there first (for looking at the program as it runs).
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

class Autopilot : public QObject
{
public:
    explicit Autopilot(QObject* parent) : QObject(parent)
    {
        const QString steps = qEnvironmentVariable("QX_AUTOPILOT_STEPS");
        if (!steps.isEmpty())
            m_steps = steps.split(',');
        m_answer = qEnvironmentVariable("QX_AUTOPILOT_ANSWER");
        m_shot = qEnvironmentVariable("QX_AUTOPILOT_SHOT");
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
        if (m_steps.isEmpty() || QThread::currentThread()->loopLevel() != 1 || QApplication::activeModalWidget() ||
            rendering())
            return;
        const QString step = m_steps.first();
        const QString name = step.section('=', 0, 0);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            QWidget* target = top->findChild<QWidget*>(name);
            if (!target || !target->isVisible() || !target->isEnabled())
                continue;
            if (!m_shot.isEmpty()) {
                top->grab().save(m_shot);
                m_shot.clear();
            }
            const auto* zoom = top->findChild<QLabel*>(QStringLiteral("zoomLabel"));
            std::printf("AUTOPILOT: %s, zoom %s\n", qPrintable(step), zoom ? qPrintable(zoom->text()) : "-");
            std::fflush(stdout);
            m_steps.removeFirst();
            if (!step.contains('=')) {
                if (auto* button = qobject_cast<QAbstractButton*>(target))
                    button->click();
            } else if (auto* field = target->findChild<QLineEdit*>()) {
                // Typed, so the field reacts as to a user.
                field->selectAll();
                for (const QChar c : step.section('=', 1)) {
                    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                    QApplication::sendEvent(field, &key);
                }
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(field, &press);
            }
            return;
        }
    }

    // A preview renders behind a visible progress bar and keeps user input
    // out while it lets the window repaint; this timer still fires then, and
    // a user could not have clicked.
    static bool rendering()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                for (const QProgressBar* bar : top->findChildren<QProgressBar*>())
                    if (bar->isVisible())
                        return true;
        return false;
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
    QStringList m_steps;
    QString m_answer;
    QString m_shot;
};

void startAutopilot()
{
    new Autopilot(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAutopilot)
