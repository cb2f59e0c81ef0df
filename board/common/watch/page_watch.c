/*
 * A logic analyser on an emulated board's bus, as a qemu TCG plugin: it
 * records each access that the guest makes to one page, from the emulator's
 * start to its end, one line each, as devmem would name it:
 *   load|store ADDRESS WIDTH VALUE pc PC user|kernel
 * ADDRESS the page's, as the first page= or the offset= names it, plus the
 * access's offset in it; WIDTH in bits; VALUE the word loaded or stored
 * where the qemu gives it (from its plugin API 4 on), else "-"; PC the
 * address of the instruction, made by user space, in user mode always and
 * in system emulation below 0xC0000000, where every board's ARM Linux
 * kernel begins, and by the kernel above. Then, at the end:
 *   watched ACCESSES
 * Arguments, -plugin page_watch.so,NAME=VALUE,...:
 *   record=FILE   where the record goes, else qemu's log (-d plugin). In
 *                 user mode the emulator's descriptors are the guest's,
 *                 and qemu would open its log on one that the guest found
 *                 closed; the record keeps clear of the standard streams.
 *   page=ADDRESS  in system emulation, the page's physical address as the
 *                 qemu reports it; given twice, either (qemu 7.2 reports an
 *                 address of RAM as the place of its memory region, so
 *                 that a board that mirrors its RAM sees it at the other)
 *   offset=OFFSET in user mode, which has no physical addresses: the page
 *                 that a mapping of a file from OFFSET on gives
 */
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

#define PAGE_SIZE 4096
#define KERNEL_START 0xC0000000u

static int record = -1;
static uint64_t pages[2];
static int page_count;
static uint64_t accesses;

/* System emulation: whether each virtual page the guest reached is the
 * watched one, so that an access asks the qemu for its physical address only
 * the first time, as a TLB would. Every change of the guest's mapping that
 * the architecture lets it make reaches the MMU through a write of CP15's
 * control (c1), table base (c2), TLB (c8) or process id (c13) registers,
 * which empties it. The boards have one core. */
#define TRANSLATIONS 4096
static struct translation {
    uint64_t vpage;
    uint64_t generation;
    int watched;
} translations[TRANSLATIONS];
static uint64_t generation = 1;
#define NOT_WATCHED UINT64_MAX

static int system_emulation;
/* User mode: the mapping of the file from the page's offset, once made. */
static uint64_t file_offset;
static int mmap_call;
static uint64_t window = UINT64_MAX, window_size, pending_size;
static int pending;

/* The access's offset in the watched page, or NOT_WATCHED. */
static uint64_t watched_offset(qemu_plugin_meminfo_t info, uint64_t vaddr)
{
    if (!system_emulation)
        return vaddr - window < window_size ? vaddr - window : NOT_WATCHED;
    uint64_t vpage = vaddr & ~(uint64_t)(PAGE_SIZE - 1);
    struct translation *known = &translations[(vaddr / PAGE_SIZE) % TRANSLATIONS];
    if (known->generation != generation || known->vpage != vpage) {
        struct qemu_plugin_hwaddr *hwaddr = qemu_plugin_get_hwaddr(info, vaddr);
        if (!hwaddr || qemu_plugin_hwaddr_is_io(hwaddr))
            return NOT_WATCHED;
        uint64_t address = qemu_plugin_hwaddr_phys_addr(hwaddr) & ~(uint64_t)(PAGE_SIZE - 1);
        known->vpage = vpage;
        known->generation = generation;
        known->watched = 0;
        for (int i = 0; i < page_count; ++i)
            known->watched |= address == pages[i];
    }
    return known->watched ? vaddr - vpage : NOT_WATCHED;
}

static void say(const char *line)
{
    if (record < 0)
        qemu_plugin_outs(line);
    else if (write(record, line, strlen(line)) < 0)
        perror("page_watch: its record");
}

static void access_made(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *insn_vaddr)
{
    (void)vcpu;
    uint64_t offset = watched_offset(info, vaddr);
    if (offset == NOT_WATCHED)
        return;
    char value[24] = "-";
    uint64_t base = system_emulation ? pages[0] : file_offset;
#if QEMU_PLUGIN_VERSION >= 4
    qemu_plugin_mem_value made = qemu_plugin_mem_get_value(info);
    uint64_t word = made.type == QEMU_PLUGIN_MEM_VALUE_U8    ? made.data.u8
                    : made.type == QEMU_PLUGIN_MEM_VALUE_U16 ? made.data.u16
                    : made.type == QEMU_PLUGIN_MEM_VALUE_U32 ? made.data.u32
                                                             : made.data.u64;
    snprintf(value, sizeof value, "0x%0*" PRIX64, 2 << qemu_plugin_mem_size_shift(info), word);
#endif
    uint64_t pc = (uint64_t)(uintptr_t)insn_vaddr;
    char line[128];
    snprintf(line, sizeof line, "%s 0x%08" PRIX64 " %u %s pc 0x%08" PRIx64 " %s\n",
             qemu_plugin_mem_is_store(info) ? "store" : "load", base + offset, 8u << qemu_plugin_mem_size_shift(info),
             value, pc, !system_emulation || pc < KERNEL_START ? "user" : "kernel");
    say(line);
    ++accesses;
}

