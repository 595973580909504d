-- A small Lisp-like interpreter: numbers, symbols, define, if, lambda and
-- a few primitives, with lexical environments as chains of tables.
function tokenize(s)
  local t = {n = 0}
  s = gsub(s, "([()])", " %1 ")
  gsub(s, "(%S+)", function(w) tinsert(%t, w) end)
  return t
end

-- the expression starting at token i, and the index after it
function parse(tokens, i)
  local tok = tokens[i]
  if tok == "(" then
    local list = {n = 0}
    i = i + 1
    while tokens[i] ~= ")" do
      local e
      e, i = parse(tokens, i)
      tinsert(list, e)
    end
    return list, i + 1
  end
  return tonumber(tok) or tok, i + 1
end

prims = {
  ["+"] = function(a, b) return a + b end,
  ["-"] = function(a, b) return a - b end,
  ["*"] = function(a, b) return a * b end,
  ["<"] = function(a, b) if a < b then return 1 end end,
}

function lookup(env, name)
  while env do
    local v = env.vars[name]
    if v ~= nil then return v end
    env = env.parent
  end
  return prims[name]
end

function eval(e, env)
  if type(e) == "number" then return e end
  if type(e) == "string" then return lookup(env, e) end
  local op = e[1]
  if op == "define" then
    local v = eval(e[3], env)
    env.vars[e[2]] = v
    return v
  elseif op == "if" then
    if eval(e[2], env) then return eval(e[3], env) else return eval(e[4], env) end
  elseif op == "lambda" then
    return {params = e[2], body = e[3], env = env}
  end
  local f = eval(op, env)
  local args = {}
  local i = 2
  while i <= getn(e) do
    args[i - 1] = eval(e[i], env)
    i = i + 1
  end
  if type(f) == "function" then return f(args[1], args[2]) end
  local frame = {vars = {}, parent = f.env}
  i = 1
  while i <= getn(f.params) do
    frame.vars[f.params[i]] = args[i]
    i = i + 1
  end
  return eval(f.body, frame)
end

program = [[
(define fact (lambda (n) (if (< n 2) 1 (* n (fact (- n 1))))))
(fact 10)
(define fib (lambda (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))))
(fib 15)
((lambda (x y) (* x y)) 6 7)
(define add (lambda (x) (lambda (y) (+ x y))))
((add 3) 4)
(if (< 2 1) 10 20)
]]
global = {vars = {}}
gsub(program, "([^\n]+)", function(line)
  local v = eval(parse(tokenize(line), 1), global)
  if type(v) == "number" then print(line, "=>", v) end
end)
