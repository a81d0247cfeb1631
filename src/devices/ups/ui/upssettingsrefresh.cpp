// Placeholder of the settings page's refill until the settings editor
// provides it: the exchange calls it after Receive, Open and Default.
#include "devices/ups/ui/ups.h"

namespace kelvora {

void TFormUps_7_900::RefreshSettingsPage() {}

}  // namespace kelvora
