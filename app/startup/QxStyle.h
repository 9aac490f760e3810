// The program's dark look: the platform's Fusion style with a palette made
// from a dark grey.
#pragma once

#include <QProxyStyle>

class QxStyle : public QProxyStyle
{
    Q_OBJECT

public:
    QxStyle();

    using QProxyStyle::polish;
    void polish(QPalette& palette) override;
};
