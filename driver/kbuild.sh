#!/bin/sh
# kbuild.sh TREE SOURCE OUT: builds velmo.ko out of tree against the
# PowerPC kernel tree TREE, from the sources in SOURCE, in OUT (Kbuild
# writes next to the sources, so they are copied there first).
# Exits 77 when the tree has not been built.
set -eu
tree=$1 source=$2 out=$3
if [ ! -f "$tree/Module.symvers" ]; then
	echo "kbuild.sh: no built kernel tree at $tree (run tools/setup)" >&2
	exit 77
fi
mkdir -p "$out"
rm -f "$out"/*.c "$out"/*.h
cp "$source"/*.c "$source"/*.h "$source"/Kbuild "$out"/
exec make -C "$tree" ARCH=powerpc CROSS_COMPILE=powerpc-linux-gnu- \
	M="$out" modules
