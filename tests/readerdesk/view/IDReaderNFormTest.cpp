/*
 * Builds the generated form on a bare QWidget and compares the live object tree with a
 * hand-written description of it, then checks how the shown form looks and how its texts pass
 * through translation. FormTables records one row per widget and layout; the first test looks each
 * object up from the window by its name, compares it with its row, and last searches the window
 * for objects that no row names. Each test gets its own fixture object and so a freshly built
 * form. The fixture holds a QWidget, so a QApplication has to exist before a test of it starts.
 */
#include "ui_IDReaderNClass.h"

#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QTranslator>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The main window's form against its layout tables: every widget and layout by object
// name, with class, parent, place in its layout, spacing, margins, stretch factors,
// style sheet and text.

namespace {

// These sheets are compared with styleSheet() character by character, so the line break and each
// blank count. The sizes 24, 16 and 12 and the blue are repeated as literals in
// EachCaptionStandsBesideItsValueOnItsDocumentsPage; a change here has to be made there too.
const char *const kTypeCaption = "color: rgb(0, 0, 255);\nfont: 18pt \"Agency FB\";";
const char *const kTypeValue = "font: 24pt \"黑体\";";
const char *const kCaption = "color: rgb(0, 0, 255);\nfont: 16pt \"Agency FB\";";
const char *const kValue = "font: 12pt \"黑体\";";
const char *const kBlueMark = "color: rgb(0, 0, 255);\nfont: 16pt \"黑体\";";
const char *const kWhitePhoto = "background-color: rgb(255, 255, 255);";
const char *const kHint = "font: 12pt \"新宋体\";";
const char *const kResultBox = "font: 20pt \"新宋体\";";
const char *const kResultText = "font: 16pt \"新宋体\";";
const char *const kNone = "";

// Place of an item: index in a box layout, or row and column in a grid layout.
struct Place {
    // A field left at -1 does not apply. An empty Place {} goes with pages and with layouts that
    // belong directly to a widget, whose place is not looked up.
    int index = -1;
    int row = -1;
    int column = -1;
};
// For children of box layouts, where expectPlace compares the index and ignores row and column.
Place item(int index) {
    return {index, -1, -1};
}
// For children of grids. The index stays -1 because a grid numbers its items in the order they
// were added, which says nothing about where they stand.
Place cell(int row, int column) {
    return {-1, row, column};
}

// FormTables::w fills this by position, so a field added or moved here has to be matched there.
// The pointer is borrowed: the window owns the widget.
struct WidgetRow {
    QWidget *widget;
    std::string name;
    std::string className;
    std::string parent;
    std::string layout; // layout the widget is placed in; empty for the window and pages
    Place place;
    std::string styleSheet;
    // Compared for labels, buttons and group boxes. For the stacked widget and its pages it is
    // empty and takes no part in the test.
    std::string text; // label text, button text or group box title
};

// Keeps "no margin of its own" apart from a stated margin in the tables; the test turns it into 0
// before it compares.
constexpr int kNested = -1; // margins left at Qt's default for a nested layout

// Either owner or placedIn is filled, and the test branches on owner: with an owner the layout
// must be that widget's own layout, without one it must be found at place inside placedIn. Rows
// are filled by position, in box, in grid and once directly in build.
struct LayoutRow {
    QLayout *layout;
    std::string name;
    std::string className;
    std::string owner;    // widget whose layout this is; empty for a nested layout
    std::string placedIn; // parent layout of a nested layout
    Place place;
    int spacing;                    // box spacing, or horizontal spacing of a grid
    int verticalSpacing;            // grids only
    int margin;                     // the same on all four sides, or kNested
    // Compared as a whole vector, so its length also fixes the number of items: {1, 5} fails for a
    // layout of three items even if the first two factors match.
    std::vector<int> stretch;       // box layouts: one factor per item
    std::vector<int> rowStretch;    // grids: one factor per row
    std::vector<int> columnStretch; // grids: one factor per column
};

// The expected form as data. It checks nothing itself; the pointers it stores stay valid as long
// as the window that owns the objects.
class FormTables {
public:
    // Copies pointers out of ui, so setupUi has to have run first; before that the members point
    // nowhere.
    explicit FormTables(Ui::IDReaderNClass &ui) { build(ui); }
    std::vector<WidgetRow> widgets;
    std::vector<LayoutRow> layouts;

private:
    // The C strings become std::string, so each has to be non-null; "nothing" is written as "" or
    // kNone.
    void w(QWidget *widget, const char *name, const char *cls, const char *parent,
           const char *layout, Place place, const char *style, const char *text) {
        widgets.push_back({widget, name, cls, parent, layout, place, style, text});
    }
    // The one spacing goes into both spacing fields, of which the test reads just the first for a
    // box. Both grid stretch vectors stay empty.
    void box(QLayout *layout, const char *name, const char *cls, const char *owner,
             const char *placedIn, Place place, int spacing, int margin, std::vector<int> stretch) {
        layouts.push_back({layout,
                           name,
                           cls,
                           owner,
                           placedIn,
                           place,
                           spacing,
                           spacing,
                           margin,
                           std::move(stretch),
                           {},
                           {}});
    }
    // The class name is fixed, and the box stretch stays empty because the test reads row and
    // column factors for a grid.
    void grid(QLayout *layout, const char *name, const char *owner, const char *placedIn,
              Place place, int spacing, int verticalSpacing, int margin,
              std::vector<int> rowStretch, std::vector<int> columnStretch) {
        layouts.push_back({layout,
                           name,
                           "QGridLayout",
                           owner,
                           placedIn,
                           place,
                           spacing,
                           verticalSpacing,
                           margin,
                           {},
                           std::move(rowStretch),
                           std::move(columnStretch)});
    }
    // A field row: caption label as item 0, value label as item 1, spacing 6.
    void fieldRow(QLayout *row, const char *rowName, const char *placedIn, Place place,
                  const char *page, QWidget *caption, const char *captionName,
                  const char *captionText, QWidget *value, const char *valueName,
                  std::vector<int> stretch) {
        // One call adds three rows tied together by rowName: the nested row layout, then the two
        // labels inside it. For 姓名 that is horizontalLayout at cell (0, 0) of gridLayout, label_2
        // as its item 0 and name_label as its item 1, with factors 1 and 4. The value is expected
        // to be empty, as no card has been read.
        box(row, rowName, "QHBoxLayout", "", placedIn, place, 6, kNested, std::move(stretch));
        w(caption, captionName, "QLabel", page, rowName, item(0), kCaption, captionText);
        w(value, valueName, "QLabel", page, rowName, item(1), kValue, "");
    }

// Gives two arguments at once, the member and its spelling: N(label_2) becomes ui.label_2,
// "label_2". A pointer and its expected name thus cannot drift apart, and a member the form does
// not have stops the build. It needs a variable called ui in scope, here the parameter of build.
#define N(member) ui.member, #member
    // The order of the calls does not affect the result, since the test finds parents and layouts
    // by name in the finished window. Grouping by area and page just keeps the tables readable.
    void build(Ui::IDReaderNClass &ui) {
        // Window root.
        box(N(verticalLayout_7), "QVBoxLayout", "IDReaderNClass", "", {}, 6, 11, {1, 1});
        w(N(groupBox_2), "QGroupBox", "IDReaderNClass", "verticalLayout_7", item(0), kNone,
          "读卡区");
        w(N(groupBox_3), "QGroupBox", "IDReaderNClass", "verticalLayout_7", item(1), kNone,
          "指纹采集区");

        // Card reading area.
        box(N(verticalLayout_4), "QVBoxLayout", "groupBox_2", "", {}, 5, 5, {0, 0, 0});
        box(N(horizontalLayout_18), "QHBoxLayout", "", "verticalLayout_4", item(0), 6, kNested,
            {1, 5});
        w(N(label_11), "QLabel", "groupBox_2", "horizontalLayout_18", item(0), kTypeCaption,
          "证件类型");
        w(N(tpye_label), "QLabel", "groupBox_2", "horizontalLayout_18", item(1), kTypeValue, "");
        w(N(m_stackedWidget), "QStackedWidget", "groupBox_2", "verticalLayout_4", item(1), kNone,
          "");
        // One row of three columns with factors 1, 1 and 8, so of ten shares of width the prompt
        // box gets eight and each button one.
        grid(N(gridLayout_15), "", "verticalLayout_4", item(2), 6, 6, kNested, {0}, {1, 1, 8});
        w(N(pushButton), "QPushButton", "groupBox_2", "gridLayout_15", cell(0, 0), kNone, "读取");
        w(N(pushButton_3), "QPushButton", "groupBox_2", "gridLayout_15", cell(0, 1), kNone, "停止");
        w(N(groupBox), "QGroupBox", "groupBox_2", "gridLayout_15", cell(0, 2), kHint, "提示");
        grid(N(gridLayout_3), "groupBox", "", {}, 6, 6, 11, {0}, {0, 0});
        // The label stands in column 1 while column 0 holds nothing. The grid still counts two
        // columns, which is why the row above expects {0, 0} for them.
        w(N(label_14), "QLabel", "groupBox", "gridLayout_3", cell(0, 1), kHint, "");

        // Page 0: resident identity card.
        const char *p0 = "stackedWidgetPage1";
        // Pages name no layout, because the stacked widget places them in a layout of its own that
        // has no name. Their order is checked in the test through widget(0) to widget(2).
        w(N(stackedWidgetPage1), "QWidget", "m_stackedWidget", "", {}, kNone, "");
        grid(N(gridLayout_2), p0, "", {}, 6, 6, 11, {0}, {0});
        box(N(verticalLayout), "QVBoxLayout", "", "gridLayout_2", cell(0, 0), 0, kNested,
            {1, 1, 1, 1, 1});
        box(N(horizontalLayout_10), "QHBoxLayout", "", "verticalLayout", item(0), 0, kNested,
            {5, 1});
        // Four rows by two columns: the field rows fill column 0, and column 1, with half the
        // weight, holds labels in rows 0 and 2.
        grid(N(gridLayout), "", "horizontalLayout_10", item(0), 6, 6, kNested, {1, 1, 1, 1},
             {2, 1});
        w(N(label_21), "QLabel", p0, "gridLayout", cell(2, 1), kNone, "");
        w(N(label_20), "QLabel", p0, "gridLayout", cell(0, 1), kNone, "");
        w(N(PIC_label), "QLabel", p0, "horizontalLayout_10", item(1), kNone, "");
        // This layout holds a single item, so there is a single factor; the 3 has nothing to be
        // weighed against.
        box(N(horizontalLayout_11), "QHBoxLayout", "", "verticalLayout", item(1), 6, kNested, {3});
        box(N(horizontalLayout_13), "QHBoxLayout", "", "verticalLayout", item(2), 6, kNested,
            {3, 1});
        w(N(fg_label), "QLabel", p0, "horizontalLayout_13", item(1), kBlueMark, "");
        box(N(horizontalLayout_12), "QHBoxLayout", "", "verticalLayout", item(3), 6, kNested,
            {3, 1});
        w(N(label_24), "QLabel", p0, "horizontalLayout_12", item(1), kNone, "");
        box(N(horizontalLayout_14), "QHBoxLayout", "", "verticalLayout", item(4), 6, kNested,
            {3, 1});
        w(N(label_26), "QLabel", p0, "horizontalLayout_14", item(1), kNone, "");
        fieldRow(N(horizontalLayout), "gridLayout", cell(0, 0), p0, N(label_2), "姓名",
                 N(name_label), {1, 4});
        fieldRow(N(horizontalLayout_2), "gridLayout", cell(1, 0), p0, N(label_3), "性别",
                 N(sex_label), {1, 4});
        fieldRow(N(horizontalLayout_3), "gridLayout", cell(2, 0), p0, N(label_4), "出生",
                 N(birth_label), {1, 4});
        fieldRow(N(horizontalLayout_5), "gridLayout", cell(3, 0), p0, N(label_6), "民族",
                 N(gender_label), {1, 4});
        fieldRow(N(horizontalLayout_4), "horizontalLayout_11", item(0), p0, N(label_5), "住址",
                 N(address_label), {1, 7});
        fieldRow(N(horizontalLayout_7), "horizontalLayout_13", item(0), p0, N(label_8), "签发机关",
                 N(issue_label), {1, 5});
        fieldRow(N(horizontalLayout_6), "horizontalLayout_12", item(0), p0, N(label_7),
                 "公民身份证号码", N(id_label), {1, 5});
        fieldRow(N(horizontalLayout_8), "horizontalLayout_14", item(0), p0, N(label_9), "有效日期",
                 N(date_label), {1, 5});

        // Page 1: Hong Kong/Macao/Taiwan residence permit.
        const char *p1 = "stackedWidgetPage2";
        w(N(stackedWidgetPage2), "QWidget", "m_stackedWidget", "", {}, kNone, "");
        grid(N(gridLayout_6), p1, "", {}, 6, 6, 11, {0}, {0});
        // Horizontal spacing 6 but vertical spacing 0, a case that needs the two separate
        // arguments of grid.
        grid(N(gridLayout_5), "", "gridLayout_6", cell(0, 0), 6, 0, kNested, {1, 1, 1, 1, 1}, {0});
        box(N(horizontalLayout_28), "QHBoxLayout", "", "gridLayout_5", cell(0, 0), 0, kNested,
            {3, 1});
        grid(N(gridLayout_4), "", "horizontalLayout_28", item(0), 6, 6, kNested, {0, 0, 0, 0},
             {0, 0});
        w(N(label), "QLabel", p1, "gridLayout_4", cell(0, 1), kNone, "");
        w(N(hPIC_label), "QLabel", p1, "horizontalLayout_28", item(1), kWhitePhoto, "");
        // The calls for this page do not follow the rows on screen; cell() decides, so this one,
        // named first, stands in the last row, 4.
        fieldRow(N(horizontalLayout_25), "gridLayout_5", cell(4, 0), p1, N(label_28), "有效日期",
                 N(Hdate_label), {1, 5});
        fieldRow(N(horizontalLayout_22), "gridLayout_5", cell(1, 0), p1, N(label_23), "住址",
                 N(Haddress_label), {1, 7});
        fieldRow(N(horizontalLayout_24), "gridLayout_5", cell(3, 0), p1, N(label_27),
                 "公民身份证号码", N(Hid_label), {1, 5});
        fieldRow(N(horizontalLayout_23), "gridLayout_5", cell(2, 0), p1, N(label_25), "签发机关",
                 N(Hissue_label), {1, 5});
        fieldRow(N(horizontalLayout_19), "gridLayout_4", cell(0, 0), p1, N(label_18), "姓名",
                 N(Hname_label), {1, 4});
        fieldRow(N(horizontalLayout_21), "gridLayout_4", cell(2, 0), p1, N(label_22), "出生",
                 N(Hbirth_label), {1, 4});
        fieldRow(N(horizontalLayout_20), "gridLayout_4", cell(1, 0), p1, N(label_19), "性别",
                 N(Hsex_label), {1, 4});
        fieldRow(N(horizontalLayout_26), "gridLayout_4", cell(3, 0), p1, N(label_29), "通行证号码",
                 N(Hpassnumber_label), {1, 4});
        // The one field row in column 1 of its grid. With factors 0 and 4 the spare width goes to
        // the value, and the caption keeps the width it asks for.
        fieldRow(N(horizontalLayout_27), "gridLayout_4", cell(3, 1), p1, N(label_30), "签证次数",
                 N(Hvisanumber_label), {0, 4});

        // Page 2: foreigner's permanent residence identity card.
        const char *p2 = "stackedWidgetPage3";
        w(N(stackedWidgetPage3), "QWidget", "m_stackedWidget", "", {}, kNone, "");
        grid(N(gridLayout_8), p2, "", {}, 6, 6, 11, {0}, {0});
        grid(N(gridLayout_7), "", "gridLayout_8", cell(0, 0), 0, 0, kNested, {1, 1, 1, 1, 1}, {0});
        box(N(horizontalLayout_38), "QHBoxLayout", "", "gridLayout_7", cell(0, 0), 0, kNested,
            {3, 1});
        // Splits the left part of the page 3 to 1: verticalLayout_3 with three field rows above,
        // horizontalLayout_17 with two field rows side by side below.
        box(N(verticalLayout_5), "QVBoxLayout", "", "horizontalLayout_38", item(0), 6, kNested,
            {3, 1});
        box(N(verticalLayout_3), "QVBoxLayout", "", "verticalLayout_5", item(0), 6, kNested,
            {0, 0, 0});
        box(N(horizontalLayout_17), "QHBoxLayout", "", "verticalLayout_5", item(1), 6, kNested,
            {0, 0});
        w(N(fPIC_label), "QLabel", p2, "horizontalLayout_38", item(1), kWhitePhoto, "");
        fieldRow(N(horizontalLayout_37), "gridLayout_7", cell(1, 0), p2, N(label_36),
                 "永久居留证号码", N(FPermantrResidencePermit_label), {1, 5});
        fieldRow(N(horizontalLayout_39), "gridLayout_7", cell(3, 0), p2, N(label_38), "有效日期",
                 N(Fdate_label), {1, 5});
        fieldRow(N(horizontalLayout_33), "gridLayout_7", cell(2, 0), p2, N(label_35),
                 "国籍或所在地区代码", N(Fnationlity_label), {1, 4});
        // Factors 0 and 0 mean that none were set, so the size hints and size policies of the two
        // labels share out the width.
        fieldRow(N(horizontalLayout_40), "gridLayout_7", cell(4, 0), p2, N(label_39),
                 "当次申请受理机关代码", N(FAcceptanceAuthority_label), {0, 0});
        fieldRow(N(horizontalLayout_29), "verticalLayout_3", item(0), p2, N(label_31), "英文姓名",
                 N(Fenglishname_label), {1, 4});
        fieldRow(N(horizontalLayout_34), "verticalLayout_3", item(1), p2, N(label_37), "中文姓名",
                 N(Fchinesename_label), {1, 4});
        fieldRow(N(horizontalLayout_31), "verticalLayout_3", item(2), p2, N(label_33), "出生",
                 N(Fbirth_label), {1, 4});
        fieldRow(N(horizontalLayout_30), "horizontalLayout_17", item(0), p2, N(label_32), "性别",
                 N(Fsex_label), {1, 4});
        fieldRow(N(horizontalLayout_32), "horizontalLayout_17", item(1), p2, N(label_34),
                 "证件版本号", N(Fversionnumber_label), {1, 4});

        // Fingerprint area.
        grid(N(gridLayout_12), "groupBox_3", "", {}, 5, 5, 5, {0}, {0});
        box(N(horizontalLayout_16), "QHBoxLayout", "", "gridLayout_12", cell(0, 0), 6, kNested,
            {2, 3});
        w(N(groupBox_8), "QGroupBox", "groupBox_3", "horizontalLayout_16", item(0), kNone, "");
        grid(N(gridLayout_9), "groupBox_8", "", {}, 6, 6, 11, {0}, {0});
        // Among the nested layouts this is the one with a margin of its own. The values follow the
        // field order of LayoutRow: spacing 0, vertical spacing 0, margin 1, then one box factor 0
        // and no grid factors.
        layouts.push_back({N(verticalLayout_2),
                           "QVBoxLayout",
                           "",
                           "gridLayout_9",
                           cell(0, 0),
                           0,
                           0,
                           1,
                           {0},
                           {},
                           {}});
        w(N(PIC_label_2), "QLabel", "groupBox_8", "verticalLayout_2", item(0), kNone, "");
        box(N(verticalLayout_6), "QVBoxLayout", "", "horizontalLayout_16", item(1), 6, kNested,
            {0, 0, 0});
        w(N(groupBox_6), "QGroupBox", "groupBox_3", "verticalLayout_6", item(0), kResultBox,
          "采集提示：");
        grid(N(gridLayout_10), "groupBox_6", "", {}, 6, 6, 11, {0}, {0});
        w(N(label_12), "QLabel", "groupBox_6", "gridLayout_10", cell(0, 0), kResultText, "");
        w(N(groupBox_7), "QGroupBox", "groupBox_3", "verticalLayout_6", item(1), kResultBox,
          "指纹比对结果：");
        grid(N(gridLayout_11), "groupBox_7", "", {}, 6, 6, 11, {0}, {0});
        w(N(label_10), "QLabel", "groupBox_7", "gridLayout_11", cell(0, 0), kResultText, "");
        w(N(groupBox_5), "QGroupBox", "groupBox_3", "verticalLayout_6", item(2), kNone, "");
        // The layout directly on groupBox_5: item 0 is groupBox_4 with the stop button, item 1 the
        // nested row with the picture quality caption and value.
        box(N(horizontalLayout_9), "QHBoxLayout", "groupBox_5", "", {}, 6, 11, {0, 0});
        w(N(groupBox_4), "QGroupBox", "groupBox_5", "horizontalLayout_9", item(0), kNone, "");
        grid(N(gridLayout_14), "groupBox_4", "", {}, 6, 6, 11, {0}, {0});
        w(N(pushButton_2), "QPushButton", "groupBox_4", "gridLayout_14", cell(0, 0), kNone,
          "停止对比");
        box(N(horizontalLayout_15), "QHBoxLayout", "", "horizontalLayout_9", item(1), 6, kNested,
            {0, 0});
        w(N(label_15), "QLabel", "groupBox_5", "horizontalLayout_15", item(0), kNone, "图片质量:");
        w(N(label_13), "QLabel", "groupBox_5", "horizontalLayout_15", item(1), kNone, "");
    }
#undef N
};

// Gives UTF-8, which the Chinese literals are compared with, and lets a failed check print
// readable text.
std::string str(const QString &s) {
    return s.toStdString();
}

// Index of the item that holds `child` (a widget or a layout) in `layout`, or -1.
int indexIn(QLayout *layout, QObject *child) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *it = layout->itemAt(i);
        // For an item that holds a layout widget() is null, and for one that holds a widget
        // layout() is null. A null child would therefore match the first item, so callers have to
        // check the pointer first, as the test does with ASSERT_NE.
        if (it->widget() == child || it->layout() == child)
            return i;
    }
    return -1;
}

