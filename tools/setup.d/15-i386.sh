# fernload and its tests are 32-bit x86 programs. A kernel without IA-32
# emulation cannot run them itself: there the user-mode emulator runs them,
# registered for i386 ELF files through binfmt_misc (flags F: the emulator is
# opened now, so it works inside any mount namespace; P: argv[0] is kept).
# FERNLOAD_I386=emulated takes the emulated route on any host.
source "$(dirname "$0")/common.sh"
set -euo pipefail
tools=$(cd "$(dirname "$0")/.." && pwd)

case "${FERNLOAD_I386:-}" in
"" | native | emulated) ;;
*) echo "15-i386: FERNLOAD_I386 is native or emulated, not '$FERNLOAD_I386'" >&2; exit 1 ;;
esac

route=$("$tools/i386-route")
if [ "$route" = emulated ] || { [ "$route" = native ] && [ "${FERNLOAD_I386:-}" != emulated ]; }; then
	exit 0
fi

need_packages qemu-user-static
binfmt=/proc/sys/fs/binfmt_misc
[ -f "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [ ! -f "$binfmt/fernload-i386" ]; then
	magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
	mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
	echo ":fernload-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:FP" >"$binfmt/register"
fi
echo 1 >"$binfmt/fernload-i386"
echo 1 >"$binfmt/status"
route=$("$tools/i386-route")
[ "$route" = emulated ] || {
	echo "15-i386: a static 32-bit x86 program still does not run ($route)" >&2
	exit 1
}
