/*
 * Builds a message box from a plain-text qxprompt::Message and checks its labels and buttons.
 */
#include "presets/prompts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

TEST(Prompts, PlainTextMessagesShowNoMarkupAnywhere)
{
    qxprompt::Message message;
    message.text = QStringLiteral("Updates available.");
    message.informative = QStringLiteral("<img src=x>V<b>9</b>");
    message.format = Qt::PlainText;
    message.buttons = QMessageBox::Cancel;
    message.customButtons = {QStringLiteral("Install"), QStringLiteral("Save")};
    message.defaultCustom = 0;
    std::unique_ptr<QMessageBox> box(qxprompt::buildMessageBox(message));
    box->show();
    const QList<QLabel*> labels = box->findChildren<QLabel*>();
    // With no labels the loop below would pass without checking anything.
    ASSERT_FALSE(labels.isEmpty());
    bool informativeShown = false;
    for (QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        // The whole string has to stand on one label, tags included, which shows that the markup
        // is neither interpreted nor dropped.
        informativeShown |= label->text() == message.informative;
    }
    EXPECT_TRUE(informativeShown);
    // defaultCustom is an index into customButtons, so 0 makes Install the default and not the
    // standard Cancel button.
    auto* install = qobject_cast<QPushButton*>(box->defaultButton());
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->text(), QStringLiteral("Install"));
    EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
}
