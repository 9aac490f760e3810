/*
 * Drives a slider widget and a checkable header button through simulated keys, clicks and wheel
 * events, then checks value, field text, handle position and reports together. The slider tests
 * get their widget from the fixture's make(), which shows it at its default, and attach a signal
 * spy afterwards, so setup is not counted. The handle works in whole hundredths of the value,
 * which is why positions such as 55 or 2000 stand beside 0.555 or 20. Values set by the owning
 * code are expected to stay silent, while finished user input is expected to report.
 */
#include "dialog/QxHeaderButton.h"
#include "dialog/QxSlider.h"

#include "GuiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <string>

namespace {

// The format is printf style and also decides the precision shown: 20.9 appears as "20" under
// kWidth, yet the value stays 20.9.
struct SliderRange {
    double min, max, def;
    const char* format;
};

constexpr SliderRange kSigned{-1, 1, 0, "%5.2f"};
constexpr SliderRange kUnit{0, 1, 0, "%5.2f"};
constexpr SliderRange kWidth{5, 35, 20, "%5.0d"};

class SliderTest : public GuiTest
{
protected:
    // Destroys the previous slider first, so a pointer from an earlier call dangles once this runs
    // again. The fixture keeps ownership of the one returned.
    QxSlider* make(const SliderRange& s)
    {
        drop();
        m_slider = std::make_unique<QxSlider>(nullptr, "Caption", "MST", s.min, s.max, s.def,
                                              s.format, false);
        m_slider->updateSlider(s.def);
        m_slider->show();
        return m_slider.get();
    }

    // Runs drop() rather than leaving the work to the unique_ptr, whose destructor would delete
    // the slider without hiding it first.
    void TearDown() override { drop(); }

    // Hidden first: a window that closes while its field has the focus
    // finishes the edit, which must not reach a slider half destroyed.
    void drop()
    {
        if (m_slider)
            m_slider->hide();
        m_slider.reset();
    }

    std::unique_ptr<QxSlider> m_slider;
};

// One owner update: x goes in, and value, position and text are what must come out. Value and
// position are limited to the range but text is not, so 1.5 on kUnit gives 1.0 and 100 beside
// "1.50".
struct UpdateCase {
    SliderRange range;
    double x;
    double value;
    int position;
    const char* text;
};

} // namespace

TEST_F(SliderTest, UpdateSliderStoresLimitsAndShowsOwnersValue)
{
    // Positions drop the part below a hundredth: 0.555 gives 55, not 56, though the text rounds to
    // "0.56".
    const UpdateCase cases[] = {
        {kSigned, 0.555, 0.555, 55, "0.56"},
        {kUnit, 1.5, 1.0, 100, "1.50"},
        {kUnit, -3.0, 0.0, 0, "-3.00"},
        {kWidth, 20.0, 20.0, 2000, "20"},
        {kWidth, 20.9, 20.9, 2090, "20"},
        // Decimal hundredths land on their own step despite binary rounding.
        {kUnit, 0.29, 0.29, 29, "0.29"},
        {kSigned, -0.29, -0.29, -29, "-0.29"},
    };
    for (const auto& c : cases) {
        QxSlider* s = make(c.range);
        QSignalSpy changed(s, &QxSlider::sliderChanged);
        s->updateSlider(c.x);
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(s->value(), c.value);
        EXPECT_EQ(s->slider()->value(), c.position);
        EXPECT_EQ(s->editField()->text(), QString(c.text));
        // updateSlider() must not emit, even when it had to limit the value.
        EXPECT_EQ(changed.count(), 0);
    }
    EXPECT_EQ(make(kSigned)->slider()->minimum(), -100);
    EXPECT_EQ(make(kWidth)->slider()->maximum(), 3500);
}

// What is typed counts once editing finishes, as a finite number or else as
// 0, and the field then shows the value in use, whatever was typed.
TEST_F(SliderTest, NumericEntryIsLimitedWhenEditingFinishesAndReported)
{
    // The shown text comes from the limited value without trailing zeros, so "2" on kUnit ends as
    // "1", unlike the "1.50" an owner update leaves.
    struct Case {
        SliderRange range;
        const char* typed;
        double value;
        const char* shown;
        int position;
    } const cases[] = {
        {kWidth, "abc", 5.0, "5", 500}, // not a number reads 0, below the minimum
        {kUnit, "abc", 0.0, "0", 0},
        {kUnit, "2", 1.0, "1", 100},
        {kSigned, "-0.37", -0.37, "-0.37", -37},
        {kWidth, "12", 12.0, "12", 1200},
        {kUnit, "0.5", 0.5, "0.5", 50},
        // Texts that read as no finite number.
        {kUnit, "nan", 0.0, "0", 0},
        {kSigned, "-nan", 0.0, "0", 0},
        {kUnit, "inf", 0.0, "0", 0},
        {kSigned, "-inf", 0.0, "0", 0},
        {kWidth, "nan", 5.0, "5", 500},
        {kWidth, "inf", 5.0, "5", 500},
        {kUnit, "1e999", 0.0, "0", 0},
        {kUnit, "0,5", 0.0, "0", 0},
        {kSigned, "", 0.0, "0", 0},
    };
    // Return finishes the edit directly, Tab by moving the focus away; both must give the same
    // result.
    for (Qt::Key finish : {Qt::Key_Return, Qt::Key_Tab}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (finish == Qt::Key_Tab ? " Tab" : " Return"));
            QxSlider* s = make(c.range);
            s->updateSlider(c.range.max); // so that 0 or the minimum is a change
            // The field only gets real keyboard focus in an active window, and without it Tab
            // would cause no focus loss to end the edit.
            s->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(s));
            QSignalSpy changed(s, &QxSlider::sliderChanged);
            s->editField()->setFocus();
            s->editField()->selectAll();
            QTest::keyClicks(s->editField(), c.typed);
            // An empty string sends no keys, so Backspace deletes the selected text to leave the
            // field really empty.
            if (!*c.typed)
                QTest::keyClick(s->editField(), Qt::Key_Backspace);
            EXPECT_EQ(changed.count(), 0) << "typing alone reports nothing";
            QTest::keyClick(s->editField(), finish);
            EXPECT_DOUBLE_EQ(s->value(), c.value);
            EXPECT_EQ(s->editField()->text(), QString(c.shown));
            EXPECT_EQ(s->slider()->value(), c.position);
            // Exactly one report is due even when the value ends where it began, as with "2" on
            // kUnit, limited to the starting 1.
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).value<QxSlider*>(), s);
        }
    }
}

