// The UPS panel's error list: "Прочитать все" reads the journal block once;
// the header gives the record count and the window of the ring from the
// oldest record to the newest, each record inside the window fills its row.
#include <algorithm>

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "devices/ups/trntexts.h"
#include "devices/ups/ui/ups.h"
#include "devices/ups/ui/upsjournalmodel.h"
#include "link/deviceprofile.h"
#include "link/devicevocabulary.h"
#include "link/registercodec.h"
#include "ui/registertable.h"

namespace kelvora {

// ---------------------------------------------------------------------------
// Rows

TUpsJournalModel::TUpsJournalModel(QObject* parent) : QAbstractTableModel(parent), rows_(1) {}

// Replaces all rows with empty ones inside a model reset, so attached views drop the state they
// keep per row. The count is bounded to what the list may hold: 0 gives 1 row, 300 gives 256.
void TUpsJournalModel::Reset(int rows) {
    beginResetModel();
    rows_.assign(size_t(std::clamp(rows, 1, kMaxRows)), {});
    endResetModel();
}

// Grows or shrinks the list at its end only, so the rows that stay keep their texts. The ranges
// given to Qt are inclusive and must be announced before the vector changes: from 1 row to 5
// inserts rows 1 to 4, from 5 to 2 removes rows 2 to 4. An equal count sends no signal at all.
void TUpsJournalModel::SetRows(int rows) {
    const int n = std::clamp(rows, 1, kMaxRows);
    const int now = int(rows_.size());
    if (n > now) {
        beginInsertRows(QModelIndex(), now, n - 1);
        rows_.resize(size_t(n));
        endInsertRows();
    } else if (n < now) {
        beginRemoveRows(QModelIndex(), n, now - 1);
        rows_.resize(size_t(n));
        endRemoveRows();
    }
}

// The bounds check lets a caller pass a row number that comes from the device. The change signal
// covers the whole row but names only the display role, because alignment and flags do not depend
// on the texts.
bool TUpsJournalModel::SetRow(int row, const std::array<QString, kColumns>& texts) {
    if (row < 0 || row >= int(rows_.size())) return false;
    rows_[size_t(row)] = texts;
    emit dataChanged(index(row, 0), index(row, kColumns - 1), {Qt::DisplayRole});
    return true;
}

QString TUpsJournalModel::Text(int row, int column) const {
    if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= kColumns) return {};
    return rows_[size_t(row)][size_t(column)];
}

