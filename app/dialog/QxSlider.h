#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSlider;

// A labelled parameter control: caption and numeric field above a horizontal
// slider. The slider works in hundredths of the value. Owners hear only of
// finished changes (release, step, edit, reset, bracket keys) through
// sliderChanged; dragging updates the field alone.
class QxSlider : public QWidget
{
    Q_OBJECT

public:
    QxSlider(QWidget* parent, QString label, QString paramId, double min, double max, double def,
             QString format, bool tracking);
    ~QxSlider() override;

    double value() const { return m_value; }
    QString paramId() const { return m_paramId; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double defaultValue() const { return m_default; }

    // Sets the value from the owner's side; emits nothing.
    void updateSlider(double x);

    QSlider* slider() const { return m_slider; }
    QLineEdit* editField() const { return m_edit; }
    QLabel* caption() const { return m_caption; }

signals:
    void sliderChanged(QxSlider* slider);

public slots:
    void setValue(int value);
    void doSliderReleased();
    void doActionTriggered(int action);
    void doValueChanged(QString valStr);
    void doSliderPressed();
    void doEditFinished();

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setupUi(QWidget* widget, const QString& label);
    QString formatted(double x, char fmt, int precision) const;

    QSlider* m_slider = nullptr;
    QLabel* m_caption = nullptr;
    QLineEdit* m_edit = nullptr;
    QString m_paramId;
    double m_min;
    double m_max;
    double m_value;
    double m_default;
    QString m_format;
    bool m_tracking;
    bool m_intDisplay;
    QString m_label;
};
