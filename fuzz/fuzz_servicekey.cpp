// Fuzzing of the reader of the service access code's file (Service.key).
//
// Input layout: byte 0 the length of a typed code (taken from the end of the
// input), the rest the file's bytes.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "fuzzinput.h"
#include "shell/servicecode.h"

using namespace kelvora;
using namespace kelvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t typedLen = data[0];
    ++data;
    --size;
    if (typedLen > size) typedLen = size;
    const size_t fileLen = size - typedLen;
    if (!WriteScratch(data, fileLen)) return 0;
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data + fileLen), qsizetype(typedLen));
    const bool configured = ServiceCodeConfigured(ScratchPath());
    // Without a well-formed file no code opens the service mode. A
    // well-formed file is not checked against the typed code: its key
    // derivation takes up to ten million rounds by design, which would leave
    // the fuzzer a few inputs a minute; the reader is what is fuzzed here.
    if (!configured) Check(!CheckServiceCode(typed, ScratchPath()));
    return 0;
}
