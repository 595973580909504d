/*
 * A mesh built through the mesh API with the model library registered,
 * an error handler that throws, and the load steps (numbering, placing,
 * prescribed displacements) that the netlist loader performs.
 */
#ifndef MODEL_FIXTURE_H
#define MODEL_FIXTURE_H

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh.h"

/* What the throwing error handler raises: the mesh's message. */
struct mesh_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class test_mesh {
public:
    test_mesh();
    ~test_mesh();
    test_mesh(const test_mesh &) = delete;
    test_mesh &operator=(const test_mesh &) = delete;

    int node(double x, double y, double z = 0, const char *name = nullptr);

    /* Parameters and nodes of the next statement. */
    test_mesh &num(const char *name, double d);
    test_mesh &str(const char *name, const char *s);
    test_mesh &mat(const char *name, int m, int n, std::initializer_list<double> data);
    test_mesh &nodes(std::initializer_list<int> ids);

    /* The statement itself; "model" is added as the loader does. */
    int element(const char *model);
    int material(const char *model = nullptr);

    /* Numbering, placing and prescribed displacements, as after a load. */
    void finish();

    int active() const;
    int var(int node, const char *name) const;

    /* R and dR over the active variables for a state given on the active
     * variables (x) and full vectors of velocities and accelerations. */
    std::vector<double> R(const std::vector<double> &x,
                          const std::vector<double> *v = nullptr,
                          const std::vector<double> *a = nullptr);
    std::vector<double> dR(const std::vector<double> &x,
                           double cx, double cv = 0, double ca = 0);
    std::vector<double> zero() const { return std::vector<double>(active(), 0.0); }

    /* The text dump of the mesh. */
    std::string dump();

    mesh_t mesh;

private:
    model_mgr_t mgr;
    std::vector<double> full(const std::vector<double> &x) const;
};

/* Solves A u = b (A n x n, by columns) by elimination with pivoting. */
std::vector<double> dense_solve(std::vector<double> A, std::vector<double> b);

/* The static deflection u with dR u = -R(0). */
std::vector<double> static_solution(test_mesh &m);

#endif
