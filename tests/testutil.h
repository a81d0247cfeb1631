// Helpers shared by the tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kelvora::test {

// Runs the main thread's event loop until pred() holds or the time is up.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
// Runs the event loop for the given time.
void SpinFor(std::chrono::milliseconds time);

std::vector<uint8_t> Bytes(std::initializer_list<int> list);
// Appends CRC-16/MODBUS, low byte first.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame);
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace kelvora::test
