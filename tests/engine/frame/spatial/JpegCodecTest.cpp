/*
 * Tests an in-memory JPEG codec with round trips, header reads, tight buffers, bad input and
 * parallel use. The helpers encode and decode each build a fresh record with imageProps, make one
 * codec call and free the record, so no codec state passes between them. encodeStream encodes into
 * a roomy buffer and trims it to the real stream, which the tests then decode, cut short or
 * corrupt. Tests that need several calls on one record drive the codec directly.
 */
#include "frame/spatial/jpegCodec.h"

#include "rgbFixtures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qxtest;

namespace {

struct Settings {
    int color;
    int subsampling;
    int quality;
};

// The record points into img's own storage, so img must outlive it and keep its data in place.
// Padding is what a row holds beyond three bytes per pixel: a 45 pixel row of 140 bytes gives 140
// - 135 = 5.
JpegCodecProps imageProps(Rgb8& img)
{
    JpegCodecProps p;
    jpegCodecInit(&p);
    p.imageData = img.data.data();
    p.imageWidth = img.width;
    p.imageHeight = img.height;
    p.imagePadBytes = img.rowBytes() - 3 * img.width;
    return p;
}

// Encodes img into a buffer of `capacity` bytes filled with 0x11 first.
int encode(Rgb8& img, const Settings& s, std::vector<uint8_t>& buf, size_t capacity)
{
    // A buffer already larger than capacity keeps its size, so the bytes past the limit exist and
    // carry the marker a caller can check.
    buf.assign(std::max(capacity, buf.size()), 0x11);
    JpegCodecProps p = imageProps(img);
    p.jpegData = buf.data();
    // The codec is told the capacity, not buf.size(), which may be larger.
    p.jpegDataSize = capacity;
    p.jpegColor = s.color;
    p.jpegSubsampling = s.subsampling;
    p.quality = s.quality;
    const int r = jpegCodecWrite(&p, jpegWriteImage);
    jpegCodecFree(&p);
    return r;
}

std::vector<uint8_t> encodeStream(Rgb8& img, const Settings& s)
{
    std::vector<uint8_t> buf;
    // Six bytes per pixel plus 4096: 45 x 37 gives 9990 + 4096 = 14086. The fixed part matters for
    // tiny images, where headers outweigh pixels.
    EXPECT_EQ(encode(img, s, buf, size_t(img.width) * img.height * 6 + 4096), jpegCodecOk);
    // encode returns a status, not a length, so the end is found in the bytes; without the trim
    // the 0x11 filler would count as stream.
    buf.resize(streamLength(buf));
    return buf;
}

// size is separate from the vector so that a test can offer a shortened stream without copying it.
// out must already have the dimensions expected of the stream.
int decode(std::vector<uint8_t>& stream, size_t size, Rgb8& out)
{
    JpegCodecProps p = imageProps(out);
    p.jpegData = stream.data();
    p.jpegDataSize = size;
    const int r = jpegCodecRead(&p, jpegReadImage);
    jpegCodecFree(&p);
    return r;
}

TEST(JpegCodec, SmoothImageComesBackAtQuality90)
{
    std::vector<std::vector<uint8_t>> streams;
    for (const Settings s : {Settings{jpegColorRgb, jpegSampling1x1, 90}, Settings{jpegColorRgb, jpegSampling2x1, 90},
                             Settings{jpegColorRgb, jpegSampling2x2, 90}, Settings{jpegColorYCbCr, jpegSampling1x1, 90},
                             Settings{jpegColorYCbCr, jpegSampling2x1, 90},
                             Settings{jpegColorYCbCr, jpegSampling2x2, 90}}) {
        Rgb8 img = smoothRgb(45, 37, 5);
        std::vector<uint8_t> stream = encodeStream(img, s);
        Rgb8 out(45, 37, 3, 5, 0xC3);
        ASSERT_EQ(decode(stream, stream.size(), out), jpegCodecOk) << s.color << "/" << s.subsampling;
        // JPEG is lossy, so the test allows a small difference instead of asking for equality.
        EXPECT_LE(maxDiff(out, img), 6) << s.color << "/" << s.subsampling;
        for (int y = 0; y < out.height; ++y)
            for (int b = 3 * out.width; b < out.rowElems; ++b)
                ASSERT_EQ(out.data[size_t(y) * out.rowElems + b], 0xC3) << "row padding written";
        streams.push_back(stream);
    }
    // Each colour space and sampling writes a stream of its own.
    for (size_t i = 0; i < streams.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(streams[i], streams[j]) << i << " " << j;
}

TEST(JpegCodec, HeaderReportsTheStream)
{
    for (const int color : {jpegColorRgb, jpegColorYCbCr}) {
        Rgb8 img = smoothRgb(23, 17);
        std::vector<uint8_t> stream = encodeStream(img, {color, jpegSampling2x2, 80});
        JpegCodecProps p;
        jpegCodecInit(&p);
        p.jpegData = stream.data();
        p.jpegDataSize = stream.size();
        // No image buffer is set yet: the header read has to work from the stream alone.
        ASSERT_EQ(jpegCodecRead(&p, jpegReadHeader), jpegCodecOk);
        EXPECT_EQ(p.jpegWidth, 23);
        EXPECT_EQ(p.jpegHeight, 17);
        EXPECT_EQ(p.jpegChannels, 3);
        EXPECT_EQ(p.jpegColor, color) << "the stream keeps the colour space it was written in";
        // The record's decoder serves a second read, as the round trip uses it.
        Rgb8 out(23, 17);
        p.imageData = out.data.data();
        p.imageWidth = 23;
        p.imageHeight = 17;
        EXPECT_EQ(jpegCodecRead(&p, jpegReadImage), jpegCodecOk);
        EXPECT_EQ(jpegCodecFree(&p), jpegCodecOk);
        EXPECT_EQ(p.state, nullptr);
    }
}

TEST(JpegCodec, FullBufferFailsWithoutWritingPastIt)
{
    Rgb8 img = photoRgb("coffee.png", 100, 80, 40, 24);
    const Settings s{jpegColorYCbCr, jpegSampling1x1, 95};
    // The length measured here sets the exact limit below, which relies on equal input and
    // settings giving equally long streams.
    const size_t len = encodeStream(img, s).size();
    std::vector<uint8_t> buf(len + 64);
    EXPECT_EQ(encode(img, s, buf, len), jpegCodecOk) << "exactly the stream's length";
    for (const size_t capacity : {len - 1, size_t(200), size_t(1)}) {
        buf.assign(len + 64, 0x11);
        EXPECT_EQ(encode(img, s, buf, capacity), jpegCodecFailed) << capacity;
        for (size_t i = capacity; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0x11) << "written at " << i << " past a capacity of " << capacity;
    }
}

TEST(JpegCodec, DamagedOrMismatchedStreamsFail)
{
    Rgb8 img = photoRgb("chelsea.png", 200, 100, 32, 24);
    std::vector<uint8_t> stream = encodeStream(img, {jpegColorYCbCr, jpegSampling2x2, 75});

    Rgb8 out(32, 24, 3, 3, 0x77);
    EXPECT_EQ(decode(stream, stream.size() - 40, out), jpegCodecDamaged) << "premature end of the data";
    EXPECT_NE(decode(stream, 300, out), jpegCodecOk) << "premature end of the headers";
    std::vector<uint8_t> corrupt = stream;
    // Every seventh byte of the second half becomes 0xFF, the JPEG marker prefix. The last two
    // bytes stay, so the end marker survives and the failure comes from the data before it.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; i += 7)
        corrupt[i] = 0xFF;
    EXPECT_NE(decode(corrupt, corrupt.size(), out), jpegCodecOk) << "corrupt entropy data";
    std::vector<uint8_t> junk(300, 0x42);
    EXPECT_EQ(decode(junk, junk.size(), out), jpegCodecFailed) << "not a JPEG stream";

    // A stream of another size than the image fields is refused before a
    // single byte is written.
    for (const auto& [w, h] : {std::pair{31, 24}, std::pair{32, 25}, std::pair{64, 48}}) {
        Rgb8 other(w, h, 3, 3, 0x77);
        EXPECT_EQ(decode(stream, stream.size(), other), jpegCodecMismatch) << w << "x" << h;
        EXPECT_TRUE(std::all_of(other.data.begin(), other.data.end(), [](uint8_t v) { return v == 0x77; }));
    }
    // These fields match the stream, so each refusal below comes from the one argument changed;
    // channels and file name are restored before the next check.
    JpegCodecProps p = imageProps(out);
    p.jpegData = stream.data();
    p.jpegDataSize = stream.size();
    p.imageChannels = 4;
    EXPECT_EQ(jpegCodecRead(&p, jpegReadImage), jpegCodecBadArgument);
    p.imageChannels = 3;
    p.jpegFileName = "x.jpg";
    EXPECT_EQ(jpegCodecRead(&p, jpegReadImage), jpegCodecBadArgument) << "memory only";
    p.jpegFileName = nullptr;
    EXPECT_EQ(jpegCodecRead(&p, 2), jpegCodecBadArgument);
    EXPECT_EQ(jpegCodecWrite(&p, 3), jpegCodecBadArgument);
    jpegCodecFree(&p);
}

TEST(JpegCodec, ConcurrentRecordsGiveTheSerialBytes)
{
    const int jobs = 16;
    std::vector<Rgb8> images;
    std::vector<Settings> settings;
    for (int j = 0; j < jobs; ++j) {
        images.push_back(photoRgb(j & 1 ? "coffee.png" : "chelsea.png", 10 * j, 5 * j, 48 + j, 40 - j, j % 3));
        // Colour changes every two jobs, sampling cycles through 0, 1, 2 and quality climbs from
        // 30 to 90. Job 6 gets RGB, sampling 0, quality 54.
        settings.push_back({j & 2 ? jpegColorRgb : jpegColorYCbCr, j % 3, 30 + 4 * j});
    }
    auto roundTrip = [&](int j, std::vector<uint8_t>& stream, Rgb8& out) {
        stream = encodeStream(images[j], settings[j]);
        out = Rgb8(images[j].width, images[j].height, 3, j % 3);
        EXPECT_EQ(decode(stream, stream.size(), out), jpegCodecOk);
    };
    std::vector<std::vector<uint8_t>> serialStreams(jobs), streams(jobs);
    // Both result vectors get their full size up front, so each thread assigns to its own elements
    // and nothing reallocates under another.
    std::vector<Rgb8> serialOut(jobs, Rgb8(1, 1)), out(jobs, Rgb8(1, 1));
    for (int j = 0; j < jobs; ++j)
        roundTrip(j, serialStreams[j], serialOut[j]);
    // Each thread takes j by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the joins.
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&, j] {
            for (int repeat = 0; repeat < 3; ++repeat)
                roundTrip(j, streams[j], out[j]);
        });
    // Joining comes before the comparison, since the results may still be changing until then.
    for (auto& t : threads)
        t.join();
    for (int j = 0; j < jobs; ++j) {
        EXPECT_EQ(streams[j], serialStreams[j]) << j;
        EXPECT_EQ(out[j].data, serialOut[j].data) << j;
    }
}

} // namespace
