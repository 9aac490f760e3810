#include "dialog/QxSlider.h"

#include "dialog/dialogFonts.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Slider position for a value: hundredths, truncated toward zero. A value that
// spells whole hundredths in decimal (0.29) is taken as such, so binary
// rounding (0.29 * 100 = 28.999...) cannot cost it a step.
int toPosition(double v)
{
    double p = v * 100.0;
    if (std::isnan(p))
        return 0;
    const double nearest = std::round(p);
    if (std::fabs(p - nearest) < 1e-6)
        p = nearest;
    p = std::trunc(p);
    if (p > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (p < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(p);
}

} // namespace

QxSlider::QxSlider(QWidget* parent, QString label, QString paramId, double min, double max,
                   double def, QString format, bool tracking)
    : QWidget(parent), m_paramId(paramId), m_min(min), m_max(max), m_value(def), m_default(def),
      m_format(format), m_tracking(tracking),
      m_intDisplay(format.size() > 3 && format.at(3) == QLatin1Char('0')), m_label(label)
{
    setupUi(this, label);

    connect(m_slider, &QSlider::sliderMoved, this, &QxSlider::setValue);
    connect(m_slider, &QSlider::sliderReleased, this, &QxSlider::doSliderReleased);
    connect(m_slider, &QSlider::actionTriggered, this, &QxSlider::doActionTriggered);
    connect(m_edit, &QLineEdit::textEdited, this, &QxSlider::doValueChanged);
    connect(m_edit, &QLineEdit::editingFinished, this, &QxSlider::doEditFinished);
    m_slider->installEventFilter(this);
}

QxSlider::~QxSlider() = default;

void QxSlider::setupUi(QWidget* widget, const QString& label)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("QxSlider"));

    const QFont small = panelFont(10);

    m_slider = new QSlider(Qt::Horizontal, widget);
    m_slider->setRange(toPosition(m_min), toPosition(m_max));
    m_slider->setTracking(m_tracking);

    m_caption = new QLabel(widget);
    m_caption->setFont(small);
    m_caption->setText(label);
    m_caption->setBuddy(m_slider);

    m_edit = new QLineEdit(widget);
    m_edit->setMaxLength(5);
    m_edit->setMaximumWidth(36);
    m_edit->setFont(small);
    m_edit->setAlignment(Qt::AlignRight);
    m_edit->setFrame(false);
    m_edit->setFocusPolicy(Qt::StrongFocus);

    auto* row = new QHBoxLayout;
    row->addWidget(m_caption);
    row->addStretch();
    row->addWidget(m_edit);

    auto* column = new QVBoxLayout(widget);
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(m_slider);
}

QString QxSlider::formatted(double x, char fmt, int precision) const
{
    if (m_intDisplay)
        return QString::number(qint64(std::trunc(x)));
    return QString::number(x, fmt, precision);
}

void QxSlider::updateSlider(double x)
{
    m_value = x;
    if (m_value > m_max)
        m_value = m_max;
    if (m_value < m_min)
        m_value = m_min;
    const QSignalBlocker block(m_slider);
    m_slider->setValue(toPosition(x));
    // The field shows the owner's value even where the slider had to stop at
    // its end, so an out-of-range parameter stays visible as such.
    m_edit->setText(formatted(x, 'f', 2));
}

void QxSlider::setValue(int value)
{
    m_value = value / 100.0;
    m_edit->setText(formatted(m_value, 'g', 6));
}

void QxSlider::doSliderPressed() {}

void QxSlider::doSliderReleased()
{
    emit sliderChanged(this);
}

void QxSlider::doActionTriggered(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
        // The position already holds the step's target; the value follows.
        setValue(m_slider->sliderPosition());
        emit sliderChanged(this);
        break;
    case QAbstractSlider::SliderToMinimum:
        setValue(toPosition(m_min));
        emit sliderChanged(this);
        break;
    case QAbstractSlider::SliderToMaximum:
        setValue(toPosition(m_max));
        emit sliderChanged(this);
        break;
    default:
        break;
    }
}

void QxSlider::doValueChanged(QString valStr)
{
    // toDouble reads "nan" and "inf" as numbers; neither is a value a
    // parameter can take, and a NaN would pass both range checks.
    bool ok = false;
    const double v = valStr.toDouble(&ok);
    m_value = ok && std::isfinite(v) ? v : 0.0;
}

void QxSlider::doEditFinished()
{
    if (m_value > m_max)
        m_value = m_max;
    if (m_value < m_min)
        m_value = m_min;
    // Whatever was typed ("abc", "0,5", nothing), the field shows the value
    // that is now in use.
    m_edit->setText(formatted(m_value, 'g', 6));
    const QSignalBlocker block(m_slider);
    m_slider->setValue(toPosition(m_value));
    emit sliderChanged(this);
}

void QxSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    updateSlider(m_default);
    emit sliderChanged(this);
}

void QxSlider::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    if (event->text() == QLatin1String("["))
        step = -10;
    else if (event->text() == QLatin1String("]"))
        step = 10;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(m_slider->sliderPosition() + step);
    }
    setValue(m_slider->sliderPosition());
    emit sliderChanged(this);
}

bool QxSlider::eventFilter(QObject* obj, QEvent* event)
{
    // The wheel would change a parameter while the user only scrolls the
    // panel; it is never a parameter control here.
    if (obj == m_slider && event->type() == QEvent::Wheel)
        return true;
    return QWidget::eventFilter(obj, event);
}

void QxSlider::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_caption->setText(m_label);
}
