/*
 * Runs a device's boot loader by way of one session record in the register map. A request function
 * sets a step bit and clears the status; the build entry point turns the exchange's command code
 * into a frame; the parse entry point reduces the reply to a status byte, plus words for the two
 * reads. The step handling then reads that status and the current step, and requests the next
 * step, repeats this one or resets the session. Without a session these entry points return false,
 * so a map must be given one first.
 */
#include "link/bootloaderprotocol.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kelvora {

namespace {

// A boot-loader read reply carries its words from byte 4 on; with the CRC
// the frame buffer of 256 bytes holds at most 125 of them.
constexpr uint16_t kMaxBootReadCount = 125;

// Step n becomes mask 1 << n: Blocks (7) gives 0x80 and Close (8) gives 0x100, which leaves bit 9
// free for the automatic flag.
uint16_t StepBit(TBootLoaderStep step) { return uint16_t(1u << uint8_t(step)); }

bool Request(TDeviceRegisterMap& map, TBootLoaderStep step) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    // The old status has to go, or an accepted reply to the previous step could be read as the
    // answer to this one.
    s->stepStatus = kBootStatusNone;
    // Or-ed in, so the automatic bit in the same word survives the request.
    s->pendingSteps |= StepBit(step);
    s->transferActive = true;
    return true;
}

// Blocks from block k on: the transfer begins there.
bool RequestBlocksFrom(TDeviceRegisterMap& map, uint32_t k) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    // Mode 1 makes BuildProgramFrame send image words; with 0 left from program start it would
    // send the image size again.
    s->programmingMode = 1;
    s->firstBlock = k;
    return Request(map, TBootLoaderStep::Blocks);
}

// Big-endian, as the header fields of the frames need it: 0x1234 is written as 12 34.
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Copies the frame body into the buffer and appends the CRC, low byte first.
// False (frame empty) when it does not fit.
bool Finish(const uint8_t* body, size_t n, TFrameBuffer& frame) {
    // The smaller of the declared capacity and the real array size, so a capacity set too large
    // cannot lead to a write past the array.
    const size_t capacity = std::min<size_t>(frame.capacity, sizeof frame.data);
    frame.length = 0;
    if (n + 2 > capacity) return false;
    std::memcpy(frame.data, body, n);
    const uint16_t crc = Crc16Modbus(body, n);
    frame.data[n] = uint8_t(crc & 0xFF);
    frame.data[n + 1] = uint8_t(crc >> 8);
    frame.length = uint16_t(n + 2);
    return true;
}

// Three body bytes plus CRC make a 5-byte frame. Returning the function code doubles as success,
// which works because none of the codes passed here is 0.
uint8_t BuildShortFrame(uint8_t address, uint8_t function, uint8_t argument, TFrameBuffer& frame) {
    const uint8_t body[3] = {address, function, argument};
    return Finish(body, sizeof body, frame) ? function : 0;
}

// Bytes of the reply before its CRC (ParseReply has checked the length and
// the CRC).
size_t BodyBytes(const TFrameBuffer& frame) {
    const size_t n = std::min<size_t>(frame.length, sizeof frame.data);
    // A frame shorter than its CRC counts as empty; the plain subtraction would wrap to a huge
    // size and defeat the length checks of the callers.
    return n >= 2 ? n - 2 : 0;
}

// The status byte (byte 3) of a normal reply.
bool ParseStatusReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session) {
    // An exception is still a complete answer, so the result is true and the refusal is left to
    // the step handling to judge.
    if (exception != 0) {
        session.stepStatus = kBootStatusRefused;
        return true;
    }
    // Byte 3 exists from 4 body bytes on, that is 6 bytes with the CRC.
    if (BodyBytes(frame) < 4) return false;
    session.stepStatus = frame.data[3];
    return true;
}

// count big-endian words from byte 4 on into the reply buffer. The reply
// must carry all of them.
bool TakeWords(uint16_t count, const TFrameBuffer& frame, std::vector<uint16_t>& reply) {
    // For 8 words the body must hold 4 + 16 = 20 bytes. Checked before the first store, so a short
    // reply leaves the buffer as it was.
    if (BodyBytes(frame) < 4 + 2 * size_t(count)) return false;
    // The buffer is not resized: words beyond its size are dropped, and the reply still counts as
    // complete.
    const size_t n = std::min<size_t>(count, reply.size());
    for (size_t k = 0; k < n; ++k)
        reply[k] = uint16_t((frame.data[4 + 2 * k] << 8) | frame.data[5 + 2 * k]);
    return true;
}

}  // namespace

