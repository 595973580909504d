/*
 * Checks how a mesh's nodal and branch variables are declared, numbered, looked up and permuted.
 * Probe elements request variable types per node; vars_get_vartypes collects the requests,
 * vars_assign then hands out global numbers, and each probe keeps what it received for comparison
 * with the lookups. The order matters: numbering undeclared types is a mesh error, and lookups
 * before numbering assert. Nodes and elements count from 1, variable numbers and branch offsets
 * from 0.
 */
#include "probe_model.h"
#include "vars.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

struct Vars : ProbeMesh {
    vars_mgr_t vars = mesh_vars_mgr(mesh);
    Vars() : ProbeMesh(4) {}
    std::vector<std::string> types()
    {
        std::vector<std::string> t;
        for (int i = 0; i < dynarray_count(vars->var_types); ++i)
            t.push_back(*static_cast<const char **>(dynarray_get(vars->var_types, i)));
        return t;
    }
};

TEST_F(Vars, NumbersInOrderOfFirstRequest)
{
    // Element a fills nodes 1 and 2 with 0 to 5, so node 2 holds x = 3, y = 4, rz = 5. Element b
    // asks for y before x and gets 4, 3 there, then 6, 7 for the new slots at node 3.
    probe_t *a = add_probe(mesh, {1, 2}, "x y rz");
    probe_t *b = add_probe(mesh, {2, 3}, "y x");
    vars_get_vartypes(vars);
    EXPECT_EQ(types(), (std::vector<std::string>{"x", "y", "rz"}));
    EXPECT_EQ(a->vars, std::vector<int>(6, 0));  /* declaration hands out 0 */
    vars_assign(vars);
    EXPECT_EQ(vars_count(vars), 8);
    EXPECT_EQ(a->vars, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(b->vars, (std::vector<int>{4, 3, 6, 7}));  /* node 2 shared */
    EXPECT_EQ(vars_vartype(vars, "rz"), 2);
    EXPECT_EQ(vars_vartype(vars, "RZ"), -1);
    EXPECT_EQ(vars_add_vartype(vars, "y"), 1);
    EXPECT_EQ(vars_lookup_node(vars, 2, "rz"), 5);
    EXPECT_EQ(vars_lookup_node(vars, 3, "rz"), -1);  /* not asked for */
    EXPECT_EQ(vars_lookup_node(vars, 4, "x"), -1);   /* node no element uses */
    EXPECT_EQ(vars_lookup_node(vars, 5, "x"), -1);
    EXPECT_EQ(vars_lookup_node(vars, 0, "x"), -1);
    EXPECT_EQ(vars_lookup_node(vars, 1, "z"), -1);
}

/* 1024 types at each of 2^20 + 1 nodes: 4 GB of slots, which the pool
 * cannot be asked for. */
struct HugeVars : ProbeMesh {
    HugeVars() : ProbeMesh((1 << 20) + 1) {}
};

TEST_F(HugeVars, TableBeyondAPoolRequestIsAMeshError)
{
    std::string types;
    for (int t = 0; t < 1024; ++t)
        types += "t" + std::to_string(t) + " ";
    /* On the last node, whose slots lie farthest out. */
    add_probe(mesh, {(1 << 20) + 1}, types.c_str());
    vars_mgr_t vars = mesh_vars_mgr(mesh);
    vars_get_vartypes(vars);
    EXPECT_EQ(reported([&] { vars_assign(vars); }), "Too many variables to number");
    // The failed numbering leaves the count at 0, not at a partial value.
    EXPECT_EQ(vars_count(vars), 0);
}

TEST_F(Vars, BranchVariablesFollowEarlierNumbers)
{
    add_probe(mesh, {1, 2}, "x y rz");
    probe_t *c = add_probe(mesh, {1}, "x", 3);
    probe_t *d = add_probe(mesh, {}, "", 1);
    number_vars(mesh);
    EXPECT_EQ(c->vars, (std::vector<int>{0, 6, 7, 8}));
    EXPECT_EQ(d->vars, std::vector<int>{9});
    // Running totals of branch variables: element e owns the entries from [e - 1] up to, but not
    // including, [e]. Element 2 has 0 to 3, so its offset 2 is number 6 + 2 = 8 and offset 3 is
    // out of range.
    EXPECT_EQ(std::vector<int>(vars->elt_branch_vars, vars->elt_branch_vars + 4),
              (std::vector<int>{0, 0, 3, 4}));
    EXPECT_EQ(vars_lookup_branch(vars, 2, 0), 6);
    EXPECT_EQ(vars_lookup_branch(vars, 2, 2), 8);
    EXPECT_EQ(vars_lookup_branch(vars, 2, 3), -1);
    EXPECT_EQ(vars_lookup_branch(vars, 1, 0), -1);
    EXPECT_EQ(vars_lookup_branch(vars, 3, 0), 9);
    EXPECT_EQ(vars_lookup_branch(vars, 4, 0), -1);
    EXPECT_EQ(vars_lookup_branch(vars, 0, 0), -1);

    // Marker values show which fields vars_lookup leaves alone, such as the offset of a nodal
    // variable.
    std::vector<vars_desc_t> v(vars_count(vars), vars_desc_t{nullptr, -1, -1, '?'});
    vars_lookup(vars, v.data());
    EXPECT_EQ(v[4].type, 'n');
    EXPECT_EQ(v[4].parent, 2);
    EXPECT_STREQ(v[4].name, "y");
    EXPECT_EQ(v[4].offset, -1);  /* not a field of nodal variables */
    EXPECT_EQ(v[8].type, 'b');
    EXPECT_EQ(v[8].parent, 2);
    EXPECT_EQ(v[8].offset, 2);
    EXPECT_EQ(v[8].name, nullptr);
    EXPECT_EQ(v[9].parent, 3);
    EXPECT_EQ(v[9].offset, 0);
}

TEST_F(Vars, RenumberingReusesPoolMemory)
{
    probe_t *a = add_probe(mesh, {1, 2}, "x y", 2);
    probe_t *b = add_probe(mesh, {2, 3}, "x y", 1);
    number_vars(mesh);
    // Equal addresses later show that neither vars_assign nor a full redeclaration moved the
    // table.
    int *node_vars = vars->node_vars;
    std::vector<int> first_a = a->vars, first_b = b->vars;
    vars_assign(vars);
    EXPECT_EQ(vars->node_vars, node_vars);
    EXPECT_EQ(a->vars, first_a);
    EXPECT_EQ(b->vars, first_b);
    number_vars(mesh);
    EXPECT_EQ(vars->node_vars, node_vars);
    EXPECT_EQ(a->vars, first_a);

    std::vector<int> pi(vars_count(vars));
    std::iota(pi.begin(), pi.end(), 0);
    vars_permute(vars, pi.data());
    EXPECT_EQ(a->vars, first_a);
    EXPECT_EQ(b->vars, first_b);

    /* reversing every number reaches nodal and branch variables alike */
    int n = vars_count(vars);
    for (int k = 0; k < n; ++k)
        pi[k] = n - 1 - k;
    // Six nodal and three branch variables give n = 9, so number 0 becomes 8. The probes hold the
    // new numbers straight after vars_permute, with no vars_assign in between.
    vars_permute(vars, pi.data());
    for (size_t i = 0; i < a->vars.size(); ++i)
        EXPECT_EQ(a->vars[i], n - 1 - first_a[i]);
    for (size_t i = 0; i < b->vars.size(); ++i)
        EXPECT_EQ(b->vars[i], n - 1 - first_b[i]);
    // b's local order is x2 y2 x3 y3, so index 3 is y at node 3; a's index 5 is its second branch
    // variable, after four nodal ones.
    EXPECT_EQ(vars_lookup_node(vars, 3, "y"), n - 1 - first_b[3]);
    EXPECT_EQ(vars_lookup_branch(vars, 1, 1), n - 1 - first_a[5]);
}

TEST_F(Vars, UndeclaredTypeIsReported)
{
    add_probe(mesh, {1}, "x");
    EXPECT_EQ(reported([&] { vars_assign(vars); }), "Invalid nodal variable type");
    vars_get_vartypes(vars);
    vars_assign(vars);
    // p joins after the declaration pass, so its z stays unknown until number_vars declares again.
    probe_t *p = add_probe(mesh, {1}, "x z");
    EXPECT_EQ(reported([&] { vars_assign(vars); }), "Invalid nodal variable type");

    /* a type first declared after a numbering survives the next numbering */
    number_vars(mesh);
    EXPECT_EQ(types(), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(p->vars, (std::vector<int>{0, 1}));
    EXPECT_EQ(vars_lookup_node(vars, 1, "z"), 1);
}

TEST_F(Vars, NodeOutsideTheMeshIsReported)
{
    /* an element left with a bad node number must not reach outside the table */
    probe_t *p = add_probe(mesh, {1}, "x");
    vars_get_vartypes(vars);
    for (int node : {0, 5, -3}) {
        p->nodes = {node};
        EXPECT_EQ(reported([&] { vars_assign(vars); }), "Invalid node identifier") << node;
    }
    // The last valid node of four; numbering starts from 0 again after the three failed attempts.
    p->nodes = {4};
    vars_assign(vars);
    EXPECT_EQ(p->vars, std::vector<int>{0});
}

using VarsDeathTest = Vars;

TEST_F(VarsDeathTest, BranchVariablesBeyondTheDeclaredCountAssert)
{
    // Without vars_get_vartypes the two branch variables were not counted, so handing them out
    // trips the bound check.
    add_probe(mesh, {}, "", 2);
    EXPECT_DEATH(vars_assign(vars), "Assertion `k < self->branch_var_size' failed");
}

TEST_F(VarsDeathTest, LookupsBeforeNumberingAssert)
{
    // EXPECT_DEATH runs its statement in a child process, so the second check still starts from
    // the same unnumbered mesh.
    EXPECT_DEATH(vars_lookup_node(vars, 1, "x"), "Assertion `self->node_vars' failed");
    EXPECT_DEATH(vars_lookup_branch(vars, 1, 0), "Assertion `self->elt_branch_vars' failed");
}

} // namespace
