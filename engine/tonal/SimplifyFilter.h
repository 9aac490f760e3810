// Image simplification: flattens the small bright and dark details of float
// planes (samples 0..1) while keeping large structures and their edges, by a
// toggle contrast mapping followed by alternating area openings and closings
// over growing areas; and two detail maps built from the same area morphology,
// a band-pass of the details between two areas and an edge-strength map.
//
// The work is done on 8-bit copies: a plane goes to levels k = round(255.5 v)
// (255.0 v for the edge map) and comes back as k / 255.5 (k / 255). Planes are
// processed over their regions; a plane is written only with its result, so
// after a thrown error it holds what it held before. Errors are thrown as
// engine codes: 102 and 103 for work images, 108 for a structuring function
// or work buffer, 109 for a max-tree that ran out of memory.
//
// The 8-bit operations work on the image's region and run on the calling
// thread. Simplify and Edge filter their three planes in parallel, so the
// three must be distinct images. The fields are only read: one object may
// serve several threads.
#pragma once

#include "core/IMG.h"

class SimplifyFilter {
public:
    double areaRatio = 2.0; // between the areas of two successive levels
    int areaLevels = 3;     // levels of the area sequence

    SimplifyFilter() = default;

    // Area opening with the given area; an area below 2 is no work. Returns 1.
    static int areaOpen(GIMG<unsigned char>& image, int area);
    // Each pixel moves to the nearer of its values after `passes` 3x3
    // dilations and erosions (at most 32; ties go to the dilated value).
    // Returns 1.
    static int toggle(GIMG<unsigned char>& image, int passes);
    // The toggle mapping with trunc(strength) passes, blended toward one more
    // pass by the fraction when it exceeds 0.06. A strength below 0.01 is no
    // work. Returns 1.
    static int toggleBlend(GIMG<unsigned char>& image, float strength);
    static int dilateRepeat(GIMG<unsigned char>& image, int passes);
    // Grey-scale dilation (erosion) with a Gaussian structuring function of
    // width s over a (2r + 1)^2 window, r = trunc(1.5 s + 0.49) and at least
    // 1, edges replicated. Covers the smaller of the two regions. Returns 1.
    static int gaussDilate(const GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float width);
    static int gaussErode(const GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float width);

    // Toggle mapping of the given strength (when above 0.01), then the area
    // sequence, on each of the three planes. Returns 0.
    int Simplify(GIMG<float>* planes[3], int area, float toggleStrength) const;
    // The area sequence alone on one plane. Returns 0.
    int simplifyPlane(GIMG<float>& plane, int area) const;

    // The plane becomes its signed band-pass detail: bright details with an
    // area from lowerArea to upperArea less the dark ones, cored and amplified
    // (coring 0..1, gain), then shaped in magnitude by a power curve. Returns 0.
    static int Bandpass(GIMG<float>& plane, int lowerArea, int upperArea, float coring, float gain, float exponent);
    // Each plane becomes an edge-strength map (0..1). Mode: below 1 or 2 and
    // above, 5x5 derivatives; 1 and 3, 3x3; 2 and above, magnitudes kept only
    // on hysteresis edges. A strength below 0.001 leaves the planes as they
    // are. Returns 0.
    static int Edge(GIMG<float>* planes[3], int mode, int threshold, float preArea, float strength, float finalArea,
                    float spread);

private:
    void areaSequence(GIMG<unsigned char>& t1, GIMG<unsigned char>& t2, int area) const;
    void simplifyOne(GIMG<float>& plane, int area, float toggleStrength) const;
    static void edgeOne(GIMG<float>& plane, int mode, int threshold, float preArea, float strength, float finalArea,
                        float spread);

    // Area opening with the image minimum shifted to 0 while the tree works;
    // an area of 1 or less only shifts.
    static void openShifted(GIMG<unsigned char>& image, int area);
    // One opening of t1, then one closing (through t2 = 255 - t1).
    static void openClose(GIMG<unsigned char>& t1, GIMG<unsigned char>& t2, int area);
    static void grayMorph(const GIMG<unsigned char>& source, GIMG<unsigned char>& destination, float width,
                          bool dilate);
    // levels = round(plane * scale) saturated, without touching the plane.
    static void toLevels(const GIMG<float>& plane, GIMG<unsigned char>& levels, float scale);
    static void fromLevels(const GIMG<unsigned char>& levels, GIMG<float>& plane, float scale);
    // An area given as a float: truncated, capped at INT_MAX, NaN as 0.
    static int areaCount(double area);
    // A detail image cored and amplified, when coring exceeds 0.01: less
    // trunc(128 coring), then times trunc(min(255, 16 / (1.0001 - coring))) / 16.
    static void coreAndGain(GIMG<unsigned char>& detail, float coring);
};
