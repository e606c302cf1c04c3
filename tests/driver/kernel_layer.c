/*
 * The harness's kernel: PCI core, network devices, NAPI, socket buffers,
 * DMA mapping, interrupt lines, the register window, time, the log, user
 * memory and rights, with failure on demand and a record of every call
 * that acquires or releases something.
 */
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <linux/sockios.h>
#include <linux/capability.h>
#include <linux/mii.h>
#include <kernel_layer.h>
#include <board_model.h>

/* Stands in for the kernel beneath a network driver, so that the driver runs in an ordinary
   process against a modelled board. Each fallible call asks should_fail() first, and calls that
   acquire or release something adjust the counts in live and mostly leave a line in the event
   record. Register accesses go through the board's window and let the DMA engine look at memory
   first. At register accesses, delays, unlocks and many release calls interleave() may run the
   test's hook, pending interrupts and NAPI polls, so driver code meets them at awkward moments.
   Misuse that would hang or corrupt a real kernel prints a message and aborts. */
struct module kh_this_module = { "velmo" };
unsigned long jiffies;

/* Text that grows; the log and the event record are two of them. */
struct text {
	/* NULL until the first append; text_get() hides that from callers. */
	char *bytes;
	/* Excludes the terminating zero, so it is also the offset where the next append starts. */
	size_t length;
	size_t capacity;
};

static struct text log_text;
static struct text event_text;

/* Formats twice: once without a buffer to learn the length, once into place. With length 10,
   capacity 12 and 5 new characters, 16 bytes are needed, so the capacity becomes 32. The first
   append works because realloc() of NULL allocates. */
static void text_vappend(struct text *text, const char *fmt, va_list args)
{
	va_list again;
	int need;

	/* The measuring pass uses up an argument list, so it gets a copy and args stays fresh for the
	   real pass. */
	va_copy(again, args);
	need = vsnprintf(NULL, 0, fmt, again);
	va_end(again);
	if (text->length + need + 1 > text->capacity) {
		text->capacity = (text->length + need + 1) * 2;
		text->bytes = realloc(text->bytes, text->capacity);
	}
	vsnprintf(text->bytes + text->length, need + 1, fmt, args);
	text->length += need;
}

/* Keeps the buffer for reuse; only the length and the visible string are reset. */
static void text_clear(struct text *text)
{
	text->length = 0;
	if (text->bytes)
		text->bytes[0] = 0;
}

static const char *text_get(struct text *text)
{
	return text->bytes ? text->bytes : "";
}