// Checks that `child` sits at `place` in the layout called `layoutName`.
void expectPlace(QWidget &window, const std::string &layoutName, QObject *child, Place place) {
    // Searches the whole tree below the window, so nested layouts are found as well. A failed
    // ASSERT in here leaves just this function; the calling test goes on with its next check.
    auto *layout = window.findChild<QLayout *>(QString::fromStdString(layoutName));
    ASSERT_NE(layout, nullptr) << layoutName;
    const int index = indexIn(layout, child);
    ASSERT_GE(index, 0) << "not in " << layoutName;
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        // A grid's index serves merely to ask for the cell. horizontalLayout_25, for example, has
        // to report row 4 and column 0 in gridLayout_5, whatever its index is.
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, place.row);
        EXPECT_EQ(column, place.column);
        // The tables have no column for spans, so an item that covers more than one cell fails
        // here.
        EXPECT_EQ(rowSpan, 1);
        EXPECT_EQ(columnSpan, 1);
    } else {
        EXPECT_EQ(index, place.index);
    }
    // No alignment flag means that the item fills the space it is given instead of shrinking to
    // its size hint.
    EXPECT_EQ(layout->itemAt(index)->alignment(), Qt::Alignment());
}

// setupUi makes its objects as descendants of window, which destroys them with itself; ui holds
// plain pointers to them and owns nothing.
class IDReaderNForm : public ::testing::Test {
protected:
    void SetUp() override {
        window.setObjectName(QString()); // the form names a window that has no name yet
        ui.setupUi(&window);
    }
    QWidget window;
    // Its pointers have no usable value until SetUp has run, so nothing may read them in a
    // constructor of the fixture.
    Ui::IDReaderNClass ui;
};

