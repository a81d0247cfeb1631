// The boot-loader protocol: frames, reply parsing, session operations and
// the step handling, driven through the poll cycle without a wire (the
// test plays the port thread and lets a simulated boot loader answer).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "devices/charger/ferrant.h"
#include "devices/remotepanel/rcontrol.h"
#include "devsim/bootloader.h"
#include "devsim/crc.h"
#include "link/bootloaderprotocol.h"
#include "link/bootloader_testutil.h"
#include "link/pollcycle.h"
#include "link/registermap.h"
#include "link/requestring.h"
#include "link/rtuframe.h"
#include "testutil.h"

namespace kelvora {
namespace {

using devsim::BootStep;
using devsim::StepFault;
using test::Bytes;
using test::Hex;
using test::WithCrc;

// Sixteen is 0x10, the first byte of the frames below; the case tables write it as a plain 16, so
// they must change together with it.
constexpr uint8_t kAddress = 16;

// The last argument, true, gives the map its boot-loader session, which the tests then reach
// through map->bootLoader without a check. EXPECT is used because ASSERT cannot leave a function
// that returns a value.
TRegisterMapRef MakeMap() {
    TRegisterMapRef map;
    EXPECT_TRUE(RegisterMapCreate(map, kKindRemotePanel, kAddress, nullptr, 0, true));
    return map;
}

// The word count is rounded up, so 3 bytes become 2 words, in blocks of 64 words.
// BootLoaderSetImage comes first because it sizes the image that the bytes are then copied into. A
// failed ASSERT leaves only this helper, not the calling test.
void SetImage(TDeviceRegisterMap& map, const std::vector<uint8_t>& bytes, uint16_t kind = 0) {
    ASSERT_TRUE(BootLoaderSetImage(map, uint32_t(bytes.size()), 0, uint32_t((bytes.size() + 1) / 2), 64, kind));
    BootLoaderPutImageBytes(*map.bootLoader, 0, bytes.data(), bytes.size());
}

// Copies only the used length of the buffer, CRC included, so that it compares with a plain byte
// vector.
std::vector<uint8_t> Built(const TFrameBuffer& f) { return std::vector<uint8_t>(f.data, f.data + f.length); }

// ---- Frames -------------------------------------------------------------

struct TFrameCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    // The program's own command code, not the function code on the wire: 35 goes out as 0x30 and
    // 33 as 0x21.
    uint8_t code;
    // For a block this is a word offset in the image, while the frame carries a byte address: word
    // 960 goes out as byte 1920.
    uint32_t first;
    uint16_t count;
    size_t imageBytes;   // a pattern image of this size (0: none)
    uint16_t kind;
    // Command code 33 has two frames: mode 0 builds the program start with the image size, mode 1
    // builds a data block.
    uint8_t mode;
    std::vector<uint8_t> expected;   // without CRC; empty: no frame
};

// The parameter is the whole case, so the fixture needs no members of its own.
class BootFrames : public ::testing::TestWithParam<TFrameCase> {};

// Sets up the exchange by hand as a poll cycle would, builds the request and compares it with the
// expected bytes plus CRC.
TEST_P(BootFrames, AreBuiltByteForByte) {
    BootLoaderInstallFrameHandlers();
    const TFrameCase& c = GetParam();
    TRegisterMapRef map = MakeMap();
    if (c.imageBytes) SetImage(*map, test::PatternImage(c.imageBytes), c.kind);
    // Written after SetImage, which also stores the kind, so that the cases without an image get
    // theirs as well.
    map->bootLoader->encryptionKind = c.kind;
    map->bootLoader->programmingMode = c.mode;
    map->exchange.commandCode = c.code;
    map->exchange.firstRegister = c.first;
    map->exchange.registerCount = c.count;
    TFrameBuffer frame;
    const bool built = BuildRequest(*map, frame);
    // When nothing can be built the buffer must stay empty and the exchange must not be marked as
    // in flight, or the port side would wait for an answer to a request that was not sent.
    if (c.expected.empty()) {
        EXPECT_FALSE(built);
        EXPECT_EQ(frame.length, 0);
        EXPECT_FALSE(map->exchange.flags & kExchInFlight);
        return;
    }
    ASSERT_TRUE(built);
    EXPECT_EQ(Hex(Built(frame)), Hex(WithCrc(c.expected)));
    EXPECT_TRUE(map->exchange.flags & kExchInFlight);
}

// Builds the expected block frame independently of the code under test: address, 0x21, 0x00, 0x01
// for a block, the encryption kind, a four-byte address and a two-byte length, both counted in
// bytes and high byte first, then the data. The last block of the 2000-byte image has address 00
// 00 07 80 and length 00 50.
std::vector<uint8_t> BlockFrame(const std::vector<uint8_t>& image, uint32_t byteAddress, uint16_t bytes,
                                uint8_t kind) {
    std::vector<uint8_t> f = {kAddress, 0x21, 0x00, 0x01, kind, uint8_t(byteAddress >> 24), uint8_t(byteAddress >> 16),
                              uint8_t(byteAddress >> 8), uint8_t(byteAddress), uint8_t(bytes >> 8), uint8_t(bytes)};
    // Bytes past the end of the image are expected as 0xFF: a 3-byte image sent as 4 bytes ends in
    // one of them.
    for (uint32_t i = 0; i < bytes; ++i) f.push_back(byteAddress + i < image.size() ? image[byteAddress + i] : 0xFF);
    return f;
}

// The test builds its image again from the size alone, so these must use the same default seed of
// PatternImage.
const std::vector<uint8_t> kImage3 = test::PatternImage(3);
const std::vector<uint8_t> kImage2000 = test::PatternImage(2000);

// An image of 2000 bytes is 1000 words: 15 blocks of 64 words, then 40 words from word 960 on.
// Asking for 64 words there would run to word 1024, so no frame is built. The program start gives
// the true byte size, 3 for the three-byte image, and not the padded 4.
INSTANTIATE_TEST_SUITE_P(
    Steps, BootFrames,
    ::testing::Values(
        TFrameCase{"Open", 35, 0, 0, 0, 0, 0, Bytes({16, 0x30, 0x01})},
        TFrameCase{"Close", 36, 0, 0, 0, 0, 0, Bytes({16, 0x31, 0x01})},
        TFrameCase{"Erase", 32, 0, 0, 0, 0, 0, Bytes({16, 0x20, 0x00})},
        TFrameCase{"Descriptor", 37, 0, 8, 0, 0, 0, Bytes({16, 0x40, 0x01, 0x00, 0x00, 0x00, 0x08})},
        TFrameCase{"CpuInfo", 26, 0, 11, 0, 0, 0, Bytes({16, 0x03, 0x00, 0x00, 0x00, 0x0B})},
        TFrameCase{"ProgramInfo", 26, 0x1098, 18, 0, 0, 0, Bytes({16, 0x03, 0x10, 0x98, 0x00, 0x12})},
        TFrameCase{"ProgramStartOfThreeBytes", 33, 0, 0, 3, 0, 0,
                   Bytes({16, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03})},
        TFrameCase{"ProgramStartEnciphered", 33, 0, 0, 2000, 1, 0,
                   Bytes({16, 0x21, 0x00, 0x00, 0x01, 0x00, 0x00, 0x07, 0xD0})},
        // Three bytes: two words, the last byte padded with erased flash.
        TFrameCase{"OnlyBlockOfThreeBytes", 33, 0, 2, 3, 0, 1, BlockFrame(kImage3, 0, 4, 0)},
        TFrameCase{"FirstBlockOf1000Words", 33, 0, 64, 2000, 1, 1, BlockFrame(kImage2000, 0, 128, 1)},
        TFrameCase{"LastBlockOf1000Words", 33, 960, 40, 2000, 0, 1, BlockFrame(kImage2000, 1920, 80, 0)},
        TFrameCase{"BlockBeyondTheImage", 33, 960, 64, 2000, 0, 1, {}},
        TFrameCase{"BlockWithoutImage", 33, 0, 64, 0, 0, 1, {}},
        TFrameCase{"CodeWithoutFrame", 34, 0, 0, 0, 0, 0, {}},
        TFrameCase{"ReadOfNothing", 26, 0, 0, 0, 0, 0, {}}),
    [](const ::testing::TestParamInfo<TFrameCase>& i) { return std::string(i.param.name); });

// ---- Reply parsing ------------------------------------------------------

struct TReplyCase {
    const char* name;
    uint8_t code;
    // The number of words the request asked for; a reply that carries fewer of them is not
    // accepted, unless it only reports a refusal.
    uint16_t count;
    // Chooses the buffer for a read with code 26: 0 is the CPU information, 1 the program
    // information, and 2 stands for no buffer, where the reply is accepted but nothing is stored.
    uint8_t readTarget;
    std::vector<uint8_t> reply;   // without CRC
    // Accepted means recognised as the answer to the request, not that the step succeeded: an
    // exception reply is accepted too.
    bool accepted;
    uint8_t status;               // kUnchanged: as before
    // Empty means that the buffer must still hold its fill pattern throughout.
    std::vector<uint16_t> words;  // expected at the start of the target buffer
};
// A status that none of the replies in the table carries, so that an untouched status can be told
// from a written one.
constexpr uint8_t kUnchanged = 0x77;

// Appends n counting words, high byte first: base 0x0102 gives 01 02, 01 03 and so on. The head is
// taken by value and extended, so the caller's bytes stay as they are.
std::vector<uint8_t> WordsReply(std::vector<uint8_t> head, uint16_t n, uint16_t base) {
    for (uint16_t k = 0; k < n; ++k) {
        head.push_back(uint8_t((base + k) >> 8));
        head.push_back(uint8_t(base + k));
    }
    return head;
}
// The same counting words as WordsReply puts on the wire, as the parser should store them.
std::vector<uint16_t> Words(uint16_t n, uint16_t base) {
    std::vector<uint16_t> w;
    for (uint16_t k = 0; k < n; ++k) w.push_back(uint16_t(base + k));
    return w;
}

class BootReplies : public ::testing::TestWithParam<TReplyCase> {};

// Feeds one reply to the parser and checks its four effects: the return value, the step status,
// the stored words and the in-flight flag.
TEST_P(BootReplies, BecomeStepStatusAndReplyWords) {
    BootLoaderInstallFrameHandlers();
    const TReplyCase& c = GetParam();
    TRegisterMapRef map = MakeMap();
    TBootLoaderSession& s = *map->bootLoader;
    s.stepStatus = kUnchanged;
    s.readTarget = c.readTarget;
    // The fill value differs from the words the cases send, so a buffer that was not written can
    // be recognised.
    std::fill(s.descriptorReply.begin(), s.descriptorReply.end(), 0xEEEE);
    std::fill(s.cpuInfoReply.begin(), s.cpuInfoReply.end(), 0xEEEE);
    std::fill(s.programInfoReply.begin(), s.programInfoReply.end(), 0xEEEE);
    map->exchange.commandCode = c.code;
    map->exchange.registerCount = c.count;
    // Set by hand because no request is built here; without it the check at the end could not tell
    // an accepted reply from a rejected one.
    map->exchange.flags |= kExchInFlight;
    TFrameBuffer frame;
    const std::vector<uint8_t> bytes = WithCrc(c.reply);
    std::copy(bytes.begin(), bytes.end(), frame.data);
    // The length includes the two CRC bytes, as for a frame received from the line.
    frame.length = uint16_t(bytes.size());

    EXPECT_EQ(ParseReply(*map, frame), c.accepted);
    EXPECT_EQ(int(s.stepStatus), int(c.status));
    // Selects the buffer the reply should have filled. For read target 2 this falls to the CPU
    // information, which must then be unchanged.
    const std::vector<uint16_t>& target = c.code == 37 ? s.descriptorReply
                                          : c.readTarget == 1 ? s.programInfoReply
                                                              : s.cpuInfoReply;
    if (c.words.empty()) {
        EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint16_t w) { return w == 0xEEEE; }));
    } else {
        EXPECT_EQ(std::vector<uint16_t>(target.begin(), target.begin() + long(c.words.size())), c.words);
    }
    // A rejected reply leaves the request in flight (it is not the answer).
    EXPECT_EQ((map->exchange.flags & kExchInFlight) == 0, c.accepted);
}

