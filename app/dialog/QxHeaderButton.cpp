/*
 * Points the arrow down when the button is checked and right when not.
 */
#include "dialog/QxHeaderButton.h"

QxHeaderButton::QxHeaderButton(QWidget* parent) : QToolButton(parent) {}

QxHeaderButton::~QxHeaderButton() = default;

void QxHeaderButton::doClicked(bool checked)
{
    setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
}
