# Readers of a file's bytes and of the arm64 Image header, for the tools
# that handle kernel Images (sourced, not run).

# The arm64 Image header: its size, and the byte offsets of the fields read.
ARM64_IMAGE_HEADER_SIZE=64
ARM64_IMAGE_TEXT_OFFSET_AT=8
ARM64_IMAGE_SIZE_AT=16
ARM64_IMAGE_MAGIC_AT=56
ARM64_IMAGE_MAGIC=41524d64 # "ARM\x64"

# bytes FILE OFFSET COUNT: the bytes as one hex string.
bytes() { od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }

# le32 FILE OFFSET, le64 FILE OFFSET: a little-endian number.
le32() { local h; h=$(bytes "$1" "$2" 4); echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2})); }
le64() { echo $(($(le32 "$1" $(($2 + 4))) << 32 | $(le32 "$1" "$2"))); }

# is_arm64_image FILE: true when FILE has the whole header with the magic.
is_arm64_image() {
	[ "$(stat -c %s "$1")" -ge $ARM64_IMAGE_HEADER_SIZE ] &&
		[ "$(bytes "$1" $ARM64_IMAGE_MAGIC_AT 4)" = $ARM64_IMAGE_MAGIC ]
}
