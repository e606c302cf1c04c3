/*
 * The harness's own small kernel: the calls that velmo makes, written for
 * the host from what the driver expects of them, plus the controls that
 * tests use (names starting with kh_).  Every linux/ header of this
 * directory includes this one; C and C++ both read it.
 */
#ifndef KERNEL_LAYER_H
#define KERNEL_LAYER_H

#include <stddef.h>
#include <string.h>
#include <linux/types.h>
#include <linux/errno.h>
#include <linux/version.h>
#include <linux/if.h>
#include <linux/if_ether.h>
#include <linux/ethtool.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define __iomem
#ifndef __user
#define __user
#endif
#define __init
#define __exit
#define likely(x) (x)
#define unlikely(x) (x)
#define BIT(n) (1UL << (n))
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define ALIGN(x, a) (((x) + (a) - 1) & ~((size_t)(a) - 1))
#define MAX_ADDR_LEN 32

#define GFP_ATOMIC 0x1u
#define GFP_KERNEL 0x2u

/*
 * Helpers of the rings, the poll and transmit.  The harness's processor
 * is big-endian like the target's, so the conversions to and from the
 * controller's little-endian words swap, whatever the host is; the DMA
 * model reads and writes descriptor words swapped in the same way
 * (kh_le_word), so a conversion missing or made twice shows in a test.
 */
#define container_of(ptr, type, member) \
	((type *)((char *)(ptr) - offsetof(type, member)))
