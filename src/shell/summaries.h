// What the summary boxes of the main window show of the charger and the
// inverter: the texts of their values, read from the data records with the
// decimals of the register descriptors.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "devices/charger/ferrant.h"
#include "devices/inverter/vk5170.h"

namespace kelvora {

// Battery voltage (0x062E/0x062F, s32) and charge current (0x0628/0x0629,
// s32) of the charger's measurement block.
QString ChrgNetBatteryVoltageText(const TFerrantData& data);
QString ChrgNetBatteryCurrentText(const TFerrantData& data);

// The operating-state text ("Не понял" for a state of 3 and above); the
// read image keeps the state the device sent.
QString DcacBoxStateText(const TVk5170Data& data);
// A measurement word of block 1 (u16) with its decimals, a blank and its
// unit: input and output voltage and battery voltage in "В", the output's
// apparent power in "Вт".
QString DcacBoxMeasurementText(const TVk5170Data& data, uint16_t word);
// Bit 3 of register 0x0007: the inverter is switched on.
bool DcacBoxSwitchedOn(const TVk5170Data& data);

}  // namespace kelvora
