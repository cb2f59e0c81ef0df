// The random-page check on its own, for targets without GoogleTest.
#include <stdio.h>

#include "random_pages.hpp"

int main()
{
    const int pages = 100000;
    int mismatches = count_report_mismatches(20261215, pages, stdout);
    printf("%d of %d random pages reported differently from the model\n", mismatches, pages);
    return mismatches != 0;
}
