// Runs parse_options over an argument vector and up to three files made from
// every input. The input is a file count (its low two bits, at most three),
// each file as a 16-bit little-endian length and its bytes, then the
// arguments, each ended by NUL (a last one may lack it); the files are f0,
// f1 and f2 in the target's folder, which is the working directory of the
// parse, so that the arguments reach them by those short names. The folder
// also holds an empty folder d, which opens for reading like a file.
//
// parse_options ends the process on every error, so each input is parsed in
// a child of its own. The child's coverage counters are copied back through
// shared memory before it ends, so that the fuzzer is guided by what the
// parse reached; its exit(1) ends it at once (_exit), leaving the fuzzer's
// own exit handlers to the parent. A child that ends otherwise than with
// status 0 or 1, or is killed, is a finding of the parent: a sanitizer
// report, a failed check, or a hang (the child's alarm).
//
// The whole target runs in a network namespace of its own, made at start,
// whose only interface is its loopback, brought up: the interface steps of
// the parse are reached ("-i lo", "-a 127.0.0.2") without touching the
// machine's own interfaces, and no interface can keep the link wait from
// ending. The namespace goes with the process.

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include "handler_world.hpp"
#include "options.hpp"

// The inline 8-bit counters of the coverage instrumentation, which the
// fuzzer reads after each input: the program's section __sancov_cntrs, found
// in its own section headers (naming the linker's __start_ and __stop_
// symbols of the section here would change what the fuzzer is given).
static uint8_t* counters;
static size_t counter_count;

static void find_counters()
{
	int program = open("/proc/self/exe", O_RDONLY);
	ElfW(Ehdr) header;
	if (program < 0 || pread(program, &header, sizeof header, 0) != sizeof header)
		fuzz_failure("options", "cannot read the program's header");
	ElfW(Shdr)* sections = static_cast<ElfW(Shdr)*>(calloc(header.e_shnum, sizeof(ElfW(Shdr))));
	ssize_t table = ssize_t(header.e_shnum * sizeof(ElfW(Shdr)));
	if (pread(program, sections, size_t(table), header.e_shoff) != table)
		fuzz_failure("options", "cannot read the section headers");
	const ElfW(Shdr)& names = sections[header.e_shstrndx];
	char* name_text = static_cast<char*>(calloc(1, names.sh_size + 1));
	if (pread(program, name_text, names.sh_size, names.sh_offset) != ssize_t(names.sh_size))
		fuzz_failure("options", "cannot read the section names");
	uintptr_t load_bias = 0;
	dl_iterate_phdr(
		[](dl_phdr_info* info, size_t, void* bias) {
			*static_cast<uintptr_t*>(bias) = info->dlpi_addr;
			return 1; // the program itself comes first
		},
		&load_bias);
	for (unsigned index = 0; index < header.e_shnum; ++index)
		if (sections[index].sh_name < names.sh_size &&
		    strcmp(name_text + sections[index].sh_name, "__sancov_cntrs") == 0) {
			counters = reinterpret_cast<uint8_t*>(load_bias + sections[index].sh_addr);
			counter_count = sections[index].sh_size;
		}
	free(name_text);
	free(sections);
	close(program);
	if (!counters)
		fuzz_failure("options", "the program has no coverage counters");
}

static uint8_t* child_counters;
static bool in_child = false;
static int output_file = -1;

// Status of a child whose own check failed or whose sanitizer reported.
static const int status_check_failed = 86;
static const int status_sanitizer_report = 87;

[[noreturn]] static void end_child(int status)
{
	memcpy(child_counters, counters, counter_count);
	_exit(status);
}

// In a child, the parse's exit ends the child; elsewhere (the fuzzer's own
// ending) it is the C library's.
extern "C" void exit(int status) __THROW
{
	if (in_child)
		end_child(status);
	typedef void (*exit_function)(int);
	static exit_function library_exit = reinterpret_cast<exit_function>(dlsym(RTLD_NEXT, "exit"));
	library_exit(status);
	__builtin_unreachable();
}

static void sanitizer_death()
{
	end_child(status_sanitizer_report);
}

static void child_check(bool holds, const char* what)
{
	if (!holds) {
		fprintf(stderr, "options: %s\n", what);
		end_child(status_check_failed);
	}
}

static void bring_loopback_up()
{
	int query = socket(AF_INET, SOCK_DGRAM, 0);
	ifreq request;
	memset(&request, 0, sizeof request);
	strcpy(request.ifr_name, "lo");
	if (query < 0 || ioctl(query, SIOCGIFFLAGS, &request) != 0)
		fuzz_failure("options", "cannot read the loopback's flags");
	request.ifr_flags = short(request.ifr_flags | IFF_UP);
	if (ioctl(query, SIOCSIFFLAGS, &request) != 0)
		fuzz_failure("options", "cannot bring the loopback up");
	close(query);
}

