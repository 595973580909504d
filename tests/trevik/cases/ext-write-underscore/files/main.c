/*
 * Calls util, ignores any result and exits with status 0.
 */
#include "util.h"
int main(void) {
    util();
    return 0;
}
