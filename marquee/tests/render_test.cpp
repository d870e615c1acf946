/*
 * Renders QXMarquee offscreen and checks pixels in the captured images. The tests cover the
 * colours each frame style draws at its edges, colour codes, centring of pictures, corner-colour
 * transparency for bitmaps, Japanese glyphs, recolouring while running, and empty text.
 */
#include <QPainter>
#include <gtest/gtest.h>

#include "marquee/ui/QXMarquee.h"
#include "tests/support/pixels.h"

namespace tolvar::marquee {
namespace {

using testing::columnsOf;
using testing::countPixels;
using testing::shoot;
using testing::solidPicture;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

TEST(Render, FrameColoursAtTheEdges) {
    QXMarquee probe;
    // The shadow colour is read from the palette's active Dark role as an opaque RGB value, the
    // same role paintEvent passes to framePieces.
    const QColor shadow = QColor::fromRgb(probe.palette().color(QPalette::Active, QPalette::Dark).rgb());
    const QColor g122(122, 122, 122), g192(192, 192, 192), g212(212, 212, 212);
    struct Case {
        int frame;
        std::vector<std::pair<QPoint, QColor>> pixels;
    };
    // 60 x 30 on green; the content is a blank, so only the frame shows.
    const std::vector<Case> cases{
        {0, {{{0, 0}, kGreen}, {{59, 29}, kGreen}}},
        {1, {{{0, 0}, g122}, {{0, 28}, g122}, {{59, 0}, g212}, {{0, 29}, g212}, {{1, 1}, kGreen}}},
        {2, {{{0, 0}, g122}, {{59, 29}, kWhite}, {{1, 1}, kBlack}, {{58, 28}, g192}, {{2, 2}, kGreen}}},
        {3, {{{0, 0}, shadow}, {{59, 29}, kWhite}, {{1, 1}, kWhite}, {{58, 28}, shadow}, {{2, 2}, kGreen}}},
        {4, {{{0, 0}, kWhite}, {{59, 29}, g122}, {{1, 1}, g192}, {{58, 28}, kBlack}, {{2, 2}, kGreen}}},
        {5,
         {{{0, 0}, kBlack}, {{55, 25}, kBlack}, {{59, 29}, shadow}, {{56, 4}, shadow}, {{4, 26}, shadow},
          {{57, 2}, kGreen}, {{2, 27}, kGreen}, {{1, 1}, kGreen}}},
    };
    // A single space renders a blank content image, so only the background and the frame pieces
    // colour the sampled pixels; in the shadow style the 4-pixel offset leaves the top-right and
    // bottom-left corners in the background.
    for (const Case& c : cases) {
        QXMarquee marquee;
        marquee.resize(60, 30);
        marquee.setBackColor(kGreen);
        marquee.setText(QStringLiteral(" "));
        marquee.setFrame(c.frame);
        const QImage image = shoot(marquee, QStringLiteral("marquee"), QStringLiteral("frame%1").arg(c.frame));
        for (const auto& [at, color] : c.pixels)
            EXPECT_EQ(image.pixelColor(at).rgb(), color.rgb()) << "frame " << c.frame << " at " << at.x() << "," << at.y();
    }
}

TEST(Render, ColourCodesPaintPureColours) {
    QXMarquee marquee;
    marquee.resize(240, 50);
    marquee.setFrame(0);
    marquee.setForeColor(kBlue);
    marquee.setFont(QFont(QStringLiteral("Noto Sans CJK JP"), 24));
    // A bare <COLOR> switches to colour 0, black, not back to ForeColor, so blue must not appear
    // anywhere.
    marquee.setText(QStringLiteral("<COLOR R255>■■<COLOR>■■"));
    const QImage image = shoot(marquee, QStringLiteral("marquee"), QStringLiteral("colour-codes"));
    EXPECT_GT(countPixels(image, [](QColor c) { return c == kRed; }), 100);
    EXPECT_GT(countPixels(image, [](QColor c) { return c == kBlack; }), 100);
    EXPECT_EQ(countPixels(image, [](QColor c) { return c == kBlue; }), 0) << "no text is left in ForeColor";
    // The red squares lie wholly left of the black ones, in text order.
    EXPECT_LT(columnsOf(image, kRed).second, columnsOf(image, kBlack).first);
}

TEST(Render, VerticalCentredItemsLineUpOnTheControlsMiddle) {
    QXMarquee marquee;
    marquee.resize(100, 120);
    marquee.setFrame(0);
    marquee.setDirection(2);
    marquee.setJustification(1);
    // Both pictures carry alpha so neither loses a corner colour, and their widths differ so that
    // a shared centre is meaningful.
    marquee.setPicture(1, solidPicture(40, 10, kRed, true));
    marquee.setPicture(2, solidPicture(20, 10, kBlue, true));
    marquee.setText(QStringLiteral("<IMG 1><IMG 2>"));
    const QImage image = shoot(marquee, QStringLiteral("marquee"), QStringLiteral("vertical-centred"));
    const auto [redLeft, redRight] = columnsOf(image, kRed);
    const auto [blueLeft, blueRight] = columnsOf(image, kBlue);
    ASSERT_GE(redLeft, 0);
    ASSERT_GE(blueLeft, 0);
    // The 40-pixel picture covers 39 columns once its size passes through HIMETRIC.
    EXPECT_EQ(redRight - redLeft + 1, 39) << "HIMETRIC truncation takes a pixel";
    EXPECT_NEAR((redLeft + redRight) / 2.0, (blueLeft + blueRight) / 2.0, 0.5);
    // 49.5 is the middle of columns 0 to 99.
    EXPECT_NEAR((redLeft + redRight) / 2.0, 49.5, 1.0);
}

TEST(Render, BitmapsLoseTheirCornerColourPicturesWithAlphaDoNot) {
    for (bool withAlpha : {false, true}) {
        // A white field with a blue square; on the green background, white can only come from the
        // picture.
        QImage picture(20, 20, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        picture.fill(kWhite);
        QPainter(&picture).fillRect(5, 5, 10, 10, kBlue);
        if (withAlpha) picture.setPixelColor(19, 19, Qt::transparent);
        QXMarquee marquee;
        marquee.resize(60, 30);
        marquee.setFrame(0);
        marquee.setBackColor(kGreen);
        marquee.setPicture(1, QPixmap::fromImage(picture));
        marquee.setText(QStringLiteral("<IMG 1>"));
        const QImage image = shoot(marquee, QStringLiteral("marquee"), withAlpha ? QStringLiteral("picture-alpha") : QStringLiteral("picture-bitmap"));
        EXPECT_GT(countPixels(image, [](QColor c) { return c == kBlue; }), 50);
        // Without alpha the white corner colour is dropped from the bitmap; with alpha, the white
        // stays visible.
        EXPECT_EQ(countPixels(image, [](QColor c) { return c == kWhite; }) > 0, withAlpha);
    }
}

TEST(Render, JapaneseTextShowsRealGlyphs) {
    // Missing glyphs all draw the same box; real ones differ from each other.
    std::vector<QImage> images;
    for (const char* text : {"日本", "語学", "ｱｲｳｴｵ"}) {
        QXMarquee marquee;  // the default font, as the console's splash uses it
        marquee.resize(160, 40);
        marquee.setFrame(0);
        marquee.setText(QString::fromUtf8(text));
        images.push_back(shoot(marquee, QStringLiteral("marquee"), QStringLiteral("japanese-%1").arg(images.size())));
        // Text draws in black by default, so more than 20 black pixels shows that something was
        // drawn.
        EXPECT_GT(countPixels(images.back(), [](QColor c) { return c == kBlack; }), 20) << text;
    }
    EXPECT_NE(images[0], images[1]);
}

TEST(Render, ColourChangesWhileRunningLeaveNoStaleContent) {
    QXMarquee marquee;
    marquee.resize(160, 40);
    marquee.setFrame(0);
    marquee.setText(QStringLiteral("ようこそ"));
    // This shot renders content in the default colours; the recolour below must make the next
    // paint rebuild it.
    shoot(marquee, QStringLiteral("marquee"), QStringLiteral("before-recolour"));
    marquee.setBackColor(kGreen);
    marquee.setForeColor(kRed);
    const QImage image = shoot(marquee, QStringLiteral("marquee"), QStringLiteral("after-recolour"));
    // Neither the old white background nor the old black text may survive anywhere in the image.
    EXPECT_EQ(countPixels(image, [](QColor c) { return c == kWhite || c == kBlack; }), 0);
    EXPECT_GT(countPixels(image, [](QColor c) { return c == kRed; }), 20);
}

TEST(Render, EmptyTextKeepsTheLastContent) {
    QXMarquee marquee;
    marquee.resize(160, 40);
    marquee.setText(QStringLiteral("ようこそ"));
    const QImage before = shoot(marquee, QStringLiteral("marquee"), QStringLiteral("before-empty"));
    // A null QString is empty, so paintEvent skips the rebuild and the image matches the earlier
    // one pixel for pixel.
    marquee.setText(QString());
    EXPECT_EQ(shoot(marquee, QStringLiteral("marquee"), QStringLiteral("after-empty")), before);
}

}  // namespace
}  // namespace tolvar::marquee