static void set_up()
{
	if (unshare(CLONE_NEWNET) != 0)
		fuzz_failure("options", "needs a network namespace of its own (run as root)");
	bring_loopback_up();
	make_fuzz_folder("options");
	char folder[96];
	snprintf(folder, sizeof folder, "%s/d", fuzz_folder);
	if (mkdir(folder, 0755) != 0)
		fuzz_failure("options", "cannot make the folder d");
	find_counters();
	child_counters = static_cast<uint8_t*>(
		mmap(nullptr, counter_count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
	output_file = memfd_create("options-output", 0);
	if (child_counters == MAP_FAILED || output_file < 0)
		fuzz_failure("options", "cannot share the counters or capture the output");
}

static void write_files(const uint8_t*& data, size_t& size)
{
	for (int index = 0; index < 3; ++index) {
		char path[96];
		snprintf(path, sizeof path, "%s/f%d", fuzz_folder, index);
		unlink(path);
	}
	uint32_t count = size ? data[0] % 4 : 0;
	data += size ? 1 : 0;
	size -= size ? 1 : 0;
	for (uint32_t index = 0; index < count && size >= 2; ++index) {
		size_t length = data[0] | data[1] << 8;
		data += 2;
		size -= 2;
		if (length > size)
			length = size;
		char name[4] = {'f', char('0' + index), 0, 0};
		write_fuzz_file(name, data, length);
		data += length;
		size -= length;
	}
}

static void check_options(const install_options& options, int argc, char** argv)
{
	child_check(!options.packages.empty(), "no packages");
	for (const string& path : options.packages) {
		bool given = false;
		for (int index = 1; index < argc; ++index)
			given = given || path == argv[index];
		child_check(given, "a package path that was not given");
	}
	child_check(!options.interface.empty() && options.interface.length() <= 16, "no interface or a long name");
	child_check(options.server_ip.value != 0 && options.client_ip.value != 0, "an address is missing");
	child_check(options.client_ip.value != options.server_ip.value, "client and server share the address");
	child_check(((options.client_ip.value ^ options.server_ip.value) & options.netmask.value) == 0,
		    "the client address lies outside the server's subnet");
	child_check(!options.install_once || options.multi_install, "-o without -m");
	child_check(!(options.empty_config && options.reset_config), "-e with -r");
	child_check(!(options.empty_config && !options.script_path.empty()), "-e with -s");
	child_check(options.script_path.empty() || file_is_readable(options.script_path.c_str()),
		    "a script that cannot be read");
	child_check(options.server_mac.is_zero(), "a server MAC address");
}

[[noreturn]] static void run_child(int argc, char** argv)
{
	in_child = true;
	__sanitizer_set_death_callback(sanitizer_death);
	signal(SIGALRM, SIG_DFL);
	alarm(10);
	if (chdir(fuzz_folder) != 0 || dup2(output_file, 1) < 0)
		end_child(status_check_failed);
	install_options options = parse_options(argc, argv);
	check_options(options, argc, argv);
	end_child(0);
}

// What the parse printed: every failure ends with a line, and a parse that
// returns has waited for the link.
static void check_output(int status)
{
	off_t length = lseek(output_file, 0, SEEK_END);
	char* text = static_cast<char*>(calloc(1, size_t(length) + 1));
	if (length < 0 || pread(output_file, text, size_t(length), 0) != length)
		fuzz_failure("options", "cannot read the child's output");
	if (status == 1)
		if (length == 0 || text[length - 1] != '\n')
			fuzz_failure("options", "a failure without its line");
	if (status == 0 && !strstr(text, "Waiting for Link-UP on "))
		fuzz_failure("options", "a parse that returned without the link wait");
	free(text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static bool ready = (set_up(), true);
	(void)ready;
	write_files(data, size);

	// The arguments, copied so that each ends with its NUL.
	char* arguments = static_cast<char*>(malloc(size + 1));
	memcpy(arguments, data, size);
	arguments[size] = 0;
	size_t argument_count = 1;
	for (size_t index = 0; index < size; ++index)
		argument_count += arguments[index] == 0;
	char** argv = static_cast<char**>(calloc(argument_count + 2, sizeof(char*)));
	char program[] = "fernload";
	int argc = 0;
	argv[argc++] = program;
	for (size_t start = 0; start < size; start += strlen(arguments + start) + 1)
		argv[argc++] = arguments + start;

	// The child writes at the offset it shares with the parent.
	if (ftruncate(output_file, 0) != 0 || lseek(output_file, 0, SEEK_SET) != 0)
		fuzz_failure("options", "cannot empty the output file");
	memset(child_counters, 0, counter_count);
	fflush(stdout);
	fflush(stderr);
	pid_t child = fork();
	if (child < 0)
		fuzz_failure("options", "cannot fork");
	if (child == 0)
		run_child(argc, argv);
	int status = 0;
	while (waitpid(child, &status, 0) < 0)
		;
	for (size_t index = 0; index < counter_count; ++index)
		if (child_counters[index] > counters[index])
			counters[index] = child_counters[index];
	if (WIFSIGNALED(status)) {
		fprintf(stderr, "options: the parse was killed by signal %d%s\n", WTERMSIG(status),
			WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
		abort();
	}
	if (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1) {
		fprintf(stderr, "options: the parse ended with status %d\n", WEXITSTATUS(status));
		abort();
	}
	check_output(WEXITSTATUS(status));
	free(argv);
	free(arguments);
	return 0;
}
