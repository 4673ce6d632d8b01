/*
 * Turns stdio's late write errors into a result or an exit status.
 */
#include <stdio.h>
#include <stdlib.h>

#include "stream_checks.h"

void close_read_stream(FILE *stream)
{
    (void)fclose(stream);
}

bool close_written_stream(FILE *stream)
{
    return fclose(stream) != EOF;
}

void check_standard_output(int status)
{
    // The stream's error flag also tells of an earlier failed write.
    if (fflush(stdout) == EOF || ferror(stdout)) {
        perror("stdout");
        exit(status);
    }
}
