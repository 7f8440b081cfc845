#pragma once

#include "RecordStore.h"

#include <QAbstractTableModel>
#include <QDialog>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace readerdesk {

// The records as the records window lists them, newest first.
class RecordsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRecords(QVector<Record> records);
    const QVector<Record> &records() const { return m_records; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVector<Record> m_records;
};

// The records window: the list of the records of the working directory, a search by name,
// number and date, export as CSV, print of the list and, for a record kept in full, print of
// its card copy. It reads through a connection of its own on the GUI thread; the station's
// writer goes on meanwhile.
class RecordsDialog : public QDialog {
    Q_OBJECT

public:
    // The search starts with the records of the last `days` days.
    RecordsDialog(const QString &databasePath, int days, QWidget *parent = nullptr);

    RecordsModel &model() { return m_model; }

public slots:
    // Reads the list again with the search as it stands.
    void refresh();
    void exportCsv();
    void printList();
    void printCopy();

private:
    const Record *selected() const;

    QString m_path;
    RecordStore m_store;
    RecordsModel m_model;
    QLineEdit *m_search;
    QDateEdit *m_since;
    QDateEdit *m_until;
    QTableView *m_table;
    QLabel *m_count;
    QPushButton *m_copy;
};

} // namespace readerdesk