#define cpu_to_le32(x) ((__le32)__builtin_bswap32((u32)(x)))
#define le32_to_cpu(x) ((u32)__builtin_bswap32((u32)(__le32)(x)))
#define __ffs(word) ((unsigned long)__builtin_ctzl(word))
#define KERN_CONT ""
int snprintf(char *buf, size_t size, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

/* Log: every printk lands in one text buffer. */
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#define pr_cont(fmt, ...) printk(KERN_CONT fmt, ##__VA_ARGS__)
int net_ratelimit(void);

/* Module glue: init_module and cleanup_module become the driver's. */
struct module {
	const char *name;
};
extern struct module kh_this_module;
#define THIS_MODULE (&kh_this_module)
int init_module(void);
void cleanup_module(void);
#define module_init(fn) int init_module(void) __attribute__((alias(#fn)));
#define module_exit(fn) void cleanup_module(void) __attribute__((alias(#fn)));
#define MODULE_LICENSE(text) extern int kh_module_info
#define MODULE_DESCRIPTION(text) extern int kh_module_info
#define MODULE_DEVICE_TABLE(type, table) extern int kh_module_info

/* Devices. */
struct device {
	char name[32];
	struct device *parent;
	void *driver_data;
};
const char *dev_name(const struct device *dev);

/* PCI. */
#define PCI_ANY_ID (~0u)
struct pci_device_id {
	u32 vendor, device;
	u32 subvendor, subdevice;
	u32 class_code, class_mask;
	unsigned long driver_data;
};

struct kh_board;
struct pci_dev {
	struct device dev;
	u16 vendor;
	u16 device;
	unsigned int irq;		/* the kernel's number of its line */
	unsigned long kh_bar_len[6];
	u8 config[256];
	struct kh_board *kh_board;	/* the hardware model behind it */
	struct pci_driver *kh_driver;	/* bound driver, if any */
	int kh_enabled;
	int kh_master;
	int kh_regions;
	int kh_mapped;
	int kh_probe_result;
};

struct pci_driver {
	const char *name;
	const struct pci_device_id *id_table;
	int (*probe)(struct pci_dev *pdev, const struct pci_device_id *id);
	void (*remove)(struct pci_dev *pdev);
};

int __pci_register_driver(struct pci_driver *drv, struct module *owner,
			  const char *mod_name);
#define pci_register_driver(drv) \
	__pci_register_driver(drv, THIS_MODULE, KBUILD_MODNAME)
void pci_unregister_driver(struct pci_driver *drv);
int pci_enable_device(struct pci_dev *pdev);
int pci_request_regions(struct pci_dev *pdev, const char *name);
void pci_release_regions(struct pci_dev *pdev);
void __iomem *pci_iomap(struct pci_dev *pdev, int bar, unsigned long maxlen);
void pci_iounmap(struct pci_dev *pdev, void __iomem *addr);
void pci_set_master(struct pci_dev *pdev);
void pci_clear_master(struct pci_dev *pdev);
#define pci_resource_len(pdev, bar) ((pdev)->kh_bar_len[(bar)])

static inline void pci_set_drvdata(struct pci_dev *pdev, void *data)
{
	pdev->dev.driver_data = data;
}

static inline void *pci_get_drvdata(struct pci_dev *pdev)
{
	return pdev->dev.driver_data;
}

/*
 * DMA: bus addresses are not CPU addresses; kh_bus_to_cpu() translates.
 * A mapping can fail on demand (KH_DMA_MAP); unmapping with another size
 * or direction than the mapping's stops the test.
 */
#define DMA_MAPPING_ERROR (~(dma_addr_t)0)
enum dma_data_direction {
	DMA_BIDIRECTIONAL = 0,
	DMA_TO_DEVICE = 1,
	DMA_FROM_DEVICE = 2,
	DMA_NONE = 3,
};
void *dma_alloc_coherent(struct device *dev, size_t size, dma_addr_t *handle,
			 gfp_t gfp);
void dma_free_coherent(struct device *dev, size_t size, void *cpu,
		       dma_addr_t handle);
dma_addr_t dma_map_single(struct device *dev, void *cpu, size_t size,
			  enum dma_data_direction dir);
void dma_unmap_single(struct device *dev, dma_addr_t handle, size_t size,
		      enum dma_data_direction dir);
int dma_mapping_error(struct device *dev, dma_addr_t handle);
/* A barrier orders the stores before it for the controller (asm/barrier.h). */
void kh_barrier(void);

/* Register window, time and the processor's interrupt flag. */
u32 ioread32(const void __iomem *addr);
void iowrite32(u32 value, void __iomem *addr);
void udelay(unsigned long usecs);
void mdelay(unsigned long msecs);
extern unsigned long jiffies;
unsigned long kh_irq_save(void);
void kh_irq_restore(unsigned long flags);
#define local_irq_save(flags) ((flags) = kh_irq_save())
#define local_irq_restore(flags) kh_irq_restore(flags)

/*
 * Spin locks: interrupts off, and a real lock between the processors
 * (kh_cpu1_start): one that waits for the other's lock lets the other
 * run.  A lock taken again on the processor that holds it stops the
 * test, and so does one that nobody could release.
 */
typedef struct {
	int kh_held;
} spinlock_t;
void spin_lock_init(spinlock_t *lock);
unsigned long kh_spin_lock_irqsave(spinlock_t *lock);
#define spin_lock_irqsave(lock, flags) ((flags) = kh_spin_lock_irqsave(lock))
void spin_unlock_irqrestore(spinlock_t *lock, unsigned long flags);

/*
 * Work items: schedule_work() queues one, and it runs in process context
 * when a test lets the worker run (kh_run_work).  A device freed with
 * an item of its own still queued stops the test.
 */
struct work_struct;
typedef void (*work_func_t)(struct work_struct *work);
struct work_struct {
	work_func_t func;
	int kh_pending;
};
#define INIT_WORK(work, fn) ((work)->func = (fn), (work)->kh_pending = 0)
bool schedule_work(struct work_struct *work);
bool cancel_work_sync(struct work_struct *work);
void kh_run_work(void);

/* Interrupt lines. */
typedef enum irqreturn {
	IRQ_NONE = 0,
	IRQ_HANDLED = 1,
	IRQ_WAKE_THREAD = 2,
} irqreturn_t;
typedef irqreturn_t (*irq_handler_t)(int irq, void *dev_id);
#define IRQF_SHARED 0x00000080ul
int request_threaded_irq(unsigned int irq, irq_handler_t handler,
			 irq_handler_t thread_fn, unsigned long flags,
			 const char *name, void *dev_id);
const void *free_irq(unsigned int irq, void *dev_id);

/* Socket buffers. */
struct net_device;
struct sk_buff {
	struct net_device *dev;
	unsigned char *head;
	unsigned char *data;
	unsigned int len;
	unsigned int kh_size;
	int kh_users;
	__be16 protocol;
};
struct sk_buff *__netdev_alloc_skb(struct net_device *dev, unsigned int length,
				   gfp_t gfp);
unsigned char *skb_put(struct sk_buff *skb, unsigned int len);
unsigned char *skb_pull(struct sk_buff *skb, unsigned int len);
struct sk_buff *skb_get(struct sk_buff *skb);
void consume_skb(struct sk_buff *skb);
void dev_kfree_skb_any(struct sk_buff *skb);
void dev_consume_skb_any(struct sk_buff *skb);
void dev_kfree_skb_irq(struct sk_buff *skb);
__be16 eth_type_trans(struct sk_buff *skb, struct net_device *dev);
int netif_receive_skb(struct sk_buff *skb);
/* Sees every buffer handed to the stack before the stack releases it. */
extern void (*kh_receive_hook)(struct sk_buff *skb);
/* Sees every stop of a device's queue before the queue stops. */
extern void (*kh_queue_stop_hook)(struct net_device *dev);

/* Network devices. */
typedef enum netdev_tx {
	NETDEV_TX_OK = 0x00,
	NETDEV_TX_BUSY = 0x10,
} netdev_tx_t;

#define NET_NAME_UNKNOWN 0
#define NET_ADDR_PERM 0
#define NET_ADDR_RANDOM 1
#define IFF_NO_QUEUE (1u << 21)	/* a private flag */

struct net_device_stats {
	unsigned long rx_packets;
	unsigned long tx_packets;
	unsigned long rx_bytes;
	unsigned long tx_bytes;
	unsigned long rx_errors;
	unsigned long tx_errors;
	unsigned long rx_dropped;
	unsigned long tx_dropped;
	unsigned long multicast;
	unsigned long collisions;
};

struct napi_struct {
	struct napi_struct *kh_next;
	struct net_device *dev;
	int (*poll)(struct napi_struct *napi, int budget);
	int weight;
	int kh_enabled;
	int kh_disabling;	/* napi_disable() waits for the poll */
	int kh_scheduled;
};

struct netdev_queue {
	struct net_device *dev;
	int kh_stopped;
	unsigned long trans_start;
};

struct ifreq;
struct ethtool_ops;
struct net_device_ops {
	int (*ndo_open)(struct net_device *dev);
	int (*ndo_stop)(struct net_device *dev);
	netdev_tx_t (*ndo_start_xmit)(struct sk_buff *skb,
				      struct net_device *dev);
	int (*ndo_set_mac_address)(struct net_device *dev, void *addr);
	int (*ndo_do_ioctl)(struct net_device *dev, struct ifreq *ifr, int cmd);
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
	int (*ndo_eth_ioctl)(struct net_device *dev, struct ifreq *ifr, int cmd);
	int (*ndo_siocdevprivate)(struct net_device *dev, struct ifreq *ifr,
				  void __user *data, int cmd);
#endif
	int (*ndo_change_mtu)(struct net_device *dev, int new_mtu);
	void (*ndo_tx_timeout)(struct net_device *dev, unsigned int txqueue);
	struct net_device_stats *(*ndo_get_stats)(struct net_device *dev);
};

struct net_device {
	char name[IFNAMSIZ];
	int ifindex;
	unsigned long base_addr;
	int irq;
	unsigned int flags;
	unsigned int priv_flags;
	unsigned short type;
	unsigned char addr_assign_type;
	unsigned char addr_len;
	unsigned int mtu;
	unsigned int min_mtu;
	unsigned int max_mtu;
	unsigned int tx_queue_len;
	int watchdog_timeo;
	const struct net_device_ops *netdev_ops;
	const struct ethtool_ops *ethtool_ops;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 17, 0)
	const unsigned char *dev_addr;
#else
	unsigned char *dev_addr;
#endif
	struct device dev;
	struct net_device_stats stats;
	unsigned char kh_addr[MAX_ADDR_LEN];
	struct netdev_queue kh_txq;
	struct napi_struct *kh_napi_list;
	struct net_device *kh_next;	/* registered devices, in order */
	int kh_registered;
	int kh_running;
	int kh_carrier;
	size_t kh_priv_size;
};

