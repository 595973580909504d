/*
 * The thread count of the BLAS for the length of one call.
 *
 * A threaded BLAS meets at a barrier after every block, so that one of its
 * threads waiting for a processor stalls all the others: on a busy
 * machine a 400 x 400 LU factorization on 15 threads took 0.5 s, on one
 * 3 ms. Threads pay only for large dense products and factorizations;
 * everything else runs on one. Limits apply to OpenBLAS, whose count
 * OPENBLAS_NUM_THREADS sets; another BLAS keeps its own.
 */
#ifndef LINALG_THREADS_H
#define LINALG_THREADS_H

/* While one lives, the BLAS runs on one thread per LINALG_THREADS_WORK
 * floating-point operations of the call, at least one and at most its own
 * count. */
struct linalg_threads {
    explicit linalg_threads(double flops = 0);
    ~linalg_threads();
    linalg_threads(const linalg_threads &) = delete;
    linalg_threads &operator=(const linalg_threads &) = delete;
    int saved;
};

/* The work below which one more thread gains nothing. */
constexpr double LINALG_THREADS_WORK = 2e9;

#endif
