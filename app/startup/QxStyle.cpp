/*
 * Wraps the Fusion style and overwrites the palette Qt passes to polish().
 */
#include "startup/QxStyle.h"

#include <QStyleFactory>

QxStyle::QxStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void QxStyle::polish(QPalette& palette)
{
    // Derives the remaining colours from the grey, so it must precede the brushes set below.
    palette = QPalette(QColor(50, 50, 50));
    const QBrush field(QColor(88, 88, 88));
    const QBrush highlight(QColor(66, 128, 255));
    const QBrush window(QColor(50, 50, 50));
    // Inactive and disabled widgets get the same four brushes as active ones.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, field);
        palette.setBrush(group, QPalette::Light, field);
        palette.setBrush(group, QPalette::Highlight, highlight);
        palette.setBrush(group, QPalette::Window, window);
    }
}