TEST_F(IDReaderNForm, MatchesTheLayoutTables) {
    FormTables tables(ui);

    // The window is checked on its own, because each table row demands a parent widget and the
    // window has none. It is not shown in this test, so its size is still the one setupUi gave it.
    EXPECT_EQ(str(window.objectName()), "IDReaderNClass");
    EXPECT_EQ(str(window.windowTitle()), "澄光达身份证阅读器");
    EXPECT_EQ(window.windowModality(), Qt::NonModal);
    EXPECT_EQ(window.size(), QSize(720, 900));
    EXPECT_EQ(ui.m_stackedWidget->currentIndex(), 0);
    ASSERT_EQ(ui.m_stackedWidget->count(), 3);
    EXPECT_EQ(ui.m_stackedWidget->widget(0), ui.stackedWidgetPage1);
    EXPECT_EQ(ui.m_stackedWidget->widget(1), ui.stackedWidgetPage2);
    EXPECT_EQ(ui.m_stackedWidget->widget(2), ui.stackedWidgetPage3);

    // Widgets and layouts are counted in one map, so a name shared by a widget and a layout is
    // caught as a duplicate too.
    std::map<std::string, int> seen;
    for (const WidgetRow &row : tables.widgets) {
        SCOPED_TRACE(row.name);
        ++seen[row.name];
        // ASSERT and not EXPECT, since the lines below use the pointer.
        ASSERT_NE(row.widget, nullptr);
        EXPECT_EQ(str(row.widget->objectName()), row.name);
        EXPECT_EQ(window.findChild<QWidget *>(QString::fromStdString(row.name)), row.widget);
        // The exact class is wanted: a subclass with its own meta object reports another name and
        // fails.
        EXPECT_EQ(row.widget->metaObject()->className(), row.className);
        ASSERT_NE(row.widget->parentWidget(), nullptr);
        // A widget in nested layouts is the child of the widget that carries the outermost one,
        // not of a layout. name_label sits in horizontalLayout, yet its parent is
        // stackedWidgetPage1.
        EXPECT_EQ(str(row.widget->parentWidget()->objectName()), row.parent);
        if (!row.layout.empty())
            expectPlace(window, row.layout, row.widget, row.place);
        EXPECT_EQ(str(row.widget->styleSheet()), row.styleSheet);
        if (auto *label = qobject_cast<QLabel *>(row.widget)) {
            EXPECT_EQ(str(label->text()), row.text);
            // This overload returns a null pixmap when the label has none, so isNull() can be
            // called without a pointer check.
            EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
            EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        } else if (auto *button = qobject_cast<QPushButton *>(row.widget)) {
            EXPECT_EQ(str(button->text()), row.text);
        } else if (auto *box = qobject_cast<QGroupBox *>(row.widget)) {
            EXPECT_EQ(str(box->title()), row.text);
        }
        // Fonts and sizes come only from style sheets and layouts.
        EXPECT_FALSE(row.widget->testAttribute(Qt::WA_SetFont));
        // Qt's defaults, 0 by 0 and QWIDGETSIZE_MAX, show that the form fixes no size.
        EXPECT_EQ(row.widget->minimumSize(), QSize(0, 0));
        EXPECT_EQ(row.widget->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        EXPECT_TRUE(row.widget->isEnabled());
        // The stacked widget itself hides the pages that are not current.
        if (row.widget->parentWidget() != ui.m_stackedWidget) {
            // isVisible() would be false for every widget here, as the window is not shown.
            // isHidden() is true just for a widget that was itself hidden.
            EXPECT_FALSE(row.widget->isHidden());
        }
    }

    for (const LayoutRow &row : tables.layouts) {
        SCOPED_TRACE(row.name);
        ++seen[row.name];
        QLayout *layout = row.layout;
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(str(layout->objectName()), row.name);
        EXPECT_EQ(window.findChild<QLayout *>(QString::fromStdString(row.name)), layout);
        EXPECT_EQ(layout->metaObject()->className(), row.className);
        // parentWidget() also answers for a nested layout, with the widget above it, so it cannot
        // tell the two kinds apart. The comparison with that widget's layout() does.
        if (!row.owner.empty()) {
            ASSERT_NE(layout->parentWidget(), nullptr);
            EXPECT_EQ(str(layout->parentWidget()->objectName()), row.owner);
            EXPECT_EQ(layout->parentWidget()->layout(), layout);
        } else {
            expectPlace(window, row.placedIn, layout, row.place);
        }
        const QMargins margins = layout->contentsMargins();
        // Qt takes the style's margins for a layout set directly on a widget; a nested one without
        // margins of its own reports 0.
        const int margin = row.margin == kNested ? 0 : row.margin;
        EXPECT_EQ(margins, QMargins(margin, margin, margin, margin));
        if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
            EXPECT_EQ(grid->horizontalSpacing(), row.spacing);
            EXPECT_EQ(grid->verticalSpacing(), row.verticalSpacing);
            std::vector<int> rows, columns;
            // The grid's own row and column counts bound the loops, so an extra row or column
            // makes the vectors differ in length and fails the comparison.
            for (int r = 0; r < grid->rowCount(); ++r)
                rows.push_back(grid->rowStretch(r));
            for (int c = 0; c < grid->columnCount(); ++c)
                columns.push_back(grid->columnStretch(c));
            EXPECT_EQ(rows, row.rowStretch);
            EXPECT_EQ(columns, row.columnStretch);
        } else {
            // Accepts both box classes; another kind of layout stops the test here.
            auto *box = qobject_cast<QBoxLayout *>(layout);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->spacing(), row.spacing);
            std::vector<int> stretch;
            for (int i = 0; i < box->count(); ++i)
                stretch.push_back(box->stretch(i));
            EXPECT_EQ(stretch, row.stretch);
        }
    }

    // Every row names a distinct object, and the form made nothing the tables leave out
    // (the stacked widget's own page layout aside).
    for (const auto &[name, count] : seen)
        EXPECT_EQ(count, 1) << name;
    // An object without a name looks up "", which no row has, so it fails as well. count() is used
    // because operator[] would add the name to the map.
    for (QWidget *child : window.findChildren<QWidget *>())
        EXPECT_EQ(seen.count(str(child->objectName())), 1u)
            << "unexpected widget " << str(child->objectName());
    for (QLayout *child : window.findChildren<QLayout *>()) {
        // Skips the layout QStackedWidget makes for itself; one with a name, or on another widget,
        // still has to be in the tables.
        if (child->parentWidget() == ui.m_stackedWidget && child->objectName().isEmpty())
            continue;
        EXPECT_EQ(seen.count(str(child->objectName())), 1u)
            << "unexpected layout " << str(child->objectName());
    }
}