static void text_append(struct text *text, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
static void text_append(struct text *text, const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	text_vappend(text, fmt, args);
	va_end(args);
}

/* Writes one line per event and adds the newline itself, so formats passed in carry none. */
static void event(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void event(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	text_vappend(&event_text, fmt, args);
	va_end(args);
	text_append(&event_text, "\n");
}

/* Returns the number of characters added, taken as the growth of the log. */
int printk(const char *fmt, ...)
{
	va_list args;
	size_t before = log_text.length;

	va_start(args, fmt);
	text_vappend(&log_text, fmt, args);
	va_end(args);
	return log_text.length - before;
}

/* The pointer leads into the live buffer: a later printk() may move it, so callers should compare
   or copy the text before more is logged. */
const char *kh_log(void)
{
	return text_get(&log_text);
}

void kh_log_clear(void)
{
	text_clear(&log_text);
}

const char *kh_events(void)
{
	return text_get(&event_text);
}

void kh_events_clear(void)
{
	text_clear(&event_text);
}

/* Lets every rate-limited message through, so the log does not depend on timing. */
int net_ratelimit(void)
{
	return 1;
}

/* Failure on demand. */
struct fail_point {
	/* Cleared as the failure is delivered, so one kh_fail() causes one failure. */
	int armed;
	int skip;
	int error;
};

static struct fail_point fail_points[KH_CALL_KINDS];
static int call_counts[KH_CALL_KINDS];

/* Arms one failure after skip successful calls. With skip 2 and error -EIO, the first two calls
   pass, the third gets -EIO and the fourth passes again. An error of 0 means -ENOMEM. Arming the
   same kind again replaces what was armed before. */
void kh_fail(enum kh_call call, int skip, int error)
{
	fail_points[call].armed = 1;
	fail_points[call].skip = skip;
	fail_points[call].error = error;
}

int kh_calls(enum kh_call call)
{
	return call_counts[call];
}

/* 0, or the error that this call is to fail with. */
static int should_fail(enum kh_call call)
{
	struct fail_point *point = &fail_points[call];

	/* Counted before the decision, so kh_calls() includes the calls that were made to fail. */
	call_counts[call]++;
	if (!point->armed)
		return 0;
	if (point->skip-- > 0)
		return 0;
	point->armed = 0;
	return point->error ? point->error : -ENOMEM;
}

static bool cap_net_admin;
/* Simulated time: only udelay() and mdelay() advance it, and kh_reset() lets it run on. */
static unsigned long long now_us;
/* The processor's own state: each thread is a processor of its own. */
static __thread bool irqs_off;
/* Lets napi_disable() refuse to sleep under a spin lock; counted per thread because each processor
   holds its own locks. */
static __thread int locks_held;
static void interleave(void);
static void release_freed_netdevs(void);
static unsigned int setups_run;
/* Acquisitions minus releases. kh_reset() does not clear it, so a test can compare values taken
   before and after. */
static struct kh_resources live;

/* Clears failures, call counts, both texts, rights and interleaving between tests. Registered
   devices, queued work, live counts and time are untouched. Freed devices are let go here, so
   kh_freed_netdevs_written() must be asked before this call. */
void kh_reset(void)
{
	memset(fail_points, 0, sizeof(fail_points));
	memset(call_counts, 0, sizeof(call_counts));
	kh_log_clear();
	kh_events_clear();
	cap_net_admin = true;
	irqs_off = false;
	kh_interleave(false, NULL);
	release_freed_netdevs();
}

void kh_set_capable(bool on)
{
	cap_net_admin = on;
}

bool capable(int cap)
{
	return cap == CAP_NET_ADMIN && cap_net_admin;
}

unsigned long long kh_now_us(void)
{
	return now_us;
}

/* The hardware and interrupts get their turn at the old time; the clock moves afterwards. */
void udelay(unsigned long usecs)
{
	interleave();
	now_us += usecs;
}

void mdelay(unsigned long msecs)
{
	interleave();
	now_us += 1000ull * msecs;
}

bool kh_irqs_disabled(void)
{
	return irqs_off;
}

/* Returns the earlier state, 0 or 1, so that sections nest: an inner restore puts back 1 and
   interrupts stay off until the outermost restore. */
unsigned long kh_irq_save(void)
{
	unsigned long flags = irqs_off;

	irqs_off = true;
	return flags;
}

void kh_irq_restore(unsigned long flags)
{
	irqs_off = flags;
	/* A pending interrupt is taken as soon as they are on again. */
	interleave();
}

/*
 * The second processor.  Only one processor runs at a time: the one
 * named by cpu_running.  A processor that waits for the other hands
 * over and runs again when the other finishes or waits in turn.
 */
static pthread_mutex_t cpu_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cpu_changed = PTHREAD_COND_INITIALIZER;
/* Changed only under cpu_mutex. That handover also orders memory between the threads, so the
   harness's plain variables can be shared without atomics. */
static int cpu_running;
static __thread int this_cpu;
static pthread_t cpu1_thread;
/* cpu1_started stays set until the join, cpu1_done is set when the function returns, and
   cpu0_joining tells the second processor that the first can no longer help it. */
static bool cpu1_started, cpu1_done, cpu0_joining;
static void (*cpu1_fn)(void *arg);
static void *cpu1_arg;

/* Hands over to the other processor until this one is named again. */
static void switch_to(int cpu)
{
	pthread_mutex_lock(&cpu_mutex);
	cpu_running = cpu;
	pthread_cond_broadcast(&cpu_changed);
	/* Loops because a condition wait may wake without cause; only being named again lets this
	   processor go on. */
	while (cpu_running != this_cpu)
		pthread_cond_wait(&cpu_changed, &cpu_mutex);
	pthread_mutex_unlock(&cpu_mutex);
}

/* The thread exists as soon as it is created but stays parked until it is named, so the two
   processors do not overlap. When its function ends it names processor 0 and exits without waiting
   for another turn. */
static void *cpu1_main(void *unused)
{
	(void)unused;
	this_cpu = 1;
	pthread_mutex_lock(&cpu_mutex);
	while (cpu_running != 1)
		pthread_cond_wait(&cpu_changed, &cpu_mutex);
	pthread_mutex_unlock(&cpu_mutex);

	cpu1_fn(cpu1_arg);

	pthread_mutex_lock(&cpu_mutex);
	cpu1_done = true;
	cpu_running = 0;
	pthread_cond_broadcast(&cpu_changed);
	pthread_mutex_unlock(&cpu_mutex);
	return NULL;
}

void kh_cpu1_start(void (*fn)(void *arg), void *arg)
{
	if (cpu1_started) {
		fprintf(stderr, "harness: the second processor is busy\n");
		abort();
	}
	/* The function, its argument and the flags are set before the thread is created, since it
	   reads them without further signalling. */
	cpu1_fn = fn;
	cpu1_arg = arg;
	cpu1_started = true;
	cpu1_done = false;
	pthread_create(&cpu1_thread, NULL, cpu1_main, NULL);
}

/* Runs the second processor until it finishes or has to wait for this one. Does nothing when
   called on the second processor, before a start or after its end. */
void kh_cpu1_run(void)
{
	if (this_cpu == 0 && cpu1_started && !cpu1_done)
		switch_to(1);
}

void kh_cpu1_join(void)
{
	if (!cpu1_started)
		return;
	/* Without this flag a second processor waiting for something held here would hand over, be
	   resumed by the loop below and wait again for ever. With it, wait_for_other_cpu() returns
	   false and the waiter can report the deadlock. */
	cpu0_joining = true;
	while (!cpu1_done)
		switch_to(1);
	cpu0_joining = false;
	pthread_join(cpu1_thread, NULL);
	cpu1_started = false;
}

/*
 * Waits once for the other processor: false when there is none that
 * could do what this one waits for.  The first one waits for nothing
 * while it joins the second.
 */
static bool wait_for_other_cpu(void)
{
	if (this_cpu == 1) {
		if (cpu0_joining)
			return false;
		switch_to(0);
		return true;
	}
	if (!cpu1_started || cpu1_done)
		return false;
	switch_to(1);
	return true;
}

/* A lock is held by processor kh_held - 1; 0 when free. */
void spin_lock_init(spinlock_t *lock)
{
	lock->kh_held = 0;
}

/* Interrupts go off before the lock is tried, so no handler on this processor can run while it is
   held. */
unsigned long kh_spin_lock_irqsave(spinlock_t *lock)
{
	unsigned long flags = kh_irq_save();

	while (lock->kh_held) {
		/* The owner is stored as processor number plus 1, so processor 0 holding the lock differs
		   from a free lock. Finding its own number, or having nobody to wait for, is a deadlock
		   that would spin for ever on real hardware. */
		if (lock->kh_held == this_cpu + 1 || !wait_for_other_cpu()) {
			fprintf(stderr,
				"harness: spin lock taken while held\n");
			abort();
		}
	}
	lock->kh_held = this_cpu + 1;
	locks_held++;
	return flags;
}

void spin_unlock_irqrestore(spinlock_t *lock, unsigned long flags)
{
	/* The lock must be free before interrupts come back: kh_irq_restore() may run a handler at
	   once, and one that takes this lock would find it held by its own processor and abort. */
	lock->kh_held = 0;
	locks_held--;
	kh_irq_restore(flags);
}

unsigned int kh_setups_run(void)
{
	return setups_run;
}

struct kh_resources kh_live(void)
{
	return live;
}

/* User memory: plain pointers, with copies that can fail. */
unsigned long copy_from_user(void *to, const void __user *from,
			     unsigned long n)
{
	if (should_fail(KH_COPY_FROM_USER))
		return n;
	memcpy(to, from, n);
	return 0;
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	if (should_fail(KH_COPY_TO_USER))
		return n;
	memcpy(to, from, n);
	return 0;
}

/* Register window. */
u32 ioread32(const void __iomem *addr)
{
	unsigned int offset;
	struct kh_board *board = kh_board_of_window(addr, &offset);

	if (!board) {
		fprintf(stderr, "ioread32 outside every window: %p\n", addr);
		abort();
	}
	/* The hook and interrupts run before the register is read, so the value returned already
	   reflects whatever they changed. */
	interleave();
	kh_dma_observe();
	return kh_window_read(board, offset);
}

void iowrite32(u32 value, void __iomem *addr)
{
	unsigned int offset;
	struct kh_board *board = kh_board_of_window(addr, &offset);

	if (!board) {
		fprintf(stderr, "iowrite32 outside every window: %p\n", addr);
		abort();
	}
	interleave();
	/* The engine looks at memory before the register changes, so descriptors stored ahead of a
	   poll demand are seen as they stood. It looks again after the write has taken effect. */
	kh_dma_observe();
	kh_window_write(board, offset, value);
	kh_dma_observe();
	/* Gives an interrupt caused by this write the chance to arrive before the driver's next
	   statement. */
	interleave();
}

/* DMA: every block and mapping gets a bus address of its own. */
struct dma_area {
	dma_addr_t bus;
	void *cpu;
	size_t size;
	int coherent;
	enum dma_data_direction dir;	/* of a streaming mapping */
	/* Clear once unmapped or freed; the slot may then be reused, though with a new bus address. */
	int live;
};

static struct dma_area dma_areas[4096];
static int dma_area_count;
static dma_addr_t next_bus = 0x10000000;

static dma_addr_t dma_add(void *cpu, size_t size, int coherent)
{
	struct dma_area *area = NULL;
	int i;

	for (i = 0; i < dma_area_count; i++)
		if (!dma_areas[i].live) {
			area = &dma_areas[i];
			break;
		}
	if (!area) {
		if (dma_area_count == (int)ARRAY_SIZE(dma_areas)) {
			fprintf(stderr, "harness: too many DMA areas\n");
			abort();
		}
		area = &dma_areas[dma_area_count++];
	}
	area->bus = next_bus;
	area->cpu = cpu;
	area->size = size;
	area->coherent = coherent;
	area->live = 1;
	/* Rounds up to whole pages, so areas start on page boundaries: after a 1536-byte buffer at
	   0x10000000 the next starts at 0x10001000. Freeing does not move next_bus back, so a stale
	   address does not turn into a new buffer's address. */
	next_bus += ALIGN(size, 0x1000);
	return area->bus;
}

/* Matches only the exact start address and the right kind of area. It aborts instead of returning
   NULL, so callers use the result unchecked. */
static struct dma_area *dma_find(dma_addr_t bus, int coherent)
{
	int i;

	for (i = 0; i < dma_area_count; i++)
		if (dma_areas[i].live && dma_areas[i].bus == bus &&
		    dma_areas[i].coherent == coherent)
			return &dma_areas[i];
	fprintf(stderr, "harness: no DMA area at bus address %08x\n", bus);
	abort();
}

/* Unlike dma_find() this accepts an address inside an area, but the whole range must fit in it.
   For an area of 0x600 bytes at 0x10000000, bus 0x10000010 gives its memory plus 16. NULL means
   that nothing live covers the range. */
void *kh_bus_to_cpu(dma_addr_t bus, size_t size)
{
	int i;

	for (i = 0; i < dma_area_count; i++) {
		struct dma_area *area = &dma_areas[i];

		if (area->live && bus >= area->bus &&
		    (u64)bus + size <= (u64)area->bus + area->size)
			return (char *)area->cpu + (bus - area->bus);
	}
	return NULL;
}

void *dma_alloc_coherent(struct device *dev, size_t size, dma_addr_t *handle,
			 gfp_t gfp)
{
	void *cpu;

	(void)dev;
	(void)gfp;
	if (should_fail(KH_DMA_ALLOC_COHERENT))
		return NULL;
	/* Fresh memory is not zero: the driver must write what it uses. */
	cpu = malloc(size);
	memset(cpu, 0xA5, size);
	*handle = dma_add(cpu, size, 1);
	live.coherent++;
	event("dma_alloc_coherent %zu", size);
	return cpu;
}

void dma_free_coherent(struct device *dev, size_t size, void *cpu,
		       dma_addr_t handle)
{
	struct dma_area *area = dma_find(handle, 1);

	(void)dev;
	if (area->cpu != cpu || area->size != size) {
		fprintf(stderr, "harness: dma_free_coherent of a different block\n");
		abort();
	}
	/* The engine is told while the area is still live and its memory valid; after the next two
	   lines neither holds. */
	kh_dma_freeing(handle, size);
	area->live = 0;
	free(cpu);
	live.coherent--;
	event("dma_free_coherent %zu", size);
}

/* Records the buffer without taking ownership of it. A forced failure shows up only as
   DMA_MAPPING_ERROR, whatever error was armed, which the driver has to test with
   dma_mapping_error(). */
dma_addr_t dma_map_single(struct device *dev, void *cpu, size_t size,
			  enum dma_data_direction dir)
{
	dma_addr_t bus;

	(void)dev;
	if (should_fail(KH_DMA_MAP))
		return DMA_MAPPING_ERROR;
	live.mappings++;
	bus = dma_add(cpu, size, 0);
	dma_find(bus, 0)->dir = dir;
	return bus;
}

/* Indexed by enum dma_data_direction, so the order must follow that enum's values. */
static const char *const direction_names[] = {
	"bidirectional", "to device", "from device", "none",
};

void dma_unmap_single(struct device *dev, dma_addr_t handle, size_t size,
		      enum dma_data_direction dir)
{
	struct dma_area *area = dma_find(handle, 0);

	(void)dev;
	/* Size and direction must repeat those of the mapping call, because on real hardware they
	   decide how caches and bounce buffers are handled. */
	if (area->size != size || area->dir != dir) {
		fprintf(stderr, "harness: mapping at %08x of %zu bytes %s unmapped "
			"as %zu bytes %s\n", handle, area->size,
			direction_names[area->dir], size, direction_names[dir]);
		abort();
	}
	kh_dma_unmapping(handle, size);
	area->live = 0;
	live.mappings--;
	/* A handler may run here, with the mapping gone but before the driver's next statement has
	   updated its own records. */
	interleave();
}

/* Orders stores between the real threads, then lets the modelled engine take note of what has been
   written so far. */
void kh_barrier(void)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	kh_dma_observe();
}

int dma_mapping_error(struct device *dev, dma_addr_t handle)
{
	(void)dev;
	return handle == DMA_MAPPING_ERROR;
}

/* Work items, in the order they were queued. */
static struct work_struct *queued_work[64];
static int queued_count;

/* An item already queued is not added again and the result is false, so one pending flag per item
   is enough. */
bool schedule_work(struct work_struct *work)
{
	if (work->kh_pending)
		return false;
	if (queued_count == (int)ARRAY_SIZE(queued_work)) {
		fprintf(stderr, "harness: too much work queued\n");
		abort();
	}
	work->kh_pending = 1;
	queued_work[queued_count++] = work;
	return true;
}

static void unqueue(int i)
{
	queued_work[i]->kh_pending = 0;
	/* Closes the gap and keeps the order. With 5 items and i = 1 the count drops to 4 and the last
	   3 entries move down by one. */
	memmove(queued_work + i, queued_work + i + 1,
		(--queued_count - i) * sizeof(queued_work[0]));
}

/* Takes the item off the queue without running it; true tells the caller that it had been waiting
   there. */
bool cancel_work_sync(struct work_struct *work)
{
	int i;

	for (i = 0; i < queued_count; i++)
		if (queued_work[i] == work) {
			unqueue(i);
			return true;
		}
	return false;
}

void kh_run_work(void)
{
	/* Work functions may take RTNL and sleep, so running them with interrupts off or RTNL held
	   would hide a deadlock. */
	if (irqs_off || kh_rtnl_held()) {
		fprintf(stderr, "harness: the worker runs in process context\n");
		abort();
	}
	while (queued_count) {
		struct work_struct *work = queued_work[0];

		/* Removed before it runs, so that the function can queue itself again. The loop then runs
		   that round as well, so work that always requeues itself keeps this call from returning. */
		unqueue(0);
		work->func(work);
	}
}

/* Looks for queued items whose address falls inside the block, since a work item embedded in a
   freed device would later be called through dead memory. */
static void check_no_work_in(const void *start, size_t size)
{
	int i;

	for (i = 0; i < queued_count; i++)
		if ((const char *)queued_work[i] >= (const char *)start &&
		    (const char *)queued_work[i] < (const char *)start + size) {
			fprintf(stderr, "harness: a device freed with its work "
				"still queued\n");
			abort();
		}
}

/* Interrupt lines. */
struct irq_line {
	unsigned int irq;
	irq_handler_t handler;
	unsigned long flags;
	const char *name;
	void *cookie;
	int used;
};

static struct irq_line irq_lines[32];

/* A NULL cookie matches the first handler on the line, which the kh_irq_ queries rely on;
   otherwise number and cookie must both match, as several handlers may share a line. */
static struct irq_line *irq_find(unsigned int irq, void *cookie)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(irq_lines); i++)
		if (irq_lines[i].used && irq_lines[i].irq == irq &&
		    (!cookie || irq_lines[i].cookie == cookie))
			return &irq_lines[i];
	return NULL;
}

