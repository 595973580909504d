/* Defines a single global int, zero at program start. */
int tar;