// The table is flat: a valid parent means a view is asking for children of a cell, and a table
// model must answer 0 there, as columnCount does too.
int TUpsJournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int TUpsJournalModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TUpsJournalModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int((index.column() == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    return {};
}

QVariant TUpsJournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const std::array<QString, kColumns> kHeaders = {
        QStringLiteral("№ п/п"), QStringLiteral("№ записи"), QStringLiteral("Модуль"), QStringLiteral("Авария"),
        QStringLiteral("Дата/время")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section >= 0 && section < kColumns ? kHeaders[size_t(section)] : QVariant();
}

// Cells are enabled but neither selectable nor editable, so the view offers no cell editor and the
// journal's texts change through SetRow, SetRows and Reset alone.
Qt::ItemFlags TUpsJournalModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------
// Page

namespace {

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->clear();
    return e;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QProgressBar* Gauge(QWidget* parent, const char* name) {
    auto* g = new QProgressBar(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setRange(0, 100);
    g->setValue(0);
    g->setTextVisible(false);
    g->setFixedHeight(16);
    return g;
}

}  // namespace

void TFormUps_7_900::BuildErrorListPage() {
    pnlErrorList = MakePage("pnlErrorList");
    SetPage(kPageErrorList, pnlErrorList);
    auto* grid = new QGridLayout(pnlErrorList);
    grid->setContentsMargins(8, 8, 8, 8);

    eErrorListRecCount = ReadOnlyEdit(pnlErrorList, "eErrorListRecCount");
    eErrorListRecForward = ReadOnlyEdit(pnlErrorList, "eErrorListRecForward");
    eErrorListRecLast = ReadOnlyEdit(pnlErrorList, "eErrorListRecLast");
    btnErrorListRecCountReceive = Button(pnlErrorList, "btnErrorListRecCountReceive", QStringLiteral("Определить"));
    btnErrorListRecSelReceive =
        Button(pnlErrorList, "btnErrorListRecSelReceive", QStringLiteral("Прочитать выбранные"));
    btnErrorListRecAllReceive = Button(pnlErrorList, "btnErrorListRecAllReceive", QStringLiteral("Прочитать все"));
    // The edits must exist before this table is built, because it copies their pointers. Each
    // entry takes the next grid column, label in row 0 and edit in row 1, which leaves columns 3
    // to 5 of row 1 to the buttons.
    const struct {
        const char* name;
        const char* text;
        QLineEdit* edit;
    } fields[] = {{"labErrorListRecCount", "Количество записей", eErrorListRecCount},
                  {"labErrorListRecForward", "Первая запись", eErrorListRecForward},
                  {"labErrorListRecLast", "Последняя запись", eErrorListRecLast}};
    int column = 0;
    for (const auto& f : fields) {
        auto* label = new QLabel(QString::fromUtf8(f.text), pnlErrorList);
        label->setObjectName(QString::fromLatin1(f.name));
        grid->addWidget(label, 0, column);
        grid->addWidget(f.edit, 1, column);
        ++column;
    }
    grid->addWidget(btnErrorListRecCountReceive, 1, 3);
    grid->addWidget(btnErrorListRecSelReceive, 1, 4);
    grid->addWidget(btnErrorListRecAllReceive, 1, 5);

    journal_ = new TUpsJournalModel(this);
    sgErrorList = new TRegisterTableView(QStringLiteral("sgErrorList"), pnlErrorList);
    sgErrorList->setModel(journal_);
    sgErrorList->SetLeaveFocus(pnlErrorList);
    // Rows and columns of at least 16 and 120 pixels, wide and high enough
    // for the longest texts at the platform's font.
    const QFontMetrics fm = sgErrorList->fontMetrics();
    sgErrorList->verticalHeader()->setDefaultSectionSize(std::max(16, fm.height() + 4));
    // One sample text per column, in column order: the two headers where the numbers below are
    // short, the name of module 4, the largest 16-bit alarm code, and a date in the format that
    // ShowJournalRecord prints. A change to that format or to the columns must be repeated here.
    const QString widest[TUpsJournalModel::kColumns] = {QStringLiteral("№ п/п"), QStringLiteral("№ записи"),
                                                        TrnModuleName(4), QStringLiteral("65535"),
                                                        QStringLiteral("0000.00.00 00:00.00")};
    for (int c = 0; c < TUpsJournalModel::kColumns; ++c)
        sgErrorList->setColumnWidth(c, std::max(120, fm.horizontalAdvance(widest[c]) + 16));
    grid->addWidget(sgErrorList, 2, 0, 1, 7);
    ggErrorList = Gauge(pnlErrorList, "ggErrorList");
    ggErrorListAll = Gauge(pnlErrorList, "ggErrorListAll");
    ggErrorListAll->setRange(0, kSdlaRecords);
    grid->addWidget(ggErrorList, 3, 0, 1, 7);
    grid->addWidget(ggErrorListAll, 4, 0, 1, 7);
    grid->setRowStretch(2, 1);
    // Column 6 holds no widget in rows 0 and 1 and takes the spare width, so the edits and buttons
    // stay together at the left while the table and gauges span all seven columns.
    grid->setColumnStretch(6, 1);

    connect(btnErrorListRecAllReceive, &QPushButton::clicked, this, &TFormUps_7_900::btnErrorListRecAllReceiveClick);
}

// The refusal comes first, so a click that cannot be served leaves the list on screen. After that
// the old rows, the shown-record counter and the row marks are cleared before the read is
// requested, so that records of the new read do not mix with old ones. Without a device the list
// is just emptied.
void TFormUps_7_900::btnErrorListRecAllReceiveClick() {
    if (RefuseUnavailable()) return;
    journal_->Reset(1);
    state_.journalRecordsShown = 0;
    sgErrorList->ClearRowMarks();
    if (device) device->ReadOnce(kTrnSdla);
}

// Sizes the list from the count first, so that the rows exist when ShowJournalRecord fills them,
// then puts both gauges back to zero.
void TFormUps_7_900::ShowJournalCount() {
    journal_->SetRows(state_.journalCountShown);
    eErrorListRecCount->setText(QString::number(state_.journalCountShown));
    // An empty journal shows an empty gauge, not a busy one.
    ggErrorList->setRange(0, std::max<int>(1, state_.journalCountShown));
    ggErrorList->setValue(0);
    ggErrorListAll->setRange(0, kSdlaRecords);
    ggErrorListAll->setValue(0);
}

void TFormUps_7_900::ShowJournalForward() { eErrorListRecForward->setText(QString::number(state_.journalWindowStart)); }

void TFormUps_7_900::ShowJournalLast() { eErrorListRecLast->setText(QString::number(state_.journalWindowEnd)); }

void TFormUps_7_900::ShowJournalRecord() {
    const uint16_t k = state_.journalRecordCurrent;
    const uint16_t p = state_.journalRecordRelative;
    // Keeps the record offset computed below inside the journal's record area of the read image.
    if (k >= kSdlaRecords) return;
    const size_t at = kSdlaHeaderWords + size_t(k) * kSdlaRecordWords;
    const uint16_t* record = data_.sdlaRead.data() + at;
    // The time is a 32-bit count of seconds in two registers, low word first: 0x0001 followed by
    // 0x0002 gives 0x00020001, or 131073 seconds. The widening to 32 bits before the shift keeps
    // the upper word.
    const uint32_t seconds = uint32_t(record[kSdlaDateTime]) | (uint32_t(record[kSdlaDateTime + 1]) << 16);
    const TDeviceDateTime t = DeviceSecondsToDateTime(seconds);
    // The relative number p picks the row and is printed in column 0, while k is the record's
    // place in the ring. SetRow ignores a p beyond the rows that ShowJournalCount made.
    journal_->SetRow(p, {QString::number(p), QString::number(k), TrnModuleName(record[kSdlaModule]),
                         QString::number(record[kSdlaAlarm]),
                         QString::asprintf("%04d.%02d.%02d %02d:%02d.%02d", t.year, t.month, t.day, t.hour,
                                           t.minute, t.second)});
}

// The first gauge counts the records shown against the journal's count, the second follows the
// position in the ring. That position is zero-based, hence the + 1: record 0 moves the gauge to 1,
// and record kSdlaRecords - 1 fills it.
void TFormUps_7_900::ShowJournalProgress() {
    // Never past the gauges' maxima, whatever the device's header said.
    ggErrorList->setValue(std::min<int>(state_.journalRecordsShown, ggErrorList->maximum()));
    ggErrorListAll->setValue(std::min<int>(state_.journalRecordCurrent + 1, ggErrorListAll->maximum()));
}

}  // namespace kelvora
