# The options that the benchmark shell scripts share, read into `rounds`,
# `size_mib` and `build`; a script sets its defaults, then sources this.
usage="usage: $0 [--rounds N] [--size MIB] [--build DIR]"
while [ $# -gt 0 ]; do
	[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
	case $1 in
	--rounds) rounds=$2 ;;
	--size) size_mib=$2 ;;
	--build) build=$2 ;;
	*) echo "$usage" >&2; exit 2 ;;
	esac
	shift 2
done
for number in "$rounds" "$size_mib"; do
	[[ $number =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
done
