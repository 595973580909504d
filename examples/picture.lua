-- Pictures of the example cantilever at its static state: Newton's method
-- solves R = 0, and the device is drawn undeformed and deformed into the
-- current folder, as cantilever.svg (for a browser or a report) and
-- cantilever.vtu (for ParaView). The netlist is found on the search path.

m = nel_load("cantilever.net")
x = m.newton()
m.draw("cantilever.svg", x, {title = "Cantilever under a tip load"})
m.draw("cantilever.vtu", x)
print("wrote cantilever.svg and cantilever.vtu")
x.free()
m.free()
