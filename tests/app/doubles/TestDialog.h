// A stand-in for the filter dialog: holds the current parameters and the
// preview settings, and records what the image data and the engine's
// progress callbacks asked of it.
#pragma once

#include "support/QxDialogLink.h"
#include "support/piParam.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class TestDialog : public QxDialogLink {
public:
    TestDialog() : params(qxparam::defaults()) {}

    piParam* getParamsPtr() override { return &params; }
    void setParams(piParam* p) override { restored.push_back(*p); }
    int previewMode() override { return mode; }
    int autoBrightness() override { return brightness; }
    bool needsPostProcess() override { return mode > 0 || brightness > 0; }
    void setProgressMsgText(QString msg) override { messages.push_back(msg); }
    void doProgressProc(long current, long total) override
    {
        progress.emplace_back(current, total);
        if (onProgress)
            onProgress();
    }
    int doProgressDlgProc(long current, long total, bool finalStage) override
    {
        dialogProgress.emplace_back(current, total);
        return cancelFinal ? 0 : 1;
    }
    QWidget* dialogWidget() override { return nullptr; }

    piParam params;
    int mode = 0;
    int brightness = 0;
    bool cancelFinal = false;
    std::function<void()> onProgress;
    std::vector<piParam> restored;
    std::vector<QString> messages;
    std::vector<std::pair<long, long>> progress;
    std::vector<std::pair<long, long>> dialogProgress;
};
