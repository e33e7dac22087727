#!/usr/bin/env bash
# Takes the README's screenshots (main-window.png, item-list.png, item-list-hidden-names.png,
# bank-audition.png) under Xvfb (1920 x 1080) with Openbox, the program sending to the device
# simulator over a JACK server of its own. The collection is made in a temporary folder from the
# real device files beside the repository (../shared/fixtures/real). Needs a build (./dev.sh test
# or run) and ImageMagick.
#
#   docs/screenshots/take-screenshots.sh [OUTPUT_FOLDER]   (default: docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
real=../shared/fixtures/real
out=$(realpath "${1:-docs/screenshots}")
work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
server=toneferry-shots-$$
export JACK_DEFAULT_SERVER=$server TONEFERRY_MIDI_API=jack
jackd --no-realtime -n "$server" -d dummy >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    jack_wait --server "$server" --check 2>/dev/null | grep -qx running && break
    sleep 0.1
done
"$build/tools/sim/toneferry-sim" --model 03 --ready >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -qx ready "$work/sim.log" && break; sleep 0.1; done

# A collection as a user keeps one: presets and IRs from the site and elsewhere, and a bank.
c="$work/Axe-Fx II presets"
mkdir -p "$c/Axe-Change" "$c/Cabs" "$c/Leads"
copy() { cp "$(compgen -G "$real/*__$1")" "$c/$2"; }
copy p000446_VaiToLive.syx Leads/VaiToLive.syx
copy p000300_SAW21SomebodytoLove.syx Leads/SAW21.syx
copy tone_match_preset.syx Axe-Change/tone_match.syx
copy p000286_CureSeventeenVibro.syx Axe-Change/p000286.syx
copy p002913_SAVAGE120II.syx Axe-Change/Savage120.syx
copy p000279_ComeUndone.syx Axe-Change/p000279.syx
copy p001223_Decent12String.syx Axe-Change/12string.syx
copy one_amp.syx one_amp.syx
copy FreakIR.syx Cabs/FreakIR.syx
copy p002231_gtrbody_ultrares.syx Cabs/gtrbody.syx
copy p001135_vanilla_amps.syx vanilla_amps.syx
mkdir -p "$c/Older models"
copy p000372_SRVCLEANOVERDRIVE.syx "Older models/SRV clean overdrive.syx"
copy p002547_PRSCleanwSauce.syx "Older models/PRS Clean (XL).syx"
mkdir -p "$work/config/Toneferry"
printf '[General]\nItemList=1\n' >"$work/config/Toneferry/Toneferry.conf"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb \
    "$build/program/toneferry" "$c" >"$work/program.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Toneferry 1.0.6$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 2

# shot NAME: the window's client area, in few colours to keep the file small.
shot() {
    import -window "$window" "$work/shot.png"
    PATH=/usr/bin:$PATH convert "$work/shot.png" -strip -colors 64 "PNG8:$out/$1"
}
# Two steps on, the third item marked (Space moves to the fourth).
xdotool windowfocus --sync "$window" key Right
sleep 1
xdotool key Right
sleep 1
xdotool key space
sleep 2
shot item-list.png
# "Hide names during auditions" ticked (Alt+D), and one step on.
xdotool windowfocus --sync "$window" key alt+d
xdotool key Right
sleep 2
shot item-list-hidden-names.png
# Names shown again, the list hidden (F9): the form alone.
xdotool key alt+d
sleep 1
xdotool key F9
sleep 2
shot main-window.png

# The bank audition beside the main window, as when a bank is given on the command line: two
# presets stepped through.
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true
unset 'pids[-1]'
printf '[General]\nItemList=0\n' >"$work/config/Toneferry/Toneferry.conf"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb \
    "$build/program/toneferry" "$c/vanilla_amps.syx" >"$work/program.log" 2>&1 &
pids+=($!)
bank=""
for _ in $(seq 100); do
    bank=$(xdotool search --onlyvisible --name '^Bank file audition' 2>/dev/null | head -1) || true
    [ -n "$bank" ] && break
    sleep 0.2
done
[ -n "$bank" ] || { echo "the bank audition did not appear" >&2; exit 1; }
window=$(xdotool search --onlyvisible --name '^Toneferry 1.0.6$' | head -1)
sleep 1
xdotool windowfocus --sync "$bank" key Down
sleep 1
xdotool key Down
sleep 2
# The two windows with their frames, and a little of the screen around them.
frame() { # WINDOW -> x y right bottom of its frame (xwininfo gives the client's place)
    local info x y w h l r t b
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/.*Width: *//p' <<<"$info")
    h=$(sed -n 's/.*Height: *//p' <<<"$info")
    read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    echo $((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))
}
read -r x1 y1 r1 b1 < <(frame "$window")
read -r x2 y2 r2 b2 < <(frame "$bank")
left=$(( (x1 < x2 ? x1 : x2) - 8 )); top=$(( (y1 < y2 ? y1 : y2) - 8 ))
right=$(( (r1 > r2 ? r1 : r2) + 8 )); bottom=$(( (b1 > b2 ? b1 : b2) + 8 ))
import -window root "$work/screen.png"
PATH=/usr/bin:$PATH convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" \
    +repage -strip -colors 64 "PNG8:$out/bank-audition.png"