TBootLoaderDescriptor BootLoaderDescriptorOf(const uint16_t* image) {
    TBootLoaderDescriptor d;
    // Without an image the caller gets a descriptor of zeros.
    if (!image) return d;
    d.Version = image[0];
    d.SkillEnc = image[1];
    d.Encription = image[2];
    d.Reserve_0 = image[3];
    d.Reserve_1 = image[4];
    d.Reserve_2 = image[5];
    d.Reserve_3 = image[6];
    d.Reserve_4 = image[7];
    return d;
}

TBootLoaderCpuInfo BootLoaderCpuInfoOf(const uint16_t* image) {
    TBootLoaderCpuInfo c;
    if (!image) return c;
    c.IDreg0 = image[0];
    c.IDreg1 = image[1];
    // Copied bytewise, since a uint16_t pointer need not be aligned for a 32-bit read. Words 2 and
    // 3 go into IDreg2, words 4 and 5 into IDreg3, in host order.
    std::memcpy(&c.IDreg2, image + 2, sizeof c.IDreg2);
    std::memcpy(&c.IDreg3, image + 4, sizeof c.IDreg3);
    c.Revision = image[6];
    c.DeviceID = image[7];
    c.FlashSize = image[8];
    c.FlashFree = image[9];
    c.AppIntegrityFalse = image[10];
    return c;
}

// ---- Session operations -------------------------------------------------

bool BootLoaderSetImage(TDeviceRegisterMap& map, uint32_t imageBytes, uint32_t startAddress,
                        uint32_t imageWords, uint16_t blockWords, uint16_t encryptionKind) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s || blockWords == 0) return false;
    // Rounded up so that a partial last block counts: 130 words in blocks of 64 give 2 + 1 = 3. An
    // image of 0 words is accepted here with 0 blocks; the program start step later fails on it.
    const uint32_t blocks = imageWords / blockWords + (imageWords % blockWords ? 1 : 0);
    if (blocks > kBootMaxBlocks) return false;
    // The old image is released before the new one is allocated, so the two never take memory
    // together. Words and block count drop to 0 at once, which leaves a consistent session without
    // image if the allocation fails.
    s->image.clear();
    s->image.shrink_to_fit();
    s->words = 0;
    s->blockCount = 0;
    try {
        s->image.assign(imageWords, 0xFFFF);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // The geometry is stored after the allocation has succeeded. imageSize is in bytes and is what
    // program start sends; words and blockCount are what the block transfer is measured by.
    s->imageSize = imageBytes;
    s->startAddress = startAddress;
    s->words = imageWords;
    s->wordsPerBlock = blockWords;
    s->blockCount = blocks;
    s->encryptionKind = encryptionKind;
    s->encrypted = encryptionKind != 0;
    return true;
}

void BootLoaderPutImageBytes(TBootLoaderSession& session, uint32_t offset, const uint8_t* bytes, size_t n) {
    if (!bytes) return;
    if (offset % 2 == 0) {
        // Whole words at once (a whole image is put this way): low byte first.
        const size_t first = offset / 2;
        // Limited to the room left in the image, and 0 when the start lies beyond it. Example:
        // offset 4 with 5 bytes fills words 2 and 3, and the loop below puts the fifth byte at
        // offset 8.
        const size_t words = first < session.image.size() ? std::min(n / 2, session.image.size() - first) : 0;
        uint16_t* out = session.image.data() + first;
        for (size_t w = 0; w < words; ++w) out[w] = uint16_t(bytes[2 * w] | (bytes[2 * w + 1] << 8));
        offset += uint32_t(2 * words);
        bytes += 2 * words;
        n -= 2 * words;
    }
    for (size_t i = 0; i < n; ++i) {
        // Computed in 64 bits, because a 32-bit sum near the top of the range would wrap and
        // overwrite the start of the image.
        const uint64_t at = uint64_t(offset) + i;
        const uint64_t w = at / 2;
        if (w >= session.image.size()) return;
        // One half of the word is replaced and the other kept. The last byte of an odd-sized image
        // therefore leaves the 0xFF padding in the high half.
        uint16_t& word = session.image[size_t(w)];
        if (at % 2 == 0)
            word = uint16_t((word & 0xFF00) | bytes[i]);
        else
            word = uint16_t((word & 0x00FF) | (bytes[i] << 8));
    }
}

