// The boot-loader protocol: how the program loads new firmware into a device
// over the same RS-485 line.
//
// The inverter, the earlier cell monitor and the remote panel have a boot
// loader that answers frames of its own at the device's Modbus address:
// 0x30 open, 0x31 close, 0x40 read the descriptor, 0x03 read the CPU (or
// program) information, 0x20 erase, 0x21 program (program start, then the
// image in blocks of 64 words). The register map of such a device carries a
// TBootLoaderSession. The firmware loader requests steps by setting pending
// bits; the poll cycle turns them into special transactions; the frame layer
// calls this unit's builders and parsers by the exchange's command code; after
// every reply and every time-out of a step the slot's handler runs the step
// handling, which checks the step's status, shows the result, and requests
// the next step, repeats the step, or ends the chain.
//
// Builders and parsers run on the port thread under RegisterMapLock(); every
// other function runs on the main thread (the step handling inside the port
// thread's reply and time-out calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/registermap.h"
#include "link/rtuframe.h"

namespace kelvora {

// Step bits of the pending steps; bit 9 marks the automatic chain.
enum class TBootLoaderStep : uint8_t {
    Open = 0,
    Descriptor = 1,
    CpuInfo = 2,
    ProgramInfo = 3,
    Nothing = 4,
    Erase = 5,
    ProgramStart = 6,
    Blocks = 7,
    Close = 8,
};
constexpr uint16_t kBootLoaderAutoBit = 9;
constexpr uint16_t kBootLoaderStepMask = 0x01FF;   // bits of the steps, without the automatic bit

// Command codes of the exchange record, by step.
enum TBootLoaderCommand : uint8_t {
    kCmdBootRead = 26,        // 0x03, CPU or program information
    kCmdBootErase = 32,       // 0x20
    kCmdBootProgram = 33,     // 0x21
    kCmdBootNothing = 34,     // no frame
    kCmdBootOpen = 35,        // 0x30
    kCmdBootClose = 36,       // 0x31
    kCmdBootDescriptor = 37,  // 0x40
};

// Function codes on the wire.
constexpr uint8_t kFnBootRead = 0x03;
constexpr uint8_t kFnBootErase = 0x20;
constexpr uint8_t kFnBootProgram = 0x21;
constexpr uint8_t kFnBootOpen = 0x30;
constexpr uint8_t kFnBootClose = 0x31;
constexpr uint8_t kFnBootDescriptor = 0x40;

// Step status values.
constexpr uint8_t kBootStatusNone = 0;        // requested, no reply yet (or timed out)
constexpr uint8_t kBootStatusAccepted = 1;
constexpr uint8_t kBootStatusAcceptedToo = 2; // also accepted by program start and blocks
constexpr uint8_t kBootStatusBusy = 128;      // erase still running
constexpr uint8_t kBootStatusRefused = 255;   // exception reply; descriptor: version not supported
constexpr uint8_t kBootExceptionBusy = 6;     // exception code of a busy erase

// Repetitions set before a step.
constexpr uint8_t kBootRetriesWindow = 16;       // open, descriptor, CPU information, close from the window
constexpr uint8_t kBootRetriesWindowErase = 32;
constexpr uint8_t kBootRetriesAutoDescriptor = 4;
constexpr uint8_t kBootRetriesAuto = 16;         // CPU information, erase, close in the chain
constexpr uint8_t kBootRetriesProgram = 4;       // program start and each block
// Busy answers of one erase waited for at most (about 36 s at the shortest
// rest time of 20 ms: a flash erase takes a few seconds).
constexpr uint16_t kBootEraseBusyLimit = 1000;

constexpr uint16_t kBootBlockWords = 64;
// The block count is 16-bit: at most 65535 blocks of 64 words.
constexpr uint32_t kBootMaxBlocks = 0xFFFF;
constexpr uint32_t kBootMaxImageBytes = kBootMaxBlocks * kBootBlockWords * 2;   // 8 388 480

// The descriptor reply image (8 words).
struct TBootLoaderDescriptor {
    uint16_t Version = 0;
    uint16_t SkillEnc = 0;
    uint16_t Encription = 0;
    uint16_t Reserve_0 = 0;
    uint16_t Reserve_1 = 0;
    uint16_t Reserve_2 = 0;
    uint16_t Reserve_3 = 0;
    uint16_t Reserve_4 = 0;
};
// The CPU-information reply image (11 words; IDreg2 and IDreg3 take two each).
struct TBootLoaderCpuInfo {
    uint16_t IDreg0 = 0;
    uint16_t IDreg1 = 0;
    uint32_t IDreg2 = 0;
    uint32_t IDreg3 = 0;
    uint16_t Revision = 0;
    uint16_t DeviceID = 0;
    uint16_t FlashSize = 0;
    uint16_t FlashFree = 0;
    uint16_t AppIntegrityFalse = 0;
};
// From the images of a data record (8 and 11 words; a 32-bit value is one
// host-order integer over its two words, as the register codec stores it).
TBootLoaderDescriptor BootLoaderDescriptorOf(const uint16_t* image);
TBootLoaderCpuInfo BootLoaderCpuInfoOf(const uint16_t* image);

// ---- Session operations (main thread, under RegisterMapLock()) ----------

// Replaces the image: allocates image words x 2 bytes (0xFF: erased flash,
// which is also the value of the padding byte of an odd-sized image), stores
// the geometry and the block count. False (session without image, words and
// block count 0) when the memory cannot be had; false without any change for
// a map without session, block words 0 or more than 65535 blocks.
bool BootLoaderSetImage(TDeviceRegisterMap& map, uint32_t imageBytes, uint32_t startAddress,
                        uint32_t imageWords, uint16_t blockWords, uint16_t encryptionKind);
// Puts file bytes into the image at a byte offset (bytes beyond the image
// are dropped); the byte at an offset, 0xFF beyond the image.
void BootLoaderPutImageBytes(TBootLoaderSession& session, uint32_t offset, const uint8_t* bytes, size_t n);
uint8_t BootLoaderImageByte(const TBootLoaderSession& session, uint32_t offset);

// Step requests: step status 0, the step's bit set, the chain marked active.
bool BootLoaderRequestOpen(TDeviceRegisterMap& map);
bool BootLoaderRequestDescriptor(TDeviceRegisterMap& map);
bool BootLoaderRequestCpuInfo(TDeviceRegisterMap& map);
bool BootLoaderRequestErase(TDeviceRegisterMap& map);
bool BootLoaderRequestClose(TDeviceRegisterMap& map);
// Programming mode 0 (program start) or 1 (blocks from block 0).
bool BootLoaderRequestProgramStart(TDeviceRegisterMap& map);
bool BootLoaderRequestBlocks(TDeviceRegisterMap& map);
// Retries of the step about to be sent (and the busy answers an erase may
// give); null for a map without session.
TBootLoaderSession* BootLoaderSetRetries(TDeviceRegisterMap& map, uint8_t count);
// Current step 0, no pending step (the automatic bit included), chain ended.
bool BootLoaderReset(TDeviceRegisterMap& map);
bool BootLoaderSetAuto(TDeviceRegisterMap& map);
bool BootLoaderIsAuto(const TDeviceRegisterMap& map);
// Steps of the map were requested and their chain has not ended.
bool BootLoaderTransferActive(const TDeviceRegisterMap& map);

// ---- Status checks of the step handling ---------------------------------
bool IsOpenReplyOk(const TBootLoaderSession& session);
bool IsCloseReplyOk(const TBootLoaderSession& session);
// 1 accepted, 16 version not supported (status 255), 0 otherwise.
int CheckDescriptorReply(const TBootLoaderSession& session);
bool IsInfoReplyOk(const TBootLoaderSession& session);
// 1 erased, 2 busy, 0 otherwise.
int CheckEraseReply(const TBootLoaderSession& session);
bool IsProgramReplyOk(const TBootLoaderSession& session);
// Retries left: one is used up and the step is repeated (true).
bool NextRetry(TBootLoaderSession& session);
// Kind 0 always; otherwise the boot loader must know enciphering (SkillEnc)
// and bit (kind - 1) of Encription must be set.
bool IsEncryptionSupported(uint16_t encryptionKind, uint16_t skillEnc, uint16_t encription);

// ---- Frames (port thread) -----------------------------------------------
// Each writes its frame with CRC into the buffer and returns the function
// code; 0 (frame empty) when the frame cannot be built.
uint8_t BuildOpenFrame(uint8_t address, TFrameBuffer& frame);
uint8_t BuildCloseFrame(uint8_t address, TFrameBuffer& frame);
uint8_t BuildEraseFrame(uint8_t address, TFrameBuffer& frame);
uint8_t BuildDescriptorFrame(uint8_t address, uint32_t first, uint16_t count, TFrameBuffer& frame);
uint8_t BuildBootReadFrame(uint8_t address, uint32_t first, uint16_t count, TFrameBuffer& frame);
// Program start (mode 0: the image size) or block (mode 1: the words from
// first - start address, which must lie inside the image).
uint8_t BuildProgramFrame(uint8_t address, uint32_t first, uint16_t count, const TBootLoaderSession& session,
                          TFrameBuffer& frame);

// Reply parsers, after the address, length and CRC checks of ParseReply;
// exception is the reply's exception code (0 for a normal reply). False
// when the reply is too short for what it must carry (nothing stored).
bool ParseOpenReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session);
bool ParseCloseReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session);
bool ParseProgramReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session);
bool ParseEraseReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session);
bool ParseDescriptorReply(uint8_t exception, uint16_t count, const TFrameBuffer& frame,
                          TBootLoaderSession& session);
