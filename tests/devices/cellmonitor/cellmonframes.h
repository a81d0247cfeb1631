// Request frames of one pass of the poll cycle over each cell monitor at its
// default address, CRC included (computed apart from the program's CRC).
#pragma once

#include <string>
#include <vector>

namespace kelvora::test {

// Earlier model at 238.
inline const std::vector<std::string> kBmsOnePass = {
    "EE 03 00 00 00 32 D2 80",   // measurement
    "EE 03 00 32 00 7D 32 BB",   // cell voltages 0-124
    "EE 03 00 AF 00 4B 23 43",   // cell voltages 125-199
    "EE 03 00 FA 00 7D B3 45",   // cell temperatures
    "EE 03 01 77 00 4B A2 84",
    "EE 03 01 C2 00 7D 33 74",   // cell statuses
    "EE 03 02 3F 00 4B 22 D6",
    "EE 03 68 03 00 03 FF 34",   // mode
    "EE 03 6C 00 00 2E CE 19",   // settings
    "EE 03 70 00 00 32 C8 40",   // protections
    "EE 03 68 00 00 03 0F 34",   // RS-485
};

// Version 4 at 8.
inline const std::vector<std::string> kBmsv4OnePass = {
    "08 03 00 00 00 0D 84 96",   // identity
    "08 03 01 00 00 38 45 7D",   // measurements
    "08 03 01 38 00 7D 05 43",   // cell voltages 0-124
    "08 03 01 B5 00 4B 15 7E",   // cell voltages 125-199
    "08 03 02 00 00 7D 84 CA",   // cell temperatures
    "08 03 02 7D 00 4B 94 C4",
    "08 03 02 C8 00 7D 05 34",   // cell status
    "08 03 03 45 00 4B 14 F5",
    "08 03 21 00 00 78 4F 4D",   // settings 0-119
    "08 03 21 78 00 20 CE AE",   // settings 120-151
    "08 03 22 00 00 78 4F 09",   // minima
    "08 03 22 78 00 20 CE EA",
    "08 03 23 00 00 78 4E F5",   // maxima
    "08 03 23 78 00 20 CF 16",
    "08 03 20 00 00 03 0E 92",   // RS-485
};

}  // namespace kelvora::test
