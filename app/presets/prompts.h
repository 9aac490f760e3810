// Message boxes and file dialogs of the preset panel and the update service.
// Every question goes through here so that a test can answer it without a
// modal event loop; the default handlers show the real Qt dialogs.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qxprompt {

// A message box without parent carrying the program icon. Custom buttons take
// the accept role and are placed after the standard ones.
struct Message {
    QString text;
    QString informative;
    QString detailed;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QStringList customButtons;
    int defaultCustom = -1;
};

// ask() returns the standard button pressed, or kCustom + index of a custom one.
constexpr int kCustom = 0x40000000;

enum class FileDialog { Open, Save };
struct FileRequest {
    FileDialog kind = FileDialog::Open;
    QWidget* parent = nullptr;
    QString caption;
    QString dir;
    QString filter;
};

using AskHandler = std::function<int(const Message&)>;
using FileHandler = std::function<QString(const FileRequest&)>;

int ask(const Message& message);
// Shows a plain message with an OK button.
void tell(const QString& text);
// Asks a Yes/No question; true when the answer is Yes.
bool confirm(const QString& text, QMessageBox::StandardButton defaultButton);
// The same with the rest of the message given (its buttons are Yes and No).
bool confirm(Message question);
QString fileName(const FileRequest& request);

// Replace the handlers (tests); an empty function restores the real dialogs.
void setAskHandler(AskHandler handler);
void setFileHandler(FileHandler handler);

// Builds the message box the default handler shows (exposed for tests).
QMessageBox* buildMessageBox(const Message& message);

} // namespace qxprompt
