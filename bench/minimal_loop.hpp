#pragma once

// The benchmark written as plainly as it can be: the same work and the same
// clock reading per pass, with volatile in place of any other trick.
int minimal_loop_passes();
