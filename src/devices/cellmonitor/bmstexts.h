// Fixed texts of the cell monitor (КМУ, earlier model): the settings file's
// title and descriptions, the CSV log's columns, the alarm texts, the
// alarm-journal header and the chart series names, and the text of one
// alarm-journal line.
#pragma once

#include <array>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "devices/cellmonitor/bms.h"

namespace kelvora {

// Title line of the device settings file.
QString BmsSettingsTitle();
// One description per settings-file key (BmsSettingsKeys(): mode, settings,
// protections); the low halves of 32-bit pairs have none.
const QStringList& BmsSettingsDescriptions();
// "DateTime" and the 13 channel keys of the CSV log.
const QStringList& BmsLogColumns();
// Text n: bit n of SafetyStatus (and SafetyStatusSave), journal alarm type n.
const std::array<QString, kBmsAlarmTypeCount>& BmsAlarmTexts();
// First line of the alarm-journal list.
QString KmuJournalHeader();
// Series names of the six charts, chart by chart (1, 2, 3, 4, 2, 2 series).
const std::array<QStringList, 6>& KmuLegendNames();

// What BmsFormatJournalRecord made of a record.
enum TBmsJournalLine : uint16_t {
    kJournalLineRecord = 0,     // a record with its time, cell and alarm
    kJournalLineBadType = 1,    // "Ошибка записи"
    kJournalLineEmpty = 2,      // "Пустая запись"
    kJournalLineReadError = 3,  // "Ошибка чтения записи из устройства"
};

// One line of the alarm-journal list: the line number (index), the time as
// "yyyy.mm.dd hh:nn.ss", the cell number and the alarm text, padded to 4,
// 22 and 6 characters; a nonzero read error (the request's exception code, or
// a request without reply) gives the read-error text, an empty record (time
// 0xFFFFFFFF) and an alarm type beyond the table their own texts.
TBmsJournalLine BmsFormatJournalRecord(uint16_t index, uint16_t readError, const TBmsJournalRecord& record,
                                       QString& text);

}  // namespace kelvora
