#include "imagedata/ParamHistory.h"
#include "imagedata/QxImageData.h"

#include "TestDialog.h"

#include <gtest/gtest.h>

namespace {

// Records which parameters the history asked to preview.
class RecordingImageData : public QxImageData {
public:
    using QxImageData::QxImageData;
    void doProc(piParam* p) override { previewed.push_back(p->MST); }
    std::vector<double> previewed;
};

piParam withStrength(double s)
{
    piParam p = qxparam::defaults();
    p.MST = s;
    return p;
}

} // namespace

TEST(ParamHistory, UndoRedoWalkAndStatusBits)
{
    TestDialog dialog;
    RecordingImageData data(&dialog);
    ParamHistory h(&data);
    EXPECT_EQ(h.status(), 0);
    EXPECT_EQ(h.undo(), 0); // empty
    h.add(withStrength(0.1));
    EXPECT_EQ(h.undo(), 0); // a single record has nothing to return to
    EXPECT_EQ(h.status(), 0);
    h.add(withStrength(0.2));
    h.add(withStrength(0.3));
    EXPECT_EQ(h.status(), ParamHistory::CanUndo);

    EXPECT_EQ(h.undo(), 1);
    EXPECT_EQ(h.status(), ParamHistory::CanUndo | ParamHistory::CanRedo);
    EXPECT_EQ(h.undo(), 1);
    EXPECT_EQ(h.status(), ParamHistory::CanRedo);
    EXPECT_EQ(h.undo(), 0);
    EXPECT_EQ(h.redo(), 1);
    // Preview first, sliders second, with the record now in effect.
    EXPECT_EQ(data.previewed, (std::vector<double>{0.2, 0.1, 0.2}));
    ASSERT_EQ(dialog.restored.size(), 3u);
    EXPECT_EQ(dialog.restored[2].MST, 0.2);

    h.add(withStrength(0.4)); // a new change drops what could be redone
    EXPECT_EQ(h.status(), ParamHistory::CanUndo);
    EXPECT_EQ(h.redo(), 0);
}

TEST(ParamHistory, FullStackKeepsItsRecordsButStillDropsRedo)
{
    ParamHistory h(nullptr);
    for (int i = 0; i < 1000; ++i)
        h.add(withStrength(i));
    h.undo();
    EXPECT_EQ(h.redoCount(), 1);
    h.add(withStrength(-1)); // 999 records: accepted
    EXPECT_EQ(h.undoCount(), 1000);
    h.add(withStrength(-2)); // full: not recorded
    EXPECT_EQ(h.undoCount(), 1000);
    h.undo();
    EXPECT_EQ(h.redoCount(), 1);
    h.add(withStrength(-3));
    EXPECT_EQ(h.redoCount(), 0);
    h.clearAll();
    EXPECT_EQ(h.status(), 0);
    EXPECT_EQ(h.undoCount(), 0);
}