// An exception becomes status 255, except that an erase answered with exception 06 becomes 128,
// busy; the same exception to a program request is 255. Information replies have one extra byte
// before their words, so 11 words follow four header bytes, and a complete one gives status 1. A
// descriptor refused with 0xFF keeps its words if they came along.
INSTANTIATE_TEST_SUITE_P(
    Parsers, BootReplies,
    ::testing::Values(
        TReplyCase{"OpenAccepted", 35, 0, 0, Bytes({16, 0x30, 0x01, 0x01}), true, 1, {}},
        TReplyCase{"OpenOtherStatus", 35, 0, 0, Bytes({16, 0x30, 0x01, 0x03}), true, 3, {}},
        TReplyCase{"OpenException", 35, 0, 0, Bytes({16, 0xB0, 0x01}), true, 255, {}},
        TReplyCase{"OpenWithoutStatusByte", 35, 0, 0, Bytes({16, 0x30, 0x01}), false, kUnchanged, {}},
        TReplyCase{"CloseException", 36, 0, 0, Bytes({16, 0xB1, 0x02}), true, 255, {}},
        TReplyCase{"EraseDone", 32, 0, 0, Bytes({16, 0x20, 0x00, 0x01}), true, 1, {}},
        TReplyCase{"EraseBusy", 32, 0, 0, Bytes({16, 0xA0, 0x06}), true, 128, {}},
        TReplyCase{"EraseRefused", 32, 0, 0, Bytes({16, 0xA0, 0x04}), true, 255, {}},
        TReplyCase{"ProgramAcceptedToo", 33, 0, 0, Bytes({16, 0x21, 0x00, 0x02}), true, 2, {}},
        TReplyCase{"ProgramException", 33, 0, 0, Bytes({16, 0xA1, 0x06}), true, 255, {}},
        TReplyCase{"Descriptor", 37, 8, 0, WordsReply({16, 0x40, 0x01, 0x01}, 8, 0x0102), true, 1, Words(8, 0x0102)},
        TReplyCase{"DescriptorVersionRefused", 37, 8, 0, WordsReply({16, 0x40, 0x01, 0xFF}, 8, 1), true, 255,
                   Words(8, 1)},
        TReplyCase{"DescriptorShort", 37, 8, 0, WordsReply({16, 0x40, 0x01, 0x01}, 7, 1), false, kUnchanged, {}},
        TReplyCase{"DescriptorRefusalWithoutWords", 37, 8, 0, Bytes({16, 0x40, 0x01, 0xFF}), true, 255, {}},
        TReplyCase{"DescriptorWithoutStatus", 37, 8, 0, Bytes({16, 0x40, 0x01}), false, kUnchanged, {}},
        TReplyCase{"DescriptorException", 37, 8, 0, Bytes({16, 0xC0, 0x01}), true, 255, {}},
        TReplyCase{"CpuInfo", 26, 11, 0, WordsReply({16, 0x03, 22, 0x00}, 11, 0x4100), true, 1, Words(11, 0x4100)},
        TReplyCase{"ProgramInfo", 26, 18, 1, WordsReply({16, 0x03, 36, 0x00}, 18, 0x2200), true, 1,
                   Words(18, 0x2200)},
        // An ordinary read reply (values from byte 3) is one byte short.
        TReplyCase{"CpuInfoShort", 26, 11, 0, WordsReply({16, 0x03, 22}, 11, 1), false, kUnchanged, {}},
        TReplyCase{"ReadException", 26, 11, 0, Bytes({16, 0x83, 0x02}), true, 255, {}},
        TReplyCase{"ReadOfNoTarget", 26, 11, 2, WordsReply({16, 0x03, 22, 0x00}, 11, 1), true, kUnchanged, {}},
        TReplyCase{"NothingToParse", 34, 0, 0, Bytes({16, 0x34, 0x00, 0x00}), true, kUnchanged, {}}),
    [](const ::testing::TestParamInfo<TReplyCase>& i) { return std::string(i.param.name); });

