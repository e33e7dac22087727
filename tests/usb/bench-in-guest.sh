#!/bin/sh
# The ALSA benchmarks in the USB test bed's guest, over the emulated USB MIDI device at full
# speed: start to sound against a bare RtMidi program, and transfer against a bare write to the
# card's rawmidi node, each in the same run.
#
#   tests/usb/usb-bed.sh build/usb-bed RESULTS sh "$PWD/tests/usb/bench-in-guest.sh" "$PWD/build"
#
# The figures come from an emulated machine (QEMU without KVM runs code several times slower than
# the host); compare the ratios, not the times.
set -eu
build=$1
gadget=/sys/kernel/config/usb_gadget/toneferry
mkdir -p $gadget/strings/0x409 $gadget/configs/c.1/strings/0x409 $gadget/functions/midi.usb0
echo 0x2466 >$gadget/idVendor
echo 0x8003 >$gadget/idProduct
echo "Fractal Audio" >$gadget/strings/0x409/manufacturer
echo "AXE-FX II" >$gadget/strings/0x409/product
ln -s $gadget/functions/midi.usb0 $gadget/configs/c.1/
echo dummy_udc.0 >$gadget/UDC
for _ in $(seq 100); do
    grep -q '"AXE-FX II"' /proc/asound/seq/clients && break
    sleep 0.1
done
card=$(awk '/MIDI Gadget/ {print $1; exit}' /proc/asound/cards)
device=$(awk '/USB-Audio/ {print $1; exit}' /proc/asound/cards)
export TONEFERRY_MIDI_API=alsa TONEFERRY_BENCH_SIM_ARGS="--rawmidi /dev/snd/midiC${card}D0"
export TONEFERRY_BENCH_DEVICE_RAWMIDI="hw:${device},0,0"
uname -r
# The emulator starts a Qt program in several seconds (libraries, platform plugins, fontconfig),
# at times in more than the benchmark's usual 10 s.
TONEFERRY_BENCH_RUN_LIMIT=30 "$build/bench/start_to_sound_bench" 15 || true
"$build/bench/alsa_transfer_bench" 20
