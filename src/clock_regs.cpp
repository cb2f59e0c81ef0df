#include "clock_regs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

// 0xD8130000 does not fit a signed 32-bit offset; a 32-bit target must hand
// the kernel a 64-bit one (mmap2 page 0xD8130) or it maps the wrong page.
static_assert(sizeof(off_t) == 8, "build with a 64-bit off_t");

// Run with a standard stream closed, open() hands the device that stream's
// number, and the report or an error message would then be written into
// physical memory. The device moves above the standard streams, which stay
// closed, so writes to them fail as they should.
static int open_mem_device()
{
    int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        int above = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
        close(fd);
        fd = above;
    }
    return fd;
}

// The page is mapped as devmem maps a register page: O_SYNC asks for an
// uncached mapping (which ARM kernels give a page outside RAM in any case),
// read-write and shared as every board kernel serves /dev/mem. Only a
// pointer to const leaves here, so nothing in the program can write through
// it.
const volatile uint32_t *map_clock_regs()
{
    int fd = open_mem_device();
    if (fd == -1) {
        perror("open");
        exit(1);
    }
    void *page = mmap(nullptr, CLOCK_REGS_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                      static_cast<off_t>(CLOCK_REGS_PHYS));
    if (page == MAP_FAILED) {
        perror("mmap");
        exit(1);
    }
    return static_cast<const volatile uint32_t *>(page);
}

static uint32_t read_reg(const volatile uint32_t *clock_regs, uint32_t offset)
{
    return clock_regs[offset / sizeof(uint32_t)];
}

clock_snapshot read_clock_snapshot(const volatile uint32_t *clock_regs)
{
    // One statement per register: the volatile reads happen in this order.
    clock_snapshot snapshot;
    snapshot.pll_a = read_reg(clock_regs, PLL_A_REG);
    snapshot.pll_b = read_reg(clock_regs, PLL_B_REG);
    snapshot.pll_c = read_reg(clock_regs, PLL_C_REG);
    snapshot.cpu_div = read_reg(clock_regs, CPU_DIV_REG) & CPU_DIV_MASK;
    snapshot.ahb_div = read_reg(clock_regs, AHB_DIV_REG) & AHB_DIV_MASK;
    snapshot.ram_div = read_reg(clock_regs, RAM_DIV_REG) & RAM_DIV_MASK;
    return snapshot;
}