static void mapping_changed(unsigned int vcpu, void *data)
{
    (void)vcpu, (void)data;
    ++generation;
}

/* Whether the instruction writes one of CP15's registers that change the
 * mapping: MCR, or MCRR for the 64-bit table bases, in ARM or Thumb state. */
static int changes_mapping(struct qemu_plugin_insn *insn)
{
    uint8_t bytes[4];
    size_t size = qemu_plugin_insn_size(insn);
    if (size != 4)
        return 0;
#if QEMU_PLUGIN_VERSION >= 3
    qemu_plugin_insn_data(insn, bytes, sizeof bytes);
#else
    memcpy(bytes, qemu_plugin_insn_data(insn), sizeof bytes);
#endif
    uint32_t arm = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t)bytes[3] << 24;
    uint32_t thumb = (uint32_t)(bytes[0] | bytes[1] << 8) << 16 | (bytes[2] | bytes[3] << 8);
    for (int state = 0; state < 2; ++state) {
        uint32_t word = state ? thumb : arm;
        if ((word & 0x0FF00F00) == 0x0C400F00) /* MCRR p15 */
            return 1;
        if ((word & 0x0F100F10) != 0x0E000F10) /* MCR p15 */
            continue;
        uint32_t crn = word >> 16 & 0xF;
        if (crn == 1 || crn == 2 || crn == 8 || crn == 13)
            return 1;
    }
    return 0;
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t count = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < count; ++i) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        void *vaddr = (void *)(uintptr_t)qemu_plugin_insn_vaddr(insn);
        qemu_plugin_register_vcpu_mem_cb(insn, access_made, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW, vaddr);
        if (system_emulation && changes_mapping(insn))
            qemu_plugin_register_vcpu_insn_exec_cb(insn, mapping_changed, QEMU_PLUGIN_CB_NO_REGS, NULL);
    }
}

/* In user mode, the mapping of the file from the page's offset: mmap2 on
 * ARM, which takes the offset in pages, mmap on x86-64, in bytes. */
static void call_made(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, uint64_t a1, uint64_t length,
                      uint64_t a3, uint64_t a4, uint64_t a5, uint64_t offset, uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu, (void)a1, (void)a3, (void)a4, (void)a5, (void)a7, (void)a8;
    pending = number == mmap_call && offset * (mmap_call == 192 ? PAGE_SIZE : 1) == file_offset;
    pending_size = length;
}

static void call_answered(qemu_plugin_id_t id, unsigned int vcpu, int64_t number, int64_t result)
{
    (void)id, (void)vcpu;
    if (pending && number == mmap_call && (uint64_t)result < (uint64_t)-PAGE_SIZE) {
        window = (uint64_t)result;
        window_size = pending_size;
    }
    pending = 0;
}

static void ended(qemu_plugin_id_t id, void *data)
{
    (void)id, (void)data;
    char line[64];
    snprintf(line, sizeof line, "watched %" PRIu64 "\n", accesses);
    say(line);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        char *end;
        if (strncmp(argv[i], "record=", 7) == 0) {
            int fd = open(argv[i] + 7, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            record = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 100);
            if (fd >= 0)
                close(fd);
            if (record < 0) {
                perror(argv[i] + 7);
                return -1;
            }
            continue;
        }
        if (strncmp(argv[i], "page=", 5) == 0 && page_count < 2) {
            pages[page_count++] = strtoull(argv[i] + 5, &end, 0);
        } else if (strncmp(argv[i], "offset=", 7) == 0) {
            file_offset = strtoull(argv[i] + 7, &end, 0);
        } else {
            fprintf(stderr, "page_watch: not record=FILE, page=ADDRESS or offset=OFFSET: %s\n", argv[i]);
            return -1;
        }
        if (*end != '\0') {
            fprintf(stderr, "page_watch: not a number: %s\n", argv[i]);
            return -1;
        }
    }
    system_emulation = info->system_emulation;
    if (system_emulation ? page_count == 0 : file_offset == 0) {
        fprintf(stderr, "page_watch: give page=ADDRESS in system emulation, offset=OFFSET in user mode\n");
        return -1;
    }
    if (!system_emulation) {
        mmap_call = strcmp(info->target_name, "arm") == 0 ? 192 : strcmp(info->target_name, "x86_64") == 0 ? 9 : -1;
        if (mmap_call < 0) {
            fprintf(stderr, "page_watch: no mmap call known for %s\n", info->target_name);
            return -1;
        }
        qemu_plugin_register_vcpu_syscall_cb(id, call_made);
        qemu_plugin_register_vcpu_syscall_ret_cb(id, call_answered);
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, ended, NULL);
    return 0;
}
