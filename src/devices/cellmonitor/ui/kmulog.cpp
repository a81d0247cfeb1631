// The cell-monitor panel's side of the device's CSV measurement log
// (TBmsRecorder): the log belongs to the device and follows the panel
// state's active column mask and size limit; hiding or closing the panel
// changes nothing in it. A panel built without the device's recorder (tests,
// a panel alone) feeds a log of its own here.
#include "devices/cellmonitor/ui/kmu.h"

namespace kelvora {

void TFormKmu::LogMeasurement() {
    if (recorder_.Own()) recorder_->LogMeasurement();
}

// The port has closed: the device has handed its last lines to its log's
// writer, which ends the run once they are in the file; a log of the
// panel's own ends the same way.
void TFormKmu::StopLogging() {
    if (recorder_.Own()) recorder_->StopLogging();
}

}  // namespace kelvora
