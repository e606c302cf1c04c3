# Compilers and test tools of the server and its support library.
source "$(dirname "$0")/common.sh"
need_packages build-essential cmake ninja-build git \
	gcc-12-multilib g++-12-multilib linux-libc-dev-i386-cross \
	googletest clang libclang-rt-14-dev llvm \
	python3 python3-pytest iproute2 procps
