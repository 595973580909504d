/*
 * Drawing a device to a VTK file, on a chain of N beam2d elements clamped
 * at one end, drawn at a state that moves every variable.
 *
 *   BM_draw_vtu/N   netdraw_vtu_write of the chain into a file in the
 *                   temporary folder, opening and closing included
 *   BM_fwrite/N     the yardstick: as many bytes as that file holds,
 *                   written from memory with one fwrite, opening and
 *                   closing included
 *
 * BM_draw_vtu must stay within 3 times BM_fwrite at N = 100000.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "meshgen_lua.h"
#include "mesh_lua.h"
#include "netdraw_vtu.h"
#include "session.h"
#include "vars.h"

namespace {

std::string temp_name(const char *what, int n)
{
    return (std::filesystem::temp_directory_path() /
            ("kavlo-draw-" + std::to_string(getpid()) + "-" + std::to_string(n) + what))
        .string();
}

/* The netlist builds the chain itself. */
std::string chain_netlist(int n)
{
    std::string path = temp_name(".net", n);
    std::ofstream out(path);
    out << "poly = material{density = 2330, Youngsmodulus = 160e9, w = 2e-6, h = 2e-6}\n"
        << "n = " << n << "\nprev = node{0, 0}\n"
        << "element{prev; model = \"anchor\", l = 1e-6, w = 1e-6, h = 1e-6}\n"
        << "for i = 1, n do\n  local next = node{i * 1e-5, 0}\n"
        << "  element{prev, next; model = \"beam2d\", material = poly}\n  prev = next\nend\n";
    return path;
}

/* The chain of n, loaded once in a session as the program starts it, and
 * a state for it. */
struct Chain {
    explicit Chain(int n) : session(session_create(NULL))
    {
        std::string path = chain_netlist(n);
        mesh = meshgen_load(session_lua(session), NULL, path.c_str(), session_models(session),
                            meshgen_error_handler);
        std::remove(path.c_str());
        int nvars = vars_count(mesh_vars_mgr(mesh));
        for (int k = 0; k < nvars; ++k)
            x.push_back(1e-7 * std::sin(1e-3 * k));
    }
    ~Chain()
    {
        lua_mesh_release(mesh);
        session_destroy(session);
    }
    long draw(const std::string &path)
    {
        FILE *fp = std::fopen(path.c_str(), "w");
        if (netdraw_vtu_write(fp, mesh, x.data()) != 0)
            std::abort();
        long bytes = std::ftell(fp);
        std::fclose(fp);
        return bytes;
    }
    session_t session;
    mesh_t mesh;
    std::vector<double> x;
};

std::map<int, long> &file_bytes()
{
    static std::map<int, long> bytes;
    return bytes;
}

void BM_draw_vtu(benchmark::State &state)
{
    int n = (int)state.range(0);
    Chain chain(n);
    std::string path = temp_name(".vtu", n);
    for (auto _ : state)
        file_bytes()[n] = chain.draw(path);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * file_bytes()[n]);
}

void BM_fwrite(benchmark::State &state)
{
    int n = (int)state.range(0);
    if (file_bytes().count(n) == 0)
        file_bytes()[n] = Chain(n).draw(temp_name(".vtu", n));
    std::vector<char> data((size_t)file_bytes()[n], '1');
    std::string path = temp_name(".bin", n);
    for (auto _ : state) {
        FILE *fp = std::fopen(path.c_str(), "w");
        std::fwrite(data.data(), 1, data.size(), fp);
        std::fclose(fp);
    }
    std::remove(path.c_str());
    std::remove(temp_name(".vtu", n).c_str());
    state.SetBytesProcessed(state.iterations() * file_bytes()[n]);
}

}  // namespace

BENCHMARK(BM_draw_vtu)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
