// Test double of the filter dialog as the preset panel and the update
// service see it: records the calls and holds parameters and noise profile.
#pragma once

#include "presets/QxPresetLink.h"

#include <QList>
#include <QListWidgetItem>
#include <QPair>
#include <QStringList>

class FakePresetLink : public QxPresetLink {
public:
    void applyPreset(QListWidgetItem* item) override { applied.append(item); }
    piParam* getParamsPtr() override { return params; }
    QXHM4NoiseProfile* getNoiseProfile() override { return &profile; }
    void setHandleSpaceKey(bool on) override { spaceKey.append(on); }
    void setProgressMsgText(QString msg) override { progressTexts.append(msg); }
    void doProgressProc(long current, long total) override { progress.append({current, total}); }
    void cancelClicked() override { ++cancels; }
    QWidget* dialogWidget() override { return nullptr; }

    QList<QListWidgetItem*> applied;
    piParam* params = nullptr;
    QXHM4NoiseProfile profile{0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.3f};
    QList<bool> spaceKey;
    QStringList progressTexts;
    QList<QPair<long, long>> progress;
    int cancels = 0;
};
