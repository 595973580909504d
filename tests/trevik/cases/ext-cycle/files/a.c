/* The single letter `a` as plain text, not a C program. */
a
