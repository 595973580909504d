x = x + 1
print("third file", x)
