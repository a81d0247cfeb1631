// Helpers shared by the tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/atomicfile.h"
#include "printers.h"

namespace kelvora::test {

// Runs the main thread's event loop until pred() holds or the time is up.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
// Runs the event loop for the given time.
void SpinFor(std::chrono::milliseconds time);

std::vector<uint8_t> Bytes(std::initializer_list<int> list);
// Appends CRC-16/MODBUS, low byte first.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame);
std::string Hex(const std::vector<uint8_t>& bytes);

// Files of the tests: a file's whole contents ("<missing>" when it cannot be
// read), a file written as given, and the names of a folder's files (hidden
// and system ones too).
QByteArray ReadAll(const QString& path);
void WriteRaw(const QString& path, const QByteArray& bytes);
QStringList Entries(const QString& dir);

// Installs a failure hook of the file routines for one test and removes it
// afterwards.
struct HookGuard {
    explicit HookGuard(TFileFailureHook hook) { SetFileFailureHook(std::move(hook)); }
    ~HookGuard() { SetFileFailureHook({}); }
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;
};

// Installs a fault hook of the file routines (an errno for a step) for one
// test and removes it afterwards.
struct FaultGuard {
    explicit FaultGuard(TFileFaultHook hook) { SetFileFaultHook(std::move(hook)); }
    ~FaultGuard() { SetFileFaultHook({}); }
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;
};

// Sets (or, for a null value, removes) KELVORA_DIR for one test and restores
// it afterwards.
class EnvGuard {
public:
    explicit EnvGuard(const char* value);
    explicit EnvGuard(const QString& value) : EnvGuard(value.toLocal8Bit().constData()) {}
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    bool had_;
    QByteArray old_;
};

}  // namespace kelvora::test