// Mirrors the byte order of BootLoaderPutImageBytes: offset 5 is the high byte of word 2.
uint8_t BootLoaderImageByte(const TBootLoaderSession& session, uint32_t offset) {
    const uint32_t w = offset / 2;
    if (w >= session.image.size()) return 0xFF;
    const uint16_t word = session.image[w];
    return offset % 2 == 0 ? uint8_t(word & 0xFF) : uint8_t(word >> 8);
}

// These requests share one signature so that the step handling can pass them to Next and Retry as
// function pointers.
bool BootLoaderRequestOpen(TDeviceRegisterMap& map) { return Request(map, TBootLoaderStep::Open); }
bool BootLoaderRequestDescriptor(TDeviceRegisterMap& map) { return Request(map, TBootLoaderStep::Descriptor); }
bool BootLoaderRequestCpuInfo(TDeviceRegisterMap& map) { return Request(map, TBootLoaderStep::CpuInfo); }
bool BootLoaderRequestErase(TDeviceRegisterMap& map) { return Request(map, TBootLoaderStep::Erase); }
bool BootLoaderRequestClose(TDeviceRegisterMap& map) { return Request(map, TBootLoaderStep::Close); }

bool BootLoaderRequestProgramStart(TDeviceRegisterMap& map) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    // Set before the request so that the builder sends the 4-byte image size instead of image
    // words.
    s->programmingMode = 0;
    return Request(map, TBootLoaderStep::ProgramStart);
}

bool BootLoaderRequestBlocks(TDeviceRegisterMap& map) { return RequestBlocksFrom(map, 0); }

TBootLoaderSession* BootLoaderSetRetries(TDeviceRegisterMap& map, uint8_t count) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return nullptr;
    s->retries = count;
    // The busy allowance is refilled here and not in the erase request, so repeated requests
    // during one erase keep counting down.
    s->busyLeft = kBootEraseBusyLimit;
    return s;
}

// The image, its geometry, the reply buffers and the retry count stay, so a new chain can be
// started with the same image.
bool BootLoaderReset(TDeviceRegisterMap& map) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    s->currentStep = 0;
    s->pendingSteps = 0;
    s->firstBlock = 0;
    s->transferActive = false;
    return true;
}

bool BootLoaderSetAuto(TDeviceRegisterMap& map) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    s->pendingSteps |= uint16_t(1u << kBootLoaderAutoBit);
    return true;
}

bool BootLoaderIsAuto(const TDeviceRegisterMap& map) {
    return map.bootLoader && (map.bootLoader->pendingSteps & (1u << kBootLoaderAutoBit));
}

bool BootLoaderTransferActive(const TDeviceRegisterMap& map) {
    // The automatic bit alone does not count as a transfer. The flag is tested as well because
    // after an accepted block the step handling makes no new request, yet the transfer goes on.
    return map.bootLoader && (map.bootLoader->transferActive || (map.bootLoader->pendingSteps & kBootLoaderStepMask));
}

// ---- Status checks ------------------------------------------------------

bool IsOpenReplyOk(const TBootLoaderSession& s) { return s.stepStatus == kBootStatusAccepted; }
bool IsCloseReplyOk(const TBootLoaderSession&) { return true; }

int CheckDescriptorReply(const TBootLoaderSession& s) {
    if (s.stepStatus == kBootStatusAccepted) return 1;
    // 255 comes from an exception reply or from the status byte itself. It gets its own result
    // because the step handling ends the chain on it, while 0 leads to a repeat.
    if (s.stepStatus == kBootStatusRefused) return 16;
    return 0;
}

bool IsInfoReplyOk(const TBootLoaderSession& s) { return s.stepStatus == kBootStatusAccepted; }

// A refusal falls under 0 here, so an erase that is refused is repeated as long as retries are
// left.
int CheckEraseReply(const TBootLoaderSession& s) {
    if (s.stepStatus == kBootStatusAccepted) return 1;
    if (s.stepStatus == kBootStatusBusy) return 2;
    return 0;
}

bool IsProgramReplyOk(const TBootLoaderSession& s) {
    return s.stepStatus == kBootStatusAccepted || s.stepStatus == kBootStatusAcceptedToo;
}

