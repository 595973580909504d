x = 1
print("first file")
