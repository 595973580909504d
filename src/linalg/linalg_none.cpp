/* The minimal configuration: every operation reports that its library is not linked. */
#include "linalg.h"