// The count is of repetitions, not of tries: with 4 set, a step can go out 5 times.
bool NextRetry(TBootLoaderSession& s) {
    if (s.retries == 0) return false;
    --s.retries;
    return true;
}

bool IsEncryptionSupported(uint16_t kind, uint16_t skillEnc, uint16_t encription) {
    if (kind == 0) return true;
    // Encription has 16 bits, so a kind above 16 has none to test and must not reach the shift.
    if (skillEnc == 0 || kind > 16) return false;
    // Kind 3 tests bit 2: Encription 0x0004 supports it, 0x0003 does not.
    return (encription >> (kind - 1)) & 1;
}

// ---- Frames -------------------------------------------------------------

uint8_t BuildOpenFrame(uint8_t address, TFrameBuffer& frame) {
    return BuildShortFrame(address, kFnBootOpen, 0x01, frame);
}

uint8_t BuildCloseFrame(uint8_t address, TFrameBuffer& frame) {
    return BuildShortFrame(address, kFnBootClose, 0x01, frame);
}

uint8_t BuildEraseFrame(uint8_t address, TFrameBuffer& frame) {
    return BuildShortFrame(address, kFnBootErase, 0x00, frame);
}

uint8_t BuildDescriptorFrame(uint8_t address, uint32_t first, uint16_t count, TFrameBuffer& frame) {
    // Emptied first, because the range check returns without passing through Finish and an old
    // frame must not remain to be sent.
    frame.length = 0;
    // The exchange holds the first register in 32 bits but the frame has 16 for it; a larger value
    // is rejected rather than cut.
    if (first > 0xFFFF || count == 0 || count > kMaxBootReadCount) return 0;
    uint8_t body[7] = {address, kFnBootDescriptor, 0x01};
    PutU16(body + 3, uint16_t(first));
    PutU16(body + 5, count);
    return Finish(body, sizeof body, frame) ? kFnBootDescriptor : 0;
}

uint8_t BuildBootReadFrame(uint8_t address, uint32_t first, uint16_t count, TFrameBuffer& frame) {
    frame.length = 0;
    if (first > 0xFFFF || count == 0 || count > kMaxBootReadCount) return 0;
    // The layout of a Modbus read of holding registers: the first register starts at byte 2, one
    // byte earlier than in the descriptor frame.
    uint8_t body[6] = {address, kFnBootRead};
    PutU16(body + 2, uint16_t(first));
    PutU16(body + 4, count);
    return Finish(body, sizeof body, frame) ? kFnBootRead : 0;
}

uint8_t BuildProgramFrame(uint8_t address, uint32_t first, uint16_t count, const TBootLoaderSession& s,
                          TFrameBuffer& frame) {
    frame.length = 0;
    uint8_t body[kFrameCapacity];
    body[0] = address;
    body[1] = kFnBootProgram;
    body[2] = s.readTarget;
    body[3] = s.programmingMode;
    // The frame has one byte for the kind, so its low byte is sent.
    body[4] = uint8_t(s.encryptionKind);
    // Program start has a fixed body of 9 bytes: the 5 common ones and the image size. It ignores
    // first and count.
    if (s.programmingMode == 0) {
        PutU32(body + 5, s.imageSize);
        return Finish(body, 9, frame) ? kFnBootProgram : 0;
    }
    // A first register below the start address would wrap in the subtraction that follows.
    if (s.programmingMode != 1 || count == 0 || first < s.startAddress) return 0;
    const uint64_t offset = uint64_t(first) - s.startAddress;
    // Only words of the image are ever sent, whatever the exchange holds.
    if (offset + count > s.image.size() || offset + count > s.words) return 0;
    // A block of 64 words takes 11 + 128 = 139 bytes, 141 with the CRC.
    const size_t n = 11 + 2 * size_t(count);
    if (n + 2 > sizeof body) return 0;
    // first counts in words, the address sent in bytes from the start address. With start 0x1000
    // and first 0x1080 the offset is 128 words, so the address sent is 0x1100.
    PutU32(body + 5, uint32_t(s.startAddress + 2 * offset));
    PutU16(body + 9, uint16_t(2 * count));
    for (size_t k = 0; k < count; ++k) {
        const uint16_t word = s.image[size_t(offset) + k];
        // Low byte first, unlike the big-endian fields before it: this gives back the file's own
        // byte order, as BootLoaderPutImageBytes stored it.
        body[11 + 2 * k] = uint8_t(word & 0xFF);
        body[12 + 2 * k] = uint8_t(word >> 8);
    }
    return Finish(body, n, frame) ? kFnBootProgram : 0;
}

