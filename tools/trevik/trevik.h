// trevik: extracts program source from literate files of named chunks.
// Two modes of the command line: noweb compatibility mode expands the
// chunks named by -R options from one file to standard output; extension
// mode writes every chunk whose name ends in a given extension to the file
// of that name, or lists those names.  Each input file is read completely
// before anything is written.
#ifndef TREVIK_H
#define TREVIK_H

// The help text, to standard error.
void trevik_help();

// The two modes; each returns the exit status, 0 or -1 after a message.
int trevik_noweb_main(int argc, char **argv);
int trevik_main(int argc, char **argv);

#endif
