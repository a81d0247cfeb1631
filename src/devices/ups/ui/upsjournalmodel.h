// The rows of the UPS's error list (sgErrorList): one row per journal record
// in ring order from the oldest, five columns "№ п/п", "№ записи", "Модуль",
// "Авария", "Дата/время". The grid's header row is the view's header, so
// model row r is grid row r + 1. The list has at least one (empty) row and at
// most 256, one per record the journal can hold.
#pragma once

#include <array>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

namespace kelvora {

class TUpsJournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    static constexpr int kMaxRows = 256;

    explicit TUpsJournalModel(QObject* parent = nullptr);

    // Empties every row and leaves rows rows (bounded to 1 .. 256).
    void Reset(int rows);
    // Rows for a record count (bounded likewise); texts already there stay.
    void SetRows(int rows);
    // Fills a row; a row the list does not have is left alone (false).
    bool SetRow(int row, const std::array<QString, kColumns>& texts);
    QString Text(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<std::array<QString, kColumns>> rows_;
};

}  // namespace kelvora
