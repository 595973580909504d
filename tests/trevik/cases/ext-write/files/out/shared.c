/* The plain text `from b`, which would not compile as C. */
from b
