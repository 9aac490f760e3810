// The filter's image data: cuts the previewed region out of the host image at
// the preview's decimation, keeps the banding tables, runs the engine, shows
// the result through the colour profiles and applies the preview mode and
// auto brightness. Its procImData also runs the final pass in place.
#pragma once

#include "imagedata/QxImageData.h"

#include <qxihushmark50.h>

#include <QPoint>

#include <cmath>
#include <vector>

class MyImageData : public QxImageData {
    Q_OBJECT
public:
    explicit MyImageData(QxDialogLink* dialog);
    ~MyImageData() override;

    void doProc(piParam* p) override;

    // The engine run over width x height pixels of src into dst (in place
    // when they are the same rows). progress: report progress; useDialog:
    // through the modal progress dialog rather than the inline bar. The
    // banding tables are taken from the preview rectangle's origin, one line
    // every `decimation` host lines. Returns the engine's result (1 done).
    int procImData(piParam* p, int type, int width, int height, unsigned char* src, int srcRowBytes,
                   unsigned char* dst, int dstRowBytes, int decimation, int progress, int useDialog) override;

    QImage* getImageForThumbnail(int width, int height, int maxDecimation, int& decimation) override;
    // Thumbnails are processed like previews, with the banding tables taken
    // from the last thumbnail crop.
    int procThumbData(piParam* p, unsigned char* src, unsigned char* dst, int width, int height, int rowBytes,
                      int decimation) override;
    bool needsPostProcess() override;
    void doPostProcess(unsigned char* rows, int rowBytes, int width, int height) override;

    // What a run hands the engine for a record besides the image.
    struct EngineLevels {
        QXHM4NoiseProfile profile;
        float deblur, grain, blackLevel, chromaSmooth;
        int chromaLevel;
    };
    static EngineLevels engineLevels(const piParam& p);
    // The engine refuses a whole run for a level that is not finite or is
    // beyond its limit in size (the black level is not checked: it limits
    // that one itself).
    static bool engineTakes(float level) { return std::isfinite(level) && std::fabs(level) <= QX_MAX_LEVEL; }

    int lastBandingMode() const { return m_lastBandingMode; }
    int lastBandingWidth() const { return m_lastBandingWidth; }
    const std::vector<int>& rowBanding() const { return m_rowBanding; }
    const std::vector<int>& colBanding() const { return m_colBanding; }

private:
    // Where the processed pixels lie in the host image, for the banding tables.
    struct Placement {
        QPoint origin;
        int step;
    };
    int runEngine(piParam* p, int type, int width, int height, unsigned char* src, int srcRowBytes,
                  unsigned char* dst, int dstRowBytes, int decimation, bool progress, int useDialog,
                  Placement placement);
    void updateBandingTables(const piParam* p, ProgressRec& progress);

    int m_lastBandingMode = 0;
    int m_lastBandingWidth = -1;
    std::vector<int> m_rowBanding; // three offsets per host row, allocated when first needed
    std::vector<int> m_colBanding; // three offsets per host column
    QPoint m_thumbOrigin;
    int m_thumbDecimation = 1;
};
