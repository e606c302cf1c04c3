# Readers of a file's bytes and of the arm64 Image header, for the tools
# that handle kernel Images (sourced, not run).

# bytes FILE OFFSET COUNT: the bytes as one hex string.
bytes() { od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'; }

# le32 FILE OFFSET, le64 FILE OFFSET: a little-endian number.
le32() { local h; h=$(bytes "$1" "$2" 4); echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2})); }
le64() { echo $(($(le32 "$1" $(($2 + 4))) << 32 | $(le32 "$1" "$2"))); }

# is_arm64_image FILE: true when FILE has the 64-byte header with the
# "ARM\x64" magic at byte 56.
is_arm64_image() { [ "$(stat -c %s "$1")" -ge 64 ] && [ "$(bytes "$1" 56 4)" = 41524d64 ]; }
