// The records in a station on the virtual devices: what each mode keeps of the cards read,
// the days kept, a database that cannot be written, the records window and the print copy
// of the card on screen.
#include "RecordsTestKit.h"

#include "LogCapture.h"
#include "SampleCards.h"
#include "StationFixture.h"
#include "records/CardCopy.h"
#include "records/RecordStore.h"
#include "records/RecordsDialog.h"
#include "records/RecordsHost.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using namespace readerdesk;

class RecordsStationTest : public ::testing::Test, public StationFixture {
protected:
    void openStation(RecordSettings::Mode mode, int days = 30, QString path = QString()) {
        openWindow();
        RecordSettings settings;
        settings.mode = mode;
        settings.days = days;
        databasePath = path.isEmpty() ? dir.filePath(RecordStore::fileName()) : path;
        host = RecordsHost::start(*window, settings, databasePath,
                                  [this] { return QDateTime::fromMSecsSinceEpoch(now.load()); });
    }
    void TearDown() override {
        host.reset();
        window.reset();
    }
    QAction *action(const QString &text) {
        auto *cards = window->findChild<QStackedWidget *>(QStringLiteral("m_stackedWidget"));
        const QList<QAction *> actions = cards->actions();
        const auto found = std::find_if(actions.begin(), actions.end(),
                                        [&](QAction *a) { return a->text() == text; });
        return found == actions.end() ? nullptr : *found;
    }
    // A resident card read and matched, then a permit without fingerprints and a foreigner's
    // card, each to its end.
    void readThreeCards() {
        placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
        button(*window, "pushButton")->click();
        RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
        kit.placeFinger(7, 100);
        RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
        kit.liftFinger();
        RD_TRY_TRUE(text("label_10").startsWith("比对成功")) << text("label_10").toStdString();
        matchShown = text("label_10");
        placeCard(vreader::makeCardText(residentCard(true)));
        RD_TRY_EQ(text("label_12"), "该身份证无指纹数据");
        placeCard(vreader::makeCardText(foreignerCard()));
        RD_TRY_EQ(text("label_12"), "外国人证件，无指纹数据");
    }
    // The records as a reader of the database sees them, once `count` are there and the
    // first card's check is in.
    QVector<Record> recordsOnceThere(int count) {
        RecordStore store;
        QVector<Record> records;
        const bool there = QTest::qWaitFor(
            [&] {
                if (!store.isOpen() && !store.open(databasePath, RecordStore::Open::ExistingOnly))
                    return false;
                store.list({}, records, true);
                return records.size() == count && !records.last().fingerprint.isEmpty();
            },
            waitMs());
        if (!there)
            ADD_FAILURE() << "records: " << records.size() << " " << store.error().toStdString();
        return records;
    }

    LogCapture log;
    QString matchShown; // label_10 after the resident card's match
    QTemporaryDir dir;
    QString databasePath;
    std::atomic<qint64> now{QDateTime(QDate(2027, 1, 5), QTime(9, 30)).toMSecsSinceEpoch()};
    std::unique_ptr<RecordsHost> host;
};

// Off (the default) keeps nothing at all, yet the card on screen can be printed.
TEST_F(RecordsStationTest, OffKeepsNothingButPrintsTheCardOnScreen) {
    openStation(RecordSettings::Off);
    EXPECT_EQ(action(QStringLiteral("记录…")), nullptr);
    QAction *print = action(QStringLiteral("打印复印件…"));
    ASSERT_NE(print, nullptr);
    readThreeCards();
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    button(*window, "pushButton_3")->click();
    button(*window, "pushButton")->click();
    RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");

    // The action opens the print dialog (which offers a PDF file) for the card on screen.
    QString opened;
    QTimer::singleShot(100, [&] {
        if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            opened = dialog->windowTitle();
            dialog->reject();
        }
    });
    print->trigger();
    EXPECT_EQ(opened, "打印复印件");
    Record shown;
    ASSERT_TRUE(host->shownCard(shown));
    const QString pdf = dir.filePath("shown.pdf");
    ASSERT_TRUE(writeCardCopyPdf(shown, pdf));
    const QString copied = pdfText(pdf);
    if (copied.isNull())
        std::cout << "pdftotext not installed (poppler-utils): the copy's text is not checked\n";
    else
        EXPECT_TRUE(copied.contains(QStringLiteral("欧阳娜娜娜娜娜娜")) &&
                    copied.contains("110101199001011234"))
            << copied.toStdString();

    host.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"shown.pdf"});
}

