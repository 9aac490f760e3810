// The program has a Japanese layout and pages of its own (wider buttons without
// icons, the Japanese user guide and support page) for the locale "ja_JP".
#pragma once

#include <QLocale>
#include <QString>

inline bool isJapaneseLocale(const QString& localeName = QLocale::system().name())
{
    return localeName == QLatin1String("ja_JP");
}