/* Only handler is kept and called by deliver_irq(); thread_fn is ignored. Requests for the same
   number take separate slots, which makes the line shared. */
int request_threaded_irq(unsigned int irq, irq_handler_t handler,
			 irq_handler_t thread_fn, unsigned long flags,
			 const char *name, void *dev_id)
{
	int err = should_fail(KH_REQUEST_IRQ);
	size_t i;

	(void)thread_fn;
	if (err)
		return err;
	for (i = 0; i < ARRAY_SIZE(irq_lines); i++)
		if (!irq_lines[i].used)
			break;
	irq_lines[i].irq = irq;
	irq_lines[i].handler = handler;
	irq_lines[i].flags = flags;
	irq_lines[i].name = name;
	irq_lines[i].cookie = dev_id;
	irq_lines[i].used = 1;
	live.irqs++;
	event("request_irq %u %s", irq, name);
	return 0;
}

const void *free_irq(unsigned int irq, void *dev_id)
{
	struct irq_line *line = irq_find(irq, dev_id);

	if (!line) {
		fprintf(stderr, "harness: free_irq of a line not requested\n");
		abort();
	}
	/* Released before interleave() below, so an interrupt arriving right after the release no
	   longer reaches this handler. */
	line->used = 0;
	live.irqs--;
	event("free_irq %u", irq);
	interleave();
	return line->name;
}

