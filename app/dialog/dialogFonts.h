#pragma once

#include <QFont>

// The panels' fixed widths were laid out for text sized in points of a
// 72-dpi display. Those sizes are taken as pixels here, so the captions fit
// their widgets on any screen density.
inline QFont panelFont(int size)
{
    QFont f;
    f.setPixelSize(size);
    return f;
}