// ---- Session operations -------------------------------------------------

TEST(BootSession, ImageGeometryAndBytes) {
    TRegisterMapRef map = MakeMap();
    struct {
        uint32_t words;
        uint32_t blocks;
    } rows[] = {{0, 0}, {1, 1}, {64, 1}, {65, 2}, {1000, 16}, {64u * 65535, 65535}};
    // The block count is the word count divided by 64, rounded up: 65 words need 2 blocks and 1000
    // words need 16. The last row is the largest image whose blocks can still be counted in 16
    // bits.
    for (const auto& r : rows) {
        ASSERT_TRUE(BootLoaderSetImage(*map, r.words * 2, 0, r.words, 64, 1)) << r.words;
        EXPECT_EQ(map->bootLoader->blockCount, r.blocks) << r.words;
        EXPECT_EQ(map->bootLoader->image.size(), r.words);
        EXPECT_EQ(map->bootLoader->encryptionKind, 1);
    }
    // Beyond the 16-bit block count and without block words: refused, the
    // image as it was.
    EXPECT_FALSE(BootLoaderSetImage(*map, 0, 0, 64u * 65535 + 1, 64, 0));
    EXPECT_FALSE(BootLoaderSetImage(*map, 10, 0, 5, 0, 0));
    EXPECT_EQ(map->bootLoader->blockCount, 65535u);

    // File bytes in order; the padding byte of an odd size is erased flash.
    SetImage(*map, {0x11, 0x22, 0x33});
    const TBootLoaderSession& s = *map->bootLoader;
    // The first byte of the file is the low byte of its word, so 0x11, 0x22 become 0x2211, and
    // 0x33 with its padding becomes 0xFF33.
    EXPECT_EQ(s.image, (std::vector<uint16_t>{0x2211, 0xFF33}));
    EXPECT_EQ(BootLoaderImageByte(s, 2), 0x33);
    EXPECT_EQ(BootLoaderImageByte(s, 3), 0xFF);
    // An index past the image reads as erased flash, so callers need no bounds check of their own.
    EXPECT_EQ(BootLoaderImageByte(s, 100), 0xFF);

    // A map created without a session has nowhere to keep an image, so the request is refused.
    TRegisterMapRef none;
    ASSERT_TRUE(RegisterMapCreate(none, kKindCharger, 1, nullptr, 0, false));
    EXPECT_FALSE(BootLoaderSetImage(*none, 2, 0, 1, 64, 0));
}

