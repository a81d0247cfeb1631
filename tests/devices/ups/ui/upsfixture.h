// The UPS panel over its bundle on a register map of its own, the bundle's
// slot handler calling it as the reply dispatch does, and the message boxes
// and the password dialog answered by the test.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "devicebench.h"
#include "devices/ups/trnbundle.h"
#include "devices/ups/ui/ups.h"
#include "panelfixture.h"

namespace kelvora::test {

class UpsPanel : public TPanelFixture<TTrnRecords, TFormUps_7_900, TrnBindData, std::string> {
protected:
    void Bound() override { TrnSetUnavailable(data); }
    void SetUp() override {
        TPanelFixture::SetUp();
        if (HasFatalFailure()) return;
        form->askPassword = [this]() -> std::optional<QString> {
            ++passwordAsked;
            return password;
        };
        slot->SetView(form.get());
    }

    TDeviceRegisterMap& M() { return *map; }

    // A read of the block answered with the words, handed to the slot handler.
    void Read(uint16_t block, uint16_t first, const std::vector<uint16_t>& words) {
        StartRead(M(), block, first, uint16_t(words.size()));
        ASSERT_TRUE(AnswerRead(M(), words));
        KeepArrivals(M(), true);   // the dispatch's arrival record
        slot->ReadDone(M(), true);
    }
    void ReadTimedOut(uint16_t block, uint16_t first, uint16_t count) {
        StartRead(M(), block, first, count);
        TimeOut(M());
        KeepArrivals(M(), false);
        slot->ReadDone(M(), false);
    }
    // The status word in a read of block 0.
    void ReadStatus(uint16_t status) {
        std::vector<uint16_t> words(kTrnSdiCount, 0);
        words[kSdiStatus] = status;
        Read(kTrnSdi, 0x0000, words);
    }
    // The whole measurement block, request by request, from a 64-word image.
    void ReadMeasurements(const std::vector<uint16_t>& sdm) {
        for (uint16_t k = 0; k < 8; ++k)
            Read(kTrnSdm, uint16_t(0x0A00 + 8 * k), std::vector<uint16_t>(sdm.begin() + 8 * k, sdm.begin() + 8 * k + 8));
    }
    // The command queued for the poll cycle: code and parameter in the
    // values to write of block 0, and the marks of registers 10 to 12.
    struct TQueued {
        bool pending = false;
        uint16_t code = 0;
        uint32_t parameter = 0;
    };
    TQueued Queued() {
        const TRegisterBlock& b = M().blocks[kTrnSdi];
        TQueued q;
        q.pending = (b.flags & kBlockWritePending) && b.toWrite.size() > 1 && (b.toWrite[1] & 0x1C) == 0x1C;
        q.code = b.valuesToWrite[10];
        q.parameter = uint32_t(b.valuesToWrite[11]) | (uint32_t(b.valuesToWrite[12]) << 16);
        return q;
    }
    // Forgets a queued command (as if the poll cycle had sent it).
    void TakeQueued() {
        TRegisterBlock& b = M().blocks[kTrnSdi];
        std::fill(b.toWrite.begin(), b.toWrite.end(), uint8_t(0));
        b.flags &= uint8_t(~kBlockWritePending);
    }

    TTrnSlot* const slot = &bundle->slot;
    std::optional<QString> password;
    int passwordAsked = 0;
};

}  // namespace kelvora::test
