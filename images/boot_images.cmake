# Builds a boot image table: a static library with one assembler file that
# holds the table and, behind it, the bytes of every image (.incbin), so that
# each image starts where the one before it ends. Before it is assembled, the
# build checks that TFTP can serve every image (check_boot_image_sizes.cmake).

# fernload_boot_image_table(TARGET name SYMBOL symbol DIR folder
#                           [ARM64_FALLBACK file [ARM64_TARGET target]] [OBJECT])
# Takes each image from the file of its name in DIR; a name without a file
# gets size 0. When DIR has no arm64 file, ARM64_FALLBACK is embedded instead;
# ARM64_TARGET is the target that builds that file. OBJECT makes an object
# library, whose table a program links in place of the product's.
# FERNLOAD_POINTER_BYTES: the pointer size of the programs that link the
# table, 4 unless a build sets it.
if(NOT DEFINED FERNLOAD_POINTER_BYTES)
	set(FERNLOAD_POINTER_BYTES 4)
endif()

function(fernload_boot_image_table)
	cmake_parse_arguments(arg "OBJECT" "TARGET;SYMBOL;DIR;ARM64_FALLBACK;ARM64_TARGET" "" ${ARGN})
	# The table's order and ids.
	set(image_names mips mmips powerpc e500 440 arm arm64 arm64_uefi tile x86_64)
	set(image_ids 0x83 0x8a 0x81 0x82 0x87 0x89 0x8b 0x8c 0x88 0x8f)
	set(dir "")
	if(arg_DIR)
		get_filename_component(dir "${arg_DIR}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
		if(NOT IS_DIRECTORY "${dir}")
			message(FATAL_ERROR "Boot image folder ${dir} does not exist")
		endif()
		# A file added to or taken from the folder configures the build again.
		set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}")
	endif()

	# The records are laid out as boot_image.hpp declares them: on the 32-bit
	# product four words; where the fuzz targets are built for x86-64, with
	# 8-byte pointers and the padding before and after them.
	if(FERNLOAD_POINTER_BYTES EQUAL 8)
		set(pointer .quad)
		set(pad "\t.balign 8\n")
	else()
		set(pointer .long)
		set(pad "")
	endif()
	set(records "")
	set(names "")
	set(bytes "")
	set(depends "")
	set(found "")
	set(index 0)
	foreach(name id IN ZIP_LISTS image_names image_ids)
		set(path "")
		if(dir AND EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
			set(path "${dir}/${name}")
		elseif(name STREQUAL "arm64" AND arg_ARM64_FALLBACK)
			set(path "${arg_ARM64_FALLBACK}")
		endif()
		math(EXPR next "${index} + 1")
		string(APPEND records "\t.long ${id}\n${pad}\t${pointer} .Lname${index}, .Limage${index}\n"
			"\t.long .Limage${next} - .Limage${index}\n${pad}")
		string(APPEND names ".Lname${index}:\n\t.asciz \"${name}\"\n")
		string(APPEND bytes ".Limage${index}:\n")
		if(path)
			string(REPLACE "\\" "\\\\" quoted "${path}")
			string(REPLACE "\"" "\\\"" quoted "${quoted}")
			string(APPEND bytes "\t.incbin \"${quoted}\"\n")
			list(APPEND depends "${path}")
			list(APPEND found "${name}")
		endif()
		set(index ${next})
	endforeach()
	string(APPEND bytes ".Limage${index}:\n")

	# The table holds pointers, which a position-independent test program
	# relocates: it goes to the data that turns read-only after relocation.
	# The names and the image bytes need no relocation and stay in .rodata.
	set(text "\t.section .data.rel.ro.${arg_SYMBOL},\"aw\"\n")
	string(APPEND text "\t.balign ${FERNLOAD_POINTER_BYTES}\n\t.globl ${arg_SYMBOL}\n\t.type ${arg_SYMBOL}, %object\n")
	string(APPEND text "${arg_SYMBOL}:\n${records}")
	string(APPEND text "\t.long 0xffffffff\n${pad}\t${pointer} 0, .Limage${index}\n\t.long 0\n${pad}")
	string(APPEND text "\t.size ${arg_SYMBOL}, . - ${arg_SYMBOL}\n")
	string(APPEND text "\t.section .rodata.${arg_SYMBOL},\"a\"\n")
	string(APPEND text "${names}\t.balign 16\n${bytes}")
	string(APPEND text "\t.section .note.GNU-stack,\"\",%progbits\n")

	set(source "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.s")
	file(CONFIGURE OUTPUT "${source}" CONTENT "@text@" @ONLY)
	set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${depends}")
	# At build time, since an image may change, or be built, after configuring.
	set(sizes_checked "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.sizes-checked")
	add_custom_command(OUTPUT "${sizes_checked}"
		COMMAND ${CMAKE_COMMAND} "-DIMAGES=${depends}" "-DSTAMP=${sizes_checked}"
			-P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_boot_image_sizes.cmake"
		DEPENDS ${depends} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_boot_image_sizes.cmake"
		COMMENT "Checking the sizes of the boot images of ${arg_TARGET}"
		VERBATIM)
	if(arg_OBJECT)
		add_library(${arg_TARGET} OBJECT "${source}" "${sizes_checked}")
	else()
		add_library(${arg_TARGET} STATIC "${source}" "${sizes_checked}")
	endif()
	set_target_properties(${arg_TARGET} PROPERTIES LINKER_LANGUAGE C)
	target_include_directories(${arg_TARGET} PUBLIC "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
	if(arg_ARM64_TARGET AND "arm64" IN_LIST found AND NOT EXISTS "${dir}/arm64")
		add_dependencies(${arg_TARGET} ${arg_ARM64_TARGET})
	endif()
	if(found)
		string(REPLACE ";" " " found_text "${found}")
	else()
		set(found_text "none")
	endif()
	message(STATUS "${arg_TARGET}: boot images ${found_text}")
endfunction()
