/* The single letter `b` as plain text, not a C program. */
b
