#!/usr/bin/env bash
# Packs PAYLOAD in the .xz forms the decoder tests read, into DIR: the checks
# CRC32, none, CRC64 and SHA-256, the ARM64 and x86 branch filters, and a
# stream of many blocks.
# usage: make_xz_fixtures.sh PAYLOAD DIR
set -euo pipefail
payload=$1 dir=$2
mkdir -p "$dir"
cp "$payload" "$dir/payload"
pack() {
	local name=$1
	shift
	xz --format=xz --threads=1 --stdout "$@" "$payload" >"$dir/$name.partial"
	mv "$dir/$name.partial" "$dir/$name"
}
pack crc32.xz --check=crc32
pack none.xz --check=none
pack crc64.xz --check=crc64
pack sha256.xz --check=sha256
pack arm64.xz --check=crc32 --arm64 --lzma2=preset=6
pack x86.xz --check=crc32 --x86 --lzma2=preset=6
pack blocks.xz --check=crc32 --block-size=16KiB