/* Interleaving: the hardware, its interrupt and the softirq. */
static bool interleaving;
static void (*interleave_hook)(void);
static __thread bool in_softirq;
static __thread int bh_disabled;
static int unhandled_irqs;
static struct napi_struct *napis[64];

void kh_interleave(bool on, void (*hook)(void))
{
	interleaving = on;
	/* Called at each interleaving point before interrupts are checked, so a test can make the
	   hardware act there. */
	interleave_hook = hook;
	unhandled_irqs = 0;
	bh_disabled = 0;
}

int kh_unhandled_irqs(void)
{
	return unhandled_irqs;
}

/* Nests by counting. While the count is above 0 interrupts still arrive, but the polls they
   schedule wait. */
void kh_local_bh_disable(void)
{
	bh_disabled++;
}

void kh_local_bh_enable(void)
{
	bh_disabled--;
	interleave();
}

/* Every handler on the line sees the interrupt, as on a shared line. */
static void deliver_irq(unsigned int irq)
{
	bool handled = false;
	size_t i;

	/* Handlers run with interrupts off, so the register accesses inside them cannot deliver
	   another interrupt. Setting it to false afterwards is right because interleave() only gets
	   here with interrupts on. */
	irqs_off = true;
	for (i = 0; i < ARRAY_SIZE(irq_lines); i++)
		if (irq_lines[i].used && irq_lines[i].irq == irq &&
		    irq_lines[i].handler(irq, irq_lines[i].cookie) == IRQ_HANDLED)
			handled = true;
	irqs_off = false;
	if (!handled)
		unhandled_irqs++;
}

/* Makes one pass over the instances. A poll that uses its whole budget stays scheduled and gets
   its next turn at a later interleaving point. in_softirq stops accesses made within a poll from
   starting another pass. */
static void run_softirq(void)
{
	size_t i;

	in_softirq = true;
	for (i = 0; i < ARRAY_SIZE(napis); i++)
		if (napis[i] && napis[i]->kh_scheduled)
			napis[i]->poll(napis[i], napis[i]->weight);
	in_softirq = false;
}

/* The order is hook, interrupts, softirq, so a frame put in by the hook can raise an interrupt
   whose handler schedules a poll that runs before this returns. Each board gets at most one
   delivery per call; a line still asserted is served at the next point. */
static void interleave(void)
{
	struct kh_board *board;
	int n;

	if (!interleaving || irqs_off)
		return;
	if (interleave_hook)
		interleave_hook();
	for (n = 0; (board = kh_board_at(n)); n++)
		if (kh_dma_irq_asserted(board))
			deliver_irq(board->pdev.irq);
	if (!bh_disabled && !in_softirq)
		run_softirq();
}

const char *kh_irq_name(unsigned int irq)
{
	struct irq_line *line = irq_find(irq, NULL);

	return line ? line->name : NULL;
}

unsigned long kh_irq_flags(unsigned int irq)
{
	struct irq_line *line = irq_find(irq, NULL);

	return line ? line->flags : 0;
}

irq_handler_t kh_irq_handler(unsigned int irq)
{
	struct irq_line *line = irq_find(irq, NULL);

	return line ? line->handler : NULL;
}

void *kh_irq_cookie(unsigned int irq)
{
	struct irq_line *line = irq_find(irq, NULL);

	return line ? line->cookie : NULL;
}

/* Socket buffers. */
struct sk_buff *__netdev_alloc_skb(struct net_device *dev, unsigned int length,
				   gfp_t gfp)
{
	struct sk_buff *skb;

	(void)gfp;
	if (should_fail(KH_ALLOC_SKB))
		return NULL;
	skb = calloc(1, sizeof(*skb));
	skb->head = malloc(length);
	skb->data = skb->head;
	skb->kh_size = length;
	skb->kh_users = 1;
	skb->dev = dev;
	live.skbs++;
	return skb;
}

/* Returns the old end of the data, where the caller is to write the new bytes. The limit is
   measured from head, so room given up by skb_pull() is not regained. */
unsigned char *skb_put(struct sk_buff *skb, unsigned int len)
{
	unsigned char *tail = skb->data + skb->len;

	if (skb->data + skb->len + len > skb->head + skb->kh_size) {
		fprintf(stderr, "harness: skb_put past the end\n");
		abort();
	}
	skb->len += len;
	return tail;
}

/* Asking for more than the buffer holds returns NULL and changes nothing. */
unsigned char *skb_pull(struct sk_buff *skb, unsigned int len)
{
	if (len > skb->len)
		return NULL;
	skb->len -= len;
	skb->data += len;
	return skb->data;
}

struct sk_buff *skb_get(struct sk_buff *skb)
{
	skb->kh_users++;
	return skb;
}

/* Drops one reference and frees at the last. Interleaving comes first, even for NULL, so other
   code may run while the caller still holds its reference. */
void consume_skb(struct sk_buff *skb)
{
	interleave();
	if (!skb)
		return;
	if (--skb->kh_users)
		return;
	free(skb->head);
	free(skb);
	live.skbs--;
}

void dev_kfree_skb_any(struct sk_buff *skb)
{
	consume_skb(skb);
}

void dev_consume_skb_any(struct sk_buff *skb)
{
	consume_skb(skb);
}

void dev_kfree_skb_irq(struct sk_buff *skb)
{
	consume_skb(skb);
}

__be16 eth_type_trans(struct sk_buff *skb, struct net_device *dev)
{
	__be16 type;

	skb->dev = dev;
	/* The type sits at bytes 12 and 13 and must be read before the pull moves data past the
	   header. It stays in network byte order. A 60-byte frame leaves 46 bytes of payload. */
	memcpy(&type, skb->data + 12, sizeof(type));
	skb_pull(skb, ETH_HLEN);
	return type;
}

void (*kh_receive_hook)(struct sk_buff *skb);
void (*kh_queue_stop_hook)(struct net_device *dev);

/* Takes over the caller's reference. The hook sees the buffer before it is released and must use
   skb_get() to keep it. */
