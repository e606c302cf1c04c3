# Sourced by the setup.d steps.
export DEBIAN_FRONTEND=noninteractive
# Downloaded sources and built trees live outside the repository.
FERNLOAD_CACHE=${FERNLOAD_CACHE:-/var/cache/fernload}
mkdir -p "$FERNLOAD_CACHE"

apt_opts=(-y -q -o DPkg::Lock::Timeout=900 --no-install-recommends)
apt_updated=${FERNLOAD_APT_UPDATED:-}

# Installs the named packages that are not installed yet.
need_packages() {
	local missing=() pkg
	for pkg in "$@"; do
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$' ||
			missing+=("$pkg")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	if [ -z "$apt_updated" ]; then
		apt-get -q -o DPkg::Lock::Timeout=900 update
		apt_updated=1
	fi
	apt-get install "${apt_opts[@]}" "${missing[@]}"
}
