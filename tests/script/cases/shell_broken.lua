print("never printed: the file does not compile")
x = = 2