int netif_receive_skb(struct sk_buff *skb)
{
	event("netif_receive_skb %s %u", skb->dev->name, skb->len);
	if (kh_receive_hook)
		kh_receive_hook(skb);
	consume_skb(skb);
	return 0;
}

/* Network devices. */
/*
 * Every device sits in a block with room in front to keep it on the list
 * of freed devices, poisoned, until the next kh_reset().
 */
#define POISON 0x6B
struct netdev_block {
	struct netdev_block *next;
	size_t size;			/* of the device with its private area */
	/* The maximal alignment lets any structure start here; block_of() steps back from this address
	   to the block. */
	max_align_t device[];
};
static struct netdev_block *freed_netdevs;

static struct netdev_block *block_of(struct net_device *dev)
{
	return (struct netdev_block *)((char *)dev -
				       offsetof(struct netdev_block, device));
}

static void release_freed_netdevs(void)
{
	while (freed_netdevs) {
		struct netdev_block *next = freed_netdevs->next;

		free(freed_netdevs);
		freed_netdevs = next;
	}
}

/* Counts devices, not bytes: one changed byte is enough and the rest of that block is skipped. A
   result above 0 means that something stored into a device after free_netdev(). */
int kh_freed_netdevs_written(void)
{
	struct netdev_block *block;
	int written = 0;

	for (block = freed_netdevs; block; block = block->next) {
		const unsigned char *bytes = (const unsigned char *)block->device;
		size_t i;

		for (i = 0; i < block->size; i++)
			if (bytes[i] != POISON) {
				written++;
				break;
			}
	}
	return written;
}

/* With the address sanitizer the block is really freed, so that the sanitizer reports a late
   access; the freed list then stays empty. Otherwise the poison makes late writes detectable. */
static void netdev_release(struct net_device *dev)
{
	struct netdev_block *block = block_of(dev);

#if defined(__SANITIZE_ADDRESS__)
	free(block);
#else
	memset(block->device, POISON, block->size);
	block->next = freed_netdevs;
	freed_netdevs = block;
#endif
}

static struct net_device *registered_head;
static int next_ifindex = 1;

static struct net_device *netdev_alloc(int sizeof_priv, const char *name)
{
	/* The structure is rounded up to 32 bytes before the private area is added. If it took 1000
	   bytes, 200 private bytes would give 1024 + 200 = 1224. */
	size_t size = ALIGN(sizeof(struct net_device), 32) + sizeof_priv;
	struct netdev_block *block = calloc(1, sizeof(*block) + size);
	struct net_device *dev = (struct net_device *)block->device;

	block->size = size;
	/* Copied through "%s" so that a pattern such as eth%d stays as it is until netdev_name() fills
	   in the number. */
	snprintf(dev->name, sizeof(dev->name), "%s", name);
	dev->dev_addr = dev->kh_addr;
	dev->kh_priv_size = sizeof_priv;
	dev->kh_txq.dev = dev;
	/* The transmit queue starts out stopped, so the driver has to start it when it opens. */
	dev->kh_txq.kh_stopped = 1;
	live.netdevs++;
	return dev;
}

struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
				    unsigned char name_assign_type,
				    void (*setup)(struct net_device *dev),
				    unsigned int txqs, unsigned int rxqs)
{
	struct net_device *dev;

	(void)name_assign_type;
	if (txqs != 1 || rxqs != 1) {
		fprintf(stderr, "harness: only one queue each way\n");
		abort();
	}
	if (should_fail(KH_ALLOC_NETDEV))
		return NULL;
	dev = netdev_alloc(sizeof_priv, name);
	setups_run++;
	/* Runs after the common fields are filled in, so the driver's setup can override them. */
	setup(dev);
	event("alloc_netdev_mqs %s", name);
	return dev;
}

struct net_device *alloc_etherdev_mqs(int sizeof_priv, unsigned int txqs,
				      unsigned int rxqs)
{
	struct net_device *dev;

	if (txqs != 1 || rxqs != 1) {
		fprintf(stderr, "harness: only one queue each way\n");
		abort();
	}
	if (should_fail(KH_ALLOC_ETHERDEV))
		return NULL;
	/* The Ethernet defaults are set directly here, so this path does not count in kh_setups_run(). */
	dev = netdev_alloc(sizeof_priv, "eth%d");
	dev->type = 1;	/* ARPHRD_ETHER */
	dev->addr_len = ETH_ALEN;
	dev->mtu = 1500;
	dev->min_mtu = 68;
	dev->max_mtu = 1500;
	dev->tx_queue_len = 1000;
	dev->flags = IFF_BROADCAST | IFF_MULTICAST;
	event("alloc_etherdev_mqs");
	return dev;
}

struct net_device *kh_netdev_by_name(const char *name)
{
	struct net_device *dev;

	for (dev = registered_head; dev; dev = dev->kh_next)
		if (!strcmp(dev->name, name))
			return dev;
	return NULL;
}

int kh_registered_count(void)
{
	return live.registered;
}

/* A name pattern with %d takes the lowest number no device has yet. */
static void netdev_name(struct net_device *dev)
{
	char pattern[IFNAMSIZ];
	char candidate[IFNAMSIZ + 8];
	int n;

	if (!strstr(dev->name, "%d"))
		return;
	memcpy(pattern, dev->name, sizeof(pattern));
	/* Only registered devices count as taken: with eth0 and eth2 registered, eth%d becomes eth1. A
	   name without %d is left alone by the test above. */
	for (n = 0;; n++) {
		snprintf(candidate, sizeof(candidate), pattern, n);
		if (!kh_netdev_by_name(candidate))
			break;
	}
	if (strlen(candidate) >= sizeof(dev->name)) {
		fprintf(stderr, "harness: no room for the name %s\n", candidate);
		abort();
	}
	memcpy(dev->name, candidate, strlen(candidate) + 1);
}

int register_netdev(struct net_device *dev)
{
	struct net_device **tail;
	int err;

	/* The core may wait for RTNL: anything may run. */
	interleave();
	err = should_fail(KH_REGISTER_NETDEV);

	/* A failure leaves the device unlisted and its name pattern unexpanded, so the caller can
	   still free it. */
	if (err)
		return err;
	if (dev->kh_registered) {
		fprintf(stderr, "harness: %s registered twice\n", dev->name);
		abort();
	}
	netdev_name(dev);
	dev->ifindex = next_ifindex++;
	dev->kh_registered = 1;
	/* Appends at the end, so the list keeps the order of registration. */
	for (tail = &registered_head; *tail; tail = &(*tail)->kh_next)
		;
	*tail = dev;
	dev->kh_next = NULL;
	live.registered++;
	event("register_netdev %s", dev->name);
	return 0;
}

void unregister_netdev(struct net_device *dev)
{
	struct net_device **link;

	interleave();
	if (!dev->kh_registered) {
		fprintf(stderr, "harness: %s is not registered\n", dev->name);
		abort();
	}
	/* An open device is closed first, so its ndo_stop runs while it is still registered and
	   listed. */
	if (dev->flags & IFF_UP)
		dev_close(dev);
	/* Needs no end test: the registered flag checked above means that the device is on the list. */
	for (link = &registered_head; *link != dev; link = &(*link)->kh_next)
		;
	*link = dev->kh_next;
	dev->kh_registered = 0;
	live.registered--;
	event("unregister_netdev %s", dev->name);
	/* The core waits for the network to let go: anything may run. */
	interleave();
}

