// Writes a clock register of the page at 0xD8130000 that /dev/mem gives,
// PLL A's, with the value it reads from it, and nothing else: the write that
// changes no byte, which a check of the page must still see.
#include <fcntl.h>
#include <stdint.h>
#include <sys/mman.h>

int main()
{
    int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0)
        return 1;
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(0xD8130000));
    if (page == MAP_FAILED)
        return 1;
    volatile uint32_t *pll_a = static_cast<volatile uint32_t *>(page) + 0x200 / 4;
    *pll_a = *pll_a;
    return 0;
}
