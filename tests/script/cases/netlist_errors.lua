dofile("try.lua")
try("nel_load()")
try("nel_load('a', 'b')")
try("nel_load({})")
try("nel_load('missing.net')")
try("nel_load('fail_run.net')")
print("after a failing netlist", node, _postload)
try("nel_load('fail_syntax.net')")
try("nel_load('fail_model.net')")
try("nel_load('fail_node.net')")
try("nel_load('fail_position.net')")
try("m = nel_load('fail_calls.net')")
try("nel_load('fail_late.net')")
m.free()

m = nel_load("chunks.net")
print("failing chunk, mesh loaded", m.nvars)
m.free()

m = nel_load("odd_postload.net")
print("odd _postload loads", m.nvars)
m.free()

m = nel_load("outer.net")
m.print()
print("outer after load", node, _postload)
m.free()
inner.free()

m = nel_load("keeps.net")
try("keep_node{}")
try("keep_position(a)")
try("keep_material{}")
try("keep_element{a, b; model = 'test', k = 1}")
print("kept functions add nothing", m.nvars, m.nactive)
m.free()
try("keep_node{}")

try("nel_load('uses')")
try("use('uses')")
try("nel_load('/proc/self/mem')")

try("nel_load('self.net')")
try("nel_load('loop_a.net')")
print("after the loops", node, _postload)

long = "x"
for i = 1, 8 do long = long .. long end
long = long .. long .. long
try("nel_load(long)")
try("use(long)")
print("done")