void free_netdev(struct net_device *dev)
{
	struct napi_struct *napi;
	size_t i;

	if (dev->kh_registered) {
		fprintf(stderr, "harness: free_netdev of registered %s\n",
			dev->name);
		abort();
	}
	/* The instances may live in the device's private area, so they leave the softirq table before
	   that memory goes; otherwise run_softirq() would follow dead pointers. */
	for (napi = dev->kh_napi_list; napi; napi = napi->kh_next) {
		live.napis--;
		for (i = 0; i < ARRAY_SIZE(napis); i++)
			if (napis[i] == napi)
				napis[i] = NULL;
	}
	check_no_work_in(dev, block_of(dev)->size);
	event("free_netdev %s", dev->name);
	live.netdevs--;
	netdev_release(dev);
	/* Gives the hook and leftover interrupts a chance to touch the device just released, which the
	   poison or the sanitizer then reveals. */
	interleave();
}

static int rtnl_depth;

void rtnl_lock(void)
{
	/* RTNL does not nest, so a second lock while it is held would hang in the kernel and aborts
	   here. */
	if (rtnl_depth++) {
		fprintf(stderr, "harness: rtnl_lock taken twice\n");
		abort();
	}
}

void rtnl_unlock(void)
{
	rtnl_depth--;
	interleave();
}

bool kh_rtnl_held(void)
{
	return rtnl_depth;
}

int dev_open(struct net_device *dev, struct netlink_ext_ack *extack)
{
	int err = 0;

	(void)extack;
	if (dev->flags & IFF_UP)
		return 0;
	/* The core marks the device running before its open runs. */
	dev->kh_running = 1;
	if (dev->netdev_ops->ndo_open)
		err = dev->netdev_ops->ndo_open(dev);
	/* A failed open takes the running mark back and leaves IFF_UP clear, so dev_close() will not
	   call ndo_stop for it. */
	if (err) {
		dev->kh_running = 0;
		return err;
	}
	dev->flags |= IFF_UP;
	return 0;
}

void dev_close(struct net_device *dev)
{
	interleave();
	if (!(dev->flags & IFF_UP))
		return;
	/* Cleared before ndo_stop, so whatever runs during the stop sees a device that is no longer
	   running, while IFF_UP lasts until the stop has returned. */
	dev->kh_running = 0;
	if (dev->netdev_ops->ndo_stop)
		dev->netdev_ops->ndo_stop(dev);
	dev->flags &= ~IFF_UP;
}

void eth_random_addr(u8 *addr)
{
	/* A fixed seed makes the addresses of a run repeatable; the sequence continues across
	   kh_reset(). */
	static unsigned int seed = 0x5EED;
	int i;

	for (i = 0; i < ETH_ALEN; i++) {
		seed = seed * 1103515245u + 12345u;
		addr[i] = seed >> 16;
	}
	/* Clears the multicast bit and then sets the locally administered bit: a first byte of 0x5D
	   becomes 0x5C and then 0x5E. */
	addr[0] &= 0xfe;
	addr[0] |= 0x02;
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
void eth_hw_addr_set(struct net_device *dev, const u8 *addr)
{
	memcpy(dev->kh_addr, addr, ETH_ALEN);
}
#endif

/* NAPI. */
static void napi_add(struct net_device *dev, struct napi_struct *napi,
		     int (*poll)(struct napi_struct *, int), int weight)
{
	size_t i;

	napi->dev = dev;
	napi->poll = poll;
	napi->weight = weight;
	/* Starts disabled: napi_schedule_prep() refuses it until napi_enable() is called. */
	napi->kh_enabled = 0;
	napi->kh_disabling = 0;
	napi->kh_scheduled = 0;
	napi->kh_next = dev->kh_napi_list;
	dev->kh_napi_list = napi;
	live.napis++;
	for (i = 0; i < ARRAY_SIZE(napis); i++)
		if (!napis[i]) {
			napis[i] = napi;
			break;
		}
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 1, 0)
void netif_napi_add_weight(struct net_device *dev, struct napi_struct *napi,
			   int (*poll)(struct napi_struct *, int), int weight)
{
	napi_add(dev, napi, poll, weight);
}
#else
void netif_napi_add(struct net_device *dev, struct napi_struct *napi,
		    int (*poll)(struct napi_struct *, int), int weight)
{
	napi_add(dev, napi, poll, weight);
}
#endif

/* Enabling an enabled instance is a BUG in the kernel. */
void napi_enable(struct napi_struct *napi)
{
	if (napi->kh_enabled) {
		fprintf(stderr, "harness: napi_enable of an enabled NAPI\n");
		abort();
	}
	napi->kh_enabled = 1;
}

/*
 * Sleeps until a scheduled poll has completed: on another processor,
 * or here as the softirq runs it while this one sleeps; the core
 * completes a poll that used its whole budget while a disable waits.
 * On a disabled instance it would wait forever.
 */
void napi_disable(struct napi_struct *napi)
{
	if (irqs_off || locks_held || in_softirq) {
		fprintf(stderr, "harness: napi_disable sleeps, called where "
			"nothing may sleep\n");
		abort();
	}
	if (!napi->kh_enabled) {
		fprintf(stderr, "harness: napi_disable of a disabled NAPI\n");
		abort();
	}
	/* From here napi_schedule_prep() refuses new rounds, so the loop only has to outlast the one
	   already scheduled. */
	napi->kh_disabling = 1;
	while (napi->kh_scheduled) {
		if (wait_for_other_cpu())
			continue;
		in_softirq = true;
		/* With weight 64, a poll returning 64 is completed here on its behalf. One returning 10
		   must have called napi_complete_done() itself, or it would stay scheduled for ever. */
		if (napi->poll(napi, napi->weight) >= napi->weight) {
			napi->kh_scheduled = 0;
		} else if (napi->kh_scheduled) {
			fprintf(stderr, "harness: a poll returned below its "
				"budget without completing\n");
			abort();
		}
		in_softirq = false;
	}
	napi->kh_disabling = 0;
	napi->kh_enabled = 0;
}

/* Only asks and marks nothing. The caller follows a true result with __napi_schedule(), and false
   covers an instance that is disabled, being disabled or already scheduled. */
bool napi_schedule_prep(struct napi_struct *napi)
{
	if (!napi->kh_enabled || napi->kh_disabling || napi->kh_scheduled)
		return false;
	return true;
}

/* Only marks the instance; its poll runs at the next interleaving point that allows softirqs, or
   in napi_disable(). */
void __napi_schedule(struct napi_struct *napi)
{
	napi->kh_scheduled = 1;
}

/* Only a poll that was scheduled, and so enabled, completes. */
bool napi_complete_done(struct napi_struct *napi, int work_done)
{
	(void)work_done;
	if (!napi->kh_scheduled) {
		fprintf(stderr, "harness: napi_complete_done of a NAPI not "
			"scheduled\n");
		abort();
	}
	napi->kh_scheduled = 0;
	return true;
}

/* Devices. */
const char *dev_name(const struct device *dev)
{
	return dev->name;
}

/* The PCI core. */
static struct pci_driver *pci_driver;
static const char *pci_driver_module_name;
static struct pci_dev *functions[64];

static const struct pci_device_id *pci_match(const struct pci_driver *drv,
					     const struct pci_dev *pdev)
{
	const struct pci_device_id *id;

	/* The table ends at the entry whose vendor and device are both 0. The first match wins, and
	   subsystem numbers are not compared. */
	for (id = drv->id_table; id->vendor || id->device; id++)
		if ((id->vendor == PCI_ANY_ID || id->vendor == pdev->vendor) &&
		    (id->device == PCI_ANY_ID || id->device == pdev->device))
			return id;
	return NULL;
}

static void pci_probe(struct pci_dev *pdev)
{
	const struct pci_device_id *id;

	/* Remains the result when no driver is registered or no table entry matches. */
	pdev->kh_probe_result = -ENODEV;
	if (!pci_driver || pdev->kh_driver)
		return;
	id = pci_match(pci_driver, pdev);
	if (!id)
		return;
	pdev->kh_probe_result = pci_driver->probe(pdev, id);
	/* Only a probe returning 0 binds the driver. After a failed probe remove is not called, so the
	   probe has to undo its own steps. */
	if (!pdev->kh_probe_result)
		pdev->kh_driver = pci_driver;
}

static void pci_unbind(struct pci_dev *pdev)
{
	if (!pdev->kh_driver)
		return;
	pdev->kh_driver->remove(pdev);
	pdev->kh_driver = NULL;
}

struct pci_dev *kh_pci_add(struct kh_board *board)
{
	struct pci_dev *pdev = &board->pdev;
	size_t i;

	for (i = 0; i < ARRAY_SIZE(functions); i++)
		if (!functions[i])
			break;
	/* The table points into the board, which must therefore stay in place until kh_pci_remove().
	   The slot also gives the name, in hexadecimal: the first is 0000:00:01.0 and the tenth
	   0000:00:0a.0. */
	functions[i] = pdev;
	snprintf(pdev->dev.name, sizeof(pdev->dev.name), "0000:00:%02zx.0",
		 i + 1);
	pci_probe(pdev);
	return pdev;
}

int kh_pci_probe_result(const struct pci_dev *pdev)
{
	return pdev->kh_probe_result;
}

void kh_pci_remove(struct pci_dev *pdev)
{
	size_t i;

	pci_unbind(pdev);
	for (i = 0; i < ARRAY_SIZE(functions); i++)
		if (functions[i] == pdev)
			functions[i] = NULL;
}

/* Probes the functions already present, while kh_pci_add() covers those added later, so either
   order works. It returns 0 even when a probe fails; kh_pci_probe_result() has that outcome. */
int __pci_register_driver(struct pci_driver *drv, struct module *owner,
			  const char *mod_name)
{
	size_t i;

	pci_driver = drv;
	pci_driver_module_name = owner && mod_name ? mod_name : NULL;
	for (i = 0; i < ARRAY_SIZE(functions); i++)
		if (functions[i])
			pci_probe(functions[i]);
	return 0;
}

void pci_unregister_driver(struct pci_driver *drv)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(functions); i++)
		if (functions[i] && functions[i]->kh_driver == drv)
			pci_unbind(functions[i]);
	pci_driver = NULL;
}

