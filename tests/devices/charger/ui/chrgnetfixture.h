// A charger panel over a data record and a register map of its own, with
// the message boxes answered by the test.
#pragma once

#include "devices/charger/ferrantbundle.h"
#include "devices/charger/ui/chrgnet.h"
#include "panelfixture.h"

namespace kelvora::test {

class ChrgNetPanel : public TPanelFixture<TFerrantRecords, TFormChrgNet, FerrantBindData> {};

}  // namespace kelvora::test
