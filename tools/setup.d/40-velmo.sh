# The PowerPC kernel tree that velmo builds against: Debian's 6.1 sources,
# configured as a 32-bit big-endian uniprocessor kernel without preemption
# and built once, so that Module.symvers exists for out-of-tree modules.
# The options that the QEMU run needs (45-velmo-qemu.sh) are set here too,
# so that a fresh machine builds the tree once, not twice.
source "$(dirname "$0")/common.sh"
set -euo pipefail
need_packages gcc-powerpc-linux-gnu binutils-powerpc-linux-gnu make \
	linux-source-6.1 bc bison flex libssl-dev libelf-dev kmod cpio xz-utils

tree="$FERNLOAD_CACHE/linux-source-6.1"
stamp="$tree/.fernload-built"
[ -f "$stamp" ] && exit 0

kmake() {
	make -C "$tree" ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu- "$@"
}

if [ ! -f "$tree/Makefile" ]; then
	archive=$(ls /usr/src/linux-source-6.1.tar.* | head -n 1)
	rm -rf "$tree.partial"
	mkdir -p "$tree.partial"
	tar -xf "$archive" -C "$tree.partial" --strip-components=1
	mv "$tree.partial" "$tree"
fi

kmake pmac32_defconfig
"$tree/scripts/config" --file "$tree/.config" \
	--disable SMP --enable PPC32 --enable CPU_BIG_ENDIAN \
	--enable PREEMPT_NONE --disable PREEMPT_VOLUNTARY --disable PREEMPT \
	--enable PCI --enable NETDEVICES --enable NET_CORE --enable MII \
	--enable MODULES --enable MODULE_UNLOAD \
	--disable MODVERSIONS --disable DEBUG_INFO_BTF \
	--enable SERIAL_PMACZILOG --enable SERIAL_PMACZILOG_CONSOLE \
	--enable DEVTMPFS --enable DEVTMPFS_MOUNT
kmake olddefconfig

# olddefconfig may quietly drop an option whose dependencies are missing.
check() {
	grep -qx "$1" "$tree/.config" || { echo "40-velmo: .config lacks $1" >&2; exit 1; }
}
check CONFIG_PPC32=y
check CONFIG_PCI=y
check CONFIG_MII=y
check CONFIG_PREEMPT_NONE=y
check CONFIG_MODULE_UNLOAD=y
check '# CONFIG_SMP is not set'
check CONFIG_CPU_BIG_ENDIAN=y

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
kmake -j"$jobs"
[ -f "$tree/Module.symvers" ] || { echo "40-velmo: no Module.symvers after the build" >&2; exit 1; }
touch "$stamp"