const struct pci_driver *kh_pci_driver(void)
{
	return pci_driver;
}

const char *kh_pci_driver_module(void)
{
	return pci_driver_module_name;
}

int pci_enable_device(struct pci_dev *pdev)
{
	int err = should_fail(KH_PCI_ENABLE);

	if (err)
		return err;
	pdev->kh_enabled++;
	event("pci_enable_device");
	return 0;
}

int pci_request_regions(struct pci_dev *pdev, const char *name)
{
	int err = should_fail(KH_REQUEST_REGIONS);

	if (err)
		return err;
	if (pdev->kh_regions) {
		fprintf(stderr, "harness: regions requested twice\n");
		abort();
	}
	pdev->kh_regions = 1;
	live.regions++;
	event("pci_request_regions %s", name);
	return 0;
}

void pci_release_regions(struct pci_dev *pdev)
{
	if (!pdev->kh_regions) {
		fprintf(stderr, "harness: regions released twice\n");
		abort();
	}
	pdev->kh_regions = 0;
	live.regions--;
	event("pci_release_regions");
}

/* Needs pci_request_regions() first and returns NULL without it. The address returned is the
   board's window, which ioread32() and iowrite32() trace back to the board. */
void __iomem *pci_iomap(struct pci_dev *pdev, int bar, unsigned long maxlen)
{
	if (should_fail(KH_IOMAP))
		return NULL;
	/* The model's registers sit behind BAR 1 only. */
	if (bar != 1 || !pdev->kh_regions)
		return NULL;
	pdev->kh_mapped++;
	live.windows++;
	event("pci_iomap %d %lu", bar, maxlen);
	return pdev->kh_board->window;
}

void pci_iounmap(struct pci_dev *pdev, void __iomem *addr)
{
	/* Mappings are counted, so each pci_iomap() needs its own unmap with the address it returned. */
	if (!pdev->kh_mapped || addr != pdev->kh_board->window) {
		fprintf(stderr, "harness: pci_iounmap of an unknown window\n");
		abort();
	}
	pdev->kh_mapped--;
	live.windows--;
	event("pci_iounmap");
}

void pci_set_master(struct pci_dev *pdev)
{
	pdev->kh_master = 1;
	event("pci_set_master");
}

void pci_clear_master(struct pci_dev *pdev)
{
	pdev->kh_master = 0;
	event("pci_clear_master");
}


/*
 * The socket ioctl path.  Up to 5.14 the core hands the private range
 * and the MII requests to ndo_do_ioctl; from 5.15 on the private range
 * goes to ndo_siocdevprivate with its user pointer and the MII requests
 * to ndo_eth_ioctl.  Writing a PHY register needs CAP_NET_ADMIN in the
 * core already.
 */
int kh_dev_ioctl(struct net_device *dev, int cmd, struct ifreq *ifr)
{
	/* Requests outside both groups get -ENOTTY, while a known request without a driver callback
	   gets -EOPNOTSUPP. No rights are checked here for the private range, so that decision is left
	   to the driver. */
	const struct net_device_ops *ops = dev->netdev_ops;
	int private_range = cmd >= SIOCDEVPRIVATE && cmd <= SIOCDEVPRIVATE + 15;
	int mii = cmd == SIOCGMIIPHY || cmd == SIOCGMIIREG || cmd == SIOCSMIIREG;

	if (!private_range && !mii)
		return -ENOTTY;
	if (cmd == SIOCSMIIREG && !capable(CAP_NET_ADMIN))
		return -EPERM;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
	if (private_range)
		return ops->ndo_siocdevprivate ?
		       ops->ndo_siocdevprivate(dev, ifr, ifr->ifr_data, cmd) :
		       -EOPNOTSUPP;
	return ops->ndo_eth_ioctl ? ops->ndo_eth_ioctl(dev, ifr, cmd) :
				    -EOPNOTSUPP;
#else
	return ops->ndo_do_ioctl ? ops->ndo_do_ioctl(dev, ifr, cmd) :
				   -EOPNOTSUPP;
#endif
}

/* The MII library. */
int mii_link_ok(struct mii_if_info *mii)
{
	/* The link bit latches low: the first read clears an old loss. */
	mii->mdio_read(mii->dev, mii->phy_id, MII_BMSR);
	return !!(mii->mdio_read(mii->dev, mii->phy_id, MII_BMSR) &
		  BMSR_LSTATUS);
}

