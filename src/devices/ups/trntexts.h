// The fixed texts of the UPS ТРН-7-900: the register table's row captions
// (the device's register names), the settings file's title, keys and
// descriptions, and the texts of the values the device reports: operating
// state, journal module, charge stage per battery family, command and
// command outcome. Built once on first use (TrnInitTexts builds them at
// start-up); nothing changes them afterwards.
//
// The lookups bound a device value before it indexes a table.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "devices/ups/trn.h"

namespace kelvora {

// Captions of the register table in table order: 13 Sdi, 64 Sdm, 152 Sds,
// 152 SdsMin, 152 SdsMax, 8 Sdp, 4 Sdla record, 4 Sdla header, 3 SdsRs.
constexpr size_t kTrnCaptionCount = 552;

const std::array<QString, kTrnCaptionCount>& TrnRegisterCaptions();
const QString& TrnSettingsTitle();
const std::array<QString, kTrnSdsCount>& TrnSettingsKeys();
const std::array<QString, kTrnSdsCount>& TrnSettingsDescriptions();
const std::array<QString, 4>& TrnOperatingStateTexts();
const std::array<QString, 5>& TrnModuleNames();
// Stage names of the four families, index = stage number (0 = off).
const std::array<QString, 13>& TrnStageNamesGeneric();
const std::array<QString, 13>& TrnStageNamesAcid();
const std::array<QString, 13>& TrnStageNamesTrac();
const std::array<QString, 13>& TrnStageNamesLi();
const std::array<QString, 18>& TrnCommandNames();
const std::array<QString, 5>& TrnCommandStatusNames();
const std::array<QString, 6>& TrnCriterionNames();

void TrnInitTexts();
void TrnFreeTexts();

// Caption of register `index` of a block (Sdla: header rows for 0 to 3, the
// record rows by index AND 3 after them); empty outside the block.
QString TrnRegisterCaption(uint16_t block, uint16_t index);

// Operating state (Sdm word 8): codes above 3 read as 3, "Не понял".
const QString& TrnOperatingStateText(uint16_t state);
// Journal module: codes above 4 read as 4, "Модуль не определён".
const QString& TrnModuleName(uint16_t module);
// The stage-name family of a battery type (settings word 89, TypeBatt):
// acid for 0, 1, 2, 32; TRAC for 4, 36; LI for 8, 40; numbered otherwise.
const std::array<QString, 13>& TrnStageFamily(uint16_t typeBatt);
// Name of a stage on the live page: codes 0 to 12 name their entry; a larger
// code, which no family names, reads as entry 0.
const QString& TrnStageName(uint16_t typeBatt, uint16_t stage);
// Command name: codes above 16 read as 17, "Не определена".
const QString& TrnCommandName(uint16_t code);
// Command outcome: statuses above 3 read as 4, "Не определено".
const QString& TrnCommandStatusName(uint16_t status);
// The confirmation line of the status bar: "Команда", the command's name and
// its outcome, separated by single blanks.
QString TrnCommandConfirmationText(uint16_t code, uint16_t status);

// The password of the protected mode as the command parameter: the low byte
// of each of the four characters, the first in bits 0-7, the fourth in bits
// 24-31. Characters past the fourth are not taken.
uint32_t TrnPackPassword(const QString& password);

}  // namespace kelvora
