// Answers the panel's and the update service's questions in tests and keeps
// what was asked. Unscripted questions get No, else Cancel, else OK.
#pragma once

#include "presets/prompts.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

class PromptRecorder {
public:
    PromptRecorder()
    {
        qxprompt::setAskHandler([this](const qxprompt::Message& message) {
            messages.append(message);
            if (onAsk)
                onAsk(message);
            QList<int>& queue = answers[message.text];
            if (!queue.isEmpty())
                return queue.size() > 1 ? queue.takeFirst() : queue.first();
            if (message.buttons & QMessageBox::No)
                return int(QMessageBox::No);
            if (message.buttons & QMessageBox::Cancel)
                return int(QMessageBox::Cancel);
            return int(QMessageBox::Ok);
        });
        qxprompt::setFileHandler([this](const qxprompt::FileRequest& request) {
            fileRequests.append(request);
            return files.isEmpty() ? QString() : files.takeFirst();
        });
    }
    ~PromptRecorder()
    {
        qxprompt::setAskHandler({});
        qxprompt::setFileHandler({});
    }
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    // Answers the question with this main text (the last answer repeats).
    void answer(const QString& text, QList<int> replies) { answers[text] = std::move(replies); }
    QStringList texts() const
    {
        QStringList result;
        for (const qxprompt::Message& message : messages)
            result.append(message.text);
        return result;
    }

    std::function<void(const qxprompt::Message&)> onAsk;
    QList<qxprompt::Message> messages;
    QMap<QString, QList<int>> answers;
    QStringList files;
    QList<qxprompt::FileRequest> fileRequests;
};
