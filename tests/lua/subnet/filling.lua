-- Parameters of a sub-network come by position, by name or from the
-- material parameter, in that order of priority.
function subnetize(f) return f end
subnet S (a, b)
  print("a", a, "b", b)
end
S{1, 2}
S{1; b = 5}
S{5; a = 7}
S{nil, 3; a = 4}
S{}

steel = {w = 42}
subnet M (material, w)
  print("w", w)
end
M{material = steel}
M{material = steel, w = 1}
M{steel}
M{material = {}}

-- material is not visible yet while w is initialised
subnet W (w, material)
  print("w", w, "material", material == steel)
end
W{material = steel}

-- args is the parameter unless a parameter is named args
subnet E ()
  print("args.x", args.x)
end
E{x = 3}
subnet R (args, x)
  print("x from the args parameter", x)
end
R{{x = 1}; x = 2}

-- arguments after the first are dropped
subnet D (a)
  print("a", a, "extra", arg)
end
D({9}, 10)

-- the result of subnetize becomes the value of the name
function subnetize(f) return {net = f} end
subnet T (p) return p * 2 end
print("table", type(T), T.net{21})

-- a local subnetize of the same function is called
local subnetize = function(f) return function(t) print("wrapped") return %f(t) end end
subnet Q (x) print("q", x) end
Q{1}

-- a local name is assigned, not the global one
local L
subnet L (x) print("local", x) end
L{8}
print("global L", rawget(globals(), "L"))

-- the word is reserved but the string is an ordinary key
local t = {}
t["subnet"] = "key"
print(t["subnet"])

-- tag methods apply to the indexing of args
local tg = newtag()
settagmethod(tg, "index", function(t, k) return "default " .. k end)
local params = settag({}, tg)
S(params)
