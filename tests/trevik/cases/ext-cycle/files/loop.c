/* The word `before` and a blank line, not a C program. */
before
  