static inline void *netdev_priv(const struct net_device *dev)
{
	return (char *)dev + ALIGN(sizeof(struct net_device), 32);
}

#define SET_NETDEV_DEV(net, pdev) ((net)->dev.parent = (pdev))

struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
				    unsigned char name_assign_type,
				    void (*setup)(struct net_device *dev),
				    unsigned int txqs, unsigned int rxqs);
struct net_device *alloc_etherdev_mqs(int sizeof_priv, unsigned int txqs,
				      unsigned int rxqs);
int register_netdev(struct net_device *dev);
void unregister_netdev(struct net_device *dev);
void free_netdev(struct net_device *dev);
struct netlink_ext_ack;
void rtnl_lock(void);
void rtnl_unlock(void);
bool kh_rtnl_held(void);
int dev_open(struct net_device *dev, struct netlink_ext_ack *extack);
void dev_close(struct net_device *dev);
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 15, 0)
void eth_hw_addr_set(struct net_device *dev, const u8 *addr);
#endif

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 1, 0)
void netif_napi_add_weight(struct net_device *dev, struct napi_struct *napi,
			   int (*poll)(struct napi_struct *, int), int weight);
#else
void netif_napi_add(struct net_device *dev, struct napi_struct *napi,
		    int (*poll)(struct napi_struct *, int), int weight);