bool ParseBootReadReply(uint8_t exception, uint16_t count, const TFrameBuffer& frame, TBootLoaderSession& session);

// The frame layer's entry points, by the exchange's command code.
bool BootLoaderBuildRequest(TDeviceRegisterMap& map, TFrameBuffer& frame);
bool BootLoaderParseReply(TDeviceRegisterMap& map, const TFrameBuffer& frame);
// Plugs the two into the frame layer (SetBootLoaderFrameHandlers).
void BootLoaderInstallFrameHandlers();

// ---- Step handling (main thread) ----------------------------------------

// What the firmware loader window shows of the steps. Without a window the
// handling goes on alone.
class TBootLoaderView {
public:
    virtual ~TBootLoaderView() = default;
    virtual void ResetGauge() {}
    virtual void CompleteGauge(bool /*failed*/) {}
    virtual void StartGauge(uint32_t /*blocks*/) {}
    // Progress min(n, k + 1); true when k + 1 >= n.
    virtual bool StepGauge(uint32_t n, uint32_t k, bool /*failed*/) { return k + 1 >= n; }
    virtual void ShowOpenedState() {}
    virtual void ShowClosedState() {}
    virtual void ShowDescriptor(const TBootLoaderDescriptor& /*descriptor*/) {}
    virtual void ShowCpuInfo(const TBootLoaderCpuInfo& /*info*/) {}
    virtual void ShowLoaderError() {}
    // The device gave no accepted reply to the step within its retries: the
    // chain has ended (the gauge is red, normal polling resumes).
    virtual void ShowNoAnswer(TBootLoaderStep /*step*/) {}
    // The port closed while the step was pending or on the wire: the chain
    // has ended with it (the gauge is red, normal polling resumes at the
    // next open).
    virtual void ShowPortClosed(TBootLoaderStep /*step*/) {}
};

// The data record's reply images (null: the record lacks it, its display is
// skipped).
struct TBootLoaderImages {
    const uint16_t* descriptor = nullptr;   // 8 words
    const uint16_t* cpuInfo = nullptr;      // 11 words
};

// The step handling after a reply (answered: the reply was accepted) or a
// time-out of a special transaction, by the session's current step. True
// when normal polling of the device is to resume now: after the close step,
// and after every failure that ends the chain.
//
// Beyond the plain chain: a step without an accepted reply reads as status 0
// (a block is never counted as accepted on the status of the block before);
// program start and blocks are repeated up to 4 times when they get no
// accepted reply (a block from where it stopped, with 4 retries again after
// each accepted block) and fail at once on a refusal; a busy erase is asked
// again at most kBootEraseBusyLimit times; program start of an image without
// blocks fails.
bool BootLoaderStepHandling(TDeviceRegisterMap& map, bool answered, TBootLoaderView* view,
                            const TBootLoaderImages& images);

}  // namespace kelvora