bool ParseOpenReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session) {
    return ParseStatusReply(exception, frame, session);
}

bool ParseCloseReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session) {
    return ParseStatusReply(exception, frame, session);
}

bool ParseProgramReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session) {
    return ParseStatusReply(exception, frame, session);
}

bool ParseEraseReply(uint8_t exception, const TFrameBuffer& frame, TBootLoaderSession& session) {
    if (exception != 0) {
        // A busy device may answer with this exception or with status byte 128; both end as the
        // same status, so CheckEraseReply needs one test.
        session.stepStatus = exception == kBootExceptionBusy ? kBootStatusBusy : kBootStatusRefused;
        return true;
    }
    return ParseStatusReply(0, frame, session);
}

bool ParseDescriptorReply(uint8_t exception, uint16_t count, const TFrameBuffer& frame,
                          TBootLoaderSession& session) {
    if (exception != 0) {
        session.stepStatus = kBootStatusRefused;
        return true;
    }
    if (BodyBytes(frame) < 4) return false;
    // Kept in a local until the words are checked, so a rejected reply leaves the session's status
    // alone. TakeWords must stay the left operand below: it stores the words as a side effect,
    // whatever the status.
    const uint8_t status = frame.data[3];
    // A refusal carries no words; an accepted descriptor must carry all of them.
    if (!TakeWords(count, frame, session.descriptorReply) && status == kBootStatusAccepted) return false;
    session.stepStatus = status;
    return true;
}

bool ParseBootReadReply(uint8_t exception, uint16_t count, const TFrameBuffer& frame, TBootLoaderSession& session) {
    if (exception != 0) {
        session.stepStatus = kBootStatusRefused;
        return true;
    }
    std::vector<uint16_t>* reply = nullptr;
    if (session.readTarget == 0)
        reply = &session.cpuInfoReply;
    else if (session.readTarget == 1)
        reply = &session.programInfoReply;
    else
        return true;   // no buffer for it: nothing stored, the status stays
    // This reply's status byte is not looked at: carrying the full count of words is what makes it
    // accepted.
    if (!TakeWords(count, frame, *reply)) return false;
    session.stepStatus = kBootStatusAccepted;
    return true;
}

bool BootLoaderBuildRequest(TDeviceRegisterMap& map, TFrameBuffer& frame) {
    // Together with the builders, which leave the frame empty on failure, this makes a false
    // result mean an empty frame.
    frame.length = 0;
    const TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    const TRegisterExchange& ex = map.exchange;
    uint8_t fn = 0;
    switch (ex.commandCode) {
    case kCmdBootOpen: fn = BuildOpenFrame(map.address, frame); break;
    case kCmdBootClose: fn = BuildCloseFrame(map.address, frame); break;
    case kCmdBootErase: fn = BuildEraseFrame(map.address, frame); break;
    case kCmdBootDescriptor: fn = BuildDescriptorFrame(map.address, ex.firstRegister, ex.registerCount, frame); break;
    case kCmdBootRead: fn = BuildBootReadFrame(map.address, ex.firstRegister, ex.registerCount, frame); break;
    case kCmdBootProgram: fn = BuildProgramFrame(map.address, ex.firstRegister, ex.registerCount, *s, frame); break;
    default: break;   // 34 and anything else: no frame
    }
    return fn != 0;
}

bool BootLoaderParseReply(TDeviceRegisterMap& map, const TFrameBuffer& frame) {
    TBootLoaderSession* s = map.bootLoader.get();
    if (!s) return false;
    const TRegisterExchange& ex = map.exchange;
    const uint8_t exception = ex.exceptionCode;
    switch (ex.commandCode) {
    case kCmdBootOpen: return ParseOpenReply(exception, frame, *s);
    case kCmdBootClose: return ParseCloseReply(exception, frame, *s);
    case kCmdBootErase: return ParseEraseReply(exception, frame, *s);
    case kCmdBootProgram: return ParseProgramReply(exception, frame, *s);
    case kCmdBootDescriptor: return ParseDescriptorReply(exception, ex.registerCount, frame, *s);
    case kCmdBootRead: return ParseBootReadReply(exception, ex.registerCount, frame, *s);
    // No frame went out for this code, so there is nothing to parse and the status stays as it is.
    case kCmdBootNothing: return true;
    default: return false;
    }
}