TEST(BootSession, RequestsSetTheirBitAndClearTheStatus) {
    TRegisterMapRef map = MakeMap();
    TBootLoaderSession& s = *map->bootLoader;
    // The bit is the number of the step. Steps are recorded as bits, so that several can wait at
    // once; the poll cycle takes them up later.
    struct {
        bool (*op)(TDeviceRegisterMap&);
        uint16_t bit;
    } rows[] = {{BootLoaderRequestOpen, 0},         {BootLoaderRequestDescriptor, 1},
                {BootLoaderRequestCpuInfo, 2},      {BootLoaderRequestErase, 5},
                {BootLoaderRequestProgramStart, 6}, {BootLoaderRequestBlocks, 7},
                {BootLoaderRequestClose, 8}};
    for (const auto& r : rows) {
        // A status left from an earlier step must be cleared by the request, or it could be taken
        // for the answer to the new one.
        s.stepStatus = 9;
        s.pendingSteps = 0;
        EXPECT_TRUE(r.op(*map));
        EXPECT_EQ(s.pendingSteps, 1u << r.bit);
        EXPECT_EQ(s.stepStatus, 0);
        EXPECT_TRUE(BootLoaderTransferActive(*map));
    }
    // Start and blocks share one command code, so each request must also set the mode that picks
    // its frame.
    BootLoaderRequestProgramStart(*map);
    EXPECT_EQ(s.programmingMode, 0);
    BootLoaderRequestBlocks(*map);
    EXPECT_EQ(s.programmingMode, 1);

    // The requests above leave the automatic mode off; it has to be switched on separately.
    EXPECT_FALSE(BootLoaderIsAuto(*map));
    EXPECT_TRUE(BootLoaderSetAuto(*map));
    EXPECT_TRUE(BootLoaderIsAuto(*map));
    EXPECT_EQ(BootLoaderSetRetries(*map, 7), &s);
    EXPECT_EQ(s.retries, 7);
    // A reset drops the waiting steps, the current step and the automatic mode together, so
    // nothing continues afterwards.
    EXPECT_TRUE(BootLoaderReset(*map));
    EXPECT_EQ(s.pendingSteps, 0);
    EXPECT_EQ(s.currentStep, 0);
    EXPECT_FALSE(BootLoaderIsAuto(*map));
    EXPECT_FALSE(BootLoaderTransferActive(*map));

    TRegisterMapRef none;
    ASSERT_TRUE(RegisterMapCreate(none, kKindCharger, 1, nullptr, 0, false));
    // Without a session the operations report failure through false or a null pointer and do not
    // touch the missing session.
    for (const auto& r : rows) EXPECT_FALSE(r.op(*none));
    EXPECT_EQ(BootLoaderSetRetries(*none, 3), nullptr);
    EXPECT_FALSE(BootLoaderReset(*none));
    EXPECT_FALSE(BootLoaderSetAuto(*none));
    EXPECT_FALSE(BootLoaderIsAuto(*none));
}

TEST(BootSession, StatusChecksAndEncryption) {
    TBootLoaderSession s;
    // One status means different things to different steps: 1 is success for all of them, 2 only
    // for programming, 128 makes the erase check return 2 for busy, and 255 makes the descriptor
    // check return 16. An unknown value such as 7 counts as a refusal.
    struct {
        uint8_t status;
        bool open, info, program;
        int descriptor, erase;
    } rows[] = {{0, false, false, false, 0, 0},  {1, true, true, true, 1, 1},      {2, false, false, true, 0, 0},
                {128, false, false, false, 0, 2}, {255, false, false, false, 16, 0}, {7, false, false, false, 0, 0}};
    for (const auto& r : rows) {
        s.stepStatus = r.status;
        EXPECT_EQ(IsOpenReplyOk(s), r.open) << int(r.status);
        EXPECT_EQ(IsInfoReplyOk(s), r.info) << int(r.status);
        EXPECT_EQ(IsProgramReplyOk(s), r.program) << int(r.status);
        EXPECT_EQ(CheckDescriptorReply(s), r.descriptor) << int(r.status);
        EXPECT_EQ(CheckEraseReply(s), r.erase) << int(r.status);
        // Closing accepts any status, so that a transfer can end even if the loader objects.
        EXPECT_TRUE(IsCloseReplyOk(s));
    }
    s.retries = 2;
    EXPECT_TRUE(NextRetry(s));
    EXPECT_TRUE(NextRetry(s));
    // Two retries allow two more tries; the third call fails and leaves the count at 0 instead of
    // wrapping round to 255.
    EXPECT_FALSE(NextRetry(s));
    EXPECT_EQ(s.retries, 0);

    // Kind 0 needs no support. Kind n needs a nonzero skill and bit n - 1 of the mask: kind 2 is
    // bit 0x0002 and kind 16 is 0x8000. Kind 17 has no bit in a 16-bit mask, so it is refused even
    // with 0xFFFF.
    struct {
        uint16_t kind, skill, enc;
        bool ok;
    } enc[] = {{0, 0, 0, true}, {1, 0, 0xFFFF, false}, {1, 1, 0x0001, true}, {1, 1, 0x0002, false},
               {2, 1, 0x0002, true}, {16, 1, 0x8000, true}, {17, 1, 0xFFFF, false}};
    for (const auto& e : enc) EXPECT_EQ(IsEncryptionSupported(e.kind, e.skill, e.enc), e.ok) << e.kind;
}

