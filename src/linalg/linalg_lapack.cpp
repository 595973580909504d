/* Dense linear algebra through LAPACK and BLAS. */
#include "linalg.h"
