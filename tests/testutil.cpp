/*
 * Lets tests wait for asynchronous work, build and print byte frames, read and write files, and
 * change one environment variable for a while. WaitUntil polls its condition on the calling thread
 * and runs the Qt event loop between polls, so queued calls get through while a test waits;
 * SpinFor is the same loop with a condition that never holds. Bytes makes a frame's body, WithCrc
 * completes it and Hex turns it into text.
 */
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace kelvora::test {

namespace {
uint16_t Crc(const std::vector<uint8_t>& b) {
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : b) {
        crc ^= byte;
        // The single byte 01 gives 0x807E, which WithCrc appends as 7E 80.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}
}  // namespace

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition comes before the deadline check, so it is tested once even with a zero
    // timeout.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void SpinFor(std::chrono::milliseconds time) {
    WaitUntil([] { return false; }, time);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int x : list) v.push_back(uint8_t(x));
    return v;
}

std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
    const uint16_t crc = Crc(frame);
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

void WriteRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT leaves this function, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// had_ tells an unset variable from an empty one, which old_ alone cannot.
EnvGuard::EnvGuard(const char* value)
    : had_(qEnvironmentVariableIsSet("KELVORA_DIR")), old_(qgetenv("KELVORA_DIR")) {
    if (value)
        qputenv("KELVORA_DIR", value);
    else
        qunsetenv("KELVORA_DIR");
}

EnvGuard::~EnvGuard() {
    if (had_)
        qputenv("KELVORA_DIR", old_);
    else
        qunsetenv("KELVORA_DIR");
}

}  // namespace kelvora::test
