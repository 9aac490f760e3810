/*
 * Sends each question and each file choice through a replaceable handler, one for either kind. If
 * a handler is set, its answer is returned as it is; otherwise a real Qt dialog opens and blocks
 * until it closes. tell() and both forms of confirm() fill in a Message and end in ask(), so one
 * handler catches them all. buildMessageBox() only assembles the box, and showMessageBox() runs it
 * and turns the click into a number.
 */
#include "presets/prompts.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <memory>

namespace qxprompt {
namespace {

// Returns a reference so that setAskHandler() can assign through it. The function starts empty,
// which ask() takes as the sign to show the real box.
AskHandler& askHandler()
{
    static AskHandler handler;
    return handler;
}

FileHandler& fileHandler()
{
    static FileHandler handler;
    return handler;
}

// Finds the custom buttons again by object name, which buildMessageBox() sets to their text, so
// the texts must differ from each other. A click on the second custom button returns kCustom + 1.
int showMessageBox(const Message& message)
{
    std::unique_ptr<QMessageBox> box(buildMessageBox(message));
    QList<QAbstractButton*> custom;
    for (const QString& text : message.customButtons)
        custom.append(box->findChild<QAbstractButton*>(text));
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    const int index = custom.indexOf(clicked);
    if (index >= 0)
        return kCustom + index;
    return box->standardButton(clicked);
}

} // namespace

// The box has no parent, so the caller owns it and must delete it.
QMessageBox* buildMessageBox(const Message& message)
{
    auto* box = new QMessageBox();
    box->setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
    box->setTextFormat(message.format);
    box->setText(message.text);
    if (!message.informative.isEmpty())
        box->setInformativeText(message.informative);
    if (!message.detailed.isEmpty())
        box->setDetailedText(message.detailed);
    // The standard buttons must be in the box before one of them can be made the default.
    box->setStandardButtons(message.buttons);
    if (message.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(message.defaultButton);
    for (int i = 0; i < message.customButtons.size(); ++i) {
        QPushButton* button = box->addButton(message.customButtons[i], QMessageBox::AcceptRole);
        button->setObjectName(message.customButtons[i]);
        // The initial -1 matches no index. A match comes after the standard default was set and so
        // replaces it.
        if (i == message.defaultCustom)
            box->setDefaultButton(button);
    }
    // Texts that come from outside must never be taken as markup, whichever
    // label of the box shows them.
    if (message.format == Qt::PlainText) {
        // Runs after the texts are set, because the label for the informative text does not exist
        // before; setTextFormat() above reaches the main text alone.
        for (QLabel* label : box->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
    }
    return box;
}

int ask(const Message& message)
{
    if (askHandler())
        return askHandler()(message);
    return showMessageBox(message);
}

void tell(const QString& text)
{
    Message message;
    message.text = text;
    ask(message);
}

bool confirm(const QString& text, QMessageBox::StandardButton defaultButton)
{
    Message question;
    question.text = text;
    question.defaultButton = defaultButton;
    return confirm(question);
}

// Takes a copy, so the buttons can be replaced without touching the caller's message. An answer
// other than Yes counts as no.
bool confirm(Message question)
{
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    return ask(question) == QMessageBox::Yes;
}

// The Qt dialogs return an empty string when the user cancels.
QString fileName(const FileRequest& request)
{
    if (fileHandler())
        return fileHandler()(request);
    if (request.kind == FileDialog::Open)
        return QFileDialog::getOpenFileName(request.parent, request.caption, request.dir, request.filter);
    return QFileDialog::getSaveFileName(request.parent, request.caption, request.dir, request.filter);
}

void setAskHandler(AskHandler handler)
{
    askHandler() = std::move(handler);
}

void setFileHandler(FileHandler handler)
{
    fileHandler() = std::move(handler);
}

} // namespace qxprompt
