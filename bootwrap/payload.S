/*
 * The sections after the program in the boot image. PAYLOAD_INITRD names
 * the file that tools/mkinitrd-section made.
 */
	.section initrd, "", %progbits
	.incbin PAYLOAD_INITRD

	.section kernparm, "", %progbits
	.ascii "root=/dev/ram0\n"

	.section partnand, "", %progbits
