#!/usr/bin/env bash
# Build, run and test Toneferry on Debian 12 or later.
#
#   ./dev.sh run [PATH]   install what the build needs, build, and run the program. When no
#                         Axe-Fx is attached, a JACK server (dummy backend) and the bundled
#                         device simulator stand in for it.
#   ./dev.sh test         install what the build needs, build, and run the whole test suite.
#                         Compiler warnings are errors here (TONEFERRY_WERROR=OFF to build
#                         anyway, e.g. with a newer compiler's new warnings); not so for run.
#   ./dev.sh install PACKAGE...  install the Debian packages that are missing (for CI's tools).
set -euo pipefail
cd "$(dirname "$0")"

# unar reads the members of solid RAR 4 archives that libarchive cannot (found at run time);
# unzip and bsdtar (libarchive-tools) are the open benchmarks' reference tools.
PACKAGES=(cmake g++ make pkg-config qt6-base-dev librtmidi-dev libasound2-dev libzip-dev zlib1g-dev
          libarchive-dev libcurl4-openssl-dev libsqlite3-dev jackd2 libjack-jackd2-dev libgtest-dev
          qt6-qpa-plugins xvfb xdotool openbox x11-utils dbus-daemon at-spi2-core qemu-system-x86
          busybox-static kmod cpio unar unzip libarchive-tools
          # The desktop's own tools, which the tests of the .syx association ask.
          xdg-utils libglib2.0-bin shared-mime-info desktop-file-utils)
BUILD_DIR=${BUILD_DIR:-build}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages PACKAGE...: installs those that are missing.
install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${missing[@]}"
    fi
}

# build WERROR [TARGET...]: configure, warnings being errors when WERROR is ON (left as the
# build folder has it when empty), then build the targets (everything when none is named).
build() {
    local werror=()
    [ -n "$1" ] && werror=(-DTONEFERRY_WERROR="$1")
    shift
    local sanitize=${TONEFERRY_SANITIZE:-OFF}
    # The sanitizer build only runs the tests: no benchmarks to build there.
    local bench=ON
    [ "$sanitize" = ON ] && bench=OFF
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONEFERRY_BUILD_TESTS=ON \
        -DTONEFERRY_SANITIZE="$sanitize" -DTONEFERRY_BUILD_BENCH="$bench" "${werror[@]}"
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
}

# True when an ALSA sequencer client of an Axe-Fx is present.
device_attached() {
    grep -q "AXE" /proc/asound/seq/clients 2>/dev/null
}

run_program() {
    local program="$BUILD_DIR/program/toneferry"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "No display found: the window is drawn off screen."
        export QT_QPA_PLATFORM=offscreen
    fi
    if device_attached; then
        exec "$program" "$@"
    fi

    echo "No Axe-Fx found: starting a JACK server and the device simulator in its place."
    # Globals, not locals: the EXIT trap runs after this function has returned.
    server="toneferry-demo-$$"
    work=$(mktemp -d)
    jack_pid="" sim_pid=""
    cleanup() {
        [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
        [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
        rm -rf "$work"
    }
    trap cleanup EXIT
    export JACK_DEFAULT_SERVER="$server" TONEFERRY_MIDI_API=jack
    jackd --no-realtime -n "$server" -d dummy >"$work/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 100); do
        jack_wait --server "$server" --check 2>/dev/null | grep -qx running && break
        sleep 0.1
    done
    "$BUILD_DIR/tools/sim/toneferry-sim" --model "${TONEFERRY_SIM_MODEL:-03}" --ready \
        >"$work/sim.log" 2>"$work/sim.err" &
    sim_pid=$!
    for _ in $(seq 100); do
        grep -qx ready "$work/sim.log" && break
        sleep 0.1
    done
    local status=0
    "$program" "$@" || status=$?
    echo "The simulator received:"
    grep -vx ready "$work/sim.log" || true
    return $status
}

case "${1:-}" in
    run)
        shift
        install_packages "${PACKAGES[@]}"
        # Whoever just wants the program must not be stopped by their compiler's warnings: a
        # fresh build folder has them off, and one that passed the tests keeps its setting, so
        # switching between run and test rebuilds nothing.
        build "" toneferry toneferry-sim
        run_program "$@"
        ;;
    test)
        shift
        install_packages "${PACKAGES[@]}"
        build "${TONEFERRY_WERROR:-ON}"
        cd "$BUILD_DIR"
        ctest --output-on-failure -j2 "$@"
        ;;
    install)
        shift
        install_packages "$@"
        ;;
    *)
        sed -n '2,11p' "$0"
        exit 2
        ;;
esac
