// The local time zone, read once.
//
// While TZ is unset the C library looks at the system's zone file again on
// every conversion to local time that asks it to (Qt does, for each local
// date and time it shows or logs): one stat of /etc/localtime each time.
// Naming that same file in TZ gives the same zone, read once; a change of
// the system's zone is then seen at the next start of the program.
#pragma once

namespace kelvora {

// Sets TZ to the system's zone file when TZ is unset; a TZ the user set is
// kept. Call at the start of main(), before any other thread exists (the
// environment is not thread-safe).
void PinLocalTimeZone();

}  // namespace kelvora
