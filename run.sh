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

cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_TESTS=OFF -DKELVORA_BENCH=OFF >/dev/null
cmake --build build/app -j"$(nproc)"

RUN_DIR="$PWD/run"
mkdir -p "$RUN_DIR"
export KELVORA_DIR="${KELVORA_DIR:-$RUN_DIR}"

SIM_PID=""
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ "$SIM" = 1 ]; then
  LINK="$RUN_DIR/ttyKELVORA"
  rm -f "$LINK"
  # The six devices at their default addresses.
  build/app/devsim --link "$LINK" ${KELVORA_SIM_DEVICES:-charger@64 inverter@3 bms@238 bmsv4@8 rcontrol@16 ups@32} &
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
