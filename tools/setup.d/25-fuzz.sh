# Fuzzing (tools/fuzz): clang with libFuzzer and the sanitizer runtimes,
# 32-bit ones included.
source "$(dirname "$0")/common.sh"
need_packages clang libclang-rt-14-dev
