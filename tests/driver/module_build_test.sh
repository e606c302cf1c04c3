#!/bin/sh
# Builds velmo.ko against the cached PowerPC kernel tree and checks what
# the build and the module say about themselves.
# module_build_test.sh TREE DRIVER_SOURCE OUT
set -u
tree=$1 source=$2 out=$3
if [ ! -f "$tree/Module.symvers" ]; then
	echo "SKIP: no built PowerPC kernel tree at $tree; tools/setup builds it"
	exit 77
fi

fail() {
	echo "FAIL: $*"
	exit 1
}

rm -rf "$out"
output=$(sh "$source/kbuild.sh" "$tree" "$source" "$out" 2>&1)
status=$?
echo "$output"
[ $status -eq 0 ] || fail "the module build failed"
module=$out/velmo.ko
[ -f "$module" ] || fail "no velmo.ko"

# Warnings are errors in the compiler already; modpost reports through
# WARNING or ERROR lines, an unresolved symbol among them.
if echo "$output" | grep -E 'WARNING|ERROR|undefined|warning:'; then
	fail "the build reported the lines above"
fi

# Every symbol the module needs is one the kernel tree provides.
missing=$(powerpc-linux-gnu-nm -u "$module" | awk '{print $2}' | while read -r sym; do
	awk -v s="$sym" '$2 == s { found = 1 } END { exit !found }' "$tree/Module.symvers" ||
		echo "$sym"
done)
[ -z "$missing" ] || fail "symbols not in Module.symvers: $missing"

header=$(powerpc-linux-gnu-readelf -h "$module")
echo "$header" | grep -q 'Class:.*ELF32' || fail "not a 32-bit object"
echo "$header" | grep -q "big endian" || fail "not big-endian"
echo "$header" | grep -q 'Machine:.*PowerPC' || fail "not PowerPC"

alias=$(modinfo -F alias "$module")
[ "$alias" = 'pci:v00001317d00000985sv*sd*bc*sc*i*' ] || fail "alias is '$alias'"
[ "$(modinfo -F name "$module")" = velmo ] || fail "module name"
vermagic=$(modinfo -F vermagic "$module")
case "$vermagic" in
*SMP* | *preempt* | *PREEMPT*) fail "vermagic '$vermagic' is not uniprocessor without preemption" ;;
*' mod_unload '*) ;;
*) fail "vermagic '$vermagic' lacks mod_unload" ;;
esac

for sym in init_module cleanup_module velmo_find velmo_setup; do
	powerpc-linux-gnu-nm "$module" | grep -q " T $sym\$" || fail "no global $sym"
done
# velmo_find is global but not exported to other modules.
if powerpc-linux-gnu-nm "$module" | grep -q '__ksymtab'; then
	fail "the module exports symbols"
fi
echo "velmo.ko: $vermagic"
