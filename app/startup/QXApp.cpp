/*
 * Looks at each event before Qt delivers it, and returns true to end its journey there. The
 * filtering works only while a main window is set; runFilterDialog() sets it and clears it again
 * before the window is destroyed.
 */
#include "startup/QXApp.h"

#include "dialog/MyMainWindow.h"
#include "dialog/QxPreferencesDialog.h"
#include "support/failure.h"

#include <QKeyEvent>

QXApp::QXApp(int& argc, char** argv) : QApplication(argc, argv) {}

QXApp::~QXApp() = default;

bool QXApp::notify(QObject* receiver, QEvent* event)
{
    try {
        if (m_window) {
            const QEvent::Type type = event->type();
            if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Space) {
                    // A held bar repeats press and release; the view follows
                    // the bar itself, not the repeats.
                    if (key->isAutoRepeat()) {
                        // Repeats are swallowed without a call to spaceKey(). If the window does
                        // not want the bar, they go on to the focused widget.
                        if (m_window->handlesSpaceKey())
                            return true;
                    } else if (m_window->spaceKey(type == QEvent::KeyPress)) {
                        return true;
                    }
                }
            } else if (type == QEvent::ToolTip) {
                if (!QxPreferencesDialog::tooltipsEnabled())
                    return true;
            }
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        // runFilterDialog() throws the kept failure again once the event loop has ended.
        qx::keepFailure(std::current_exception());
        return false;
    }
}
