#pragma once

#include <QToolButton>

// Heads a collapsible slider group; its arrow points down while the group is
// open. The owner sets text, font, size and the show/hide connection.
class QxHeaderButton : public QToolButton
{
    Q_OBJECT

public:
    explicit QxHeaderButton(QWidget* parent = nullptr);
    ~QxHeaderButton() override;

public slots:
    void doClicked(bool checked);
};
