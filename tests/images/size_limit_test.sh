#!/bin/sh
# The build of a boot image table refuses an image too large for TFTP, and
# takes the largest one that TFTP can serve: a small project builds a table
# of one sparse image made at test time, once 95,156,819 bytes long and
# then, without configuring again, one byte longer.
#
#   size_limit_test.sh SOURCE_DIR C_COMPILER GENERATOR MAKE_PROGRAM
set -eu
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/fernload-image-limit-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/project" "$work/images"
cat >"$work/project/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(image_limit C ASM)
include("$source_dir/images/boot_images.cmake")
fernload_boot_image_table(TARGET limit_images SYMBOL limit_image_table DIR "$work/images")
END
image=$work/images/x86_64
truncate -s 95156819 "$image"
cmake -S "$work/project" -B "$work/build" -G "$3" -DCMAKE_MAKE_PROGRAM="$4" \
	-DCMAKE_C_COMPILER="$2" -DCMAKE_ASM_FLAGS=-m32 >"$work/configure.log" 2>&1 || {
	cat "$work/configure.log"
	exit 1
}

if ! cmake --build "$work/build" >"$work/largest.log" 2>&1; then
	cat "$work/largest.log"
	echo "FAIL: the largest image that TFTP can serve was refused"
	exit 1
fi

truncate -s 95156820 "$image"
if cmake --build "$work/build" >"$work/too_large.log" 2>&1; then
	echo "FAIL: an image of 95156820 bytes was built into the table"
	exit 1
fi
expected="Boot image $image is 95156820 bytes; TFTP can serve at most 95156819 bytes"
if ! grep -qF "$expected" "$work/too_large.log"; then
	cat "$work/too_large.log"
	echo "FAIL: the build did not say: $expected"
	exit 1
fi
echo "the largest image is built, one byte more is refused"