int generic_mii_ioctl(struct mii_if_info *mii_if,
		      struct mii_ioctl_data *mii_data, int cmd,
		      unsigned int *duplex_changed)
{
	if (duplex_changed)
		*duplex_changed = 0;
	switch (cmd) {
	case SIOCGMIIPHY:
		/* Asking for the PHY address also reads a register, by falling into the next case with the
		   address just stored. */
		mii_data->phy_id = mii_if->phy_id;
		/* fall through */
	case SIOCGMIIREG:
		mii_data->val_out = mii_if->mdio_read(mii_if->dev,
				mii_data->phy_id & mii_if->phy_id_mask,
				mii_data->reg_num & mii_if->reg_num_mask);
		return 0;
	case SIOCSMIIREG:
		mii_if->mdio_write(mii_if->dev,
				   mii_data->phy_id & mii_if->phy_id_mask,
				   mii_data->reg_num & mii_if->reg_num_mask,
				   mii_data->val_in);
		return 0;
	default:
		return -EOPNOTSUPP;
	}
}

/* Link modes of the 10/100 MII world, as ethtool numbers them. */
static unsigned long modes_of(int abilities)
{
	unsigned long modes = 0;

	if (abilities & ADVERTISE_10HALF)
		modes |= BIT(ETHTOOL_LINK_MODE_10baseT_Half_BIT);
	if (abilities & ADVERTISE_10FULL)
		modes |= BIT(ETHTOOL_LINK_MODE_10baseT_Full_BIT);
	if (abilities & ADVERTISE_100HALF)
		modes |= BIT(ETHTOOL_LINK_MODE_100baseT_Half_BIT);
	if (abilities & ADVERTISE_100FULL)
		modes |= BIT(ETHTOOL_LINK_MODE_100baseT_Full_BIT);
	return modes;
}

void mii_ethtool_get_link_ksettings(struct mii_if_info *mii,
				    struct ethtool_link_ksettings *cmd)
{
	struct net_device *dev = mii->dev;
	int bmcr = mii->mdio_read(dev, mii->phy_id, MII_BMCR);
	int advertise = mii->mdio_read(dev, mii->phy_id, MII_ADVERTISE);
	int partner = mii->mdio_read(dev, mii->phy_id, MII_LPA);

	memset(cmd, 0, sizeof(*cmd));
	cmd->base.phy_address = mii->phy_id;
	cmd->base.port = PORT_MII;
	cmd->link_modes.supported[0] = modes_of(ADVERTISE_ALL) |
				       BIT(ETHTOOL_LINK_MODE_Autoneg_BIT) |
				       BIT(ETHTOOL_LINK_MODE_MII_BIT);
	cmd->link_modes.advertising[0] = modes_of(advertise);
	if (bmcr & BMCR_ANENABLE) {
		/* Only modes that both ends offer can be chosen. With nothing in common the result is 10
		   Mbit/s half duplex. */
		int common = advertise & partner;

		cmd->base.autoneg = AUTONEG_ENABLE;
		cmd->link_modes.advertising[0] |= BIT(ETHTOOL_LINK_MODE_Autoneg_BIT);
		cmd->link_modes.lp_advertising[0] = modes_of(partner);
		cmd->base.speed = common & ADVERTISE_100BASE4 ? SPEED_100 :
				  common & (ADVERTISE_100FULL | ADVERTISE_100HALF) ?
				  SPEED_100 : SPEED_10;
		/* 100 half ranks above 10 full, so a common 10 full must not make the result full duplex.
		   If both ends share just 100 half and 10 full, the speed is 100 and the duplex half. */
		cmd->base.duplex = common & (ADVERTISE_100FULL | ADVERTISE_10FULL) &&
				   !(common & ADVERTISE_100HALF &&
				     !(common & ADVERTISE_100FULL)) ?
				   DUPLEX_FULL : DUPLEX_HALF;
	} else {
		cmd->base.autoneg = AUTONEG_DISABLE;
		cmd->base.speed = bmcr & BMCR_SPEED100 ? SPEED_100 : SPEED_10;
		cmd->base.duplex = bmcr & BMCR_FULLDPLX ? DUPLEX_FULL : DUPLEX_HALF;
	}
	/* Reading the settings also refreshes the duplex state kept in mii. */
	mii->full_duplex = cmd->base.duplex == DUPLEX_FULL;
}

int mii_ethtool_set_link_ksettings(struct mii_if_info *mii,
				   const struct ethtool_link_ksettings *cmd)
{
	struct net_device *dev = mii->dev;
	int bmcr = mii->mdio_read(dev, mii->phy_id, MII_BMCR);

	/* Speed and duplex are checked before anything is written, even when autonegotiation is asked
	   for and will ignore them. */
	if (cmd->base.speed != SPEED_10 && cmd->base.speed != SPEED_100)
		return -EINVAL;
	if (cmd->base.duplex != DUPLEX_HALF && cmd->base.duplex != DUPLEX_FULL)
		return -EINVAL;
	if (cmd->base.autoneg == AUTONEG_ENABLE) {
		unsigned long modes = cmd->link_modes.advertising[0];
		int advertise = mii->mdio_read(dev, mii->phy_id, MII_ADVERTISE);

		/* Replaces only the four speed and duplex abilities; the remaining bits of the register,
		   such as the selector, keep their values. */
		advertise &= ~ADVERTISE_ALL;
		if (modes & BIT(ETHTOOL_LINK_MODE_10baseT_Half_BIT))
			advertise |= ADVERTISE_10HALF;
		if (modes & BIT(ETHTOOL_LINK_MODE_10baseT_Full_BIT))
			advertise |= ADVERTISE_10FULL;
		if (modes & BIT(ETHTOOL_LINK_MODE_100baseT_Half_BIT))
			advertise |= ADVERTISE_100HALF;
		if (modes & BIT(ETHTOOL_LINK_MODE_100baseT_Full_BIT))
			advertise |= ADVERTISE_100FULL;
		/* The new abilities must be in place before the restart below, because the negotiation
		   sends what this register holds. */
		mii->mdio_write(dev, mii->phy_id, MII_ADVERTISE, advertise);
		mii->advertising = advertise;
		mii->mdio_write(dev, mii->phy_id, MII_BMCR,
				bmcr | BMCR_ANENABLE | BMCR_ANRESTART);
		mii->force_media = 0;
		return 0;
	}
	if (cmd->base.autoneg != AUTONEG_DISABLE)
		return -EINVAL;
	/* Forcing a mode turns negotiation off and rebuilds both mode bits. From 0x1000, negotiation
	   on, a request for 100 full clears to 0 and writes 0x2100. */
	bmcr &= ~(BMCR_ANENABLE | BMCR_SPEED100 | BMCR_FULLDPLX);
	if (cmd->base.speed == SPEED_100)
		bmcr |= BMCR_SPEED100;
	if (cmd->base.duplex == DUPLEX_FULL)
		bmcr |= BMCR_FULLDPLX;
	mii->mdio_write(dev, mii->phy_id, MII_BMCR, bmcr);
	mii->full_duplex = cmd->base.duplex == DUPLEX_FULL;
	mii->force_media = 1;
	return 0;
}
