-- Without subnetize the statement fails when it runs.
print("before")
subnet S (a) end
print("after")