TEST(BootSession, DescriptorAndCpuInfoImages) {
    // The values are mostly distinct so that a field read from the wrong word shows: the third
    // word is the encryption mask and the eighth the last reserve.
    const uint16_t descriptor[8] = {0x0102, 1, 3, 4, 5, 6, 7, 8};
    const TBootLoaderDescriptor d = BootLoaderDescriptorOf(descriptor);
    EXPECT_EQ(d.Version, 0x0102);
    EXPECT_EQ(d.Encription, 3);
    EXPECT_EQ(d.Reserve_4, 8);
    uint16_t cpu[11] = {0x0413, 0x1000, 0, 0, 0, 0, 3, 5, 256, 240, 1};
    const uint32_t id2 = 0x12345678, id3 = 0x89ABCDEF;
    // The two 32-bit registers fill words 2 to 3 and 4 to 5 in the host's byte order. Copying them
    // avoids reading a uint32_t through a pointer to 16-bit words.
    std::memcpy(cpu + 2, &id2, 4);
    std::memcpy(cpu + 4, &id3, 4);
    const TBootLoaderCpuInfo c = BootLoaderCpuInfoOf(cpu);
    EXPECT_EQ(c.IDreg2, id2);
    EXPECT_EQ(c.IDreg3, id3);
    EXPECT_EQ(c.DeviceID, 5);
    EXPECT_EQ(c.AppIntegrityFalse, 1);
}

// ---- Step handling through the poll cycle -------------------------------

// The remote panel's slot with a simulated boot loader behind it: each
// queued request is built, answered by the simulator (or lost) and parsed as
// the port thread does, then the step handling and the poll cycle run as the
// dispatcher does.
class BootChain : public ::testing::Test {
protected:
    // The panel in a slot of its own, beside five empty ones.
    static constexpr uint16_t kPanelSlot = 4;

    // The poll cycle holds pointers to the table and the ring, so it is connected before anything
    // is queued. The simulated device has the same address as the map, or it would not answer the
    // frames.
    void SetUp() override {
        BootLoaderInstallFrameHandlers();
        DeviceTableCreate(table, 6);
        RequestQueueReset(ring);
        poll.table = &table;
        poll.ring = &ring;
        ASSERT_TRUE(RegisterMapCreate(table.maps[kPanelSlot], kKindRemotePanel, kAddress, nullptr, 0, true));
        RegisterMapSetEnabled(&Map(), true);
        device = std::make_shared<devsim::SimDevice>(kAddress);
        loader = devsim::AttachBootLoader(*device);
    }

    TDeviceRegisterMap& Map() { return *table.maps[kPanelSlot]; }
    TBootLoaderSession& S() { return *Map().bootLoader; }

    // Does what a button press does. The cycle is woken last, when the step, the automatic mode
    // and the retries are already in the session.
    void Press(bool (*op)(TDeviceRegisterMap&), uint8_t retries, bool automatic = false) {
        op(Map());
        if (automatic) BootLoaderSetAuto(Map());
        BootLoaderSetRetries(Map(), retries);
        PollWake(poll);
    }

    // Runs the cycle until it is idle (or a bound); returns the function
    // codes of the frames sent, as text ("30 40 03 ...").
    std::string Run(int bound = 5000) {
        std::string codes;
        // The bound ends the test even if a step were asked again without end.
        for (int n = 0; n < bound && RequestQueuePeek(ring); ++n) {
            RequestQueuePop(ring);
            // The ring notes the device of the request just popped, so this must be read after the
            // pop.
            TDeviceRegisterMap& map = *ring.currentDevice;
            TFrameBuffer tx;
            bool answered = false;
            // A request that cannot be built goes on as unanswered, in the same way as a lost
            // reply.
            if (BuildRequest(map, tx)) {
                const std::vector<uint8_t> sent = Built(tx);
                // Collects over several calls of Run, while the returned codes are those of this
                // call only.
                frames.push_back(sent);
                char code[4];
                std::snprintf(code, sizeof code, "%02X", sent[1]);
                if (!codes.empty()) codes += ' ';
                codes += code;
                // The simulated device takes and returns frames without CRC, so the last two bytes
                // are cut off here and a new CRC is added to the reply before it is parsed.
                if (std::optional<devsim::Frame> reply =
                        device->Answer(devsim::Frame(sent.begin(), sent.end() - 2));
                    reply && !reply->empty()) {
                    devsim::AppendCrc(*reply);
                    TFrameBuffer rx;
                    std::copy(reply->begin(), reply->end(), rx.data);
                    rx.length = uint16_t(reply->size());
                    CountNoReply(0, map);
                    // A reply that arrives but is rejected by the parser still counts as no
                    // answer.
                    answered = ParseReply(map, rx);
                }
            }
            if (!answered) CountNoReply(1, map);
            // The step handling runs before the next poll, because it leaves the bit of the
            // following step, or of a repeat, for the cycle to pick up. It returns true when the
            // transfer has ended and normal polling may resume.
            if (map.transactionKind == kTransSpecial &&
                BootLoaderStepHandling(map, answered, &view,
                                       {map.bootLoader->descriptorReply.data(), map.bootLoader->cpuInfoReply.data()}))
                ++resumes;
            if (answered)
                PollNextAfterReply(poll);
            else
                PollNextAfterTimeout(poll);
        }
        return codes;
    }