// What the operator sees on the shown form: on each document's page, every caption stands
// on the same line as its value and to its left, in blue, and the values, the status line
// and the prompts carry the fonts they are read in.
struct Beside {
    // Captions are found by their text, as seen by the operator. A text such as 姓名 occurs on two
    // pages, so it identifies a label just within one page.
    const char *caption;
    const char *value; // object name of the value label
};

// A style sheet reaches the palette when the widget is polished, which otherwise may wait until it
// is first shown; without ensurePolished() the colour could still be the default. foregroundRole()
// names the palette entry used for the text.
QColor textColour(QWidget *widget) {
    widget->ensurePolished();
    return widget->palette().color(widget->foregroundRole());
}

TEST_F(IDReaderNForm, EachCaptionStandsBesideItsValueOnItsDocumentsPage) {
    // The position in the outer list is the page index passed to setCurrentIndex, so the groups
    // have to stay in the order of the pages.
    const std::vector<std::vector<Beside>> pages = {
        {{"姓名", "name_label"},
         {"性别", "sex_label"},
         {"出生", "birth_label"},
         {"民族", "gender_label"},
         {"住址", "address_label"},
         {"签发机关", "issue_label"},
         {"公民身份证号码", "id_label"},
         {"有效日期", "date_label"}},
        {{"姓名", "Hname_label"},
         {"性别", "Hsex_label"},
         {"出生", "Hbirth_label"},
         {"通行证号码", "Hpassnumber_label"},
         {"签证次数", "Hvisanumber_label"},
         {"住址", "Haddress_label"},
         {"签发机关", "Hissue_label"},
         {"公民身份证号码", "Hid_label"},
         {"有效日期", "Hdate_label"}},
        {{"英文姓名", "Fenglishname_label"},
         {"中文姓名", "Fchinesename_label"},
         {"出生", "Fbirth_label"},
         {"性别", "Fsex_label"},
         {"证件版本号", "Fversionnumber_label"},
         {"永久居留证号码", "FPermantrResidencePermit_label"},
         {"国籍或所在地区代码", "Fnationlity_label"},
         {"有效日期", "Fdate_label"},
         {"当次申请受理机关代码", "FAcceptanceAuthority_label"}},
    };
    // Needed for isVisible() to be true and for the labels to get real positions and sizes.
    window.show();
    for (int page = 0; page < int(pages.size()); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        ui.m_stackedWidget->setCurrentIndex(page);
        QWidget *shown = ui.m_stackedWidget->currentWidget();
        // Lays the window out at once; the events handled next finish what showing the new page
        // has queued. Reading the geometry earlier could give the positions from before the
        // layout.
        window.layout()->activate();
        QCoreApplication::processEvents();
        for (const Beside &pair : pages[size_t(page)]) {
            SCOPED_TRACE(pair.value);
            // Searches below the current page and not through ui, so a value label that sits on
            // another page is reported here.
            auto *value = shown->findChild<QLabel *>(pair.value);
            ASSERT_NE(value, nullptr) << "not on this page";
            // The caption is the label of that text on the same row of this page.
            QLabel *caption = nullptr;
            // The vertical middle of the caption has to lie strictly inside the value label: with
            // a value from y = 40 to 69, middles of 41 to 68 count. The positions compare directly
            // because both labels are children of the page. If several labels fit, the last one
            // found is taken.
            for (QLabel *label : shown->findChildren<QLabel *>())
                if (label->text() == QString::fromUtf8(pair.caption) &&
                    label->geometry().center().y() > value->geometry().top() &&
                    label->geometry().center().y() < value->geometry().bottom())
                    caption = label;
            ASSERT_NE(caption, nullptr) << pair.caption;
            EXPECT_TRUE(caption->isVisible() && value->isVisible());
            // right() is the last pixel column inside the caption, so equality would already be an
            // overlap of one pixel; the row spacing of 6 keeps the labels further apart.
            EXPECT_LE(caption->geometry().right(), value->geometry().left());
            EXPECT_EQ(textColour(caption), QColor(0, 0, 255));
            EXPECT_EQ(caption->font().pointSize(), 16);
            // family() returns the name that was asked for, not the font Qt found for it, so this
            // passes on a machine without 黑体.
            EXPECT_EQ(value->font().family(), QStringLiteral("黑体"));
            EXPECT_EQ(value->font().pointSize(), 12);
        }
    }

    // The document type line, the status line and the two fingerprint texts.
    const struct {
        QLabel *label;
        const char *family;
        int points;
    } texts[] = {{ui.tpye_label, "黑体", 24},
                 {ui.label_14, "新宋体", 12},
                 {ui.label_12, "新宋体", 16},
                 {ui.label_10, "新宋体", 16}};
    // These labels stand outside the stacked pages, so they are visible although the loop above
    // has left the last page open.
    for (const auto &t : texts) {
        SCOPED_TRACE(str(t.label->objectName()));
        t.label->ensurePolished();
        EXPECT_TRUE(t.label->isVisible());
        EXPECT_EQ(t.label->font().family(), QString::fromUtf8(t.family));
        EXPECT_EQ(t.label->font().pointSize(), t.points);
    }
    EXPECT_EQ(textColour(ui.label_11), QColor(0, 0, 255)); // "证件类型" beside the type
}

