#!/usr/bin/env bash
# The USB test bed: Debian's own kernel under QEMU (no KVM needed) with an emulated USB MIDI
# device. Inside, dummy_hcd and the usb_f_midi gadget function make a device named "AXE-FX II"
# that snd-usb-audio takes as a real sound card, so a send goes through the real ALSA sequencer,
# the kernel's sequencer-to-rawmidi bridge and the USB MIDI driver. The gadget's own rawmidi
# node is the device's side, where the simulator answers.
#
#   usb-bed.sh CACHE RESULTS COMMAND [ARGS...]
#
# CACHE holds the kernel package, fetched once with apt-get download, and the boot image.
# COMMAND runs as root in the guest, in a chroot of this machine's root (shared read-only), so
# programs built here run there as they are; RESULTS is writable there, and is the working
# folder. /tmp is a fresh tmpfs, which shows the folders of this machine's /tmp read-only (a
# clone built there runs too). configfs is mounted and the modules are loaded; the command
# makes the gadget itself. TONEFERRY_* and *SAN_OPTIONS variables set here are set there too.
# The exit status is the command's; its output is printed here.
#
# USB_BED_TIMEOUT (seconds, default 900) bounds the whole run.
set -euo pipefail

if [ $# -lt 3 ]; then
    sed -n '2,18p' "$0"
    exit 2
fi
cache=$(realpath -m "$1")
results=$(realpath -m "$2")
shift 2
mkdir -p "$cache" "$results"

# The modules the bed needs, with what they depend on.
modules=(configfs virtio_pci 9pnet_virtio 9p snd-seq snd-rawmidi snd-seq-midi snd-usb-audio
         dummy_hcd libcomposite usb_f_midi)

for tool in qemu-system-x86_64 cpio depmod modprobe /bin/busybox; do
    if ! command -v "$tool" >/dev/null; then
        echo "usb-bed: $tool is missing (./dev.sh install qemu-system-x86 cpio kmod busybox-static)" >&2
        exit 2
    fi
done

# The kernel: Debian's current image package, unpacked once into the cache.
kernel_root="$cache/kernel"
if [ ! -f "$cache/kernel-version" ]; then
    find_package() {
        apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}'
    }
    package=$(find_package)
    # A fresh system may not have the package lists yet.
    if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -q >/dev/null
        package=$(find_package)
    fi
    if [ -z "$package" ]; then
        echo "usb-bed: apt knows no linux-image-amd64 (apt-get update?)" >&2
        exit 2
    fi
    download="$cache/download"
    rm -rf "$download" "$kernel_root"
    mkdir -p "$download"
    (cd "$download" && apt-get download -q -o APT::Sandbox::User=root "$package" >/dev/null)
    dpkg-deb -x "$download"/"$package"_*.deb "$kernel_root"
    rm -rf "$download"
    version=$(ls "$kernel_root/lib/modules")
    depmod -b "$kernel_root" "$version"
    # Only the modules the bed loads are kept (the package unpacks to some 400 MB).
    needed=$(for module in "${modules[@]}"; do
        modprobe -d "$kernel_root" -S "$version" --show-depends "$module" |
            awk '$1 == "insmod" {print $2}'
    done | sort -u)
    find "$kernel_root/lib/modules/$version" -name '*.ko*' | sort |
        comm -23 - <(echo "$needed") | xargs -r rm -f
    rm -rf "$kernel_root/usr" "$kernel_root/etc"
    echo "$version" >"$cache/kernel-version"
fi
version=$(cat "$cache/kernel-version")
module_dir="$kernel_root/lib/modules/$version"

# The boot image: busybox, the modules, and an init that runs the command.
image="$cache/initramfs"
rm -rf "$image"
mkdir -p "$image"/{bin,dev,proc,sys,host,"lib/modules/$version"}
cp /bin/busybox "$image/bin/"
for applet in sh mount mkdir cat echo modprobe chroot poweroff sleep ln readlink; do
    ln -s busybox "$image/bin/$applet"
done
for module in "${modules[@]}"; do
    modprobe -d "$kernel_root" -S "$version" --show-depends "$module" | awk '$1 == "insmod" {print $2}'
done | sort -u | while read -r file; do
    relative=${file#"$module_dir"/}
    mkdir -p "$image/lib/modules/$version/$(dirname "$relative")"
    cp "$file" "$image/lib/modules/$version/$relative"
done
cp "$module_dir"/modules.* "$image/lib/modules/$version/"

# The command, quoted for the guest's shell, with the settings of the tests (TONEFERRY_*) and
# of the sanitizers (*SAN_OPTIONS) that are set here.
{
    while IFS= read -r name; do
        printf 'export %s=%q\n' "$name" "${!name}"
    done < <(compgen -e | grep -E '^(TONEFERRY_|[A-Z]+SAN_OPTIONS$)' || true)
    printf '%q ' "$@"
} >"$results/.command"
cat >"$image/init" <<INIT
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in ${modules[*]}; do
    modprobe \$module || echo "usb-bed: modprobe \$module failed"
done
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose,ro host /host
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mount -t configfs none /host/sys/kernel/config
mount -t tmpfs tmp /host/tmp
# The folders in this machine's /tmp (a clone and its build, say) and its links stay there,
# read-only.
mkdir /host/tmp/.host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose,ro hosttmp /host/tmp/.host
for entry in /host/tmp/.host/*; do
    if [ -L "\$entry" ]; then
        ln -s "\$(readlink "\$entry")" "/host/tmp/\${entry##*/}"
    elif [ -d "\$entry" ]; then
        mkdir "/host/tmp/\${entry##*/}" && mount -o bind "\$entry" "/host/tmp/\${entry##*/}"
    fi
done
mount -t tmpfs shm /host/dev/shm
mount -t 9p -o trans=virtio,version=9p2000.L results /host/srv
chroot /host /bin/sh -c 'cd /srv && eval "\$(cat .command)"' >/host/srv/.output 2>&1
echo "usb-bed: exit \$?" >>/host/srv/.output
poweroff -f
INIT
chmod +x "$image/init"
(cd "$image" && find . | cpio -o -H newc --quiet | gzip -1 >"$cache/initramfs.gz")
rm -rf "$image"

rm -f "$results/.output"
status=0
timeout "${USB_BED_TIMEOUT:-900}" qemu-system-x86_64 -m 2048 -smp 2 -nographic -no-reboot \
    -kernel "$kernel_root/boot/vmlinuz-$version" -initrd "$cache/initramfs.gz" \
    -append "console=ttyS0 quiet panic=-1" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs local,path="$results",mount_tag=results,security_model=none \
    -virtfs local,path=/tmp,mount_tag=hosttmp,security_model=none,readonly=on,multidevs=remap \
    >"$results/console.log" 2>&1 || status=$?
if [ ! -f "$results/.output" ]; then
    echo "usb-bed: the guest did not run the command (status $status); its console:" >&2
    tail -n 40 "$results/console.log" >&2
    exit 1
fi
cat "$results/.output"
exit "$(sed -n 's/^usb-bed: exit //p' "$results/.output" | tail -n 1)"