    // The flash holds exactly the image from address 0.
    void ExpectFlashHolds(const std::vector<uint8_t>& image) {
        EXPECT_EQ(loader->FlashRange(0, uint32_t(image.size())), image);
    }

    // Failed: the gauge full and red. Done: the close step has reset it.
    void ExpectEnded(bool failed) {
        EXPECT_EQ(view.red, failed);
        if (failed) {
            // Full, or up to the block that failed.
            EXPECT_TRUE(view.Full() || view.calls.back().rfind("step-red", 0) == 0);
        } else {
            EXPECT_EQ(view.calls.back(), "closed");
        }
        // Polling must resume exactly once per transfer, so a test that runs several transfers
        // sets the counter back in between.
        EXPECT_EQ(resumes, 1);
        EXPECT_EQ(S().pendingSteps, 0);
        EXPECT_FALSE(BootLoaderTransferActive(Map()));
        // Nothing may be left waiting in the session or in the cycle, or further frames would go
        // out after the end.
        EXPECT_FALSE(PollActive(poll));
    }

    // The fixture owns the table and the ring, and poll only points to them.
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    std::shared_ptr<devsim::SimDevice> device;
    std::shared_ptr<devsim::SimBootLoader> loader;
    test::TBootViewRecorder view;
    std::vector<std::vector<uint8_t>> frames;
    // Counts how often the step handling reported the end of a transfer.
    int resumes = 0;
};

// Repeat("21", 3) gives "21 21 21", without a space at either end, so that it can be joined to the
// other codes; with n = 0 the result is empty.
std::string Repeat(const char* code, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? " " : "") + std::string(code);
    return s;
}

TEST_F(BootChain, AutomaticChainProgramsTheImageAndCloses) {
    const std::vector<uint8_t> image = test::PatternImage(2000);
    SetImage(Map(), image);
    Press(BootLoaderRequestOpen, 16, true);
    // Open, descriptor and CPU information take one frame each, the erase three because the loader
    // answers busy twice, then come the program start, 16 blocks and the close.
    EXPECT_EQ(Run(), "30 40 03 20 20 20 21 " + Repeat("21", 16) + " 31");
    ExpectFlashHolds(image);
    EXPECT_EQ(loader->ProgramSize(), 2000u);
    EXPECT_FALSE(loader->IsOpen());
    EXPECT_EQ(loader->BusyAnswers(), 2);
    // 1000 words: 15 blocks of 64 words and one of 40, at every 128 bytes.
    std::vector<devsim::BootBlock> expected;
    for (uint32_t k = 0; k < 16; ++k) expected.push_back({128 * k, uint16_t(k < 15 ? 128 : 80)});
    EXPECT_EQ(loader->Blocks(), expected);
    // The first seven frames are the steps before the blocks. A full block is 11 header bytes, 128
    // data bytes and 2 CRC bytes, 141 in all; the last has 80 data bytes and so 93.
    for (size_t k = 0; k < 16; ++k) EXPECT_EQ(frames[7 + k].size(), k < 15 ? 141u : 93u) << k;
    // The recorder logs a block step only when it fails, so the 16 accepted blocks leave no entry
    // between the start of the gauge and the reset that follows it.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"complete", "opened", "reset", "complete", "descriptor", "reset",
                                                    "complete", "cpu", "reset", "complete", "reset", "start 16",
                                                    "reset", "complete", "reset", "closed"}));
    EXPECT_EQ(view.descriptors.at(0).Version, 0x0102);
    EXPECT_EQ(view.cpuInfos.at(0).IDreg2, 0x12345678u);
    ExpectEnded(false);
}

TEST_F(BootChain, ManualStepsLeaveTheBootLoaderOpenUntilClosed) {
    const std::vector<uint8_t> image = test::PatternImage(301);
    // 301 bytes are 151 words, so three blocks: 64, 64 and 23 words.
    SetImage(Map(), image, 1);
    Press(BootLoaderRequestOpen, 16);
    EXPECT_EQ(Run(), "30");
    EXPECT_TRUE(view.opened);
    EXPECT_FALSE(BootLoaderTransferActive(Map()));
    // Both steps are requested before the cycle runs. They wait as two bits and go out lowest
    // first, the descriptor and then the CPU information.
    Press(BootLoaderRequestDescriptor, 16);
    Press(BootLoaderRequestCpuInfo, 16);
    EXPECT_EQ(Run(), "40 03");
    Press(BootLoaderRequestErase, 32);
    EXPECT_EQ(Run(), "20 20 20");
    // Even without the automatic mode an accepted program start goes on to the blocks by itself;
    // what does not follow is the close.
    Press(BootLoaderRequestProgramStart, 4);
    EXPECT_EQ(Run(), "21 21 21 21");   // start, then the 3 blocks of 151 words
    ExpectFlashHolds(image);
    EXPECT_EQ(loader->EncryptionKind(), 1);
    EXPECT_TRUE(loader->IsOpen());
    EXPECT_TRUE(view.Full());
    EXPECT_EQ(view.maximum, 3u);
    // Steps that succeed do not end the transfer in manual mode, so polling stays paused until the
    // close below.
    EXPECT_EQ(resumes, 0);
    Press(BootLoaderRequestClose, 16);
    EXPECT_EQ(Run(), "31");
    EXPECT_FALSE(loader->IsOpen());
    EXPECT_EQ(view.calls.back(), "closed");
    EXPECT_EQ(resumes, 1);
}

