// Cost of one reply in the register table: the table method rewrites the
// rows of the reply's registers (texts of the values, one change notice).
// Measured on a table of the charger's size (six blocks, 403 registers) for
// replies of 8 registers (the poll cycle's requests) and of 125 registers
// (the longest read), with the model alone and with a shown view attached;
// every reply brings new values, so every row of it is rewritten.
//
//   regtable_timing [replies]
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/registercodec.h"
#include "ui/registertable.h"

using namespace kelvora;
using namespace std::chrono;

namespace {

constexpr uint16_t kFirst[] = {0x0000, 0x0600, 0x2800, 0x2900, 0x2000, 0x3000};
constexpr uint16_t kCount[] = {16, 64, 256, 32, 3, 32};

struct TTable {
    std::vector<std::vector<TRegisterDescriptor>> rows;
    std::vector<TRegisterTableBlock> blocks;
};

TTable MakeTable() {
    TTable t;
    for (size_t b = 0; b < 6; ++b) {
        std::vector<TRegisterDescriptor> rows;
        for (uint16_t i = 0; i < kCount[b]; ++i) {
            // A mix: plain words, signed words with decimals, 32-bit pairs.
            const uint16_t type = i % 4 == 2 ? kTypePairFirst : i % 4 == 3 ? kTypeS32 : i % 4 == 1 ? kTypeS16 : kTypeU16;
            rows.push_back({uint16_t(kFirst[b] + i), i, 1, type, uint16_t(i % 4)});
        }
        t.rows.push_back(std::move(rows));
    }
    for (size_t b = 0; b < 6; ++b) {
        std::vector<QString> captions;
        for (uint16_t i = 0; i < kCount[b]; ++i) captions.push_back(QStringLiteral("Register_%1").arg(kFirst[b] + i, 4, 16));
        t.blocks.push_back(RegisterTableBlock(kFirst[b], kCount[b], t.rows[b].data(), captions));
    }
    return t;
}

// Mean time of one reply of `span` registers of block 2 (256 registers),
// the replies walking through the block as the poll cycle does.
double MicrosPerReply(TRegisterTableModel& model, int replies, uint16_t span, bool events) {
    std::vector<uint16_t> image(256);
    const auto start = steady_clock::now();
    for (int n = 0; n < replies; ++n) {
        const uint16_t first = uint16_t((n * span) % (256 - span + 1));
        for (uint16_t i = first; i < first + span; ++i) image[i] = uint16_t(n * 7 + i);
        model.ShowDeviceValues(2, image.data(), image.size(), uint32_t(kFirst[2] + first), span);
        if (events) QApplication::processEvents();
    }
    return duration<double, std::micro>(steady_clock::now() - start).count() / replies;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const QStringList headers{QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")};

    TTable t = MakeTable();
    TRegisterTableModel alone(headers, t.blocks);
    std::printf("rows %d\n", alone.rowCount());
    std::printf("model alone,  8 registers:   %8.2f us per reply\n", MicrosPerReply(alone, replies, 8, false));
    std::printf("model alone, 125 registers:  %8.2f us per reply\n", MicrosPerReply(alone, replies / 10, 125, false));

    TRegisterTableModel shown(headers, t.blocks);
    TRegisterTableView view(QStringLiteral("sgTable"));
    view.setModel(&shown);
    view.resize(640, 480);
    view.show();
    // The rows of block 2 in sight, so that its replies are repainted.
    view.scrollTo(shown.index(shown.BlockFirstRow(2), 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    std::printf("shown view,   8 registers:   %8.2f us per reply\n", MicrosPerReply(shown, replies, 8, false));
    std::printf("shown view, 125 registers:   %8.2f us per reply\n", MicrosPerReply(shown, replies / 10, 125, false));
    // With the event loop run after every reply (the repaint of the rows in
    // sight included): the cost when every reply is painted at once.
    std::printf("shown view + repaint, 8:     %8.2f us per reply\n", MicrosPerReply(shown, replies / 10, 8, true));
    return 0;
}
