/*
 * Closes or flushes stdio streams, turning late write failures into false.
 */
#include <stdio.h>

#include "stream_checks.h"

void close_read_stream(FILE *stream)
{
    (void)fclose(stream);
}

bool close_written_stream(FILE *stream)
{
    return fclose(stream) != EOF;
}

bool standard_output_arrived()
{
    // ferror also catches a write that failed before this flush.
    return fflush(stdout) != EOF && !ferror(stdout);
}
