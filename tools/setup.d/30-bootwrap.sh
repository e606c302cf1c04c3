# bootwrap: the AArch64 cross tools, QEMU and dtc for its tests, and three
# downloads kept in the cache: XZ Embedded (lib/xz and include/linux/xz.h of
# Debian's linux-source-6.12 from the backports suite), Debian's arm64 kernel
# as a plain Image, and busybox-static for arm64 for the RAM disk. The arm64
# and backports packages come through a private APT configuration under the
# cache; the machine's own sources and architectures stay as they are.
source "$(dirname "$0")/common.sh"
set -euo pipefail
# zstd and bzip2 unpack the kernel payloads of those kinds
# (tools/unpack-arm64-kernel), beside gzip and xz.
need_packages gcc-aarch64-linux-gnu binutils-aarch64-linux-gnu \
	qemu-system-arm device-tree-compiler libfdt-dev xz-utils cpio gzip \
	zstd bzip2 python3

tools=$(cd "$(dirname "$0")/.." && pwd)
root="$FERNLOAD_CACHE/bootwrap"
xz_tree="$root/xz-embedded"
arm64="$root/arm64"
[ -f "$xz_tree/.complete" ] && [ -f "$arm64/.complete" ] && exit 0

apt_root="$root/apt"
mkdir -p "$apt_root/sources.list.d" "$apt_root/lists/partial" \
	"$apt_root/cache/archives/partial" "$apt_root/preferences.d" "$arm64"
touch "$apt_root/status" "$apt_root/sources.list"
"$tools/derive-apt-sources" arm64 @ @-backports >"$apt_root/sources.list.d/fernload-arm64.sources"
private_apt=(
	-o Dir::Etc::sourcelist="$apt_root/sources.list"
	-o Dir::Etc::sourceparts="$apt_root/sources.list.d"
	-o Dir::Etc::preferences="$apt_root/preferences"
	-o Dir::Etc::preferencesparts="$apt_root/preferences.d"
	-o Dir::State::Lists="$apt_root/lists"
	-o Dir::State::status="$apt_root/status"
	-o Dir::Cache="$apt_root/cache"
	-o APT::Architecture=arm64
	-o APT::Architectures::=arm64
)
apt-get -q "${private_apt[@]}" update

# Downloads one package into $work and prints the .deb's path.
work="$root/download"
rm -rf "$work"
mkdir -p "$work"
# apt fetches as its own unprivileged user where it has one
id _apt >/dev/null 2>&1 && chown _apt "$work"
download() {
	(cd "$work" && apt-get -q "${private_apt[@]}" download "$1" >&2)
	ls "$work"/"$1"_*.deb
}

if [ ! -f "$xz_tree/.complete" ]; then
	deb=$(download linux-source-6.12)
	dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --wildcards './usr/src/linux-source-6.12.tar.*'
	rm -rf "$xz_tree"
	mkdir -p "$xz_tree"
	tar -xf "$work"/usr/src/linux-source-6.12.tar.* -C "$xz_tree" --strip-components=1 \
		linux-source-6.12/lib/xz linux-source-6.12/include/linux/xz.h
	dpkg-deb -f "$deb" Version >"$xz_tree/VERSION"
	touch "$xz_tree/.complete"
fi

if [ ! -f "$arm64/.complete" ]; then
	# The meta package names the current kernel of the release; its unsigned
	# build holds the same Image without the EFI signature.
	kernel=$(apt-cache "${private_apt[@]}" depends linux-image-arm64 |
		sed -n 's/^ *Depends: \(linux-image-[0-9].*-arm64\)$/\1/p' | head -n 1)
	[ -n "$kernel" ] || { echo "30-bootwrap: no arm64 kernel package found" >&2; exit 1; }
	if apt-cache "${private_apt[@]}" show "$kernel-unsigned" >/dev/null 2>&1; then
		kernel="$kernel-unsigned"
	fi
	deb=$(download "$kernel")
	dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --wildcards './boot/vmlinuz-*'
	"$tools/unpack-arm64-kernel" "$(ls "$work"/boot/vmlinuz-* | head -n 1)" "$arm64/Image"
	echo "$kernel $(dpkg-deb -f "$deb" Version)" >"$arm64/KERNEL"

	deb=$(download busybox-static)
	dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./bin/busybox
	cp "$work/bin/busybox" "$arm64/busybox"
	echo "busybox-static $(dpkg-deb -f "$deb" Version)" >"$arm64/BUSYBOX"
	touch "$arm64/.complete"
fi
rm -rf "$work"