#endif
void napi_enable(struct napi_struct *napi);
void napi_disable(struct napi_struct *napi);
bool napi_schedule_prep(struct napi_struct *napi);
void __napi_schedule(struct napi_struct *napi);
bool napi_complete_done(struct napi_struct *napi, int work_done);

static inline struct netdev_queue *netdev_get_tx_queue(struct net_device *dev,
							unsigned int index)
{
	(void)index;
	return &dev->kh_txq;
}

static inline bool netif_running(const struct net_device *dev)
{
	return dev->kh_running;
}

static inline void netif_start_queue(struct net_device *dev)
{
	dev->kh_txq.kh_stopped = 0;
}

static inline void netif_stop_queue(struct net_device *dev)
{
	if (kh_queue_stop_hook)
		kh_queue_stop_hook(dev);
	dev->kh_txq.kh_stopped = 1;
}

static inline void netif_tx_wake_queue(struct netdev_queue *queue)
{
	queue->kh_stopped = 0;
}

static inline void netif_wake_queue(struct net_device *dev)
{
	netif_tx_wake_queue(&dev->kh_txq);
}

static inline bool netif_queue_stopped(const struct net_device *dev)
{
	return dev->kh_txq.kh_stopped;
}

static inline bool netif_tx_queue_stopped(const struct netdev_queue *queue)
{
	return queue->kh_stopped;
}

static inline void netif_trans_update(struct net_device *dev)
{
	dev->kh_txq.trans_start = jiffies;
}

static inline bool netif_carrier_ok(const struct net_device *dev)
{
	return dev->kh_carrier;
}

static inline void netif_carrier_on(struct net_device *dev)
{
	dev->kh_carrier = 1;
}

static inline void netif_carrier_off(struct net_device *dev)
{
	dev->kh_carrier = 0;
}

/* Random, individual and locally administered; the same on every run. */
void eth_random_addr(u8 *addr);

static inline bool is_valid_ether_addr(const u8 *addr)
{
	return !(addr[0] & 1) &&
	       (addr[0] | addr[1] | addr[2] | addr[3] | addr[4] | addr[5]);
}

/* The MII library. */
struct mii_ioctl_data;
struct mii_if_info {
	int phy_id;
	int advertising;
	int phy_id_mask;
	int reg_num_mask;
	unsigned int full_duplex : 1;
	unsigned int force_media : 1;
	unsigned int supports_gmii : 1;
	struct net_device *dev;
	int (*mdio_read)(struct net_device *dev, int phy_id, int location);
	void (*mdio_write)(struct net_device *dev, int phy_id, int location,
			   int val);
};

static inline struct mii_ioctl_data *if_mii(struct ifreq *rq)
{
	return (struct mii_ioctl_data *)&rq->ifr_ifru;
}

int mii_link_ok(struct mii_if_info *mii);
int generic_mii_ioctl(struct mii_if_info *mii_if,
		      struct mii_ioctl_data *mii_data, int cmd,
		      unsigned int *duplex_changed);

/* The ethtool core's side of a driver. */
struct ethtool_link_ksettings {
	struct {
		u32 speed;
		u8 duplex;
		u8 port;
		u8 phy_address;
		u8 autoneg;
	} base;
	struct {
		unsigned long supported[1];
		unsigned long advertising[1];
		unsigned long lp_advertising[1];
	} link_modes;
};

struct ethtool_ops {
	void (*get_drvinfo)(struct net_device *dev,
			    struct ethtool_drvinfo *info);
	u32 (*get_link)(struct net_device *dev);
	void (*self_test)(struct net_device *dev, struct ethtool_test *test,
			  u64 *results);
	int (*get_sset_count)(struct net_device *dev, int set);
	int (*get_link_ksettings)(struct net_device *dev,
				  struct ethtool_link_ksettings *cmd);
	int (*set_link_ksettings)(struct net_device *dev,
				  const struct ethtool_link_ksettings *cmd);
};

void mii_ethtool_get_link_ksettings(struct mii_if_info *mii,
				    struct ethtool_link_ksettings *cmd);
int mii_ethtool_set_link_ksettings(struct mii_if_info *mii,
				   const struct ethtool_link_ksettings *cmd);

/* Rights and user memory. */
bool capable(int cap);
unsigned long copy_from_user(void *to, const void __user *from,
			     unsigned long n);
unsigned long copy_to_user(void __user *to, const void *from,
			   unsigned long n);

/*
 * Controls for tests.
 */

