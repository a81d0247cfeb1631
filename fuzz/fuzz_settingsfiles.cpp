// Fuzzing of the device settings-file readers of every device row that has a
// settings file (the charger, the inverter, the cell monitor and the UPS
// share the reader). The first byte chooses the device among those rows, in
// row order; the rest is the file's bytes.
//
// Besides crashes and out-of-bounds reads the target checks what the reader
// promises:
// - a file that does not load leaves the image exactly as it was;
// - a loaded image saved again and loaded again gives the same image (a file
//   the program writes reads back word for word);
// - a file whose end cuts its last line inside the value never loads the
//   digits that are left: that row keeps its old word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QByteArray>

#include "common/devicesettingsfile.h"
#include "devicerows/devicerows.h"
#include "fuzzinput.h"

using namespace kelvora;

namespace {

// The settings files of the rows that have one, in row order.
std::vector<const DeviceSettingsFile*> RowFiles() {
    std::vector<const DeviceSettingsFile*> files;
    for (const TDeviceRow& row : DeviceRows())
        if (row.settingsFile) files.push_back(&row.settingsFile());
    return files;
}

const DeviceSettingsFile& FileOf(uint8_t which) {
    static const std::vector<const DeviceSettingsFile*> files = RowFiles();
    return *files[which % files.size()];
}

void NoMessage(const QString&, const QString&) {}

// The row a last line without its line end names, when its value is not
// followed by a comment mark: the reader must not take it. -1: none.
long CutRow(const DeviceSettingsFile& file, const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.endsWith('\r') || bytes.endsWith('\n')) return -1;
    const qsizetype start = std::max(bytes.lastIndexOf('\r'), bytes.lastIndexOf('\n')) + 1;
    if (start == 0) return -1;   // the title line
    const QByteArray line = bytes.mid(start);
    // Short lines only: a line longer than the reader keeps is another case.
    if (line.size() >= kFileLineKeep) return -1;
    const qsizetype separator = std::max(line.lastIndexOf('='), line.lastIndexOf('\\'));
    if (separator < 0) return -1;
    qsizetype comment = -1;
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line[i] == '/' || line[i] == ';') {
            comment = i;
            break;
        }
    if (comment > separator) return -1;
    const QByteArray key = TrimBlanks(line.left(separator));
    long row = -1;
    for (qsizetype r = 0; r < qsizetype(file.RowCount()); ++r)
        if (TextEquals(key, file.Layout().keys[r].trimmed().toLatin1())) {
            if (row >= 0) return -1;   // a key of several rows: which one is not plain here
            row = long(r);
        }
    return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const DeviceSettingsFile& file = FileOf(data[0]);
    if (!fuzz::WriteScratch(data + 1, size - 1)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const size_t count = file.RowCount();
    std::vector<uint16_t> image(count);
    for (size_t i = 0; i < count; ++i) image[i] = uint16_t(0xA5A5 ^ (i * 0x0101));
    const std::vector<uint16_t> before = image;
    const TSettingsLoad result = file.Load(fuzz::ScratchPath(), image.data(), image.size(), NoMessage);
    if (result != TSettingsLoad::Loaded) {
        if (image != before) std::abort();   // a file that failed to load changed the image
        return 0;
    }
    // The digits a cut last line leaves are never taken (its word stays,
    // unless an earlier line of the same key gave it).
    const long cut = CutRow(file, bytes);
    if (cut >= 0) {
        std::vector<uint16_t> again = before;
        const QByteArray whole = bytes.left(std::max(bytes.lastIndexOf('\r'), bytes.lastIndexOf('\n')) + 1);
        if (fuzz::WriteScratch(reinterpret_cast<const uint8_t*>(whole.constData()), size_t(whole.size())) &&
            file.Load(fuzz::ScratchPath(), again.data(), again.size(), NoMessage) == TSettingsLoad::Loaded &&
            again[size_t(cut)] != image[size_t(cut)])
            std::abort();   // the cut line gave its row a value
    }
    // Saved and loaded again: the same words.
    const QByteArray saved = file.Build(image.data(), image.size());
    if (!fuzz::WriteScratch(reinterpret_cast<const uint8_t*>(saved.constData()), size_t(saved.size()))) return 0;
    std::vector<uint16_t> reloaded(count, 0x5A5A);
    if (file.Load(fuzz::ScratchPath(), reloaded.data(), reloaded.size(), NoMessage) != TSettingsLoad::Loaded)
        std::abort();   // a file of the program's own does not load
    for (size_t row = 0; row < count; ++row) {
        int32_t value = 0;
        // Rows without a line of their own (the first half of a pair) come
        // with their pair's row.
        if (!file.RowValue(image.data(), image.size(), row, value)) continue;
        int32_t back = 0;
        if (!file.RowValue(reloaded.data(), reloaded.size(), row, back) || back != value) std::abort();
    }
    return 0;
}
