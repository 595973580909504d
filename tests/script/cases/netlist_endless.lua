-- A netlist that never ends fails like a broken one, and the script goes on.
print(call(nel_load, {"/dev/zero"}, "x"))
print("after")
