/* The plain text `from a`, which would not compile as C. */
from a
