-- A subnet block without end.
subnet S (a, b)
  x = a

y = b
