/*
 * Netlist loading and assembly through the script layer, on a chain of N
 * beam2d elements clamped by an anchor at one end and loaded by a force at
 * the other (3N active variables).
 *
 *   BM_nel_load/N    loading the generated netlist (mesh release and a full
 *                    collection between loads excluded)
 *   BM_R/N           m.R() at the rest state (freeing R and dR excluded)
 *   BM_zero_fill/N   the yardstick for BM_R: allocating and zero-filling
 *                    one nactive x nactive matrix of doubles
 *
 * Run with --peak=N (before any benchmark flag) to load the chain of N
 * once, evaluate m.R() and report the peak resident size against
 * 1.2 * 8 * nactive^2 bytes + 64 MB; bench/script_memory.sh runs it.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "mesh_lua.h"
#include "meshgen_lua.h"
#include "session.h"

namespace {

std::string chain_netlist(int n)
{
    std::string path = (std::filesystem::temp_directory_path() /
                        ("kavlo-chain-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".net"))
                           .string();
    std::ofstream out(path);
    out << "poly = material{density = 2330, Youngsmodulus = 160e9, w = 2e-6, h = 2e-6}\n";
    for (int i = 0; i <= n; ++i)
        out << "node{" << i << "e-6, 0}\n";
    out << "element{1; model = \"anchor\", l = 1e-6, w = 1e-6, h = 1e-6}\n";
    for (int i = 1; i <= n; ++i)
        out << "element{" << i << ", " << i + 1 << "; model = \"beam2d\", material = poly}\n";
    out << "element{" << n + 1 << "; model = \"force\", y = 1e-6}\n";
    return path;
}

/* A session as the program starts it; loads bypass the module search. */
struct Session {
    Session() : session(session_create(NULL)), L(session_lua(session)) {}
    ~Session() { session_destroy(session); }
    mesh_t load(const std::string &path)
    {
        return meshgen_load(L, NULL, path.c_str(), session_models(session), meshgen_error_handler);
    }
    session_t session;
    lua_State *L;
};

void BM_nel_load(benchmark::State &state)
{
    std::string path = chain_netlist((int)state.range(0));
    Session s;
    for (auto _ : state) {
        mesh_t mesh = s.load(path);
        state.PauseTiming();
        lua_mesh_release(mesh);
        lua_setgcthreshold(s.L, 0); /* each load starts from a collected heap */
        state.ResumeTiming();
    }
    std::remove(path.c_str());
}

/* Loads the chain and makes it the global m. */
void load_global(Session &s, int n)
{
    std::string path = chain_netlist(n);
    lua_mesh_create(s.L, s.load(path));
    lua_setglobal(s.L, "m");
    std::remove(path.c_str());
}

void BM_R(benchmark::State &state)
{
    Session s;
    load_global(s, (int)state.range(0));
    for (auto _ : state) {
        lua_dostring(s.L, "R, dR = m.R()");
        state.PauseTiming();
        lua_dostring(s.L, "R.free() dR.free()");
        state.ResumeTiming();
    }
    lua_dostring(s.L, "nactive = m.nactive m.free()");
    lua_getglobal(s.L, "nactive");
    state.counters["nactive"] = lua_tonumber(s.L, -1);
}

void BM_zero_fill(benchmark::State &state)
{
    size_t nactive = 3 * (size_t)state.range(0);
    for (auto _ : state) {
        double *a = (double *)std::malloc(nactive * nactive * sizeof(double));
        benchmark::DoNotOptimize(a); /* keeps malloc and memset from becoming one calloc */
        std::memset(a, 0, nactive * nactive * sizeof(double));
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::free(a);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_nel_load)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_R)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zero_fill)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

int peak(int n)
{
    Session s;
    load_global(s, n);
    lua_dostring(s.L, "R, dR = m.R() nactive = m.nactive");
    lua_getglobal(s.L, "nactive");
    double nactive = lua_tonumber(s.L, -1);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double peak_bytes = (double)usage.ru_maxrss * 1024.0;
    double bound = 1.2 * 8.0 * nactive * nactive + 64.0 * 1024 * 1024;
    std::printf("N=%d nactive=%.0f peak=%.1f MB bound=%.1f MB ratio=%.3f\n", n, nactive,
                peak_bytes / 1048576.0, bound / 1048576.0, peak_bytes / bound);
    lua_dostring(s.L, "R.free() dR.free() m.free()");
    return peak_bytes <= bound ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--peak=", 7) == 0)
        return peak(std::atoi(argv[1] + 7));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