// What each mode keeps of a matched resident card, a permit without fingerprints and a
// foreigner's card (never checked).
TEST_F(RecordsStationTest, WhatEachModeKeeps) {
    for (const RecordSettings::Mode mode : {RecordSettings::Results, RecordSettings::Full}) {
        const bool full = mode == RecordSettings::Full;
        SCOPED_TRACE(full ? "full" : "results");
        QFile::remove(dir.filePath(RecordStore::fileName()));
        openStation(mode);
        readThreeCards();
        const QVector<Record> records = recordsOnceThere(3);
        ASSERT_EQ(records.size(), 3);
        const Record &foreigner = records[0], &permit = records[1], &resident = records[2];
        EXPECT_EQ(resident.kind, "resident");
        EXPECT_EQ(resident.name, "欧阳娜娜娜娜娜娜");
        EXPECT_EQ(resident.idNumber, full ? "110101199001011234" : "110101********1234");
        EXPECT_EQ(resident.fingerprint, "match");
        ASSERT_TRUE(resident.score.has_value());
        EXPECT_EQ(QStringLiteral("比对成功.分数为%1 右手拇指").arg(*resident.score, 0, 'f', 2),
                  matchShown);
        EXPECT_EQ(resident.finger, "右手拇指");
        EXPECT_EQ(resident.expired, std::optional<bool>(false));
        EXPECT_EQ(resident.time, QDateTime::fromMSecsSinceEpoch(now.load()));
        EXPECT_EQ(permit.kind, "permit");
        EXPECT_EQ(permit.fingerprint, "no_templates");
        EXPECT_FALSE(permit.score.has_value());
        EXPECT_EQ(foreigner.kind, "foreigner");
        EXPECT_EQ(foreigner.name, "史密斯");
        EXPECT_EQ(foreigner.idNumber, full ? "USA310012345678" : "USA310*****5678");
        EXPECT_TRUE(foreigner.fingerprint.isEmpty());

        Record kept;
        RecordStore store;
        ASSERT_TRUE(store.open(databasePath, RecordStore::Open::ExistingOnly));
        ASSERT_TRUE(store.find(resident.id, kept));
        if (full) {
            EXPECT_EQ(kept.fields.value("address").toString(), "北京市东城区景山前街4号");
            EXPECT_EQ(kept.fields.value("sex").toString(), "女");
            EXPECT_EQ(QImage::fromData(kept.photo, "PNG").size(), QSize(102, 126));
            Record pass;
            ASSERT_TRUE(store.find(permit.id, pass));
            EXPECT_EQ(pass.fields.value("pass_number").toString(), "H12345678");
        } else {
            EXPECT_TRUE(kept.fields.isEmpty());
            EXPECT_TRUE(kept.photo.isEmpty());
        }
        host.reset();
        window.reset();
    }
    // Nothing of a card in the log.
    for (const std::string &line : log.lines()) {
        EXPECT_EQ(line.find("110101199001011234"), std::string::npos) << line;
        EXPECT_EQ(line.find("欧阳"), std::string::npos) << line;
    }
}

// Records are kept the days set: those older go at start, and at the first look after the
// day changes.
TEST_F(RecordsStationTest, OldRecordsGoAtStartAndWhenTheDayChanges) {
    const QDate today(2027, 1, 5);
    {
        RecordStore store;
        ASSERT_TRUE(
            store.open(dir.filePath(RecordStore::fileName()), RecordStore::Open::CreateIfMissing));
        for (int back : {4, 3, 2, 1, 0})
            ASSERT_GT(store.add(fullRecord(QDateTime(today.addDays(-back), QTime(12, 0)),
                                           QStringLiteral("第%1天前").arg(back))),
                      0);
    }
    now = QDateTime(today, QTime(23, 59, 59)).toMSecsSinceEpoch();
    openStation(RecordSettings::Results, 2);
    const auto names = [&] {
        RecordStore store;
        QVector<Record> records;
        store.open(databasePath, RecordStore::Open::ExistingOnly);
        store.list({}, records);
        QStringList names;
        for (const Record &r : records)
            names << r.name;
        return names;
    };
    const QStringList afterStart{"第0天前", "第1天前", "第2天前"};
    RD_EXPECT_TRY_EQ(names(), afterStart) << names().join(' ').toStdString();

    // The same day again changes nothing; the next day takes the oldest.
    QMetaObject::invokeMethod(host->writer(), "housekeep", Qt::QueuedConnection);
    QTest::qWait(200);
    EXPECT_EQ(names(), afterStart);
    now = QDateTime(today.addDays(1), QTime(0, 0, 1)).toMSecsSinceEpoch();
    QMetaObject::invokeMethod(host->writer(), "housekeep", Qt::QueuedConnection);
    const QStringList nextDay{"第0天前", "第1天前"};
    RD_EXPECT_TRY_EQ(names(), nextDay) << names().join(' ').toStdString();
}

// A database that cannot be made: the window says so once, reading goes on, the log says
// what was not kept.
TEST_F(RecordsStationTest, ADatabaseThatCannotBeWrittenIsSaidOnce) {
    openStation(RecordSettings::Full, 30, dir.filePath("absent/records.db"));
    readThreeCards();
    EXPECT_EQ(text("label_14"), "读卡成功");
    RD_TRY_EQ(window->findChildren<QLabel *>("recordsUnavailableMark").size(), 1);
    const auto logged = [&](const std::string &text) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        });
    };
    RD_EXPECT_TRY_EQ(logged("records: read 3 of"), 1);
    EXPECT_EQ(logged("records: read 1 of 2027-01-05 09:30:00 not kept (no database)"), 1);
    EXPECT_EQ(window->findChildren<QLabel *>("recordsUnavailableMark").size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("absent")));
}

// The records window (Ctrl+H) lists what was read, newest first, and finds by name and
// number.
TEST_F(RecordsStationTest, TheRecordsWindowListsWhatWasRead) {
    openStation(RecordSettings::Full);
    QAction *records = action(QStringLiteral("记录…"));
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    readThreeCards();
    ASSERT_EQ(recordsOnceThere(3).size(), 3);

    QStringList listed, byName, byNumber;
    QTimer::singleShot(100, [&] {
        auto *dialog = qobject_cast<RecordsDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        const auto names = [&] {
            QStringList names;
            for (int row = 0; row < dialog->model().rowCount(); ++row)
                names << dialog->model().index(row, 2).data().toString();
            return names;
        };
        listed = names();
        auto *search = dialog->findChild<QLineEdit *>("recordsSearch");
        search->setText(QStringLiteral("陈"));
        byName = names();
        search->setText(QStringLiteral("USA310"));
        byNumber = names();
        dialog->accept();
    });
    records->trigger();
    EXPECT_EQ(listed, QStringList({"史密斯", "陈大文", "欧阳娜娜娜娜娜娜"}));
    EXPECT_EQ(byName, QStringList{"陈大文"});
    EXPECT_EQ(byNumber, QStringList{"史密斯"});
}

} // namespace
