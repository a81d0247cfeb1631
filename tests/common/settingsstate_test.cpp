// The settings blocks a panel declares from its device's exchange row: each
// block's role, whether Send writes it and which images it keeps follow from
// the row alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/settingsstate.h"

namespace kelvora {
namespace {

struct TFourBlocks {
    std::array<uint16_t, 3> read{}, edit{}, file{}, written{};
};

TEST(SettingsState, ExchangeRowGivesRolesSendingAndImagesInRowOrder) {
    static constexpr TExchangeBlock kRow[] = {
        {.block = 9, .fileImage = true},
        {.block = 4, .lineSettings = true},
        {.block = 7, .onRequest = true},
        {.block = 2, .lineSettings = true, .sent = false},
    };
    std::array<TFourBlocks, 10> images{};
    std::vector<uint16_t> asked;
    TSettingsState state;
    state.AddExchange(kRow, [&](uint16_t block) {
        asked.push_back(block);
        TFourBlocks& b = images[block];
        return TBlockImages{b.read, b.edit, b.file, b.written};
    });

    EXPECT_EQ(asked, (std::vector<uint16_t>{9, 4, 7, 2}));
    const std::vector<TSettingsBlock>& blocks = state.Blocks();
    ASSERT_EQ(blocks.size(), 4u);
    struct TExpected {
        uint16_t block;
        TSettingsRole role;
        bool sent;
        bool file;
    };
    const TExpected expected[] = {
        {9, TSettingsRole::Settings, true, true},
        {4, TSettingsRole::Link, true, false},
        {7, TSettingsRole::OnRequest, true, false},
        {2, TSettingsRole::Link, false, false},
    };
    for (size_t i = 0; i < 4; ++i) {
        const TSettingsBlock& b = blocks[i];
        const TExpected& e = expected[i];
        EXPECT_EQ(b.block, e.block) << i;
        EXPECT_EQ(b.role, e.role) << i;
        EXPECT_EQ(b.sent, e.sent) << i;
        TFourBlocks& own = images[e.block];
        EXPECT_EQ(b.read.data(), own.read.data()) << i;
        EXPECT_EQ(b.edit.data(), own.edit.data()) << i;
        EXPECT_EQ(b.written.data(), own.written.data()) << i;
        // A file image only where the row gives the block one.
        EXPECT_EQ(b.file.size(), e.file ? 3u : 0u) << i;
        if (e.file) {
            EXPECT_EQ(b.file.data(), own.file.data()) << i;
        }
        EXPECT_EQ(b.source, TSettingsSource::None) << i;
        EXPECT_FALSE(b.real) << i;
    }
}

}  // namespace
}  // namespace kelvora
