# What the QEMU run of velmo needs on top of the kernel tree of
# 40-velmo.sh: the PowerPC emulator, a static C library for the cross
# compiler (the run's init program), and the options that the boot of
# that same tree on the emulated PowerMac needs: the Zilog serial port as
# console and devtmpfs.  The tree is rebuilt only when an option is missing.
source "$(dirname "$0")/common.sh"
set -euo pipefail
need_packages qemu-system-ppc libc6-dev-powerpc-cross

tree="$FERNLOAD_CACHE/linux-source-6.1"
[ -f "$tree/.fernload-built" ] || {
	echo "45-velmo-qemu: no built kernel tree at $tree (40-velmo.sh builds it)" >&2
	exit 1
}

options=(SERIAL_PMACZILOG SERIAL_PMACZILOG_CONSOLE DEVTMPFS DEVTMPFS_MOUNT)
missing=()
for option in "${options[@]}"; do
	grep -qx "CONFIG_$option=y" "$tree/.config" || missing+=("$option")
done
[ ${#missing[@]} -eq 0 ] && [ -f "$tree/.fernload-qemu-built" ] && exit 0

kmake() {
	make -C "$tree" ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu- "$@"
}

if [ ${#missing[@]} -ne 0 ]; then
	rm -f "$tree/.fernload-qemu-built"
	args=()
	for option in "${missing[@]}"; do
		args+=(--enable "$option")
	done
	"$tree/scripts/config" --file "$tree/.config" "${args[@]}"
	kmake olddefconfig
	for option in "${options[@]}"; do
		grep -qx "CONFIG_$option=y" "$tree/.config" || {
			echo "45-velmo-qemu: .config lacks CONFIG_$option=y" >&2
			exit 1
		}
	done
fi

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
kmake -j"$jobs"
[ -f "$tree/vmlinux" ] && [ -f "$tree/Module.symvers" ] || {
	echo "45-velmo-qemu: the rebuild left no vmlinux or Module.symvers" >&2
	exit 1
}
touch "$tree/.fernload-qemu-built"
