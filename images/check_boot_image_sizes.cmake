# Run at build time (cmake -P) before a boot image table is assembled:
# fails when an image is too large for TFTP, else touches STAMP.
#   cmake -DIMAGES=path;path... -DSTAMP=file -P check_boot_image_sizes.cmake
#
# TFTP numbers blocks in 16 bits and the last block of a transfer is the
# first one shorter than 1452 bytes, so the last block of an image of
# 65535 * 1452 bytes or more would be block 65536 or later, sent as block 0:
# its acknowledgement would start the transfer again from the first block.
math(EXPR largest_image "65535 * 1452 - 1")
foreach(image IN LISTS IMAGES)
	file(SIZE "${image}" size)
	if(size GREATER largest_image)
		# On one line, as FATAL_ERROR would wrap it.
		message(NOTICE "Boot image ${image} is ${size} bytes; TFTP can serve at most ${largest_image} bytes (the last of 65535 blocks of 1452 bytes must be short)")
		message(FATAL_ERROR "A boot image is too large to be served")
	endif()
endforeach()
file(TOUCH "${STAMP}")