void BootLoaderInstallFrameHandlers() { SetBootLoaderFrameHandlers(BootLoaderBuildRequest, BootLoaderParseReply); }

// ---- Step handling ------------------------------------------------------

namespace {

// Handles one reply or time-out and is then dropped; what must last until the next one lives in
// the session. The constructor dereferences map.bootLoader, so the caller has to check it first.
// The view may be null.
class TStepHandling {
public:
    TStepHandling(TDeviceRegisterMap& map, TBootLoaderView* view, const TBootLoaderImages& images)
        : map_(map), s_(*map.bootLoader), view_(view), images_(images) {}

    bool Run(bool answered) {
        // Without an accepted reply the step has no status of its own: the
        // status held now may be that of an earlier frame of the step.
        if (!answered) s_.stepStatus = kBootStatusNone;
        answered_ = answered;
        // Read before the switch, since a reset within it clears the automatic bit.
        const bool automatic = BootLoaderIsAuto(map_);
        bool transferGoesOn = false;
        switch (TBootLoaderStep(s_.currentStep)) {
        case TBootLoaderStep::Open:
            if (IsOpenReplyOk(s_)) {
                if (view_) view_->CompleteGauge(false);
                if (view_) view_->ShowOpenedState();
                // Outside the automatic chain nothing further is requested, and the transfer ends
                // with this step.
                if (automatic) Next(BootLoaderRequestDescriptor, kBootRetriesAutoDescriptor);
            } else {
                Retry(BootLoaderRequestOpen);
            }
            break;
        case TBootLoaderStep::Descriptor:
            switch (CheckDescriptorReply(s_)) {
            case 1:
                if (view_) view_->CompleteGauge(false);
                if (view_ && images_.descriptor) view_->ShowDescriptor(BootLoaderDescriptorOf(images_.descriptor));
                if (!automatic) break;
                // The check reads SkillEnc and Encription from the session's reply buffer, not
                // from the data record, so it works when the record has no descriptor image.
                if (IsEncryptionSupported(s_.encryptionKind, Word(s_.descriptorReply, 1), Word(s_.descriptorReply, 2)))
                    Next(BootLoaderRequestCpuInfo, kBootRetriesAuto);
                else
                    Fail();
                break;
            case 16:
                // Asking again would not change an unsupported version, so the chain ends here
                // without using up retries.
                if (view_) view_->CompleteGauge(true);
                if (view_) view_->ShowLoaderError();
                BootLoaderReset(map_);
                resume_ = true;
                break;
            default: Retry(BootLoaderRequestDescriptor); break;
            }
            break;
        case TBootLoaderStep::CpuInfo:
            if (IsInfoReplyOk(s_)) {
                if (view_) view_->CompleteGauge(false);
                if (view_ && images_.cpuInfo) view_->ShowCpuInfo(BootLoaderCpuInfoOf(images_.cpuInfo));
                if (automatic) Next(BootLoaderRequestErase, kBootRetriesAuto);
            } else {
                Retry(BootLoaderRequestCpuInfo);
            }
            break;
        case TBootLoaderStep::Erase:
            switch (CheckEraseReply(s_)) {
            case 1:
                if (view_) view_->CompleteGauge(false);
                if (automatic) Next(BootLoaderRequestProgramStart, kBootRetriesProgram);
                break;
            case 2:
                // Still erasing: asked again without using a retry, but not
                // for ever.
                if (s_.busyLeft > 0) {
                    // BootLoaderSetRetries must not be called on this path: it would refill
                    // busyLeft and the wait would never end.
                    --s_.busyLeft;
                    BootLoaderRequestErase(map_);
                } else {
                    Fail();
                }
                break;
            default: Retry(BootLoaderRequestErase); break;
            }
            break;
        case TBootLoaderStep::ProgramStart:
            if (answered && IsProgramReplyOk(s_)) {
                if (s_.blockCount == 0) {
                    Fail();   // nothing to send: the chain cannot go on
                    break;
                }
                // The blocks follow program start whether or not the chain is automatic; the
                // automatic bit matters again after the last block.
                BootLoaderRequestBlocks(map_);
                BootLoaderSetRetries(map_, kBootRetriesProgram);
                if (view_) view_->StartGauge(s_.blockCount);
            } else if (!answered) {
                Retry(BootLoaderRequestProgramStart);
            } else {
                Fail();   // refused by the boot loader
            }
            break;
        case TBootLoaderStep::Blocks: {
            const uint32_t n = s_.blockCount;
            const uint32_t k = s_.currentBlock;
            if (answered && IsProgramReplyOk(s_)) {
                // currentBlock counts from 0: of 3 blocks, k = 2 is the last because 2 + 1 >= 3.
                const bool last = k + 1 >= n;
                if (view_) view_->StepGauge(n, k, false);
                s_.retries = kBootRetriesProgram;   // for the next block
                if (!last) {
                    // No request is made, as the blocks run on under the one already made; this
                    // flag keeps transferActive from being cleared at the end of Run.
                    transferGoesOn = true;
                } else if (automatic) {
                    Next(BootLoaderRequestClose, kBootRetriesAuto);
                }
            } else if (!answered && NextRetry(s_)) {
                // Starting again at k, not at 0, spares the blocks already accepted.
                RequestBlocksFrom(map_, k);   // the same block again
            } else {
                if (view_) view_->StepGauge(n, k, true);
                BootLoaderReset(map_);
                resume_ = true;
            }
            break;
        }
        case TBootLoaderStep::Close:
            // The boot loader counts as closed whatever came back.
            if (view_) view_->CompleteGauge(false);
            if (view_) view_->ResetGauge();
            // Reset before the view is told, so that a view asking BootLoaderTransferActive
            // already finds the chain ended.
            BootLoaderReset(map_);
            if (view_) view_->ShowClosedState();
            resume_ = true;
            break;
        case TBootLoaderStep::ProgramInfo:
            // With no request to repeat, Retry goes straight to Fail. An accepted reply needs no
            // further step.
            if (!IsInfoReplyOk(s_)) Retry(nullptr);
            break;
        default: break;
        }
        // Worked out last, because the requests above set the flag and a reset clears the step
        // bits. A step accepted without a successor thus ends the transfer, even though its own
        // request had marked it active.
        s_.transferActive = transferGoesOn || (s_.pendingSteps & kBootLoaderStepMask) != 0;
        return resume_;
    }

private:
    // A word missing from the buffer reads as 0. For SkillEnc that means no enciphering, so an
    // enciphered image is turned down instead of memory being read past the end.
    static uint16_t Word(const std::vector<uint16_t>& v, size_t i) { return i < v.size() ? v[i] : 0; }

