#include "RecordsHost.h"

#include "ShownRecord.h"
#include "records/CardCopy.h"
#include "records/RecordsDialog.h"
#include "shell/IDReaderN.h"

#include <QAction>
#include <QBoxLayout>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStackedWidget>

namespace readerdesk {

RecordsHost::RecordsHost(IDReaderN &window, const RecordSettings &settings, const QString &path,
                         RecordWriter::Clock clock)
    : m_window(window), m_settings(settings), m_path(path), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

std::unique_ptr<RecordsHost> RecordsHost::fromEnvironment(IDReaderN &window) {
    QStringList problems;
    const RecordSettings settings = RecordSettings::fromEnvironment(&problems);
    for (const QString &problem : qAsConst(problems))
        qDebug().noquote() << problem;
    return start(window, settings, QDir::current().absoluteFilePath(RecordStore::fileName()));
}

std::unique_ptr<RecordsHost> RecordsHost::start(IDReaderN &window, const RecordSettings &settings,
                                                const QString &databasePath,
                                                RecordWriter::Clock clock) {
    qRegisterMetaType<ShownCard>();
    qRegisterMetaType<FingerprintOutcome>();
    std::unique_ptr<RecordsHost> host(
        new RecordsHost(window, settings, databasePath, std::move(clock)));
    RecordsHost *self = host.get();
    StationEvents &events = window.stationEvents();

    // The card on screen, for its print copy: a copy on the GUI thread (the photo shared).
    QObject::connect(&events, &StationEvents::cardShown, &self->m_context,
                     [self](const ShownCard &card) {
                         self->m_shown = card;
                         self->m_shownAt = self->m_clock();
                         self->m_haveShown = true;
                     });

    auto *cards = window.findChild<QStackedWidget *>(QStringLiteral("m_stackedWidget"));
    const auto addAction = [&](const QString &text, auto slot) {
        auto *action = new QAction(text, cards != nullptr ? static_cast<QObject *>(cards)
                                                          : static_cast<QObject *>(&window));
        QObject::connect(action, &QAction::triggered, &self->m_context,
                         [self, slot] { (self->*slot)(); });
        if (cards != nullptr)
            cards->addAction(action);
        self->m_actions << action;
        return action;
    };

    if (settings.enabled()) {
        QAction *records = addAction(QStringLiteral("记录…"), &RecordsHost::openRecords);
        records->setObjectName(QStringLiteral("recordsAction"));
        records->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));

        host->m_writer = new RecordWriter(settings, databasePath, host->m_clock);
        host->m_thread.setObjectName(QStringLiteral("Records"));
        host->m_writer->moveToThread(&host->m_thread);
        host->m_writerEnded = host->m_writer->ended();
        RecordWriter *writer = host->m_writer;
        QObject::connect(&events, &StationEvents::cardShown, writer, &RecordWriter::writeCard);
        QObject::connect(&events, &StationEvents::fingerprintEnded, writer,
                         &RecordWriter::completeCheck);
        QObject::connect(writer, &RecordWriter::unavailable, &self->m_context,
                         [self](const QString &why) { self->unavailable(why); });
        host->m_thread.start();
        QMetaObject::invokeMethod(writer, "begin", Qt::QueuedConnection);
    }
    QAction *copy = addAction(QStringLiteral("打印复印件…"), &RecordsHost::printShownCard);
    copy->setObjectName(QStringLiteral("printCopyAction"));
    events.setObserved(true);
    return host;
}

RecordsHost::~RecordsHost() {
    m_window.stationEvents().setObserved(false);
    QObject::disconnect(&m_window.stationEvents(), nullptr, &m_context, nullptr);
    for (const QPointer<QAction> &action : qAsConst(m_actions))
        delete action.data();
    if (m_writer != nullptr) {
        QObject::disconnect(&m_window.stationEvents(), nullptr, m_writer, nullptr);
        QObject::disconnect(m_writer, nullptr, &m_context, nullptr);
        // What was queued before is written first; then the database is closed there.
        QMetaObject::invokeMethod(m_writer, "end", Qt::QueuedConnection);
        m_writerEnded.wait();
    }
    m_thread.quit();
    m_thread.wait();
    delete m_writer;
}

bool RecordsHost::shownCard(Record &record) const {
    if (!m_haveShown)
        return false;
    record = recordOf(m_shown, RecordSettings::Full, m_shownAt);
    return true;
}

void RecordsHost::openRecords() {
    RecordsDialog dialog(m_path, m_settings.days, &m_window);
    dialog.exec();
}

void RecordsHost::printShownCard() {
    Record record;
    if (!shownCard(record)) {
        QMessageBox::information(&m_window, QStringLiteral("提示"),
                                 QStringLiteral("没有可打印的证件，请先读卡"));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("复印件"));
    QPrintDialog dialog(&printer, &m_window);
    dialog.setWindowTitle(QStringLiteral("打印复印件"));
    if (dialog.exec() == QDialog::Accepted && !printCardCopy(printer, record))
        QMessageBox::warning(&m_window, QStringLiteral("提示"), QStringLiteral("打印失败"));
}

void RecordsHost::unavailable(const QString &why) {
    if (m_mark)
        return;
    // A mark of its own at the top of the window, as the virtual kit's: reading goes on,
    // and nothing waits for the operator.
    auto *mark =
        new QLabel(QStringLiteral("读卡记录无法保存（%1），读卡照常进行").arg(why), &m_window);
    mark->setObjectName(QStringLiteral("recordsUnavailableMark"));
    mark->setAlignment(Qt::AlignCenter);
    mark->setWordWrap(true);
    mark->setStyleSheet(QStringLiteral("background-color: rgb(255, 200, 0); color: black; "
                                       "padding: 4px;"));
    if (auto *box = qobject_cast<QBoxLayout *>(m_window.layout()))
        box->insertWidget(0, mark);
    m_mark = mark;
}

} // namespace readerdesk
