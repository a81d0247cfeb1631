// Reply dispatch: connects the bus side to the application side.
//
// After every finished transaction of the poll cycle, answered or timed out,
// DispatchReply keeps the slot's arrival record (link/registermap.h: the
// registers a read reply brought; forgotten when the port opens and when the
// device is declared unavailable) and then hands the transaction of the device table's current slot to
// that slot's handler (the device unit decodes what arrived into the data
// record, the panels show it). AfterTransmit runs when a request frame has
// left the transmitter, told just before its transaction's reply or
// time-out. Both run on the main thread inside the port thread's calls,
// before the poll cycle chooses the next request.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "link/registermap.h"

namespace kelvora {

// The progress window as the dispatcher drives it after acknowledged writes
// of settings and RS-485 blocks.
class TProgressView {
public:
    virtual ~TProgressView() = default;
    virtual bool Running() const = 0;
    virtual void Prepare(int minimum, int maximum, const QString& caption, int position) = 0;
    virtual void UpdateView() = 0;
    virtual void Start() = 0;
    virtual void SetResult(int position, bool error, const QString& text) = 0;
    virtual void Finish() = 0;
};

// New line settings of a device, taken over after its RS-485 block was
// written: Modbus address, baud rate, 8 data bits, parity and stop-bit codes
// in the devices' encoding.
struct TRs485Adoption {
    uint16_t slot = 0;
    uint8_t address = 0;
    int32_t baudRate = 0;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
};

// What the slot handlers need of the application shell. All optional.
struct TDispatchServices {
    TProgressView* progress = nullptr;
    // Stores the slot's bus settings and saves the program settings file.
    std::function<void(const TRs485Adoption&)> adoptRs485;
    // The 8000 ms wait for the acknowledgement of an RS-485 write.
    std::function<void(uint16_t slot)> armWaitReply;
    std::function<void()> stopWaitReply;
};

constexpr int kWaitReplyMs = 8000;

// Progress step of an acknowledged settings or RS-485 block: prepares the
// window when it is not running, shows the count of CheckWrite and "Ошибка
// данных" for code 4. True when the block is complete (count reached
// bitmapBytes without an error): the caller then finishes or adopts.
bool ProgressStep(TDispatchServices& services, const TRegisterBlock& block, const QString& caption,
                  uint16_t code, uint16_t count);

// The one adoption of new line settings, for the acknowledgement and for the
// answer Yes to the question after the 8000 ms wait alike. It takes the
// values that were sent (the device's RS-485 written image: word 0 address,
// word 1 baud code, word 2 parity in the high byte and stop bits in the low
// byte), never the edit image, which may have changed since: a baud code
// above 5 becomes 0 in the image; an address outside 1..247 or parity or
// stop codes outside 0..2 are not taken. Taken: the shell stores them
// (services.adoptRs485) and the map gets the new address (under
// RegisterMapLock()). True when the settings were taken.
bool AdoptRs485(TDispatchServices& services, uint16_t slot, uint16_t* written, TRegisterMapRef& map);

// The acknowledgement completed the RS-485 block: the wait ends, the values
// sent are adopted and the progress window finishes.
bool Rs485Acknowledged(TDispatchServices& services, uint16_t slot, uint16_t* written, TRegisterMapRef& map);

// What one device slot does with its transactions; each device fills it in.
class TSlotHandler {
public:
    virtual ~TSlotHandler() = default;
    // answered: a reply was accepted for the request (false after a
    // time-out, a rejected frame or a request that could not be sent).
    virtual void ReadDone(TDeviceRegisterMap& /*map*/, bool /*answered*/) {}
    virtual void WriteDone(TDeviceRegisterMap& /*map*/, bool /*answered*/) {}
    virtual void BootLoaderStepDone(TDeviceRegisterMap& /*map*/, bool /*answered*/) {}
    // A write frame of the slot has left the transmitter.
    virtual void AfterTransmit(TDeviceRegisterMap& /*map*/) {}
    // The port has opened (the device shows no link until it answers) or closed.
    virtual void PortOpened() {}
    virtual void PortClosed() {}
};

// A read that brought the device's values: a reply was accepted and it was
// no exception. After a time-out or an exception the image still holds an
// earlier reply's values (or none): a measurement is recorded only from a
// read for which this holds, so a silent device never looks steady.
inline bool ReadBroughtValues(const TDeviceRegisterMap& map, bool answered) {
    return answered && map.exchange.exceptionCode == 0;
}

// The slot handler of every slot of a device table (null: the slot's
// replies go nowhere), handlers[i] for slot i.
struct TDispatcher {
    TDeviceTable* table = nullptr;
    std::vector<TSlotHandler*> handlers;
};

// The dispatcher of the table's slots, none with a handler yet.
void DispatcherCreate(TDispatcher& dispatcher, TDeviceTable& table);

// The arrival record's step of DispatchReply for the map of the finished
// transaction: forgotten while the device is declared unavailable, then the
// registers a read reply brought (before the device's decoding).
void KeepArrivals(TDeviceRegisterMap& map, bool answered);

void DispatchReply(TDispatcher& dispatcher, bool answered);
void AfterTransmit(TDispatcher& dispatcher);
void DispatchPortOpened(TDispatcher& dispatcher);
void DispatchPortClosed(TDispatcher& dispatcher);

}  // namespace kelvora