// Failure paths of the automatic chain: how many frames of each step went
// out, and that the chain ended with a red gauge and polling resumed.
struct TFailCase {
    // Used as the test's name, so only letters and digits are possible.
    const char* name;
    BootStep step;
    StepFault fault;
    // What the simulated loader reports about itself; the image here has encryption kind 1, so
    // this decides whether the chain may pass the descriptor step.
    std::array<uint16_t, 8> descriptor;
    // The function codes expected on the line, repeats included, which shows how many tries each
    // step got.
    std::string codes;
    bool failed;
};

class BootChainFailures : public BootChain, public ::testing::WithParamInterface<TFailCase> {};

// The second and third words are 0 here, so an image of kind 1 is refused after the descriptor. In
// kEnciphered both are 1, which allows kind 1 through the lowest bit of the mask.
const std::array<uint16_t, 8> kPlainOnly{0x0102, 0, 0, 0, 0, 0, 0, 0};
const std::array<uint16_t, 8> kEnciphered{0x0102, 1, 1, 0, 0, 0, 0, 0};
// The frames of an undisturbed chain up to and including the program start, with two busy answers
// to the erase.
const std::string kUntilBlocks = "30 40 03 20 20 20 21";

TEST_P(BootChainFailures, EndWithRedGaugeAndPollingResumed) {
    const TFailCase& c = GetParam();
    loader->SetDescriptor(c.descriptor);
    // The descriptor and the fault must be in place before the first frame goes out in Run.
    loader->SetFault(c.step, c.fault);
    const std::vector<uint8_t> image = test::PatternImage(300);   // 3 blocks
    SetImage(Map(), image, 1);
    Press(BootLoaderRequestOpen, 16, true);
    EXPECT_EQ(Run(), c.codes);
    ExpectEnded(c.failed);
    if (c.failed) {
        // A failed chain must not end by showing the loader as closed, since the close step was
        // not reached.
        EXPECT_NE(view.calls.back(), "closed");
    }
}

// The 16 retries of the press apply to the open step, giving 17 frames. The descriptor and the
// blocks get 4 retries, so 5 frames, and a refused erase gets 17. Busy answers use up none: 40
// injected ones, the usual two and the final answer make 43. A refused descriptor, program start
// or block ends the chain without another try. After(1) lets one block through first. A lost
// answer to the close is not a failure.
INSTANTIATE_TEST_SUITE_P(
    Faults, BootChainFailures,
    ::testing::Values(
        TFailCase{"OpenNeverAnswered", BootStep::Open, StepFault::NoReply(), kEnciphered, Repeat("30", 17), true},
        TFailCase{"OpenRefusedEveryTime", BootStep::Open, StepFault::Status(3), kEnciphered, Repeat("30", 17), true},
        TFailCase{"DescriptorTimesOutTwiceThenAnswers", BootStep::Descriptor, StepFault::NoReply().Times(2),
                  kEnciphered, "30 40 40 40 03 20 20 20 21 21 21 21 31", false},
        TFailCase{"DescriptorNeverAnswered", BootStep::Descriptor, StepFault::NoReply(), kEnciphered,
                  "30 " + Repeat("40", 5), true},
        TFailCase{"LoaderVersionRefused", BootStep::Descriptor, StepFault::Status(255), kEnciphered, "30 40", true},
        TFailCase{"DescriptorException", BootStep::Descriptor, StepFault::Exception(1), kEnciphered, "30 40", true},
        TFailCase{"EncryptionNotSupported", BootStep::Block, StepFault::NoReply(), kPlainOnly, "30 40", true},
        TFailCase{"EraseRefused", BootStep::Erase, StepFault::Exception(4), kEnciphered,
                  "30 40 03 " + Repeat("20", 17), true},
        TFailCase{"EraseBusyLongUsesNoRetries", BootStep::Erase, StepFault::Exception(6).Times(40), kEnciphered,
                  "30 40 03 " + Repeat("20", 43) + " 21 21 21 21 31", false},
        TFailCase{"ProgramStartRefused", BootStep::ProgramStart, StepFault::Status(5), kEnciphered, kUntilBlocks,
                  true},
        TFailCase{"ProgramStartTimesOutOnce", BootStep::ProgramStart, StepFault::NoReply().Times(1), kEnciphered,
                  kUntilBlocks + " 21 21 21 21 31", false},
        TFailCase{"BlockTimesOutOnceAndIsSentAgain", BootStep::Block, StepFault::NoReply().After(1).Times(1),
                  kEnciphered, kUntilBlocks + " 21 21 21 21 31", false},
        TFailCase{"BlockNeverAnswered", BootStep::Block, StepFault::NoReply().After(1), kEnciphered,
                  kUntilBlocks + " 21 " + Repeat("21", 5), true},
        TFailCase{"BlockRefused", BootStep::Block, StepFault::Status(7).After(2), kEnciphered,
                  kUntilBlocks + " 21 21 21", true},
        TFailCase{"CloseNeverAnsweredStillCloses", BootStep::Close, StepFault::NoReply(), kEnciphered,
                  kUntilBlocks + " 21 21 21 31", false}),
    [](const ::testing::TestParamInfo<TFailCase>& i) { return std::string(i.param.name); });

