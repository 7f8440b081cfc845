#include "RecordsDialog.h"

#include "CardCopy.h"
#include "RecordExport.h"

#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

namespace readerdesk {

namespace {

enum Column { Time, Kind, Name, Number, Fingerprint, Score, Finger, Expired, ColumnCount };

QString expiredText(std::optional<bool> expired) {
    if (!expired)
        return QString();
    return *expired ? QStringLiteral("已过期") : QStringLiteral("有效");
}

QString cellText(const Record &r, int column) {
    switch (column) {
    case Time:
        return r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Kind:
        return kindText(r.kind);
    case Name:
        return r.name;
    case Number:
        return r.idNumber;
    case Fingerprint:
        return fingerprintText(r.fingerprint);
    case Score:
        return r.score ? QString::number(*r.score, 'f', 2) : QString();
    case Finger:
        return r.finger;
    case Expired:
        return expiredText(r.expired);
    default:
        return QString();
    }
}

const char *const kHeaders[] = {"时间",     "证件类型", "姓名", "证件号码",
                                "指纹比对", "分数",     "手指", "有效期"};

} // namespace

void RecordsModel::setRecords(QVector<Record> records) {
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

int RecordsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_records.size();
}

int RecordsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RecordsModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_records.size())
        return {};
    return cellText(m_records[index.row()], index.column());
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= ColumnCount)
        return {};
    return QString::fromUtf8(kHeaders[section]);
}

RecordsDialog::RecordsDialog(const QString &databasePath, int days, QWidget *parent)
    : QDialog(parent), m_path(databasePath) {
    setObjectName(QStringLiteral("recordsDialog"));
    setWindowTitle(QStringLiteral("记录"));
    resize(900, 560);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("recordsSearch"));
    m_search->setPlaceholderText(QStringLiteral("姓名或证件号码"));
    const QDate today = QDate::currentDate();
    m_since = new QDateEdit(today.addDays(-days), this);
    m_since->setObjectName(QStringLiteral("recordsSince"));
    m_until = new QDateEdit(today, this);
    m_until->setObjectName(QStringLiteral("recordsUntil"));
    for (QDateEdit *edit : {m_since, m_until}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("查找"), this));
    search->addWidget(m_search, 1);
    search->addWidget(new QLabel(QStringLiteral("日期"), this));
    search->addWidget(m_since);
    search->addWidget(new QLabel(QStringLiteral("至"), this));
    search->addWidget(m_until);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("recordsTable"));
    m_table->setModel(&m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("recordsCount"));
    auto *exportButton = new QPushButton(QStringLiteral("导出…"), this);
    exportButton->setObjectName(QStringLiteral("recordsExport"));
    auto *printButton = new QPushButton(QStringLiteral("打印…"), this);
    printButton->setObjectName(QStringLiteral("recordsPrint"));
    m_copy = new QPushButton(QStringLiteral("打印复印件…"), this);
    m_copy->setObjectName(QStringLiteral("recordsPrintCopy"));
    m_copy->setEnabled(false);
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_count, 1);
    buttons->addWidget(exportButton);
    buttons->addWidget(printButton);
    buttons->addWidget(m_copy);
    buttons->addWidget(closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(m_search, &QLineEdit::textChanged, this, &RecordsDialog::refresh);
    connect(m_since, &QDateEdit::dateChanged, this, &RecordsDialog::refresh);
    connect(m_until, &QDateEdit::dateChanged, this, &RecordsDialog::refresh);
    connect(exportButton, &QPushButton::clicked, this, &RecordsDialog::exportCsv);
    connect(printButton, &QPushButton::clicked, this, &RecordsDialog::printList);
    connect(m_copy, &QPushButton::clicked, this, &RecordsDialog::printCopy);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const Record *record = selected();
        m_copy->setEnabled(record != nullptr && record->full());
    });
    refresh();
}

void RecordsDialog::refresh() {
    if (!m_store.isOpen() && !m_store.open(m_path, RecordStore::Open::ExistingOnly)) {
        m_model.setRecords({});
        m_count->setText(QStringLiteral("无法读取记录：") + m_store.error());
        return;
    }
    RecordStore::Filter filter;
    filter.since = m_since->date().startOfDay();
    filter.until = m_until->date().addDays(1).startOfDay();
    filter.text = m_search->text();
    QVector<Record> records;
    if (!m_store.list(filter, records, true)) {
        m_count->setText(QStringLiteral("无法读取记录：") + m_store.error());
        return;
    }
    m_model.setRecords(std::move(records));
    m_count->setText(QStringLiteral("共 %1 条").arg(m_model.rowCount()));
    m_copy->setEnabled(false);
}

const Record *RecordsDialog::selected() const {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_model.records().size())
        return nullptr;
    return &m_model.records()[rows.first().row()];
}

void RecordsDialog::exportCsv() {
    const QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出记录"),
                                     QStringLiteral("records.csv"), QStringLiteral("CSV (*.csv)"));
    if (file.isEmpty())
        return;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(recordsCsv(m_model.records())) < 0 ||
        !out.commit()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("导出失败：") + out.errorString());
    }
}

void RecordsDialog::printList() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString html = QStringLiteral("<table border=1 cellspacing=0 cellpadding=2><tr>");
    for (const char *header : kHeaders)
        html += QStringLiteral("<th>") + QString::fromUtf8(header) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (const Record &r : m_model.records()) {
        html += QStringLiteral("<tr>");
        for (int column = 0; column < ColumnCount; ++column)
            html += QStringLiteral("<td>") + cellText(r, column).toHtmlEscaped() +
                    QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QTextDocument document;
    document.setHtml(html);
    document.print(&printer);
}

void RecordsDialog::printCopy() {
    const Record *shown = selected();
    if (shown == nullptr || !shown->full())
        return;
    Record record;
    if (!m_store.find(shown->id, record))
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printCardCopy(printer, record);
}

} // namespace readerdesk
