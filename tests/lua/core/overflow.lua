-- Runaway recursion: the 1013th nested call of f finds no room and raises
-- "stack overflow"; the innermost level has no current line yet.
function f() f() end
f()
