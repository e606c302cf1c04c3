# The end-to-end tests' tools: ethtool (checksum offload off on relayed
# links), a real BOOTP client, and the TFTP server that the benchmark
# compares with (it runs its own copy inside a namespace).
source "$(dirname "$0")/common.sh"
need_packages ethtool isc-dhcp-client tftpd-hpa