TEST_F(SliderTest, DragShowsValueAndReportsOnRelease)
{
    QxSlider* s = make(kUnit);
    QSignalSpy changed(s, &QxSlider::sliderChanged);
    // Marking the handle as held makes the position changes below count as a drag; releasing it
    // further down triggers the single report.
    s->slider()->setSliderDown(true);
    s->slider()->setSliderPosition(37);
    EXPECT_EQ(s->editField()->text(), QString("0.37"));
    EXPECT_DOUBLE_EQ(s->value(), 0.37);
    s->slider()->setSliderPosition(100);
    EXPECT_EQ(s->editField()->text(), QString("1"));
    EXPECT_EQ(changed.count(), 0);
    s->slider()->setSliderDown(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(s->value(), 1.0);

    QxSlider* w = make(kWidth);
    w->slider()->setSliderDown(true);
    // Field and value differ in precision here: position 1234 is 12.34, but the whole-number
    // format shows "12".
    w->slider()->setSliderPosition(1234);
    EXPECT_EQ(w->editField()->text(), QString("12"));
    EXPECT_DOUBLE_EQ(w->value(), 12.34);
}

TEST_F(SliderTest, ClickInGrooveStepsOnceAndWheelChangesNothing)
{
    QxSlider* s = make(kUnit);
    QSignalSpy changed(s, &QxSlider::sliderChanged);
    QSlider* inner = s->slider();
    // The handle rests at the left end for value 0, so a click 3 pixels from the right edge lands
    // in the groove beyond it and moves by one page step instead of jumping there.
    QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(inner->width() - 3, inner->height() / 2));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(inner->value(), inner->pageStep());
    EXPECT_DOUBLE_EQ(s->value(), inner->pageStep() / 100.0);

    const QPoint at(inner->width() / 2, inner->height() / 2);
    // An angle delta of 120 is one notch of an ordinary mouse wheel, enough to move a plain
    // QSlider.
    QWheelEvent wheel(at, inner->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(inner, &wheel);
    EXPECT_EQ(inner->value(), inner->pageStep());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SliderTest, BracketKeysStepByATenthAndStopAtTheEnds)
{
    QxSlider* s = make(kUnit);
    QSignalSpy changed(s, &QxSlider::sliderChanged);
    s->slider()->setFocus();
    QTest::keyClick(s->slider(), ']');
    EXPECT_DOUBLE_EQ(s->value(), 0.1);
    EXPECT_EQ(s->editField()->text(), QString("0.1"));
    // Moves to the maximum without a report, so the count of 2 below comes from the two ']'
    // presses alone.
    s->updateSlider(1.0);
    QTest::keyClick(s->slider(), ']');
    EXPECT_DOUBLE_EQ(s->value(), 1.0);
    EXPECT_EQ(changed.count(), 2) << "at the maximum ']' still reports";
    QTest::keyClick(s->slider(), '[');
    EXPECT_DOUBLE_EQ(s->value(), 0.9);
    EXPECT_EQ(s->slider()->value(), 90);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SliderTest, DoubleClickOnCaptionRestoresDefault)
{
    QxSlider* s = make(kWidth);
    // Leaves the default of 20 first, so that the double click has something to restore.
    s->updateSlider(33);
    QSignalSpy changed(s, &QxSlider::sliderChanged);
    QTest::mouseDClick(s->caption(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(s->value(), 20.0);
    EXPECT_EQ(s->editField()->text(), QString("20"));
    EXPECT_EQ(s->slider()->value(), 2000);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SliderTest, HeaderArrowFollowsCheckedState)
{
    QxHeaderButton header;
    header.setCheckable(true);
    header.setArrowType(Qt::RightArrow);
    // A checkable button toggles before it emits clicked, so doClicked runs with the new state:
    // checked gives the down arrow, unchecked the right one.
    QObject::connect(&header, &QxHeaderButton::clicked, &header, &QxHeaderButton::doClicked);
    header.show();
    QTest::mouseClick(&header, Qt::LeftButton);
    EXPECT_TRUE(header.isChecked());
    EXPECT_EQ(header.arrowType(), Qt::DownArrow);
    QTest::mouseClick(&header, Qt::LeftButton);
    EXPECT_EQ(header.arrowType(), Qt::RightArrow);
}
