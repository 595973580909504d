/*
 * Runs a mesh's elements against assembly targets to build displacements, residual and tangent.
 * The displacement pass must come first: it moves the prescribed variables behind the active ones
 * and stores the total and active counts in the assembler. The residual and tangent passes read
 * those counts to size their state targets. Each pass wraps plain arrays in short-lived targets
 * and walks the elements from number 1.
 */
#include "assemble.h"

#include "assemblem_dense.h"
#include "kassert.h"
#include "mesh.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct target_free {
    void operator()(assemble_matrix_t *m) const { assembler_matrix_free(m); }
};
using target_ptr = std::unique_ptr<assemble_matrix_t, target_free>;

/* A read target over a state vector, or no target for a null vector. */
target_ptr state_target(double *vec, int n)
{
    // A null vector gives an empty pointer, which unique_ptr never hands to its deleter, so the
    // null assertion in assembler_matrix_free is not reached.
    return target_ptr(vec ? assembler_dense_getvector(vec, n, n) : NULL);
}

/* The state targets of one assembly, freed in reverse order: a, v, x. */
struct state_targets {
    target_ptr x, v, a;
    // Sized by all variables, not just the active ones, so that elements can read prescribed
    // entries too.
    state_targets(assembler_t self, double *x0, double *v0, double *a0)
        : x(state_target(x0, self->num_vars)),
          v(state_target(v0, self->num_vars)),
          a(state_target(a0, self->num_vars)) {}
};

} // namespace

/* Leading entries of a caller's result array of `size` to clear: the active
 * ones, never more than the array holds. */
static int cleared_size(assembler_t self, int size)
{
    return std::max(0, std::min(self->num_active, size));
}

static assembler_t assembler_fill(assembler_t self, mesh_t mesh, int via_pool)
{
    KASSERT(self != NULL);
    self->mesh = mesh;
    self->vars_mgr = mesh_vars_mgr(mesh);
    self->via_pool = via_pool;
    return self;
}

assembler_t assemble_create(mesh_t mesh)
{
    auto self = static_cast<assembler_t>(std::calloc(1, sizeof(struct assembler_struct)));
    return assembler_fill(self, mesh, 0);
}

assembler_t assemble_pcreate(mempool_t pool, mesh_t mesh)
{
    auto self = static_cast<assembler_t>(mempool_cget(pool, sizeof(struct assembler_struct)));
    return assembler_fill(self, mesh, 1);
}

// The displacements are on the heap for both kinds of assembler, while a pooled struct is left to
// its pool.
void assemble_destroy(assembler_t self)
{
    std::free(self->displacements);
    if (!self->via_pool)
        std::free(self);
}

// The array stays the assembler's: assemble_displace and assemble_destroy free it, so a pointer
// must not be kept across them.
double *assemble_get_displacements(assembler_t self)
{
    return self->displacements;
}

int assemble_get_active(assembler_t self)
{
    return self->num_active;
}

void assemble_displace(assembler_t self)
{
    std::free(self->displacements);
    int n = vars_count(self->vars_mgr);
    self->num_vars = n;
    // At least one entry, since calloc may return null for a count of zero and trip the assertion.
    self->displacements = static_cast<double *>(std::calloc(std::max(n, 1), sizeof(double)));
    KASSERT(self->displacements != NULL);
    std::vector<int> perm(n);
    std::vector<char> has_bc(n);

    {
        // Elements still name variables by their old numbers here, so this must finish before
        // vars_permute.
        target_ptr bc(assembler_bc(self->displacements, has_bc.data(), n));
        for (int e = 1, ne = mesh_num_elements(self->mesh); e <= ne; ++e)
            element_displace(mesh_element(self->mesh, e), bc.get());
    }

    int num_active = int(std::count(has_bc.begin(), has_bc.end(), 0));
    self->num_active = num_active;
    // perm[k] is the new number of old variable k, with order kept within both groups. For has_bc
    // 0 1 0 1, num_active is 2 and perm becomes 0 2 1 3.
    for (int k = 0, active = 0, fixed = 0; k < n; ++k)
        perm[k] = has_bc[k] ? num_active + fixed++ : active++;

    /* A prescribed variable never moves down, so walking down moves in place. */
    double *d = self->displacements;
    for (int k = n - 1; k >= 0; --k)
        if (perm[k] >= num_active)
            d[perm[k]] = d[k];
    // An active slot may still hold a prescribed value that was copied up from it, as slot 1 does
    // in the case above.
    std::fill(d, d + num_active, 0.0);

    vars_permute(self->vars_mgr, perm.data());
}

void assemble_R(assembler_t self, double *x, double *v, double *a, double *R, int Rsize)
{
    state_targets state(self, x, v, a);
    target_ptr target(assembler_dense_vector(R, Rsize, Rsize));
    std::fill(R, R + cleared_size(self, Rsize), 0.0);
    for (int e = 1, ne = mesh_num_elements(self->mesh); e <= ne; ++e)
        element_R(mesh_element(self->mesh, e), target.get(),
                  state.x.get(), state.v.get(), state.a.get());
}

void assemble_dR(assembler_t self, double cx, double *x, double cv, double *v,
                 double ca, double *a, double *dR, int dRsize)
{
    state_targets state(self, x, v, a);
    target_ptr target(assembler_dense_matrix(dR, dRsize, dRsize));
    long n = cleared_size(self, dRsize);
    std::memset(dR, 0, sizeof(double) * n * n);
    for (int e = 1, ne = mesh_num_elements(self->mesh); e <= ne; ++e)
        element_dR(mesh_element(self->mesh, e), target.get(),
                   cx, state.x.get(), cv, state.v.get(), ca, state.a.get());
}

assemble_csc_t *assemble_dR_csc(assembler_t self, double cx, double *x, double cv,
                                double *v, double ca, double *a, int dRsize)
{
    state_targets state(self, x, v, a);
    target_ptr target(assembler_csc(dRsize));
    for (int e = 1, ne = mesh_num_elements(self->mesh); e <= ne; ++e)
        element_dR(mesh_element(self->mesh, e), target.get(),
                   cx, state.x.get(), cv, state.v.get(), ca, state.a.get());
    assembler_csc_compress(target.get());
    // Taking detaches the compressed matrix, so freeing the target on return leaves it intact for
    // the caller.
    return assembler_csc_take(target.get());
}
