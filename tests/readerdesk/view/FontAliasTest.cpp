#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The glyphs that draw `text` in `font`, run after run. The Noto CJK collections share
// one glyph set between their regional faces and differ in the glyphs that their
// characters map to, so equal sequences mean the same face.
std::vector<quint32> glyphsOf(const QString &text, const char *family) {
    QTextLayout layout(text, QFont(QString::fromUtf8(family), 16));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<quint32> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            glyphs.push_back(glyph);
    return glyphs;
}

// Characters whose mainland forms differ from the Japanese ones, and captions.
const QString kText = QStringLiteral("门骨直说证读采集提示澄光达身份证阅读器");

// The style sheets name Windows fonts. With the program's font configuration (CTest
// points FONTCONFIG_FILE at the build tree's fonts.conf) Chinese text in them is drawn
// by the free mainland-Chinese CJK face of the same kind: sans for 黑体, serif for 新宋体.
// Without it Qt draws all of them with the first CJK face fontconfig lists.
TEST(FontAliases, ChineseTextInTheStyleSheetFontsIsDrawnByTheMappedFreeFonts) {
    const std::vector<quint32> sansSC = glyphsOf(kText, "Noto Sans CJK SC");
    const std::vector<quint32> serifSC = glyphsOf(kText, "Noto Serif CJK SC");
    ASSERT_EQ(sansSC.size(), static_cast<size_t>(kText.size()));
    for (quint32 glyph : sansSC)
        ASSERT_NE(glyph, 0u) << "the CJK fonts are not installed";
    // The text tells the faces apart.
    ASSERT_NE(sansSC, glyphsOf(kText, "Noto Sans CJK JP"));
    ASSERT_NE(sansSC, serifSC);

    EXPECT_EQ(glyphsOf(kText, "黑体"), sansSC);
    EXPECT_EQ(glyphsOf(kText, "新宋体"), serifSC);
    EXPECT_EQ(glyphsOf(kText, "Agency FB"), sansSC);
}

} // namespace