    void Next(bool (*request)(TDeviceRegisterMap&), uint8_t retries) {
        // The next step starts with a fresh gauge and its own retry count; what the finished step
        // left over is not carried on.
        if (view_) view_->ResetGauge();
        request(map_);
        BootLoaderSetRetries(map_, retries);
    }

    void Retry(bool (*request)(TDeviceRegisterMap&)) {
        if (request && NextRetry(s_)) {
            request(map_);
            return;
        }
        // The last try timed out: the device does not answer its boot loader.
        const auto step = TBootLoaderStep(s_.currentStep);
        // The step has been copied beforehand because this call sets currentStep back to 0, which
        // would name Open to the view. A last try that was answered but not accepted shows the red
        // gauge without the no-answer notice.
        Fail();
        if (!answered_ && view_) view_->ShowNoAnswer(step);
    }

    void Fail() {
        if (view_) view_->CompleteGauge(true);
        // Drops the automatic bit too, so a failed chain does not pick itself up again.
        BootLoaderReset(map_);
        resume_ = true;
    }

    TDeviceRegisterMap& map_;
    TBootLoaderSession& s_;
    TBootLoaderView* view_;
    const TBootLoaderImages& images_;
    bool resume_ = false;
    bool answered_ = false;
};

}  // namespace

bool BootLoaderStepHandling(TDeviceRegisterMap& map, bool answered, TBootLoaderView* view,
                            const TBootLoaderImages& images) {
    // Needed before the object is built, as its constructor takes a reference to the session.
    if (!map.bootLoader) return false;
    return TStepHandling(map, view, images).Run(answered);
}

}  // namespace kelvora