// Translates every text of the context "IDReaderNClass" and nothing else.
class MarkingTranslator : public QTranslator {
public:
    // The base class calls a translator without loaded data empty, and installTranslator answers
    // false for an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override {
        // A null string tells Qt that there is no translation here, and it goes on to other
        // translators or the source text. -1 is the count passed when a text has no plural form.
        if (qstrcmp(context, "IDReaderNClass") != 0 || disambiguation != nullptr || n != -1)
            return QString();
        // The brackets show that a text went through the lookup: 读取 comes back as <读取>.
        return QStringLiteral("<") + QString::fromUtf8(sourceText) + QStringLiteral(">");
    }
};

TEST_F(IDReaderNForm, TextsGoThroughTranslationInTheFormsContext) {
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Called by hand, because the window is a plain QWidget and does nothing with its texts when
    // the language changes. For the same reason removing the translator leaves the marked texts in
    // place for the checks.
    ui.retranslateUi(&window);
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(str(window.windowTitle()), "<澄光达身份证阅读器>");
    EXPECT_EQ(str(ui.pushButton->text()), "<读取>");
    EXPECT_EQ(str(ui.groupBox_6->title()), "<采集提示：>");
    EXPECT_EQ(str(ui.label_2->text()), "<姓名>");
    // Empty texts are set as empty, not looked up.
    EXPECT_EQ(str(ui.name_label->text()), "");
    // Had the empty title been looked up, the translator would have turned it into "<>".
    EXPECT_EQ(str(ui.groupBox_8->title()), "");
}

} // namespace
