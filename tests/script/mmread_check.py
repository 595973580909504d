"""Matrix Market files written by kavlo read back with SciPy.

Usage: mmread_check.py KAVLO EXAMPLES. Runs kavlo in a scratch folder on a
script that writes the cantilever example's tangents (sparse, by the mesh's
mmwrite; dense, by the global mmwrite of m.R's dR), its mass tangent, and
a small dense matrix and a view of it; then checks what scipy.io.mmread
reads from them."""
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io

SCRIPT = """
m = nel_load("{examples}/cantilever.net")
R, dR = m.R()
m.mmwrite("K.mtx")
mmwrite("dR.mtx", dR)
m.mmwrite("M.mtx", nil, nil, nil, 0, 0, 1)
A = matrix(2, 3, {{0.1, 1/3, -2e-300, 12345678.9, 5, -6}})
mmwrite("A.mtx", A)
S = A.slice(1, 2, 2, 3)
mmwrite("S.mtx", S)
S.free() A.free() R.free() dR.free() m.free()
"""


def main():
    kavlo, examples = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "write.lua"), "w") as f:
            f.write(SCRIPT.format(examples=examples))
        run = subprocess.run([kavlo, "write.lua"], cwd=scratch, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        assert run.returncode == 0 and "error" not in run.stderr.lower(), run.stderr
        read = {name: scipy.io.mmread(os.path.join(scratch, name + ".mtx"))
                for name in ("K", "dR", "M", "A", "S")}

    K, dR, M = read["K"], read["dR"], read["M"]
    assert scipy.sparse.issparse(K) and K.shape == (12, 12), K.shape
    assert isinstance(dR, np.ndarray) and dR.shape == (12, 12)
    # every digit survives: the sparse and the dense tangent are equal
    assert np.array_equal(K.toarray(), dR), abs(K.toarray() - dR).max()
    assert np.array_equal(K.toarray(), K.toarray().T)
    Md = M.toarray()
    assert np.allclose(Md, Md.T, rtol=0, atol=1e-15 * abs(Md).max())
    assert np.all(np.linalg.eigvalsh(Md) > 0)

    A = np.array([[0.1, 1 / 3, -2e-300], [12345678.9, 5, -6]])
    assert np.array_equal(read["A"], A), read["A"]
    assert np.array_equal(read["S"], A[:, 1:3]), read["S"]
    print("ok")


if __name__ == "__main__":
    main()
