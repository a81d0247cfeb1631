#!/usr/bin/env bash
# Sets up and runs Kelvora with the simulated device line.
#   ./run.sh              build, start the simulated line, start the program
#   ./run.sh --no-sim     without the simulated line (a real RS-485 adapter)
set -euo pipefail
cd "$(dirname "$0")"
SIM=1
ARGS=()
for a in "$@"; do
  if [ "$a" = "--no-sim" ]; then SIM=0; else ARGS+=("$a"); fi
done
./scripts/deps.sh

# Line tables (-g1) are what a backtrace of the program needs; full
# variable information makes every file's compile longer. clang builds the
# program in about three quarters of the time GCC takes.
# A build folder configured with another compiler is configured afresh
# (CMake would otherwise drop the options below when it sees the change).
if [ -f build/app/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build/app/CMakeCache.txt; then
  rm -rf build/app/CMakeCache.txt build/app/CMakeFiles
fi
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DKELVORA_TESTS=OFF -DKELVORA_BENCH=OFF >/dev/null
cmake --build build/app -j"$(nproc)"

RUN_DIR="$PWD/run"
mkdir -p "$RUN_DIR"
export KELVORA_DIR="${KELVORA_DIR:-$RUN_DIR}"
mkdir -p "$KELVORA_DIR"

# The first run with the simulated line polls the charger and the inverter,
# so their summaries in the main window move as soon as the port is open.
# Written once: later changes made in the settings dialog stay.
write_first_settings() {  # file
  local rule='//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&'
  local ids=(FERRANT VK_5170 BMS BMSv4 RCONTROL TRN_7_900)
  local on=(YES YES NO NO NO NO)
  local addr=(64 3 238 8 16 32)
  local i
  kv() { printf '%-40s=%s\r\n' "$1" "$2"; }
  {
    printf 'RS485toUSB\r\nGeneralSettings\r\n\r\n%s\r\nSupportDevices\r\n' "$rule"
    kv Count 6
    for i in 0 1 2 3 4 5; do printf '%-40s=%-4s%-4s%4s%4s\r\n' "${ids[i]}" "${on[i]}" '//' NO YES; done
    printf '\r\n%s\r\nSettingsPort\r\n' "$rule"
    kv Name 1; kv Baudrate 115200; kv DataBits 8; kv Parity NONE; kv StopBits 1b
    kv TimeRest 20000; kv TimeWait 400000
    printf '\r\n'
    for i in 0 1 2 3 4 5; do
      printf '%s\r\n%s_Settings\r\n' "$rule" "${ids[i]}"
      kv Address "${addr[i]}"; kv Baudrate 115200; kv DataBits 8; kv Parity NONE; kv StopBits 1b
      kv Logging 4294967295; kv LoggingLimit 1000
      printf '\r\n'
    done
  } > "$1"
}

SIM_PID=""
# The simulated line ends with the program (also on Ctrl+C or a failure).
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ "$SIM" = 1 ]; then
  [ -e "$KELVORA_DIR/Settings.ini" ] || write_first_settings "$KELVORA_DIR/Settings.ini"
  LINK="$RUN_DIR/ttyKELVORA"
  rm -f "$LINK"
  # Every device at its default address (the inverter with settings of its own).
  build/app/devsim --link "$LINK" ${KELVORA_SIM_DEVICES:---rows inverter-own@3} &
  SIM_PID=$!
  for _ in $(seq 50); do [ -e "$LINK" ] && break; sleep 0.1; done
  export KELVORA_PORTS="$LINK${KELVORA_PORTS:+:$KELVORA_PORTS}"
  echo "Simulated line: $LINK"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting with QT_QPA_PLATFORM=offscreen (nothing will be shown)."
  export QT_QPA_PLATFORM=offscreen
fi
build/app/kelvora "${ARGS[@]+"${ARGS[@]}"}"