// A step the device never answers says so once, after its last try; a step it
// refuses (a reply with a bad status) is no silence.
TEST_F(BootChain, AStepNeverAnsweredIsToldOnceAfterItsLastTry) {
    // The tail holds the last calls the view must have received; the number after no-answer is the
    // step's value, 0 for open and 1 for descriptor.
    struct TCase { BootStep step; StepFault fault; uint8_t retries; std::vector<std::string> tail; };
    const TCase cases[] = {
        {BootStep::Open, StepFault::NoReply(), 16, {"complete-red", "no-answer 0"}},
        {BootStep::Open, StepFault::Status(3), 16, {"complete-red"}},
        {BootStep::Descriptor, StepFault::NoReply(), 16, {"complete-red", "no-answer 1"}},   // after an open
    };
    for (const TCase& c : cases) {
        view = {};
        resumes = 0;
        // The loader lives through all cases, so the fault of the case before would otherwise
        // still act on the open step.
        loader->ClearFaults();
        loader->SetFault(c.step, c.fault);
        // The descriptor case opens the loader first. The recorder and the counter are then
        // cleared again, so that only the step under test is judged.
        if (c.step != BootStep::Open) {
            Press(BootLoaderRequestOpen, c.retries);
            Run();
            view = {};
            resumes = 0;
        }
        Press(c.step == BootStep::Open ? BootLoaderRequestOpen : BootLoaderRequestDescriptor, c.retries);
        Run();
        ASSERT_GE(view.calls.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(view.calls.end() - std::ptrdiff_t(c.tail.size()), view.calls.end()), c.tail);
        // Counts over all calls and not just the tail, so a message repeated with each retry would
        // be found.
        EXPECT_EQ(std::count_if(view.calls.begin(), view.calls.end(),
                                [](const std::string& call) { return call.rfind("no-answer", 0) == 0; }),
                  c.fault.kind == StepFault::Kind::NoReply ? 1 : 0);
        EXPECT_EQ(resumes, 1);
    }
}

TEST_F(BootChain, ABlockThatTimesOutIsNeverCountedAsAccepted) {
    // Every reply of block 1 is lost: the gauge stops at block 1 and the
    // flash holds block 0 only.
    loader->SetFault(BootStep::Block, StepFault::NoReply().After(1));
    // 300 bytes make three blocks, so one more block would follow if the lost one were taken as
    // accepted.
    const std::vector<uint8_t> image = test::PatternImage(300);
    SetImage(Map(), image);
    Press(BootLoaderRequestOpen, 16, true);
    Run();
    // The gauge shows k + 1 for block k, so the failed block 1 stands at position 2 of 3.
    EXPECT_EQ(view.position, 2u);   // block 1 shown as the failed one
    EXPECT_TRUE(view.HasCall("step-red 1"));
    EXPECT_EQ(loader->Blocks().size(), 1u);
    std::vector<uint8_t> first(image.begin(), image.begin() + 128);
    EXPECT_EQ(loader->FlashRange(0, 128), first);
}

TEST_F(BootChain, LoaderVersionRefusedIsShownAtOnce) {
    loader->SetFault(BootStep::Descriptor, StepFault::Status(255));
    Press(BootLoaderRequestDescriptor, 16);
    Run();
    // One message in spite of 16 retries: a refused version is final, because asking again would
    // bring the same answer.
    EXPECT_EQ(view.loaderErrors, 1);
    EXPECT_TRUE(view.red);
}

TEST_F(BootChain, ImageWithoutBlocksEndsAtProgramStart) {
    // No words means no blocks, so the chain has nothing to send after the program start. It must
    // end there as failed, without a block frame or a close.
    ASSERT_TRUE(BootLoaderSetImage(Map(), 0, 0, 0, 64, 0));
    Press(BootLoaderRequestOpen, 16, true);
    EXPECT_EQ(Run(), "30 40 03 20 20 20 21");
    ExpectEnded(true);
}

TEST(BootStepHandling, BusyEraseIsAskedAgainOnlyABoundedNumberOfTimes) {
    TRegisterMapRef map = MakeMap();
    BootLoaderRequestErase(*map);
    BootLoaderSetRetries(*map, 1);
    TBootLoaderSession& s = *map->bootLoader;
    test::TBootViewRecorder view;
    int asked = 0;
    // The 5000 passes only keep the test from running endlessly if there were no limit; the number
    // must stay above kBootEraseBusyLimit.
    for (; asked < 5000; ++asked) {
        // Plays the poll cycle by hand: the waiting bit is taken, the step becomes the current one
        // and a busy answer arrives.
        s.pendingSteps = 0;   // taken by the poll cycle
        s.currentStep = uint8_t(TBootLoaderStep::Erase);
        s.stepStatus = kBootStatusBusy;
        if (BootLoaderStepHandling(*map, true, &view, {})) break;
        // Bit 5 is the erase step, set again by the step handling to ask once more.
        ASSERT_EQ(s.pendingSteps, 1u << 5);
        ASSERT_EQ(s.retries, 1);   // busy answers use no retry
    }
    // The loop leaves at the first call that gives up, so asked counts the calls before it, which
    // requested the erase again.
    EXPECT_EQ(asked, kBootEraseBusyLimit);
    EXPECT_TRUE(view.red);
    EXPECT_EQ(s.pendingSteps, 0);
}

TEST(BootStepHandling, MapWithoutSessionIsLeftAlone) {
    TRegisterMapRef none;
    ASSERT_TRUE(RegisterMapCreate(none, kKindCharger, 1, nullptr, 0, false));
    test::TBootViewRecorder view;
    // The false return also tells the caller that no transfer has ended, so polling is not resumed
    // for a device without a boot loader.
    EXPECT_FALSE(BootLoaderStepHandling(*none, true, &view, {}));
    EXPECT_TRUE(view.calls.empty());
}

}  // namespace
}  // namespace kelvora