/* Calls that can be made to fail on demand. */
enum kh_call {
	KH_PCI_ENABLE,
	KH_ALLOC_NETDEV,
	KH_REQUEST_REGIONS,
	KH_IOMAP,
	KH_DMA_ALLOC_COHERENT,
	KH_REGISTER_NETDEV,
	KH_REQUEST_IRQ,
	KH_ALLOC_ETHERDEV,
	KH_COPY_FROM_USER,
	KH_COPY_TO_USER,
	KH_ALLOC_SKB,
	KH_DMA_MAP,
	KH_CALL_KINDS
};

/* Forgets logs, fail points and rights; devices and the driver stay. */
void kh_reset(void);
/* The call of that kind after `skip` successful ones fails with `error`. */
void kh_fail(enum kh_call call, int skip, int error);
/* How many calls of that kind have been made since kh_reset(). */
int kh_calls(enum kh_call call);

const char *kh_log(void);
void kh_log_clear(void);
/* Calls that acquire or release something, one line each, in order. */
const char *kh_events(void);
void kh_events_clear(void);

void kh_set_capable(bool cap_net_admin);
unsigned long long kh_now_us(void);
bool kh_irqs_disabled(void);

/* Counts since the process started, never reset. */
unsigned int kh_setups_run(void);	/* setup callbacks of alloc_netdev_mqs */

/* Live resources, for checking that an unwinding gave back everything. */
struct kh_resources {
	int netdevs;		/* allocated, not yet freed */
	int registered;
	int napis;
	int irqs;
	int coherent;		/* coherent DMA blocks */
	int mappings;		/* streaming DMA mappings */
	int skbs;
	int windows;		/* mapped register windows */
	int regions;
};
struct kh_resources kh_live(void);

/* The PCI core: adding a function probes it with the registered driver. */
struct pci_dev *kh_pci_add(struct kh_board *board);
int kh_pci_probe_result(const struct pci_dev *pdev);
void kh_pci_remove(struct pci_dev *pdev);
const struct pci_driver *kh_pci_driver(void);
const char *kh_pci_driver_module(void);

struct net_device *kh_netdev_by_name(const char *name);
int kh_registered_count(void);

/* The socket ioctl path of the kernel version being emulated. */
int kh_dev_ioctl(struct net_device *dev, int cmd, struct ifreq *ifr);

/*
 * Interleaving.  Once on, every call into the layer with the processor's
 * interrupts on is a point where the hardware moves (the hook, a test's
 * own), the interrupt of an asserting board is delivered to the handlers
 * on its line, and, outside bottom-half-disabled stretches, the softirq
 * runs every scheduled NAPI poll once, as the kernel may do between any
 * two steps of a process-context path.  The handler runs with interrupts
 * off and interrupts nothing; the poll does not interrupt itself.
 */
void kh_interleave(bool on, void (*hook)(void));
/* Interrupts delivered on a line without a handler that took them. */
int kh_unhandled_irqs(void);
/* Bottom halves off around a transmit, as the core calls it. */
void kh_local_bh_disable(void);
void kh_local_bh_enable(void);

/*
 * A second processor, for two paths at once.  kh_cpu1_start() gives it
 * a function; kh_cpu1_run(), on the first processor (from a hook in the
 * middle of a path, say), lets it run until it has finished or waits:
 * for a spin lock that the first holds, or in napi_disable() for a poll
 * in progress on the first.  kh_cpu1_join() lets it run to its end.
 * Only one processor runs at a time, so a test stays deterministic.
 */
void kh_cpu1_start(void (*fn)(void *arg), void *arg);
void kh_cpu1_run(void);
void kh_cpu1_join(void);

/*
 * Freed network devices are kept poisoned until the next kh_reset(), so
 * that a driver that uses one after free_netdev() reads garbage and a
 * write shows here (without AddressSanitizer, which sees it itself).
 */
int kh_freed_netdevs_written(void);

const char *kh_irq_name(unsigned int irq);
unsigned long kh_irq_flags(unsigned int irq);
irq_handler_t kh_irq_handler(unsigned int irq);
void *kh_irq_cookie(unsigned int irq);

void *kh_bus_to_cpu(dma_addr_t bus, size_t size);

/*
 * A descriptor word as the controller reads it: the processor stores
 * its words big-endian, the controller takes the same four bytes as a
 * little-endian word.
 */
static inline u32 kh_le_word(const void *word)
{
	u32 stored;

	memcpy(&stored, word, sizeof(stored));
	return __builtin_bswap32(stored);
}

static inline void kh_set_le_word(void *word, u32 value)
{
	u32 stored = __builtin_bswap32(value);

	memcpy(word, &stored, sizeof(stored));
}

#ifdef __cplusplus
}
#endif

#endif /* KERNEL_LAYER_H */
