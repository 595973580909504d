/* Defines one global int; the dash appears only in the file name. */
int my_file;
