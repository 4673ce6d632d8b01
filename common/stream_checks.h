// The checks that tell whether the lines a program wrote through a stdio stream arrived, for the
// programs that report a lost line.
#pragma once

#include <stdio.h>

// Closes a stream that was only read, without looking at the result, since such a close loses
// nothing when it fails.
void close_read_stream(FILE *stream);

// Closes a written stream and tells whether all its lines arrived, which only the flush of fclose
// shows while they wait in the stream's buffer.
bool close_written_stream(FILE *stream);

// Ends the process with `status` after perror("stdout") when the buffered standard output did not
// all arrive; called right after the last line, so that errno is still that of the failed write.
void check_standard_output(int status);
