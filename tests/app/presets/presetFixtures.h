// Small helpers of the preset tests: the golden files, a preset with every
// slot set, and comparing parameter records.
#pragma once

#include "TestEnvironment.h"

#include "presets/PresetItem.h"
#include "support/piParam.h"

#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

inline QString goldenDir()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/golden");
}

// Every slot different from its default and from the others.
inline piParam distinctParams()
{
    piParam p = qxparam::defaults();
    p.RMD = 0;
    p.MST = 0.731;
    p.NRB = -0.25;
    p.NGD = 0.125;
    p.ASN = -0.999;
    p.AHN = 0.5;
    p.ACC = 0.3;
    p.NCB = 2.01;
    p.MAG = 0.007;
    p.MDB = 0.999;
    p.AAG = 0.42;
    p.DMD = 3;
    p.DSS = 27.5;
    return p;
}

inline void expectSameParams(const piParam& a, const piParam& b, double tolerance = 0.001)
{
    for (int slot = 0; slot < qxparam::kSlots; ++slot)
        EXPECT_NEAR(qxparam::value(a, slot), qxparam::value(b, slot), tolerance) << qxparam::codes()[slot].toStdString();
}

// A preset file of the current format around one preset element.
inline QByteArray presetFile(const QByteArray& presetElement, const QByteArray& version = "5.0.1")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><QuillexLabs><QuillexHushmark Version=\"" + version
        + "\">" + presetElement + "</QuillexHushmark></QuillexLabs></root>\n";
}
