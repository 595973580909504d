-- Chunks that start with ESC are taken for precompiled ones and rejected
-- by the signature, the version byte, or as made for another machine.
_ERRORMESSAGE = print
print(dostring("\027Lux", "=b"))
print(dostring("\027Lu", "=b"))
print(dostring("\027Lua\065", "=b"))
print(dostring("\027Lua\050", "=b"))
print(dostring("\027Lua\064rest", "@b.luac"))
