/* Defines one global int, which is zero at program start. */
int my_file;
